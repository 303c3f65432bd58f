#include "lane_env.hpp"

#include <windows.h>

#include <filesystem>
#include <fstream>

#include "platform/win32_text.hpp"
#include "sim/make_package.hpp"

namespace programmer::testing {

std::vector<std::uint8_t> OneRowImage() {
  std::vector<std::uint8_t> image(256);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return image;
}

std::vector<std::uint8_t> OneRowPackage(const std::string& magic) {
  sim::PackageFields fields = sim::ValidPackageFields(OneRowImage(), *sim::ParseProduct("Norvik_RX200"), "1.2.4");
  fields.magic = magic;
  return sim::WritePackage(fields);
}

std::string WriteOneRowPackage(const std::string& magic) {
  const std::vector<std::uint8_t> bytes = OneRowPackage(magic);

  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  wchar_t file[MAX_PATH] = {};
  GetTempFileNameW(folder, L"pkg", 0, file);
  const std::string path = WideToUtf8(file);
  std::ofstream out(std::filesystem::path(file), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out.good() ? path : std::string();
}

}  // namespace programmer::testing

#include "test_image.hpp"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "sim/make_package.hpp"

namespace bench {

std::vector<std::uint8_t> TestImage(std::size_t length, std::uint32_t seed) {
  std::vector<std::uint8_t> image(length);
  std::uint32_t s = seed;
  for (std::size_t i = 0; i < length; i += 4) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    for (std::size_t k = 0; k < 4 && i + k < length; ++k) image[i + k] = static_cast<std::uint8_t>(s >> (8 * k));
  }
  return image;
}

TempPackage::TempPackage(const std::string& dir, const std::vector<std::uint8_t>& image, std::uint32_t productId) {
  path_ = dir + "/programmer-bench-" + std::to_string(::getpid()) + "-" + std::to_string(image.size()) + ".zmcu";
  const std::vector<std::uint8_t> bytes = sim::WritePackage(sim::ValidPackageFields(image, productId, "2.0.0"));
  std::FILE* file = std::fopen(path_.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot create " + path_);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path_);
  fileSize_ = bytes.size();
}

TempPackage::~TempPackage() {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

}  // namespace bench

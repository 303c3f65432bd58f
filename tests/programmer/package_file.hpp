#pragma once
// Package fixtures: images with distinct words, and package files written by
// the simulator's package writer into the temporary directory.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "sim/make_package.hpp"

namespace programmer::testing {

// An image of the length whose first word is 04030201 (bytes 01 02 03 04) and
// none of whose words is the erased FFFFFFFF, so a missed write shows.
inline std::vector<std::uint8_t> TestImage(std::size_t length) {
  std::vector<std::uint8_t> image(length);
  for (std::size_t i = 0; i < length; ++i) {
    image[i] = static_cast<std::uint8_t>(i < 4 ? i + 1 : (i * 7 + i / 256) & 0x7F);
  }
  return image;
}

// A file that exists while the value lives.
class PackageFile {
 public:
  explicit PackageFile(const std::vector<std::uint8_t>& bytes) {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("programmer-test-" + std::to_string(random()) + "-" + std::to_string(random()) + ".zmcu");
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  PackageFile(const sim::PackageFields& fields, const sim::WriteOptions& options = {})
      : PackageFile(sim::WritePackage(fields, options)) {}
  ~PackageFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace programmer::testing

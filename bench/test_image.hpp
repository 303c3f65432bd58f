#pragma once
// Images and package files for the benchmarks.

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Pseudo-random bytes, the same for the same length (xorshift).
std::vector<std::uint8_t> TestImage(std::size_t length, std::uint32_t seed = 0x2545F491);

// A package file for the image that is removed with the value.
class TempPackage {
 public:
  TempPackage(const std::string& dir, const std::vector<std::uint8_t>& image, std::uint32_t productId);
  ~TempPackage();
  TempPackage(const TempPackage&) = delete;
  TempPackage& operator=(const TempPackage&) = delete;

  const std::string& Path() const { return path_; }
  std::size_t FileSize() const { return fileSize_; }

 private:
  std::string path_;
  std::size_t fileSize_ = 0;
};

}  // namespace bench

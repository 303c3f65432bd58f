#pragma once
// The firmware package: a gzip-compressed JSON record with the image.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "product/product_id.hpp"

namespace programmer {

struct McuFirmwarePackage {
  std::string Magic;                        // "#Magic"
  std::uint32_t PackageVersion = 0;         // "PackageVersion"
  std::string Date;                         // "Date"
  std::string Version;                      // "Version"
  std::string Vendor;                       // "Vendor"
  std::uint32_t ProductId = 0;              // "ProductId"
  std::vector<std::uint8_t> Data;           // "Data"
  std::vector<std::uint8_t> ValidationData; // "ValidationData"

  // No error, or the first rule that the record breaks.
  Result<void> Validate() const;
  // True exactly when ProductId equals the low 32 bits of productId.
  bool IsProductIdSupported(programmer::ProductId productId) const;
  // Always true: no version is compared.
  bool IsFirmwareUpdate(const FirmwareVersion& fwVersion) const;
};

// Decompresses, decodes and validates a package file's bytes. A first gzip
// header that cannot be read fails with an error of kind Fatal: such a file
// is not a gzip file at all, and the front end ends the program on it.
Result<McuFirmwarePackage> DecodeMcuFirmwarePackage(std::span<const std::uint8_t> file);

// Reads the file at path as a stream and decodes it as above, holding one
// buffer of the file at a time. Open and read errors are returned as the
// platform's file reader words them; a file that goes on past 128 MiB
// (twice the content bound) fails with "package file exceeds 134217728 bytes".
Result<McuFirmwarePackage> ReadMcuFirmwarePackage(const std::string& path);

}  // namespace programmer

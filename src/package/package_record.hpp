#pragma once
// The firmware package's record, as its JSON text gives it, and the rules a
// package must keep. Its own header, so that the JSON decoder can fill it
// without reaching up to the reader that drives the whole package read.

#include <cstdint>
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

}  // namespace programmer

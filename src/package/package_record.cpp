/*
 * Checks a decoded package record against the format's fixed rules, stopping at the first one
 * broken, and compares its product id with a given product.
 */
#include "package/package_record.hpp"

#include "core/format.hpp"

namespace programmer {

Result<void> McuFirmwarePackage::Validate() const {
  if (Magic != "ZMCU") return Fail("Invalid Magic");
  if (PackageVersion != 1) return Fail("Unsupported Package Version");
  if (Version.empty()) return Fail("Version is Empty");
  if (Vendor.empty()) return Fail("Vendor is Empty");
  if (Data.empty()) return Fail("Data is Empty");
  if (ValidationData.empty()) return Fail("ValidationData is Empty");
  // An empty Data would pass this test, as 0 % 256 is 0, hence the separate check above. 512 bytes
  // pass; 300 leave 44 over and fail.
  if (Data.size() % 256 != 0) {
    return Fail(Format("FirmwareBinary must have a page size of 256, size=%zu", Data.size()));
  }
  if (ValidationData.size() != Data.size()) {
    return Fail("FirmwareVerificationVector size is not equal to FirmwareBinary.Length");
  }
  return {};
}

bool McuFirmwarePackage::IsProductIdSupported(programmer::ProductId productId) const {
  return ProductId == static_cast<std::uint32_t>(static_cast<std::int64_t>(productId));
}

bool McuFirmwarePackage::IsFirmwareUpdate(const FirmwareVersion&) const { return true; }

}  // namespace programmer

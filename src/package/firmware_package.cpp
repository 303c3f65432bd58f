#include "package/firmware_package.hpp"
namespace programmer {
// PLACEHOLDER: replaced by the package reader.
Result<void> McuFirmwarePackage::Validate() const { return Fail("not built yet"); }
bool McuFirmwarePackage::IsProductIdSupported(programmer::ProductId) const { return false; }
bool McuFirmwarePackage::IsFirmwareUpdate(const FirmwareVersion&) const { return true; }
Result<McuFirmwarePackage> ReadMcuFirmwarePackage(const std::string&) { return Fail("not built yet"); }
}  // namespace programmer

#include "package/firmware_package.hpp"

#include "core/format.hpp"
#include "package/gzip_stream.hpp"
#include "package/package_json.hpp"
#include "platform/read_file.hpp"

namespace programmer {
namespace {

// A real package is well under 1 MiB; a larger content is refused before it
// can exhaust memory.
constexpr std::size_t kMaxPackageContent = 64 * 1024 * 1024;

}  // namespace

Result<void> McuFirmwarePackage::Validate() const {
  if (Magic != "ZMCU") return Fail("Invalid Magic");
  if (PackageVersion != 1) return Fail("Unsupported Package Version");
  if (Version.empty()) return Fail("Version is Empty");
  if (Vendor.empty()) return Fail("Vendor is Empty");
  if (Data.empty()) return Fail("Data is Empty");
  if (ValidationData.empty()) return Fail("ValidationData is Empty");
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

Result<McuFirmwarePackage> DecodeMcuFirmwarePackage(std::span<const std::uint8_t> file) {
  auto reader = GzipReader::Open(file);
  if (!reader) return Fail(reader.error().message, ErrorKind::Fatal);
  const auto content = reader->ReadAll(kMaxPackageContent);
  if (!content) return Fail(content.error());

  const std::string_view text(reinterpret_cast<const char*>(content->data()), content->size());
  auto record = DecodePackageJson(text);
  if (!record) return Fail(record.error());
  if (const auto valid = record->Validate(); !valid) return Fail(valid.error());
  return record;
}

Result<McuFirmwarePackage> ReadMcuFirmwarePackage(const std::string& path) {
  const auto file = ReadWholeFile(path);
  if (!file) return Fail(file.error());
  return DecodeMcuFirmwarePackage(*file);
}

}  // namespace programmer

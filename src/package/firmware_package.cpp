#include "package/firmware_package.hpp"

#include <algorithm>
#include <utility>

#include "core/format.hpp"
#include "package/package_json.hpp"
#include "platform/read_file.hpp"

namespace programmer {
namespace {

// A real package is well under 1 MiB; a larger content is refused before it
// can exhaust memory.
constexpr std::size_t kMaxPackageContent = 64 * 1024 * 1024;

// The file is read as a stream, and no further than kMaxPackageFile: a device,
// a pipe or gigabytes of empty gzip members would otherwise keep the reader
// going for ever. Twice the content bound leaves room for deflate's stored
// blocks (5 bytes per 64 KiB) and for the headers' optional fields.
static_assert(kMaxPackageFile == 2 * std::uint64_t{kMaxPackageContent});

// A first header that cannot be read is fatal; an error of the source (a read
// failure, the file bound) is returned like any other.
Result<McuFirmwarePackage> Decode(Result<GzipReader> reader, bool sourceFailed) {
  if (!reader) return sourceFailed ? Fail(reader.error()) : Fail(reader.error().message, ErrorKind::Fatal);
  const auto content = reader->ReadAll(kMaxPackageContent);
  if (!content) return Fail(content.error());

  const std::string_view text(reinterpret_cast<const char*>(content->data()), content->size());
  auto record = DecodePackageJson(text);
  if (!record) return Fail(record.error());
  if (const auto valid = record->Validate(); !valid) return Fail(valid.error());
  return record;
}

}  // namespace

Result<McuFirmwarePackage> ReadMcuFirmwarePackageFrom(const GzipReader::Source& file) {
  std::uint64_t total = 0;
  bool sourceFailed = false;
  const auto read = [&](std::span<std::uint8_t> into) -> Result<std::size_t> {
    if (total == kMaxPackageFile) {
      // Only a byte beyond the bound makes the file too large.
      std::uint8_t probe = 0;
      const auto more = file(std::span(&probe, 1));
      if (more && *more == 0) return 0;
      sourceFailed = true;
      if (!more) return Fail(more.error());
      return Fail(Format("package file exceeds %llu bytes", static_cast<unsigned long long>(kMaxPackageFile)));
    }
    const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), kMaxPackageFile - total));
    const auto got = file(into.first(room));
    if (!got) {
      sourceFailed = true;
      return Fail(got.error());
    }
    total += *got;
    return got;
  };
  auto reader = GzipReader::Open(read);
  return Decode(std::move(reader), sourceFailed);
}

Result<McuFirmwarePackage> ReadMcuFirmwarePackage(const std::string& path) {
  auto file = FileReader::Open(path);
  if (!file) return Fail(file.error());
  return ReadMcuFirmwarePackageFrom([&](std::span<std::uint8_t> into) { return file->Read(into); });
}

}  // namespace programmer

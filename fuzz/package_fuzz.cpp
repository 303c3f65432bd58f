// The whole package reader on arbitrary file bytes: gzip framing, inflate,
// JSON decoding, base64 and the rules.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_log.hpp"
#include "package/firmware_package.hpp"

using namespace programmer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietLog();
  const auto package = DecodeMcuFirmwarePackage(std::span<const std::uint8_t>(data, size));
  if (package) {
    // Whatever is accepted obeys the rules.
    if (!package->Validate() || package->Data.size() % 256 != 0 ||
        package->Data.size() != package->ValidationData.size()) {
      __builtin_trap();
    }
  } else if (package.error().message.empty()) {
    __builtin_trap();
  } else if (package.error().kind == ErrorKind::Fatal && size >= 10 && data[0] == 0x1f && data[1] == 0x8b &&
             data[2] == 8 && data[3] == 0) {
    // Only a first header that cannot be read makes a fatal error, and ten
    // good bytes without optional fields are a whole header.
    __builtin_trap();
  }
  return 0;
}

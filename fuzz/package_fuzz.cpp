// The whole package reader on arbitrary file bytes: gzip framing, inflate,
// JSON decoding, base64 and the rules.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_log.hpp"
#include "package/package_bytes.hpp"

using namespace programmer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietLogThatThrowsOnFatal();
  try {
    const auto package = DecodeMcuFirmwarePackage(std::span<const std::uint8_t>(data, size));
    if (package) {
      // Whatever is accepted obeys the rules.
      if (!package->Validate() || package->Data.size() % 256 != 0 ||
          package->Data.size() != package->ValidationData.size()) {
        __builtin_trap();
      }
    } else if (package.error().message.empty()) {
      __builtin_trap();
    }
  } catch (const ProcessExit& exit) {
    // Only an unreadable first header ends the process, and with status 1.
    if (exit.status != 1) __builtin_trap();
  }
  return 0;
}

// The package's JSON decoding on arbitrary text: key matching, numbers,
// strict base64 and byte arrays. (Behind gzip, the CRC-32 keeps mutated
// bytes from reaching the decoder, so it is fuzzed on its own as well.)

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_log.hpp"
#include "package/package_json.hpp"

using namespace programmer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietLog();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto record = DecodePackageJson(text);
  if (record) {
    (void)record->Validate();
  } else if (record.error().message.empty()) {
    __builtin_trap();
  }
  return 0;
}

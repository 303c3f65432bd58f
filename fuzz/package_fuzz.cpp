// The package reader as the tool runs it, on arbitrary file bytes read as a
// stream in pieces that the fuzzer chooses: gzip framing across piece
// boundaries, inflate, JSON decoding, base64 and the rules.
//
// The input is the file's bytes, then how to cut them. A last byte n from 1
// to 64, with more than n bytes before it, says that the n bytes before it
// are the sizes of the pieces the file comes in, used in turn over and over
// (a size 0 gives as many bytes as asked for, as a regular file does). Any
// other input is all file, read as a regular file is; so a gzip file that
// ends in a zero byte (its length's top byte) is a seed as it is.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_log.hpp"
#include "package/firmware_package.hpp"

using namespace programmer;

namespace {

constexpr std::size_t kMaxCuts = 64;

// The file's bytes as a stream that gives them in the chosen pieces.
GzipReader::Source Stream(std::span<const std::uint8_t> file, std::span<const std::uint8_t> cuts) {
  return [file, cuts, at = std::size_t{0}, turn = std::size_t{0}](std::span<std::uint8_t> into) mutable
         -> Result<std::size_t> {
    std::size_t count = std::min(into.size(), file.size() - at);
    if (!cuts.empty()) {
      const std::size_t piece = cuts[turn++ % cuts.size()];
      if (piece != 0) count = std::min(count, piece);
    }
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), count, into.begin());
    at += count;
    return count;
  };
}

// The outcome in full: every field of an accepted record, or the error.
std::string Outcome(const Result<McuFirmwarePackage>& read) {
  if (!read) return (read.error().kind == ErrorKind::Fatal ? "fatal: " : "error: ") + read.error().message;
  const McuFirmwarePackage& p = *read;
  return "accepted: " + p.Magic + "|" + std::to_string(p.PackageVersion) + "|" + p.Date + "|" + p.Version + "|" +
         p.Vendor + "|" + std::to_string(p.ProductId) + "|" + std::string(p.Data.begin(), p.Data.end()) + "|" +
         std::string(p.ValidationData.begin(), p.ValidationData.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::QuietLog();
  std::span<const std::uint8_t> file(data, size);
  std::span<const std::uint8_t> cuts;
  if (const std::size_t n = size > 0 ? data[size - 1] : 0; n >= 1 && n <= kMaxCuts && size > n + 1) {
    file = file.first(size - n - 1);
    cuts = std::span(data + size - n - 1, n);
  }

  const auto package = ReadMcuFirmwarePackageFrom(Stream(file, cuts));
  if (package) {
    // Whatever is accepted obeys the rules.
    if (!package->Validate() || package->Data.size() % 256 != 0 ||
        package->Data.size() != package->ValidationData.size()) {
      __builtin_trap();
    }
  } else if (package.error().message.empty()) {
    __builtin_trap();
  } else if (package.error().kind == ErrorKind::Fatal && file.size() >= 10 && file[0] == 0x1f &&
             file[1] == 0x8b && file[2] == 8 && file[3] == 0) {
    // Only a first header that cannot be read makes a fatal error, and ten
    // good bytes without optional fields are a whole header.
    __builtin_trap();
  }
  // The pieces change nothing: the outcome is the one of the file read whole.
  if (!cuts.empty() && Outcome(package) != Outcome(ReadMcuFirmwarePackageFrom(Stream(file, {})))) {
    __builtin_trap();
  }
  return 0;
}

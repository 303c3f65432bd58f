/*
 * Gathers a file through FileReader in pieces of at most 64 KiB. A read of 0 bytes marks the end,
 * and a failed read returns its error without the bytes gathered.
 */
#include <array>
#include <cstddef>

#include "platform/read_file.hpp"

namespace programmer {

Result<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path) {
  Result<FileReader> file = FileReader::Open(path);
  if (!file) return Fail(file.error());
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 1 << 16> piece;
  for (;;) {
    const Result<std::size_t> got = file->Read(piece);
    if (!got) return Fail(got.error());
    if (*got == 0) return bytes;
    bytes.insert(bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

}  // namespace programmer

#pragma once
// A whole file through the platform's FileReader, for tests of the reader.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/read_file.hpp"

namespace programmer::testing {

inline Result<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path) {
  auto file = FileReader::Open(path);
  if (!file) return Fail(file.error());
  std::vector<std::uint8_t> bytes;
  std::uint8_t piece[4096];
  for (;;) {
    const auto got = file->Read(piece);
    if (!got) return Fail(got.error());
    if (*got == 0) return bytes;
    bytes.insert(bytes.end(), piece, piece + *got);
  }
}

}  // namespace programmer::testing

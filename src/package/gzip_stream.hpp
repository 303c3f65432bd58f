#pragma once
// A gzip stream (RFC 1952) held in memory: the member framing is read here,
// the deflate data is inflated by zlib. Several members one after the other
// read as the concatenation of their contents.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.hpp"

namespace programmer {

class GzipReader {
 public:
  // Reads the header of the first member. Errors: "EOF" for no bytes at all,
  // "unexpected EOF" when the bytes end inside the header, "gzip: invalid
  // header" for a wrong magic or method byte or a header checksum that does
  // not match. The input must outlive the reader.
  static Result<GzipReader> Open(std::span<const std::uint8_t> input);

  // Inflates every member and returns the joined contents. Errors:
  //  "gzip: invalid checksum"   a member's CRC-32 or length does not match;
  //  "unexpected EOF"           deflate data, a trailer or a following header
  //                             is cut short (also: 1 to 9 bytes after a member);
  //  "gzip: invalid header"     10 or more bytes after a member that do not
  //                             begin another member;
  //  "flate: corrupt input before offset N"  damaged deflate data. N counts the
  //                             bytes of the member's deflate data (from just
  //                             after its header) that the inflater had taken
  //                             in when it found the damage, so the damage lies
  //                             before that offset;
  //  "decompressed content exceeds N bytes"  more content than maxSize; the
  //                             reader stops there instead of holding it all.
  Result<std::vector<std::uint8_t>> ReadAll(std::size_t maxSize);

 private:
  GzipReader(std::span<const std::uint8_t> input, std::size_t dataStart)
      : input_(input), position_(dataStart) {}

  std::span<const std::uint8_t> input_;
  std::size_t position_;  // where the current member's deflate data begins
};

}  // namespace programmer

#pragma once
// A gzip stream (RFC 1952), read from a source of bytes one buffer at a time:
// the member framing is read here, the deflate data is inflated by zlib.
// Several members one after the other read as the concatenation of their
// contents.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/result.hpp"

namespace programmer {

class GzipReader {
 public:
  // Fills `into` with up to into.size() of the next bytes and gives how many;
  // 0 only at the end. Its errors reach the reader's caller unchanged.
  using Source = std::function<Result<std::size_t>(std::span<std::uint8_t> into)>;

  // Reads the header of the first member. Errors: "EOF" for no bytes at all,
  // "unexpected EOF" when the bytes end inside the header, "gzip: invalid
  // header" for a wrong magic or method byte or a header checksum that does
  // not match, and the source's own errors. The source is asked for more only
  // when the bytes it gave before are used up, so a file whose first bytes are
  // not a gzip header is read no further than one buffer (kStreamBuffer).
  static Result<GzipReader> Open(Source source);

  // What a stream is read in: one piece of this size is all the reader holds
  // of its input at a time.
  static constexpr std::size_t kStreamBuffer = 1024 * 1024;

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
  //                             reader stops there instead of holding it all;
  //  and a source's own errors. After a member, only the bytes up to the
  //  next header are read, so trailing data is judged by its first 10 bytes.
  Result<std::vector<std::uint8_t>> ReadAll(std::size_t maxSize);

  class Input;  // the bytes not yet used, and where more come from
  GzipReader(GzipReader&&) noexcept;
  GzipReader& operator=(GzipReader&&) noexcept;
  ~GzipReader();

 private:
  explicit GzipReader(std::unique_ptr<Input> input);

  std::unique_ptr<Input> input_;  // positioned at the current member's deflate data
};

}  // namespace programmer

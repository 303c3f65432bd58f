#include "package/gzip_stream.hpp"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <stdexcept>

#include "core/format.hpp"

namespace programmer {
namespace {

constexpr std::uint8_t kFlagHeaderCrc = 0x02;
constexpr std::uint8_t kFlagExtra = 0x04;
constexpr std::uint8_t kFlagName = 0x08;
constexpr std::uint8_t kFlagComment = 0x10;

constexpr std::size_t kFixedHeaderSize = 10;
constexpr std::size_t kTrailerSize = 8;
// zlib counts in uInt; larger buffers go through in pieces of this size.
constexpr std::size_t kMaxZlibChunk = std::size_t{1} << 30;
// The most that deflate data can expand: 258 bytes from a 2-bit code.
constexpr std::size_t kMaxDeflateRatio = 1032;

std::uint32_t ReadLe32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint32_t UpdateCrc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
  uLong value = crc;
  while (size > 0) {
    const std::size_t chunk = std::min(size, kMaxZlibChunk);
    value = crc32(value, data, static_cast<uInt>(chunk));
    data += chunk;
    size -= chunk;
  }
  return static_cast<std::uint32_t>(value);
}

// Reads the member header that begins at `at`; returns where its deflate data begins.
Result<std::size_t> ReadMemberHeader(std::span<const std::uint8_t> input, std::size_t at) {
  const std::size_t available = input.size() - at;
  if (available == 0) return Fail("EOF");
  if (available < kFixedHeaderSize) return Fail("unexpected EOF");
  const std::uint8_t* header = input.data() + at;
  if (header[0] != 0x1f || header[1] != 0x8b || header[2] != Z_DEFLATED) {
    return Fail("gzip: invalid header");
  }
  const std::uint8_t flags = header[3];
  std::size_t next = at + kFixedHeaderSize;

  if (flags & kFlagExtra) {
    if (input.size() - next < 2) return Fail("unexpected EOF");
    const std::size_t extraSize = input[next] | static_cast<std::size_t>(input[next + 1]) << 8;
    next += 2;
    if (input.size() - next < extraSize) return Fail("unexpected EOF");
    next += extraSize;
  }
  // File name and comment: zero-terminated texts, read over.
  for (const std::uint8_t flag : {kFlagName, kFlagComment}) {
    if (!(flags & flag)) continue;
    const auto rest = input.subspan(next);
    const auto zero = std::find(rest.begin(), rest.end(), std::uint8_t{0});
    if (zero == rest.end()) return Fail("unexpected EOF");
    next += static_cast<std::size_t>(zero - rest.begin()) + 1;
  }
  if (flags & kFlagHeaderCrc) {
    if (input.size() - next < 2) return Fail("unexpected EOF");
    // The header checksum is the low 16 bits of the CRC-32 of the header so far.
    const std::uint32_t crc = UpdateCrc32(0, header, next - at);
    const std::uint32_t stored = input[next] | static_cast<std::uint32_t>(input[next + 1]) << 8;
    if ((crc & 0xffffu) != stored) return Fail("gzip: invalid header");
    next += 2;
  }
  return next;
}

// A raw-deflate inflater, reset for each member.
class Inflater {
 public:
  Inflater() {
    const int rc = inflateInit2(&stream_, -MAX_WBITS);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc != Z_OK) throw std::logic_error("inflateInit2 failed");
  }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  void Reset() {
    if (inflateReset(&stream_) != Z_OK) throw std::logic_error("inflateReset failed");
  }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
};

}  // namespace

Result<GzipReader> GzipReader::Open(std::span<const std::uint8_t> input) {
  const auto dataStart = ReadMemberHeader(input, 0);
  if (!dataStart) return Fail(dataStart.error());
  return GzipReader(input, *dataStart);
}

Result<std::vector<std::uint8_t>> GzipReader::ReadAll(std::size_t maxSize) {
  const auto tooLarge = [maxSize] { return Fail(Format("decompressed content exceeds %zu bytes", maxSize)); };
  // The buffer never grows past maxSize + 1: one byte more than allowed
  // is enough to know that the content is too large.
  const std::size_t bufferCap = maxSize == SIZE_MAX ? maxSize : maxSize + 1;

  // The last member's trailer gives its content length (modulo 2^32), for
  // the usual one-member file the whole content: starting with that much
  // room spares the copies and page faults of growing a large buffer. The
  // hint is only a start, and deflate cannot expand data more than 1032
  // times, so a small file with a false trailer cannot claim much memory.
  std::vector<std::uint8_t> out;
  if (input_.size() >= kFixedHeaderSize + kTrailerSize) {
    const std::size_t hint = ReadLe32(input_.data() + input_.size() - 4);
    out.resize(std::min({bufferCap, hint + 1, input_.size() * kMaxDeflateRatio}));
  }
  std::size_t produced = 0;
  Inflater inflater;
  z_stream& z = inflater.stream();
  std::size_t position = position_;

  for (;;) {
    // One member: its deflate data from `position`, then its trailer.
    inflater.Reset();
    std::size_t consumed = 0;
    std::size_t memberSize = 0;
    std::uint32_t crc = 0;
    for (;;) {
      if (produced == out.size()) {
        if (produced >= bufferCap) return tooLarge();
        out.resize(std::min(bufferCap, std::max<std::size_t>(out.size() * 2, 64 * 1024)));
      }
      const std::size_t inChunk = std::min(input_.size() - position - consumed, kMaxZlibChunk);
      const std::size_t outChunk = std::min(out.size() - produced, kMaxZlibChunk);
      z.next_in = const_cast<Bytef*>(input_.data() + position + consumed);
      z.avail_in = static_cast<uInt>(inChunk);
      z.next_out = out.data() + produced;
      z.avail_out = static_cast<uInt>(outChunk);

      const int rc = inflate(&z, Z_NO_FLUSH);
      const std::size_t usedIn = inChunk - z.avail_in;
      const std::size_t usedOut = outChunk - z.avail_out;
      crc = UpdateCrc32(crc, out.data() + produced, usedOut);
      consumed += usedIn;
      produced += usedOut;
      memberSize += usedOut;

      if (rc == Z_STREAM_END) break;
      if (rc == Z_DATA_ERROR) return Fail(Format("flate: corrupt input before offset %zu", consumed));
      if (rc == Z_MEM_ERROR) throw std::bad_alloc();
      if (rc != Z_OK && rc != Z_BUF_ERROR) throw std::logic_error("inflate failed unexpectedly");
      // No progress with room for output left: the input ran out.
      if (usedIn == 0 && usedOut == 0 && inChunk == 0) return Fail("unexpected EOF");
    }
    if (produced > maxSize) return tooLarge();
    position += consumed;

    if (input_.size() - position < kTrailerSize) return Fail("unexpected EOF");
    const std::uint8_t* trailer = input_.data() + position;
    if (ReadLe32(trailer) != crc || ReadLe32(trailer + 4) != static_cast<std::uint32_t>(memberSize)) {
      return Fail("gzip: invalid checksum");
    }
    position += kTrailerSize;

    // Bytes after a member must begin another one.
    if (position == input_.size()) break;
    const auto next = ReadMemberHeader(input_, position);
    if (!next) return Fail(next.error());
    position = *next;
  }
  out.resize(produced);
  return out;
}

}  // namespace programmer

#include "package/gzip_stream.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "core/format.hpp"

namespace programmer {

// The input's bytes not yet used: the unused part of one buffer of the
// stream, which is topped up from the source.
class GzipReader::Input {
 public:
  // The buffer is left uninitialised: a small file touches only the pages it fills.
  explicit Input(Source source) : source_(std::move(source)), buffer_(new std::uint8_t[kStreamBuffer]) {}

  std::span<const std::uint8_t> view() const { return view_; }
  void Consume(std::size_t count) { view_ = view_.subspan(count); }

  // Makes at least `wanted` bytes (at most a buffer) available unless the
  // input ends first; gives how many are available.
  Result<std::size_t> Fill(std::size_t wanted) {
    if (view_.size() >= wanted) return view_.size();
    // The unused bytes move to the front, and the source fills the rest.
    const std::size_t kept = view_.size();
    if (kept > 0) std::memmove(buffer_.get(), view_.data(), kept);
    std::size_t size = kept;
    while (size < wanted) {
      const auto got = source_(std::span(buffer_.get(), kStreamBuffer).subspan(size));
      if (!got) return Fail(got.error());
      if (*got == 0) break;
      size += *got;
    }
    view_ = std::span<const std::uint8_t>(buffer_.get(), size);
    return size;
  }

 private:
  std::span<const std::uint8_t> view_;
  Source source_;
  std::unique_ptr<std::uint8_t[]> buffer_;
};

namespace {

constexpr std::uint8_t kFlagHeaderCrc = 0x02;
constexpr std::uint8_t kFlagExtra = 0x04;
constexpr std::uint8_t kFlagName = 0x08;
constexpr std::uint8_t kFlagComment = 0x10;

constexpr std::size_t kFixedHeaderSize = 10;
constexpr std::size_t kTrailerSize = 8;
// zlib counts in uInt; larger buffers go through in pieces of this size.
constexpr std::size_t kMaxZlibChunk = std::size_t{1} << 30;
// The content buffer starts at this size and doubles as the content grows.
constexpr std::size_t kFirstContentBuffer = 64 * 1024;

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

// Reads a member header from the input, which then stands at its deflate data.
Result<void> ReadMemberHeader(GzipReader::Input& input) {
  // The header checksum is the low 16 bits of the CRC-32 of the header bytes
  // before it, so every byte taken counts.
  std::uint32_t crc = 0;
  const auto take = [&](std::size_t count) {
    crc = UpdateCrc32(crc, input.view().data(), count);
    input.Consume(count);
  };

  const auto fixed = input.Fill(kFixedHeaderSize);
  if (!fixed) return Fail(fixed.error());
  if (*fixed == 0) return Fail("EOF");
  if (*fixed < kFixedHeaderSize) return Fail("unexpected EOF");
  const std::uint8_t* header = input.view().data();
  if (header[0] != 0x1f || header[1] != 0x8b || header[2] != Z_DEFLATED) {
    return Fail("gzip: invalid header");
  }
  const std::uint8_t flags = header[3];
  take(kFixedHeaderSize);

  if (flags & kFlagExtra) {
    const auto length = input.Fill(2);
    if (!length) return Fail(length.error());
    if (*length < 2) return Fail("unexpected EOF");
    std::size_t extraLeft = input.view()[0] | static_cast<std::size_t>(input.view()[1]) << 8;
    take(2);
    while (extraLeft > 0) {
      const auto available = input.Fill(1);
      if (!available) return Fail(available.error());
      if (*available == 0) return Fail("unexpected EOF");
      const std::size_t count = std::min(*available, extraLeft);
      take(count);
      extraLeft -= count;
    }
  }
  // File name and comment: zero-terminated texts, read over.
  for (const std::uint8_t flag : {kFlagName, kFlagComment}) {
    if (!(flags & flag)) continue;
    for (bool ended = false; !ended;) {
      const auto available = input.Fill(1);
      if (!available) return Fail(available.error());
      if (*available == 0) return Fail("unexpected EOF");
      const auto rest = input.view();
      const auto zero = std::find(rest.begin(), rest.end(), std::uint8_t{0});
      ended = zero != rest.end();
      take(static_cast<std::size_t>(zero - rest.begin()) + (ended ? 1 : 0));
    }
  }
  if (flags & kFlagHeaderCrc) {
    const auto available = input.Fill(2);
    if (!available) return Fail(available.error());
    if (*available < 2) return Fail("unexpected EOF");
    const std::uint32_t stored = input.view()[0] | static_cast<std::uint32_t>(input.view()[1]) << 8;
    if ((crc & 0xffffu) != stored) return Fail("gzip: invalid header");
    input.Consume(2);
  }
  return {};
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

GzipReader::GzipReader(std::unique_ptr<Input> input) : input_(std::move(input)) {}
GzipReader::GzipReader(GzipReader&&) noexcept = default;
GzipReader& GzipReader::operator=(GzipReader&&) noexcept = default;
GzipReader::~GzipReader() = default;

Result<GzipReader> GzipReader::Open(Source source) {
  auto stream = std::make_unique<Input>(std::move(source));
  if (const auto header = ReadMemberHeader(*stream); !header) return Fail(header.error());
  return GzipReader(std::move(stream));
}

Result<std::vector<std::uint8_t>> GzipReader::ReadAll(std::size_t maxSize) {
  const auto tooLarge = [maxSize] { return Fail(Format("decompressed content exceeds %zu bytes", maxSize)); };
  // The buffer never grows past maxSize + 1: one byte more than allowed
  // is enough to know that the content is too large.
  const std::size_t bufferCap = maxSize == SIZE_MAX ? maxSize : maxSize + 1;

  std::vector<std::uint8_t> out;
  std::size_t produced = 0;
  Inflater inflater;
  z_stream& z = inflater.stream();
  Input& input = *input_;

  for (;;) {
    // One member: its deflate data, then its trailer.
    inflater.Reset();
    std::size_t consumed = 0;
    std::size_t memberSize = 0;
    std::uint32_t crc = 0;
    for (;;) {
      if (produced == out.size()) {
        if (produced >= bufferCap) return tooLarge();
        // Doubling keeps the copies linear; a size that would reach the limit
        // goes to the cap at once, since a step of one byte past it would
        // copy the whole buffer into a new one twice its size.
        std::size_t next = std::max(out.size() * 2, kFirstContentBuffer);
        if (next >= maxSize || out.size() > SIZE_MAX / 2) next = bufferCap;
        out.reserve(next);
        out.resize(next);
      }
      const auto available = input.Fill(1);
      if (!available) return Fail(available.error());
      const std::size_t inChunk = std::min(*available, kMaxZlibChunk);
      const std::size_t outChunk = std::min(out.size() - produced, kMaxZlibChunk);
      z.next_in = const_cast<Bytef*>(input.view().data());
      z.avail_in = static_cast<uInt>(inChunk);
      z.next_out = out.data() + produced;
      z.avail_out = static_cast<uInt>(outChunk);

      const int rc = inflate(&z, Z_NO_FLUSH);
      const std::size_t usedIn = inChunk - z.avail_in;
      const std::size_t usedOut = outChunk - z.avail_out;
      crc = UpdateCrc32(crc, out.data() + produced, usedOut);
      input.Consume(usedIn);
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

    const auto trailerBytes = input.Fill(kTrailerSize);
    if (!trailerBytes) return Fail(trailerBytes.error());
    if (*trailerBytes < kTrailerSize) return Fail("unexpected EOF");
    const std::uint8_t* trailer = input.view().data();
    if (ReadLe32(trailer) != crc || ReadLe32(trailer + 4) != static_cast<std::uint32_t>(memberSize)) {
      return Fail("gzip: invalid checksum");
    }
    input.Consume(kTrailerSize);

    // Bytes after a member must begin another one.
    const auto more = input.Fill(1);
    if (!more) return Fail(more.error());
    if (*more == 0) break;
    if (const auto next = ReadMemberHeader(input); !next) return Fail(next.error());
  }
  out.resize(produced);
  return out;
}

}  // namespace programmer

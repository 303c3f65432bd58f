// The gzip reader: its content limit, at its edge and across members, and
// reading a stream that comes in small pieces as one that comes whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "package/gzip_stream.hpp"
#include "sim/make_package.hpp"

namespace programmer {
namespace {

std::vector<std::uint8_t> Package(const std::string& content, int members) {
  return sim::WritePackage({}, {.rawContent = content, .members = members});
}

// The bytes as a stream that gives at most `piece` bytes a call (a regular
// file gives as many as asked for); counts the calls.
GzipReader::Source Pieces(const std::vector<std::uint8_t>& bytes, std::size_t piece = SIZE_MAX, int* calls = nullptr) {
  return [&bytes, piece, calls, at = std::size_t{0}](std::span<std::uint8_t> into) mutable -> Result<std::size_t> {
    if (calls) ++*calls;
    const std::size_t count = std::min({piece, into.size(), bytes.size() - at});
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, into.begin());
    at += count;
    return count;
  };
}

TEST(GzipContentLimit, HoldsAtItsEdgeAcrossMembers) {
  struct Case {
    std::size_t contentSize;
    int members;
    bool refused;
  };
  const Case cases[] = {
      {1000, 1, false}, {1001, 1, true},  {1000, 4, false}, {1001, 4, true},
      {0, 1, false},    {5000, 1, true},  {5000, 9, true},  {999, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.contentSize << " bytes in " << c.members << " members");
    const std::string content(c.contentSize, 'a');
    const auto bytes = Package(content, c.members);
    auto reader = GzipReader::Open(Pieces(bytes));
    ASSERT_TRUE(reader.has_value()) << reader.error().message;
    const auto read = reader->ReadAll(1000);
    if (c.refused) {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().message, "decompressed content exceeds 1000 bytes");
    } else {
      ASSERT_TRUE(read.has_value()) << read.error().message;
      EXPECT_EQ(std::string(read->begin(), read->end()), content);
    }
  }
}

// Whatever the pieces a stream comes in, the reader gives what it gives for
// the same bytes in one piece: the header fields, member boundaries, trailers
// and trailing bytes may all be split anywhere.
TEST(GzipStream, ReadsInAnyPiecesAsInOne) {
  const std::string content(3000, 'x');
  const sim::GzipHeaderOptions fullHeader{
      .extra = std::vector<std::uint8_t>(300, 0x5a), .name = "firmware.json", .comment = "a comment",
      .headerCrc = true};
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> inputs = {
      {"one member", Package(content, 1)},
      {"three members", Package(content, 3)},
      {"every optional header field", sim::WritePackage({}, {.rawContent = content, .members = 2, .header = fullHeader})},
      {"5 trailing bytes", sim::WritePackage({}, {.rawContent = content, .trailing = {1, 2, 3, 4, 5}})},
      {"12 trailing zeros", sim::WritePackage({}, {.rawContent = content, .trailing = std::vector<std::uint8_t>(12, 0)})},
      {"bad length", sim::WritePackage({}, {.rawContent = content, .badLength = true})},
      {"not gzip", std::vector<std::uint8_t>(content.begin(), content.end())},
  };
  // Every way of cutting the full-header file short.
  const auto whole = sim::WritePackage({}, {.rawContent = content, .header = fullHeader});
  for (std::size_t size = 0; size < whole.size(); size += (size < 400 ? 1 : 97)) {
    inputs.emplace_back("cut to " + std::to_string(size), std::vector<std::uint8_t>(whole.begin(), whole.begin() + size));
  }

  const auto outcome = [](Result<GzipReader> reader) -> std::string {
    if (!reader) return "open: " + reader.error().message;
    const auto read = reader->ReadAll(1 << 20);
    return read ? "content: " + std::string(read->begin(), read->end()) : "read: " + read.error().message;
  };
  EXPECT_EQ(outcome(GzipReader::Open(Pieces(inputs.front().second))), "content: " + content);
  for (const auto& [name, bytes] : inputs) {
    const std::string expected = outcome(GzipReader::Open(Pieces(bytes)));
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      SCOPED_TRACE(::testing::Message() << name << ", pieces of " << piece);
      int calls = 0;
      EXPECT_EQ(outcome(GzipReader::Open(Pieces(bytes, piece, &calls))), expected);
      EXPECT_GT(calls, 0);
    }
  }
}

// A source's error reaches the caller unchanged, in the header and after it,
// and the reader asks for no bytes beyond a header it cannot read.
TEST(GzipStream, PassesTheSourcesErrorsAndStopsAtABadHeader) {
  const auto bytes = Package(std::string(5000, 'y'), 1);
  for (const std::size_t failAt : {std::size_t{0}, std::size_t{4}, std::size_t{40}}) {
    SCOPED_TRACE(failAt);
    std::size_t at = 0;
    const auto source = [&](std::span<std::uint8_t> into) -> Result<std::size_t> {
      if (at >= failAt) return Fail("read package.gz: Input/output error");
      const std::size_t count = std::min({into.size(), failAt - at, std::size_t{1}});
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, into.begin());
      at += count;
      return count;
    };
    auto reader = GzipReader::Open(source);
    std::string message = reader ? "" : reader.error().message;
    if (reader) {
      const auto read = reader->ReadAll(1 << 20);
      message = read ? "read the whole content" : read.error().message;
    }
    EXPECT_EQ(message, "read package.gz: Input/output error");
  }

  std::size_t asked = 0;
  const auto endless = [&](std::span<std::uint8_t> into) -> Result<std::size_t> {
    asked += into.size();
    std::fill(into.begin(), into.end(), std::uint8_t{0});
    return into.size();
  };
  const auto reader = GzipReader::Open(endless);
  ASSERT_FALSE(reader.has_value());
  EXPECT_EQ(reader.error().message, "gzip: invalid header");
  EXPECT_LE(asked, GzipReader::kStreamBuffer);
}

}  // namespace
}  // namespace programmer

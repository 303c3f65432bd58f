#include "link/buffered_reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace programmer {
namespace {

using ::testing::ElementsAre;

// A port that hands out as much of its pending input as each read asks for,
// and records how much each read asked for.
class RecordingPort final : public SerialPort {
 public:
  std::string pending;
  std::vector<std::size_t> asked;

  Result<void> Write(std::string_view) override { return {}; }
  Result<std::size_t> Read(std::span<char> into, Deadline) override {
    asked.push_back(into.size());
    if (pending.empty()) return Fail("timeout", ErrorKind::Timeout);
    const std::size_t n = std::min(into.size(), pending.size());
    std::memcpy(into.data(), pending.data(), n);
    pending.erase(0, n);
    return n;
  }
  Result<void> Drain() override { return {}; }
  Result<void> Close() override { return {}; }
};

Deadline Soon() { return std::chrono::steady_clock::now() + std::chrono::seconds(5); }

TEST(BufferedReader, EachPortReadAsksForTheFreeSpaceOnly) {
  auto port = std::make_shared<RecordingPort>();
  BufferedReader reader(port);
  port->pending = "<!02>tail";
  ASSERT_EQ(reader.ReadTo('>', Soon()).value_or("?"), "<!02>");
  EXPECT_EQ(reader.Buffered(), 4u);
  port->pending = "ed>";
  EXPECT_EQ(reader.ReadTo('>', Soon()).value_or("?"), "tailed>");
  EXPECT_THAT(port->asked, ElementsAre(4096u, 4096u - 4u));
}

TEST(BufferedReader, RepliesLongerThanTheBufferComeBackWhole) {
  for (const std::size_t length : {4095u, 4096u, 4097u, 3u * 4096u + 17u}) {
    SCOPED_TRACE(length);
    auto port = std::make_shared<RecordingPort>();
    BufferedReader reader(port);
    std::string reply;
    for (std::size_t i = 0; i + 1 < length; ++i) reply += static_cast<char>('a' + i % 26);
    reply += '\n';
    port->pending = reply + "next\n";
    EXPECT_EQ(reader.ReadTo('\n', Soon()).value_or("?"), reply);
    EXPECT_EQ(reader.ReadTo('\n', Soon()).value_or("?"), "next\n");
    for (const std::size_t asked : port->asked) EXPECT_LE(asked, BufferedReader::kBufferSize);
  }
}

TEST(BufferedReader, AFailedReadDropsWhatItHadGathered) {
  auto port = std::make_shared<RecordingPort>();
  BufferedReader reader(port);
  port->pending = std::string(5000, 'x');
  auto failed = reader.ReadTo('>', Soon());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ErrorKind::Timeout);
  EXPECT_EQ(reader.Buffered(), 0u);
  port->pending = "<!FF>";
  EXPECT_EQ(reader.ReadTo('>', Soon()).value_or("?"), "<!FF>");
}

}  // namespace
}  // namespace programmer

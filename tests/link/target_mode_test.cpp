#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "link/link_test_util.hpp"
#include "link/programmer_connection.hpp"
#include "link/target_mode.hpp"
#include "support/log_capture.hpp"
#include "support/memory_port.hpp"

namespace programmer {
namespace {

using ::testing::ElementsAre;
using testing::Entry;
using testing::LogCapture;
using testing::MemoryPortBench;

class TargetModeTest : public ::testing::Test {
 protected:
  TargetModeTest() {
    target = bench.Add("/dev/ttyACM0");
    conn.opener = bench.Opener();
    EXPECT_TRUE(conn.Connect("/dev/ttyACM0"));
  }

  MemoryPortBench bench;
  std::shared_ptr<testing::MemoryPortState> target;
  ProgrammerConnection conn;
};

TEST_F(TargetModeTest, TheWholeReplyDecidesTheMode) {
  struct Case {
    std::string reply;
    TargetMode mode;
  };
  const Case cases[] = {
      {"<!02>", TargetMode::Frontend},  {"<!FF>", TargetMode::Bootloader}, {"<!ff>", TargetMode::Offline},
      {"<!03>", TargetMode::Offline},   {"\r<!02>", TargetMode::Offline},  {"garbage>", TargetMode::Offline},
      {">", TargetMode::Offline},       {"<!FF >", TargetMode::Offline},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    target->writes.clear();
    target->Reply(c.reply);
    LogCapture log;
    auto mode = GetTargetMode(conn);
    ASSERT_TRUE(mode) << mode.error().message;
    EXPECT_EQ(*mode, c.mode);
    EXPECT_THAT(target->writes, ElementsAre("#"));
    EXPECT_THAT(log.Entries(), ElementsAre("level=debug msg=GetTargetMode"));
  }
}

TEST_F(TargetModeTest, AReadErrorIsLoggedByTheLinkAndByTheQuery) {
  target->readFault = Error{"Input/output error"};
  target->Reply("<!0");
  LogCapture log;
  auto mode = GetTargetMode(conn);
  ASSERT_FALSE(mode);
  EXPECT_EQ(mode.error().message, "Input/output error");
  EXPECT_THAT(log.Entries(), ElementsAre("level=debug msg=GetTargetMode", Entry("error", "Input/output error"),
                                         Entry("error", "Input/output error")));
}

TEST_F(TargetModeTest, ATimeoutKeepsItsKindForTheSearch) {
  LogCapture log(LogLevel::Error);
  auto mode = GetTargetMode(conn);
  ASSERT_FALSE(mode);
  EXPECT_EQ(mode.error().kind, ErrorKind::Timeout);
  EXPECT_EQ(mode.error().message, "Timeout: no reply from target within 5 s");
  EXPECT_EQ(log.Entries().size(), 2u);
}

TEST_F(TargetModeTest, AFailedWriteLeavesTheDecisionToTheRead) {
  target->writeFault = [](const std::string&) { return std::optional<Error>(Error{"Broken pipe"}); };
  target->Reply("<!02>");
  LogCapture log;
  auto mode = GetTargetMode(conn);
  ASSERT_TRUE(mode) << mode.error().message;
  EXPECT_EQ(*mode, TargetMode::Frontend);
  EXPECT_THAT(log.Entries(), ElementsAre("level=debug msg=GetTargetMode", Entry("error", "Broken pipe")));
}

TEST_F(TargetModeTest, BytesLeftByAnEarlierExchangeStartTheReply) {
  target->Reply("<!FF>extra<!02>");
  ASSERT_EQ(conn.ReadSerialTo('>').value_or("?"), "<!FF>");
  auto mode = GetTargetMode(conn);
  ASSERT_TRUE(mode);
  EXPECT_EQ(*mode, TargetMode::Offline);  // "extra<!02>"
}

}  // namespace
}  // namespace programmer

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "programmer/bootloader.hpp"
#include "programmer/mcu_programmer.hpp"
#include "programming_bench.hpp"
#include "support/log_capture.hpp"

namespace programmer {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::LogCapture;
using testing::ProgrammingBench;

std::vector<std::string> FatalLines(const LogCapture& log) {
  std::vector<std::string> fatal;
  for (const auto& entry : log.Entries()) {
    if (entry.find("FATAL") != std::string::npos) fatal.push_back(entry);
  }
  return fatal;
}

struct EntryCase {
  const char* name;
  std::string firstReply;         // "" stays silent
  std::string replyAfterRestart;  // "" stays silent
  bool portGoneAfterClose;
  // The error returned; "" for none. A silent target fails with the link's timeout.
  std::string error;
  bool timeout;
  std::vector<std::string> sent;
  bool restarted;  // closed, paused 2 s, reopened
  std::vector<std::string> fatalLines;
};

class EnterBootloaderTable : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EnterBootloaderTable, SendsAndReturns) {
  const EntryCase& c = GetParam();
  ProgrammingBench bench;
  bench.target.modeReply = c.firstReply;
  bench.target.modeReplyAfterRestart = c.replyAfterRestart;
  if (c.portGoneAfterClose) bench.onPause = [&] { bench.ports.ports.erase(ProgrammingBench::kPortName); };
  McuProgrammer prog = bench.Programmer();
  LogCapture log(LogLevel::Debug);

  const Result<void> entered = EnterBootloader(prog);

  if (c.error.empty() && !c.timeout) {
    EXPECT_TRUE(entered.has_value()) << entered.error().message;
  } else {
    ASSERT_FALSE(entered.has_value());
    if (c.timeout) {
      EXPECT_EQ(entered.error().kind, ErrorKind::Timeout);
    } else {
      EXPECT_EQ(entered.error().message, c.error);
    }
  }
  EXPECT_THAT(bench.port->writes, ElementsAreArray(c.sent));
  EXPECT_THAT(FatalLines(log), ElementsAreArray(c.fatalLines));
  if (c.restarted) {
    ASSERT_EQ(bench.pauses.size(), 1u);
    EXPECT_EQ(bench.pauses[0].duration, 2000ms);
    EXPECT_EQ(bench.pauses[0].writesBefore, 2u) << "the pause follows the restart request";
    EXPECT_TRUE(bench.pauses[0].portClosed) << "the port is closed during the pause";
    EXPECT_EQ(bench.port->closeCount, 1);
    const bool reopened = !c.portGoneAfterClose;
    EXPECT_EQ(bench.ports.opened.size(), reopened ? 2u : 1u);
    EXPECT_EQ(bench.port->closed, !reopened);
    EXPECT_EQ(prog.Connection.Portname, ProgrammingBench::kPortName);
  } else {
    EXPECT_TRUE(bench.pauses.empty());
    EXPECT_EQ(bench.port->closeCount, 0);
    EXPECT_EQ(bench.ports.opened.size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, EnterBootloaderTable,
    ::testing::Values(
        EntryCase{"FromApplication", "<!02>", "<!FF>", false, "", false, {"#", "<WU1,2>", "#"}, true, {}},
        EntryCase{"AlreadyInBootloader", "<!FF>", "<!FF>", false, "", false, {"#", "#"}, false, {}},
        EntryCase{"GarbledFirstAnswer", "<!03>", "<!FF>", false, "Target is Offline.", false, {"#"}, false,
                  {"level=error msg=\"FATAL: Target is Offline.\""}},
        EntryCase{"LowerCaseBootloaderAnswer", "<!ff>", "<!FF>", false, "Target is Offline.", false, {"#"}, false,
                  {"level=error msg=\"FATAL: Target is Offline.\""}},
        EntryCase{"GarbledAfterRestart", "<!02>", "<xx>", false, "Target is offline.", false,
                  {"#", "<WU1,2>", "#"}, true, {"level=error msg=\"FATAL: Target is offline.\""}},
        EntryCase{"StillApplicationAfterRestart", "<!02>", "<!02>", false, "Cannot connect to Bootloader.", false,
                  {"#", "<WU1,2>", "#"}, true, {"level=error msg=\"FATAL: Cannot connect to Bootloader.\""}},
        EntryCase{"PortNotBackAfterRestart", "<!02>", "<!FF>", true, "Serial port not found", false,
                  {"#", "<WU1,2>"}, true, {}},
        EntryCase{"SilentFirst", "", "<!FF>", false, "", true, {"#"}, false, {}},
        EntryCase{"SilentAfterRestart", "<!02>", "", false, "", true, {"#", "<WU1,2>", "#"}, true, {}}),
    [](const ::testing::TestParamInfo<EntryCase>& param) { return std::string(param.param.name); });

// The whole log of a restart, at debug level: the link's lines around this step's own.
TEST(EnterBootloader, LogsTheRestartBetweenTheLinksLines) {
  ProgrammingBench bench;
  McuProgrammer prog = bench.Programmer();
  LogCapture log(LogLevel::Debug);

  ASSERT_TRUE(EnterBootloader(prog).has_value());

  EXPECT_THAT(log.Entries(), ElementsAre("level=debug msg=GetTargetMode",
                                         "level=debug msg=\"Trying to enter Bootloader.\"",
                                         "level=debug msg=Disconnect", "level=debug msg=\"Connect to: ttyACM0\"",
                                         "level=debug msg=GetTargetMode"));
}

// After the reopen the run talks through the new port; bytes the old reader
// still held are gone with it.
TEST(EnterBootloader, ReopenedPortServesTheRunAndDropsStaleBytes) {
  ProgrammingBench bench;
  McuProgrammer prog = bench.Programmer();
  const ProgrammerConnection frontEndCopy = prog.Connection;
  bench.target.modeReply = "<!02>stale>";  // one stray reply left in the old reader
  LogCapture log(LogLevel::Error);

  ASSERT_TRUE(EnterBootloader(prog).has_value());

  EXPECT_NE(prog.Connection.port, frontEndCopy.port);
  EXPECT_NE(prog.Connection.reader, frontEndCopy.reader);
  ASSERT_TRUE(prog.Connection.WriteSerial("X00002000#").has_value());
  EXPECT_EQ(bench.port->writes.back(), "X00002000#");
}

// A failed restart request is only the link's error line; the step goes on
// and the mode query after the reopen decides.
TEST(EnterBootloader, GoesOnWhenTheRestartRequestReportsAFailure) {
  ProgrammingBench bench;
  bench.port->writeFault = [&bench](const std::string& text) -> std::optional<Error> {
    if (text != "<WU1,2>") return std::nullopt;
    bench.target.modeReply = "<!FF>";  // it reached the target all the same
    return Error{"write failed"};
  };
  McuProgrammer prog = bench.Programmer();
  LogCapture log(LogLevel::Error);

  EXPECT_TRUE(EnterBootloader(prog).has_value());
  EXPECT_THAT(bench.port->writes, ElementsAre("#", "#"));
  EXPECT_EQ(bench.pauses.size(), 1u);
  EXPECT_EQ(bench.port->closeCount, 1);
  EXPECT_THAT(log.Entries(), ElementsAre("level=error msg=\"write failed\""));
}

}  // namespace
}  // namespace programmer

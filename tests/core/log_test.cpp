#include "core/log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/local_time.hpp"
#include "support/log_capture.hpp"

namespace programmer {
namespace {

using testing::LogCapture;

TEST(LogLevels, NamesAndNumbers) {
  struct Row {
    LogLevel level;
    int number;
    std::string name;
  };
  const std::vector<Row> rows = {{LogLevel::Panic, 0, "panic"}, {LogLevel::Fatal, 1, "fatal"},
                                 {LogLevel::Error, 2, "error"}, {LogLevel::Warning, 3, "warning"},
                                 {LogLevel::Info, 4, "info"},   {LogLevel::Debug, 5, "debug"},
                                 {LogLevel::Trace, 6, "trace"}};
  for (const Row& row : rows) {
    EXPECT_EQ(static_cast<int>(row.level), row.number);
    EXPECT_EQ(LogLevelName(row.level), row.name);
  }
}

TEST(LogLine, PairsInOrderWithTheMessageLeftOutWhenEmpty) {
  const std::string time = "2026-12-15T04:22:44+01:00";
  EXPECT_EQ(FormatLogLine(time, LogLevel::Info, "Trying: COM3"),
            "time=\"2026-12-15T04:22:44+01:00\" level=info msg=\"Trying: COM3\"\n");
  EXPECT_EQ(FormatLogLine(time, LogLevel::Debug, "GetTargetMode"),
            "time=\"2026-12-15T04:22:44+01:00\" level=debug msg=GetTargetMode\n");
  EXPECT_EQ(FormatLogLine(time, LogLevel::Error, ""), "time=\"2026-12-15T04:22:44+01:00\" level=error\n");
  EXPECT_EQ(FormatLogLine(time, LogLevel::Warning, "tab\there \"q\" \\ \x01"),
            "time=\"2026-12-15T04:22:44+01:00\" level=warning msg=\"tab\\there \\\"q\\\" \\\\ \\x01\"\n");
}

TEST(LogFilter, WritesOnlyLevelsUpToTheOneSet) {
  const std::vector<LogLevel> all = {LogLevel::Panic, LogLevel::Fatal, LogLevel::Error, LogLevel::Warning,
                                     LogLevel::Info,  LogLevel::Debug, LogLevel::Trace};
  for (const LogLevel set : all) {
    LogCapture capture(set);
    LogMessage(LogLevel::Panic, "p");
    LogErrorf("%s", "e");
    LogWarningf("%s", "w");
    LogInfof("%s", "i");
    LogDebugf("%s", "d");
    LogError("e");
    LogWarning("w");
    LogInfo("i");
    LogDebug("d");
    LogMessage(LogLevel::Trace, "t");

    std::vector<std::string> expected;
    const auto expect = [&](LogLevel level, const char* msg) {
      if (static_cast<int>(level) <= static_cast<int>(set))
        expected.push_back("level=" + std::string(LogLevelName(level)) + " msg=" + msg);
    };
    expect(LogLevel::Panic, "p");
    for (int round = 0; round < 2; ++round) {
      expect(LogLevel::Error, "e");
      expect(LogLevel::Warning, "w");
      expect(LogLevel::Info, "i");
      expect(LogLevel::Debug, "d");
    }
    expect(LogLevel::Trace, "t");
    EXPECT_EQ(capture.Entries(), expected) << "level set: " << LogLevelName(set);
  }
}

TEST(LogJoin, BlankOnlyBetweenTwoOperandsThatAreNotText) {
  const Error boom{"boom"};
  const Error bang{"bang"};
  EXPECT_EQ(JoinOperands("Error connecting to port: ", boom), "Error connecting to port: boom");
  EXPECT_EQ(JoinOperands("text", boom), "textboom");
  EXPECT_EQ(JoinOperands(boom), "boom");
  EXPECT_EQ(JoinOperands(boom, bang), "boom bang");
  EXPECT_EQ(JoinOperands(boom, "x", bang), "boomxbang");
  EXPECT_EQ(JoinOperands(1, 2, "a", 3, boom), "1 2a3 boom");
  EXPECT_EQ(JoinOperands("a", std::string("b"), std::string_view("c")), "abc");
  EXPECT_EQ(JoinOperands(true, false), "true false");
  EXPECT_EQ(JoinOperands(-5, 7u), "-5 7");
  EXPECT_EQ(JoinOperands(), "");
}

TEST(LogJoin, ErrorLevelCallWritesTheJoinedMessage) {
  LogCapture capture(LogLevel::Error);
  LogError(Error{"Serial port busy"});
  LogError("Error connecting to port: ", Error{"Serial port busy"});
  LogError("");
  EXPECT_EQ(capture.Entries(), (std::vector<std::string>{
                                   "level=error msg=\"Serial port busy\"",
                                   "level=error msg=\"Error connecting to port: Serial port busy\"", "level=error"}));
}

TEST(LogFatal, WritesTheLineAtFatalLevelAndReturns) {
  struct Case {
    LogLevel set;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {LogLevel::Error, {"level=fatal msg=\"gzip: invalid header\""}},
      {LogLevel::Fatal, {"level=fatal msg=\"gzip: invalid header\""}},
      {LogLevel::Panic, {}},
  };
  for (const Case& c : cases) {
    LogCapture capture(c.set);
    LogFatal("gzip: invalid header");
    LogFatal("");  // an empty message leaves the msg pair out
    std::vector<std::string> expected = c.entries;
    if (!expected.empty()) expected.push_back("level=fatal");
    EXPECT_EQ(capture.Entries(), expected) << LogLevelName(c.set);
  }
}

TEST(LogHooks, EmptyMembersKeepTheCurrentHooks) {
  LogCapture capture(LogLevel::Info);
  std::vector<std::string> other;
  const LogHooks previous = SetLogHooks({[&](std::string_view line) { other.emplace_back(line); }, {}});
  LogInfo("to the new writer");
  LogInfo("at the capture's clock");
  SetLogHooks(previous);
  LogInfo("back");
  ASSERT_EQ(other.size(), 2u);
  EXPECT_NE(other[0].find("msg=\"to the new writer\""), std::string::npos);
  EXPECT_EQ(other[1], FormatLogLine(FormatRfc3339(ToLocalTime(std::chrono::system_clock::time_point{})),
                                    LogLevel::Info, "at the capture's clock"));
  ASSERT_EQ(capture.Entries().size(), 1u);
  EXPECT_EQ(capture.Entries()[0], "level=info msg=back");
}

}  // namespace
}  // namespace programmer

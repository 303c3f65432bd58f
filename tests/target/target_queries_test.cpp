#include "target/target_queries.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.hpp"
#include "core/text.hpp"
#include "support/log_capture.hpp"
#include "target/scripted_frontend.hpp"

namespace programmer {
namespace {

using testing::LogCapture;
using testing::ScriptedFrontend;

enum class Query { Register, Dsp };

Result<std::uint32_t> Read(Query query, const ProgrammerConnection& conn, std::uint32_t address) {
  return query == Query::Register ? ReadRegister(conn, address) : ReadDspAddress(conn, address);
}

// The parser's own error for eight characters that are not all hexadecimal.
std::string ParserError(std::string_view digits) { return ParseHex32(digits).error().message; }

TEST(TargetQueries, CommandsAreFramedWithZeroPaddedUpperCaseHex) {
  const struct {
    Query query;
    std::uint32_t address;
    const char* command;
  } cases[] = {
      {Query::Register, 0x00, "<RU00>"},     {Query::Register, 0x1A, "<RU1A>"},
      {Query::Register, 0x1B, "<RU1B>"},     {Query::Register, 0x7, "<RU07>"},
      {Query::Register, 0x100, "<RU100>"},   {Query::Register, 0xFFFFFFFF, "<RUFFFFFFFF>"},
      {Query::Dsp, 8, "<RD0008>"},           {Query::Dsp, 12, "<RD000C>"},
      {Query::Dsp, 16, "<RD0010>"},          {Query::Dsp, 64, "<RD0040>"},
      {Query::Dsp, 0xABCD, "<RDABCD>"},      {Query::Dsp, 0x10000, "<RD10000>"},
      {Query::Dsp, 0xFFFFFFFF, "<RDFFFFFFFF>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ScriptedFrontend target;
    target.replies[c.command] = c.query == Query::Register ? "<U00000001>" : "<D00000001>";
    const auto value = Read(c.query, target.conn, c.address);
    ASSERT_TRUE(value.has_value()) << value.error().message;
    EXPECT_EQ(*value, 1u);
    EXPECT_EQ(target.Sent(), std::vector<std::string>{c.command});  // one write, nothing added
  }
}

TEST(TargetQueries, RepliesAreValidatedAndParsed) {
  const struct {
    Query query;
    const char* reply;
    std::uint32_t value;      // when error is empty
    std::string error;
  } cases[] = {
      {Query::Register, "<U01020003>", 0x01020003, ""},
      {Query::Register, "<UFFFFFFFF>", 0xFFFFFFFF, ""},
      {Query::Register, "<U00000000>", 0, ""},
      {Query::Dsp, "<D0000abcd>", 43981, ""},
      {Query::Dsp, "<D0000ABCD>", 43981, ""},
      {Query::Dsp, "<DdeadBEEF>", 0xDEADBEEF, ""},
      // wrong frame: length, prefix letter (case and kind), stray bytes
      {Query::Register, "<u01020003>", 0, "Invalid Response"},
      {Query::Register, "<U010200030>", 0, "Invalid Response"},
      {Query::Register, "<U0102003>", 0, "Invalid Response"},
      {Query::Register, "<D01020003>", 0, "Invalid Response"},
      {Query::Dsp, "<U0000ABCD>", 0, "Invalid Response"},
      {Query::Dsp, "<d0000ABCD>", 0, "Invalid Response"},
      {Query::Register, "\r\n<U01020003>", 0, "Invalid Response"},
      {Query::Register, "\r<U0102003>", 0, "Invalid Response"},
      {Query::Register, "xU01020003>", 0, "Invalid Response"},
      {Query::Register, "<E>", 0, "Invalid Response"},
      {Query::Dsp, ">", 0, "Invalid Response"},
      // right frame, digits the parser refuses
      {Query::Register, "<U0102 003>", 0, ParserError("0102 003")},
      {Query::Dsp, "<D0000ABCG>", 0, ParserError("0000ABCG")},
      {Query::Register, "<U+1020003>", 0, ParserError("+1020003")},
      {Query::Register, "<U0x010203>", 0, ParserError("0x010203")},
      {Query::Dsp, "<D0000\x01" "234>", 0, ParserError("0000\x01" "234")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Quote(c.reply));
    ScriptedFrontend target;
    target.replies[c.query == Query::Register ? "<RU1B>" : "<RD0008>"] = c.reply;
    const auto value = Read(c.query, target.conn, c.query == Query::Register ? 0x1B : 8);
    if (c.error.empty()) {
      ASSERT_TRUE(value.has_value()) << value.error().message;
      EXPECT_EQ(*value, c.value);
    } else {
      ASSERT_FALSE(value.has_value());
      EXPECT_EQ(value.error().message, c.error);
    }
  }
}

TEST(TargetQueries, TheParserErrorQuotesTheDigits) {
  ScriptedFrontend target;
  target.replies["<RU00>"] = "<U0102 003>";
  const auto value = ReadRegister(target.conn, 0);
  ASSERT_FALSE(value.has_value());
  EXPECT_NE(value.error().message.find("\"0102 003\""), std::string::npos) << value.error().message;
}

TEST(TargetQueries, AFailedReadIsLoggedTwiceAndReturned) {
  for (const Query query : {Query::Register, Query::Dsp}) {
    ScriptedFrontend target;  // no reply: the port read fails
    LogCapture capture(LogLevel::Info);
    const auto value = Read(query, target.conn, 0x1B);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().message, testing::kReadFault);
    const std::string line = "level=error msg=\"Input/output error\"";
    EXPECT_EQ(capture.Entries(), (std::vector<std::string>{line, line}));  // the link's, then the query's
  }
}

TEST(TargetQueries, InvalidRepliesAreNotLogged) {
  for (const char* reply : {"<E>", "<U0102 003>"}) {
    ScriptedFrontend target;
    target.replies["<RU00>"] = reply;
    LogCapture capture(LogLevel::Info);
    EXPECT_FALSE(ReadRegister(target.conn, 0).has_value());
    EXPECT_TRUE(capture.Entries().empty()) << capture.All();
  }
}

TEST(TargetQueries, OnlyTheDspReadLogsItsTraffic) {
  ScriptedFrontend target;
  target.replies["<RD000C>"] = "<D0000abcd>";
  target.replies["<RU1A>"] = "<U01020300>";
  LogCapture capture(LogLevel::Debug);

  ASSERT_TRUE(ReadRegister(target.conn, 0x1A).has_value());
  EXPECT_TRUE(capture.Entries().empty()) << capture.All();

  ASSERT_TRUE(ReadDspAddress(target.conn, 12).has_value());
  EXPECT_EQ(capture.Entries(), (std::vector<std::string>{"level=debug msg=\"TX: <RD000C>\"",
                                                         "level=debug msg=\"RX: <D0000abcd>\""}));
}

TEST(TargetQueries, TheDspReadLogsTheRawReplyBeforeValidatingIt) {
  ScriptedFrontend target;
  target.replies["<RD0040>"] = "\r\n<U12345678>";
  LogCapture capture(LogLevel::Debug);
  const auto value = ReadDspAddress(target.conn, 64);
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error().message, "Invalid Response");
  EXPECT_EQ(capture.Entries(), (std::vector<std::string>{"level=debug msg=\"TX: <RD0040>\"",
                                                         "level=debug msg=\"RX: \\r\\n<U12345678>\""}));
}

TEST(TargetQueries, AFailedDspReadLogsTheCommandThenTheErrorTwice) {
  ScriptedFrontend target;
  LogCapture capture(LogLevel::Debug);
  EXPECT_FALSE(ReadDspAddress(target.conn, 16).has_value());
  const std::string error = "level=error msg=\"Input/output error\"";
  EXPECT_EQ(capture.Entries(), (std::vector<std::string>{"level=debug msg=\"TX: <RD0010>\"", error, error}));
}

TEST(TargetQueries, AFailedWriteLeavesTheDecisionToTheRead) {
  ScriptedFrontend target;
  target.state->writeFault = [](const std::string&) { return std::optional<Error>(Error{"Broken pipe"}); };
  target.state->Reply("<U00000042>");  // already waiting in the port
  LogCapture capture(LogLevel::Info);
  const auto value = ReadRegister(target.conn, 0x1B);
  ASSERT_TRUE(value.has_value()) << value.error().message;
  EXPECT_EQ(*value, 0x42u);
  // Only the link's own line about the write.
  EXPECT_EQ(capture.Entries(), std::vector<std::string>{"level=error msg=\"Broken pipe\""});
}

TEST(TargetQueries, UnreadBytesBeginTheNextReply) {
  ScriptedFrontend target;
  target.state->Reply("<U00000001><D00000002>\r\n<U00000003>");
  EXPECT_EQ(ReadRegister(target.conn, 0).value_or(0), 1u);
  EXPECT_EQ(ReadDspAddress(target.conn, 8).value_or(0), 2u);
  const auto third = ReadRegister(target.conn, 0);
  ASSERT_FALSE(third.has_value());
  EXPECT_EQ(third.error().message, "Invalid Response");  // the stray line end is part of it
  EXPECT_EQ(target.Sent(), (std::vector<std::string>{"<RU00>", "<RD0008>", "<RU00>"}));
}

TEST(TargetQueries, CopiesOfTheConnectionShareTheReplies) {
  ScriptedFrontend target;
  target.state->Reply("<U00000001><U00000002>");
  const ProgrammerConnection copy = target.conn;
  EXPECT_EQ(ReadRegister(copy, 0).value_or(0), 1u);
  EXPECT_EQ(ReadRegister(target.conn, 0).value_or(0), 2u);
}

}  // namespace
}  // namespace programmer

#include "link/programmer_connection.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/auto_connect.hpp"
#include "link/buffered_reader.hpp"
#include "link/link_test_util.hpp"
#include "support/log_capture.hpp"
#include "support/memory_port.hpp"

namespace programmer {
namespace {

using ::testing::ElementsAre;
using testing::Entry;
using testing::LogCapture;
using testing::MemoryPortBench;
using testing::MemoryPortState;

class ConnectionTest : public ::testing::Test {
 protected:
  ConnectionTest() {
    target = bench.Add("/dev/ttyACM0");
    other = bench.Add("/dev/ttyACM1");
    conn.opener = bench.Opener();
  }

  MemoryPortBench bench;
  std::shared_ptr<MemoryPortState> target;
  std::shared_ptr<MemoryPortState> other;
  ProgrammerConnection conn;
};

TEST_F(ConnectionTest, ConnectLogsTheNameAndOpensAPortWithAReader) {
  LogCapture log;
  ASSERT_TRUE(conn.Connect("/dev/ttyACM0"));
  EXPECT_EQ(conn.Portname, "/dev/ttyACM0");
  EXPECT_NE(conn.port, nullptr);
  EXPECT_NE(conn.reader, nullptr);
  EXPECT_THAT(bench.opened, ElementsAre("/dev/ttyACM0"));
  EXPECT_THAT(log.Entries(), ElementsAre("level=debug msg=\"Connect to: /dev/ttyACM0\""));
}

TEST_F(ConnectionTest, FailedConnectLogsTheErrorKeepsTheOldPortAndHoldsTheNameTried) {
  bench.busy.push_back("/dev/ttyACM1");
  struct Case {
    std::string name;
    std::string error;
  };
  for (const Case& c : {Case{"/dev/ttyACM1", "Serial port busy"}, Case{"/dev/ttyACM9", "Serial port not found"}}) {
    SCOPED_TRACE(c.name);
    ProgrammerConnection link;
    link.opener = bench.Opener();
    ASSERT_TRUE(link.Connect("/dev/ttyACM0"));
    const auto oldPort = link.port;
    const auto oldReader = link.reader;

    LogCapture log;
    auto result = link.Connect(c.name);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_EQ(link.Portname, c.name);
    EXPECT_EQ(link.port, oldPort);
    EXPECT_EQ(link.reader, oldReader);
    EXPECT_THAT(log.Entries(), ElementsAre(Entry("debug", "Connect to: " + c.name), Entry("error", c.error)));
    ASSERT_TRUE(link.Disconnect());
  }
}

TEST_F(ConnectionTest, DisconnectClosesOnceAndIsHarmlessAfterwards) {
  ASSERT_TRUE(conn.Connect("/dev/ttyACM0"));
  const auto port = conn.port;
  const auto reader = conn.reader;
  LogCapture log;
  EXPECT_TRUE(conn.Disconnect());
  EXPECT_TRUE(conn.Disconnect());
  EXPECT_EQ(target->closeCount, 1);
  EXPECT_TRUE(target->closed);
  // The fields still refer to the closed port and its reader.
  EXPECT_EQ(conn.port, port);
  EXPECT_EQ(conn.reader, reader);
  EXPECT_EQ(conn.Portname, "/dev/ttyACM0");
  EXPECT_THAT(log.Entries(), ElementsAre("level=debug msg=Disconnect", "level=debug msg=Disconnect"));
}

TEST(ConnectionNeverConnected, DisconnectSucceedsAndTransportCallsFailWithoutAPort) {
  ProgrammerConnection conn;
  LogCapture log;
  EXPECT_TRUE(conn.Disconnect());
  EXPECT_EQ(conn.port, nullptr);
  EXPECT_EQ(conn.reader, nullptr);
  auto written = conn.WriteSerial("#");
  ASSERT_FALSE(written);
  auto read = conn.ReadSerialTo('>');
  ASSERT_FALSE(read);
  EXPECT_THAT(log.Entries(), ElementsAre("level=debug msg=Disconnect", Entry("error", written.error().message),
                                         Entry("error", read.error().message)));
}

// Nothing below the front end reaches the machine's real ports on its own: a
// connection that was given no opener and a search given no lister fail,
// logged, with their own message.
TEST(ConnectionWithoutPlatform, ConnectAndTheSearchFailWithoutReachingRealPorts) {
  LogCapture log;
  ProgrammerConnection conn;
  const auto connected = conn.Connect("/dev/ttyACM0");
  ASSERT_FALSE(connected);
  EXPECT_EQ(connected.error().message, "no serial port opener given to the connection");
  EXPECT_EQ(conn.port, nullptr);

  const auto found = AutoConnect(conn, PortLister{});
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message, "no port lister given to the search");
  EXPECT_THAT(log.Entries(), ElementsAre(Entry("debug", "Connect to: /dev/ttyACM0"),
                                         Entry("error", "no serial port opener given to the connection"),
                                         Entry("error", "no port lister given to the search")));
}

TEST_F(ConnectionTest, WriteSerialSendsTheTextUnchangedInOneWrite) {
  ASSERT_TRUE(conn.Connect("/dev/ttyACM0"));
  ASSERT_TRUE(conn.WriteSerial("#"));
  ASSERT_TRUE(conn.WriteSerial("W00002000,04030201#"));
  EXPECT_THAT(target->writes, ElementsAre("#", "W00002000,04030201#"));
}

TEST_F(ConnectionTest, WriteFailureIsLoggedAndReturned) {
  ASSERT_TRUE(conn.Connect("/dev/ttyACM0"));
  target->writeFault = [](const std::string&) { return std::optional<Error>(Error{"Input/output error"}); };
  LogCapture log;
  auto result = conn.WriteSerial("#");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Input/output error");
  EXPECT_THAT(log.Entries(), ElementsAre("level=error msg=\"Input/output error\""));
}

TEST_F(ConnectionTest, ReadSerialToReturnsEachReplyWithItsDelimiter) {
  struct Case {
    std::string what;
    std::vector<std::string> chunks;
    char delim;
    std::vector<std::string> replies;
    int portReads;  // reads the replies need
  };
  const std::vector<Case> cases = {
      {"one reply", {"<!02>"}, '>', {"<!02>"}, 1},
      {"two replies in one read", {"<!02><!FF>"}, '>', {"<!02>", "<!FF>"}, 1},
      {"stray bytes before the reply", {"\r\n<!02>"}, '>', {"\r\n<!02>"}, 1},
      {"a reply split over reads", {"<U0", "0010", "203>"}, '>', {"<U00010203>"}, 3},
      {"bootloader lines", {"04030201\r\nAABBCCDD\n"}, '\n', {"04030201\r\n", "AABBCCDD\n"}, 1},
      {"empty chunks are waited through", {"", "<!FF>"}, '>', {"<!FF>"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgrammerConnection link;
    link.opener = bench.Opener();
    ASSERT_TRUE(link.Connect("/dev/ttyACM0"));
    target->readCount = 0;
    for (const auto& chunk : c.chunks) target->Reply(chunk);
    for (const auto& expected : c.replies) {
      auto reply = link.ReadSerialTo(c.delim);
      ASSERT_TRUE(reply) << reply.error().message;
      EXPECT_EQ(*reply, expected);
    }
    EXPECT_EQ(target->readCount, c.portReads);
    ASSERT_TRUE(link.Disconnect());
  }
}

TEST_F(ConnectionTest, CopiesShareBufferedBytesAndCloses) {
  ASSERT_TRUE(conn.Connect("/dev/ttyACM0"));
  ProgrammerConnection copy = conn;
  target->Reply("<!02><!FF>");
  EXPECT_EQ(conn.ReadSerialTo('>').value_or("?"), "<!02>");
  EXPECT_EQ(copy.ReadSerialTo('>').value_or("?"), "<!FF>");

  LogCapture log(LogLevel::Error);
  ASSERT_TRUE(copy.Disconnect());
  EXPECT_TRUE(target->closed);
  EXPECT_FALSE(conn.WriteSerial("#"));
  // Closing through the copy left the original's fields alone; its own
  // Disconnect is harmless.
  EXPECT_EQ(conn.port, copy.port);
  EXPECT_TRUE(conn.Disconnect());
  EXPECT_EQ(target->closeCount, 1);
}

TEST_F(ConnectionTest, ACopyThatReconnectsGetsItsOwnPortAndReader) {
  ASSERT_TRUE(conn.Connect("/dev/ttyACM0"));
  ProgrammerConnection copy = conn;
  ASSERT_TRUE(copy.Disconnect());
  ASSERT_TRUE(copy.Connect("/dev/ttyACM1"));
  EXPECT_NE(copy.port, conn.port);
  EXPECT_NE(copy.reader, conn.reader);
  EXPECT_EQ(conn.Portname, "/dev/ttyACM0");
  EXPECT_EQ(copy.Portname, "/dev/ttyACM1");
  ASSERT_TRUE(copy.WriteSerial("#"));
  EXPECT_THAT(other->writes, ElementsAre("#"));
  EXPECT_TRUE(target->writes.empty());
  // The original still refers to the closed port.
  EXPECT_TRUE(conn.Disconnect());
  EXPECT_FALSE(other->closed);
}

TEST_F(ConnectionTest, APortIsReleasedWithTheLastConnectionThatHoldsIt) {
  {
    ProgrammerConnection held = conn;
    ASSERT_TRUE(held.Connect("/dev/ttyACM0"));
    ProgrammerConnection copy = held;
    ASSERT_TRUE(copy.WriteSerial("#"));
    EXPECT_FALSE(target->closed);
  }
  EXPECT_TRUE(target->closed);
  EXPECT_EQ(target->closeCount, 1);

  // An old, closed port that goes away leaves the reopened one of the same name open.
  ProgrammerConnection before = conn;
  ASSERT_TRUE(before.Connect("/dev/ttyACM0"));
  ProgrammerConnection after = before;
  ASSERT_TRUE(after.Disconnect());
  ASSERT_TRUE(after.Connect("/dev/ttyACM0"));
  before = ProgrammerConnection{};
  EXPECT_FALSE(target->closed);
  EXPECT_TRUE(after.WriteSerial("#"));
  EXPECT_EQ(target->closeCount, 2);
}

TEST_F(ConnectionTest, ReconnectDropsBytesTheOldReaderHeld) {
  ASSERT_TRUE(conn.Connect("/dev/ttyACM0"));
  target->Reply("<!02>left over>");
  ASSERT_EQ(conn.ReadSerialTo('>').value_or("?"), "<!02>");
  ASSERT_TRUE(conn.Disconnect());
  ASSERT_TRUE(conn.Connect("/dev/ttyACM0"));
  target->Reply("<!FF>");
  EXPECT_EQ(conn.ReadSerialTo('>').value_or("?"), "<!FF>");
}

TEST_F(ConnectionTest, AFailedReadReturnsNoPartialTextAndDropsIt) {
  ASSERT_TRUE(conn.Connect("/dev/ttyACM0"));
  target->Reply("<U000");
  target->readFault = Error{"Input/output error"};
  LogCapture log;
  auto reply = conn.ReadSerialTo('>');
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "Input/output error");
  EXPECT_THAT(log.Entries(), ElementsAre("level=error msg=\"Input/output error\""));

  target->readFault.reset();
  target->Reply("<!FF>");
  EXPECT_EQ(conn.ReadSerialTo('>').value_or("?"), "<!FF>");
}

TEST_F(ConnectionTest, ASilentPortEndsTheReadWithTheTimeoutMessage) {
  ASSERT_TRUE(conn.Connect("/dev/ttyACM0"));
  target->Reply("<!0");  // the reply starts but never ends
  LogCapture log;
  auto reply = conn.ReadSerialTo('>');
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "Timeout: no reply from target within 5 s");
  EXPECT_EQ(reply.error().kind, ErrorKind::Timeout);
  EXPECT_THAT(log.Entries(), ElementsAre("level=error msg=\"Timeout: no reply from target within 5 s\""));
}

TEST_F(ConnectionTest, AClosedConnectionServesBufferedTextThenFails) {
  ASSERT_TRUE(conn.Connect("/dev/ttyACM0"));
  target->Reply("<!02><!FF>");
  ASSERT_EQ(conn.ReadSerialTo('>').value_or("?"), "<!02>");
  ASSERT_TRUE(conn.Disconnect());
  EXPECT_EQ(conn.ReadSerialTo('>').value_or("?"), "<!FF>");
  LogCapture log;
  auto reply = conn.ReadSerialTo('>');
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "port is closed");
  EXPECT_THAT(log.Entries(), ElementsAre("level=error msg=\"port is closed\""));
}

}  // namespace
}  // namespace programmer

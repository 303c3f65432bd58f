// The link over a real pseudo-terminal: the test plays the device.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "link/auto_connect.hpp"
#include "link/link_test_util.hpp"
#include "link/programmer_connection.hpp"
#include "link/target_mode.hpp"
#include "platform/pty_pair.hpp"
#include "platform/read_wait_probe.hpp"
#include "support/log_capture.hpp"
#include "support/real_port_connection.hpp"
#include "support/target_usb_ids.hpp"
#include "support/wait_until.hpp"

namespace programmer {
namespace {

using ::testing::ElementsAre;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::Entry;
using testing::LogCapture;
using testing::PtyPair;

milliseconds Since(steady_clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
}

class ConnectionPty : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(conn.Connect(pty.path())); }
  void TearDown() override { (void)conn.Disconnect(); }

  PtyPair pty;
  ProgrammerConnection conn = testing::RealPortConnection();  // the real serial ports
};

TEST_F(ConnectionPty, TheModeQueryGoesOutAsOneByteAndTwoRepliesInOneReadAreSplit) {
  ASSERT_TRUE(pty.SendQueued("<!02><!FF>"));
  auto mode = GetTargetMode(conn);
  ASSERT_TRUE(mode) << mode.error().message;
  EXPECT_EQ(*mode, TargetMode::Frontend);
  EXPECT_EQ(pty.Receive(2, milliseconds(200)), "#");
  // The second reply is already buffered: no wait on the port.
  const auto start = steady_clock::now();
  EXPECT_EQ(conn.ReadSerialTo('>').value_or("?"), "<!FF>");
  EXPECT_LT(Since(start), milliseconds(900));  // a port read would wait for the reply bound
}

TEST_F(ConnectionPty, StrayBytesBeforeAReplyArePartOfIt) {
  pty.Send("\r\n<U00010203>");
  EXPECT_EQ(conn.ReadSerialTo('>').value_or("?"), "\r\n<U00010203>");
  pty.Send("0403020A\r\n");
  EXPECT_EQ(conn.ReadSerialTo('\n').value_or("?"), "0403020A\r\n");
}

TEST_F(ConnectionPty, DisconnectTwiceAndReconnectDropsBufferedBytes) {
  ASSERT_TRUE(pty.SendQueued("<!02>stale>"));
  ASSERT_EQ(conn.ReadSerialTo('>').value_or("?"), "<!02>");
  EXPECT_TRUE(conn.Disconnect());
  EXPECT_TRUE(conn.Disconnect());
  ASSERT_TRUE(conn.Connect(pty.path()));  // the exclusive claim was released
  pty.Send("<!FF>");
  EXPECT_EQ(conn.ReadSerialTo('>').value_or("?"), "<!FF>");
}

TEST_F(ConnectionPty, AnUnplugDuringAReplyIsDetectedAtOnceAndReturnsNoPartialText) {
  ASSERT_TRUE(pty.SendQueued("<U0001"));
  testing::ReadWaitProbe probe;  // the read has taken "<U0001" when it waits for more
  std::thread unplug([&] {
    EXPECT_TRUE(testing::WaitUntil([&] { return probe.ReadWaits(); }, milliseconds(5000), "the read waits for the rest"));
    pty.Unplug();
  });
  LogCapture log;
  const auto start = steady_clock::now();
  auto reply = conn.ReadSerialTo('>');
  unplug.join();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "Input/output error");
  EXPECT_LT(Since(start), milliseconds(1300));  // within one presence cycle
  EXPECT_THAT(log.Entries(), ElementsAre(Entry("error", "Input/output error")));
  // The port was closed: further writes fail.
  auto written = conn.WriteSerial("#");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "Bad file descriptor");
}

TEST_F(ConnectionPty, SilenceShorterThanTheBoundIsWaitedThroughAndLongerSilenceEndsTheRead) {
  // The clock starts before the device's wait does: under load the thread
  // may start long before this thread runs again.
  auto start = steady_clock::now();
  std::thread device([&] {
    std::this_thread::sleep_for(milliseconds(2500));  // several quiet cycles
    pty.Send("<!FF>");
  });
  auto reply = conn.ReadSerialTo('>');
  device.join();
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(*reply, "<!FF>");
  EXPECT_GE(Since(start), milliseconds(2400));

  LogCapture log;
  pty.Send("<!0");  // a reply that never ends
  start = steady_clock::now();
  reply = conn.ReadSerialTo('>');
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "Timeout: no reply from target within 5 s");
  EXPECT_EQ(reply.error().kind, ErrorKind::Timeout);
  EXPECT_GE(Since(start), milliseconds(4990));
  EXPECT_LT(Since(start), milliseconds(5500));
  EXPECT_THAT(log.Entries(), ElementsAre(Entry("error", "Timeout: no reply from target within 5 s")));
  // The port stays usable and the broken reply is gone.
  pty.Send("<!02>");
  EXPECT_EQ(conn.ReadSerialTo('>').value_or("?"), "<!02>");
}

TEST_F(ConnectionPty, ABusyOrMissingPortFailsToConnectWithItsText) {
  struct Case {
    std::string name;
    std::string error;
  };
  for (const Case& c : {Case{pty.path(), "Serial port busy"}, Case{"/dev/ttyACM-none", "Serial port not found"}}) {
    SCOPED_TRACE(c.name);
    ProgrammerConnection second = testing::RealPortConnection();
    LogCapture log;
    auto connected = second.Connect(c.name);
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error().message, c.error);
    EXPECT_EQ(second.Portname, c.name);
    EXPECT_EQ(second.port, nullptr);
    EXPECT_THAT(log.Entries(), ElementsAre(Entry("debug", "Connect to: " + c.name), Entry("error", c.error)));
  }
  // The holder is unaffected.
  ASSERT_TRUE(conn.WriteSerial("#"));
  EXPECT_EQ(pty.Receive(1), "#");
}

TEST(AutoConnectPty, ASilentCandidateIsPassedOverWithinTheBound) {
  PtyPair silent;
  PtyPair target;
  std::thread device([&] {
    // The target answers the mode query once it arrives.
    if (target.Receive(1, milliseconds(10000)) == "#") target.Send("<!02>");
  });
  ProgrammerConnection conn = testing::RealPortConnection();
  LogCapture log(LogLevel::Error);
  const auto start = steady_clock::now();
  auto found = AutoConnect(conn, [&]() -> Result<std::vector<PortInfo>> {
    return std::vector<PortInfo>{PortInfo{silent.path(), true, UsbIdText(kTargetVendorId), UsbIdText(kTargetProductId), "", ""},
                                 PortInfo{target.path(), true, testing::SysfsIdText(kTargetVendorId),
                                         testing::SysfsIdText(kTargetProductId), "", ""}};
  });
  device.join();
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(conn.Portname, target.path());
  EXPECT_LT(Since(start), milliseconds(6000));
  const std::string timeout = Entry("error", "Timeout: no reply from target within 5 s");
  EXPECT_THAT(log.Entries(), ElementsAre(timeout, timeout, Entry("error", "No reply from port " + silent.path() +
                                                                              ", skipping it")));
  // The silent candidate was closed: it can be opened again.
  ProgrammerConnection again = testing::RealPortConnection();
  EXPECT_TRUE(again.Connect(silent.path()));
  EXPECT_TRUE(again.Disconnect());
  EXPECT_TRUE(conn.Disconnect());
}

}  // namespace
}  // namespace programmer

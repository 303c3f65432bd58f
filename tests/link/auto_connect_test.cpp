#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/format.hpp"
#include "link/auto_connect.hpp"
#include "link/link_test_util.hpp"
#include "link/programmer_connection.hpp"
#include "link/target_usb_id.hpp"
#include "support/log_capture.hpp"
#include "support/memory_port.hpp"

namespace programmer {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Entry;
using testing::LogCapture;
using testing::MemoryPortBench;
using testing::MemoryPortState;

// The target's ids as the Windows port list spells them.
const std::string kVid = UsbIdText(kTargetVendorId);
const std::string kPid = UsbIdText(kTargetProductId);

PortInfo Usb(std::string name, std::string vid, std::string pid) {
  return PortInfo{std::move(name), true, std::move(vid), std::move(pid), "", ""};
}
PortInfo Builtin(std::string name) { return PortInfo{std::move(name), false, "", "", "", ""}; }

// A scripted device that answers the mode query with a fixed reply.
void Answers(MemoryPortState& state, std::string reply) {
  state.onWrite = [reply](MemoryPortState& self, const std::string& bytes) {
    if (bytes == "#") self.Reply(reply);
  };
}

class AutoConnectTest : public ::testing::Test {
 protected:
  AutoConnectTest() { conn.opener = bench.Opener(); }

  std::shared_ptr<MemoryPortState> Device(const std::string& name, const std::string& reply) {
    auto state = bench.Add(name);
    Answers(*state, reply);
    return state;
  }
  Result<void> Search() {
    return AutoConnect(conn, [this]() -> Result<std::vector<PortInfo>> { return ports; });
  }

  MemoryPortBench bench;
  std::vector<PortInfo> ports;
  ProgrammerConnection conn;
};

TEST_F(AutoConnectTest, NoPortsFailsSilently) {
  LogCapture log;
  auto result = Search();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Autoconnect Failed");
  EXPECT_THAT(log.Entries(), IsEmpty());
  EXPECT_EQ(conn.port, nullptr);
}

TEST_F(AutoConnectTest, ABuiltinPortIsSkippedWithoutOpeningIt) {
  Device("/dev/ttyS0", "<!02>");
  ports = {Builtin("/dev/ttyS0")};
  LogCapture log;
  auto result = Search();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Autoconnect Failed");
  EXPECT_THAT(log.Entries(), ElementsAre("level=debug msg=\"Skipping port /dev/ttyS0 - Not USB connected\""));
  EXPECT_THAT(bench.opened, IsEmpty());
}

TEST_F(AutoConnectTest, EitherIdAdmitsAPort) {
  struct Case {
    std::string vid;
    std::string pid;
    bool tried;
  };
  const std::string vidLower = Format("%04x", static_cast<unsigned>(kTargetVendorId));
  const std::string pidLower = Format("%04x", static_cast<unsigned>(kTargetProductId));
  const Case cases[] = {
      {kVid, "0001", true},
      {vidLower, "FFFF", true},
      {"1234", kPid, true},
      {"1234", pidLower, true},
      {kVid, kPid, true},
      {"1234", "5678", false},
      {"", "", false},
      {"0x" + kVid, "zz", false},                                        // a prefix makes it no number: 0
      {Format("%X", static_cast<unsigned>(kTargetVendorId)), "", true},  // without leading zeros
      {"1" + kVid, kPid + "0", false},                                   // the same digits, another number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vid + ":" + c.pid);
    MemoryPortBench cb;
    auto state = cb.Add("/dev/ttyACM3");
    Answers(*state, "<!02>");
    ProgrammerConnection link;
    link.opener = cb.Opener();
    LogCapture log;
    auto result = AutoConnect(link, [&]() -> Result<std::vector<PortInfo>> {
      return std::vector<PortInfo>{Usb("/dev/ttyACM3", c.vid, c.pid)};
    });
    if (c.tried) {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_THAT(state->writes, ElementsAre("#"));
      EXPECT_EQ(link.Portname, "/dev/ttyACM3");
      EXPECT_THAT(log.Entries(),
                  ElementsAre("level=info msg=\"Trying: /dev/ttyACM3\"", "level=debug msg=\"Connect to: /dev/ttyACM3\"",
                              "level=debug msg=GetTargetMode"));
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, "Autoconnect Failed");
      EXPECT_THAT(cb.opened, IsEmpty());
      EXPECT_THAT(log.Entries(), ElementsAre(Entry("debug", "Skipping port /dev/ttyACM3 - VID: " + c.vid + ", PID " +
                                                                c.pid + " not supported")));
    }
  }
}

TEST_F(AutoConnectTest, TheBootloaderIsAcceptedLikeTheApplication) {
  auto target = Device("/dev/ttyACM0", "<!FF>");
  ports = {Usb("/dev/ttyACM0", kVid, kPid)};
  ASSERT_TRUE(Search());
  EXPECT_FALSE(target->closed);
  EXPECT_EQ(conn.Portname, "/dev/ttyACM0");
}

TEST_F(AutoConnectTest, AnOfflineDeviceIsClosedAndTheNextEntryTried) {
  auto stranger = Device("/dev/ttyACM0", "<?>");
  auto target = Device("/dev/ttyACM1", "<!02>");
  ports = {Usb("/dev/ttyACM0", kVid, "0001"), Usb("/dev/ttyACM1", kVid, kPid)};
  LogCapture log;
  ASSERT_TRUE(Search());
  EXPECT_TRUE(stranger->closed);
  EXPECT_FALSE(target->closed);
  EXPECT_EQ(conn.Portname, "/dev/ttyACM1");
  EXPECT_THAT(log.Entries(),
              ElementsAre("level=info msg=\"Trying: /dev/ttyACM0\"", "level=debug msg=\"Connect to: /dev/ttyACM0\"",
                          "level=debug msg=GetTargetMode", "level=debug msg=Disconnect",
                          "level=info msg=\"Trying: /dev/ttyACM1\"", "level=debug msg=\"Connect to: /dev/ttyACM1\"",
                          "level=debug msg=GetTargetMode"));
}

TEST_F(AutoConnectTest, TheFirstTargetInListOrderWinsAndLaterOnesAreNeverOpened) {
  auto first = Device("/dev/ttyACM5", "<!02>");
  auto second = Device("/dev/ttyACM1", "<!02>");
  ports = {Builtin("/dev/ttyS0"), Usb("/dev/ttyACM5", kVid, kPid), Usb("/dev/ttyACM1", kVid, kPid)};
  ASSERT_TRUE(Search());
  EXPECT_EQ(conn.Portname, "/dev/ttyACM5");
  EXPECT_THAT(bench.opened, ElementsAre("/dev/ttyACM5"));
  EXPECT_TRUE(second->writes.empty());
}

TEST_F(AutoConnectTest, APortThatCannotBeOpenedIsLoggedTwiceAndPassedOver) {
  Device("/dev/ttyACM0", "<!02>");
  auto target = Device("/dev/ttyACM1", "<!02>");
  bench.busy.push_back("/dev/ttyACM0");
  ports = {Usb("/dev/ttyACM0", kVid, kPid), Usb("/dev/ttyACM1", kVid, kPid)};
  LogCapture log(LogLevel::Error);
  ASSERT_TRUE(Search());
  EXPECT_EQ(conn.Portname, "/dev/ttyACM1");
  EXPECT_THAT(log.Entries(), ElementsAre("level=error msg=\"Serial port busy\"",
                                         "level=error msg=\"Error connecting to port: Serial port busy\""));
}

TEST_F(AutoConnectTest, AReadFailureEndsTheSearchEvenWithCandidatesLeft) {
  auto broken = bench.Add("/dev/ttyACM0");
  broken->readFault = Error{"Input/output error"};
  auto target = Device("/dev/ttyACM1", "<!02>");
  ports = {Usb("/dev/ttyACM0", kVid, kPid), Usb("/dev/ttyACM1", kVid, kPid)};
  LogCapture log(LogLevel::Error);
  auto result = Search();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Input/output error");
  EXPECT_TRUE(broken->closed);
  EXPECT_EQ(conn.Portname, "/dev/ttyACM0");
  EXPECT_THAT(bench.opened, ElementsAre("/dev/ttyACM0"));
  EXPECT_THAT(log.Entries(), ElementsAre(Entry("error", "Input/output error"), Entry("error", "Input/output error")));
}

TEST_F(AutoConnectTest, ASilentCandidateIsClosedAndPassedOver) {
  auto silent = bench.Add("/dev/ttyACM0");  // answers nothing: its reads time out
  auto target = Device("/dev/ttyACM1", "<!02>");
  ports = {Usb("/dev/ttyACM0", kVid, kPid), Usb("/dev/ttyACM1", kVid, kPid)};
  LogCapture log;
  ASSERT_TRUE(Search());
  EXPECT_TRUE(silent->closed);
  EXPECT_THAT(silent->writes, ElementsAre("#"));
  EXPECT_FALSE(target->closed);
  EXPECT_EQ(conn.Portname, "/dev/ttyACM1");
  const std::string timeout = Entry("error", "Timeout: no reply from target within 5 s");
  EXPECT_THAT(log.Entries(),
              ElementsAre("level=info msg=\"Trying: /dev/ttyACM0\"", "level=debug msg=\"Connect to: /dev/ttyACM0\"",
                          "level=debug msg=GetTargetMode", timeout, timeout, "level=debug msg=Disconnect",
                          "level=error msg=\"No reply from port /dev/ttyACM0, skipping it\"",
                          "level=info msg=\"Trying: /dev/ttyACM1\"", "level=debug msg=\"Connect to: /dev/ttyACM1\"",
                          "level=debug msg=GetTargetMode"));
}

TEST_F(AutoConnectTest, WhenNothingAnswersTheLastOpenedPortIsClosedAndItsNameKept) {
  auto a = Device("/dev/ttyACM0", "<x>");
  auto b = Device("/dev/ttyACM1", "<y>");
  bench.busy.push_back("/dev/ttyACM2");
  ports = {Usb("/dev/ttyACM0", kVid, kPid), Usb("/dev/ttyACM1", kVid, kPid),
           Usb("/dev/ttyACM2", kVid, kPid)};
  LogCapture log;
  auto result = Search();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Autoconnect Failed");
  EXPECT_TRUE(a->closed);
  EXPECT_TRUE(b->closed);
  // The busy port was the last name tried; the last port opened is closed.
  EXPECT_EQ(conn.Portname, "/dev/ttyACM2");
  ASSERT_NE(conn.port, nullptr);
  EXPECT_FALSE(conn.WriteSerial("#"));
  EXPECT_EQ(log.Entries().back(), Entry("error", "port is closed"));
}

TEST_F(AutoConnectTest, AnEnumerationFailureIsLoggedAndReturned) {
  LogCapture log;
  auto result = AutoConnect(conn, 
      []() -> Result<std::vector<PortInfo>> { return Fail("Error while enumerating serial ports: Permission denied"); });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Error while enumerating serial ports: Permission denied");
  EXPECT_THAT(log.Entries(), ElementsAre(Entry("error", "Error while enumerating serial ports: Permission denied")));
  EXPECT_THAT(bench.opened, IsEmpty());
}

}  // namespace
}  // namespace programmer

// The link and the port search against the simulated target on a
// pseudo-terminal, as the amplifier's own port would be used.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/auto_connect.hpp"
#include "link/link_test_util.hpp"
#include "link/programmer_connection.hpp"
#include "link/target_mode.hpp"
#include "sim/pty_host.hpp"
#include "sim/target_model.hpp"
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

std::unique_ptr<sim::PtyHost> Serve(sim::DeviceConfig device, sim::FaultPlan faults = {},
                                    sim::PtyHostOptions options = {}) {
  auto host = sim::PtyHost::Start(std::make_shared<sim::TargetModel>(device, faults), options);
  if (!host) ADD_FAILURE() << host.error();
  return host ? std::move(*host) : nullptr;
}

PortLister Listing(const std::vector<std::string>& paths) {
  return [paths]() -> Result<std::vector<PortInfo>> {
    std::vector<PortInfo> ports;
    for (const auto& path : paths) ports.push_back(PortInfo{path, true, testing::SysfsIdText(kTargetVendorId), testing::SysfsIdText(kTargetProductId), "", ""});
    return ports;
  };
}

TEST(SimulatedTarget, TheSearchAcceptsEitherFirmwareAndPassesOverAStranger) {
  struct Case {
    std::string what;
    sim::FaultPlan faults;
    sim::Mode startMode;
    bool found;
  };
  sim::FaultPlan garbage;
  garbage.garbage = sim::GarbageFault{sim::kModeReply, sim::GarbageStyle::Noise, 1, 0};
  const std::vector<Case> cases = {
      {"application", {}, sim::Mode::Application, true},
      {"bootloader", {}, sim::Mode::Bootloader, true},
      {"garbage mode reply", garbage, sim::Mode::Application, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::DeviceConfig device;
    device.startMode = c.startMode;
    auto host = Serve(device, c.faults);
    ASSERT_TRUE(host);
    ProgrammerConnection conn = testing::RealPortConnection();
    LogCapture log(LogLevel::Error);
    auto found = AutoConnect(conn, Listing({host->SlavePath()}));
    EXPECT_EQ(bool(found), c.found);
    EXPECT_EQ(conn.Portname, host->SlavePath());
    EXPECT_THAT(host->Model().Commands(), ElementsAre("#"));
    if (!c.found) {
      EXPECT_EQ(found.error().message, "Autoconnect Failed");
    }
    EXPECT_THAT(log.Entries(), ::testing::IsEmpty());
    (void)conn.Disconnect();
    host->Stop();
  }
}

TEST(SimulatedTarget, ATargetThatGoesAwayMidExchangeEndsTheReadAtOnce) {
  sim::FaultPlan faults;
  faults.unplugAfter = 2;
  // Reached through a link of this process's own: once the terminal is gone,
  // its /dev/pts number may go at once to a test running beside this one.
  const std::string link = ::testing::TempDir() + "gone-target-" + std::to_string(::getpid());
  auto host = Serve(sim::DeviceConfig{}, faults, {.timing = {}, .linkPath = link});
  ASSERT_TRUE(host);
  ProgrammerConnection conn = testing::RealPortConnection();
  ASSERT_TRUE(conn.Connect(host->PortPath()));
  auto mode = GetTargetMode(conn);
  ASSERT_TRUE(mode) << mode.error().message;
  EXPECT_EQ(*mode, TargetMode::Frontend);

  LogCapture log(LogLevel::Error);
  ASSERT_TRUE(conn.WriteSerial("<RU1B>"));
  const auto start = steady_clock::now();
  auto reply = conn.ReadSerialTo('>');
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "Input/output error");
  EXPECT_LT(steady_clock::now() - start, milliseconds(1300));
  EXPECT_THAT(log.Entries(), ElementsAre(Entry("error", "Input/output error")));
  EXPECT_TRUE(conn.Disconnect());

  // Gone for good: the port cannot be opened again, once the target has
  // finished going (the read's error can come before its link is removed).
  ASSERT_TRUE(testing::WaitUntil([&] { return host->IsUnplugged(); }, milliseconds(1000), "the unplug reported"));
  ProgrammerConnection again = testing::RealPortConnection();
  auto reconnected = again.Connect(host->PortPath());
  ASSERT_FALSE(reconnected) << "connected to a target that went";
  EXPECT_EQ(reconnected.error().message, "Serial port not found");
}

TEST(SimulatedTarget, AReconnectAfterTheRestartTalksToTheBootloader) {
  auto host = Serve(sim::DeviceConfig{});
  ASSERT_TRUE(host);
  ProgrammerConnection conn = testing::RealPortConnection();
  ASSERT_TRUE(conn.Connect(host->SlavePath()));
  ASSERT_TRUE(conn.WriteSerial("<WU1,2>"));
  ASSERT_TRUE(conn.Disconnect());
  // Like bootloader entry, give the target its time to restart (at most the 2 s the tool waits).
  ASSERT_TRUE(testing::WaitUntil([&] { return host->Model().CurrentMode() == sim::Mode::Bootloader; },
                                 milliseconds(2000), "the target restarting into its bootloader"));
  ASSERT_TRUE(conn.Connect(host->SlavePath()));
  auto mode = GetTargetMode(conn);
  ASSERT_TRUE(mode) << mode.error().message;
  EXPECT_EQ(*mode, TargetMode::Bootloader);
  ASSERT_TRUE(conn.WriteSerial("R00002000#"));
  EXPECT_EQ(conn.ReadSerialTo('\n').value_or("?"), "FFFFFFFF\r\n");
  EXPECT_THAT(host->Model().Commands(), ElementsAre("<WU1,2>", "#", "R00002000#"));
  EXPECT_TRUE(conn.Disconnect());
}

}  // namespace
}  // namespace programmer

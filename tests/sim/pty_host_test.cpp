// The simulated target served on a pseudo-terminal to a real client: replies,
// the close and reopen of bootloader entry, unplugging, the stable link, reply
// timing and back-pressure.

#if SIM_HAS_PTY

#include "sim/pty_host.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "pty_client.hpp"
#include "support/wait_until.hpp"

namespace {

using namespace std::chrono_literals;
using programmer::testing::WaitUntil;
using sim::testing::PtyClient;

std::unique_ptr<sim::PtyHost> Serve(std::shared_ptr<sim::TargetModel> model, sim::PtyHostOptions options = {}) {
  auto host = sim::PtyHost::Start(std::move(model), std::move(options));
  EXPECT_TRUE(host) << host.error();
  return host ? std::move(*host) : nullptr;
}

std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string(name) + "." + std::to_string(::getpid()))).string();
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(PtyHost, ServesAPlainClient) {
  auto model = std::make_shared<sim::TargetModel>();
  auto host = Serve(model);
  ASSERT_TRUE(host);
  EXPECT_TRUE(host->SlavePath().starts_with("/dev/pts/")) << host->SlavePath();
  EXPECT_EQ(host->PortPath(), host->SlavePath());

  PtyClient client(host->SlavePath());
  ASSERT_TRUE(client.IsOpen()) << client.OpenErrno();
  ASSERT_TRUE(client.Write("#"));
  EXPECT_EQ(client.Read(5).bytes, "<!02>");
  // Two commands in one write: both replies, in order, nothing echoed.
  ASSERT_TRUE(client.Write("<RU1A><RU1B>"));
  EXPECT_EQ(client.Read(22).bytes, "<U01020300><U01010001>");
  EXPECT_EQ(client.Read(1, 100ms).bytes, "");
  EXPECT_EQ(host->Model().Commands(), (std::vector<std::string>{"#", "<RU1A>", "<RU1B>"}));
}

TEST(PtyHost, BootloaderEntryClosesAndReopensThePort) {
  auto model = std::make_shared<sim::TargetModel>();
  auto host = Serve(model);
  ASSERT_TRUE(host);
  {
    PtyClient client(host->SlavePath(), /*likeSerialPort=*/true);
    ASSERT_TRUE(client.IsOpen()) << client.OpenErrno();
    ASSERT_TRUE(client.Write("#"));
    EXPECT_EQ(client.Read(5).bytes, "<!02>");
    ASSERT_TRUE(client.Write("<WU1,2>"));
    // The restart takes effect before the port closes.
    ASSERT_TRUE(WaitUntil([&] { return model->CurrentMode() == sim::Mode::Bootloader; }, 2000ms,
                          "the target entering its bootloader"));
  }
  // No hang-up while nobody holds the port, and the same path opens again.
  PtyClient again(host->SlavePath(), /*likeSerialPort=*/true);
  ASSERT_TRUE(again.IsOpen()) << again.OpenErrno();
  ASSERT_TRUE(again.Write("#"));
  EXPECT_EQ(again.Read(5).bytes, "<!FF>");
  ASSERT_TRUE(again.Write("X00002000#W00002000,04030201#R00002000#"));
  EXPECT_EQ(again.Read(10).bytes, "04030201\r\n");
}

// A USB device re-enumerates at the restart: the open port hangs up, and the
// bootloader answers on a new pseudo-terminal, which the host reports.
TEST(PtyHost, ReplugAtRestartHangsUpAndServesANewPath) {
  auto model = std::make_shared<sim::TargetModel>();
  std::mutex mutex;
  std::string replugged;
  sim::PtyHostReplug replug{.atRestart = true,
                            .replugged = [&](const std::string& path) {
                              std::lock_guard lock(mutex);
                              replugged = path;
                            },
                            .unplugged = {}};
  auto started = sim::PtyHost::Start(model, {}, std::move(replug));
  ASSERT_TRUE(started) << started.error();
  auto& host = *started;
  const std::string before = host->SlavePath();
  PtyClient client(before, /*likeSerialPort=*/true);
  ASSERT_TRUE(client.IsOpen()) << client.OpenErrno();
  ASSERT_TRUE(client.Write("#"));
  EXPECT_EQ(client.Read(5).bytes, "<!02>");
  ASSERT_TRUE(client.Write("<WU1,2>"));
  EXPECT_TRUE(client.Read(1, 2000ms).hungUp);
  const auto replugPath = [&] {
    std::lock_guard lock(mutex);
    return replugged;
  };
  ASSERT_TRUE(WaitUntil([&] { return !replugPath().empty(); }, 2000ms, "the new pseudo-terminal"));
  EXPECT_NE(replugPath(), before);
  PtyClient again(replugPath(), /*likeSerialPort=*/true);
  ASSERT_TRUE(again.IsOpen()) << again.OpenErrno();
  ASSERT_TRUE(again.Write("#"));
  EXPECT_EQ(again.Read(5).bytes, "<!FF>");
  EXPECT_FALSE(host->IsUnplugged());
}

TEST(PtyHost, RepliesUnreadAtTheRestartAreDropped) {
  auto model = std::make_shared<sim::TargetModel>();
  auto host = Serve(model);
  ASSERT_TRUE(host);
  PtyClient client(host->SlavePath());
  ASSERT_TRUE(client.IsOpen());
  ASSERT_TRUE(client.Write("<RU1A>"));
  ASSERT_TRUE(WaitUntil([&] { return client.Pending() == 11; }, 2000ms, "the reply <U01020300> waiting unread"));
  ASSERT_TRUE(client.Write("<WU1,2>"));
  ASSERT_TRUE(WaitUntil([&] { return model->CurrentMode() == sim::Mode::Bootloader; }, 2000ms,
                        "the target entering its bootloader"));
  ASSERT_TRUE(WaitUntil([&] { return client.Pending() == 0; }, 2000ms, "the unread reply being dropped"));
  ASSERT_TRUE(client.Write("#"));
  EXPECT_EQ(client.Read(5).bytes, "<!FF>");
}

TEST(PtyHost, UnplugHangsUpAndThePathsDisappear) {
  const std::string link = TempPath("sim-unplug-link");
  auto model = std::make_shared<sim::TargetModel>();
  auto host = Serve(model, {.timing = {}, .linkPath = link});
  ASSERT_TRUE(host);
  PtyClient client(link, /*likeSerialPort=*/true);
  ASSERT_TRUE(client.IsOpen()) << client.OpenErrno();
  ASSERT_TRUE(client.Write("#"));
  EXPECT_EQ(client.Read(5).bytes, "<!02>");

  host->Unplug();
  EXPECT_TRUE(host->IsUnplugged());
  const auto start = std::chrono::steady_clock::now();
  const sim::testing::ReadOutcome after = client.Read(1, 2000ms);
  EXPECT_TRUE(after.hungUp);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_FALSE(PathExists(host->SlavePath()));
  EXPECT_FALSE(PathExists(link));
  PtyClient reopen(link);
  EXPECT_FALSE(reopen.IsOpen());
  EXPECT_EQ(reopen.OpenErrno(), ENOENT);
  EXPECT_EQ(model->Transcript().back(), (sim::TranscriptEntry{sim::TranscriptEntry::Kind::Event, "unplug"}));
  host->Unplug();  // once is enough
  host->Stop();
}

TEST(PtyHost, UnplugFaultHangsUpWhileTheClientWaitsForItsReply) {
  sim::FaultPlan faults;
  faults.unplugAfter = 2;
  auto model = std::make_shared<sim::TargetModel>(sim::DeviceConfig{}, faults);
  auto host = Serve(model);
  ASSERT_TRUE(host);
  PtyClient client(host->SlavePath(), /*likeSerialPort=*/true);
  ASSERT_TRUE(client.Write("#"));
  EXPECT_EQ(client.Read(5).bytes, "<!02>");
  ASSERT_TRUE(client.Write("<RU1B>"));
  const sim::testing::ReadOutcome reply = client.Read(11, 2000ms);
  EXPECT_EQ(reply.bytes, "");
  EXPECT_TRUE(reply.hungUp);
  ASSERT_TRUE(WaitUntil([&] { return host->IsUnplugged(); }, 2000ms, "the host reporting the unplug"));
  EXPECT_FALSE(PathExists(host->SlavePath()));
}

TEST(PtyHost, LinkReplacesAnOldSymlinkButNeverAFile) {
  const std::string link = TempPath("sim-link");
  std::filesystem::remove(link);
  std::filesystem::create_symlink("/nonexistent/old-port", link);
  {
    auto host = Serve(std::make_shared<sim::TargetModel>(), {.timing = {}, .linkPath = link});
    ASSERT_TRUE(host);
    EXPECT_EQ(host->PortPath(), link);
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), host->SlavePath());
    PtyClient client(link);
    ASSERT_TRUE(client.Write("#"));
    EXPECT_EQ(client.Read(5).bytes, "<!02>");
  }
  EXPECT_FALSE(PathExists(link));  // removed when the host stops

  std::ofstream(link) << "not a port";
  auto refused = sim::PtyHost::Start(std::make_shared<sim::TargetModel>(), {.timing = {}, .linkPath = link});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), link + ": exists and is not a symlink");
  std::ifstream kept(link);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not a port");
  std::filesystem::remove(link);
}

TEST(PtyHost, StopHangsUpTheClientAndIsIdempotent) {
  auto host = Serve(std::make_shared<sim::TargetModel>());
  ASSERT_TRUE(host);
  PtyClient client(host->SlavePath());
  host->Stop();
  host->Stop();
  EXPECT_TRUE(client.Read(1, 2000ms).hungUp);
  EXPECT_FALSE(PathExists(host->SlavePath()));
}

TEST(PtyHost, ReplyDelayHoldsEachReplyBack) {
  auto host = Serve(std::make_shared<sim::TargetModel>(), {.timing = {false, 150ms}, .linkPath = {}});
  ASSERT_TRUE(host);
  PtyClient client(host->SlavePath());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.Write("#"));
  EXPECT_EQ(client.Read(5).bytes, "<!02>");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
}

TEST(PtyHost, PacedWordReadsTakeTheLineTime) {
  sim::DeviceConfig config;
  config.startMode = sim::Mode::Bootloader;
  auto host = Serve(std::make_shared<sim::TargetModel>(config), {.timing = {true, 0us}, .linkPath = {}});
  ASSERT_TRUE(host);
  PtyClient client(host->SlavePath(), /*likeSerialPort=*/true);
  constexpr int kReads = 40;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kReads; ++i) {
    ASSERT_TRUE(client.Write("R00002000#"));
    ASSERT_EQ(client.Read(10).bytes, "FFFFFFFF\r\n");
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Each exchange needs 20 bytes of line time (1.736 ms) and waits for a frame.
  EXPECT_GE(elapsed, kReads * sim::LinkPacer::LineTime(20));
  // Far below the serving thread's idle wait: due replies wake it. The margin
  // is wide because the machine may be busy.
  EXPECT_LT(elapsed, kReads * 100ms);
}

TEST(PtyHost, KeepsEveryReplyWhenTheClientReadsLate) {
  auto host = Serve(std::make_shared<sim::TargetModel>());
  ASSERT_TRUE(host);
  PtyClient client(host->SlavePath(), /*likeSerialPort=*/true);
  constexpr std::size_t kQueries = 4000;  // 20000 reply bytes, far more than the terminal buffers
  ASSERT_TRUE(client.Write(std::string(kQueries, '#')));
  // Reading late: replies pile up in the terminal before the first read.
  ASSERT_TRUE(WaitUntil([&] { return client.Pending() >= 2000; }, 5000ms, "2000 reply bytes waiting unread"));
  const sim::testing::ReadOutcome replies = client.Read(5 * kQueries, 5000ms);
  ASSERT_EQ(replies.bytes.size(), 5 * kQueries);
  std::string expected;
  for (std::size_t i = 0; i < kQueries; ++i) expected += "<!02>";
  EXPECT_EQ(replies.bytes, expected);
}

}  // namespace

#endif

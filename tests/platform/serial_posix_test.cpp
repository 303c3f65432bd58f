#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/pty_pair.hpp"
#include "platform/read_wait_probe.hpp"
#include "platform/serial_port.hpp"
#include "support/temp_folder.hpp"
#include "support/wait_until.hpp"

namespace programmer {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::PtyPair;

std::unique_ptr<SerialPort> MustOpen(const std::string& path) {
  auto port = OpenSerialPort(path, LineSettings{});
  if (!port) ADD_FAILURE() << "open " << path << ": " << port.error().message;
  return port ? std::move(*port) : nullptr;
}

Deadline In(milliseconds wait) { return steady_clock::now() + wait; }

milliseconds Since(steady_clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
}

// Whether a program without privileges is refused the terminal as busy, as
// the exclusive flag makes it: asked of a child that gives up root first
// (root opens an exclusive terminal all the same). An open refusal, not the
// flag read back with TIOCGEXCL, which user-mode emulators do not pass on.
bool Exclusive(const PtyPair& pty) {
  EXPECT_EQ(::fchmod(pty.slave(), 0666), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    constexpr uid_t kNobody = 65534;
    if (::geteuid() == 0 && (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0)) {
      ::_exit(3);
    }
    const int fd = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ::_exit(fd >= 0 ? 0 : errno == EBUSY ? 1 : 2);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << "the probe could not open the terminal: " << status;
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST(SerialPosix, OpeningAppliesRaw115200EightNoneOneWithoutFlowControl) {
  PtyPair pty;
  // Start from settings a terminal may be left in: cooked, slow, with flow control.
  termios dirty{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &dirty), 0);
  dirty.c_iflag |= IXON | IXOFF | IXANY | ICRNL | ISTRIP;
  dirty.c_oflag |= OPOST;
  dirty.c_lflag |= ICANON | ECHO | ISIG;
  dirty.c_cflag |= CRTSCTS | PARENB | CSTOPB;
  dirty.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CLOCAL);
  dirty.c_cflag |= CS7;
  cfsetispeed(&dirty, B9600);
  cfsetospeed(&dirty, B9600);
  ASSERT_EQ(::tcsetattr(pty.slave(), TCSANOW, &dirty), 0);

  auto port = MustOpen(pty.path());
  ASSERT_TRUE(port);
  termios tio{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &tio), 0);
  EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B115200));
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
}

TEST(SerialPosix, ThePortIsHeldExclusivelyUntilClosed) {
  PtyPair pty;
  auto port = MustOpen(pty.path());
  ASSERT_TRUE(port);
  EXPECT_TRUE(Exclusive(pty));

  auto second = OpenSerialPort(pty.path(), LineSettings{});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "Serial port busy");

  ASSERT_TRUE(port->Close());
  EXPECT_FALSE(Exclusive(pty));
  EXPECT_TRUE(port->Close());  // closing again does nothing

  auto again = OpenSerialPort(pty.path(), LineSettings{});
  ASSERT_TRUE(again) << again.error().message;
}

TEST(SerialPosix, OpenFailuresGiveTheirTexts) {
  const testing::TempFolder folder("serial-posix");
  const std::filesystem::path& dir = folder.path();
  std::ofstream(dir / "plain-file") << "not a terminal";
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {"/dev/ttyNoSuchPort7", "Serial port not found"},
      {(dir / "missing" / "ttyACM0").string(), "Serial port not found"},
      {"/dev/null", "Invalid serial port"},
      {(dir / "plain-file").string(), "Invalid serial port"},
      {dir.string(), "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto port = OpenSerialPort(c.path, LineSettings{});
    ASSERT_FALSE(port);
    EXPECT_EQ(port.error().message, c.error);
  }
}

TEST(SerialPosix, WritesArriveWholeAndInOrder) {
  PtyPair pty;
  auto port = MustOpen(pty.path());
  ASSERT_TRUE(port);
  ASSERT_TRUE(port->Write("#"));
  EXPECT_EQ(pty.Receive(1), "#");
  int queued = -1;
  ASSERT_EQ(::ioctl(pty.master(), FIONREAD, &queued), 0);
  EXPECT_EQ(queued, 0) << "nothing added";

  // Far more than the terminal queues at once: the write goes on as the
  // device drains it, dropping nothing.
  std::string big;
  for (int i = 0; big.size() < 300000; ++i) big += "W" + std::to_string(i) + ",0\r\n";
  std::string received;
  std::thread device([&] { received = pty.Receive(big.size()); });
  EXPECT_TRUE(port->Write(big));
  device.join();
  EXPECT_EQ(received.size(), big.size());
  EXPECT_TRUE(received == big);
}

TEST(SerialPosix, AWriteThatCannotProgressIsBounded) {
  PtyPair pty;
  auto port = MustOpen(pty.path());
  ASSERT_TRUE(port);
  const auto start = steady_clock::now();
  auto written = port->Write(std::string(4 << 20, 'x'));  // nobody reads it
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, ErrorKind::Timeout);
  EXPECT_GE(Since(start), milliseconds(4900));
  EXPECT_LT(Since(start), milliseconds(7000));
}

TEST(SerialPosix, ReadReturnsWhatIsThereAtOnce) {
  PtyPair pty;
  auto port = MustOpen(pty.path());
  ASSERT_TRUE(port);
  ASSERT_TRUE(pty.SendQueued("<!02><!FF>"));
  char buffer[3];
  const auto start = steady_clock::now();
  auto got = port->Read(buffer, In(milliseconds(5000)));
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(std::string(buffer, *got), "<!0");
  char rest[64];
  got = port->Read(rest, In(milliseconds(5000)));
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(std::string(rest, *got), "2><!FF>");
  EXPECT_LT(Since(start), milliseconds(900)) << "waited for a presence cycle";
}

TEST(SerialPosix, ReadWaitsAcrossQuietCyclesAndStopsAtTheDeadline) {
  PtyPair pty;
  auto port = MustOpen(pty.path());
  ASSERT_TRUE(port);
  // The clock starts before the device's wait does: under load the thread
  // may start long before this thread runs again.
  auto start = steady_clock::now();
  std::thread device([&] {
    std::this_thread::sleep_for(milliseconds(2300));
    pty.Send(">");
  });
  char buffer[16];
  auto got = port->Read(buffer, In(milliseconds(4000)));
  device.join();
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(std::string(buffer, *got), ">");
  EXPECT_GE(Since(start), milliseconds(2200));

  start = steady_clock::now();
  got = port->Read(buffer, In(milliseconds(1500)));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ErrorKind::Timeout);
  EXPECT_GE(Since(start), milliseconds(1490));
  EXPECT_LT(Since(start), milliseconds(2400)) << "waited a cycle past the deadline";
  EXPECT_TRUE(port->Write("#"));  // a timeout leaves the port open
}

TEST(SerialPosix, AnUnpluggedDeviceEndsAWaitingReadAndClosesThePort) {
  PtyPair pty;
  // Opened by the pair's own link: after the unplug, the pseudo-terminal's
  // number may already name another process's terminal.
  auto port = MustOpen(pty.link());
  ASSERT_TRUE(port);
  testing::ReadWaitProbe probe;
  std::atomic<bool> readEnded = false;
  std::thread unplug([&] {
    EXPECT_TRUE(testing::WaitUntil([&] { return probe.ReadWaits(); }, milliseconds(5000), "the read waits on the port"));
    EXPECT_FALSE(readEnded) << "the read ended before the device went";
    pty.Unplug();
  });
  char buffer[16];
  const auto start = steady_clock::now();
  auto got = port->Read(buffer, In(milliseconds(10000)));
  readEnded = true;
  unplug.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "Input/output error");
  EXPECT_EQ(got.error().kind, ErrorKind::Lost);
  EXPECT_LT(Since(start), milliseconds(1300));

  auto written = port->Write("#");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "Bad file descriptor");
  EXPECT_TRUE(port->Close());
  auto reopened = OpenSerialPort(pty.link(), LineSettings{});
  ASSERT_FALSE(reopened) << "opened a port after its device went";
  EXPECT_EQ(reopened.error().message, "Serial port not found");
}

TEST(SerialPosix, AClosedPortFailsReadsAndWrites) {
  PtyPair pty;
  auto port = MustOpen(pty.path());
  ASSERT_TRUE(port);
  pty.Send("<!02>");
  ASSERT_TRUE(port->Close());
  char buffer[8];
  auto got = port->Read(buffer, In(milliseconds(100)));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "Bad file descriptor");
  EXPECT_FALSE(port->Write("#"));
}

}  // namespace
}  // namespace programmer

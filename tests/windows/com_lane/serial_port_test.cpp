// The Win32 serial backend on a COM port that Wine maps to the simulated
// target's pseudo-terminal. Each test names the target's set-up that
// com_lane.sh starts for it (tests/windows/CMakeLists.txt).

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "lane_env.hpp"
#include "platform/serial_calls_win32.hpp"
#include "platform/serial_port.hpp"
#include "platform/win32_text.hpp"
#include "support/wait_until.hpp"

namespace programmer {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The handle of the port opened last, caught as the backend creates it, so
// that a test can ask the driver what it holds.
HANDLE g_lastOpened = INVALID_HANDLE_VALUE;
decltype(SerialWin32Calls::createFile) g_createFile = nullptr;

HANDLE WINAPI RecordingCreateFile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE model) {
  g_lastOpened = g_createFile(name, access, share, security, disposition, flags, model);
  return g_lastOpened;
}

// Waits until the driver holds at least `count` received bytes, at most 5 s.
::testing::AssertionResult WaitForQueued(HANDLE handle, DWORD count) {
  DWORD queued = 0;
  std::string failedCall;
  ::testing::AssertionResult arrived = testing::WaitUntil(
      [&] {
        DWORD errors = 0;
        COMSTAT stat{};
        if (!ClearCommError(handle, &errors, &stat)) {
          failedCall = "ClearCommError: " + SystemErrorText(GetLastError());
          return true;
        }
        queued = stat.cbInQue;
        return queued >= count;
      },
      std::chrono::seconds(5), std::to_string(count) + " bytes at the driver");
  if (!failedCall.empty()) return ::testing::AssertionFailure() << failedCall;
  if (!arrived) arrived << " (" << queued << " there)";
  return arrived;
}

class ComPort : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = testing::LaneComPort();
    if (port_.empty()) GTEST_SKIP() << "runs in the COM-port lane (PG_COM_PORT)";
  }

  std::unique_ptr<SerialPort> Open() {
    const SerialWin32Calls saved = SerialCalls();
    g_createFile = saved.createFile;
    SerialCalls().createFile = RecordingCreateFile;
    auto opened = OpenSerialPort(port_, LineSettings{});
    SerialCalls() = saved;
    EXPECT_TRUE(opened.has_value()) << port_ << ": " << (opened ? "" : opened.error().message);
    return opened ? std::move(*opened) : nullptr;
  }

  // Reads until the text ends with the delimiter, as the link does.
  static Result<std::string> ReadTo(SerialPort& port, char delim, Deadline deadline) {
    std::string text;
    char buffer[64];
    while (text.empty() || text.back() != delim) {
      auto got = port.Read(buffer, deadline);
      if (!got) return Fail(got.error());
      EXPECT_GT(*got, 0u);
      text.append(buffer, *got);
    }
    return text;
  }

  // The text read, or the error's message for a failed read.
  static std::string TextOf(const Result<std::string>& read) {
    return read ? *read : "read failed: " + read.error().message;
  }

  std::string port_;
};

// The target as it answers: the mode query and a register read, each one write
// and one reply, and a reply that the driver already holds is read at once.
TEST_F(ComPort, ExchangesCommandsAndReplies) {
  auto port = Open();
  ASSERT_NE(port, nullptr);
  const Deadline deadline = steady_clock::now() + std::chrono::seconds(5);
  ASSERT_TRUE(port->Write("#").has_value());
  EXPECT_EQ(TextOf(ReadTo(*port, '>', deadline)), "<!02>");
  ASSERT_TRUE(port->Write("<RU1A>").has_value());
  EXPECT_EQ(TextOf(ReadTo(*port, '>', deadline)), "<U01020300>");

  // Both replies wait in the driver's queue: one read takes them all at once
  // (under Wine an overlapped read completes only when its whole count is
  // there, so the count must be what is waiting).
  ASSERT_TRUE(port->Write("#").has_value());
  ASSERT_TRUE(port->Write("<RU1A>").has_value());
  ASSERT_TRUE(WaitForQueued(g_lastOpened, 16));
  char buffer[64];
  const auto got = port->Read(buffer, deadline);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(std::string(buffer, *got), "<!02><U01020300>");
  EXPECT_TRUE(port->Close().has_value());
  EXPECT_TRUE(port->Close().has_value());  // a second close does nothing
}

// Target set-up: COMn leads to a folder, which the system refuses to open as
// a device (ERROR_ACCESS_DENIED, what Windows reports for a port that another
// program holds; Wine does not refuse a second open of a COM port).
TEST_F(ComPort, DeniedAccessIsBusy) {
  const auto port = OpenSerialPort(port_, LineSettings{});
  ASSERT_FALSE(port.has_value());
  EXPECT_EQ(port.error().message, "Serial port busy");
}

// Target set-up: every reply held back 2500 ms. The read waits through empty
// 1000 ms cycles (re-applying the port's state after each) and returns the
// reply when it comes.
TEST_F(ComPort, WaitsThroughSilentCycles) {
  auto port = Open();
  ASSERT_NE(port, nullptr);
  const auto start = steady_clock::now();
  ASSERT_TRUE(port->Write("#").has_value());
  const auto reply = ReadTo(*port, '>', start + std::chrono::seconds(5));
  const auto waited = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
  EXPECT_EQ(TextOf(reply), "<!02>");
  EXPECT_GE(waited.count(), 2400);
  EXPECT_LT(waited.count(), 4500);
}

// Target set-up: silent. The read ends at its deadline with a Timeout error,
// not earlier and not much later.
TEST_F(ComPort, SilentTargetEndsAtTheDeadline) {
  auto port = Open();
  ASSERT_NE(port, nullptr);
  ASSERT_TRUE(port->Write("#").has_value());
  const auto start = steady_clock::now();
  char buffer[16];
  const auto got = port->Read(buffer, start + milliseconds(2500));
  const auto waited = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, ErrorKind::Timeout);
  EXPECT_GE(waited.count(), 2450);
  EXPECT_LT(waited.count(), 3500);
}

// Target set-up: unplugged when the first command arrives. The pending read
// notices within a cycle or two, fails with the system's text and closes the
// port, so that a later write fails at once.
TEST_F(ComPort, UnplugEndsTheReadAndClosesThePort) {
  auto port = Open();
  ASSERT_NE(port, nullptr);
  ASSERT_TRUE(port->Write("#").has_value());
  const auto start = steady_clock::now();
  char buffer[16];
  const auto got = port->Read(buffer, start + std::chrono::seconds(5));
  const auto waited = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, ErrorKind::Lost) << got.error().message;
  EXPECT_FALSE(got.error().message.empty());
  EXPECT_LT(waited.count(), 3000);
  // Closed: the system's text for an invalid handle, not the device's
  // "not ready" of a port that is still open.
  const auto write = port->Write("#");
  ASSERT_FALSE(write.has_value());
  EXPECT_EQ(write.error().message, SystemErrorText(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(port->Close().has_value());
}

}  // namespace
}  // namespace programmer

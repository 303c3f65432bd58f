// The Win32 serial port against a scripted device: the port's call table is
// replaced by fakes, so that pending operations, waits that run out,
// cancellations, aborted operations and completions with no bytes come
// exactly when a case asks for them.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_calls_win32.hpp"
#include "platform/serial_port.hpp"
#include "platform/win32_text.hpp"

namespace programmer {
namespace {

using std::chrono::milliseconds;

// How one overlapped ReadFile or WriteFile goes.
struct Step {
  bool pending = true;      // the call returns ERROR_IO_PENDING; false: it completes in the call
  DWORD startError = 0;     // the call fails at once with this
  bool waitRunsOut = false;  // the port's wait for it ends before it completes
  DWORD bytes = 0;          // what its completion reports
  DWORD error = 0;          // its completion fails with this
  std::string data;         // for a read: the bytes it delivers
};

Step InCall(DWORD bytes, std::string data = "") {
  Step step;
  step.pending = false;
  step.bytes = bytes;
  step.data = std::move(data);
  return step;
}

Step Pending(DWORD bytes, std::string data = "") {
  Step step = InCall(bytes, std::move(data));
  step.pending = true;
  return step;
}

Step FailsInCall(DWORD error) {
  Step step;
  step.startError = error;
  return step;
}

Step FailsPending(DWORD error) {
  Step step;
  step.error = error;
  return step;
}

// The port's wait ends first; the cancelled operation then reports `bytes`
// done, or fails with `error`.
Step WaitRunsOut(DWORD bytes, DWORD error = 0, std::string data = "") {
  Step step = Pending(bytes, std::move(data));
  step.waitRunsOut = true;
  step.error = error;
  return step;
}

// A read that finds nothing in its cycle: the wait runs out and the
// cancelled read reports itself aborted.
const Step kQuietCycle = WaitRunsOut(0, ERROR_OPERATION_ABORTED);

const HANDLE kDevice = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x5e71a1));

// The scripted device and what the port did to it.
struct FakeDevice {
  std::deque<Step> reads;   // when empty, every read is a quiet cycle
  std::deque<Step> writes;  // when empty, every write completes whole in the call
  Step current;
  std::string received;     // what writes handed over
  DWORD setStateError = 0;  // SetCommState fails with this (the device is gone)
  DWORD clearError = 0;     // ClearCommError fails with this
  int stateChecks = 0;      // SetCommState calls after opening
  int cancels = 0;
  int closes = 0;
  DWORD flushError = 0;       // FlushFileBuffers fails with this
  bool flushStalls = false;   // FlushFileBuffers returns only once the output is purged
  DWORD purged = 0;           // the flags of the last PurgeComm (under flushMutex)
};
FakeDevice device;
std::mutex flushMutex;
std::condition_variable flushPurged;

BOOL Failing(DWORD error) {
  SetLastError(error);
  return FALSE;
}

HANDLE WINAPI FakeCreateFile(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) { return kDevice; }
BOOL WINAPI FakeGetCommState(HANDLE, LPDCB) { return TRUE; }
BOOL WINAPI FakeSetCommState(HANDLE, LPDCB) {
  ++device.stateChecks;
  return device.setStateError != 0 ? Failing(device.setStateError) : TRUE;
}
BOOL WINAPI FakeSetCommTimeouts(HANDLE, LPCOMMTIMEOUTS) { return TRUE; }
BOOL WINAPI FakeClearCommError(HANDLE, LPDWORD errors, LPCOMSTAT status) {
  if (device.clearError != 0) return Failing(device.clearError);
  *errors = 0;
  *status = COMSTAT{};
  // Bytes that a read completes with in the call are the ones the driver holds.
  if (!device.reads.empty() && !device.reads.front().pending) {
    status->cbInQue = static_cast<DWORD>(device.reads.front().data.size());
  }
  return TRUE;
}

BOOL Start(Step step) {
  device.current = std::move(step);
  if (device.current.startError != 0) return Failing(device.current.startError);
  return device.current.pending ? Failing(ERROR_IO_PENDING) : TRUE;
}

BOOL WINAPI FakeReadFile(HANDLE, LPVOID into, DWORD count, LPDWORD, LPOVERLAPPED) {
  Step step = kQuietCycle;
  if (!device.reads.empty()) {
    step = device.reads.front();
    device.reads.pop_front();
  }
  step.bytes = std::min(step.bytes, count);
  std::copy_n(step.data.begin(), std::min<std::size_t>(step.data.size(), count), static_cast<char*>(into));
  return Start(std::move(step));
}

BOOL WINAPI FakeWriteFile(HANDLE, LPCVOID bytes, DWORD count, LPDWORD, LPOVERLAPPED) {
  Step step = InCall(count);
  if (!device.writes.empty()) {
    step = device.writes.front();
    device.writes.pop_front();
  }
  step.bytes = std::min(step.bytes, count);
  if (step.startError == 0 && step.error == 0) device.received.append(static_cast<const char*>(bytes), step.bytes);
  return Start(std::move(step));
}

// A wait that runs out takes a little time, so that a read's deadline comes.
DWORD WINAPI FakeWait(HANDLE, DWORD waitMs) {
  if (!device.current.waitRunsOut) return WAIT_OBJECT_0;
  std::this_thread::sleep_for(milliseconds(std::min<DWORD>(waitMs, 20)));
  return WAIT_TIMEOUT;
}

BOOL WINAPI FakeGetOverlappedResult(HANDLE, LPOVERLAPPED, LPDWORD bytes, BOOL) {
  *bytes = device.current.bytes;
  return device.current.error != 0 ? Failing(device.current.error) : TRUE;
}

BOOL WINAPI FakeCancelIo(HANDLE) {
  ++device.cancels;
  return TRUE;
}

BOOL WINAPI FakeCloseHandle(HANDLE handle) {
  EXPECT_EQ(handle, kDevice);
  ++device.closes;
  return TRUE;
}

BOOL WINAPI FakeFlushFileBuffers(HANDLE) {
  if (device.flushStalls) {
    std::unique_lock lock(flushMutex);
    flushPurged.wait(lock, [] { return device.purged != 0; });
  }
  return device.flushError != 0 ? Failing(device.flushError) : TRUE;
}

BOOL WINAPI FakePurgeComm(HANDLE, DWORD flags) {
  const std::lock_guard lock(flushMutex);
  device.purged = flags;
  flushPurged.notify_all();
  return TRUE;
}

class SerialWin32Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = SerialCalls();
    SerialCalls() = SerialWin32Calls{FakeCreateFile,     FakeGetCommState, FakeSetCommState,
                                     FakeSetCommTimeouts, FakeClearCommError, FakeReadFile,
                                     FakeWriteFile,      FakeWait,         FakeGetOverlappedResult,
                                     FakeCancelIo,       FakeCloseHandle,  FakeFlushFileBuffers,
                                     FakePurgeComm};
    OpenPort();
  }
  // A new port on a new device.
  void OpenPort() {
    port_.reset();
    device = FakeDevice{};
    auto opened = OpenSerialPort("COM7", LineSettings{});
    ASSERT_TRUE(opened) << opened.error().message;
    port_ = std::move(*opened);
    device.stateChecks = 0;
  }
  void TearDown() override {
    port_.reset();
    SerialCalls() = saved_;
  }

  Result<std::string> Read(milliseconds wait = milliseconds(3000)) {
    char buffer[64];
    auto got = port_->Read(buffer, std::chrono::steady_clock::now() + wait);
    if (!got) return Fail(got.error());
    return std::string(buffer, *got);
  }

  SerialWin32Calls saved_{};
  std::unique_ptr<SerialPort> port_;
};

TEST_F(SerialWin32Faults, ReadsThatDeliver) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string expected;
    int stateChecks;  // empty cycles the read went through
    int cancels;
  };
  const std::vector<Case> cases = {
      {"completed in the call", {InCall(5, "<!02>")}, "<!02>", 0, 0},
      {"pending, then completed", {Pending(1, ">")}, ">", 0, 0},
      {"a quiet cycle, cancelled, then a byte", {kQuietCycle, Pending(1, ">")}, ">", 1, 1},
      {"bytes completed while the wait ran out",
       {WaitRunsOut(1, 0, "<")},
       "<",
       0,
       1},
      {"a completion with no bytes, then a byte", {Pending(0), Pending(1, "#")}, "#", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    device.reads.assign(c.steps.begin(), c.steps.end());
    device.stateChecks = device.cancels = 0;
    auto got = Read();
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.expected);
    EXPECT_EQ(device.stateChecks, c.stateChecks);
    EXPECT_EQ(device.cancels, c.cancels);
    EXPECT_EQ(device.closes, 0);
  }
}

TEST_F(SerialWin32Faults, ReadsThatFail) {
  const std::string closedText = "Port has been closed: " + SystemErrorText(ERROR_OPERATION_ABORTED);
  struct Case {
    const char* what;
    std::vector<Step> steps;
    DWORD setStateError;
    std::string error;
    bool closes;
  };
  const std::vector<Case> cases = {
      {"aborted in the call", {FailsInCall(ERROR_OPERATION_ABORTED)}, 0, closedText, false},
      {"aborted while pending", {FailsPending(ERROR_OPERATION_ABORTED)}, 0, closedText, false},
      {"failed while pending, the device gone",
       {FailsPending(ERROR_GEN_FAILURE)},
       ERROR_BAD_COMMAND,
       SystemErrorText(ERROR_GEN_FAILURE),
       true},
      {"a quiet cycle, the device gone", {kQuietCycle}, ERROR_BAD_COMMAND, SystemErrorText(ERROR_BAD_COMMAND), true},
      {"a completion with no bytes, the device gone",
       {Pending(0)},
       ERROR_BAD_COMMAND,
       SystemErrorText(ERROR_BAD_COMMAND),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenPort();  // a port of its own: the closing cases end theirs
    device.reads.assign(c.steps.begin(), c.steps.end());
    device.setStateError = c.setStateError;
    auto got = Read();
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error().message, c.error);
    // An error that closes the port tells that the device went away.
    EXPECT_EQ(got.error().kind, c.closes ? ErrorKind::Lost : ErrorKind::Generic);
    EXPECT_EQ(device.closes, c.closes ? 1 : 0);
    if (c.closes) {
      auto again = Read();
      ASSERT_FALSE(again);
      EXPECT_EQ(again.error().message, SystemErrorText(ERROR_INVALID_HANDLE));
      EXPECT_EQ(device.closes, 1) << "closed once";
    }
  }
}

// A silent device: quiet cycles, each followed by the presence check, until
// the deadline; the port stays open.
TEST_F(SerialWin32Faults, ASilentDeviceEndsTheReadAtItsDeadline) {
  const auto start = std::chrono::steady_clock::now();
  auto got = Read(milliseconds(300));
  ASSERT_FALSE(got) << *got;
  EXPECT_EQ(got.error().message, "Timeout: no data from the port");
  EXPECT_EQ(got.error().kind, ErrorKind::Timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(300));
  EXPECT_GT(device.stateChecks, 0);
  EXPECT_EQ(device.stateChecks, device.cancels);
  EXPECT_EQ(device.closes, 0);
}

TEST_F(SerialWin32Faults, Writes) {
  const std::string command = "W00002000,12345678#";
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string error;  // "" when the write succeeds
    bool timeout;
  };
  const std::string stall = "Timeout: the port took no data for 5 s";
  const std::vector<Case> cases = {
      {"completed in the call", {}, "", false},
      {"pending, then completed", {Pending(100)}, "", false},
      {"a short completion, then the rest", {InCall(3), Pending(100)}, "", false},
      {"part written before the wait ran out", {WaitRunsOut(5)}, "", false},
      {"the wait ran out, nothing written", {WaitRunsOut(0, ERROR_OPERATION_ABORTED)}, stall, true},
      {"a completion with no bytes", {Pending(0)}, stall, true},
      {"failed in the call", {FailsInCall(ERROR_ACCESS_DENIED)}, SystemErrorText(ERROR_ACCESS_DENIED), false},
      {"failed while pending", {FailsPending(ERROR_GEN_FAILURE)}, SystemErrorText(ERROR_GEN_FAILURE), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    device.writes.assign(c.steps.begin(), c.steps.end());
    device.received.clear();
    auto written = port_->Write(command);
    if (c.error.empty()) {
      ASSERT_TRUE(written) << written.error().message;
      EXPECT_EQ(device.received, command) << "every byte once, in order";
    } else {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().message, c.error);
      EXPECT_EQ(written.error().kind, c.timeout ? ErrorKind::Timeout : ErrorKind::Generic);
    }
    EXPECT_EQ(device.closes, 0) << "a failed write leaves the port open";
  }
}

TEST_F(SerialWin32Faults, Drains) {
  // A flush that the driver completes.
  EXPECT_TRUE(port_->Drain());
  EXPECT_EQ(device.purged, 0u);

  // A flush that fails with the device still there leaves the port open; with
  // the device gone, the port is closed and the error tells that it was lost.
  device.flushError = ERROR_GEN_FAILURE;
  auto drained = port_->Drain();
  ASSERT_FALSE(drained);
  EXPECT_EQ(drained.error().message, SystemErrorText(ERROR_GEN_FAILURE));
  EXPECT_EQ(device.closes, 0);
  device.setStateError = ERROR_BAD_COMMAND;
  drained = port_->Drain();
  ASSERT_FALSE(drained);
  EXPECT_EQ(drained.error().message, SystemErrorText(ERROR_BAD_COMMAND));
  EXPECT_EQ(drained.error().kind, ErrorKind::Lost);
  EXPECT_EQ(device.closes, 1);
}

TEST_F(SerialWin32Faults, ADrainThatNeverEndsIsReleasedAtTheStallLimit) {
  device.flushStalls = true;
  const auto start = std::chrono::steady_clock::now();
  auto drained = port_->Drain();
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(drained);
  EXPECT_EQ(drained.error().message, "Timeout: the port took no data for 5 s");
  EXPECT_EQ(drained.error().kind, ErrorKind::Timeout);
  EXPECT_GE(took, milliseconds(4900));
  EXPECT_EQ(device.purged, static_cast<DWORD>(PURGE_TXABORT | PURGE_TXCLEAR));
  EXPECT_EQ(device.closes, 0);
}

}  // namespace
}  // namespace programmer

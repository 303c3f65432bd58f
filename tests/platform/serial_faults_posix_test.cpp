// The POSIX serial port under system-call faults that a pseudo-terminal does
// not show on demand: the port's call table is replaced by hooks that fail a
// chosen call in a chosen way and otherwise pass on to the real call on a
// real pseudo-terminal.

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/pty_pair.hpp"
#include "platform/serial_calls_posix.hpp"
#include "platform/serial_port.hpp"
#include "platform/serial_timeouts.hpp"

namespace programmer {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::PtyPair;

using PollHook = std::function<int(pollfd*, nfds_t, int)>;
using ReadHook = std::function<ssize_t(int, void*, size_t)>;
using WriteHook = std::function<ssize_t(int, const void*, size_t)>;
using GetHook = std::function<int(int, termios*)>;
using SetHook = std::function<int(int, int, const termios*)>;
using DrainHook = std::function<int(int)>;
using FlushHook = std::function<int(int, int)>;

// What the fake calls do; each starts as the real call.
struct Hooks {
  PollHook poll;
  ReadHook read;
  WriteHook write;
  GetHook tcgetattr;
  SetHook tcsetattr;
  DrainHook tcdrain;
  FlushHook tcflush;
};
Hooks hooks;

int FakePoll(pollfd* fds, nfds_t count, int timeoutMs) { return hooks.poll(fds, count, timeoutMs); }
ssize_t FakeRead(int fd, void* into, size_t size) { return hooks.read(fd, into, size); }
ssize_t FakeWrite(int fd, const void* bytes, size_t size) { return hooks.write(fd, bytes, size); }
int FakeGet(int fd, termios* tio) { return hooks.tcgetattr(fd, tio); }
int FakeSet(int fd, int when, const termios* tio) { return hooks.tcsetattr(fd, when, tio); }
int FakeDrain(int fd) { return hooks.tcdrain(fd); }
int FakeFlush(int fd, int queue) { return hooks.tcflush(fd, queue); }

// Fails the first `times` calls with `error`, then does what `then` does; counts every call.
template <class R, class... A>
std::function<R(A...)> FailFirst(int times, int error, std::function<R(A...)> then,
                                 std::shared_ptr<int> calls = std::make_shared<int>()) {
  return [=](A... args) -> R {
    if (++*calls <= times) {
      errno = error;
      return -1;
    }
    return then(args...);
  };
}

// A poll whose first call reports an empty cycle at once, as if a second had passed.
PollHook EmptyCycleFirst(PollHook then) {
  auto first = std::make_shared<bool>(true);
  return [=](pollfd* fds, nfds_t count, int timeoutMs) {
    if (std::exchange(*first, false)) return 0;
    return then(fds, count, timeoutMs);
  };
}

// A poll that reports `events` at once on its first call.
PollHook EventsFirst(short events, PollHook then) {
  auto first = std::make_shared<bool>(true);
  return [=](pollfd* fds, nfds_t count, int timeoutMs) {
    if (!std::exchange(*first, false)) return then(fds, count, timeoutMs);
    fds[0].revents = events;
    return 1;
  };
}

class SerialFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = SerialCalls();
    hooks = Hooks{saved_.poll, saved_.read, saved_.write, saved_.tcgetattr, saved_.tcsetattr, saved_.tcdrain, saved_.tcflush};
    SerialCalls() = SerialPosixCalls{FakePoll, FakeRead, FakeWrite, FakeGet, FakeSet, FakeDrain, FakeFlush};
    auto opened = OpenSerialPort(pty_.path(), LineSettings{});
    ASSERT_TRUE(opened) << opened.error().message;
    port_ = std::move(*opened);
  }
  void TearDown() override {
    port_.reset();
    SerialCalls() = saved_;
  }

  // The port is still open and usable.
  void ExpectOpen() {
    ASSERT_TRUE(port_->Write("#"));
    EXPECT_EQ(pty_.Receive(1), "#");
  }

  // On a port of its own (a closing case ends it), `use` fails with `error`
  // once `inject` is in place, and closes the port or not.
  static void ExpectFailure(const std::function<void()>& inject, const std::string& error, bool closes,
                            const std::function<Result<void>(SerialPort&)>& use) {
    const Hooks real = hooks;
    PtyPair pty;
    auto opened = OpenSerialPort(pty.path(), LineSettings{});
    ASSERT_TRUE(opened) << opened.error().message;
    inject();
    auto used = use(**opened);
    hooks = real;
    ASSERT_FALSE(used);
    EXPECT_EQ(used.error().message, error);
    // An error that closes the port tells that the device went away.
    EXPECT_EQ(used.error().kind, closes ? ErrorKind::Lost : ErrorKind::Generic);
    auto written = (*opened)->Write("#");
    EXPECT_EQ(!written, closes) << (written ? "written" : written.error().message);
    if (closes && !written) {
      EXPECT_EQ(written.error().message, "Bad file descriptor");
      EXPECT_TRUE(OpenSerialPort(pty.path(), LineSettings{})) << "the closed port still holds the device";
    }
  }

  Result<std::string> ReadOnce(milliseconds wait = milliseconds(3000)) {
    char buffer[64];
    auto got = port_->Read(buffer, steady_clock::now() + wait);
    if (!got) return Fail(got.error());
    return std::string(buffer, *got);
  }

  SerialPosixCalls saved_{};
  PtyPair pty_;
  std::unique_ptr<SerialPort> port_;
};

// Fails the first call of the named function with EINTR; `calls` counts its calls.
void InterruptFirst(std::string_view call, const std::shared_ptr<int>& calls) {
  if (call == "poll") hooks.poll = FailFirst(1, EINTR, hooks.poll, calls);
  if (call == "read") hooks.read = FailFirst(1, EINTR, hooks.read, calls);
  if (call == "write") hooks.write = FailFirst(1, EINTR, hooks.write, calls);
  if (call == "tcgetattr") hooks.tcgetattr = FailFirst(1, EINTR, hooks.tcgetattr, calls);
  if (call == "tcsetattr") hooks.tcsetattr = FailFirst(1, EINTR, hooks.tcsetattr, calls);
}

// A signal at any call of a read or a write is no fault of the device: the
// call is made again and the operation goes on. A write waits (poll) only
// while the output queue is full, and the settings calls check the device
// after an empty cycle.
TEST_F(SerialFaults, AnInterruptedCallIsMadeAgain) {
  struct Case {
    bool write;
    const char* call;
    bool emptyCycleFirst;
  };
  const Case cases[] = {
      {false, "poll", false},     {false, "read", false},     {false, "tcgetattr", true},
      {false, "tcsetattr", true}, {true, "write", false},     {true, "poll", false},
      {true, "tcgetattr", true},  {true, "tcsetattr", true},
  };
  const std::string command = "W00002000,12345678#";
  const Hooks real = hooks;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.write ? "write: " : "read: ") + c.call);
    hooks = real;
    if (c.write && std::string_view(c.call) != "write") hooks.write = FailFirst(1, EAGAIN, hooks.write);
    if (c.emptyCycleFirst) hooks.poll = EmptyCycleFirst(hooks.poll);
    auto calls = std::make_shared<int>();
    InterruptFirst(c.call, calls);
    if (c.write) {
      ASSERT_TRUE(port_->Write(command));
      EXPECT_EQ(pty_.Receive(command.size() + 1, milliseconds(200)), command);
    } else {
      ASSERT_TRUE(pty_.SendQueued("<!02>"));
      auto got = ReadOnce();
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, "<!02>");
    }
    EXPECT_EQ(*calls, 2) << "interrupted once, then made again";
    hooks = real;
    ExpectOpen();
  }
}

// Short writes and a full output queue, mixed: every byte arrives once, in order.
TEST_F(SerialFaults, ShortWritesAndAFullQueueLoseAndRepeatNothing) {
  auto calls = std::make_shared<int>();
  auto polls = std::make_shared<int>();
  const WriteHook real = hooks.write;
  hooks.write = [=](int fd, const void* bytes, size_t size) -> ssize_t {
    if (++*calls % 3 == 0) {
      errno = EAGAIN;
      return -1;
    }
    return real(fd, bytes, std::min<size_t>(size, 7));
  };
  const PollHook realPoll = hooks.poll;
  hooks.poll = [=](pollfd* fds, nfds_t count, int timeoutMs) {
    ++*polls;
    EXPECT_EQ(fds[0].events, POLLOUT);
    return realPoll(fds, count, timeoutMs);
  };
  std::string command;
  for (int i = 0; i < 40; ++i) command += "W" + std::to_string(0x2000 + 4 * i) + ",0#";
  ASSERT_TRUE(port_->Write(command));
  EXPECT_EQ(pty_.Receive(command.size() + 1, milliseconds(200)), command);
  EXPECT_GT(*polls, 0);
}

// Errors that mean the device is gone close the port with the system's text;
// other errors leave it open.
struct FailureCase {
  const char* what;
  std::function<void()> inject;  // sets the hooks that make the operation fail
  std::string error;
  bool closes;
};

TEST_F(SerialFaults, WriteErrorsCloseThePortOnlyWhenTheDeviceIsGone) {
  const FailureCase cases[] = {
      {"EIO from write", [] { hooks.write = FailFirst(1, EIO, hooks.write); }, "Input/output error", true},
      {"ENXIO from write", [] { hooks.write = FailFirst(1, ENXIO, hooks.write); }, "No such device or address",
       true},
      {"ENOSPC from write", [] { hooks.write = FailFirst(1, ENOSPC, hooks.write); }, "No space left on device",
       false},
      {"hang-up while the queue is full",
       [] {
         hooks.write = FailFirst(1, EAGAIN, hooks.write);
         hooks.poll = EventsFirst(POLLHUP, hooks.poll);
       },
       "Input/output error", true},
      {"poll fails while the queue is full",
       [] {
         hooks.write = FailFirst(1, EAGAIN, hooks.write);
         hooks.poll = FailFirst(1, ENOMEM, hooks.poll);
       },
       "Cannot allocate memory", false},
      {"the settings cannot be applied after an empty cycle",
       [] {
         hooks.write = FailFirst(1, EAGAIN, hooks.write);
         hooks.poll = EmptyCycleFirst(hooks.poll);
         hooks.tcsetattr = FailFirst(1, EIO, hooks.tcsetattr);
       },
       "Input/output error", true},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectFailure(c.inject, c.error, c.closes, [](SerialPort& port) { return port.Write("#"); });
  }
}

TEST_F(SerialFaults, ReadErrorsCloseThePortOnlyWhenTheDeviceIsGone) {
  const FailureCase cases[] = {
      {"poll fails", [] { hooks.poll = FailFirst(1, ENOMEM, hooks.poll); }, "Cannot allocate memory", false},
      {"EIO from read",
       [] {
         hooks.poll = EventsFirst(POLLIN, hooks.poll);
         hooks.read = FailFirst(1, EIO, hooks.read);
       },
       "Input/output error", true},
      {"end of file",
       [] {
         hooks.poll = EventsFirst(POLLIN, hooks.poll);
         hooks.read = [](int, void*, size_t) -> ssize_t { return 0; };
       },
       "Input/output error", true},
      {"hang-up with nothing to read", [] { hooks.poll = EventsFirst(POLLHUP, hooks.poll); }, "Input/output error",
       true},
      {"error event with nothing to read", [] { hooks.poll = EventsFirst(POLLERR, hooks.poll); },
       "Input/output error", true},
      {"the settings cannot be read after an empty cycle",
       [] {
         hooks.poll = EmptyCycleFirst(hooks.poll);
         hooks.tcgetattr = FailFirst(1, ENXIO, hooks.tcgetattr);
       },
       "No such device or address", true},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectFailure(c.inject, c.error, c.closes, [](SerialPort& port) -> Result<void> {
      char buffer[8];
      auto got = port.Read(buffer, steady_clock::now() + milliseconds(3000));
      if (!got) return Fail(got.error());
      return {};
    });
  }
}

// A hang-up reported together with bytes still to read: the bytes come first.
TEST_F(SerialFaults, BytesBeforeAHangUpAreReadFirst) {
  ASSERT_TRUE(pty_.SendQueued("<!FF>"));
  hooks.poll = EventsFirst(POLLIN | POLLHUP, hooks.poll);
  auto got = ReadOnce();
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, "<!FF>");
}

// poll keeps saying there is input that read never finds: the read still ends
// at its deadline instead of spinning on.
TEST_F(SerialFaults, AReadWokenForNothingStillEndsAtItsDeadline) {
  hooks.poll = [](pollfd* fds, nfds_t, int) {
    fds[0].revents = POLLIN;
    return 1;
  };
  // A bound on the test itself: ten seconds on, the fake gives a byte.
  const auto start = steady_clock::now();
  hooks.read = [=](int, void* into, size_t) -> ssize_t {
    if (steady_clock::now() - start < std::chrono::seconds(10)) {
      errno = EAGAIN;
      return -1;
    }
    *static_cast<char*>(into) = '!';
    return 1;
  };
  auto got = ReadOnce(milliseconds(300));
  ASSERT_FALSE(got) << "read past its deadline: " << *got;
  EXPECT_EQ(got.error().kind, ErrorKind::Timeout);
  EXPECT_EQ(got.error().message, "Timeout: no data from the port");
  EXPECT_GE(steady_clock::now() - start, milliseconds(300));
  hooks.poll = saved_.poll;
  hooks.read = saved_.read;
  ExpectOpen();
}

TEST_F(SerialFaults, ADrainWaitsForTheBytesAndEndsWithTheDevice) {
  // Bytes written and drained have reached the device. The drain ended with
  // its call: the stall limit never released it by discarding the queue.
  // (How soon it ends is the scheduler's on a busy machine, so the time is
  // bounded by the limit only.)
  auto flushes = std::make_shared<int>();
  hooks.tcflush = [flushes, real = hooks.tcflush](int fd, int queue) {
    ++*flushes;
    return real(fd, queue);
  };
  ASSERT_TRUE(port_->Write("L0001#"));
  const auto start = steady_clock::now();
  ASSERT_TRUE(port_->Drain());
  EXPECT_LT(steady_clock::now() - start, kWriteStallLimit);
  EXPECT_EQ(*flushes, 0) << "the drain was released at the stall limit";
  hooks.tcflush = saved_.tcflush;
  EXPECT_EQ(pty_.Receive(6), "L0001#");

  // An interrupted drain is made again.
  auto calls = std::make_shared<int>();
  hooks.tcdrain = FailFirst(1, EINTR, hooks.tcdrain, calls);
  EXPECT_TRUE(port_->Drain());
  EXPECT_EQ(*calls, 2);
  hooks.tcdrain = saved_.tcdrain;

  // A device that went away fails the drain as lost and closes the port;
  // another error leaves the port open.
  ExpectFailure([] { hooks.tcdrain = FailFirst(1, EIO, hooks.tcdrain); }, "Input/output error", true,
                [](SerialPort& port) { return port.Drain(); });
  ExpectFailure([] { hooks.tcdrain = FailFirst(1, EPERM, hooks.tcdrain); }, "Operation not permitted", false,
                [](SerialPort& port) { return port.Drain(); });
}

TEST_F(SerialFaults, ADrainThatNeverEndsIsReleasedAtTheStallLimit) {
  // A device that takes nothing: tcdrain returns only once the output queue is discarded.
  struct Stalled {
    std::mutex mutex;
    std::condition_variable flushed;
    int flushedQueue = -1;
  };
  auto stalled = std::make_shared<Stalled>();
  hooks.tcdrain = [stalled](int) {
    std::unique_lock lock(stalled->mutex);
    stalled->flushed.wait(lock, [&] { return stalled->flushedQueue >= 0; });
    return 0;
  };
  hooks.tcflush = [stalled](int, int queue) {
    const std::lock_guard lock(stalled->mutex);
    stalled->flushedQueue = queue;
    stalled->flushed.notify_all();
    return 0;
  };
  const auto start = steady_clock::now();
  const Result<void> drained = port_->Drain();
  const auto took = steady_clock::now() - start;
  ASSERT_FALSE(drained);
  EXPECT_EQ(drained.error().message, "Timeout: the port took no data for 5 s");
  EXPECT_EQ(drained.error().kind, ErrorKind::Timeout);
  EXPECT_GE(took, milliseconds(4900));
  EXPECT_LT(took, milliseconds(7000));
  {
    const std::lock_guard lock(stalled->mutex);
    EXPECT_EQ(stalled->flushedQueue, TCOFLUSH);
  }
  // The hooks stay as they are until the next test: the released call may still be returning.
  ExpectOpen();
}

TEST(SerialFaultsOpen, SettingsCallsAtOpen) {
  const SerialPosixCalls saved = SerialCalls();
  hooks = Hooks{saved.poll, saved.read, saved.write, saved.tcgetattr, saved.tcsetattr, saved.tcdrain, saved.tcflush};
  SerialCalls() = SerialPosixCalls{FakePoll, FakeRead, FakeWrite, FakeGet, FakeSet, FakeDrain, FakeFlush};
  PtyPair pty;

  // An interrupted settings call is made again, and the port opens.
  hooks.tcsetattr = FailFirst(1, EINTR, hooks.tcsetattr);
  auto opened = OpenSerialPort(pty.path(), LineSettings{});
  EXPECT_TRUE(opened) << opened.error().message;
  opened = Fail("closed");

  // Settings that cannot be read make the device invalid; it is released again.
  hooks.tcsetattr = saved.tcsetattr;
  hooks.tcgetattr = FailFirst(1, EIO, hooks.tcgetattr);
  opened = OpenSerialPort(pty.path(), LineSettings{});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "Invalid serial port");
  EXPECT_TRUE(OpenSerialPort(pty.path(), LineSettings{})) << "the failed open still holds the device";

  SerialCalls() = saved;
}

}  // namespace
}  // namespace programmer

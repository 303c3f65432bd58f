#pragma once
// Knowing that a read on a POSIX serial port has started to wait, without
// sleeping and hoping: while a probe lives, the port's poll goes through it,
// and every wait for input on a descriptor that holds no byte is counted just
// before the real poll is entered.

#include <poll.h>
#include <sys/ioctl.h>

#include <atomic>

#include "platform/serial_calls_posix.hpp"

namespace programmer::testing {

class ReadWaitProbe {
 public:
  ReadWaitProbe() : saved_(SerialCalls()) {
    RealPoll() = saved_.poll;
    Waits() = 0;
    SerialCalls().poll = CountingPoll;
  }
  ~ReadWaitProbe() { SerialCalls() = saved_; }
  ReadWaitProbe(const ReadWaitProbe&) = delete;
  ReadWaitProbe& operator=(const ReadWaitProbe&) = delete;

  // Whether a read has come to wait on an empty port.
  bool ReadWaits() const { return Waits().load() > 0; }

 private:
  static std::atomic<int>& Waits() {
    static std::atomic<int> waits{0};
    return waits;
  }
  static decltype(SerialPosixCalls::poll)& RealPoll() {
    static decltype(SerialPosixCalls::poll) real = nullptr;
    return real;
  }
  static int CountingPoll(pollfd* fds, nfds_t count, int timeoutMs) {
    int queued = 0;
    if (count == 1 && (fds[0].events & POLLIN) && ::ioctl(fds[0].fd, FIONREAD, &queued) == 0 && queued == 0) {
      ++Waits();
    }
    return RealPoll()(fds, count, timeoutMs);
  }

  SerialPosixCalls saved_;
};

}  // namespace programmer::testing

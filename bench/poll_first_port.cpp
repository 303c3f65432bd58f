/*
 * Opens a terminal device in raw mode at 115200 baud and wraps its descriptor in a port that waits
 * in poll before each read. The descriptor is non-blocking, so the waiting is done in poll, where
 * a time limit can apply. The port object owns the descriptor from construction until Close or
 * destruction.
 */
#include "poll_first_port.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace bench {
namespace {

using programmer::Deadline;
using programmer::ErrorKind;
using programmer::Fail;
using programmer::Result;

class PollFirstPort final : public programmer::SerialPort {
 public:
  explicit PollFirstPort(int fd) : fd_(fd) {}
  ~PollFirstPort() override { (void)Close(); }
  PollFirstPort(const PollFirstPort&) = delete;
  PollFirstPort& operator=(const PollFirstPort&) = delete;

  // Loops because the kernel may take only part of the bytes. When its buffer is full, the write
  // waits up to a second for room before giving up.
  Result<void> Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EAGAIN) {
        pollfd entry{fd_, POLLOUT, 0};
        if (::poll(&entry, 1, 1000) <= 0) return Fail("write stalled");
      } else if (!(n < 0 && errno == EINTR)) {
        return Fail(std::strerror(errno));
      }
    }
    return {};
  }

  Result<std::size_t> Read(std::span<char> into, Deadline deadline) override {
    for (;;) {
      // Rounding up turns a remaining 0.3 ms into 1 rather than 0, so the timeout is not reported
      // early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Fail("timeout", ErrorKind::Timeout);
      pollfd entry{fd_, POLLIN, 0};
      // The cap keeps the value within int; after an empty wait the loop checks the deadline
      // again.
      const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return Fail(std::strerror(errno));
      if (ready == 0) continue;
      const ssize_t n = ::read(fd_, into.data(), into.size());
      if (n > 0) return static_cast<std::size_t>(n);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      return Fail(n == 0 ? "hang-up" : std::strerror(errno));
    }
  }

  // Setting the descriptor to -1 makes a second call, such as the destructor's, do nothing.
  Result<void> Close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return {};
  }

 private:
  int fd_;
};

}  // namespace

Result<std::unique_ptr<programmer::SerialPort>> OpenPollFirstPort(const std::string& name,
                                                                  const programmer::LineSettings&) {
  const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Fail(std::strerror(errno));
  termios tio{};
  if (::tcgetattr(fd, &tio) == 0) {
    ::cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines and CREAD enables the receiver.
    tio.c_cflag |= CLOCAL | CREAD;
    ::cfsetspeed(&tio, B115200);
    (void)::tcsetattr(fd, TCSANOW, &tio);
  }
  return std::unique_ptr<programmer::SerialPort>(std::make_unique<PollFirstPort>(fd));
}

}  // namespace bench

#pragma once
// A plain client of a pseudo-terminal for tests: opens a path with open(2)
// and reads with bounded poll() waits, so a broken host fails a test instead
// of hanging it.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace sim::testing {

struct ReadOutcome {
  std::string bytes;
  bool hungUp = false;  // POLLHUP, EIO or end of file
  int error = 0;        // errno of a failed read other than EIO
};

class PtyClient {
 public:
  // Opens like a serial backend: no controlling terminal, non-blocking,
  // raw 115200, and exclusive use while open.
  explicit PtyClient(const std::string& path, bool likeSerialPort = false) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | (likeSerialPort ? O_NONBLOCK : 0));
    openErrno_ = fd_ < 0 ? errno : 0;
    if (fd_ >= 0 && likeSerialPort) {
      termios t{};
      ::tcgetattr(fd_, &t);
      ::cfmakeraw(&t);
      ::cfsetispeed(&t, B115200);
      ::cfsetospeed(&t, B115200);
      t.c_cflag |= CLOCAL | CREAD;
      ::tcsetattr(fd_, TCSANOW, &t);
      ::ioctl(fd_, TIOCEXCL);
      exclusive_ = true;
    }
  }
  ~PtyClient() { Close(); }
  PtyClient(const PtyClient&) = delete;
  PtyClient& operator=(const PtyClient&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int OpenErrno() const { return openErrno_; }

  void Close() {
    if (fd_ < 0) return;
    if (exclusive_) ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
  }

  bool Write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 2000) <= 0) return false;
      } else if (n < 0 && errno != EINTR) {
        return false;
      }
    }
    return true;
  }

  // Reads until `count` bytes came, the line hangs up, or `limit` passes.
  // Bytes that have arrived and wait unread in the terminal; -1 on error.
  int Pending() const {
    int count = 0;
    return ::ioctl(fd_, FIONREAD, &count) == 0 ? count : -1;
  }

  ReadOutcome Read(std::size_t count, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    ReadOutcome out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (out.bytes.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      if ((p.revents & POLLIN) == 0 && (p.revents & (POLLHUP | POLLERR)) != 0) {
        out.hungUp = true;
        break;
      }
      char buffer[4096];
      const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - out.bytes.size()));
      if (n > 0) {
        out.bytes.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno == EIO) {
        out.hungUp = true;
        break;
      } else if (errno != EAGAIN && errno != EINTR) {
        out.error = errno;
        break;
      }
    }
    return out;
  }

 private:
  int fd_ = -1;
  int openErrno_ = 0;
  bool exclusive_ = false;
};

}  // namespace sim::testing

#include "bare_loop.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

#include "measure.hpp"

namespace bench {
namespace {

class BarePort {
 public:
  ~BarePort() { Close(); }

  std::expected<void, std::string> Open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return std::unexpected(path + ": " + std::strerror(errno));
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) return std::unexpected(std::string("tcgetattr: ") + std::strerror(errno));
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 50;  // a read returns 0 after 5 s without a byte
    ::cfsetspeed(&tio, B115200);
    if (::tcsetattr(fd_, TCSANOW, &tio) != 0) return std::unexpected(std::string("tcsetattr: ") + std::strerror(errno));
    begin_ = end_ = 0;
    return {};
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool Write(std::string_view bytes) { return WriteAll(fd_, bytes); }

  // Consumes the bytes up to and including delim.
  bool SkipTo(char delim) {
    for (;;) {
      if (const void* found = std::memchr(buffer_ + begin_, delim, end_ - begin_)) {
        begin_ = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_) + 1;
        return true;
      }
      begin_ = end_ = 0;
      const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      end_ = static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_ = -1;
  char buffer_[4096];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::expected<ReplayTiming, std::string> ReplayScript(const Script& script, const std::string& portPath) {
  BarePort port;
  ReplayTiming timing;
  const double cpuStart = ThreadCpuSeconds();
  const auto start = Clock::now();
  if (auto opened = port.Open(portPath); !opened) return std::unexpected(opened.error());

  for (const Step& step : script) {
    if (!port.Write(step.command)) return std::unexpected("write of " + step.command + " failed");
    if (step.delim != 0 && !port.SkipTo(step.delim)) return std::unexpected("no reply to " + step.command);
    if (step.reopenAfter) port.Close();
    if (step.pauseAfter.count() > 0) {
      const auto pauseStart = Clock::now();
      std::this_thread::sleep_for(step.pauseAfter);
      timing.pauseSeconds += SecondsSince(pauseStart);
    }
    if (step.reopenAfter) {
      if (auto opened = port.Open(portPath); !opened) return std::unexpected(opened.error());
    }
  }
  timing.activeSeconds = SecondsSince(start) - timing.pauseSeconds;
  timing.cpuSeconds = ThreadCpuSeconds() - cpuStart;
  return timing;
}

}  // namespace bench

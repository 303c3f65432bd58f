// Serial ports on POSIX systems: a non-blocking descriptor, claimed
// exclusively, raw 8N1 without flow control, waited on with poll.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "platform/bounded_call.hpp"
#include "platform/serial_calls_posix.hpp"
#include "platform/serial_port.hpp"
#include "platform/serial_timeouts.hpp"

namespace programmer {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// How long one wait for input lasts before the device is checked again.
constexpr milliseconds kPresenceCycle{1000};

std::string SystemText(int error) { return std::strerror(error); }

Error SystemError(int error) { return Error{SystemText(error)}; }

bool MeansDeviceGone(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

// A signal that interrupts reading or applying the settings says nothing
// about the device: the call is made again.
bool GetSettings(int fd, termios& tio) {
  int done = 0;
  while ((done = SerialCalls().tcgetattr(fd, &tio)) != 0 && errno == EINTR) {
  }
  return done == 0;
}

bool ApplySettings(int fd, const termios& tio) {
  int done = 0;
  while ((done = SerialCalls().tcsetattr(fd, TCSANOW, &tio)) != 0 && errno == EINTR) {
  }
  return done == 0;
}

Result<speed_t> SpeedFor(unsigned baudRate) {
  switch (baudRate) {
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    default:
      return Fail("Invalid serial port");
  }
}

Result<tcflag_t> CharacterSizeFor(unsigned dataBits) {
  switch (dataBits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    case 8:
      return CS8;
    default:
      return Fail("Invalid serial port");
  }
}

// Raw bytes in both directions, the given frame, no flow control of any
// kind, receiver on, modem status lines ignored.
Result<void> MakeRaw(termios& tio, const LineSettings& settings) {
  auto speed = SpeedFor(settings.baudRate);
  auto size = CharacterSizeFor(settings.dataBits);
  if (!speed || !size || (settings.stopBits != 1 && settings.stopBits != 2)) return Fail("Invalid serial port");

  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | INPCK);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  tio.c_cflag |= *size | CLOCAL | CREAD;
  if (settings.parity) tio.c_cflag |= PARENB;
  if (settings.stopBits == 2) tio.c_cflag |= CSTOPB;
  // With VMIN 1 a non-blocking read of an idle port fails with EAGAIN
  // instead of returning 0, so 0 keeps meaning end of file.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, *speed) != 0 || cfsetospeed(&tio, *speed) != 0) return Fail("Invalid serial port");
  return {};
}

class PosixSerialPort final : public SerialPort {
 public:
  explicit PosixSerialPort(int fd) : fd_(fd) {}
  ~PosixSerialPort() override { (void)Close(); }
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;

  Result<void> Write(std::string_view bytes) override;
  Result<std::size_t> Read(std::span<char> into, Deadline deadline) override;
  Result<void> Drain() override;
  Result<void> Close() override;

 private:
  // Reads the settings and applies them again: fails once the device is gone.
  Result<void> CheckPresent();
  // Closes the port after the device went away and returns the error.
  unexpected<Error> Gone(int error);
  // Waits up to `wait`, which ends at `until`, for the events; returns the
  // events seen (0 when none). `until` only matters after an interruption.
  Result<short> WaitFor(short events, milliseconds wait, steady_clock::time_point until);

  int fd_;
};

Result<short> PosixSerialPort::WaitFor(short events, milliseconds wait, steady_clock::time_point until) {
  pollfd entry{fd_, events, 0};
  for (;;) {
    const int ready = SerialCalls().poll(&entry, 1, static_cast<int>(std::max<milliseconds::rep>(wait.count(), 0)));
    if (ready >= 0) return ready == 0 ? short{0} : entry.revents;
    if (errno != EINTR) return Fail(SystemError(errno));
    // Interrupted: only what is left of the same span.
    wait = std::chrono::ceil<milliseconds>(until - steady_clock::now());
  }
}

Result<void> PosixSerialPort::CheckPresent() {
  termios tio{};
  if (!GetSettings(fd_, tio) || !ApplySettings(fd_, tio)) return Fail(SystemError(errno));
  return {};
}

unexpected<Error> PosixSerialPort::Gone(int error) {
  (void)Close();
  return Fail(SystemText(error), ErrorKind::Lost);
}

Result<void> PosixSerialPort::Write(std::string_view bytes) {
  if (fd_ < 0) return Fail(SystemError(EBADF));
  // When the queue was first found full since the last progress; the clock
  // is read only then, as the queue almost always has room.
  std::optional<steady_clock::time_point> stallStart;
  while (!bytes.empty()) {
    const ssize_t n = SerialCalls().write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      stallStart.reset();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      const int error = errno;
      if (MeansDeviceGone(error)) return Gone(error);
      return Fail(SystemError(error));
    }
    // The output queue is full: wait until the device takes more.
    const auto now = steady_clock::now();
    if (!stallStart) stallStart = now;
    const auto stalled = std::chrono::duration_cast<milliseconds>(now - *stallStart);
    if (stalled >= kWriteStallLimit) return Fail(WriteStallError());
    const milliseconds wait = std::min(kPresenceCycle, kWriteStallLimit - stalled);
    auto events = WaitFor(POLLOUT, wait, now + wait);
    if (!events) return Fail(events.error());
    if (*events & (POLLHUP | POLLERR | POLLNVAL)) return Gone(EIO);
    if (*events == 0) {
      if (auto present = CheckPresent(); !present) {
        (void)Close();
        return Fail(present.error().message, ErrorKind::Lost);
      }
    }
  }
  return {};
}

Result<std::size_t> PosixSerialPort::Read(std::span<char> into, Deadline deadline) {
  if (fd_ < 0) return Fail(SystemError(EBADF));
  if (into.empty()) return Fail(SystemError(EINVAL));
  // The wait comes before the read: a reply is rarely there the moment its
  // command has gone out, and a read that finds nothing would cost a system
  // call on every exchange. Bytes already waiting end the wait at once.
  bool hungUp = false;  // poll reported a hang-up or an error: an empty read then means the device is gone
  for (;;) {
    // One clock reading per wait: the reply's deadline and the cycle's end
    // both come from it.
    const auto now = steady_clock::now();
    const milliseconds wait =
        std::clamp(std::chrono::ceil<milliseconds>(deadline - now), milliseconds(0), kPresenceCycle);
    auto events = WaitFor(POLLIN, wait, now + wait);
    if (!events) return Fail(events.error());
    if (*events == 0) {
      if (auto present = CheckPresent(); !present) {
        (void)Close();
        return Fail(present.error().message, ErrorKind::Lost);
      }
      if (steady_clock::now() >= deadline) return Fail(ReadTimeoutError());
      continue;
    }
    hungUp = (*events & (POLLHUP | POLLERR | POLLNVAL)) != 0;

    for (;;) {
      const ssize_t n = SerialCalls().read(fd_, into.data(), into.size());
      if (n > 0) return static_cast<std::size_t>(n);
      if (n == 0) {
        // End of file on a terminal: it was hung up.
        return Gone(EIO);
      }
      const int error = errno;
      if (error == EINTR) continue;
      if (error != EAGAIN && error != EWOULDBLOCK) {
        if (MeansDeviceGone(error)) return Gone(error);
        return Fail(SystemError(error));
      }
      if (hungUp) return Gone(EIO);  // woken up with nothing to read: hung up
      // Woken up for input that was not there: the deadline still holds.
      if (steady_clock::now() >= deadline) return Fail(ReadTimeoutError());
      break;
    }
  }
}

Result<void> PosixSerialPort::Drain() {
  if (fd_ < 0) return Fail(SystemError(EBADF));
  const int fd = fd_;
  const auto drain = SerialCalls().tcdrain;
  const auto flush = SerialCalls().tcflush;
  // tcdrain waits as long as the device takes nothing; discarding the output
  // queue releases it when the stall limit has passed.
  const std::optional<int> error = RunBounded(
      [fd, drain] {
        int rc = 0;
        do rc = drain(fd);
        while (rc != 0 && errno == EINTR);
        return rc == 0 ? 0 : errno;
      },
      kWriteStallLimit, [fd, flush] { (void)flush(fd, TCOFLUSH); });
  if (!error) return Fail(WriteStallError());
  if (*error == 0) return {};
  if (MeansDeviceGone(*error)) return Gone(*error);
  return Fail(SystemError(*error));
}

Result<void> PosixSerialPort::Close() {
  if (fd_ < 0) return {};
  // A pseudo-terminal keeps its exclusive flag after the last close; clear it
  // so that the same port can be opened again. The lock goes with the descriptor.
  (void)::ioctl(fd_, TIOCNXCL);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) return Fail(SystemError(errno));
  return {};
}

// Closes the descriptor of a port that failed to open and returns the error.
unexpected<Error> Abandon(int fd, Error error) {
  (void)::ioctl(fd, TIOCNXCL);
  (void)::close(fd);
  return Fail(std::move(error));
}

}  // namespace

SerialPosixCalls& SerialCalls() {
  static constinit SerialPosixCalls calls{::poll, ::read, ::write, ::tcgetattr, ::tcsetattr, ::tcdrain, ::tcflush};
  return calls;
}

Result<std::unique_ptr<SerialPort>> OpenSerialPort(const std::string& name, const LineSettings& settings) {
  const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    if (error == EBUSY) return Fail("Serial port busy");
    if (error == ENOENT || error == ENODEV || error == ENXIO) return Fail("Serial port not found");
    return Fail(SystemError(error));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    (void)::close(fd);
    if (error == EWOULDBLOCK) return Fail("Serial port busy");
    return Fail(SystemError(error));
  }
  if (::ioctl(fd, TIOCEXCL) != 0) {
    const int error = errno;
    (void)::close(fd);
    if (error == ENOTTY || error == EINVAL) return Fail("Invalid serial port");
    return Fail(SystemError(error));
  }

  termios tio{};
  if (!GetSettings(fd, tio)) return Abandon(fd, Error{"Invalid serial port"});
  if (!MakeRaw(tio, settings) || !ApplySettings(fd, tio)) {
    return Abandon(fd, Error{"Invalid serial port"});
  }

  // Assert DTR and RTS; a device without modem lines (a pseudo-terminal) is fine.
  const int lines = TIOCM_DTR | TIOCM_RTS;
  if (::ioctl(fd, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL) {
    return Abandon(fd, SystemError(errno));
  }
  return std::unique_ptr<SerialPort>(std::make_unique<PosixSerialPort>(fd));
}

}  // namespace programmer

#include "platform/read_file.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace programmer {
namespace {

unexpected<Error> FileError(const char* step, const std::string& path, int error) {
  return Fail(std::string(step) + " " + path + ": " + std::strerror(error));
}

static_assert(kPipeWriterWait == std::chrono::seconds(5), "the writer wait's error names the limit");

// How often a FIFO without a writer is looked at again: a writer that opens
// it and writes nothing yet wakes no poll.
constexpr std::chrono::milliseconds kWriterProbeInterval{50};

// Waits for a process to open the FIFO (opened without blocking) for
// writing, as a blocking open would, but no longer than kPipeWriterWait.
// Whether a writer holds the pipe shows only in a read: no data and a writer
// give EAGAIN, no writer gives 0, data gives its first byte, which is
// returned. A writer that came and went leaves a hang-up behind, and the
// reads then give what it wrote and the end.
Result<std::optional<std::uint8_t>> AwaitWriter(int fd, const std::string& path) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + kPipeWriterWait;
  for (;;) {
    std::uint8_t first = 0;
    const ssize_t got = ::read(fd, &first, 1);
    if (got == 1) return first;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
    if (got < 0 && errno != EINTR) return FileError("read", path, errno);
    if (got < 0) continue;

    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd watch{fd, POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(std::clamp(left, std::chrono::milliseconds(0),
                                                                    kWriterProbeInterval).count()));
    if (ready > 0 && (watch.revents & POLLHUP) != 0) return std::nullopt;
    if (ready == 0 && Clock::now() >= deadline) {
      return Fail("open " + path + ": No process opened the pipe for writing within 5 s");
    }
  }
}

}  // namespace

Result<FileReader> FileReader::Open(const std::string& path) {
  // Without blocking: a FIFO's open would otherwise wait for a writer for ever.
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FileError("open", path, errno != 0 ? errno : ENOENT);
  FileReader reader(path, fd);

  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode)) {
    auto first = AwaitWriter(fd, path);
    if (!first) return Fail(first.error());
    reader.pending_ = *first;
  }
  // From here on a read waits until data or the end comes.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) return FileError("open", path, errno);
  return reader;
}

Result<std::size_t> FileReader::Read(std::span<std::uint8_t> into) {
  if (pending_ && !into.empty()) {
    into[0] = *pending_;
    pending_.reset();
    return 1;
  }
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle_), into.data(), into.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return FileError("read", path_, errno != 0 ? errno : EIO);
  }
}

FileReader::~FileReader() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

}  // namespace programmer

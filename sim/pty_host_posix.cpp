#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>

#include "sim/pty_host.hpp"

namespace sim {
namespace {

using Clock = LinkPacer::Clock;

// The longest the serving thread sleeps with nothing to do; it wakes at once
// for bytes, due replies and requests.
constexpr std::chrono::milliseconds kIdleWait{250};
// Should the master ever report a hang-up (it cannot while the host holds a
// slave descriptor), it is left out of the wait this long instead of spinning.
constexpr std::chrono::milliseconds kHangupPause{50};

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

struct PendingReply {
  Clock::time_point due;
  std::string bytes;
};

timespec ToTimespec(std::chrono::nanoseconds wait) {
  wait = std::max(wait, std::chrono::nanoseconds(0));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
  return {static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())};
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

PtyHost::PtyHost(std::shared_ptr<TargetModel> model, PtyHostOptions options, PtyHostReplug replug)
    : model_(std::move(model)), options_(std::move(options)), replug_(std::move(replug)) {}

PtyHost::~PtyHost() {
  Stop();
  CloseFd(wake_[0]);
  CloseFd(wake_[1]);
}

expected<std::unique_ptr<PtyHost>, std::string> PtyHost::Start(std::shared_ptr<TargetModel> model,
                                                                     PtyHostOptions options, PtyHostReplug replug) {
  std::unique_ptr<PtyHost> host(new PtyHost(std::move(model), std::move(options), std::move(replug)));
  if (auto opened = host->Open(); !opened) return unexpected(opened.error());
  host->thread_ = std::thread([raw = host.get()] { raw->Serve(); });
  return host;
}

expected<void, std::string> PtyHost::Open() {
  if (auto opened = OpenDevice(); !opened) return opened;
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return unexpected(SystemError("pipe"));
  return Link();
}

expected<void, std::string> PtyHost::OpenDevice() {
  // Close-on-exec from the start where the system takes the flag here (Linux
  // does): a child another thread starts meanwhile must not keep the device.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return unexpected(SystemError("posix_openpt"));
  if (::fcntl(master_, F_SETFD, FD_CLOEXEC) != 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    return unexpected(SystemError("pseudo-terminal set-up"));
  }
  char name[PATH_MAX];
  if (::ptsname_r(master_, name, sizeof name) != 0) return unexpected(SystemError("ptsname"));
  {
    std::lock_guard lock(mutex_);
    slavePath_ = name;
  }
  const int flags = ::fcntl(master_, F_GETFL);
  if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
    return unexpected(SystemError("pseudo-terminal set-up"));
  }

  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) return unexpected(SystemError(slavePath_));
  termios settings{};
  if (::tcgetattr(slave_, &settings) != 0) return unexpected(SystemError("tcgetattr " + slavePath_));
  ::cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  ::cfsetispeed(&settings, B115200);
  ::cfsetospeed(&settings, B115200);
  if (::tcsetattr(slave_, TCSANOW, &settings) != 0) return unexpected(SystemError("tcsetattr " + slavePath_));
  return {};
}

expected<void, std::string> PtyHost::Link() {
  if (!options_.linkPath.empty()) {
    struct stat existing {};
    if (::lstat(options_.linkPath.c_str(), &existing) == 0) {
      if (!S_ISLNK(existing.st_mode)) return unexpected(options_.linkPath + ": exists and is not a symlink");
      if (::unlink(options_.linkPath.c_str()) != 0) return unexpected(SystemError(options_.linkPath));
    }
    if (::symlink(slavePath_.c_str(), options_.linkPath.c_str()) != 0) {
      return unexpected(SystemError(options_.linkPath));
    }
    linked_ = true;
  }
  return {};
}

void PtyHost::Serve() {
  LinkPacer pacer(options_.timing, Clock::now());
  std::deque<PendingReply> pending;
  std::string out;
  char buffer[4096];
  Clock::time_point masterPausedUntil{};

  // The link goes before the device: a name that still resolves then always
  // reaches this terminal, never one that another process got its number for.
  const auto unplug = [&] {
    model_->Unplug();
    RemoveLink();
    CloseDevice();
    pending.clear();
    out.clear();
    {
      std::lock_guard lock(mutex_);
      unplugged_ = true;
    }
    unpluggedChanged_.notify_all();
    if (replug_.unplugged) replug_.unplugged();
  };

  // The device leaves the bus and comes back on a new pseudo-terminal; a
  // new one that cannot be opened is an unplugged device.
  const auto replug = [&] {
    RemoveLink();
    CloseDevice();
    if (!OpenDevice() || !Link()) {
      unplug();
      return;
    }
    if (replug_.replugged) replug_.replugged(slavePath_);
  };

  for (;;) {
    Clock::time_point now = Clock::now();
    while (!pending.empty() && pending.front().due <= now) {
      out += pending.front().bytes;
      pending.pop_front();
    }
    if (!out.empty() && master_ >= 0) {
      const ssize_t written = ::write(master_, out.data(), out.size());
      if (written > 0) {
        out.erase(0, static_cast<std::size_t>(written));
      } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
        out.clear();
      }
    }

    std::chrono::nanoseconds wait = kIdleWait;
    if (!pending.empty()) wait = std::min(wait, std::chrono::nanoseconds(pending.front().due - now));
    const bool watchMaster = master_ >= 0 && now >= masterPausedUntil;
    pollfd fds[2] = {{wake_[0], POLLIN, 0},
                     {watchMaster ? master_ : -1, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0}};
    const timespec timeout = ToTimespec(wait);
    if (::ppoll(fds, 2, &timeout, nullptr) < 0) {
      if (errno == EINTR) continue;
      return;
    }

    if ((fds[0].revents & POLLIN) != 0) {
      char request = 0;
      while (::read(wake_[0], &request, 1) == 1) {
        if (request == 'q') {
          // What the program sent before the stop belongs in the transcript,
          // though a stop can come before this loop has read it.
          ssize_t got = 0;
          while (master_ >= 0 && (got = ::read(master_, buffer, sizeof buffer)) > 0) {
            (void)model_->Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
          }
          return;
        }
        if (request == 'u' && master_ >= 0) unplug();
      }
    }
    if (!watchMaster || master_ < 0) continue;

    if ((fds[1].revents & POLLIN) != 0) {
      const ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got > 0) {
        const auto size = static_cast<std::size_t>(got);
        pacer.ChunkArrived(Clock::now(), size);
        FeedResult result = model_->Feed(std::string_view(buffer, size));
        if (result.unplugged) {
          unplug();
          continue;
        }
        if (result.restarted) {
          // The restarted firmware has nothing to say yet: drop what the
          // program has not read.
          pending.clear();
          out.clear();
          if (replug_.atRestart) {
            replug();
          } else {
            ::tcflush(slave_, TCIFLUSH);
          }
          continue;
        }
        for (Reply& reply : result.replies) {
          pending.push_back({pacer.ReplyDue(reply.commandEnd, reply.bytes.size()), std::move(reply.bytes)});
        }
        continue;
      }
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    }
    if ((fds[1].revents & (POLLHUP | POLLERR | POLLIN)) != 0) masterPausedUntil = Clock::now() + kHangupPause;
  }
}

void PtyHost::Request(char what) {
  while (::write(wake_[1], &what, 1) < 0 && errno == EINTR) {
  }
}

void PtyHost::Unplug() {
  if (unplugged_.load()) return;
  if (thread_.joinable()) {
    Request('u');
    std::unique_lock lock(mutex_);
    // The thread answers within one wake-up; the bound only guards a bug.
    unpluggedChanged_.wait_for(lock, std::chrono::seconds(5), [this] { return unplugged_.load(); });
    return;
  }
  model_->Unplug();
  RemoveLink();
  CloseDevice();
  unplugged_ = true;
}

void PtyHost::Stop() {
  if (thread_.joinable()) {
    Request('q');
    thread_.join();
  }
  RemoveLink();
  CloseDevice();
  ReleaseNumbers();
}

void PtyHost::CloseDevice() {
  CloseFd(master_);
  if (slave_ >= 0) goneSlaves_.push_back(slave_);
  slave_ = -1;
}

void PtyHost::ReleaseNumbers() {
  for (int& fd : goneSlaves_) CloseFd(fd);
  goneSlaves_.clear();
}

void PtyHost::RemoveLink() {
  if (!linked_) return;
  linked_ = false;
  char target[PATH_MAX];
  const ssize_t size = ::readlink(options_.linkPath.c_str(), target, sizeof target - 1);
  // Only our own link goes; something else may have taken the name meanwhile.
  if (size >= 0 && std::string_view(target, static_cast<std::size_t>(size)) == slavePath_) {
    ::unlink(options_.linkPath.c_str());
  }
}

}  // namespace sim

#pragma once
// A pseudo-terminal for serial tests: the test plays the device on the master
// side while the code under test opens the slave by its path. The pair keeps
// a slave descriptor of its own so that the master outlives the port's closes,
// as a real device outlives a program that closes and reopens it.
//
// The slave's /dev/pts name is the system's: once the pair is unplugged, any
// process may get the same number for a terminal of its own. A test that asks
// for the port after the unplug uses link(), a name of the pair's own that
// goes with the device.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/temp_folder.hpp"
#include "support/wait_until.hpp"

namespace programmer::testing {

class PtyPair {
 public:
  PtyPair() {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    // A child the test starts must not hold the device: its copy would keep
    // the terminal from hanging up at the unplug.
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    path_ = name;
    std::filesystem::create_symlink(path_, link_);
    termios tio{};
    ::tcgetattr(slave_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave_, TCSANOW, &tio);
  }
  ~PtyPair() { Unplug(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& path() const { return path_; }
  // A link to the slave in a folder of the pair's own; gone once unplugged.
  const std::string& link() const { return link_; }
  int master() const { return master_; }
  int slave() const { return slave_; }

  // What the device sends to the port.
  void Send(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = ::write(master_, bytes.data(), bytes.size());
      if (n <= 0) throw std::runtime_error("pty write failed");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Sends the bytes and waits (at most a second) until the port side has all
  // of them queued, so that the port's next read takes them in one piece;
  // fails when they are not queued by then.
  [[nodiscard]] ::testing::AssertionResult SendQueued(std::string_view bytes) const {
    Send(bytes);
    return WaitUntil(
        [&] {
          int queued = 0;
          return ::ioctl(slave_, FIONREAD, &queued) == 0 && queued >= static_cast<int>(bytes.size());
        },
        std::chrono::seconds(1), "the sent bytes queued at the port");
  }

  // What the port sent to the device: `count` bytes, or fewer when nothing
  // more arrives within `quiet`.
  std::string Receive(std::size_t count, std::chrono::milliseconds quiet = std::chrono::milliseconds(1000)) const {
    std::string got;
    char buffer[4096];
    while (got.size() < count) {
      pollfd entry{master_, POLLIN, 0};
      if (::poll(&entry, 1, static_cast<int>(quiet.count())) <= 0) break;
      const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - got.size()));
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  // The device goes away: its link and the slave path disappear and the port hangs up.
  void Unplug() {
    std::error_code ignored;
    std::filesystem::remove(link_, ignored);
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    slave_ = master_ = -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  TempFolder folder_{"pty"};
  std::string link_ = folder_.File("port");
};

}  // namespace programmer::testing

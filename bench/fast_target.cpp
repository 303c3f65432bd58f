#include "fast_target.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "bare_loop.hpp"

extern char** environ;

namespace bench {
namespace {

constexpr int kSlaveFd = 4;
constexpr int kFinishWaitMs = 2000;  // after the program ended

std::string SystemText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::expected<FastTarget, std::string> FastTarget::Start(const std::vector<std::string>& childArgs) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return std::unexpected(SystemText("posix_openpt"));
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    ::close(master);
    return std::unexpected(SystemText("unlockpt"));
  }
  FastTarget target;
  target.slavePath_ = ::ptsname(master);
  const int slave = ::open(target.slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio{};
  if (slave < 0 || ::tcgetattr(slave, &tio) != 0) {
    ::close(master);
    return std::unexpected(SystemText(target.slavePath_.c_str()));
  }
  // Raw from the start, so nothing is echoed before the program sets the port up.
  ::cfmakeraw(&tio);
  ::tcsetattr(slave, TCSANOW, &tio);
  int report[2];
  int hold[2];
  if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) {
    ::close(master);
    ::close(slave);
    return std::unexpected(SystemText("pipe"));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, hold[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, report[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, master, kFastTargetMasterFd);
  posix_spawn_file_actions_adddup2(&actions, slave, kSlaveFd);
  std::vector<std::string> words{"/proc/self/exe", "fast-target"};
  words.insert(words.end(), childArgs.begin(), childArgs.end());
  std::vector<char*> args;
  for (std::string& word : words) args.push_back(word.data());
  args.push_back(nullptr);
  const int spawned = ::posix_spawn(&target.pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  for (const int fd : {master, slave, report[1], hold[0]}) ::close(fd);
  target.report_ = report[0];
  target.hold_ = hold[1];
  if (spawned != 0) {
    target.pid_ = -1;
    return std::unexpected(std::string("spawn: ") + std::strerror(spawned));
  }
  return target;
}

FastTarget::FastTarget(FastTarget&& other) noexcept
    : slavePath_(std::move(other.slavePath_)),
      pid_(std::exchange(other.pid_, -1)),
      report_(std::exchange(other.report_, -1)),
      hold_(std::exchange(other.hold_, -1)) {}

FastTarget::~FastTarget() {
  if (hold_ >= 0) ::close(hold_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (report_ >= 0) ::close(report_);
}

std::string FastTarget::Finish() {
  // The verdict is one line, written once the script is through.
  std::string verdict;
  pollfd entry{report_, POLLIN, 0};
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFinishWaitMs);
  while (verdict.empty() || verdict.back() != '\n') {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    const int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return "the target did not get the whole script within 2 s";
    char text[256];
    const ssize_t n = ::read(report_, text, sizeof text);
    if (n <= 0) return "the target ended without a verdict";
    verdict.append(text, static_cast<std::size_t>(n));
  }
  ::close(hold_);
  hold_ = -1;
  verdict.pop_back();
  return verdict;
}

int ServeScript(const Script& script, int masterFd) {
  char buffer[4096];
  std::size_t held = 0;
  std::size_t index = 0;
  std::string verdict;
  for (const Step& step : script) {
    ++index;
    const std::string& command = step.command;
    while (held < command.size()) {
      const ssize_t n = ::read(masterFd, buffer + held, sizeof buffer - held);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        verdict = "the link ended before command " + std::to_string(index) + " (\"" + command + "\")";
        break;
      }
      held += static_cast<std::size_t>(n);
    }
    if (!verdict.empty()) break;
    if (std::string_view(buffer, command.size()) != command) {
      verdict = "command " + std::to_string(index) + " of " + std::to_string(script.size()) + ": took \"" +
                std::string(buffer, command.size()) + "\", expected \"" + command + "\"";
      break;
    }
    held -= command.size();
    std::memmove(buffer, buffer + command.size(), held);
    if (!step.reply.empty() && !WriteAll(masterFd, step.reply)) {
      verdict = "the reply to command " + std::to_string(index) + " could not be written";
      break;
    }
  }
  verdict += '\n';
  (void)WriteAll(STDOUT_FILENO, verdict);
  char ignored;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, &ignored, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
  }
}

}  // namespace bench

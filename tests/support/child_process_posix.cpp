#include "support/child_process_posix.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "support/emulator_posix.hpp"

extern char** environ;

namespace programmer::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// This process's environment with `overrides` set, as "NAME=value" entries.
std::vector<std::string> EnvironmentWith(const ChildEnvironment& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (!overrides.contains(text.substr(0, text.find('=')))) entries.push_back(text);
  }
  for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
  return entries;
}

// The texts as the null-terminated array that exec takes; points into `texts`.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

ChildCommand CommandFor(const std::vector<std::string>& argv) {
  return ChildCommand{argv.at(0), std::vector<std::string>(argv.begin() + 1, argv.end()), {}, "", {}};
}

}  // namespace

ChildProcess::ChildProcess(const ChildCommand& command) : start_(Clock::now()) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return;
  }
  std::vector<std::string> words = {command.name.empty() ? command.program : command.name};
  words.insert(words.end(), command.args.begin(), command.args.end());
  ExecCommand exec = ThroughEmulator(command.program, std::move(words));
  std::vector<std::string> environment = EnvironmentWith(command.environment);
  const std::vector<char*> args = Pointers(exec.argv);
  const std::vector<char*> envp = Pointers(environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  pid_t pid = -1;
  // posix_spawn reports a failed exec only where its child shares this
  // process's memory until the exec; under an emulator's plain fork it
  // succeeds and the child ends with 127. A path that names nothing runnable
  // is therefore found out here.
  const bool runnable = exec.file.find('/') == std::string::npos || ::access(exec.file.c_str(), X_OK) == 0;
  const int spawned =
      runnable ? ::posix_spawnp(&pid, exec.file.c_str(), &actions, nullptr, args.data(), envp.data()) : ENOENT;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return;
  }
  pid_ = pid;
  fds_[0] = out[0];
  fds_[1] = err[0];
  result_.started = true;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) : ChildProcess(CommandFor(argv)) {}

ChildProcess::ChildProcess(pid_t pid, int outFd, int errFd) : pid_(pid), start_(Clock::now()) {
  fds_[0] = outFd;
  fds_[1] = errFd;
  result_.started = true;
}

ChildProcess::~ChildProcess() {
  if (result_.started && !reaped_) {
    ::kill(pid_, SIGKILL);
    Reap(0);
  }
  for (int fd : fds_) {
    if (fd >= 0) ::close(fd);
  }
}

void ChildProcess::Signal(int signal) const {
  if (result_.started && !reaped_) ::kill(pid_, signal);
}

bool ChildProcess::Pump(Clock::time_point deadline) {
  if (fds_[0] < 0 && fds_[1] < 0) return false;
  const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  pollfd entries[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
  const int ready = ::poll(entries, 2, static_cast<int>(left.count()));
  if (ready < 0) return errno == EINTR;
  std::string* sinks[2] = {&result_.out, &result_.err};
  for (int i = 0; i < 2; ++i) {
    if (fds_[i] < 0 || entries[i].revents == 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fds_[i], buffer, sizeof buffer);
    if (n > 0) {
      sinks[i]->append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      ::close(fds_[i]);
      fds_[i] = -1;
    }
  }
  return fds_[0] >= 0 || fds_[1] >= 0;
}

void ChildProcess::Reap(int options) {
  int status = 0;
  pid_t done = -1;
  while ((done = ::waitpid(pid_, &status, options)) < 0 && errno == EINTR) {
  }
  if (done != pid_) return;
  reaped_ = true;
  result_.exitCode = static_cast<unsigned long>(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  result_.elapsed = Clock::now() - start_;
}

std::string ChildProcess::ReadLine(milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (const std::size_t end = result_.out.find('\n', lineStart_); end != std::string::npos) {
      std::string line = result_.out.substr(lineStart_, end - lineStart_);
      lineStart_ = end + 1;
      return line;
    }
    if (fds_[0] < 0 || !Pump(deadline)) return {};
  }
}

std::optional<int> ChildProcess::Wait(milliseconds limit) {
  if (!result_.started) return std::nullopt;
  const auto deadline = Clock::now() + limit;
  while (Pump(deadline)) {
  }
  // Both outputs have ended; the child ends with them or soon after.
  while (!reaped_ && Clock::now() < deadline) {
    Reap(WNOHANG);
    if (!reaped_) std::this_thread::sleep_for(milliseconds(2));
  }
  if (!reaped_) {
    result_.timedOut = true;
    ::kill(pid_, SIGKILL);
    Reap(0);
  }
  if (result_.timedOut) return std::nullopt;
  return static_cast<int>(result_.exitCode);
}

ChildResult RunChild(const ChildCommand& command) {
  ChildProcess child(command);
  child.Wait(command.limit);
  return child.Result();
}

}  // namespace programmer::testing

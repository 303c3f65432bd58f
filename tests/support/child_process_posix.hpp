#pragma once
// A child process that a test talks to while it runs (reads its output line
// by line, signals it) before it waits for its end. RunChild is this class
// started and waited for at once; the same pipe and time-out rules hold.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.hpp"

namespace programmer::testing {

class ChildProcess {
 public:
  // Starts command.program (looked up in PATH when it has no slash) with
  // posix_spawnp: nothing runs in the child before the new program but the
  // spawn's own steps, so it is safe in a process with threads.
  explicit ChildProcess(const ChildCommand& command);
  // Starts argv[0] with argv.
  explicit ChildProcess(const std::vector<std::string>& argv);
  // Takes over a child started elsewhere (a fork of its own) whose standard
  // output and error are the write ends of the pipes `outFd` and `errFd`.
  ChildProcess(pid_t pid, int outFd, int errFd);
  // Kills and reaps a child still running.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return result_.started; }
  void Signal(int signal) const;

  // The next line of standard output, without its line end; empty when none
  // comes within `limit`. Standard error is drained meanwhile.
  std::string ReadLine(std::chrono::milliseconds limit = std::chrono::seconds(5));

  // Waits for the child's end, collecting the rest of both outputs; kills it
  // when `limit` passes first. The exit code, or nothing when it was killed.
  std::optional<int> Wait(std::chrono::milliseconds limit = std::chrono::seconds(10));

  const std::string& Stdout() const { return result_.out; }
  const std::string& Stderr() const { return result_.err; }
  // Everything about the child once Wait has returned.
  const ChildResult& Result() const { return result_; }

 private:
  // One wait on both pipes until `deadline`, appending what arrives; false
  // once both are at their end or the deadline has passed.
  bool Pump(std::chrono::steady_clock::time_point deadline);
  void Reap(int options);

  pid_t pid_ = -1;
  int fds_[2] = {-1, -1};  // standard output, standard error
  bool reaped_ = false;
  std::size_t lineStart_ = 0;  // how much of the output ReadLine has handed out
  std::chrono::steady_clock::time_point start_;
  ChildResult result_;
};

}  // namespace programmer::testing

#pragma once
// The fastest target a script allows: a process of its own on the master side
// of a pseudo-terminal that takes each of the script's commands in turn with a
// blocking read, compares it and writes the script's reply, with plain system
// calls and nothing else. Against it, what a run costs beyond the floor is the
// host side's own.

#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

#include "command_script.hpp"

namespace bench {

// Where the child finds the master side of its pseudo-terminal.
inline constexpr int kFastTargetMasterFd = 3;

class FastTarget {
 public:
  // Opens a pseudo-terminal and starts `programmer-bench fast-target
  // childArgs...` on it; the child's side is ServeScript.
  static std::expected<FastTarget, std::string> Start(const std::vector<std::string>& childArgs);
  FastTarget(FastTarget&& other) noexcept;
  FastTarget& operator=(FastTarget&&) = delete;
  ~FastTarget();  // ends the child if it still runs

  const std::string& PortPath() const { return slavePath_; }

  // Waits at most 2 s for the child to have taken the whole script, then
  // lets it end. Empty when it took exactly the script's commands, else what
  // went wrong.
  std::string Finish();

 private:
  FastTarget() = default;

  std::string slavePath_;
  pid_t pid_ = -1;
  int report_ = -1;  // the child's standard output: its verdict
  int hold_ = -1;    // the child's standard input: it ends when this closes
};

// The child's side: serves the script on the master descriptor masterFd
// (the host's copy of the slave stays open in the child, so the program may
// close and reopen the port). Writes its verdict to standard output (an empty
// line when the last command came as the script says, else the difference)
// and keeps the pseudo-terminal until standard input ends, so that the
// program's last drain never meets a hung-up port. Returns 0.
int ServeScript(const Script& script, int masterFd);

}  // namespace bench

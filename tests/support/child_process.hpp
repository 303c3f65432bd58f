#pragma once
// The one way tests start a program: as a child process with the null device
// as its standard input, its standard output and error collected through
// pipes that are drained together (a child that fills one never blocks on
// it), and one time-out rule: a child still running at its time limit is
// killed, reaped and reported as timed out. One implementation per platform.

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace programmer::testing {

using ChildEnvironment = std::map<std::string, std::string>;

struct ChildCommand {
  std::string program;            // the file to run; looked up as a shell would when it is a bare name
  std::vector<std::string> args;  // its arguments, after its name
  ChildEnvironment environment;   // variables set in its environment, over this process's own
  std::string name;               // the name it is started with; the program's path when empty
  std::chrono::milliseconds limit = std::chrono::seconds(60);
};

struct ChildResult {
  bool started = false;
  bool timedOut = false;       // still running at its time limit: killed
  unsigned long exitCode = 0;  // as the system reports it; on POSIX 0 to 255, or 128 + the signal that ended it
  std::string out;
  std::string err;
  std::chrono::steady_clock::duration elapsed{};  // from its start until it was reaped
};

ChildResult RunChild(const ChildCommand& command);

inline ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                            const ChildEnvironment& environment = {}, unsigned long timeoutMs = 60000) {
  return RunChild(ChildCommand{program, args, environment, "", std::chrono::milliseconds(timeoutMs)});
}

}  // namespace programmer::testing

#pragma once
// Runs a program as a child process with extra environment variables and
// collects its exit code, standard output and standard error byte for byte.

#include <map>
#include <string>
#include <vector>

namespace programmer::testing {

struct ChildResult {
  bool started = false;
  bool timedOut = false;  // ended by the test after its time ran out
  unsigned long exitCode = 0;
  std::string out;
  std::string err;
};

// The full path of a file next to the running test executable.
std::string BesideThisExecutable(const std::string& fileName);

// True when the process runs under Wine (which imitates parts of Windows).
bool RunningUnderWine();

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& environment = {},
                     unsigned long timeoutMs = 60000);

}  // namespace programmer::testing

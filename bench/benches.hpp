#pragma once
// The benchmarks of programmer-bench. Each prints a Markdown section with its
// figures to standard output and returns the exit status: 0 when it ran (a
// goal that is not met is reported, not failed), 1 when a run went wrong.

#include <string>

namespace bench {

struct BenchOptions {
  int runs = 5;
  bool pace = false;      // the simulated link keeps the real link's timing
  bool withBare = false;  // with pacing: also time the bare loop
  std::string workDir = "/tmp";
  std::string profileOut;  // replies: also one run of the tool under callgrind, its output written here
  std::string tool = PG_BIN_DIR "/programmer-demo";  // replies: the front end to time (another build's, to compare)
};

int ProgramBench(const BenchOptions& options);
int FrontEndBench(const BenchOptions& options);
int DspBench(const BenchOptions& options);
int PackageBench(const BenchOptions& options);
int ReplyCostBench(const BenchOptions& options);
// The child sides of ReplyCostBench: the fast target on descriptor 3, and the
// bare loop on the port, which prints its wall time less the pauses and its
// CPU time (total, user) for the exchanges.
int FastTargetChild();
int BareLoopChild(const std::string& portPath);
// The child side of PackageBench: reads one package and prints its timing.
int ReadPackageChild(const std::string& path);
// Writes the large package to path in a process of its own, so that the
// benchmark's process stays small, and prints the content size.
int WritePackageChild(const std::string& path, const std::string& imageSize);

}  // namespace bench

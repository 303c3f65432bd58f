#pragma once
// Clocks, child processes and summaries for the benchmarks.

#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// User plus system CPU time of the calling thread, in seconds.
double ThreadCpuSeconds();

// CPU time of the whole process so far, in seconds.
struct ProcessCpu {
  double user = 0;   // in the program's own code
  double total = 0;  // user plus system
};
ProcessCpu ProcessCpuSeconds();

// The median; the mean of the middle two for an even count.
double Median(std::vector<double> values);

// The first three fields of /proc/loadavg ("1.52 1.20 0.98").
std::string LoadAverage();

// A finished child process: wall time from spawn to reap, its own CPU time
// and peak resident memory as the kernel accounted them.
struct ChildRun {
  double wallSeconds = 0;
  double cpuSeconds = 0;     // user plus system
  double userSeconds = 0;    // of which in the program's own code
  long maxRssKiB = 0;
  int exitStatus = -1;  // -1 also when it was killed by a signal
};

// Runs argv[0] (looked up in PATH) with its standard output sent to
// stdoutPath (or /dev/null when empty) and standard error to /dev/null.
//
// The kernel carries the peak memory of the address space a process had
// before its exec into the figure it reports for it, and a spawn from this
// process would start from this (large) one. So the child is started by a
// small helper, a fresh exec of this program (MeasureChildMain), which forks,
// execs argv, reaps it and reports its figures back.
std::expected<ChildRun, std::string> RunChild(const std::vector<std::string>& argv,
                                              const std::string& stdoutPath = {});

// The helper's side: args are stdoutPath and then argv. Writes one line,
// "wall cpu user maxrss status", to its standard output.
int MeasureChildMain(const std::vector<std::string>& args);

// Seconds as milliseconds with one decimal.
std::string Ms(double seconds);

}  // namespace bench

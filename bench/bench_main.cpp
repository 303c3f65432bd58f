// programmer-bench: see benches.hpp.
//
//   programmer-bench program [--runs N] [--pace [--with-bare]]
//   programmer-bench frontend [--runs N]
//   programmer-bench dsp [--runs N]
//   programmer-bench package [--runs N]
//   programmer-bench replies [--runs N] [--profile CALLGRIND_OUT] [--tool PROGRAMMER_DEMO]
//   (all take --work-dir DIR for their temporary files, default /tmp)

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benches.hpp"
#include "measure.hpp"
#include "core/log.hpp"

namespace {

constexpr const char* kUsage =
    "usage: programmer-bench program|frontend|dsp|package|replies [--runs N] [--pace] [--with-bare] [--profile FILE] [--tool FILE] [--work-dir DIR]\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return std::fputs(kUsage, stderr), 2;
  if (args[0] == "read-package" && args.size() == 2) return bench::ReadPackageChild(args[1]);
  if (args[0] == "write-package" && args.size() == 3) return bench::WritePackageChild(args[1], args[2]);
  if (args[0] == "fast-target" && args.size() == 1) return bench::FastTargetChild();
  if (args[0] == "bare-loop" && args.size() == 2) return bench::BareLoopChild(args[1]);
  if (args[0] == "measure-child") return bench::MeasureChildMain({args.begin() + 1, args.end()});

  bench::BenchOptions options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--runs" && i + 1 < args.size()) {
      options.runs = std::atoi(args[++i].c_str());
    } else if (args[i] == "--pace") {
      options.pace = true;
    } else if (args[i] == "--with-bare") {
      options.withBare = true;
    } else if (args[i] == "--tool" && i + 1 < args.size()) {
      options.tool = args[++i];
    } else if (args[i] == "--profile" && i + 1 < args.size()) {
      options.profileOut = args[++i];
    } else if (args[i] == "--work-dir" && i + 1 < args.size()) {
      options.workDir = args[++i];
    } else {
      return std::fputs(kUsage, stderr), 2;
    }
  }
  if (options.runs < 1) return std::fputs(kUsage, stderr), 2;

  // The front end's level without -v: only errors are written.
  programmer::SetLogLevel(programmer::LogLevel::Error);
  if (args[0] == "program") return bench::ProgramBench(options);
  if (args[0] == "frontend") return bench::FrontEndBench(options);
  if (args[0] == "dsp") return bench::DspBench(options);
  if (args[0] == "package") return bench::PackageBench(options);
  if (args[0] == "replies") return bench::ReplyCostBench(options);
  return std::fputs(kUsage, stderr), 2;
}

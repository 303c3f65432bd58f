// The tool's own cost per awaited reply: programmer-demo as a process makes a
// whole update of the 90112-byte image against the fast target (one process
// that answers from the script with plain system calls), beside the bare loop,
// also a process of its own, against a fresh fast target. Both sides' fixed
// pauses are taken off; the floor is the bare loop's exchanges alone (its
// process start and script building are not counted), while the tool's
// figures are its whole process: start, port search, package read, checks
// and every exchange.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bare_loop.hpp"
#include "benches.hpp"
#include "fast_target.hpp"
#include "measure.hpp"
#include "test_image.hpp"

namespace bench {
namespace {

constexpr std::size_t kImageSize = 90112;
constexpr std::uint32_t kProduct = 0x01010001;  // Norvik_RX200
constexpr TargetRegisters kRegisters{kProduct, 0x01020300};  // firmware 1.2.3; the package holds 2.0.0
// Applied to the ratio of the fastest runs, while the CPU goal below is applied to the median of
// user plus system time per reply.
constexpr double kWallGoal = 1.05;
constexpr double kCpuGoalUs = 8.0;

// The update as the front end makes it: the port search's mode query first.
Script UpdateScript() { return ProgrammingScript(TestImage(kImageSize), true, kRegisters); }

std::size_t Exchanges(const Script& script) {
  return static_cast<std::size_t>(
      std::count_if(script.begin(), script.end(), [](const Step& step) { return step.delim != 0; }));
}

// Gives an empty string when the file cannot be opened; the callers then find no success line or
// no figures and report a failure.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// One run of either side. The tool's values come from the kernel's account of its whole process,
// the bare loop's from what that process prints about itself.
struct Figures {
  double seconds = 0;  // wall time less the pauses
  double cpu = 0;      // user plus system
  double user = 0;
};

// With a callgrind output file, the tool runs under callgrind (valgrind on PATH).
std::expected<Figures, std::string> RunTool(const std::string& tool, const std::string& packagePath,
                                            const std::string& outPath, double pauses,
                                            const std::string& callgrindOut = {}) {
  // Each run gets its own target, because a target process serves the script from its beginning.
  auto target = FastTarget::Start({});
  if (!target) return std::unexpected("fast target: " + target.error());
  std::vector<std::string> argv{tool, target->PortPath(), packagePath};
  if (!callgrindOut.empty()) {
    // Put in front, these words make valgrind the program to run, with the tool, its port and the
    // package as its arguments. RunChild finds it through PATH like any other program.
    argv.insert(argv.begin(), {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + callgrindOut});
  }
  auto run = RunChild(argv, outPath);
  if (!run) return std::unexpected("programmer-demo: " + run.error());
  const std::string out = ReadFile(outPath);
  // Both signs are required: a zero exit status and the success message on a line of its own,
  // which the surrounding newlines enforce.
  if (run->exitStatus != 0 || out.find("\nSUCCESS!\n") == std::string::npos) {
    return std::unexpected("programmer-demo exited " + std::to_string(run->exitStatus) + " with:\n" + out +
                           "\nand the target: " + target->Finish());
  }
  // The target has its own say after the tool has exited: a non-empty answer fails the run even
  // though the tool reported success.
  if (std::string wrong = target->Finish(); !wrong.empty()) return std::unexpected("programmer-demo: " + wrong);
  // The pauses taken off are the script's nominal ones, so time overslept stays in the tool's
  // figure: 3.0 s of wall time with 2.5 s of pauses gives 0.5 s. CPU time needs no such
  // correction, since sleeping uses next to none.
  return Figures{run->wallSeconds - pauses, run->cpuSeconds, run->userSeconds};
}

// Takes the figures from the child's output and not from RunChild's, because the latter would
// include process start and script building.
std::expected<Figures, std::string> RunBare(const std::string& outPath) {
  auto target = FastTarget::Start({});
  if (!target) return std::unexpected("fast target: " + target.error());
  auto run = RunChild({"/proc/self/exe", "bare-loop", target->PortPath()}, outPath);
  if (!run) return std::unexpected("bare loop: " + run.error());
  Figures figures;
  const std::string out = ReadFile(outPath);
  if (run->exitStatus != 0 ||
      std::sscanf(out.c_str(), "%lf %lf %lf", &figures.seconds, &figures.cpu, &figures.user) != 3) {
    return std::unexpected("bare loop exited " + std::to_string(run->exitStatus) + " with: " + out);
  }
  if (std::string wrong = target->Finish(); !wrong.empty()) return std::unexpected("bare loop: " + wrong);
  return figures;
}

// The instructions callgrind counted in all, from its output's totals line.
std::expected<double, std::string> CallgrindTotal(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    // The first matching line wins. For "totals: 12345" the text after the space is parsed, and
    // stod stops at the end of the first number, so further columns are ignored.
    if (line.starts_with("totals: ") || line.starts_with("summary: ")) return std::stod(line.substr(line.find(' ') + 1));
  }
  return std::unexpected(path + ": no totals line");
}

// Needs at least one value, since the iterator is dereferenced directly.
double Min(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

}  // namespace

// Builds the script from the same constants as the other side, so both agree on every command. The
// descriptor is a fixed number and must already be open when this process starts.
int FastTargetChild() { return ServeScript(UpdateScript(), kFastTargetMasterFd); }

int BareLoopChild(const std::string& portPath) {
  const Script script = UpdateScript();
  // The script is built before this first reading, so the difference between the two readings
  // covers the replay and not the preparation.
  const ProcessCpu before = ProcessCpuSeconds();
  auto replay = ReplayScript(script, portPath);
  const ProcessCpu after = ProcessCpuSeconds();
  if (!replay) return std::fprintf(stderr, "%s\n", replay.error().c_str()), 1;
  // Elapsed seconds, total CPU and user CPU, in the order in which RunBare parses them.
  std::printf("%.6f %.6f %.6f\n", replay->activeSeconds, after.total - before.total, after.user - before.user);
  return 0;
}

// Alternates tool and bare-loop runs, prints the table and the verdicts, and ends with an optional
// profiled run. Any failed run stops it with status 1, while a missed goal only shows in the text.
int ReplyCostBench(const BenchOptions& options) {
  const std::vector<std::uint8_t> image = TestImage(kImageSize);
  const TempPackage package(options.workDir, image, kProduct);
  const Script script = UpdateScript();
  const double pauses = PauseSeconds(script);
  const double replies = static_cast<double>(Exchanges(script));
  // Shared by both sides: RunChild's helper truncates it at each start, so what is read back
  // belongs to the latest run.
  const std::string outPath = package.Path() + ".out";
  // Taken before the first run, because the runs themselves raise the load.
  const std::string load = LoadAverage();

  std::vector<Figures> tool, bare;
  for (int i = 0; i < options.runs; ++i) {
    auto toolRun = RunTool(options.tool, package.Path(), outPath, pauses);
    if (!toolRun) return std::fprintf(stderr, "%s\n", toolRun.error().c_str()), 1;
    tool.push_back(*toolRun);
    auto bareRun = RunBare(outPath);
    if (!bareRun) return std::fprintf(stderr, "%s\n", bareRun.error().c_str()), 1;
    bare.push_back(*bareRun);
  }
  std::remove(outPath.c_str());

  // Spreads a whole run's seconds over the awaited replies: 0.008 s over 1000 replies is 8 us.
  const auto us = [replies](double seconds) { return seconds / replies * 1e6; };
  std::printf("### Cost per awaited reply, against the fast target\n\n");
  std::printf("programmer-demo as a process updates the %zu-byte image (%zu rows, %.0f awaited replies, port search "
              "included) against the fast target: a process that answers the script's commands with plain system "
              "calls and does nothing else. The floor is the bare loop, a process of its own, making the same "
              "exchanges against a fresh fast target, counted from its first exchange. The fixed pauses (%.1f s) "
              "are taken off both; the tool's figures are its whole process (start, search, package read, checks). "
              "CPU is per awaited reply, as the kernel accounted it: user (the program's own code) and total (user "
              "plus system). Load before: %s.\n\n",
              kImageSize, kImageSize / 256, replies, pauses, load.c_str());
  std::printf("| run | tool ms | bare loop ms | ratio | tool CPU us/reply (user) | bare loop CPU us/reply (user) |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|\n");
  // Median takes one list of numbers, so the fields are split into columns here. Each column's
  // median is its own and may come from a different run than its neighbour's.
  std::vector<double> toolSeconds, bareSeconds, toolCpu, toolUser, bareCpu, bareUser;
  for (std::size_t i = 0; i < tool.size(); ++i) {
    std::printf("| %zu | %s | %s | %.3f | %.1f (%.1f) | %.1f (%.1f) |\n", i + 1, Ms(tool[i].seconds).c_str(),
                Ms(bare[i].seconds).c_str(), tool[i].seconds / bare[i].seconds, us(tool[i].cpu), us(tool[i].user),
                us(bare[i].cpu), us(bare[i].user));
    toolSeconds.push_back(tool[i].seconds);
    bareSeconds.push_back(bare[i].seconds);
    toolCpu.push_back(tool[i].cpu);
    toolUser.push_back(tool[i].user);
    bareCpu.push_back(bare[i].cpu);
    bareUser.push_back(bare[i].user);
  }
  std::printf("| **median** | **%s** | **%s** | **%.3f** | **%.1f (%.1f)** | **%.1f (%.1f)** |\n\n",
              Ms(Median(toolSeconds)).c_str(), Ms(Median(bareSeconds)).c_str(),
              Median(toolSeconds) / Median(bareSeconds), us(Median(toolCpu)), us(Median(toolUser)),
              us(Median(bareCpu)), us(Median(bareUser)));
  // Disturbance from other processes mostly adds time, so the fastest run of each side comes
  // closest to its real cost. 105 ms against 100 ms gives 1.05, which just meets the goal.
  const double bestRatio = Min(toolSeconds) / Min(bareSeconds);
  // Total CPU, system calls included; the user part is printed beside it but has no goal.
  const double cpuUs = us(Median(toolCpu));
  std::printf("Best of %zu: the tool %s ms against the bare loop's %s ms, ratio **%.3f** (goal <= %.2f: %s). "
              "The tool's CPU per reply, median: **%.1f us** (goal <= %.0f us: %s), of which %.1f us in its own "
              "code; the floor's: %.1f us. Wall time beyond the floor per reply: %.1f us (best runs).\n\n",
              tool.size(), Ms(Min(toolSeconds)).c_str(), Ms(Min(bareSeconds)).c_str(), bestRatio, kWallGoal,
              bestRatio <= kWallGoal ? "met" : "NOT met", cpuUs, kCpuGoalUs, cpuUs <= kCpuGoalUs ? "met" : "NOT met",
              us(Median(toolUser)), us(Median(bareCpu)), us(Min(toolSeconds) - Min(bareSeconds)));

  // Profiling comes after the report is printed, so the slowdown under callgrind touches none of
  // the figures above.
  if (options.profileOut.empty()) return 0;
  // Only success matters here; the times returned are dropped because they describe the tool
  // running inside valgrind.
  if (auto profiled = RunTool(options.tool, package.Path(), outPath, pauses, options.profileOut); !profiled) {
    return std::fprintf(stderr, "under callgrind: %s\n", profiled.error().c_str()), 1;
  }
  std::remove(outPath.c_str());
  // RunTool returns after the profiled process has been reaped, so the profile is read only once
  // its writer has ended.
  const auto instructions = CallgrindTotal(options.profileOut);
  if (!instructions) return std::fprintf(stderr, "%s\n", instructions.error().c_str()), 1;
  // The count per reply is the total divided by the replies, so it also carries a share of
  // start-up, package reading and checks.
  std::printf("One more run of the tool under callgrind: %.0f instructions in its own process (user space: the "
              "program, its libraries and its start), %.0f per awaited reply.\n\n",
              *instructions, *instructions / replies);
  return 0;
}

}  // namespace bench

// Whole programming runs of a 90112-byte image against the simulated target
// on a pseudo-terminal: Program() in this process beside the bare loop, and
// with link pacing beside the line model.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bare_loop.hpp"
#include "benches.hpp"
#include "line_model.hpp"
#include "measure.hpp"
#include "programmer/mcu_programmer.hpp"
#include "sim/make_package.hpp"
#include "sim/products.hpp"
#include "sim_target.hpp"
#include "test_image.hpp"

namespace bench {
namespace {

// 352 rows of 256 bytes, the row count that the report prints.
constexpr std::size_t kImageSize = 90112;
constexpr std::uint32_t kProduct = 0x01010001;  // Norvik_RX200

// Active and pause time are kept apart and add up to the whole run: the unpaced report compares
// the active part, the paced one the sum.
struct ToolRun {
  double activeSeconds = 0;
  double pauseSeconds = 0;
  double cpuSeconds = 0;
};

// Makes one complete update in this process, from connecting to the end of Program(). The replaced
// sleep service measures the pauses as they happen, so that they can be taken off afterwards.
std::expected<ToolRun, std::string> RunProgram(const std::string& portPath, const std::string& packagePath) {
  programmer::McuProgrammer prog;
  prog.Filename = packagePath;
  prog.Connection.opener = programmer::OpenSerialPort;
  ToolRun run;
  prog.services.progress = [](std::string_view) {};
  // Still sleeps for real, but records the time that actually passed. sleep_for may overshoot, and
  // subtracting only the requested duration would charge the excess to the tool.
  prog.services.sleep = [&run](std::chrono::milliseconds duration) {
    const auto start = Clock::now();
    std::this_thread::sleep_for(duration);
    run.pauseSeconds += SecondsSince(start);
  };
  // Counts the calling thread alone, so work done on other threads does not enter the tool's CPU
  // figure.
  const double cpuStart = ThreadCpuSeconds();
  const auto start = Clock::now();
  if (auto connected = prog.Connection.Connect(portPath); !connected) return std::unexpected(connected.error().message);
  if (auto programmed = programmer::Program(prog, false); !programmed) {
    return std::unexpected("Program failed: " + programmed.error().message);
  }
  // A run of 3.2 s with 2.5 s of measured pauses leaves 0.7 s active.
  run.activeSeconds = SecondsSince(start) - run.pauseSeconds;
  run.cpuSeconds = ThreadCpuSeconds() - cpuStart;
  return run;
}

// Both checks return an empty string for success. The commands are compared with the script first,
// then the programmed contents with the image, and the first complaint is returned.
std::expected<void, std::string> Check(const SimTarget& target, const Script& script,
                                       const std::vector<std::uint8_t>& image) {
  if (std::string wrong = target.CheckCommands(script); !wrong.empty()) return std::unexpected(wrong);
  if (std::string wrong = target.CheckProgrammed(image); !wrong.empty()) return std::unexpected(wrong);
  return {};
}

const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace

// Runs the tool, and where wanted the bare loop, against freshly started targets, then prints one
// of two reports. Without pacing the bare loop is the yardstick; with pacing it is the line model.
int ProgramBench(const BenchOptions& options) {
  const std::vector<std::uint8_t> image = TestImage(kImageSize);
  const TempPackage package(options.workDir, image, kProduct);
  const sim::DeviceConfig device = *sim::ConfigFor(*sim::FindProduct("Norvik_RX200"), sim::IdentifyPath::Register);
  // The ids come from the same configuration the targets are started with, so script and simulator
  // describe one device.
  const Script script = ProgrammingScript(image, false, {device.productId, device.firmwareId});
  const sim::LinkTiming timing{.pace = options.pace, .replyDelay = {}};
  // The unpaced report divides by the bare loop's figures, so the loop cannot be left out there;
  // with pacing it is optional.
  const bool withBare = !options.pace || options.withBare;

  std::vector<double> tool, toolCpu, toolTotal, bare, bareCpu, bareTotal;
  for (int i = 0; i < options.runs; ++i) {
    // A new target for each run means that the checks see the commands and contents of that run
    // alone.
    auto target = SimTarget::Start(device, timing);
    if (!target) return std::fprintf(stderr, "sim: %s\n", target.error().c_str()), 1;
    auto run = RunProgram(target->PortPath(), package.Path());
    if (!run) return std::fprintf(stderr, "tool run: %s\n", run.error().c_str()), 1;
    // Checked before the figures are stored, so a run that sent other commands or left a wrong
    // image ends the benchmark instead of entering the medians.
    if (auto checked = Check(*target, script, image); !checked) {
      return std::fprintf(stderr, "tool run: %s\n", checked.error().c_str()), 1;
    }
    tool.push_back(run->activeSeconds);
    toolCpu.push_back(run->cpuSeconds);
    toolTotal.push_back(run->activeSeconds + run->pauseSeconds);

    // The bare vectors then stay empty, and the paced report touches them only under the same
    // flag.
    if (!withBare) continue;
    auto bareTarget = SimTarget::Start(device, timing);
    if (!bareTarget) return std::fprintf(stderr, "sim: %s\n", bareTarget.error().c_str()), 1;
    auto replay = ReplayScript(script, bareTarget->PortPath());
    if (!replay) return std::fprintf(stderr, "bare loop: %s\n", replay.error().c_str()), 1;
    if (auto checked = Check(*bareTarget, script, image); !checked) {
      return std::fprintf(stderr, "bare loop: %s\n", checked.error().c_str()), 1;
    }
    bare.push_back(replay->activeSeconds);
    bareCpu.push_back(replay->cpuSeconds);
    bareTotal.push_back(replay->activeSeconds + replay->pauseSeconds);
  }

  std::size_t exchanges = 0;
  // A nonzero delimiter marks a command that awaits a reply, the same test the line model uses.
  for (const Step& step : script) exchanges += step.delim != 0 ? 1 : 0;
  const double pauses = PauseSeconds(script);

  if (!options.pace) {
    std::printf("### Programming run, no reply delay\n\n");
    std::printf("Program() in-process on a %zu-byte image (%zu rows): %zu commands, %zu of them awaiting a reply, "
                "over the simulated target's pseudo-terminal; the bare loop replays the same commands on a fresh "
                "simulated target. The fixed pauses (%.1f s: bootloader entry and the clears) are excluded from "
                "both. Load before: %s.\n\n",
                kImageSize, kImageSize / 256, script.size(), exchanges, pauses, LoadAverage().c_str());
    std::printf("| run | Program() ms | bare loop ms | ratio | Program() CPU ms | bare loop CPU ms |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|\n");
    // Indexing bare with the tool's index is valid here because withBare is true whenever pacing
    // is off, so the vectors grew together.
    for (std::size_t i = 0; i < tool.size(); ++i) {
      std::printf("| %zu | %s | %s | %.3f | %s | %s |\n", i + 1, Ms(tool[i]).c_str(), Ms(bare[i]).c_str(),
                  tool[i] / bare[i], Ms(toolCpu[i]).c_str(), Ms(bareCpu[i]).c_str());
    }
    // A ratio of medians, not the median of the rows' ratios: the two medians may come from
    // different runs.
    const double ratio = Median(tool) / Median(bare);
    std::printf("| **median** | **%s** | **%s** | **%.3f** | **%s** | **%s** |\n\n", Ms(Median(tool)).c_str(),
                Ms(Median(bare)).c_str(), ratio, Ms(Median(toolCpu)).c_str(), Ms(Median(bareCpu)).c_str());
    // The per-exchange figures spread the whole active time over the replies: 0.05 s over 1000
    // exchanges is 50 us.
    std::printf("Ratio of the medians: %.3f (goal <= 1.10: %s). With the pauses counted in both: %.3f. "
                "Per exchange: Program() %.1f us, bare loop %.1f us.\n\n",
                ratio, Verdict(ratio <= 1.10), Median(toolTotal) / Median(bareTotal),
                Median(tool) / static_cast<double>(exchanges) * 1e6, Median(bare) / static_cast<double>(exchanges) * 1e6);
    return 0;
  }

  // Computed from the script alone, with no measurement. Its total includes the pauses, so it is
  // compared with toolTotal and not with tool.
  const LineModel model = ModelLineTime(script);
  std::printf("### Programming run, link paced like the real one\n\n");
  std::printf("The simulated target times its replies like the real link: 86.8 us per byte each way (115200 baud, "
              "10 bits), replies released at 1 ms USB frame boundaries. Pauses counted. Load before: %s.\n\n",
              LoadAverage().c_str());
  std::printf("Line model: %zu commands, %.0f of them awaiting a reply; %.0f bytes to the target, %.0f back; "
              "pauses %.1f s; minimum total **%.3f s**.\n\n",
              script.size(), model.exchanges, model.inboundBytes, model.outboundBytes, model.pauseSeconds,
              model.totalSeconds);
  // The optional columns are appended in the header, the rule, each row and the median line, all
  // under withBare; a change to one needs the others.
  std::printf("| run | Program() s | / model |%s\n", withBare ? " bare loop s | / model |" : "");
  std::printf("|---:|---:|---:|%s\n", withBare ? "---:|---:|" : "");
  for (std::size_t i = 0; i < toolTotal.size(); ++i) {
    std::printf("| %zu | %.3f | %.4f |", i + 1, toolTotal[i], toolTotal[i] / model.totalSeconds);
    if (withBare) std::printf(" %.3f | %.4f |", bareTotal[i], bareTotal[i] / model.totalSeconds);
    std::printf("\n");
  }
  // With a model of 10 s, a median of 10.15 s gives 1.015 and meets the goal, which allows 2
  // percent over the minimum.
  const double ratio = Median(toolTotal) / model.totalSeconds;
  std::printf("| **median** | **%.3f** | **%.4f** |", Median(toolTotal), ratio);
  if (withBare) std::printf(" **%.3f** | **%.4f** |", Median(bareTotal), Median(bareTotal) / model.totalSeconds);
  std::printf("\n\nProgram() over the model: %.4f (goal <= 1.02: %s). Program() CPU time, median: %s ms.\n\n", ratio,
              Verdict(ratio <= 1.02), Ms(Median(toolCpu)).c_str());
  return 0;
}

}  // namespace bench

// Identification by the DSP digest with an 8 KiB DSP image: Identify() in
// this process beside the bare loop, both against the simulated target on a
// pseudo-terminal with no reply delay.

#include <cstdio>
#include <string>
#include <vector>

#include "bare_loop.hpp"
#include "benches.hpp"
#include "measure.hpp"
#include "sim/products.hpp"
#include "sim_target.hpp"
#include "target/identify.hpp"

namespace bench {
namespace {

// 8 KiB in all, as sizeMem0, sizeMem1 and sizeProg report it.
constexpr sim::DspLayout kLayout{4096, 2048, 2048};

struct ToolRun {
  double seconds = 0;
  double cpuSeconds = 0;
  std::string outcome;
};

std::expected<ToolRun, std::string> RunIdentify(const std::string& portPath) {
  ToolRun run;
  const double cpuStart = ThreadCpuSeconds();
  const auto start = Clock::now();
  programmer::ProgrammerConnection conn;
  conn.opener = programmer::OpenSerialPort;
  if (auto connected = conn.Connect(portPath); !connected) return std::unexpected(connected.error().message);
  const auto identity = programmer::Identify(conn);
  (void)conn.Disconnect();
  run.seconds = SecondsSince(start);
  run.cpuSeconds = ThreadCpuSeconds() - cpuStart;
  // The image is no reference image, so its digest is in no group: the whole
  // path runs and ends with the tool's own verdict.
  run.outcome = identity ? programmer::String(identity->productId) : identity.error().message;
  return run;
}

}  // namespace

int DspBench(const BenchOptions& options) {
  sim::DeviceConfig device = *sim::ConfigFor(*sim::FindProduct("Norvik_RX200"), sim::IdentifyPath::Dsp);
  device.dspLayout = kLayout;
  const Script script = DspIdentifyScript(kLayout.sizeMem0, kLayout.sizeMem1, kLayout.sizeProg);

  std::vector<double> tool, toolCpu, bare, bareCpu;
  std::string outcome;
  for (int i = 0; i < options.runs; ++i) {
    auto target = SimTarget::Start(device, {});
    if (!target) return std::fprintf(stderr, "sim: %s\n", target.error().c_str()), 1;
    auto run = RunIdentify(target->PortPath());
    if (!run) return std::fprintf(stderr, "Identify: %s\n", run.error().c_str()), 1;
    if (std::string wrong = target->CheckCommands(script); !wrong.empty()) {
      return std::fprintf(stderr, "Identify: %s\n", wrong.c_str()), 1;
    }
    tool.push_back(run->seconds);
    toolCpu.push_back(run->cpuSeconds);
    outcome = run->outcome;

    auto bareTarget = SimTarget::Start(device, {});
    if (!bareTarget) return std::fprintf(stderr, "sim: %s\n", bareTarget.error().c_str()), 1;
    auto replay = ReplayScript(script, bareTarget->PortPath());
    if (!replay) return std::fprintf(stderr, "bare loop: %s\n", replay.error().c_str()), 1;
    if (std::string wrong = bareTarget->CheckCommands(script); !wrong.empty()) {
      return std::fprintf(stderr, "bare loop: %s\n", wrong.c_str()), 1;
    }
    bare.push_back(replay->activeSeconds);
    bareCpu.push_back(replay->cpuSeconds);
  }

  std::printf("### Identification by DSP digest, 8 KiB image\n\n");
  std::printf("Identify() in-process with the product register answering \"<E>\" and DSP sizes %u + %u + %u: "
              "%zu exchanges (product and hardware registers, three size words, %u image words). The image is in "
              "no digest group, so every run ends with \"%s\" after reading and hashing it all. The bare loop "
              "makes the same exchanges. No reply delay. Load before: %s.\n\n",
              kLayout.sizeMem0, kLayout.sizeMem1, kLayout.sizeProg, script.size(), kLayout.Total() / 4,
              outcome.c_str(), LoadAverage().c_str());
  std::printf("| run | Identify() ms | bare loop ms | ratio | Identify() CPU ms | bare loop CPU ms |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|\n");
  for (std::size_t i = 0; i < tool.size(); ++i) {
    std::printf("| %zu | %s | %s | %.3f | %s | %s |\n", i + 1, Ms(tool[i]).c_str(), Ms(bare[i]).c_str(),
                tool[i] / bare[i], Ms(toolCpu[i]).c_str(), Ms(bareCpu[i]).c_str());
  }
  const double ratio = Median(tool) / Median(bare);
  std::printf("| **median** | **%s** | **%s** | **%.3f** | **%s** | **%s** |\n\n", Ms(Median(tool)).c_str(),
              Ms(Median(bare)).c_str(), ratio, Ms(Median(toolCpu)).c_str(), Ms(Median(bareCpu)).c_str());
  std::printf("Ratio of the medians: %.3f (goal <= 1.10: %s).\n\n", ratio, ratio <= 1.10 ? "met" : "NOT met");
  return 0;
}

}  // namespace bench

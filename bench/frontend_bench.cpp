// The whole front end as a process (programmer-demo, whose port list shows the
// simulated target's pseudo-terminal) programming a 90112-byte image, beside
// the bare loop with the port search's mode query in front. The process's own
// CPU time and peak memory come from the kernel's accounting.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bare_loop.hpp"
#include "benches.hpp"
#include "measure.hpp"
#include "sim/products.hpp"
#include "sim_target.hpp"
#include "test_image.hpp"

namespace bench {
namespace {

constexpr std::size_t kImageSize = 90112;
constexpr std::uint32_t kProduct = 0x01010001;  // Norvik_RX200

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

int FrontEndBench(const BenchOptions& options) {
  const std::vector<std::uint8_t> image = TestImage(kImageSize);
  const TempPackage package(options.workDir, image, kProduct);
  const sim::DeviceConfig device = *sim::ConfigFor(*sim::FindProduct("Norvik_RX200"), sim::IdentifyPath::Register);
  const Script script = ProgrammingScript(image, true, {device.productId, device.firmwareId});
  const std::string outPath = package.Path() + ".out";

  std::vector<double> tool, toolCpu, toolRss, bare;
  for (int i = 0; i < options.runs; ++i) {
    auto target = SimTarget::Start(device, {});
    if (!target) return std::fprintf(stderr, "sim: %s\n", target.error().c_str()), 1;
    auto run = RunChild({PG_BIN_DIR "/programmer-demo", target->PortPath(), package.Path()}, outPath);
    if (!run) return std::fprintf(stderr, "programmer-demo: %s\n", run.error().c_str()), 1;
    const std::string out = ReadFile(outPath);
    if (run->exitStatus != 0 || out.find("\nSUCCESS!\n") == std::string::npos) {
      return std::fprintf(stderr, "programmer-demo exited %d with:\n%s\n", run->exitStatus, out.c_str()), 1;
    }
    if (std::string wrong = target->CheckCommands(script); !wrong.empty()) {
      return std::fprintf(stderr, "programmer-demo: %s\n", wrong.c_str()), 1;
    }
    if (std::string wrong = target->CheckProgrammed(image); !wrong.empty()) {
      return std::fprintf(stderr, "programmer-demo: %s\n", wrong.c_str()), 1;
    }
    tool.push_back(run->wallSeconds);
    toolCpu.push_back(run->cpuSeconds);
    toolRss.push_back(static_cast<double>(run->maxRssKiB));

    auto bareTarget = SimTarget::Start(device, {});
    if (!bareTarget) return std::fprintf(stderr, "sim: %s\n", bareTarget.error().c_str()), 1;
    auto replay = ReplayScript(script, bareTarget->PortPath());
    if (!replay) return std::fprintf(stderr, "bare loop: %s\n", replay.error().c_str()), 1;
    if (std::string wrong = bareTarget->CheckCommands(script); !wrong.empty()) {
      return std::fprintf(stderr, "bare loop: %s\n", wrong.c_str()), 1;
    }
    if (std::string wrong = bareTarget->CheckProgrammed(image); !wrong.empty()) {
      return std::fprintf(stderr, "bare loop: %s\n", wrong.c_str()), 1;
    }
    bare.push_back(replay->activeSeconds + replay->pauseSeconds);
  }
  std::remove(outPath.c_str());

  const double pauses = PauseSeconds(script);
  std::printf("### Whole front end as a process\n\n");
  std::printf("programmer-demo (the front end with the simulated target as its one USB port) programs the same "
              "image: process start, port search, package read, checks, bootloader entry, rows, finish. The bare "
              "loop replays the same commands, search included. The fixed pauses (%.1f s) are counted in both; "
              "CPU time and peak resident memory are the process's own (wait4). Load before: %s.\n\n",
              pauses, LoadAverage().c_str());
  std::printf("| run | programmer-demo s | bare loop s | ratio | ratio without pauses | CPU ms | peak RSS MiB |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|\n");
  for (std::size_t i = 0; i < tool.size(); ++i) {
    std::printf("| %zu | %.3f | %.3f | %.3f | %.3f | %s | %.1f |\n", i + 1, tool[i], bare[i], tool[i] / bare[i],
                (tool[i] - pauses) / (bare[i] - pauses), Ms(toolCpu[i]).c_str(), toolRss[i] / 1024);
  }
  const double ratio = Median(tool) / Median(bare);
  std::printf("| **median** | **%.3f** | **%.3f** | **%.3f** | **%.3f** | **%s** | **%.1f** |\n\n", Median(tool),
              Median(bare), ratio, (Median(tool) - pauses) / (Median(bare) - pauses), Ms(Median(toolCpu)).c_str(),
              Median(toolRss) / 1024);
  std::printf("Ratio of the medians with pauses: %.3f (goal <= 1.10: %s); the column without pauses takes the "
              "nominal %.1f s off both.\n\n",
              ratio, ratio <= 1.10 ? "met" : "NOT met", pauses);
  return 0;
}

}  // namespace bench

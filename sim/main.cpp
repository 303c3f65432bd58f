// programmer-sim: the simulated target's command-line tool.

#include <signal.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sim/dsp_memory.hpp"
#include "sim/numbers.hpp"
#include "sim/pty_host.hpp"
#include "sim/serve_options.hpp"
#include "sim/transcript.hpp"

#if __has_include("sim/make_package.hpp")
#include "sim/make_package.hpp"
#define SIM_HAS_MAKE_PACKAGE 1
#endif

namespace {

constexpr const char* kUsage =
    "Usage: programmer-sim <command> [arguments]\n"
    "\n"
    "Commands:\n"
    "  serve [options]       serve the simulated target on a pseudo-terminal (serve --help)\n"
    "  dsp-image K|unknown   write reference DSP image K (0 to 8) or the unknown image to stdout\n"
    "  make-package ...      write a firmware package file (make-package --help)\n"
    "  --help                this text\n";

int Serve(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(sim::kServeUsage, stdout);
    return 0;
  }
  auto options = sim::ParseServeOptions(args);
  if (!options) {
    std::fprintf(stderr, "programmer-sim serve: %s\n", options.error().c_str());
    return 2;
  }
  // Blocked before the serving thread starts, so only sigwait below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto model = std::make_shared<sim::TargetModel>(options->device, options->faults);
  auto host = sim::PtyHost::Start(model, {options->timing, options->linkPath});
  if (!host) {
    std::fprintf(stderr, "programmer-sim serve: %s\n", host.error().c_str());
    return 1;
  }
  std::printf("pty: %s\n", (*host)->SlavePath().c_str());
  if (!options->linkPath.empty()) std::printf("link: %s\n", options->linkPath.c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  (*host)->Stop();

  if (!options->transcriptPath.empty()) {
    std::ofstream file(options->transcriptPath, std::ios::binary | std::ios::trunc);
    file << sim::FormatTranscript(model->Transcript());
    if (!file.flush()) {
      std::fprintf(stderr, "programmer-sim serve: cannot write %s\n", options->transcriptPath.c_str());
      return 1;
    }
  }
  return 0;
}

int DspImage(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fputs("programmer-sim: dsp-image takes one argument, K (0 to 8) or unknown\n", stderr);
    return 2;
  }
  unsigned k = sim::kUnknownImage;
  if (args[0] != "unknown") {
    auto number = sim::ParseNumber32(args[0]);
    if (!number || *number >= sim::kReferenceImageCount) {
      std::fprintf(stderr, "programmer-sim: no reference DSP image %s (0 to 8, or unknown)\n", args[0].c_str());
      return 2;
    }
    k = *number;
  }
  const std::vector<std::uint8_t> bytes = sim::ReferenceImageBytes(k);
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
    std::perror("programmer-sim: stdout");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string& command = words[0];
  const std::vector<std::string> args(words.begin() + 1, words.end());
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "serve") return Serve(args);
  if (command == "dsp-image") return DspImage(args);
#ifdef SIM_HAS_MAKE_PACKAGE
  if (command == "make-package") return sim::MakePackageMain(args);
#endif
  std::fprintf(stderr, "programmer-sim: unknown command %s\n%s", command.c_str(), kUsage);
  return 2;
}

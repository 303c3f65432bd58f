// programmer-sim: the simulated target's command-line tool.

#include <cstdio>
#include <string>
#include <vector>

#include "sim/dsp_memory.hpp"
#include "sim/numbers.hpp"

#if __has_include("sim/make_package.hpp")
#include "sim/make_package.hpp"
#define SIM_HAS_MAKE_PACKAGE 1
#endif

namespace {

constexpr const char* kUsage =
    "Usage: programmer-sim <command> [arguments]\n"
    "\n"
    "Commands:\n"
    "  dsp-image K|unknown   write reference DSP image K (0 to 8) or the unknown image to stdout\n"
    "  make-package ...      write a firmware package file (make-package --help)\n"
    "  --help                this text\n";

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
  if (command == "dsp-image") return DspImage(args);
#ifdef SIM_HAS_MAKE_PACKAGE
  if (command == "make-package") return sim::MakePackageMain(args);
#endif
  std::fprintf(stderr, "programmer-sim: unknown command %s\n%s", command.c_str(), kUsage);
  return 2;
}

// programmer-sim: the simulated target's command-line tool.

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/catalogue.hpp"
#include "sim/dsp_memory.hpp"
#include "sim/make_package.hpp"
#include "sim/numbers.hpp"
#include "sim/pty_host.hpp"
#include "sim/serve_options.hpp"
#include "sim/sha256.hpp"
#include "sim/transcript.hpp"

namespace {

constexpr const char* kUsage =
    "Usage: programmer-sim <command> [arguments]\n"
    "\n"
    "Commands:\n"
    "  serve [options]       serve the simulated target on a pseudo-terminal (serve --help)\n"
    "  dsp-image K|unknown   write reference DSP image K (0 to 8) or the unknown image to stdout\n"
    "  make-package ...      write a firmware package file (make-package --help)\n"
    "  digest DUMP...        print the digests of DSP memory dumps as a target profile lists\n"
    "                        them (digest --help)\n"
    "  catalogue FOLDER      write FOLDER/catalogue.json, the update page's list of the\n"
    "                        packages in FOLDER (catalogue --help)\n"
    "  --help                this text\n";

constexpr const char* kDigestUsage =
    "Usage: programmer-sim digest DUMP...\n"
    "\n"
    "Prints the SHA-256 digests of DSP memory dumps as a target profile lists them:\n"
    "a JSON list of 64-character lower-case hexadecimal texts, in the order given.\n"
    "A dump is the image the tool hashes to identify a product: the DSP memory from\n"
    "address 64 on, sizeMem0 + sizeMem1 + sizeProg bytes (the words at addresses 8,\n"
    "12 and 16), each 32-bit word least significant byte first.\n";

// Runs until SIGINT or SIGTERM arrives, then stops the host and writes the transcript if one was
// asked for. Returns 2 for bad options, 1 when the host cannot start or the transcript cannot be
// written, and 0 otherwise. Help is recognised here just as the sole argument; any other list goes
// to the option parser.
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
  // A new thread inherits the mask of the thread that creates it, so this has to stay ahead of
  // PtyHost::Start.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto model = std::make_shared<sim::TargetModel>(options->device, options->faults);
  sim::PtyHostReplug replug;
  // Without this option the struct keeps its defaults and no callbacks are installed.
  if (options->replugAtRestart) {
    replug.atRestart = true;
    replug.replugged = [](const std::string& path) {
      std::printf("replug: %s\n", path.c_str());
      // Stdout is fully buffered when it is a pipe, so without the flush a program reading these
      // lines would not see the event when it happens.
      std::fflush(stdout);
    };
    replug.unplugged = [] {
      std::printf("unplugged\n");
      std::fflush(stdout);
    };
  }
  auto host = sim::PtyHost::Start(model, {options->timing, options->linkPath}, std::move(replug));
  if (!host) {
    std::fprintf(stderr, "programmer-sim serve: %s\n", host.error().c_str());
    return 1;
  }
  std::printf("pty: %s\n", (*host)->SlavePath().c_str());
  if (!options->linkPath.empty()) std::printf("link: %s\n", options->linkPath.c_str());
  // Must come before the wait below; otherwise a script that reads the path through a pipe could
  // wait for as long as the simulator runs.
  std::fflush(stdout);

  int signal = 0;
  // Blocks the main thread here. Which of the two signals came makes no difference to what
  // follows.
  sigwait(&stopSignals, &signal);
  (*host)->Stop();

  if (!options->transcriptPath.empty()) {
    std::ofstream file(options->transcriptPath, std::ios::binary | std::ios::trunc);
    file << sim::FormatTranscript(model->Transcript());
    // A failed open sets the stream's fail state, which lasts through the write, so this one test
    // covers opening, writing and flushing.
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
  // Stays in force when the argument is the word unknown; a number replaces it after the range
  // check.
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
  // fwrite may merely fill the buffer, so an error such as a full disk can first show at the
  // flush; both results count.
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
    std::perror("programmer-sim: stdout");
    return 1;
  }
  return 0;
}

// Hashes all the files before printing anything, so a file that fails leaves standard output empty
// instead of holding half a list.
int Digest(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kDigestUsage, stdout);
    return 0;
  }
  if (args.empty()) {
    std::fputs("programmer-sim: digest takes one or more DSP memory dump files\n", stderr);
    return 2;
  }
  std::vector<std::string> digests;
  for (const std::string& path : args) {
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function.
    const std::vector<std::uint8_t> dump((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Tested before the empty check, because a file that did not open also yields no bytes and
    // would otherwise be reported as empty.
    if (!file.is_open() || file.bad()) {
      std::fprintf(stderr, "programmer-sim: cannot read %s\n", path.c_str());
      return 1;
    }
    if (dump.empty()) {
      std::fprintf(stderr, "programmer-sim: %s is empty; an empty DSP image identifies no product\n", path.c_str());
      return 1;
    }
    digests.push_back(sim::Sha256Hex(dump));
  }
  std::string list = "[\n";
  for (std::size_t i = 0; i < digests.size(); ++i) {
    // The last entry gets no comma, as JSON requires. Hexadecimal digits need no escaping, so the
    // quotes are added by hand.
    list += "  \"" + digests[i] + (i + 1 < digests.size() ? "\",\n" : "\"\n");
  }
  list += "]\n";
  if (std::fputs(list.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
    std::perror("programmer-sim: stdout");
    return 1;
  }
  return 0;
}

int Help(const std::vector<std::string>&) {
  std::fputs(kUsage, stdout);
  return 0;
}

struct Command {
  // Compared exactly with the first word of the command line, so case matters.
  std::string_view name;
  int (*run)(const std::vector<std::string>& args);
};

// A new command needs a row here and, separately, its lines in kUsage.
constexpr Command kCommands[] = {
    {"--help", Help},    {"-h", Help},          {"help", Help},
    {"serve", Serve},    {"dsp-image", DspImage}, {"make-package", sim::MakePackageMain},
    {"digest", Digest},  {"catalogue", sim::CatalogueMain},
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) {
    // A missing command is an error, so the text goes to standard error with status 2, while the
    // help command prints it to standard output with status 0.
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string& name = words[0];
  const auto command =
      std::find_if(std::begin(kCommands), std::end(kCommands), [&](const Command& c) { return c.name == name; });
  if (command == std::end(kCommands)) {
    std::fprintf(stderr, "programmer-sim: unknown command %s\n%s", name.c_str(), kUsage);
    return 2;
  }
  // The command receives the words after its own name: "digest a.bin b.bin" passes a.bin and
  // b.bin. Its result becomes the exit status of the process.
  return command->run({words.begin() + 1, words.end()});
}

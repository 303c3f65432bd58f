#include "support/emulator_posix.hpp"

#include <filesystem>

namespace programmer::testing {
namespace {

// The emulator's command words; none in a native build.
const std::vector<std::string> kEmulator = {
#include "emulator_words.inc"
};

bool BuiltHere(const std::string& program) {
  namespace fs = std::filesystem;
  return fs::path(program).lexically_normal().parent_path() == fs::path(PG_TEST_BIN_DIR).lexically_normal();
}

}  // namespace

ExecCommand ThroughEmulator(const std::string& program, std::vector<std::string> argv) {
  if (kEmulator.empty() || !BuiltHere(program)) return ExecCommand{program, std::move(argv)};
  // qemu-user's `-0`: the program sees the name it was started with.
  std::vector<std::string> words = kEmulator;
  words.insert(words.end(), {"-0", argv.at(0), program});
  words.insert(words.end(), argv.begin() + 1, argv.end());
  return ExecCommand{kEmulator.front(), std::move(words)};
}

}  // namespace programmer::testing

#pragma once
// A cross build's tests run under an emulator (CMake's
// CMAKE_CROSSCOMPILING_EMULATOR), and so must the programs of the same build
// that they start: the kernel runs only the build machine's executables, and
// a user-mode emulator does not follow exec on its own.
//
// The emulator is qemu-user, as the arm64 toolchain file sets it: its `-0`
// option gives the program the name it was started with, and its first word
// is the full path that the toolchain file finds, because the namespace tests
// exec it directly, with no search of PATH. Another emulator needs its own
// words here.

#include <string>
#include <vector>

namespace programmer::testing {

struct ExecCommand {
  std::string file;               // what to exec
  std::vector<std::string> argv;  // with the name the program sees first
};

// Runs `program` with `argv` (its name first): as it is, or through the
// build's qemu-user when `program` is one of the build's own executables.
ExecCommand ThroughEmulator(const std::string& program, std::vector<std::string> argv);

}  // namespace programmer::testing

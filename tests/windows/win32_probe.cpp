// A small program that the Windows tests run as a child process, to look at
// what only a whole process shows: its exact output bytes, its exit code and
// the time zone it was started in.
//   win32_probe write              bytes through WriteStdout/WriteStderr and the C runtime
//   win32_probe local-time SECONDS the RFC 3339 local time of a Unix time
//   win32_probe exit STATUS        returns STATUS from main

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/local_time.hpp"
#include "core/std_streams.hpp"

int main(int argc, char** argv) {
  using namespace programmer;
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "write") {
    PrepareStderrConsole();
    WriteStdout("Connecting...\n");
    WriteStdout("\nSUCCESS!\n");
    WriteStderr("time=\"x\" level=info msg=\"a\\nb\"\n");
    std::fputs("crt\n", stdout);  // the C runtime's own stream, after the direct writes
    std::fflush(stdout);
    return 0;
  }
  if (command == "local-time" && argc > 2) {
    const std::chrono::sys_seconds instant{std::chrono::seconds{std::atoll(argv[2])}};
    WriteStdout(FormatRfc3339(ToLocalTime(instant)));
    return 0;
  }
  if (command == "exit" && argc > 2) return std::atoi(argv[2]);
  WriteStderr("usage: win32_probe write | local-time SECONDS | exit STATUS\n");
  return 2;
}

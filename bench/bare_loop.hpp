#pragma once
// The bare loop: the least a program can do to make a script's exchanges on
// a pseudo-terminal. One write per command, a blocking read with the
// terminal's own 5 s timeout, a 4096-byte buffer scanned for the delimiter;
// nothing parsed, formatted, logged or checked.

#include <expected>
#include <string>
#include <string_view>

#include "command_script.hpp"

namespace bench {

struct ReplayTiming {
  double activeSeconds = 0;  // wall time less the pauses
  double pauseSeconds = 0;   // time spent in the script's pauses
  double cpuSeconds = 0;     // the calling thread's CPU time
};

std::expected<ReplayTiming, std::string> ReplayScript(const Script& script, const std::string& portPath);

// Every byte with plain write calls, made again after a signal; false when
// a write fails or takes nothing.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace bench

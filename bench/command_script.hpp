#pragma once
// The exchanges a run is expected to make with the target, written out here
// from the protocol rather than taken from the tool, so that the tool's own
// traffic can be checked against them and a bare loop can replay them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct Step {
  std::string command;
  char delim = 0;              // the reply is read up to this byte; 0: no reply
  std::size_t replySize = 0;   // the reply's length in bytes
  std::string reply;           // the reply itself, where the script knows it (not the DSP words)
  std::chrono::milliseconds pauseAfter{0};
  bool reopenAfter = false;    // the port is closed before the pause and opened after it
};

using Script = std::vector<Step>;

std::vector<std::string> CommandsOf(const Script& script);

// The register values a target shows before its update.
struct TargetRegisters {
  std::uint32_t productId = 0;   // register 0x1B
  std::uint32_t firmwareId = 0;  // register 0x1A
};

// A whole unforced update of a target that identifies by its registers:
// mode query, product and firmware registers, bootloader entry, the clears,
// every row written and read back, sector-protect and finish. With search,
// the port search's mode query comes first.
Script ProgrammingScript(const std::vector<std::uint8_t>& image, bool withSearch, TargetRegisters registers);

// Identification by the DSP digest: the product register answers "<E>", then
// the hardware id, the three size words and one read per image word.
Script DspIdentifyScript(std::uint32_t sizeMem0, std::uint32_t sizeMem1, std::uint32_t sizeProg);

// The fixed pauses of the script, in seconds.
double PauseSeconds(const Script& script);

}  // namespace bench

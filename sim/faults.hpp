#pragma once
// Faults the simulated target injects on request. Commands are counted from 1
// over the whole session (every command the target takes, in either firmware).
//
//   sim::FaultPlan faults;
//   faults.unplugAfter = 12;                        // the 12th command is the last
//   faults.corruptRows.push_back({.row = 3, .attempts = 2, .block = 1});

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

// Which replies a garbage fault replaces.
enum ReplyKind : unsigned {
  kModeReply = 1,      // "#"
  kRegisterReply = 2,  // "<RU..>"
  kDspReply = 4,       // "<RD..>"
  kWordReadReply = 8,  // "R........#"
  kAllReplies = 15,
  kOtherReply = 16,    // the application's "<E>" for an unknown frame; never spoiled
};

enum class GarbageStyle {
  WrongValue,  // right shape, wrong content: "<!00>", a register/DSP/word value with all bits flipped
  BadDigits,   // right length and frame, digits that are not hexadecimal
  Noise,       // plain garbage ending in '>' (or a garbage line for word-reads)
};

struct GarbageFault {
  unsigned kinds = 0;  // ReplyKind bits; 0 = off
  GarbageStyle style = GarbageStyle::Noise;
  std::uint64_t fromCommand = 1;  // first command it may hit
  std::uint64_t count = 0;        // replies to spoil; 0 = all from then on
};

// Word-reads of one 256-byte row (row r starts at 0x2000 + 256 r) answer a
// value with bit 0 flipped. An attempt at a row begins with its page-clear.
struct RowCorruption {
  std::uint32_t row = 0;
  unsigned attempts = 0;               // the first N attempts; 0 = always
  std::optional<unsigned> block;       // only this block of 16 words (0 to 3)
};

struct FaultPlan {
  std::uint64_t silentFrom = 0;   // no reply from the K-th command on; 1 = never any; 0 = off
  GarbageFault garbage;
  bool ignoreRestart = false;     // stay in the application after "<WU1,2>"
  std::vector<RowCorruption> corruptRows;
  std::uint64_t unplugAfter = 0;  // the K-th command is taken but neither carried out nor
                                  // answered, and the device goes away; 0 = never
};

}  // namespace sim

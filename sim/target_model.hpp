#pragma once
// The simulated target as a transport-free protocol model: bytes from the host
// go in, reply bytes come out. Commands may arrive split across chunks or
// several in one chunk. Thread-safe: a pseudo-terminal host feeds it on its own
// thread while a test inspects it.
//
//   sim::TargetModel model(*sim::ConfigFor(*sim::FindProduct("Norvik_RX200"),
//                                          sim::IdentifyPath::Register));
//   model.Receive("#");             // "<!02>"
//   model.Receive("<RU1B>");        // "<U01010001>"
//   model.Receive("<WU1,2>");       // "" and now the bootloader runs
//   model.Receive("R00002000#");    // "FFFFFFFF\r\n"
//   model.Commands();               // {"#", "<RU1B>", "<WU1,2>", "R00002000#"}
//
// Application firmware: "#" -> "<!02>"; "<RU%02X>" -> "<U%08X>" (0x00 hardware
// id, 0x1A firmware id, 0x1B product id, others 0); "<RD%04X>" (more digits
// allowed) -> "<D%08X>"; "<WU1,2>" -> no reply, restarts into the bootloader
// (bytes after it in the same chunk are lost with the restart); any other
// frame -> "<E>". Bytes outside a frame are collected up to the next '#' and
// taken as one unknown command.
//
// Bootloader: "#" -> "<!FF>"; "X%08X#" page-clear, "W%08X,%08X#" word-write,
// "R%08X#" -> "%08X\r\n", "L%04X#" sector-protect, "Q" + guard + "#" finish.
// Only the word-read and the mode query answer. A finish with the device's
// guard (by default "7E3A91C5") sets the finished flag and restarts into the
// application; any other guard is recorded as an error. Malformed or unknown commands (also
// lower-case digits) are recorded as errors and get no reply.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/device_config.hpp"
#include "sim/dsp_memory.hpp"
#include "sim/faults.hpp"
#include "sim/flash_memory.hpp"
#include "sim/transcript.hpp"

namespace sim {

inline constexpr std::uint32_t kAppBaseAddress = 0x2000;

// A reply and where, in the chunk that was fed, its command ended (one past
// its last byte), for a transport that times replies like the real link.
struct Reply {
  std::size_t commandEnd = 0;
  std::string bytes;
};

struct FeedResult {
  std::vector<Reply> replies;
  bool restarted = false;  // the firmware changed during this chunk
  bool unplugged = false;  // the device went away during this chunk
};

struct TargetState {
  Mode mode = Mode::Application;
  std::uint16_t protectMask = 0;
  bool finished = false;                   // a finish with the right guard came
  std::optional<std::string> finishGuard;  // the guard of the last finish command
  std::vector<std::string> errors;
  bool unplugged = false;
  std::uint64_t commandCount = 0;
};

class TargetModel {
 public:
  explicit TargetModel(DeviceConfig device = {}, FaultPlan faults = {});

  // Takes bytes as they come from the host and returns the reply bytes.
  std::string Receive(std::string_view bytes);
  // The same, one reply per answered command.
  FeedResult Feed(std::string_view bytes);

  // The device goes away (idempotent): later bytes are ignored.
  void Unplug();

  Mode CurrentMode() const;
  TargetState State() const;
  std::vector<std::uint8_t> Flash() const;
  std::optional<std::uint32_t> FlashWord(std::uint32_t address) const;
  std::vector<std::string> Commands() const;
  std::vector<TranscriptEntry> Transcript() const;
  std::vector<std::string> Errors() const;

  const DeviceConfig& Device() const { return device_; }
  const FaultPlan& Faults() const { return faults_; }

 private:
  struct Answer {
    ReplyKind kind;
    std::string text;
  };

  void TakeByte(char c, std::size_t end, FeedResult& result);
  void Complete(std::size_t end, FeedResult& result);
  std::optional<Answer> Execute(const std::string& command, FeedResult& result);
  std::optional<Answer> ExecuteApplication(const std::string& command, FeedResult& result);
  std::optional<Answer> ExecuteBootloader(const std::string& command, FeedResult& result);
  std::optional<Answer> WordRead(std::uint32_t address);
  std::string Garbage(ReplyKind kind, const std::string& genuine) const;
  void Event(std::string text);
  void Error(std::string text);
  void Restart(Mode to, FeedResult& result);

  mutable std::mutex mutex_;
  const DeviceConfig device_;
  const FaultPlan faults_;
  DspMemory dsp_;
  FlashMemory flash_;
  Mode mode_;
  std::string pending_;  // the command being received
  bool dropRest_ = false;
  std::uint64_t commandCount_ = 0;
  std::uint64_t garbageUsed_ = 0;
  std::map<std::uint32_t, unsigned> rowClears_;  // page-clears per application row
  bool finished_ = false;
  std::optional<std::string> finishGuard_;
  bool unplugged_ = false;
  std::vector<TranscriptEntry> transcript_;
  std::vector<std::string> errors_;
};

}  // namespace sim

#pragma once
// The fault matrix: for each phase of a run, a fault injected by the
// simulated target (garbage replies, silence, unplug) and what the run must
// then do: its exit status, the line that ends its standard output, how many
// 5-second reply bounds it may wait out, and exactly which commands the
// target takes, so that nothing goes out after a failure that should not.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "sim/device_config.hpp"
#include "sim/faults.hpp"

namespace programmer::testing {

using Commands = std::vector<std::string>;

enum class Fault { Garbage, Silence, Unplug };

struct FaultCase {
  std::string name;   // test name: phase and fault, letters, digits and underscores
  std::string phase;  // the row of the reliability table
  Fault fault;
  sim::IdentifyPath path = sim::IdentifyPath::Register;
  sim::FaultPlan plan;

  int exitStatus = 255;       // -1 as a process status
  std::string finalText;      // what standard output ends with
  bool connected = true;      // the search found the target
  Commands commands;          // exactly what the target takes
  int replyBounds = 0;        // 5-second reply bounds the run waits out
  bool finished = false;      // the target takes a valid finish command
  bool eitherOutcome = false; // success or failure both right: nothing tells the tool
};

// Test names print the case, not its bytes.
inline void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// A phase and fault that cannot be combined, with the reason.
struct NotApplicable {
  std::string phase;
  Fault fault;
  std::string reason;
};

// The image the runs program: two rows, distinct words.
inline std::vector<std::uint8_t> MatrixImage();
inline const char* FaultName(Fault fault);

namespace matrix_detail {

inline constexpr const char* kNoTarget = "FAILED! No targets detected";
inline constexpr const char* kGiveUp = "Verification fail: Page re-write tried three times. Giving up!";
inline constexpr const char* kNotSupported = "Firmware 'Norvik_RX200' is not supported on Hardware 'Undefined'.";
inline constexpr const char* kTimeout = "Timeout: no reply from target within 5 s";
inline constexpr const char* kDeviceGone = "Input/output error";

inline constexpr const char* kSearch = "search";
inline constexpr const char* kModeQuery = "mode query";
inline constexpr const char* kIdentifyRegister = "identification by register";
inline constexpr const char* kIdentifyDsp = "identification by DSP digest";
inline constexpr const char* kEntry = "bootloader entry";
inline constexpr const char* kRestart = "bootloader entry, after the restart";
inline constexpr const char* kClears = "clears";
inline constexpr const char* kBlock[4] = {"row 0, block 0", "row 0, block 1", "row 0, block 2", "row 0, block 3"};
inline constexpr const char* kProtect = "sector-protect";
inline constexpr const char* kFinish = "finish";

[[gnu::format(printf, 1, 2)]] inline std::string Text(const char* format, ...) {
  char text[40];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

inline std::string Failed(const std::string& message) { return "\nFAILED! " + message + "\n"; }

// The commands of a run as the protocol orders them; Next() is the number
// the target gives the next command (counted from 1).
class Sequence {
 public:
  explicit Sequence(sim::IdentifyPath path = sim::IdentifyPath::Register) : path_(path) {}

  std::uint64_t Next() const { return list_.size() + 1; }
  const Commands& List() const { return list_; }

  Sequence& Add(const std::string& command) {
    list_.push_back(command);
    return *this;
  }
  Sequence& Search() { return Add("#"); }
  Sequence& ModeQuery() { return Add("#"); }
  // The product register, then the firmware register or (on the DSP path)
  // the hardware id, the three size words and the image.
  Sequence& Identify(std::size_t imageReads = 896 / 4) {
    Add("<RU1B>");
    if (path_ == sim::IdentifyPath::Register) return Add("<RU1A>");
    Add("<RU00>").Add("<RD0008>").Add("<RD000C>").Add("<RD0010>");
    for (std::size_t i = 0; i < imageReads; ++i) Add(Text("<RD%04zX>", 64 + 4 * i));
    return *this;
  }
  Sequence& Checks() { return ModeQuery().Identify(); }
  Sequence& Entry() { return Add("#").Add("<WU1,2>").Add("#"); }
  Sequence& Clears() { return Add("X0001FF00#").Add("X0001E000#").Add("X0001E100#").Add("X0001E200#"); }
  Sequence& RowStart(std::uint32_t row) { return Add(Text("X%08X#", 0x2000 + 256 * row)); }
  Sequence& Writes(std::uint32_t row, std::uint32_t block) {
    const std::vector<std::uint8_t> image = MatrixImage();
    for (std::uint32_t word = 0; word < 16; ++word) {
      const std::uint32_t offset = 256 * row + 64 * block + 4 * word;
      const std::uint32_t value = image[offset] | image[offset + 1] << 8 | image[offset + 2] << 16 |
                                  static_cast<std::uint32_t>(image[offset + 3]) << 24;
      Add(Text("W%08X,%08X#", 0x2000 + offset, value));
    }
    return *this;
  }
  Sequence& Reads(std::uint32_t row, std::uint32_t block, std::uint32_t count = 16) {
    for (std::uint32_t word = 0; word < count; ++word) Add(Text("R%08X#", 0x2000 + 256 * row + 64 * block + 4 * word));
    return *this;
  }
  Sequence& Block(std::uint32_t row, std::uint32_t block) { return Writes(row, block).Reads(row, block); }
  Sequence& Row(std::uint32_t row) {
    RowStart(row);
    for (std::uint32_t block = 0; block < 4; ++block) Block(row, block);
    return *this;
  }
  Sequence& Protect() { return Add("L0002#"); }
  Sequence& Finish() { return Add("Q7E3A91C5#"); }
  // Everything before the row loop.
  Sequence& UpToRows() { return Search().Checks().Entry().Clears(); }

 private:
  sim::IdentifyPath path_;
  Commands list_;
};

inline sim::FaultPlan Garbage(unsigned kinds, std::uint64_t from, std::uint64_t count,
                       sim::GarbageStyle style = sim::GarbageStyle::Noise) {
  sim::FaultPlan plan;
  plan.garbage = {.kinds = kinds, .style = style, .fromCommand = from, .count = count};
  return plan;
}
inline sim::FaultPlan SilentFrom(std::uint64_t command) {
  sim::FaultPlan plan;
  plan.silentFrom = command;
  return plan;
}
inline sim::FaultPlan UnplugAfter(std::uint64_t command) {
  sim::FaultPlan plan;
  plan.unplugAfter = command;
  return plan;
}

inline std::string NameOf(std::string phase, Fault fault) {
  std::string name;
  for (char c : phase + " " + FaultName(fault)) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (word) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  return name;
}

inline FaultCase Case(const char* phase, Fault fault, sim::FaultPlan plan, const std::string& finalText,
               const Sequence& taken, int replyBounds = 0) {
  FaultCase c;
  c.name = NameOf(phase, fault);
  c.phase = phase;
  c.fault = fault;
  c.plan = std::move(plan);
  c.finalText = finalText;
  c.commands = taken.List();
  c.replyBounds = replyBounds;
  return c;
}

}  // namespace matrix_detail

inline const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::Garbage:
      return "garbage";
    case Fault::Silence:
      return "silence";
    case Fault::Unplug:
      return "unplug";
  }
  return "";
}

inline std::vector<std::uint8_t> MatrixImage() {
  std::vector<std::uint8_t> image(512);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 5 + i / 256);
  return image;
}

inline std::vector<std::string> Phases() {
  using namespace matrix_detail;
  return {kSearch, kModeQuery, kIdentifyRegister, kIdentifyDsp, kEntry, kRestart, kClears,
          kBlock[0], kBlock[1], kBlock[2], kBlock[3], kProtect, kFinish};
}

inline std::vector<FaultCase> FaultCases() {
  using namespace matrix_detail;
  std::vector<FaultCase> cases;
  const auto add = [&cases](FaultCase c) { cases.push_back(std::move(c)); };

  // The search: the only candidate gives no usable answer.
  {
    const std::uint64_t at = Sequence().Next();
    const Sequence taken = Sequence().Search();
    for (auto [fault, plan] : {std::pair{Fault::Garbage, Garbage(sim::kModeReply, at, 1)},
                               std::pair{Fault::Silence, SilentFrom(at)}, std::pair{Fault::Unplug, UnplugAfter(at)}}) {
      FaultCase c = Case(kSearch, fault, plan, kNoTarget, taken, fault == Fault::Silence ? 1 : 0);
      c.connected = false;
      add(c);
    }
  }
  // The mode query before identification.
  {
    const std::uint64_t at = Sequence().Search().Next();
    const Sequence taken = Sequence().Search().ModeQuery();
    const std::string failed = Failed("Error getting target Mode");
    add(Case(kModeQuery, Fault::Garbage, Garbage(sim::kModeReply, at, 1), failed, taken));
    add(Case(kModeQuery, Fault::Silence, SilentFrom(at), failed, taken, 1));
    add(Case(kModeQuery, Fault::Unplug, UnplugAfter(at), failed, taken));
  }
  // The product register: a wrong value is an unknown product; no reply at
  // all sends the run down the DSP path, whose hardware read fails too.
  {
    const std::uint64_t at = Sequence().Search().ModeQuery().Next();
    const std::string failed = Failed(kNotSupported);
    add(Case(kIdentifyRegister, Fault::Garbage,
             Garbage(sim::kRegisterReply, at, 1, sim::GarbageStyle::WrongValue), failed,
             Sequence().Search().ModeQuery().Add("<RU1B>").Add("<RU1A>")));
    add(Case(kIdentifyRegister, Fault::Silence, SilentFrom(at), failed,
             Sequence().Search().ModeQuery().Add("<RU1B>").Add("<RU00>"), 2));
    add(Case(kIdentifyRegister, Fault::Unplug, UnplugAfter(at), failed,
             Sequence().Search().ModeQuery().Add("<RU1B>")));
  }
  // The first word of the DSP image.
  {
    const auto dsp = sim::IdentifyPath::Dsp;
    const std::uint64_t at = Sequence(dsp).Search().ModeQuery().Identify(0).Next();
    const Sequence taken = Sequence(dsp).Search().ModeQuery().Identify(1);
    const std::string failed = Failed(kNotSupported);
    for (FaultCase c : {Case(kIdentifyDsp, Fault::Garbage, Garbage(sim::kDspReply, at, 1), failed, taken),
                        Case(kIdentifyDsp, Fault::Silence, SilentFrom(at), failed, taken, 1),
                        Case(kIdentifyDsp, Fault::Unplug, UnplugAfter(at), failed, taken)}) {
      c.path = dsp;
      add(c);
    }
  }
  // Bootloader entry: the query before the restart request, then the one
  // after it; unplugged at the request, the port does not come back.
  {
    const std::uint64_t at = Sequence().Search().Checks().Next();
    const Sequence taken = Sequence().Search().Checks().Add("#");
    add(Case(kEntry, Fault::Garbage, Garbage(sim::kModeReply, at, 1), Failed("Target is Offline."), taken));
    add(Case(kEntry, Fault::Silence, SilentFrom(at), Failed(kTimeout), taken, 1));
    add(Case(kEntry, Fault::Unplug, UnplugAfter(at), Failed(kDeviceGone), taken));

    const std::uint64_t after = Sequence().Search().Checks().Add("#").Add("<WU1,2>").Next();
    const Sequence all = Sequence().Search().Checks().Entry();
    add(Case(kRestart, Fault::Garbage, Garbage(sim::kModeReply, after, 1), Failed("Target is offline."), all));
    add(Case(kRestart, Fault::Silence, SilentFrom(after), Failed(kTimeout), all, 1));
    add(Case(kRestart, Fault::Unplug, UnplugAfter(after - 1), Failed("Serial port not found"),
             Sequence().Search().Checks().Add("#").Add("<WU1,2>")));
  }
  // The clears get no reply: silence shows at the first read-back, which
  // waits out its bound in each of the four attempts at row 0; unplugged
  // during the clears, every later send fails.
  {
    const Sequence before = Sequence().Search().Checks().Entry();
    Sequence silent = before;
    silent.Clears();
    for (int attempt = 0; attempt < 4; ++attempt) silent.RowStart(0).Writes(0, 0).Reads(0, 0, 1);
    add(Case(kClears, Fault::Silence, SilentFrom(before.Next()), Failed(kGiveUp), silent, 4));
    Sequence unplugged = before;
    unplugged.Add("X0001FF00#").Add("X0001E000#");
    add(Case(kClears, Fault::Unplug, UnplugAfter(unplugged.Next() - 1), Failed(kGiveUp), unplugged));
  }
  // Each block of row 0, from its first read-back on. Garbage fails the
  // block, and every later attempt fails at block 0; silence waits out one
  // bound per attempt; unplugged, the remaining sends fail at once.
  for (std::uint32_t block = 0; block < 4; ++block) {
    Sequence upTo = Sequence().UpToRows().RowStart(0);
    for (std::uint32_t b = 0; b < block; ++b) upTo.Block(0, b);
    upTo.Writes(0, block);
    const std::uint64_t at = upTo.Next();

    Sequence garbled = upTo;
    garbled.Reads(0, block);
    for (int attempt = 1; attempt < 4; ++attempt) garbled.RowStart(0).Block(0, 0);
    add(Case(kBlock[block], Fault::Garbage, Garbage(sim::kWordReadReply, at, 0), Failed(kGiveUp), garbled));

    Sequence silent = upTo;
    silent.Reads(0, block, 1);
    for (int attempt = 1; attempt < 4; ++attempt) silent.RowStart(0).Writes(0, 0).Reads(0, 0, 1);
    add(Case(kBlock[block], Fault::Silence, SilentFrom(at), Failed(kGiveUp), silent, 4));

    Sequence unplugged = upTo;
    unplugged.Reads(0, block, 1);
    add(Case(kBlock[block], Fault::Unplug, UnplugAfter(at), Failed(kGiveUp), unplugged));
  }
  // Sector-protect and finish get no reply. Silence changes nothing. Gone
  // after the sector-protect, the run ends either way, depending on whether
  // the finish command is written before the device has gone; gone after
  // taking the finish command, depending on whether the drain that follows
  // it finds the device gone.
  {
    const Sequence rows = Sequence().UpToRows().Row(0).Row(1);
    Sequence all = rows;
    all.Protect().Finish();
    FaultCase quiet = Case(kProtect, Fault::Silence, SilentFrom(rows.Next()), "\nSUCCESS!\n", all);
    quiet.exitStatus = 0;
    quiet.finished = true;
    add(quiet);
    Sequence protect = rows;
    protect.Protect();
    FaultCase gone = Case(kProtect, Fault::Unplug, UnplugAfter(rows.Next()), "", protect);
    gone.eitherOutcome = true;
    add(gone);

    FaultCase quietFinish = Case(kFinish, Fault::Silence, SilentFrom(all.Next() - 1), "\nSUCCESS!\n", all);
    quietFinish.exitStatus = 0;
    quietFinish.finished = true;
    add(quietFinish);
    FaultCase goneFinish = Case(kFinish, Fault::Unplug, UnplugAfter(all.Next() - 1), "", all);
    goneFinish.eitherOutcome = true;
    add(goneFinish);
  }
  return cases;
}

inline std::vector<NotApplicable> NotApplicableCases() {
  using namespace matrix_detail;
  return {
      {kClears, Fault::Garbage, "the clears get no reply to spoil"},
      {kProtect, Fault::Garbage, "sector-protect gets no reply to spoil"},
      {kFinish, Fault::Garbage, "the finish command gets no reply to spoil"},
  };
}

}  // namespace programmer::testing

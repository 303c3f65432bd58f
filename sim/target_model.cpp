/*
 * Plays a device with two firmwares over a byte stream. Feed passes bytes singly to TakeByte,
 * which gathers them in pending_ until a command ends; Complete logs and counts the command, lets
 * Execute carry it out for the current mode and applies the reply faults to the answer. Public
 * methods that touch changing state lock mutex_, directly or through Feed. The private ones count
 * on their caller holding it and must not call back into the locking ones, because std::mutex
 * cannot be locked twice by one thread.
 */
#include "sim/target_model.hpp"

#include <utility>

#include "sim/numbers.hpp"

namespace sim {
namespace {

// A command longer than any real one is cut off here, so a stream without
// terminators cannot grow without bound.
constexpr std::size_t kMaxCommandLength = 64;

// Each hexadecimal digit d becomes 15 - d: the value with all bits flipped.
std::string FlipHexDigits(std::string text, std::size_t from, std::size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (std::size_t i = from; i < from + count && i < text.size(); ++i) {
    if (auto v = ParseHex32(std::string_view(&text[i], 1))) text[i] = kDigits[15 - *v];
  }
  return text;
}

// The digits of a variable-width upper-case hexadecimal field.
std::optional<std::uint32_t> ParseField(std::string_view digits, std::size_t minWidth) {
  if (digits.size() < minWidth || digits.size() > 8) return std::nullopt;
  return ParseUpperHex(digits, digits.size());
}

const char* OutcomeText(FlashMemory::Outcome outcome) {
  switch (outcome) {
    case FlashMemory::Outcome::Protected: return "protected sector";
    case FlashMemory::Outcome::Misaligned: return "misaligned address";
    case FlashMemory::Outcome::OutOfRange: return "address outside the flash";
    case FlashMemory::Outcome::Done: break;
  }
  return "done";
}

}  // namespace

TargetModel::TargetModel(DeviceConfig device, FaultPlan faults)
    : device_(device), faults_(std::move(faults)), dsp_(device.dspSeed, device.dspLayout), mode_(device.startMode) {}

std::string TargetModel::Receive(std::string_view bytes) {
  std::string out;
  for (Reply& reply : Feed(bytes).replies) out += reply.bytes;
  return out;
}

FeedResult TargetModel::Feed(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  FeedResult result;
  // A restart loses only the rest of its own chunk, so each chunk starts with the flag down;
  // pending_ is kept, letting a command continue across chunks.
  dropRest_ = false;
  for (std::size_t i = 0; i < bytes.size() && !unplugged_ && !dropRest_; ++i) TakeByte(bytes[i], i + 1, result);
  return result;
}

void TargetModel::TakeByte(char c, std::size_t end, FeedResult& result) {
  if (mode_ == Mode::Application) {
    // '#' is the mode query only with nothing pending; after stray bytes it ends them instead, so
    // "ab#" is one unknown command.
    if (pending_.empty() && c == '#') {
      pending_ = "#";
      Complete(end, result);
      return;
    }
    // The '<' belongs to the next frame, so the stray command ends one byte earlier: in "ab<RU1B>"
    // it ends at 2 and the frame at 8.
    if (!pending_.empty() && pending_[0] != '<' && c == '<') {
      Complete(end - 1, result);  // stray bytes before a frame: one unknown command
      pending_ = "<";
      return;
    }
    pending_ += c;
    const bool framed = pending_[0] == '<';
    if ((framed && c == '>') || (!framed && c == '#')) {
      Complete(end, result);
      return;
    }
  } else {
    pending_ += c;
    // A frame meant for the application also ends at '>', so it becomes one rejected command
    // instead of swallowing the next one.
    if (c == '#' || (c == '>' && pending_[0] == '<')) {
      Complete(end, result);
      return;
    }
  }
  // Execute refuses this length whatever the text says, so a cut-off piece is never carried out.
  if (pending_.size() >= kMaxCommandLength) Complete(end, result);
}

void TargetModel::Complete(std::size_t end, FeedResult& result) {
  std::string command = std::exchange(pending_, std::string());
  ++commandCount_;
  transcript_.push_back({TranscriptEntry::Kind::Command, command});
  // The count already includes this command: unplugAfter 3 processes two, and the third is logged
  // but neither run nor answered.
  if (faults_.unplugAfter != 0 && commandCount_ == faults_.unplugAfter) {
    unplugged_ = true;
    result.unplugged = true;
    Event("unplug");
    return;
  }
  std::optional<Answer> answer = Execute(command, result);
  if (!answer) return;
  // Silence comes after Execute, so page-clears, writes and restarts still take effect; only the
  // reply is withheld.
  if (faults_.silentFrom != 0 && commandCount_ >= faults_.silentFrom) return;
  const GarbageFault& garbage = faults_.garbage;
  // kinds is a bit mask of reply kinds, and a count of 0 sets no limit. Only replies really
  // replaced use up the count.
  if ((garbage.kinds & answer->kind) != 0 && commandCount_ >= garbage.fromCommand &&
      (garbage.count == 0 || garbageUsed_ < garbage.count)) {
    answer->text = Garbage(answer->kind, answer->text);
    ++garbageUsed_;
  }
  result.replies.push_back({end, std::move(answer->text)});
}

std::optional<TargetModel::Answer> TargetModel::Execute(const std::string& command, FeedResult& result) {
  if (command.size() >= kMaxCommandLength) {
    Error("overlong command");
    return std::nullopt;
  }
  return mode_ == Mode::Application ? ExecuteApplication(command, result) : ExecuteBootloader(command, result);
}

std::optional<TargetModel::Answer> TargetModel::ExecuteApplication(const std::string& command, FeedResult& result) {
  if (command == "#") return Answer{kModeReply, "<!02>"};
  // Stray bytes get no answer, whereas a complete frame that is not understood falls through to
  // "<E>" at the end.
  if (command.size() < 2 || command.front() != '<' || command.back() != '>') {
    Error("unknown command");
    return std::nullopt;
  }
  const std::string_view body = std::string_view(command).substr(1, command.size() - 2);
  if (body == "WU1,2") {
    if (faults_.ignoreRestart) {
      Event("restart ignored");
    } else {
      Restart(Mode::Bootloader, result);
    }
    return std::nullopt;
  }
  if (body.starts_with("RU")) {
    if (auto reg = ParseField(body.substr(2), 2)) {
      std::uint32_t value = 0;
      switch (*reg) {
        case 0x00: value = device_.hardwareId; break;
        case 0x1A: value = device_.firmwareId; break;
        case 0x1B:
          // These two replies come from the device configuration, not the fault plan, so
          // silentFrom and garbage can still act on them afterwards.
          if (device_.productRegister == ProductRegisterReply::ErrorFrame) return Answer{kRegisterReply, "<E>"};
          if (device_.productRegister == ProductRegisterReply::WrongPrefix) {
            return Answer{kRegisterReply, "<X" + Hex8(device_.productId) + ">"};
          }
          value = device_.productId;
          break;
        default: break;
      }
      return Answer{kRegisterReply, "<U" + Hex8(value) + ">"};
    }
  } else if (body.starts_with("RD")) {
    if (auto address = ParseField(body.substr(2), 4)) return Answer{kDspReply, "<D" + Hex8(dsp_.ReadWord(*address)) + ">"};
  }
  Error("unknown command");
  return Answer{kOtherReply, "<E>"};
}

std::optional<TargetModel::Answer> TargetModel::ExecuteBootloader(const std::string& command, FeedResult& result) {
  if (command == "#") return Answer{kModeReply, "<!FF>"};
  if (command.back() != '#') {
    Error("unknown command");
    return std::nullopt;
  }
  // A lone '#' has returned above, so the command has at least two characters and the subtraction
  // cannot wrap. Below, a case that breaks out of the switch ends as a malformed command.
  const std::string_view args = std::string_view(command).substr(1, command.size() - 2);
  switch (command.front()) {
    case 'X':
      if (auto address = ParseUpperHex(args, 8)) {
        const auto outcome = flash_.ClearPage(*address);
        if (outcome != FlashMemory::Outcome::Done) Error(std::string("page-clear: ") + OutcomeText(outcome));
        // Counts tries for WordRead's row corruption, so a clear refused by protection counts too.
        // The base check keeps the subtraction from wrapping for addresses below the application.
        if (*address >= kAppBaseAddress && outcome != FlashMemory::Outcome::Misaligned &&
            outcome != FlashMemory::Outcome::OutOfRange) {
          ++rowClears_[(*address - kAppBaseAddress) / FlashMemory::kPageSize];
        }
        return std::nullopt;
      }
      break;
    case 'W':
      if (args.size() == 17 && args[8] == ',') {
        auto address = ParseUpperHex(args.substr(0, 8), 8);
        auto word = ParseUpperHex(args.substr(9), 8);
        if (address && word) {
          bool overwrote = false;
          const auto outcome = flash_.WriteWord(*address, *word, &overwrote);
          if (outcome != FlashMemory::Outcome::Done) Error(std::string("word-write: ") + OutcomeText(outcome));
          if (overwrote) Error("word-write over programmed bits at " + Hex8(*address));
          return std::nullopt;
        }
      }
      break;
    case 'R':
      if (auto address = ParseUpperHex(args, 8)) return WordRead(*address);
      break;
    case 'L':
      if (auto mask = ParseUpperHex(args, 4)) {
        flash_.Protect(static_cast<std::uint16_t>(*mask));
        return std::nullopt;
      }
      break;
    case 'Q':
      if (args.size() == 8) {
        // Kept before the comparison, so State() also shows a guard that was refused.
        finishGuard_ = std::string(args);
        if (args == device_.finishGuard) {
          finished_ = true;
          Event("finish");
          Restart(Mode::Application, result);
        } else {
          Error("finish guard " + std::string(args) + " is not " + device_.finishGuard);
        }
        return std::nullopt;
      }
      break;
    default:
      Error("unknown command");
      return std::nullopt;
  }
  Error("malformed command");
  return std::nullopt;
}

// The corruption changes the reply alone; flash_, and so FlashWord(), keeps the true word.
std::optional<TargetModel::Answer> TargetModel::WordRead(std::uint32_t address) {
  auto word = flash_.ReadWord(address);
  if (!word) {
    Error("word-read: " + std::string(address % 4 != 0 ? "misaligned address" : "address outside the flash"));
    return std::nullopt;
  }
  if (address >= kAppBaseAddress) {
    const std::uint32_t offset = address - kAppBaseAddress;
    const std::uint32_t row = offset / FlashMemory::kPageSize;
    const unsigned block = offset % FlashMemory::kPageSize / 64;
    for (const RowCorruption& corruption : faults_.corruptRows) {
      if (corruption.row != row || (corruption.block && *corruption.block != block)) continue;
      // attempts 0 corrupts for good. With attempts 2 the word reads wrong until the row's third
      // page-clear; a row never cleared counts as 0 and is corrupted too.
      if (corruption.attempts == 0 || rowClears_[row] <= corruption.attempts) {
        *word ^= 1u;
        // One flip is enough: a second matching entry would turn the bit back.
        break;
      }
    }
  }
  return Answer{kWordReadReply, Hex8(*word) + "\r\n"};
}

std::string TargetModel::Garbage(ReplyKind kind, const std::string& genuine) const {
  const bool line = kind == kWordReadReply;
  switch (faults_.garbage.style) {
    case GarbageStyle::WrongValue:
      if (kind == kModeReply) return "<!00>";
      if (line) return FlipHexDigits(genuine, 0, 8);
      // Two characters of prefix, eight digits and '>' make 11; a shorter frame such as "<E>" has
      // no digits to flip and becomes a zero value.
      if (genuine.size() == 11) return FlipHexDigits(genuine, 2, 8);
      return kind == kDspReply ? "<D00000000>" : "<U00000000>";
    case GarbageStyle::BadDigits:
      if (kind == kModeReply) return "<!ZZ>";
      if (line) return "ZZZZZZZZ\r\n";
      return kind == kDspReply ? "<DZZZZZZZZ>" : "<UZZZZZZZZ>";
    case GarbageStyle::Noise: break;
  }
  return line ? "~garbage~\r\n" : "~garbage~>";
}

void TargetModel::Event(std::string text) { transcript_.push_back({TranscriptEntry::Kind::Event, std::move(text)}); }

// The transcript gets the text with a prefix, errors_ without it; Event needs the text first, so
// the move must come last.
void TargetModel::Error(std::string text) {
  Event("error: " + text);
  errors_.push_back(std::move(text));
}

void TargetModel::Restart(Mode to, FeedResult& result) {
  mode_ = to;
  pending_.clear();
  dropRest_ = true;
  result.restarted = true;
  Event("restart");
}

// Waits for a Feed in progress, so it takes effect between chunks; the check keeps the event from
// being logged twice.
void TargetModel::Unplug() {
  std::lock_guard lock(mutex_);
  if (unplugged_) return;
  unplugged_ = true;
  Event("unplug");
}

Mode TargetModel::CurrentMode() const {
  std::lock_guard lock(mutex_);
  return mode_;
}

// One lock covers every field, so the snapshot belongs to a single moment, which separate getter
// calls cannot promise.
TargetState TargetModel::State() const {
  std::lock_guard lock(mutex_);
  return {mode_, flash_.ProtectMask(), finished_, finishGuard_, errors_, unplugged_, commandCount_};
}

std::vector<std::uint8_t> TargetModel::Flash() const {
  std::lock_guard lock(mutex_);
  return flash_.Bytes();
}

std::optional<std::uint32_t> TargetModel::FlashWord(std::uint32_t address) const {
  std::lock_guard lock(mutex_);
  return flash_.ReadWord(address);
}

std::vector<std::string> TargetModel::Commands() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> commands;
  for (const TranscriptEntry& entry : transcript_) {
    if (entry.kind == TranscriptEntry::Kind::Command) commands.push_back(entry.text);
  }
  return commands;
}

std::vector<TranscriptEntry> TargetModel::Transcript() const {
  std::lock_guard lock(mutex_);
  return transcript_;
}

std::vector<std::string> TargetModel::Errors() const {
  std::lock_guard lock(mutex_);
  return errors_;
}

}  // namespace sim

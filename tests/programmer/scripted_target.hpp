#pragma once
// A small scripted target behind an in-memory port, for transcripts where a
// test must steer single replies: the mode query, register reads, and the
// bootloader's commands over a word store with flash semantics (a page-clear
// sets its words to FFFFFFFF, a write can only clear bits).

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/memory_port.hpp"

namespace programmer::testing {

class ScriptedTarget {
 public:
  // Answer to "#" now, and after "<WU1,2>"; an empty text stays silent.
  std::string modeReply = "<!02>";
  std::string modeReplyAfterRestart = "<!FF>";
  // Register values answered to "<RU%02X>"; other registers answer "<E>".
  std::map<std::uint32_t, std::uint32_t> registers;
  // Overrides the reply to a word-read: given the address and how many reads of
  // that address came before, returns the reply bytes to queue ("" for none),
  // or nothing for the stored word.
  std::function<std::optional<std::string>(std::uint32_t address, int earlierReads)> readReply;

  // Serves every write made to the port's state.
  void Attach(const std::shared_ptr<MemoryPortState>& state) {
    state->onWrite = [this](MemoryPortState& port, const std::string& command) { Receive(port, command); };
  }

  std::uint32_t Word(std::uint32_t address) const {
    const auto it = flash_.find(address);
    return it == flash_.end() ? 0xFFFFFFFFu : it->second;
  }

 private:
  void Receive(MemoryPortState& port, const std::string& command) {
    unsigned address = 0;
    unsigned value = 0;
    char end = 0;
    if (command == "#") {
      if (!modeReply.empty()) port.Reply(modeReply);
    } else if (command == "<WU1,2>") {
      modeReply = modeReplyAfterRestart;
    } else if (std::sscanf(command.c_str(), "<RU%2x%c", &address, &end) == 2 && end == '>') {
      const auto it = registers.find(address);
      port.Reply(it == registers.end() ? std::string("<E>") : "<U" + Hex8(it->second) + ">");
    } else if (std::sscanf(command.c_str(), "X%8x%c", &address, &end) == 2 && end == '#') {
      for (std::uint32_t a = address; a < address + 256; a += 4) flash_.erase(a);
    } else if (std::sscanf(command.c_str(), "W%8x,%8x%c", &address, &value, &end) == 3 && end == '#') {
      flash_[address] = Word(address) & value;
    } else if (std::sscanf(command.c_str(), "R%8x%c", &address, &end) == 2 && end == '#') {
      const int earlier = readCounts_[address]++;
      std::optional<std::string> reply;
      if (readReply) reply = readReply(address, earlier);
      if (!reply) reply = Hex8(Word(address)) + "\r\n";
      if (!reply->empty()) port.Reply(*reply);
    }
  }

  static std::string Hex8(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
  }

  std::map<std::uint32_t, std::uint32_t> flash_;
  std::map<std::uint32_t, int> readCounts_;
};

}  // namespace programmer::testing

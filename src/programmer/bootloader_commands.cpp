#include "programmer/bootloader_commands.hpp"

#include <stdexcept>

#include "target/target_profile.hpp"

namespace programmer {

void CommandText::TooLong() { throw std::logic_error("bootloader command longer than its buffer"); }

CommandText PageClearCommand(std::uint32_t address) { return CommandText().Append("X").AppendHex(address, 8).Append("#"); }

CommandText WordWriteCommand(std::uint32_t address, std::uint32_t word) {
  return CommandText().Append("W").AppendHex(address, 8).Append(",").AppendHex(word, 8).Append("#");
}

CommandText WordReadCommand(std::uint32_t address) { return CommandText().Append("R").AppendHex(address, 8).Append("#"); }

CommandText SectorProtectCommand(std::uint32_t mask) { return CommandText().Append("L").AppendHex(mask, 4).Append("#"); }

// The bootloader ignores a finish command whose guard is not the one it
// defines, which the target profile holds.
CommandText FinishCommand() { return CommandText().Append("Q").Append(TargetProfile::FinishGuard()).Append("#"); }

CommandText WordReply(std::uint32_t word) { return CommandText().AppendHex(word, 8); }

}  // namespace programmer

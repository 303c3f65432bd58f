#include "programmer/bootloader_commands.hpp"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

#include "target/target_profile.hpp"

namespace programmer {

CommandText::CommandText(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(bytes_.data(), bytes_.size(), format, args);
  va_end(args);
  if (length < 0 || static_cast<std::size_t>(length) >= bytes_.size()) {
    throw std::logic_error("bootloader command longer than its buffer");
  }
  size_ = static_cast<std::size_t>(length);
}

CommandText PageClearCommand(std::uint32_t address) { return CommandText("X%08X#", address); }

CommandText WordWriteCommand(std::uint32_t address, std::uint32_t word) {
  return CommandText("W%08X,%08X#", address, word);
}

CommandText WordReadCommand(std::uint32_t address) { return CommandText("R%08X#", address); }

CommandText SectorProtectCommand(std::uint32_t mask) { return CommandText("L%04X#", mask); }

// The bootloader ignores a finish command whose guard is not the one it
// defines, which the target profile holds.
CommandText FinishCommand() {
  const std::string_view guard = TargetProfile::FinishGuard();
  return CommandText("Q%.*s#", static_cast<int>(guard.size()), guard.data());
}

CommandText WordReply(std::uint32_t word) { return CommandText("%08X", word); }

}  // namespace programmer

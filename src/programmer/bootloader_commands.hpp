#pragma once
// The bootloader's command texts, built in a small fixed buffer so that the
// row loop allocates and parses nothing per command.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/format.hpp"

namespace programmer {

class CommandText {
 public:
  // Both throw std::logic_error when the text would outgrow the buffer.
  // Defined here: the row loop builds three texts per word.
  CommandText& Append(std::string_view text) {
    if (text.size() > bytes_.size() - size_) TooLong();
    text.copy(bytes_.data() + size_, text.size());
    size_ += text.size();
    return *this;
  }
  // The value as "%0<minDigits>X" writes it.
  CommandText& AppendHex(std::uint32_t value, int minDigits) {
    const std::size_t written = WriteUpperHex(std::span<char>(bytes_).subspan(size_), value, minDigits);
    if (written == 0) TooLong();
    size_ += written;
    return *this;
  }

  std::string_view view() const { return {bytes_.data(), size_}; }

 private:
  std::array<char, 24> bytes_{};  // the longest text, a word-write, has 19 characters
  std::size_t size_ = 0;

  [[noreturn]] static void TooLong();
};

// "X%08X#": clears the 256-byte page that begins at address.
CommandText PageClearCommand(std::uint32_t address);
// "W%08X,%08X#": writes one word.
CommandText WordWriteCommand(std::uint32_t address, std::uint32_t word);
// "R%08X#": answered by the stored word as "%08X" and a line end.
CommandText WordReadCommand(std::uint32_t address);
// "L%04X#": protects the sectors whose bits are set.
CommandText SectorProtectCommand(std::uint32_t mask);
// "Q", the guard, "#": the last command of a run.
CommandText FinishCommand();
// "%08X": a word as the bootloader answers it.
CommandText WordReply(std::uint32_t word);

}  // namespace programmer

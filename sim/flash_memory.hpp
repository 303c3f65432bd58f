#pragma once
// The target MCU's 128 KiB flash as its bootloader treats it: erased bytes
// read 0xFF, a page-clear erases 256 bytes, a word-write can only clear bits
// (new = old AND word, so a write without its page-clear shows up on read-
// back), and protected 8 KiB sectors ignore clears and writes.

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

class FlashMemory {
 public:
  static constexpr std::uint32_t kSize = 0x20000;
  static constexpr std::uint32_t kPageSize = 256;
  static constexpr std::uint32_t kSectorSize = 0x2000;

  enum class Outcome { Done, Protected, Misaligned, OutOfRange };

  FlashMemory();

  Outcome ClearPage(std::uint32_t address);
  // `overwrote` is set when the word held programmed bits that the write
  // would need to set again (the page was not cleared first).
  Outcome WriteWord(std::uint32_t address, std::uint32_t word, bool* overwrote = nullptr);
  // The little-endian word at an aligned address in range.
  std::optional<std::uint32_t> ReadWord(std::uint32_t address) const;

  // Protection only accumulates; nothing lifts it.
  void Protect(std::uint16_t mask) { protectMask_ |= mask; }
  std::uint16_t ProtectMask() const { return protectMask_; }
  bool IsProtected(std::uint32_t address) const;

  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint16_t protectMask_ = 0;
};

}  // namespace sim

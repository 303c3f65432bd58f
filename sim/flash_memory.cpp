/*
 * Models flash as bytes that a page clear sets to 0xFF and a word write can only take bits from,
 * with one protect bit per sector. Range, alignment and protection are checked in that order
 * before a byte changes.
 */
#include "sim/flash_memory.hpp"

#include <algorithm>

namespace sim {

FlashMemory::FlashMemory() : bytes_(kSize, 0xFF) {}

bool FlashMemory::IsProtected(std::uint32_t address) const {
  // ClearPage and WriteWord check the range first, which bounds the shift count here.
  return (protectMask_ >> (address / kSectorSize) & 1u) != 0;
}

FlashMemory::Outcome FlashMemory::ClearPage(std::uint32_t address) {
  if (address >= kSize) return Outcome::OutOfRange;
  if (address % kPageSize != 0) return Outcome::Misaligned;
  if (IsProtected(address)) return Outcome::Protected;
  std::fill_n(bytes_.begin() + address, kPageSize, std::uint8_t{0xFF});
  return Outcome::Done;
}

FlashMemory::Outcome FlashMemory::WriteWord(std::uint32_t address, std::uint32_t word, bool* overwrote) {
  if (overwrote != nullptr) *overwrote = false;
  if (address >= kSize) return Outcome::OutOfRange;
  if (address % 4 != 0) return Outcome::Misaligned;
  if (IsProtected(address)) return Outcome::Protected;
  for (unsigned b = 0; b < 4; ++b) {
    const auto value = static_cast<std::uint8_t>(word >> (8 * b));
    std::uint8_t& cell = bytes_[address + b];
    // A write can clear bits but not set them: 0x0F over 0xF0 leaves 0x00 and counts as an
    // overwrite, because the result differs from 0x0F.
    if (overwrote != nullptr && (cell & value) != value) *overwrote = true;
    cell &= value;
  }
  return Outcome::Done;
}

std::optional<std::uint32_t> FlashMemory::ReadWord(std::uint32_t address) const {
  if (address >= kSize || address % 4 != 0) return std::nullopt;
  std::uint32_t word = 0;
  for (unsigned b = 0; b < 4; ++b) word |= static_cast<std::uint32_t>(bytes_[address + b]) << (8 * b);
  return word;
}

}  // namespace sim

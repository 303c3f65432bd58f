#pragma once
// The target MCU's flash layout and the sector-protect mask derived from an
// image length. The guard of the bootloader's finish command comes from the
// target profile (target/target_profile.hpp).

#include <cstdint>
#include <stdexcept>

namespace programmer::TargetConfig {

inline constexpr std::uint32_t FLASH_SIZE = 0x20000;              // 131072, the whole flash
inline constexpr std::uint32_t ALLOCATED_DSP_RANGE = 0x8000;      // 32768, kept free above the image
inline constexpr std::uint32_t BOOTLOADER_EEPROM_RANGE = 0x100;   // 256, the last page of the flash
inline constexpr std::uint32_t MCU_CONTROL_REGS_SIZE = 0x100;     // 256, distance between control pages
inline constexpr std::uint32_t BOOTLOADER_EEPROM_ADR = 0x1FF00;   // 130816, cleared before programming
inline constexpr std::uint32_t MCU_CONROL_REGS_ADR = 0x1E000;     // 122880, first of three control pages
inline constexpr std::uint32_t APP_BASE_ADDRESS = 0x2000;         // 8192, where the image's first byte goes
inline constexpr std::uint32_t FLASH_SECTOR_SIZE = 0x2000;        // 8192, what the protect mask counts in
inline constexpr std::uint32_t MAX_APP_PROGRAM_SIZE = 0x16000;    // 90112, the largest image accepted
// 32000. Part of the memory map, kept with it, but nothing reads it: the DSP
// image that identification digests is bounded by kMaxDspSize (1 MiB, in
// target/identify.cpp), a guard against garbled size words, not by this.
inline constexpr std::uint32_t MAX_DSP_SIZE = 0x7D00;

// Rows, blocks and words of the image as the bootloader writes them.
inline constexpr std::uint32_t ROW_SIZE = 256;
inline constexpr std::uint32_t BLOCK_SIZE = 64;
inline constexpr std::uint32_t BLOCKS_PER_ROW = ROW_SIZE / BLOCK_SIZE;
inline constexpr std::uint32_t WORD_SIZE = 4;
inline constexpr std::uint32_t WORDS_PER_BLOCK = BLOCK_SIZE / WORD_SIZE;

static_assert(BOOTLOADER_EEPROM_ADR == FLASH_SIZE - BOOTLOADER_EEPROM_RANGE);
static_assert(MAX_APP_PROGRAM_SIZE == FLASH_SIZE - APP_BASE_ADDRESS - ALLOCATED_DSP_RANGE);
static_assert(APP_BASE_ADDRESS == FLASH_SECTOR_SIZE);
static_assert(FLASH_SIZE == 16 * FLASH_SECTOR_SIZE);
static_assert(MAX_APP_PROGRAM_SIZE % ROW_SIZE == 0);

// The sector-protect mask for an image of imageLength bytes: bits 1 to S set,
// S being the number of sectors the image touches (sector 0 holds no image).
// Computed by the shifts the bootloader protocol has always used; every shift
// count lies between 20 and 30 for an accepted image. Any other length is a
// caller's bug, since the size check comes first.
constexpr std::uint32_t SectorProtectMask(std::uint32_t imageLength) {
  if (imageLength == 0 || imageLength > MAX_APP_PROGRAM_SIZE) {
    throw std::logic_error("sector-protect mask of an image length that was never accepted");
  }
  std::uint32_t mask = 0xFFFF;
  std::uint32_t shift = 1;
  mask >>= shift;
  mask <<= shift;
  if (imageLength % FLASH_SECTOR_SIZE != 0) shift = 2;
  shift = 32 - shift - imageLength / FLASH_SECTOR_SIZE;
  mask <<= shift;
  mask >>= shift;
  return mask;
}

}  // namespace programmer::TargetConfig

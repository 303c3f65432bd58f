/*
 * Checks two pure pieces of the programming protocol: the mapping from image length to
 * sector-protect mask, and the exact text of the bootloader commands. A table pins hand-computed
 * masks at sector boundaries and passes each through the command formatter, then a sweep
 * recomputes the mask for each whole-row length up to the maximum. The remaining tests fix
 * padding, letter case and the refusal of bad lengths or overlong text. No port or target is
 * involved.
 */
#include "programmer/target_config.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "programmer/bootloader_commands.hpp"

namespace programmer {
namespace {

using namespace TargetConfig;

struct MaskCase {
  std::uint32_t imageLength;
  std::uint32_t mask;
  const char* command;
};

class SectorProtectMaskTable : public ::testing::TestWithParam<MaskCase> {};

TEST_P(SectorProtectMaskTable, GivesTheMaskAndItsCommand) {
  const MaskCase& c = GetParam();
  EXPECT_EQ(SectorProtectMask(c.imageLength), c.mask);
  EXPECT_EQ(SectorProtectCommand(SectorProtectMask(c.imageLength)).view(), c.command);
}

INSTANTIATE_TEST_SUITE_P(ImageLengths, SectorProtectMaskTable,
                         ::testing::Values(MaskCase{256, 0x0002, "L0002#"},      // one row
                                           MaskCase{8192, 0x0002, "L0002#"},     // one full sector
                                           MaskCase{8448, 0x0006, "L0006#"},     // one row into sector 2
                                           MaskCase{16384, 0x0006, "L0006#"},    // two full sectors
                                           MaskCase{16640, 0x000E, "L000E#"},    // one row into sector 3
                                           MaskCase{65536, 0x01FE, "L01FE#"},    // eight sectors
                                           MaskCase{82176, 0x0FFE, "L0FFE#"},    // one row into sector 11
                                           MaskCase{90112, 0x0FFE, "L0FFE#"}));  // the largest image

// Every accepted length: the shift rule sets exactly the bits of the sectors
// that hold the image, 1 to S, never bit 0 and never above bit 11.
TEST(SectorProtectMask, SetsExactlyTheSectorsThatHoldTheImage) {
  for (std::uint32_t length = ROW_SIZE; length <= MAX_APP_PROGRAM_SIZE; length += ROW_SIZE) {
    // Rounds up, so a partly filled sector counts as a whole one. For 8448 bytes that gives 2
    // sectors; (1 << 3) - 1 is 7, and dropping bit 0 leaves 6, as in the table.
    const std::uint32_t sectors = (length + FLASH_SECTOR_SIZE - 1) / FLASH_SECTOR_SIZE;
    const std::uint32_t expected = ((1u << (sectors + 1)) - 1) & ~1u;
    ASSERT_EQ(SectorProtectMask(length), expected) << "image length " << length;
    ASSERT_EQ(SectorProtectMask(length) & 0xF001u, 0u) << "image length " << length;
  }
}

// Both ends must throw: an empty image, and the first whole-row length past the maximum.
TEST(SectorProtectMask, RefusesLengthsThatAreNeverAccepted) {
  EXPECT_THROW(SectorProtectMask(0), std::logic_error);
  EXPECT_THROW(SectorProtectMask(MAX_APP_PROGRAM_SIZE + ROW_SIZE), std::logic_error);
}

TEST(BootloaderCommands, AreFixedWidthUpperCaseHex) {
  EXPECT_EQ(PageClearCommand(0x1FF00).view(), "X0001FF00#");
  EXPECT_EQ(WordWriteCommand(0x2000, 0x04030201).view(), "W00002000,04030201#");
  EXPECT_EQ(WordWriteCommand(0xFFFFFFFC, 0xABCDEF0A).view(), "WFFFFFFFC,ABCDEF0A#");
  EXPECT_EQ(WordReadCommand(0x17FFC).view(), "R00017FFC#");
  EXPECT_EQ(WordReply(0x0403020A).view(), "0403020A");
  EXPECT_EQ(FinishCommand().view(), "Q7E3A91C5#");
  EXPECT_EQ(PageClearCommand(0).view(), "X00000000#");
  EXPECT_EQ(SectorProtectCommand(0x1FFE).view(), "L1FFE#");
  // A small mask is still padded to four digits.
  EXPECT_EQ(SectorProtectCommand(0x6).view(), "L0006#");
  EXPECT_EQ(WordReply(0).view(), "00000000");
  EXPECT_EQ(WordReply(0xFFFFFFFF).view(), "FFFFFFFF");
}

// The write command takes 19 characters, leaving 5. Eight hex digits overflow clearly, while the
// six-character text is just one too long. An append must therefore check its full length before
// storing anything, or a truncated command could remain.
TEST(BootloaderCommands, ATextLongerThanItsBufferIsRefused) {
  CommandText text;
  text.Append("W").AppendHex(0x2000, 8).Append(",").AppendHex(0x04030201, 8).Append("#");
  EXPECT_EQ(text.view(), "W00002000,04030201#");
  EXPECT_THROW(text.AppendHex(0x1234, 8), std::logic_error);  // 5 places left
  EXPECT_THROW(text.Append("123456"), std::logic_error);
  EXPECT_EQ(text.view(), "W00002000,04030201#");  // unchanged by the refused appends
}

}  // namespace
}  // namespace programmer

// Faults the simulated target injects: silence, garbage replies, the wrong
// firmware, corrupted read-backs and unplugging.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/target_model.hpp"

namespace {

using sim::FaultPlan;
using sim::Mode;
using sim::TargetModel;

sim::DeviceConfig Application() {
  sim::DeviceConfig config;
  config.hardwareId = 0x00020001;
  config.productId = 0x01010002;
  config.firmwareId = 0x01020300;
  return config;
}

sim::DeviceConfig Bootloader() {
  sim::DeviceConfig config = Application();
  config.startMode = Mode::Bootloader;
  return config;
}

// Sends each command on its own and collects each reply.
std::vector<std::string> Exchange(TargetModel& model, const std::vector<std::string>& commands) {
  std::vector<std::string> replies;
  for (const std::string& command : commands) replies.push_back(model.Receive(command));
  return replies;
}

TEST(FaultSilent, NoRepliesFromTheKthCommandOn) {
  const std::vector<std::string> commands = {"#", "<RU1B>", "<RU1A>", "#"};
  struct Case {
    std::uint64_t silentFrom;
    std::vector<std::string> replies;
  };
  const std::vector<Case> cases = {
      {0, {"<!02>", "<U01010002>", "<U01020300>", "<!02>"}},
      {1, {"", "", "", ""}},
      {3, {"<!02>", "<U01010002>", "", ""}},
  };
  for (const Case& c : cases) {
    FaultPlan faults;
    faults.silentFrom = c.silentFrom;
    TargetModel model(Application(), faults);
    EXPECT_EQ(Exchange(model, commands), c.replies) << c.silentFrom;
    EXPECT_EQ(model.Commands(), commands);  // silent, but still listening
  }
}

TEST(FaultSilent, SilentBootloaderStillCarriesOutCommands) {
  FaultPlan faults;
  faults.silentFrom = 1;
  TargetModel model(Bootloader(), faults);
  EXPECT_EQ(model.Receive("X00002000#W00002000,01020304#R00002000#"), "");
  EXPECT_EQ(model.FlashWord(0x2000), 0x01020304u);
}

TEST(FaultGarbage, EachStyleSpoilsEachKindOfReply) {
  struct Case {
    sim::GarbageStyle style;
    std::string command;
    std::string reply;
  };
  using S = sim::GarbageStyle;
  const std::vector<Case> cases = {
      {S::WrongValue, "#", "<!00>"},
      {S::WrongValue, "<RU1B>", "<UFEFEFFFD>"},
      {S::WrongValue, "<RD0008>", "<DFFFFFDFF>"},
      {S::BadDigits, "#", "<!ZZ>"},
      {S::BadDigits, "<RU00>", "<UZZZZZZZZ>"},
      {S::BadDigits, "<RD0040>", "<DZZZZZZZZ>"},
      {S::Noise, "#", "~garbage~>"},
      {S::Noise, "<RU1A>", "~garbage~>"},
      {S::Noise, "<RD000C>", "~garbage~>"},
  };
  for (const Case& c : cases) {
    FaultPlan faults;
    faults.garbage = {sim::kAllReplies, c.style, 1, 0};
    TargetModel model(Application(), faults);
    EXPECT_EQ(model.Receive(c.command), c.reply) << c.command;
  }
  const std::vector<Case> lines = {
      {S::WrongValue, "R00002000#", "FEFDFCFB\r\n"},
      {S::BadDigits, "R00002000#", "ZZZZZZZZ\r\n"},
      {S::Noise, "R00002000#", "~garbage~\r\n"},
  };
  for (const Case& c : lines) {
    FaultPlan faults;
    faults.garbage = {sim::kWordReadReply, c.style, 1, 0};
    TargetModel model(Bootloader(), faults);
    model.Receive("W00002000,01020304#");
    EXPECT_EQ(model.Receive(c.command), c.reply);
    EXPECT_EQ(model.Receive("#"), "<!FF>");  // only word-reads were asked for
  }
}

TEST(FaultGarbage, KindsStartAndCountSelectTheReplies) {
  const std::vector<std::string> commands = {"#", "<RU1B>", "#", "<RD0008>", "#", "#"};
  struct Case {
    sim::GarbageFault fault;
    std::vector<std::string> replies;
  };
  using S = sim::GarbageStyle;
  const std::vector<Case> cases = {
      {{sim::kModeReply, S::Noise, 1, 0},
       {"~garbage~>", "<U01010002>", "~garbage~>", "<D00000200>", "~garbage~>", "~garbage~>"}},
      {{sim::kModeReply, S::Noise, 3, 2}, {"<!02>", "<U01010002>", "~garbage~>", "<D00000200>", "~garbage~>", "<!02>"}},
      {{sim::kRegisterReply | sim::kDspReply, S::BadDigits, 1, 1},
       {"<!02>", "<UZZZZZZZZ>", "<!02>", "<D00000200>", "<!02>", "<!02>"}},
      {{sim::kDspReply, S::Noise, 1, 0}, {"<!02>", "<U01010002>", "<!02>", "~garbage~>", "<!02>", "<!02>"}},
  };
  for (const Case& c : cases) {
    FaultPlan faults;
    faults.garbage = c.fault;
    TargetModel model(Application(), faults);
    EXPECT_EQ(Exchange(model, commands), c.replies);
  }
}

TEST(FaultFirmware, StartInTheBootloaderOrStayInTheApplication) {
  TargetModel bootloader(Bootloader());
  EXPECT_EQ(bootloader.Receive("#"), "<!FF>");

  FaultPlan faults;
  faults.ignoreRestart = true;
  TargetModel stubborn(Application(), faults);
  EXPECT_FALSE(stubborn.Feed("<WU1,2>").restarted);
  EXPECT_EQ(stubborn.Receive("#"), "<!02>");
  const std::vector<sim::TranscriptEntry> expected = {
      {sim::TranscriptEntry::Kind::Command, "<WU1,2>"},
      {sim::TranscriptEntry::Kind::Event, "restart ignored"},
      {sim::TranscriptEntry::Kind::Command, "#"},
  };
  EXPECT_EQ(stubborn.Transcript(), expected);
}

// One attempt at a row as the programmer makes it: clear, then write and
// read back every word. Returns the indexes of the words that read back wrong.
std::vector<int> ProgramRow(TargetModel& model, std::uint32_t row) {
  const std::uint32_t base = 0x2000 + 256 * row;
  char command[32];
  std::snprintf(command, sizeof command, "X%08X#", base);
  model.Receive(command);
  std::vector<int> wrong;
  for (int w = 0; w < 64; ++w) {
    const std::uint32_t address = base + 4 * static_cast<std::uint32_t>(w);
    const std::uint32_t word = 0xA5000000u | address;
    std::snprintf(command, sizeof command, "W%08X,%08X#", address, word);
    model.Receive(command);
    std::snprintf(command, sizeof command, "R%08X#", address);
    char expected[16];
    std::snprintf(expected, sizeof expected, "%08X\r\n", word);
    if (model.Receive(command) != expected) wrong.push_back(w);
  }
  return wrong;
}

std::vector<int> Range(int from, int to) {
  std::vector<int> r;
  for (int i = from; i < to; ++i) r.push_back(i);
  return r;
}

TEST(FaultCorruptRow, AttemptsAndBlockSelectTheCorruptedReads) {
  struct Case {
    sim::RowCorruption corruption;
    std::vector<std::vector<int>> wrongPerAttempt;  // at row 2, attempt by attempt
  };
  const std::vector<Case> cases = {
      {{2, 2, std::nullopt}, {Range(0, 64), Range(0, 64), {}, {}}},
      {{2, 0, std::nullopt}, {Range(0, 64), Range(0, 64), Range(0, 64), Range(0, 64)}},
      {{2, 1, 2u}, {Range(32, 48), {}, {}}},
      {{2, 0, 3u}, {Range(48, 64), Range(48, 64)}},
  };
  for (const Case& c : cases) {
    FaultPlan faults;
    faults.corruptRows = {c.corruption};
    TargetModel model(Bootloader(), faults);
    EXPECT_TRUE(ProgramRow(model, 1).empty());  // other rows are untouched
    for (std::size_t attempt = 0; attempt < c.wrongPerAttempt.size(); ++attempt) {
      EXPECT_EQ(ProgramRow(model, 2), c.wrongPerAttempt[attempt]) << "attempt " << attempt + 1;
    }
    EXPECT_TRUE(ProgramRow(model, 3).empty());
  }
}

TEST(FaultCorruptRow, CorruptionFlipsOneBitOfTheStoredWord) {
  FaultPlan faults;
  faults.corruptRows = {{0, 0, std::nullopt}};
  TargetModel model(Bootloader(), faults);
  model.Receive("X00002000#W00002000,01020304#");
  EXPECT_EQ(model.Receive("R00002000#"), "01020305\r\n");
  EXPECT_EQ(model.FlashWord(0x2000), 0x01020304u);  // the flash itself is right
}

TEST(FaultUnplug, KthCommandIsTheLastOneTaken) {
  FaultPlan faults;
  faults.unplugAfter = 3;
  TargetModel model(Application(), faults);
  EXPECT_EQ(model.Receive("#"), "<!02>");
  EXPECT_EQ(model.Receive("<RU1B>"), "<U01010002>");
  const sim::FeedResult third = model.Feed("<RU1A>#");
  EXPECT_TRUE(third.unplugged);
  EXPECT_TRUE(third.replies.empty());
  EXPECT_EQ(model.Receive("#"), "");
  const sim::TargetState state = model.State();
  EXPECT_TRUE(state.unplugged);
  EXPECT_EQ(state.commandCount, 3u);
  const std::vector<sim::TranscriptEntry> tail = {
      {sim::TranscriptEntry::Kind::Command, "<RU1A>"},
      {sim::TranscriptEntry::Kind::Event, "unplug"},
  };
  const auto transcript = model.Transcript();
  ASSERT_EQ(transcript.size(), 4u);
  EXPECT_EQ(std::vector<sim::TranscriptEntry>(transcript.begin() + 2, transcript.end()), tail);
}

TEST(FaultUnplug, UnpluggedWriteIsNotCarriedOut) {
  FaultPlan faults;
  faults.unplugAfter = 2;
  TargetModel model(Bootloader(), faults);
  model.Receive("X00002000#W00002000,00000000#");
  EXPECT_EQ(model.FlashWord(0x2000), 0xFFFFFFFFu);
}

TEST(FaultUnplug, UnplugFromOutsideIsRecordedOnce) {
  TargetModel model(Application());
  model.Unplug();
  model.Unplug();
  EXPECT_EQ(model.Receive("#"), "");
  EXPECT_EQ(model.Transcript(), (std::vector<sim::TranscriptEntry>{{sim::TranscriptEntry::Kind::Event, "unplug"}}));
}

}  // namespace

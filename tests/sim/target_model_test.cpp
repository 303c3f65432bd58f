// The simulated target's protocol: command framing, both firmwares' replies,
// the flash rules of the bootloader, sector protection and the finish guard.

#include "sim/target_model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sim::Mode;
using sim::TargetModel;

sim::DeviceConfig Tessaro1204() {
  sim::DeviceConfig config;
  config.hardwareId = 0x00030002;
  config.productId = 0x02010003;
  config.firmwareId = 0x01020300;
  return config;
}

TargetModel InBootloader() {
  sim::DeviceConfig config;
  config.startMode = Mode::Bootloader;
  return TargetModel(config);
}

TEST(TargetModelFraming, SameRepliesHoweverTheBytesAreChunked) {
  const std::string stream = "#<RU1B><RU1A>#<RD0010>";
  const std::string expected = "<!02><U02010003><U01020300><!02><D00000080>";
  const std::vector<std::string> commands = {"#", "<RU1B>", "<RU1A>", "#", "<RD0010>"};
  // Split points: none (one chunk), every byte, inside frames, right after '#'.
  const std::vector<std::vector<std::size_t>> splits = {
      {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, {3}, {1, 9, 14}, {6, 7}};
  for (const auto& points : splits) {
    TargetModel model(Tessaro1204());
    std::string replies;
    std::size_t from = 0;
    for (std::size_t point : points) {
      replies += model.Receive(std::string_view(stream).substr(from, point - from));
      from = point;
    }
    replies += model.Receive(std::string_view(stream).substr(from));
    EXPECT_EQ(replies, expected) << "split points: " << points.size();
    EXPECT_EQ(model.Commands(), commands);
  }
}

TEST(TargetModelFraming, FeedTellsWhereEachAnsweredCommandEnded) {
  TargetModel model(Tessaro1204());
  const sim::FeedResult result = model.Feed("#<RU00>x");
  ASSERT_EQ(result.replies.size(), 2u);
  EXPECT_EQ(result.replies[0].commandEnd, 1u);
  EXPECT_EQ(result.replies[0].bytes, "<!02>");
  EXPECT_EQ(result.replies[1].commandEnd, 7u);
  EXPECT_EQ(result.replies[1].bytes, "<U00030002>");
  EXPECT_FALSE(result.restarted);
}

TEST(TargetModelApplication, AnswersEachCommand) {
  struct Case {
    std::string command;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"#", "<!02>"},
      {"<RU00>", "<U00030002>"},
      {"<RU1A>", "<U01020300>"},
      {"<RU1B>", "<U02010003>"},
      {"<RU05>", "<U00000000>"},
      {"<RU001B>", "<U02010003>"},  // wider than two digits is still the register
      {"<RD0008>", "<D00000200>"},
      {"<RD000C>", "<D00000100>"},
      {"<RD0010>", "<D00000080>"},
      {"<RD0004>", "<D00000000>"},
      // Unknown or malformed frames: a reply ending in '>' that is no read reply.
      {"<RU1>", "<E>"},
      {"<ru1b>", "<E>"},
      {"<RU1b>", "<E>"},
      {"<RD008>", "<E>"},
      {"<RD123456789>", "<E>"},
      {"<XY>", "<E>"},
      {"<>", "<E>"},
      // Bootloader commands mean nothing to the application and get no reply.
      {"X00002000#", ""},
      {"R00002000#", ""},
  };
  for (const Case& c : cases) {
    TargetModel model(Tessaro1204());
    EXPECT_EQ(model.Receive(c.command), c.reply) << c.command;
    EXPECT_EQ(model.CurrentMode(), Mode::Application) << c.command;
  }
}

TEST(TargetModelApplication, StrayBytesBeforeAFrameDoNotHideIt) {
  TargetModel model(Tessaro1204());
  EXPECT_EQ(model.Receive("\r\n<RU1A>"), "<U01020300>");
  EXPECT_EQ(model.Commands(), (std::vector<std::string>{"\r\n", "<RU1A>"}));
  EXPECT_EQ(model.Errors().size(), 1u);
}

TEST(TargetModelApplication, ProductRegisterCanFailForTheDspPath) {
  struct Case {
    sim::ProductRegisterReply form;
    std::string reply;
  };
  for (const Case& c : std::vector<Case>{{sim::ProductRegisterReply::ErrorFrame, "<E>"},
                                         {sim::ProductRegisterReply::WrongPrefix, "<X02010003>"}}) {
    sim::DeviceConfig config = Tessaro1204();
    config.productRegister = c.form;
    TargetModel model(config);
    EXPECT_EQ(model.Receive("<RU1B>"), c.reply);
    EXPECT_EQ(model.Receive("<RU00>"), "<U00030002>");  // the hardware id still answers
  }
}

TEST(TargetModelApplication, RestartRequestSwitchesToTheBootloader) {
  TargetModel model(Tessaro1204());
  const sim::FeedResult result = model.Feed("<WU1,2>#");
  EXPECT_TRUE(result.restarted);
  EXPECT_TRUE(result.replies.empty());  // the '#' in the same chunk is lost with the restart
  EXPECT_EQ(model.CurrentMode(), Mode::Bootloader);
  EXPECT_EQ(model.Receive("#"), "<!FF>");
  const std::vector<sim::TranscriptEntry> expected = {
      {sim::TranscriptEntry::Kind::Command, "<WU1,2>"},
      {sim::TranscriptEntry::Kind::Event, "restart"},
      {sim::TranscriptEntry::Kind::Command, "#"},
  };
  EXPECT_EQ(model.Transcript(), expected);
}

TEST(TargetModelApplication, RestartRequestInTheBootloaderIsUnknown) {
  TargetModel model = InBootloader();
  EXPECT_EQ(model.Receive("<WU1,2>"), "");
  EXPECT_EQ(model.CurrentMode(), Mode::Bootloader);
  EXPECT_EQ(model.Errors(), std::vector<std::string>{"unknown command"});
  EXPECT_EQ(model.Receive("#"), "<!FF>");  // the framed command did not swallow the query
}

TEST(TargetModelBootloader, OnlyTheWordReadAndModeQueryAnswer) {
  TargetModel model = InBootloader();
  EXPECT_EQ(model.Receive("#"), "<!FF>");
  EXPECT_EQ(model.Receive("X00002000#"), "");
  EXPECT_EQ(model.Receive("W00002000,04030201#"), "");
  EXPECT_EQ(model.Receive("R00002000#"), "04030201\r\n");
  EXPECT_EQ(model.Receive("L0002#"), "");
  EXPECT_EQ(model.Receive("Q7E3A91C5#"), "");
  EXPECT_TRUE(model.Errors().empty());
}

TEST(TargetModelBootloader, FlashKeepsWordsLittleEndianAndStartsErased) {
  TargetModel model = InBootloader();
  EXPECT_EQ(model.Receive("R00002000#R0001FFFC#R00000000#"), "FFFFFFFF\r\nFFFFFFFF\r\nFFFFFFFF\r\n");
  model.Receive("W00002004,A1B2C3D4#");
  const std::vector<std::uint8_t> flash = model.Flash();
  ASSERT_EQ(flash.size(), 0x20000u);
  EXPECT_EQ(flash[0x2004], 0xD4);
  EXPECT_EQ(flash[0x2005], 0xC3);
  EXPECT_EQ(flash[0x2006], 0xB2);
  EXPECT_EQ(flash[0x2007], 0xA1);
  EXPECT_EQ(flash[0x2003], 0xFF);
  EXPECT_EQ(flash[0x2008], 0xFF);
}

TEST(TargetModelBootloader, WriteOnlyClearsBitsUntilThePageIsCleared) {
  TargetModel model = InBootloader();
  model.Receive("W00002100,0000FFFF#");
  model.Receive("W00002100,FF00FF00#");  // no page-clear in between
  EXPECT_EQ(model.Receive("R00002100#"), "0000FF00\r\n");
  EXPECT_EQ(model.Errors(), std::vector<std::string>{"word-write over programmed bits at 00002100"});

  model.Receive("X00002100#");
  EXPECT_EQ(model.Receive("R00002100#"), "FFFFFFFF\r\n");
  model.Receive("W00002100,FF00FF00#");
  EXPECT_EQ(model.Receive("R00002100#"), "FF00FF00\r\n");
}

TEST(TargetModelBootloader, PageClearErasesExactlyItsPage) {
  TargetModel model = InBootloader();
  for (const char* address : {"000020FC", "00002100", "000021FC", "00002200"}) {
    model.Receive(std::string("W") + address + ",12345678#");
  }
  model.Receive("X00002100#");
  EXPECT_EQ(model.Receive("R000020FC#"), "12345678\r\n");
  EXPECT_EQ(model.Receive("R00002100#"), "FFFFFFFF\r\n");
  EXPECT_EQ(model.Receive("R000021FC#"), "FFFFFFFF\r\n");
  EXPECT_EQ(model.Receive("R00002200#"), "12345678\r\n");
}

TEST(TargetModelBootloader, ProtectedSectorsIgnoreClearsAndWrites) {
  TargetModel model = InBootloader();
  model.Receive("W00002000,11111111#W00005F00,22222222#W00006000,33333333#");
  model.Receive("L0006#");  // sectors 1 and 2: 0x2000 to 0x5FFF
  EXPECT_EQ(model.State().protectMask, 0x0006);
  model.Receive("X00002000#W00002004,00000000#X00005F00#X00006000#W00006004,44444444#");
  EXPECT_EQ(model.Receive("R00002000#"), "11111111\r\n");
  EXPECT_EQ(model.Receive("R00002004#"), "FFFFFFFF\r\n");
  EXPECT_EQ(model.Receive("R00005F00#"), "22222222\r\n");
  EXPECT_EQ(model.Receive("R00006000#"), "FFFFFFFF\r\n");  // sector 3 is not protected
  EXPECT_EQ(model.Receive("R00006004#"), "44444444\r\n");
  EXPECT_EQ(model.Errors(), (std::vector<std::string>{"page-clear: protected sector", "word-write: protected sector",
                                                      "page-clear: protected sector"}));
  model.Receive("L0001#");  // protection accumulates
  EXPECT_EQ(model.State().protectMask, 0x0007);
}

TEST(TargetModelBootloader, FinishChecksTheGuard) {
  struct Case {
    std::string command;
    bool finished;
    std::string guard;
    Mode mode;
  };
  const std::vector<Case> cases = {
      {"Q7E3A91C5#", true, "7E3A91C5", Mode::Application},
      {"Q00000000#", false, "00000000", Mode::Bootloader},
      {"Q7e3a91c5#", false, "7e3a91c5", Mode::Bootloader},
      {"Q7E3A91C#", false, "", Mode::Bootloader},  // seven characters: malformed, no guard taken
  };
  for (const Case& c : cases) {
    TargetModel model = InBootloader();
    model.Receive(c.command);
    const sim::TargetState state = model.State();
    EXPECT_EQ(state.finished, c.finished) << c.command;
    EXPECT_EQ(state.finishGuard.value_or(""), c.guard) << c.command;
    EXPECT_EQ(state.mode, c.mode) << c.command;
    EXPECT_EQ(state.errors.empty(), c.finished) << c.command;
  }
}

TEST(TargetModelBootloader, MalformedCommandsAreErrorsWithoutEffect) {
  const std::vector<std::string> commands = {
      "X2000#",      "x00002000#",          "X0000200G#",           "W00002000;04030201#", "W00002000,0403020#",
      "R0000200a#",  "R00002002#",          "R00020000#",           "X00002080#",          "X00020000#",
      "W00002002,00000000#", "W00020000,00000000#", "L002#", "Z#"};
  for (const std::string& command : commands) {
    TargetModel model = InBootloader();
    model.Receive("W00002000,12345678#");
    EXPECT_EQ(model.Receive(command), "") << command;
    EXPECT_FALSE(model.Errors().empty()) << command;
    EXPECT_EQ(model.FlashWord(0x2000), 0x12345678u) << command;
    EXPECT_EQ(model.State().protectMask, 0) << command;
  }
}

TEST(TargetModelBootloader, OverlongCommandIsCutOff) {
  TargetModel model = InBootloader();
  EXPECT_EQ(model.Receive(std::string(3 * 64, 'A')), "");
  EXPECT_EQ(model.Receive("#"), "<!FF>");
  EXPECT_EQ(model.Errors(), std::vector<std::string>(3, "overlong command"));
}

}  // namespace

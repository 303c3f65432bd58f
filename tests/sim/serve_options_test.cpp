// The options of `programmer-sim serve`: what each one makes of the target,
// the faults and the link, and the errors for bad values.

#include "sim/serve_options.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// Images 10 to 19 of the simulator, guard T3st"G\d.
const std::string kTestProfile = PG_SOURCE_DIR "/tests/profile/test_profile.json";

TEST(ServeOptions, DefaultsToNorvikRX200OnTheRegisterPath) {
  const auto options = sim::ParseServeOptions({});
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(options->device.productId, 0x01010001u);
  EXPECT_EQ(options->device.hardwareId, 0x00010001u);
  EXPECT_EQ(options->device.firmwareId, 0x01020300u);
  EXPECT_EQ(options->device.productRegister, sim::ProductRegisterReply::Value);
  EXPECT_EQ(options->device.dspSeed, 0u);
  EXPECT_EQ(options->device.startMode, sim::Mode::Application);
  EXPECT_EQ(options->faults.silentFrom, 0u);
  EXPECT_EQ(options->faults.garbage.kinds, 0u);
  EXPECT_EQ(options->faults.unplugAfter, 0u);
  EXPECT_FALSE(options->faults.ignoreRestart);
  EXPECT_TRUE(options->faults.corruptRows.empty());
  EXPECT_FALSE(options->timing.pace);
  EXPECT_EQ(options->timing.replyDelay.count(), 0);
  EXPECT_EQ(options->linkPath, "");
  EXPECT_EQ(options->transcriptPath, "");
}

TEST(ServeOptions, EachOptionShapesTheSession) {
  struct Case {
    Args args;
    std::function<void(const sim::ServeOptions&)> check;
  };
  const std::vector<Case> cases = {
      {{"--product", "Tessaro_QA120.4_TI"},
       [](const sim::ServeOptions& o) {
         EXPECT_EQ(o.device.productId, 0x02020003u);
         EXPECT_EQ(o.device.hardwareId, 0x00030002u);
         EXPECT_EQ(o.device.dspSeed, 8u);
       }},
      {{"--product=0x01010002", "--identify=dsp"},
       [](const sim::ServeOptions& o) {
         EXPECT_EQ(o.device.productRegister, sim::ProductRegisterReply::ErrorFrame);
         EXPECT_EQ(o.device.dspSeed, 2u);
         EXPECT_EQ(o.device.dspLayout.sizeProg, 256u);
       }},
      {{"--product", "Norvik_RX800", "--identify", "dsp", "--dsp-image", "second", "--product-reply", "prefix"},
       [](const sim::ServeOptions& o) {
         EXPECT_EQ(o.device.productRegister, sim::ProductRegisterReply::WrongPrefix);
         EXPECT_EQ(o.device.dspSeed, 5u);
         EXPECT_EQ(o.device.dspLayout.sizeProg, 448u);
       }},
      {{"--dsp-image", "unknown", "--identify", "dsp"},
       [](const sim::ServeOptions& o) { EXPECT_EQ(o.device.dspSeed, sim::kUnknownImage); }},
      {{"--dsp-image", "7"},
       [](const sim::ServeOptions& o) {
         EXPECT_EQ(o.device.dspSeed, 7u);
         EXPECT_EQ(o.device.dspLayout.sizeProg, 576u);
       }},
      {{"--product", "Norvik_RX200", "--identify", "dsp", "--dsp-image", "second", "--profile", kTestProfile},
       [](const sim::ServeOptions& o) {
         EXPECT_EQ(o.device.dspSeed, 11u);
         EXPECT_EQ(o.device.dspLayout.sizeProg, 128u + 64u * 11u);
         EXPECT_EQ(o.device.finishGuard, "T3st\"G\\d");
       }},
      {{"--profile=" + kTestProfile, "--product", "Tessaro_QA60.4_TI", "--dsp-image", "unknown"},
       [](const sim::ServeOptions& o) {
         EXPECT_EQ(o.device.dspSeed, sim::kUnknownImage);
         EXPECT_EQ(o.device.finishGuard, "T3st\"G\\d");
       }},
      {{"--dsp-sizes", "4096,2048,0x800"},
       [](const sim::ServeOptions& o) {
         EXPECT_EQ(o.device.dspLayout.sizeMem0, 4096u);
         EXPECT_EQ(o.device.dspLayout.sizeMem1, 2048u);
         EXPECT_EQ(o.device.dspLayout.sizeProg, 2048u);
       }},
      {{"--firmware-id", "0A0B0CFF", "--hardware-id", "0xFF02FF01", "--product-register", "01010004"},
       [](const sim::ServeOptions& o) {
         EXPECT_EQ(o.device.firmwareId, 0x0A0B0CFFu);
         EXPECT_EQ(o.device.hardwareId, 0xFF02FF01u);
         EXPECT_EQ(o.device.productId, 0x01010004u);
       }},
      {{"--start-in-bootloader", "--ignore-restart"},
       [](const sim::ServeOptions& o) {
         EXPECT_EQ(o.device.startMode, sim::Mode::Bootloader);
         EXPECT_TRUE(o.faults.ignoreRestart);
       }},
      {{"--silent"}, [](const sim::ServeOptions& o) { EXPECT_EQ(o.faults.silentFrom, 1u); }},
      {{"--silent-from", "17"}, [](const sim::ServeOptions& o) { EXPECT_EQ(o.faults.silentFrom, 17u); }},
      {{"--garbage", "mode,read", "--garbage-style", "digits", "--garbage-from", "3", "--garbage-count", "2"},
       [](const sim::ServeOptions& o) {
         EXPECT_EQ(o.faults.garbage.kinds, unsigned{sim::kModeReply | sim::kWordReadReply});
         EXPECT_EQ(o.faults.garbage.style, sim::GarbageStyle::BadDigits);
         EXPECT_EQ(o.faults.garbage.fromCommand, 3u);
         EXPECT_EQ(o.faults.garbage.count, 2u);
       }},
      {{"--garbage", "all", "--garbage-style", "value"},
       [](const sim::ServeOptions& o) {
         EXPECT_EQ(o.faults.garbage.kinds, unsigned{sim::kAllReplies});
         EXPECT_EQ(o.faults.garbage.style, sim::GarbageStyle::WrongValue);
       }},
      {{"--corrupt-row", "5", "--corrupt-row", "7,3", "--corrupt-row", "9,always,2"},
       [](const sim::ServeOptions& o) {
         ASSERT_EQ(o.faults.corruptRows.size(), 3u);
         EXPECT_EQ(o.faults.corruptRows[0].row, 5u);
         EXPECT_EQ(o.faults.corruptRows[0].attempts, 0u);
         EXPECT_FALSE(o.faults.corruptRows[0].block);
         EXPECT_EQ(o.faults.corruptRows[1].row, 7u);
         EXPECT_EQ(o.faults.corruptRows[1].attempts, 3u);
         EXPECT_EQ(o.faults.corruptRows[2].attempts, 0u);
         EXPECT_EQ(o.faults.corruptRows[2].block, 2u);
       }},
      {{"--unplug-after", "42"}, [](const sim::ServeOptions& o) { EXPECT_EQ(o.faults.unplugAfter, 42u); }},
      {{"--reply-delay", "25", "--pace"},
       [](const sim::ServeOptions& o) {
         EXPECT_EQ(o.timing.replyDelay, std::chrono::milliseconds(25));
         EXPECT_TRUE(o.timing.pace);
       }},
      {{"--link", "/tmp/amp", "--transcript=/tmp/t.txt"},
       [](const sim::ServeOptions& o) {
         EXPECT_EQ(o.linkPath, "/tmp/amp");
         EXPECT_EQ(o.transcriptPath, "/tmp/t.txt");
       }},
  };
  for (const Case& c : cases) {
    const auto options = sim::ParseServeOptions(c.args);
    ASSERT_TRUE(options) << c.args[0] << ": " << options.error();
    SCOPED_TRACE(c.args[0]);
    c.check(*options);
  }
}

TEST(ServeOptions, BadValuesAreRefusedWithAReason) {
  struct Case {
    Args args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--product", "Norvik_RX100"}, "unknown product \"Norvik_RX100\""},
      {{"--identify", "hash"}, "bad --identify \"hash\" (register or dsp)"},
      {{"--product-reply", "error"}, "--product-reply needs --identify dsp"},
      {{"--product", "Norvik_RX200_TI", "--dsp-image", "second"}, "Norvik_RX200_TI has no reference DSP image number 2"},
      {{"--dsp-image", "9"}, "bad --dsp-image \"9\" (first, second, 0 to 8, unknown)"},
      {{"--profile", "/nonexistent/profile.json"}, "cannot read target profile /nonexistent/profile.json"},
      {{"--dsp-sizes", "1,2"}, "bad --dsp-sizes \"1,2\" (three numbers: M0,M1,PROG)"},
      {{"--firmware-id", "123456789"}, "bad --firmware-id \"123456789\" (hexadecimal, at most 8 digits)"},
      {{"--silent-from", "0"}, "bad --silent-from \"0\" (a number from 1)"},
      {{"--unplug-after", "-1"}, "bad --unplug-after \"-1\" (a number from 1)"},
      {{"--garbage", "mode,crc"}, "unknown reply kind \"crc\" (mode, register, dsp, read, all)"},
      {{"--garbage-style", "loud"}, "bad --garbage-style \"loud\" (value, digits or noise)"},
      {{"--corrupt-row", "352,x"}, "bad --corrupt-row times \"x\""},
      {{"--corrupt-row", "2,1,4"}, "bad --corrupt-row block \"4\" (0 to 3)"},
      {{"--corrupt-row", "512"}, "bad --corrupt-row \"512\""},
      {{"--reply-delay", "1.5"}, "bad --reply-delay \"1.5\" (milliseconds)"},
      {{"--pace=yes"}, "--pace takes no value"},
      {{"--link"}, "--link needs a value"},
      {{"--verbose"}, "unknown option --verbose"},
      {{"serve"}, "unknown option serve"},
  };
  for (const Case& c : cases) {
    const auto options = sim::ParseServeOptions(c.args);
    ASSERT_FALSE(options) << c.args[0];
    EXPECT_EQ(options.error(), c.error);
  }
}

TEST(ServeOptions, HelpDocumentsEveryOption) {
  const std::string help = sim::kServeUsage;
  std::vector<std::string> documented;
  for (std::size_t at = help.find("  --"); at != std::string::npos; at = help.find("  --", at + 1)) {
    const std::size_t end = help.find_first_of(" =\n", at + 2);
    documented.push_back(help.substr(at + 2, end - at - 2));
  }
  const std::vector<std::string> expected = {
      "--product",       "--identify",     "--product-reply", "--dsp-image",     "--dsp-sizes",
      "--firmware-id",   "--hardware-id",  "--product-register", "--start-in-bootloader", "--profile", "--ignore-restart",
      "--silent",        "--silent-from",  "--garbage",       "--garbage-style", "--garbage-from",
      "--garbage-count", "--corrupt-row",  "--unplug-after",  "--reply-delay",   "--pace",
      "--replug-at-restart", "--link",          "--transcript"};
  EXPECT_EQ(documented, expected);
  for (const std::string& option : documented) {
    const auto parsed = sim::ParseServeOptions({option});
    if (!parsed) {
      EXPECT_NE(parsed.error(), "unknown option " + option);
    }
  }
}

}  // namespace

// Target profiles as the simulated target serves them: the images it finds
// for the digests, the guard its bootloader then expects, and the profiles it
// cannot serve.

#include "sim/profile_file.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "sim/device_config.hpp"
#include "sim/dsp_memory.hpp"
#include "sim/products.hpp"
#include "sim/sha256.hpp"
#include "sim/target_model.hpp"

namespace {

using Images = std::array<std::vector<unsigned>, sim::kProfileGroupCount>;

const std::string kReferenceProfile = PG_SOURCE_DIR "/profiles/reference.json";
const std::string kTestProfile = PG_SOURCE_DIR "/tests/profile/test_profile.json";

std::string Digest(unsigned image) { return sim::Sha256Hex(sim::ReferenceImageBytes(image)); }

// A profile text with the given guard and one image per group (image k in group k + 1).
std::string ProfileText(const std::string& guard, const std::array<std::string, 6>& digests) {
  std::string text = "{\"finishGuard\": \"" + guard + "\", \"dspDigests\": {";
  for (unsigned g = 0; g < 6; ++g) {
    text += (g ? ", \"" : "\"") + std::to_string(g + 1) + "\": [\"" + digests[g] + "\"]";
  }
  return text + "}}";
}

TEST(ProfileFile, TheReferenceProfileIsTheSimulatorsDefault) {
  const auto profile = sim::LoadProfile(kReferenceProfile);
  ASSERT_TRUE(profile) << profile.error();
  const sim::ServedProfile defaults;
  EXPECT_EQ(profile->finishGuard, defaults.finishGuard);
  EXPECT_EQ(profile->groupImages, defaults.groupImages);
}

TEST(ProfileFile, ATestProfileIsServedFromTheImagesWithItsDigests) {
  const auto profile = sim::LoadProfile(kTestProfile);
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_EQ(profile->finishGuard, "T3st\"G\\d");
  EXPECT_EQ(profile->groupImages, (Images{{{10, 11, 12}, {13, 14}, {15, 16}, {17}, {18}, {19}}}));

  // The third image of group 1, and the guard, as a device serves them.
  const auto device = sim::ConfigFor(*sim::FindProduct("Tessaro_QA60.2"), sim::IdentifyPath::Dsp, 2, *profile);
  ASSERT_TRUE(device) << device.error();
  EXPECT_EQ(device->dspSeed, 12u);
  EXPECT_EQ(device->dspLayout.sizeProg, 128u + 64u * 12u);
  EXPECT_FALSE(sim::ConfigFor(*sim::FindProduct("Tessaro_QA60.2_TI"), sim::IdentifyPath::Dsp, 1, *profile));
}

TEST(ProfileFile, TheBootloaderFinishesOnlyWithTheProfilesGuard) {
  const auto profile = sim::LoadProfile(kTestProfile);
  ASSERT_TRUE(profile) << profile.error();
  auto device = sim::ConfigFor(*sim::FindProduct("Norvik_RX200"), sim::IdentifyPath::Register, 0, *profile);
  ASSERT_TRUE(device) << device.error();
  device->startMode = sim::Mode::Bootloader;

  sim::TargetModel model(*device);
  model.Receive("Q7E3A91C5#");
  EXPECT_FALSE(model.State().finished);
  EXPECT_EQ(model.Errors(), std::vector<std::string>{"finish guard 7E3A91C5 is not T3st\"G\\d"});
  model.Receive("QT3st\"G\\d#");
  EXPECT_TRUE(model.State().finished);
  EXPECT_EQ(model.CurrentMode(), sim::Mode::Application);
}

TEST(ProfileFile, ProfilesItCannotServeAreRefusedWithAReason) {
  const std::array<std::string, 6> good = {Digest(20), Digest(21), Digest(22), Digest(23), Digest(24), Digest(25)};
  ASSERT_TRUE(sim::ParseProfile(ProfileText("ABCDEFGH", good)));

  std::array<std::string, 6> unknownImage = good;
  unknownImage[3] = Digest(sim::kUnknownImage);
  std::array<std::string, 6> realImage = good;
  realImage[5] = std::string(64, 'a');  // no image the simulator makes
  std::array<std::string, 6> pastTheLast = good;
  pastTheLast[0] = Digest(sim::kImageCount);

  const std::string noImage = " is the digest of no image the simulator makes (0 to 63, not 9)";
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"{\"finishGuard\": ", "not a JSON object"},
      {ProfileText("ABCDEFG", good), "finishGuard: must be a text of 8 characters"},
      {"{\"finishGuard\": \"ABCDEFGH\"}", "dspDigests: must be an object"},
      {"{\"finishGuard\": \"ABCDEFGH\", \"dspDigests\": {\"1\": []}}", "dspDigests.1: must be a list of at least one digest"},
      {ProfileText("ABCDEFGH", unknownImage), "dspDigests.4: \"" + unknownImage[3] + "\"" + noImage},
      {ProfileText("ABCDEFGH", realImage), "dspDigests.6: \"" + realImage[5] + "\"" + noImage},
      {ProfileText("ABCDEFGH", pastTheLast), "dspDigests.1: \"" + pastTheLast[0] + "\"" + noImage},
  };
  for (const auto& c : cases) {
    const auto profile = sim::ParseProfile(c.text);
    ASSERT_FALSE(profile) << c.text;
    EXPECT_EQ(profile.error(), c.error);
  }
  const auto missing = sim::LoadProfile("/nonexistent/profile.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "cannot read target profile /nonexistent/profile.json");
}

}  // namespace

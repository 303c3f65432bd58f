// The values compiled in are exactly those of the profile the build was
// configured with, whichever it is: texts with quotes and backslashes come
// through the generated source unchanged, and the digest table finds each
// digest in its own group only.

#include "target/target_profile.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "target/dsp_digests.hpp"

namespace programmer {
namespace {

nlohmann::json ConfiguredProfile() {
  std::ifstream file(PG_TARGET_PROFILE_FILE);
  return nlohmann::json::parse(file);
}

TEST(TargetProfile, HoldsTheConfiguredProfilesValues) {
  const nlohmann::json profile = ConfiguredProfile();
  EXPECT_EQ(TargetProfile::FinishGuard(), profile.at("finishGuard").get<std::string>());
  for (unsigned group = 1; group <= TargetProfile::kDspGroupCount; ++group) {
    const auto digests = TargetProfile::DspDigests(group);
    EXPECT_EQ(std::vector<std::string>(digests.begin(), digests.end()),
              profile.at("dspDigests").at(std::to_string(group)).get<std::vector<std::string>>())
        << "group " << group;
  }
  EXPECT_THROW(TargetProfile::DspDigests(0), std::out_of_range);
  EXPECT_THROW(TargetProfile::DspDigests(7), std::out_of_range);
}

TEST(TargetProfile, EachDigestFindsItsGroup) {
  const struct {
    std::uint32_t variant;
    std::uint32_t model;
  } kGroups[] = {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}};
  for (unsigned group = 1; group <= TargetProfile::kDspGroupCount; ++group) {
    for (const std::string_view digest : TargetProfile::DspDigests(group)) {
      const DspDigestGroup* found = FindDspDigestGroup(digest);
      ASSERT_NE(found, nullptr) << digest;
      EXPECT_EQ(found->variant, kGroups[group - 1].variant) << "group " << group;
      EXPECT_EQ(found->model, kGroups[group - 1].model) << "group " << group;
    }
  }
  EXPECT_EQ(FindDspDigestGroup(std::string(64, '0')), nullptr);
  EXPECT_EQ(FindDspDigestGroup(""), nullptr);
}

}  // namespace
}  // namespace programmer

#include "target/dsp_digests.hpp"

#include <array>

#include "target/target_profile.hpp"

namespace programmer {
namespace {

// Group n of the target profile is the n-th row of the table: three groups of
// the standard variant, then three of "_TI", models 1 to 3 in each.
const std::array<DspDigestGroup, TargetProfile::kDspGroupCount>& Groups() {
  static const std::array<DspDigestGroup, TargetProfile::kDspGroupCount> groups{{
      {1, 1, TargetProfile::DspDigests(1)},
      {1, 2, TargetProfile::DspDigests(2)},
      {1, 3, TargetProfile::DspDigests(3)},
      {2, 1, TargetProfile::DspDigests(4)},
      {2, 2, TargetProfile::DspDigests(5)},
      {2, 3, TargetProfile::DspDigests(6)},
  }};
  return groups;
}

}  // namespace

const DspDigestGroup* FindDspDigestGroup(std::string_view hashStr) {
  for (const auto& group : Groups()) {
    for (const auto digest : group.digests) {
      if (digest == hashStr) return &group;
    }
  }
  return nullptr;
}

}  // namespace programmer

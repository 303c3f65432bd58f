#include "target/dsp_digests.hpp"

#include <array>

namespace programmer {
namespace {

// These are the digests of the nine reference DSP images that the simulated
// target serves; the digests of the production DSP images replace them.
constexpr std::array<std::string_view, 2> kStandardModel1{
    "f3c921d238b299d9a0a04cc352eb94b3b0d9278787156ff9f25c123907c7f1b9",
    "3e6f7135eeda6f9c35df18d9aea7baaf64a12499b678d9ebd85c1accadc34056",
};
constexpr std::array<std::string_view, 2> kStandardModel2{
    "213f889d951b9369761e7a76ccb35b5dbda7be612e1018fd94949a1bd6d8d8c8",
    "9300df0bc8e8accc23649dd2d82d8ea2369283bca6df0bb0b679991d6ac44331",
};
constexpr std::array<std::string_view, 2> kStandardModel3{
    "e587891f094c7ef93941c1d1c179a762da78a32939fd2ef522072a0a2423e23d",
    "1619b6d3da5598ab879ba97b7115bfc34c16dcaa7e6884fdee7f84ef1dc0d539",
};
constexpr std::array<std::string_view, 1> kTiModel1{
    "f052e355b2be3d12db0f3dd86e82efc4c71909c79660ab52aa6ec5414b38064d",
};
constexpr std::array<std::string_view, 1> kTiModel2{
    "19e4065d626af09be32319897b67b5489a1dccfe4801541476d1f2f53ec2e3fe",
};
constexpr std::array<std::string_view, 1> kTiModel3{
    "fc1c744f6ec378287b84f1d954aab6c90e80e1507e7b4860f7c085964c06cb9a",
};

constexpr std::array<DspDigestGroup, 6> kGroups{{
    {1, 1, kStandardModel1},
    {1, 2, kStandardModel2},
    {1, 3, kStandardModel3},
    {2, 1, kTiModel1},
    {2, 2, kTiModel2},
    {2, 3, kTiModel3},
}};

}  // namespace

const DspDigestGroup* FindDspDigestGroup(std::string_view hashStr) {
  for (const auto& group : kGroups) {
    for (const auto digest : group.digests) {
      if (digest == hashStr) return &group;
    }
  }
  return nullptr;
}

}  // namespace programmer

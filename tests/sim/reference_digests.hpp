#pragma once
// SHA-256 of the nine reference DSP images, as the tool's digest table holds
// them: image k belongs to group 1 (k = 0, 1), 2 (2, 3), 3 (4, 5), 4 (6),
// 5 (7) or 6 (8).

#include <string>
#include <vector>

namespace sim::testing {

inline const std::vector<std::string> kReferenceDigests = {
    "f3c921d238b299d9a0a04cc352eb94b3b0d9278787156ff9f25c123907c7f1b9",
    "3e6f7135eeda6f9c35df18d9aea7baaf64a12499b678d9ebd85c1accadc34056",
    "213f889d951b9369761e7a76ccb35b5dbda7be612e1018fd94949a1bd6d8d8c8",
    "9300df0bc8e8accc23649dd2d82d8ea2369283bca6df0bb0b679991d6ac44331",
    "e587891f094c7ef93941c1d1c179a762da78a32939fd2ef522072a0a2423e23d",
    "1619b6d3da5598ab879ba97b7115bfc34c16dcaa7e6884fdee7f84ef1dc0d539",
    "f052e355b2be3d12db0f3dd86e82efc4c71909c79660ab52aa6ec5414b38064d",
    "19e4065d626af09be32319897b67b5489a1dccfe4801541476d1f2f53ec2e3fe",
    "fc1c744f6ec378287b84f1d954aab6c90e80e1507e7b4860f7c085964c06cb9a",
};

}  // namespace sim::testing

#pragma once
// What of a target profile the simulated target serves: the finish guard its
// bootloader expects and, for each of the six product groups, the DSP images
// (by number, see dsp_memory.hpp) whose digests the profile lists. The default
// is the reference profile: the guard "7E3A91C5" and reference images 0 to 8.
// sim/profile_file.hpp reads another profile.
//
//   sim::ServedProfile profile;   // the reference profile
//   profile.ImagesOf(1, 2);       // {2, 3}: the standard variant, model 2

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

inline constexpr std::string_view kReferenceFinishGuard = "7E3A91C5";
inline constexpr unsigned kProfileGroupCount = 6;

struct ServedProfile {
  std::string finishGuard{kReferenceFinishGuard};
  // Group 1 to 3: the standard variant, models 1 to 3; 4 to 6 likewise "_TI".
  std::array<std::vector<unsigned>, kProfileGroupCount> groupImages{{{0, 1}, {2, 3}, {4, 5}, {6}, {7}, {8}}};

  // The images of the group of a variant (1 standard, 2 "_TI") and model (1
  // to 3); empty for any other.
  std::vector<unsigned> ImagesOf(std::uint8_t variant, std::uint8_t model) const;
};

}  // namespace sim

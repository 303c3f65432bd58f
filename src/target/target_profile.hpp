#pragma once
// The target's values that the build takes from its target profile (a JSON
// file read at configure time, see README): the guard of the bootloader's
// finish command and the expected digests of the DSP images of each product
// group. Their definitions are generated into the build tree, one library per
// profile; an executable links exactly one of them.

#include <span>
#include <string_view>

namespace programmer::TargetProfile {

inline constexpr unsigned kDspGroupCount = 6;

// 8 printable ASCII characters without '#'.
std::string_view FinishGuard();

// The digests of group 1 to 6, 64 lower-case hexadecimal characters each; at
// least one per group, none twice.
std::span<const std::string_view> DspDigests(unsigned group);

}  // namespace programmer::TargetProfile

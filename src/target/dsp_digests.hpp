#pragma once
// The expected SHA-256 digests of the DSP memory images, by product group,
// as the target profile gives them.

#include <cstdint>
#include <span>
#include <string_view>

namespace programmer {

// A group fixes the variant (1 standard, 2 "_TI") and the model; the brand
// comes from the hardware id.
struct DspDigestGroup {
  std::uint32_t variant;
  std::uint32_t model;
  std::span<const std::string_view> digests;  // 64 lower-case hexadecimal characters each
};

// The group whose digests hold hashStr exactly, or none.
const DspDigestGroup* FindDspDigestGroup(std::string_view hashStr);

}  // namespace programmer

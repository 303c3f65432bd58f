#pragma once
// The nine reference DSP images that the simulated target serves, generated
// here from their rule so that tests can check the digest table against them.

#include <cstdint>
#include <vector>

#include "product/product_id.hpp"

namespace programmer::testing {

struct ReferenceDspImage {
  std::uint32_t sizeMem0 = 512;
  std::uint32_t sizeMem1 = 256;
  std::uint32_t sizeProg = 0;
  std::vector<std::uint32_t> words;  // one per 4 bytes of the image

  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t w : words) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    }
    return bytes;
  }
};

// Image k = 0..8: 896 + 64k bytes of a 32-bit xorshift sequence.
inline ReferenceDspImage MakeReferenceDspImage(unsigned k) {
  ReferenceDspImage image;
  image.sizeProg = 128 + 64 * k;
  const std::uint32_t size = image.sizeMem0 + image.sizeMem1 + image.sizeProg;
  std::uint32_t s = 0x12345678u + k * 0x01000193u;
  for (std::uint32_t n = 0; n < size / 4; ++n) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    image.words.push_back(s);
  }
  return image;
}

// Variant (1 standard, 2 "_TI") and model of the product group of image k.
struct ReferenceGroup {
  std::uint32_t variant;
  std::uint32_t model;
};
inline ReferenceGroup ReferenceGroupOf(unsigned k) {
  static constexpr ReferenceGroup kGroups[9] = {{1, 1}, {1, 1}, {1, 2}, {1, 2}, {1, 3},
                                                {1, 3}, {2, 1}, {2, 2}, {2, 3}};
  return kGroups[k];
}

}  // namespace programmer::testing

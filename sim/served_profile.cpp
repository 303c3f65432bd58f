/*
 * Looks up a product group's images by index: variant 2, model 3 gives 5.
 */
#include "sim/served_profile.hpp"

namespace sim {

std::vector<unsigned> ServedProfile::ImagesOf(std::uint8_t variant, std::uint8_t model) const {
  if (variant < 1 || variant > 2 || model < 1 || model > 3) return {};
  return groupImages[3u * (variant - 1u) + (model - 1u)];
}

}  // namespace sim

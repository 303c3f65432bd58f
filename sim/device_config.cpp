/*
 * Turns a product, an identify path and a profile into the settings of a simulated target, failing
 * when the profile has no such image for the product.
 */
#include "sim/device_config.hpp"

namespace sim {

const char* ModeName(Mode mode) { return mode == Mode::Application ? "application" : "bootloader"; }

expected<DeviceConfig, std::string> ConfigFor(const Product& product, IdentifyPath path, unsigned imageChoice,
                                                   const ServedProfile& profile) {
  const std::vector<unsigned> images = profile.ImagesOf(product.variant, product.model);
  // imageChoice counts from 0 and the message from 1: with one image, choice 1 fails and is told
  // as image number 2.
  if (imageChoice >= images.size()) {
    return unexpected(std::string(product.name) + " has no reference DSP image number " +
                           std::to_string(imageChoice + 1));
  }
  const unsigned image = images[imageChoice];
  DeviceConfig config;
  config.hardwareId = product.HardwareId();
  config.productId = product.Id();
  config.productRegister = path == IdentifyPath::Register ? ProductRegisterReply::Value
                                                          : ProductRegisterReply::ErrorFrame;
  config.dspSeed = image;
  config.dspLayout = ReferenceLayout(image);
  config.finishGuard = profile.finishGuard;
  return config;
}

}  // namespace sim

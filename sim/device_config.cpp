#include "sim/device_config.hpp"

namespace sim {

const char* ModeName(Mode mode) { return mode == Mode::Application ? "application" : "bootloader"; }

std::expected<DeviceConfig, std::string> ConfigFor(const Product& product, IdentifyPath path, unsigned imageChoice) {
  const auto image = ReferenceImageFor(product.variant, product.model, imageChoice);
  if (!image) {
    return std::unexpected(std::string(product.name) + " has no reference DSP image number " +
                           std::to_string(imageChoice + 1));
  }
  DeviceConfig config;
  config.hardwareId = product.HardwareId();
  config.productId = product.Id();
  config.productRegister = path == IdentifyPath::Register ? ProductRegisterReply::Value
                                                          : ProductRegisterReply::ErrorFrame;
  config.dspSeed = *image;
  config.dspLayout = ReferenceLayout(*image);
  return config;
}

}  // namespace sim

#pragma once
// What the simulated target is: its registers, its DSP memory and the firmware
// it starts in.
//
//   auto config = sim::ConfigFor(*sim::FindProduct("Norvik_RX400"), sim::IdentifyPath::Dsp);
//   sim::TargetModel model(*config);   // register 0x1B answers "<E>", DSP holds image 2

#include <cstdint>
#include "sim/expected.hpp"
#include <string>

#include "sim/dsp_memory.hpp"
#include "sim/products.hpp"
#include "sim/served_profile.hpp"

namespace sim {

enum class Mode { Application, Bootloader };
const char* ModeName(Mode mode);

// How register 0x1B answers.
enum class ProductRegisterReply {
  Value,        // "<U%08X>" with productId
  ErrorFrame,   // "<E>", so the tool identifies by DSP
  WrongPrefix,  // an 11-character frame with a wrong prefix letter, likewise
};

enum class IdentifyPath { Register, Dsp };

struct DeviceConfig {
  std::uint32_t hardwareId = 0x00010001;  // register 0x00
  std::uint32_t firmwareId = 0x01020300;  // register 0x1A, version 1.2.3
  std::uint32_t productId = 0x01010001;   // register 0x1B
  ProductRegisterReply productRegister = ProductRegisterReply::Value;
  unsigned dspSeed = 0;
  DspLayout dspLayout = ReferenceLayout(0);
  Mode startMode = Mode::Application;
  std::string finishGuard{kReferenceFinishGuard};  // what the bootloader's finish command must carry
};

// A product's registers, an image of its group in the profile (`imageChoice`
// 0 the first, 1 the second, ...; the reference profile's "_TI" groups have
// only one) and the profile's finish guard. On the DSP path the product
// register answers an error frame.
expected<DeviceConfig, std::string> ConfigFor(const Product& product, IdentifyPath path,
                                                   unsigned imageChoice = 0, const ServedProfile& profile = {});

}  // namespace sim

// This program is linked with the test-only profile (tests/profile/
// test_profile.json) in place of the configured one. Against the simulated
// target serving that profile, the tool identifies a product of every group by
// its DSP image and ends with that profile's finish guard; the reference
// images and guard get nowhere. The tool runs whole, in-process. So nothing but the profile holds the values.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/frontend.hpp"
#include "link/target_usb_id.hpp"
#include "programmer/package_file.hpp"
#include "sim/profile_file.hpp"
#include "sim/target_model.hpp"
#include "support/sim_port.hpp"
#include "target/target_profile.hpp"

namespace programmer {
namespace {

using testing::PackageFile;
using testing::SimPortBench;
using testing::TestImage;

nlohmann::json ReadJson(const char* path) {
  std::ifstream file(path);
  return nlohmann::json::parse(file);
}

sim::ServedProfile Served(const char* path) {
  auto profile = sim::LoadProfile(path);
  if (!profile) throw std::runtime_error(profile.error());
  return *profile;
}

// One run of the whole tool (`Programmer -v <package>`) with a one-row image
// made for `productId`, against a fresh simulated target as the computer's one
// USB serial port; pauses are skipped.
struct ToolRun {
  explicit ToolRun(const sim::DeviceConfig& device) : bench(std::make_shared<sim::TargetModel>(device)) {}

  int Run(std::uint32_t productId) {
    const PackageFile file(sim::ValidPackageFields(TestImage(256), productId, "2.0.0"));
    const Platform platform{
        .listPorts = []() -> Result<std::vector<PortInfo>> {
          return std::vector<PortInfo>{{.name = SimPortBench::kPortName, .isUsb = true, .vendorId = UsbIdText(kTargetVendorId),
                                        .productId = UsbIdText(kTargetProductId), .serialNumber = "",
                                        .description = "target"}};
        },
        .openPort = bench.Opener(),
        .out = [this](std::string_view text) { out += text; },
        .err = [this](std::string_view text) { err += text; },
        .sleep = [](std::chrono::milliseconds) {},
        .stackTrace = [] { return std::string(); },
    };
    return RunFrontEnd({"Programmer", "-v", file.path()}, platform);
  }

  SimPortBench bench;
  std::string out;  // standard output
  std::string err;  // standard error: the log
};

TEST(TestProfileBuild, CompilesInTheTestProfilesValues) {
  const nlohmann::json profile = ReadJson(PG_TEST_PROFILE);
  EXPECT_EQ(TargetProfile::FinishGuard(), profile["finishGuard"].get<std::string>());
  for (unsigned group = 1; group <= TargetProfile::kDspGroupCount; ++group) {
    const std::span<const std::string_view> digests = TargetProfile::DspDigests(group);
    EXPECT_EQ(std::vector<std::string>(digests.begin(), digests.end()),
              profile["dspDigests"][std::to_string(group)].get<std::vector<std::string>>())
        << "group " << group;
  }
}

TEST(TestProfileBuild, IdentifiesEveryImageOfEveryGroupAndFinishesWithItsGuard) {
  const sim::ServedProfile served = Served(PG_TEST_PROFILE);
  ASSERT_NE(served.finishGuard, sim::kReferenceFinishGuard);
  for (const sim::Product& product : sim::AllProducts()) {
    const std::size_t images = served.ImagesOf(product.variant, product.model).size();
    for (unsigned choice = 0; choice < images; ++choice) {
      SCOPED_TRACE(std::string(product.name) + ", image " + std::to_string(choice + 1));
      auto device = sim::ConfigFor(product, sim::IdentifyPath::Dsp, choice, served);
      ASSERT_TRUE(device.has_value()) << device.error();
      ToolRun update(*device);
      ASSERT_EQ(update.Run(product.Id()), 0) << update.out << update.err;
      EXPECT_TRUE(update.out.ends_with("\nSUCCESS!\n")) << update.out;
      // The DSP path logs the product it found by its digest.
      EXPECT_NE(update.err.find(" level=info msg=" + std::string(product.displayName) + "\n"), std::string::npos)
          << update.err;
      const sim::TargetState state = update.bench.model->State();
      EXPECT_TRUE(state.finished);
      EXPECT_EQ(state.finishGuard, served.finishGuard);
      EXPECT_EQ(state.errors, std::vector<std::string>{});
      const std::vector<std::string> commands = update.bench.model->Commands();
      EXPECT_EQ(commands.back(), "Q" + served.finishGuard + "#");
    }
  }
}

TEST(TestProfileBuild, TheReferenceImagesAreNotIdentified) {
  const sim::ServedProfile reference = Served(PG_REFERENCE_PROFILE);
  for (const sim::Product& product : sim::AllProducts()) {
    SCOPED_TRACE(product.name);
    ToolRun update(*sim::ConfigFor(product, sim::IdentifyPath::Dsp, 0, reference));
    EXPECT_EQ(update.Run(product.Id()), -1);
    EXPECT_TRUE(update.out.ends_with("\nFAILED! Firmware '" + std::string(product.displayName) +
                                     "' is not supported on Hardware 'Undefined'.\n"))
        << update.out;
    EXPECT_EQ(update.bench.model->CurrentMode(), sim::Mode::Application);
  }
}

TEST(TestProfileBuild, ABootloaderExpectingTheReferenceGuardIsNotFinished) {
  const sim::ServedProfile reference = Served(PG_REFERENCE_PROFILE);
  ToolRun update(*sim::ConfigFor(*sim::FindProduct("Norvik_RX200"), sim::IdentifyPath::Register, 0, reference));
  ASSERT_EQ(update.Run(0x01010001), 0) << update.out;
  const sim::TargetState state = update.bench.model->State();
  EXPECT_FALSE(state.finished);
  EXPECT_EQ(state.finishGuard, std::string(TargetProfile::FinishGuard()));
  ASSERT_EQ(state.errors.size(), 1u);
  EXPECT_EQ(state.errors[0], "finish guard " + std::string(TargetProfile::FinishGuard()) + " is not 7E3A91C5");
}

}  // namespace
}  // namespace programmer

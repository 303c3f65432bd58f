// Identification of every product through the simulated target on a
// pseudo-terminal, by its registers and by the digest of its DSP memory.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/format.hpp"
#include "core/text.hpp"
#include "link/programmer_connection.hpp"
#include "sim/pty_host.hpp"
#include "sim/target_model.hpp"
#include "support/child_process.hpp"
#include "support/log_capture.hpp"
#include "support/real_port_connection.hpp"
#include "support/temp_folder.hpp"
#include "target/dsp_reference_images.hpp"
#include "target/identify.hpp"

namespace programmer {
namespace {

using testing::LogCapture;

std::unique_ptr<sim::PtyHost> Serve(const sim::DeviceConfig& device) {
  auto host = sim::PtyHost::Start(std::make_shared<sim::TargetModel>(device));
  if (!host) ADD_FAILURE() << host.error();
  return host ? std::move(*host) : nullptr;
}

// Identifies the target behind the host over a real serial port.
Result<Identity> IdentifyOver(const sim::PtyHost& host) {
  ProgrammerConnection conn = testing::RealPortConnection();
  if (auto connected = conn.Connect(host.SlavePath()); !connected) return Fail(connected.error());
  auto identity = Identify(conn);
  EXPECT_TRUE(conn.Disconnect().has_value());
  return identity;
}

std::vector<std::string> DspCommands(std::uint32_t dspSize) {
  std::vector<std::string> commands = {"<RU1B>", "<RU00>", "<RD0008>", "<RD000C>", "<RD0010>"};
  for (std::uint32_t addr = 0; addr < dspSize; addr += 4) commands.push_back(Format("<RD%04X>", 64 + addr));
  return commands;
}

// The SHA-256 of the bytes as the system's sha256sum tool computes it.
std::string Sha256sum(const std::vector<std::uint8_t>& bytes) {
  const testing::TempFolder folder("identify-sim");
  const std::string path = folder.File("image.bin");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string output = testing::RunChild("sha256sum", {path}).out;
  return output.substr(0, output.find(' '));
}

TEST(IdentifySimulatedTarget, EveryProductByItsRegisters) {
  for (const sim::Product& product : sim::AllProducts()) {
    SCOPED_TRACE(std::string(product.name));
    auto device = sim::ConfigFor(product, sim::IdentifyPath::Register);
    ASSERT_TRUE(device.has_value()) << device.error();
    device->firmwareId = 0x02050700 | product.model;  // the low byte is not part of the version
    auto host = Serve(*device);
    ASSERT_NE(host, nullptr);
    LogCapture capture(LogLevel::Info);

    const auto identity = IdentifyOver(*host);
    ASSERT_TRUE(identity.has_value()) << identity.error().message;
    EXPECT_EQ(static_cast<std::int64_t>(identity->productId), product.Id());
    EXPECT_EQ(String(identity->productId), product.displayName);
    EXPECT_EQ(capture.Entries(), std::vector<std::string>{"level=info msg=Identify"});
    EXPECT_EQ(identity->firmwareVersion, "2.5.7");
    EXPECT_EQ(host->Model().Commands(), (std::vector<std::string>{"<RU1B>", "<RU1A>"}));
  }
}

TEST(IdentifySimulatedTarget, EveryProductByEachOfItsDspImages) {
  int identified = 0;
  for (const sim::Product& product : sim::AllProducts()) {
    for (unsigned choice = 0; choice < 2; ++choice) {
      auto device = sim::ConfigFor(product, sim::IdentifyPath::Dsp, choice);
      if (!device) {
        EXPECT_EQ(product.variant, 2) << "only the _TI groups have a single image";
        continue;
      }
      SCOPED_TRACE(std::string(product.name) + " image " + std::to_string(choice));
      auto host = Serve(*device);
      ASSERT_NE(host, nullptr);
      LogCapture capture(LogLevel::Info);

      const auto identity = IdentifyOver(*host);
      ASSERT_TRUE(identity.has_value()) << identity.error().message;
      EXPECT_EQ(static_cast<std::int64_t>(identity->productId), product.Id());
      EXPECT_EQ(identity->firmwareVersion, "0.0.0");
      EXPECT_EQ(host->Model().Commands(), DspCommands(device->dspLayout.Total()));
      EXPECT_EQ(capture.Entries(), (std::vector<std::string>{"level=info msg=Identify",
                                                             "level=info msg=" + LogValue(product.displayName)}));
      ++identified;
    }
  }
  EXPECT_EQ(identified, 18);  // six standard products with two images, six _TI products with one
}

TEST(IdentifySimulatedTarget, AnUnknownImageGivesTheWarningWithItsDigest) {
  sim::DeviceConfig device;
  device.productRegister = sim::ProductRegisterReply::WrongPrefix;
  device.hardwareId = 0x00020001;
  device.dspSeed = sim::kUnknownImage;
  device.dspLayout = sim::ReferenceLayout(sim::kUnknownImage);
  auto host = Serve(device);
  ASSERT_NE(host, nullptr);
  LogCapture capture(LogLevel::Info);

  const auto identity = IdentifyOver(*host);
  ASSERT_FALSE(identity.has_value());
  EXPECT_EQ(identity.error().message, "Undefined Product Id");

  // The image by its generation rule, hashed by a tool outside this program.
  const auto image = testing::MakeReferenceDspImage(sim::kUnknownImage);
  ASSERT_EQ(image.sizeMem0 + image.sizeMem1 + image.sizeProg, device.dspLayout.Total());
  const std::string digest = Sha256sum(image.Bytes());
  ASSERT_EQ(digest.size(), 64u) << "sha256sum gave " << digest;
  EXPECT_EQ(capture.Entries(),
            (std::vector<std::string>{
                "level=info msg=Identify",
                "level=warning msg=\"Undefined Product ID: hardwareId=00020001, hash=" + digest + "\""}));
  EXPECT_EQ(host->Model().Commands(), DspCommands(device.dspLayout.Total()));
}

TEST(IdentifySimulatedTarget, AnOversizedDspMemoryIsRefusedOnTheWire) {
  sim::DeviceConfig device;
  device.productRegister = sim::ProductRegisterReply::ErrorFrame;
  device.dspLayout = {2000000, 0, 0};
  auto host = Serve(device);
  ASSERT_NE(host, nullptr);
  LogCapture capture(LogLevel::Info);

  const auto identity = IdentifyOver(*host);
  ASSERT_FALSE(identity.has_value());
  EXPECT_EQ(identity.error().message, "DSP memory size 2000000 bytes exceeds the 1048576-byte limit");
  EXPECT_EQ(capture.Entries(),
            (std::vector<std::string>{"level=info msg=Identify",
                                      "level=error msg=\"DSP memory size 2000000 bytes exceeds the 1048576-byte limit\""}));
  EXPECT_EQ(host->Model().Commands(), DspCommands(0));
}

}  // namespace
}  // namespace programmer

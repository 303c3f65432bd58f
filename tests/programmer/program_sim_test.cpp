// Whole programming runs against the simulated target's model: what ends up
// in its flash, its protect mask and finish state, and its own record of the
// commands it received.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "programmer/mcu_programmer.hpp"
#include "package_file.hpp"
#include "sim/target_model.hpp"
#include "support/log_capture.hpp"
#include "support/sim_port.hpp"

namespace programmer {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using testing::LogCapture;
using testing::PackageFile;
using testing::SimPortBench;
using testing::TestImage;
using Commands = std::vector<std::string>;

// Drives Program with a package file and a simulated port, then judges the run by the state the
// model is left in. Device builds the target's configuration, SimRun connects a programmer to a
// fresh model and records its dots and pauses, and SimRun's Run writes the package and starts
// programming. Faults go into the FaultPlan before SimRun is built, because the model receives the
// plan at construction. The command counts rest on 129 commands for a row written without failure:
// one page-clear, 64 word writes and 64 word reads.
constexpr const char* kGiveUp = "Verification fail: Page re-write tried three times. Giving up!";

// The lookup result is dereferenced unchecked, so the name must be one FindProduct knows. A
// product that cannot be identified by the requested path throws here, before any model exists.
sim::DeviceConfig Device(const char* product, sim::IdentifyPath path = sim::IdentifyPath::Register) {
  auto config = sim::ConfigFor(*sim::FindProduct(product), path);
  if (!config) throw std::runtime_error(config.error());
  return *config;
}

// One run against a fresh model; the package is made for the given product.
struct SimRun {
  // The callbacks capture this, so a SimRun has to stay where it was constructed; copying or
  // moving one would leave them writing to the old object.
  SimRun(sim::DeviceConfig device, sim::FaultPlan faults = {})
      : bench(std::make_shared<sim::TargetModel>(std::move(device), std::move(faults))) {
    // Connect goes through the opener, so the opener must be set first for the port to lead to the
    // model.
    prog.Connection.opener = bench.Opener();
    if (!prog.Connection.Connect(SimPortBench::kPortName)) throw std::runtime_error("the model's port did not open");
    prog.services.progress = [this](std::string_view text) { progress += text; };
    // Adds up the requested time instead of waiting, so the two-second restart pause costs the
    // test nothing.
    prog.services.sleep = [this](std::chrono::milliseconds duration) { slept += duration; };
  }

  Result<void> Run(const std::vector<std::uint8_t>& image, std::uint32_t productId, bool force) {
    // The package is deleted when this function returns, so it has to outlive the call to Program.
    // Afterwards prog.Filename names a file that is gone.
    const PackageFile file(sim::ValidPackageFields(image, productId, "2.0.0"));
    prog.Filename = file.path();
    return Program(prog, force);
  }

  // The commands the model took in its bootloader, as it recorded them.
  Commands BootloaderCommands() const {
    const Commands all = bench.model->Commands();
    const auto lastQuery = std::find(all.rbegin(), all.rend(), "#");
    // base() of the reverse iterator points just past the last "#", so the query itself is left
    // out. With no "#" recorded, it equals begin() and the whole record is returned.
    return {lastQuery.base(), all.end()};
  }

  bool FlashHolds(const std::vector<std::uint8_t>& image) const {
    const std::vector<std::uint8_t> flash = bench.model->Flash();
    // Programs start at flash address 0x2000. Only the image's own length is compared, and the
    // flash must reach at least that far beyond 0x2000.
    return std::equal(image.begin(), image.end(), flash.begin() + 0x2000);
  }

  // Declared ahead of prog so that prog, which is connected through this bench's opener, is
  // destroyed first.
  SimPortBench bench;
  McuProgrammer prog;
  std::string progress;
  std::chrono::milliseconds slept{0};
};

TEST(ProgramOnSimulatedTarget, OneRowImageIsWrittenProtectedAndFinished) {
  SimRun run(Device("Norvik_RX200"));
  const auto image = TestImage(256);
  LogCapture log(LogLevel::Error);

  ASSERT_TRUE(run.Run(image, 0x01010001, false).has_value());

  EXPECT_TRUE(run.FlashHolds(image));
  const sim::TargetState state = run.bench.model->State();
  // Bit 1 stands for the 8192 bytes from 0x2000, where the 256-byte image lies; bit 0, for the
  // bytes below, stays clear.
  EXPECT_EQ(state.protectMask, 0x0002);
  EXPECT_TRUE(state.finished);
  EXPECT_EQ(state.finishGuard, "7E3A91C5");
  EXPECT_TRUE(state.errors.empty()) << state.errors.front();
  const Commands sent = run.BootloaderCommands();
  ASSERT_EQ(sent.size(), 4u + 129u + 2u);
  EXPECT_THAT(Commands(sent.begin(), sent.begin() + 6),
              ElementsAre("X0001FF00#", "X0001E000#", "X0001E100#", "X0001E200#", "X00002000#",
                          "W00002000,04030201#"));
  EXPECT_THAT(Commands(sent.end() - 2, sent.end()), ElementsAre("L0002#", "Q7E3A91C5#"));
  EXPECT_EQ(run.progress, "....");
  // 2000 ms for the restart, 100 ms for each of the four clears and a last 200 ms make 2600 ms.
  EXPECT_EQ(run.slept, std::chrono::milliseconds(2000 + 4 * 100 + 200));
  // One open by the SimRun constructor, one after the restart into the bootloader.
  EXPECT_EQ(run.bench.opens, 2);
}

// Identified from the DSP memory digest, then nine rows.
TEST(ProgramOnSimulatedTarget, NineRowsOnAProductIdentifiedByItsDspMemory) {
  SimRun run(Device("Tessaro_QA604", sim::IdentifyPath::Dsp));
  const auto image = TestImage(9 * 256);
  LogCapture log(LogLevel::Info);

  ASSERT_TRUE(run.Run(image, 0x02010002, false).has_value());

  EXPECT_TRUE(run.FlashHolds(image));
  // Four dots for row 0 and four for row 8; the rows between show none.
  EXPECT_EQ(run.progress, "........");
  EXPECT_THAT(log.Entries(), Contains("level=info msg=\"Connected To:  ProductID: Tessaro_QA60.4, Version: 0.0.0\""));
}

TEST(ProgramOnSimulatedTarget, LargestImageFillsElevenSectors) {
  SimRun run(Device("Norvik_RX800_TI"));
  const auto image = TestImage(90112);
  LogCapture log(LogLevel::Error);

  ASSERT_TRUE(run.Run(image, 0x01020003, false).has_value());

  EXPECT_TRUE(run.FlashHolds(image));
  // 90112 bytes are 11 sectors of 8192, so bits 1 to 11 are set: 0x0FFE.
  EXPECT_EQ(run.bench.model->State().protectMask, 0x0FFE);
  EXPECT_EQ(run.BootloaderCommands().size(), 4u + 352u * 129u + 2u);
}

// The package is for a different product than the device, which force lets through. No restart is
// needed, so the port opened by the constructor serves the whole run.
TEST(ProgramOnSimulatedTarget, ForceProgramsATargetStartedInItsBootloader) {
  sim::DeviceConfig device = Device("Norvik_RX400");
  device.startMode = sim::Mode::Bootloader;
  SimRun run(device);
  const auto image = TestImage(512);
  LogCapture log(LogLevel::Error);

  ASSERT_TRUE(run.Run(image, 0x01010001, true).has_value());

  EXPECT_TRUE(run.FlashHolds(image));
  EXPECT_EQ(run.bench.opens, 1);
  EXPECT_TRUE(run.bench.model->State().finished);
}

TEST(ProgramOnSimulatedTarget, RowCorruptedOnceIsWrittenAgain) {
  sim::FaultPlan faults;
  // Blocks count from 0, so block 3 is the last of the row. Everything before it has already
  // verified when the failure comes.
  faults.corruptRows.push_back({.row = 1, .attempts = 1, .block = 3});
  SimRun run(Device("Norvik_RX200"), faults);
  const auto image = TestImage(3 * 256);
  LogCapture log(LogLevel::Error);

  ASSERT_TRUE(run.Run(image, 0x01010001, true).has_value());

  EXPECT_TRUE(run.FlashHolds(image));
  const Commands sent = run.BootloaderCommands();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "X00002100#"), 2);
  // Two writes of the row's first word show that the retry repeats the whole row and not just the
  // failed block.
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& c) { return c.starts_with("W00002100,"); }),
            2);
}

struct GiveUpCase {
  const char* name;
  sim::FaultPlan faults;
  std::size_t commands;  // what the bootloader took
};

class ProgramOnSimulatedTargetGivesUp : public ::testing::TestWithParam<GiveUpCase> {};

// Whatever stops the row loop, the run ends with the give-up error after four
// attempts, sends neither the protect nor the finish command, and never hangs.
TEST_P(ProgramOnSimulatedTargetGivesUp, AfterFourAttempts) {
  const GiveUpCase& c = GetParam();
  SimRun run(Device("Norvik_RX200"), c.faults);
  LogCapture log(LogLevel::Error);

  const Result<void> result = run.Run(TestImage(4 * 256), 0x01010001, true);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, kGiveUp);
  EXPECT_FALSE(run.bench.model->State().finished);
  EXPECT_EQ(run.bench.model->State().protectMask, 0);
  EXPECT_EQ(run.BootloaderCommands().size(), c.commands);
  EXPECT_THAT(log.Entries(), Contains(::testing::StartsWith("level=error msg=\"Problem occoured in row ")));
}

sim::FaultPlan CorruptAlways(std::uint32_t row, unsigned block) {
  sim::FaultPlan faults;
  // Zero attempts means the corruption does not wear off: every retry of the row meets it again.
  faults.corruptRows.push_back({.row = row, .attempts = 0, .block = block});
  return faults;
}

sim::FaultPlan SilentFrom(std::uint64_t command) {
  sim::FaultPlan faults;
  faults.silentFrom = command;
  return faults;
}

sim::FaultPlan UnplugAfter(std::uint64_t command) {
  sim::FaultPlan faults;
  faults.unplugAfter = command;
  return faults;
}

// Forced runs: the session's commands 1 to 7 are "#", "<WU1,2>", "#" and the
// four clears; row 0 takes 129 more, so command 156 is row 1's third word-read.
INSTANTIATE_TEST_SUITE_P(
    Faults, ProgramOnSimulatedTargetGivesUp,
    ::testing::Values(GiveUpCase{"CorruptThirdBlockOfRow2", CorruptAlways(2, 2), 4 + 2 * 129 + 4 * (1 + 3 * 32)},
                      // The first timed-out read ends each attempt.
                      GiveUpCase{"SilentInTheRowLoop", SilentFrom(156), 4 + 129 + (1 + 16 + 3) + 3 * (1 + 16 + 1)},
                      // After the unplug the model takes nothing more.
                      GiveUpCase{"UnpluggedInTheRowLoop", UnplugAfter(156), 4 + 129 + 20}),
    [](const ::testing::TestParamInfo<GiveUpCase>& param) { return std::string(param.param.name); });

// The last "#" is the query after the restart. Its answer still does not report the bootloader, so
// the run stops before the first clear.
TEST(ProgramOnSimulatedTarget, TargetThatIgnoresTheRestartRequest) {
  sim::FaultPlan faults;
  faults.ignoreRestart = true;
  SimRun run(Device("Norvik_RX200"), faults);
  LogCapture log(LogLevel::Error);

  const Result<void> result = run.Run(TestImage(256), 0x01010001, false);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "Cannot connect to Bootloader.");
  EXPECT_THAT(run.bench.model->Commands(), ElementsAre("#", "<RU1B>", "<RU1A>", "#", "<WU1,2>", "#"));
}

// The package's product differs from the target only by the _TI variant, and that is enough for
// refusal. The record ends with the identification reads, so no restart was requested.
TEST(ProgramOnSimulatedTarget, PackageForAnotherProductIsRefusedAfterIdentification) {
  SimRun run(Device("Tessaro_QA1204_TI"));
  LogCapture log(LogLevel::Error);

  const Result<void> result = run.Run(TestImage(256), 0x02010003, false);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "Firmware 'Tessaro_QA120.4' is not supported on Hardware 'Tessaro_QA120.4_TI'.");
  EXPECT_THAT(run.bench.model->Commands(), ElementsAre("#", "<RU1B>", "<RU1A>"));
}

}  // namespace
}  // namespace programmer

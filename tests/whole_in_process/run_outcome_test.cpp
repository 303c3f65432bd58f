// The outcome that the front end hands a listener (the web page) beside the
// console lines: what happened, why, and whether the amplifier may be waiting
// in its bootloader; and the steps it hears while the run goes on.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/page_json.hpp"
#include "whole_in_process/frontend_fixture.hpp"

namespace programmer::testing {
namespace {

// Runs the front end in process against simulated ports with both listeners attached, and checks
// the outcome it reports against the exit status, the steps heard and the commands the port
// received. A test first puts a target on the bench, then calls RunHeard with the path of a
// package file. RunHeard stores what the listeners hear in the fixture's fields and never resets
// them, so steps and the outcome count add up over several runs while the outcome itself is
// overwritten. Tests that run more than once empty both port lists in between.
class RunOutcomeTest : public FrontEndTest {
 protected:
  // Runs with a listener; the outcome it heard, and the steps in order.
  int RunHeard(std::vector<std::string> words) {
    words.insert(words.begin(), "Programmer");
    Platform platform = MakePlatform();
    platform.report = [this](const RunReport& report) { steps.push_back(ReportEventJson(report)); };
    platform.outcome = [this](const RunOutcome& heard) {
      // Counted apart from the copy below, since a second call would otherwise just overwrite the
      // first unnoticed.
      ++outcomes;
      outcome = heard;
    };
    return RunFrontEnd(words, platform);
  }

  std::string Package(std::uint32_t product = kProduct) {
    return WritePackage(sim::ValidPackageFields(Image(1), product, "1.2.4"));
  }

  // Matches a whole command, not a part of one. The port must exist on the bench, because at()
  // throws for an unknown name.
  bool Sent(const std::string& port, const std::string& command) const {
    const auto& writes = bench.ports.at(port)->writes;
    return std::find(writes.begin(), writes.end(), command) != writes.end();
  }

  RunOutcome outcome;
  int outcomes = 0;
  std::vector<std::string> steps;
};

TEST_F(RunOutcomeTest, ASuccessNamesThePackageAndTheAmplifierAndDrainsOnceAtTheEnd) {
  AddModelTarget("COM7");
  EXPECT_EQ(RunHeard({Package()}), 0);
  EXPECT_EQ(outcomes, 1);
  EXPECT_EQ(outcome.kind, OutcomeKind::Success);
  EXPECT_FALSE(outcome.mayBeInBootloader) << "the finish command ends the bootloader";
  ASSERT_TRUE(outcome.package);
  EXPECT_EQ(outcome.package->product, ProductId::Norvik_RX200);
  EXPECT_EQ(outcome.package->version, "1.2.4");
  ASSERT_TRUE(outcome.target);
  EXPECT_EQ(outcome.target->product, ProductId::Norvik_RX200);
  EXPECT_EQ(steps.size(), 3u);
  // The id is the product number in decimal: 16842753 is 0x01010001.
  EXPECT_EQ(steps.at(0),
            R"({"package":{"product":{"display":"Norvik RX200","id":16842753,"known":true,"name":"Norvik_RX200"},"version":"1.2.4"},"type":"package"})");
  EXPECT_NE(steps.at(1).find(R"("type":"target")"), std::string::npos) << steps.at(1);
  EXPECT_EQ(steps.at(2), R"({"type":"writing"})");
  // One drain, after the last command (the finish), on the port reopened in the bootloader.
  const auto& port = *bench.ports.at("COM7");
  // Holds only for a single drain made when all writes were done: with 12 writes, {12} passes,
  // while {11} or {12, 12} fails.
  EXPECT_EQ(port.drains, (std::vector<std::size_t>{port.writes.size()}));
}

TEST_F(RunOutcomeTest, ARefusalBeforeTheBootloaderNeverSaysTheAmplifierMayBeInIt) {
  struct Case {
    const char* what;
    // Called inside the loop rather than while the table is built, so that each case adds its port
    // after the bench has been emptied.
    std::function<std::string()> arrange;  // returns the package path
    OutcomeReason reason;
    int status;
  };
  const std::vector<Case> cases = {
      {"a package for another product",
       [this] {
         AddModelTarget("COM7");
         return Package(0x01010002);
       },
       OutcomeReason::Product, -1},
      {"a package cut short",
       [this] {
         AddModelTarget("COM7");
         std::vector<std::uint8_t> bytes = sim::WritePackage(sim::ValidPackageFields(Image(1), kProduct, "1.2.4"));
         bytes.resize(bytes.size() / 2);
         return WriteFile(bytes);
       },
       OutcomeReason::Package, -1},
      {"no gzip file at all",
       [this] {
         AddModelTarget("COM7");
         // The one refusal here that ends with status 1 instead of -1.
         return WriteFile({'n', 'o', 't', ' ', 'g', 'z', 'i', 'p'});
       },
       OutcomeReason::Package, 1},
      {"an image too large for the memory",
       [this] {
         AddModelTarget("COM7");
         return WritePackage(sim::ValidPackageFields(Image(2048), kProduct, "1.2.4"));
       },
       OutcomeReason::Package, -1},
      {"no amplifier", [this] { return Package(); }, OutcomeReason::NoAmplifier, -1},
      {"a stranger on the amplifier's ids",
       [this] {
         AddModeOnlyTarget("COM7", "<?>");
         return Package();
       },
       OutcomeReason::NoAmplifier, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without emptying both lists, the COM7 of an earlier case would still be there, and the case
    // with no amplifier would find one.
    ports.clear();
    bench.ports.clear();
    const std::string path = c.arrange();
    EXPECT_EQ(RunHeard({path}), c.status);
    EXPECT_EQ(outcome.kind, OutcomeKind::Refused);
    EXPECT_EQ(outcome.reason, c.reason);
    EXPECT_FALSE(outcome.mayBeInBootloader);
    // The case with no amplifier adds no port, and Sent would throw on it.
    if (!bench.ports.empty()) {
      EXPECT_FALSE(Sent("COM7", "<WU1,2>")) << "the bootloader was never asked for";
    }
  }
  // Checks the last case alone, the stranger, because each run overwrites the outcome; a case
  // appended to the table changes what this line tests.
  EXPECT_EQ(outcome.message, "No targets detected");
}

TEST_F(RunOutcomeTest, APortThatDidNotOpenIsToldApartFromNoAmplifier) {
  ports.push_back(TargetPort("COM7"));
  bench.Add("COM7");
  // The port is listed and on the bench, but marked busy, so the search has a candidate that it
  // cannot open.
  bench.busy.push_back("COM7");
  EXPECT_EQ(RunHeard({Package()}), -1);
  EXPECT_EQ(outcome.kind, OutcomeKind::Refused);
  EXPECT_EQ(outcome.reason, OutcomeReason::PortFailed);
  EXPECT_EQ(outcome.portError, "Serial port busy");
}

TEST_F(RunOutcomeTest, AnAmplifierInItsBootloaderIsRefusedButMayBeInIt) {
  AddModeOnlyTarget("COM7", "<!FF>");
  EXPECT_EQ(RunHeard({Package()}), -1);
  EXPECT_EQ(outcome.kind, OutcomeKind::Refused);
  EXPECT_EQ(outcome.reason, OutcomeReason::BootloaderMode);
  // True although this run sent no restart request: the amplifier was already there when the run
  // began.
  EXPECT_TRUE(outcome.mayBeInBootloader);
}

TEST_F(RunOutcomeTest, AFailureAfterTheBootloaderRequestMayLeaveItThere) {
  sim::FaultPlan faults;
  // Zero attempts means that the block reads back wrong every time, so the rewrites run out; a
  // count of 1 would let the second attempt succeed.
  faults.corruptRows.push_back({.row = 0, .attempts = 0, .block = 0});
  AddModelTarget("COM7", faults);
  EXPECT_EQ(RunHeard({Package()}), -1);
  EXPECT_EQ(outcome.kind, OutcomeKind::Failed);
  EXPECT_TRUE(outcome.mayBeInBootloader);
  EXPECT_EQ(outcome.message, "Verification fail: Page re-write tried three times. Giving up!");
}

TEST_F(RunOutcomeTest, ALostLinkSaysWhetherTheBootloaderWasAskedFor) {
  struct Case {
    std::uint64_t unplugAfter;  // the command at which the device goes
    bool mayBeInBootloader;
  };
  // In the command sequence that programmer_namespace_linux_test.cpp expects, <WU1,2> is command
  // 6. So 2 falls in the checks before it, and 40 among row 0's first word-reads, 29 to 44.
  for (const Case c : {Case{2, false}, Case{40, true}}) {
    SCOPED_TRACE(c.unplugAfter);
    ports.clear();
    bench.ports.clear();
    sim::FaultPlan faults;
    faults.unplugAfter = c.unplugAfter;
    AddModelTarget("COM7", faults);
    EXPECT_EQ(RunHeard({Package()}), -1);
    EXPECT_EQ(outcome.kind, OutcomeKind::Lost);
    EXPECT_EQ(outcome.mayBeInBootloader, c.mayBeInBootloader);
  }
}

TEST_F(RunOutcomeTest, AFailedDrainFailsTheRunAfterTheFinishCommand) {
  AddModelTarget("COM7");
  // Set after AddModelTarget, which puts the port on the bench.
  bench.ports.at("COM7")->drainFault = Error{"Timeout: the port took no data for 5 s", ErrorKind::Timeout};
  EXPECT_EQ(RunHeard({"-v", Package()}), -1);
  // Compares everything from the failure line to the end of the output, so any text printed after
  // it fails the test too.
  EXPECT_EQ(out.substr(out.find("\nFAILED! ")), "\nFAILED! Timeout: the port took no data for 5 s\n");
  EXPECT_EQ(outcome.kind, OutcomeKind::Failed);
  // Unlike in the successful run, the finish command was written but not confirmed as sent, so the
  // amplifier may still be waiting.
  EXPECT_TRUE(outcome.mayBeInBootloader);
  EXPECT_EQ(LogEntries().back(), "level=error msg=\"Timeout: the port took no data for 5 s\"");
}

TEST_F(RunOutcomeTest, WithoutAListenerTheRunIsTheSame) {
  AddModelTarget("COM7");
  const std::string path = Package();
  EXPECT_EQ(Run({path}), 0);
  // Output and writes are copied now, because the clearing below discards them.
  const std::string plain = out;
  const std::vector<std::string> plainWrites = bench.ports.at("COM7")->writes;
  out.clear();
  ports.clear();
  bench.ports.clear();
  // A fresh target, since the first one has already been programmed; both runs must start from the
  // same state to be comparable.
  AddModelTarget("COM7");
  EXPECT_EQ(RunHeard({path}), 0);
  EXPECT_EQ(out, plain);
  EXPECT_EQ(bench.ports.at("COM7")->writes, plainWrites);
}

}  // namespace
}  // namespace programmer::testing

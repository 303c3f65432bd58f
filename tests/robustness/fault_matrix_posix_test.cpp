// The fault matrix, end to end: the whole front end (programmer-demo, whose
// port list shows the simulated target's pseudo-terminal) programs a two-row
// image while the target injects one fault. Each case must end with its
// error line and exit status, within the reply bounds it has to wait out,
// with exactly the expected commands taken by the target.
//
// Run unfiltered with PG_RELIABILITY_TABLE=<file> set, the suite also writes
// the reliability table from the results (docs/reliability.md).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fault_cases.hpp"
#include "sim/make_package.hpp"
#include "sim/products.hpp"
#include "sim/pty_host.hpp"
#include "support/child_process.hpp"
#include "support/sim_marker.hpp"
#include "support/temp_folder.hpp"

namespace programmer::testing {
namespace {

constexpr double kReplyBound = 5.0;     // seconds a read waits for its reply
constexpr double kFixedPauses = 2.6;    // bootloader entry and the clears
constexpr double kSlack = 5.0;          // process start, a loaded machine
constexpr std::uint32_t kProduct = 0x01010001;  // Norvik_RX200

struct CaseResult {
  FaultCase fault;
  ChildResult outcome;
  std::string portPath;
  Commands taken;
  bool finished = false;
  bool passed = false;
};

std::mutex resultsMutex;
std::vector<CaseResult> results;

// This process's folder: the package every case programs and each case's
// port link. CTest runs each case in a process of its own, side by side.
const TempFolder& Scratch() {
  static const TempFolder folder("fault-matrix");
  return folder;
}

// The package every case programs, written once.
const std::string& PackagePath() {
  static const std::string path = [] {
    const std::string name = Scratch().File("matrix.zmcu");
    const std::vector<std::uint8_t> bytes =
        sim::WritePackage(sim::ValidPackageFields(MatrixImage(), kProduct, "2.0.0"));
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return name;
  }();
  return path;
}

double UpperBound(const FaultCase& c) { return c.replyBounds * kReplyBound + kFixedPauses + kSlack; }

double Seconds(const ChildResult& run) { return std::chrono::duration<double>(run.elapsed).count(); }

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

CaseResult RunCase(const FaultCase& c) {
  CaseResult result;
  result.fault = c;
  const auto device = sim::ConfigFor(*sim::FindProduct("Norvik_RX200"), c.path);
  if (!device) return result;
  auto model = std::make_shared<sim::TargetModel>(*device, c.plan);
  // The tool is given a link of this case's own: once the target is
  // unplugged the link is gone, while the pseudo-terminal's number may
  // already serve another case running in parallel.
  static int links = 0;
  auto host = sim::PtyHost::Start(model, {.timing = {}, .linkPath = Scratch().File("port-" + std::to_string(links++))});
  if (!host) return result;
  result.portPath = (*host)->PortPath();

  const auto limit = std::chrono::seconds(static_cast<int>(UpperBound(c)) + 30);
  result.outcome =
      RunChild(ChildCommand{PG_BIN_DIR "/programmer-demo", {result.portPath, PackagePath()}, {}, "", limit});

  // Commands that get no reply may still be on their way to the target.
  EXPECT_TRUE(TakeEverythingSent(**host));
  result.taken = model->Commands();
  while (!result.taken.empty() && result.taken.back() == kMarker) result.taken.pop_back();
  result.finished = model->State().finished;
  (*host)->Stop();
  return result;
}

// Where two command lists first differ, for a readable failure.
std::string FirstDifference(const Commands& taken, const Commands& expected) {
  std::size_t i = 0;
  while (i < taken.size() && i < expected.size() && taken[i] == expected[i]) ++i;
  const auto at = [](const Commands& list, std::size_t k) { return k < list.size() ? list[k] : "(nothing)"; };
  return "command " + std::to_string(i + 1) + ": took " + at(taken, i) + ", expected " + at(expected, i) + " (" +
         std::to_string(taken.size()) + " taken, " + std::to_string(expected.size()) + " expected)";
}

class FaultMatrix : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultMatrix, EndsCleanlyAndSendsNothingMore) {
  const FaultCase& c = GetParam();
  CaseResult r = RunCase(c);
  ASSERT_FALSE(r.portPath.empty()) << "the simulated target did not start";
  ASSERT_TRUE(r.outcome.started) << "programmer-demo did not start";
  const ChildResult& o = r.outcome;

  EXPECT_FALSE(o.timedOut) << "still running after " << Seconds(o) << " s";
  if (c.eitherOutcome) {
    const bool succeeded = o.exitCode == 0 && EndsWith(o.out, "\nSUCCESS!\n");
    const bool failed = o.exitCode == 255 && o.out.find("\nFAILED! ") != std::string::npos && EndsWith(o.out, "\n");
    EXPECT_TRUE(succeeded || failed) << "exit " << o.exitCode << ", output:\n" << o.out;
  } else {
    EXPECT_EQ(o.exitCode, static_cast<unsigned long>(c.exitStatus)) << o.out << o.err;
    EXPECT_TRUE(EndsWith(o.out, c.finalText)) << "output:\n" << o.out << "\nexpected it to end with:\n" << c.finalText;
  }
  if (c.connected) {
    EXPECT_EQ(o.out.rfind("Connecting...\n   - Connected to: " + r.portPath + "\nProgramming.", 0), 0u) << o.out;
  } else {
    EXPECT_EQ(o.out, "Connecting...\n" + c.finalText);
  }
  EXPECT_EQ(r.taken, c.commands) << FirstDifference(r.taken, c.commands);
  EXPECT_EQ(r.finished, c.finished);
  EXPECT_LE(Seconds(o), UpperBound(c)) << c.replyBounds << " reply bounds to wait out";
  EXPECT_GE(Seconds(o), c.replyBounds * kReplyBound) << "gave up before the reply bound";

  r.passed = !::testing::Test::HasFailure();
  const std::lock_guard lock(resultsMutex);
  results.push_back(std::move(r));
}

INSTANTIATE_TEST_SUITE_P(Phases, FaultMatrix, ::testing::ValuesIn(FaultCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& param) { return param.param.name; });

std::string Cell(const CaseResult& r) {
  const ChildResult& o = r.outcome;
  std::string last = o.out.substr(o.out.rfind('\n', o.out.size() > 1 ? o.out.size() - 2 : 0) + 1);
  while (!last.empty() && last.back() == '\n') last.pop_back();
  if (last.empty() || last.find("FAILED!") == std::string::npos) {
    if (o.out.find("SUCCESS!") != std::string::npos) last = "SUCCESS!";
  }
  char figures[96];
  const int status = o.exitCode == 255 ? -1 : static_cast<int>(o.exitCode);
  std::snprintf(figures, sizeof figures, "exit %d, %.1f s, %zu command%s taken", status, Seconds(o), r.taken.size(),
                r.taken.size() == 1 ? "" : "s");
  std::string cell = std::string(r.passed ? "pass" : "**FAIL**") + ": `" + last + "` (" + figures + ")";
  if (r.fault.eitherOutcome) cell += "; success and failure both accepted";
  if (!r.finished && o.exitCode == 0) cell += "; the target never finished";
  return cell;
}

// Writes the table when asked to and every case ran in this process.
class ReliabilityTable : public ::testing::Environment {
 public:
  void TearDown() override {
    const char* path = std::getenv("PG_RELIABILITY_TABLE");
    if (path == nullptr || results.size() != FaultCases().size()) return;
    std::map<std::pair<std::string, Fault>, std::string> cells;
    for (const CaseResult& r : results) cells[{r.fault.phase, r.fault.fault}] = Cell(r);
    for (const NotApplicable& n : NotApplicableCases()) cells[{n.phase, n.fault}] = "n/a: " + n.reason;

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::time_t now = std::time(nullptr);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
    const std::size_t passed =
        static_cast<std::size_t>(std::count_if(results.begin(), results.end(), [](const CaseResult& r) { return r.passed; }));
    out << "## Reliability\n\n"
        << "Generated by the fault matrix (`PG_RELIABILITY_TABLE=docs/reliability.md build/bin/test_robustness`) on "
        << date << "; do not edit by hand. " << passed << " of " << results.size() << " cases passed.\n\n"
        << "Each case runs the whole front end (`programmer-demo`, the real tool with the simulated target as its "
           "one USB port) on a two-row package while the simulated target injects one fault in one phase: "
           "**garbage** (replies spoiled: noise, or a wrong product value for the product register), "
           "**silence** (no reply from that command on) or **unplug** (the device goes away on that command). "
           "A case passes when the run ends with the line shown and its exit status, within the 5-second reply "
           "bounds it has to wait out (plus the fixed pauses), and the target took exactly the commands the "
           "protocol sends up to the failure and nothing after it.\n\n"
        << "| phase | garbage | silence | unplug |\n|---|---|---|---|\n";
    for (const std::string& phase : Phases()) {
      out << "| " << phase;
      for (Fault fault : {Fault::Garbage, Fault::Silence, Fault::Unplug}) {
        const auto found = cells.find({phase, fault});
        out << " | " << (found == cells.end() ? "-" : found->second);
      }
      out << " |\n";
    }
    out << "\nSector-protect and finish get no reply, so the tool cannot see a target that falls silent or goes away "
           "after them; with the device gone after sector-protect, the run fails only if the finish command's write "
           "already finds the port gone.\n";
  }
};

const auto* const table = ::testing::AddGlobalTestEnvironment(new ReliabilityTable);

}  // namespace
}  // namespace programmer::testing

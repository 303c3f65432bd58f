// A run in a console window that closes with the process (a package dropped
// on Programmer.exe in Explorer) ends with a prompt and waits for Enter; the
// lines and the exit status are those of any other run.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "cli/expected_console.hpp"
#include "frontend_fixture.hpp"

namespace programmer::testing {
namespace {

const std::string kPrompt = "Press Enter to close this window.";
const std::string kDragLine = "To program an amplifier, drag a firmware package file onto Programmer.exe.\n";

class HeldWindowTest : public FrontEndTest {
 public:
  // The cases below arrange their targets and packages through these.
  using FrontEndTest::AddModelTarget;
  using FrontEndTest::AddModeOnlyTarget;
  using FrontEndTest::kProduct;

  // A package file of its own (a parameterized test's name holds a "/",
  // which the fixture's own file names cannot take), in the fixture's folder.
  std::string WriteHeldPackage(const sim::PackageFields& fields) {
    const std::vector<std::uint8_t> bytes = sim::WritePackage(fields);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string path = packageFolder.File("held-window-" + name + "-" + std::to_string(packages++) + ".pkg");
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

 protected:
  // Runs Programmer with the window closing at exit or not; records what
  // standard output held when the wait began.
  int RunInWindow(std::vector<std::string> words, bool windowCloses) {
    words.insert(words.begin(), "Programmer");
    Platform platform = MakePlatform();
    platform.windowClosesAtExit = [windowCloses] { return windowCloses; };
    platform.waitForEnter = [this] { outAtWait.push_back(out); };
    return RunFrontEnd(words, platform);
  }

  std::vector<std::string> outAtWait;
  int packages = 0;
};

struct HeldCase {
  std::string name;
  std::function<std::vector<std::string>(HeldWindowTest&)> arrange;  // the words after the program's name
  int status;
  std::string out;  // standard output of the same run without the wait
};

class HeldOutcomeTest : public HeldWindowTest, public ::testing::WithParamInterface<HeldCase> {};

// The prompt follows the outcome after a blank line, the wait comes after
// every line, and an outcome line without its line end gets one.
TEST_P(HeldOutcomeTest, PromptFollowsTheOutcomeAndTheWaitComesLast) {
  const HeldCase& c = GetParam();
  const std::vector<std::string> words = c.arrange(*this);
  const std::string suffix = !c.out.empty() && c.out.back() != '\n' ? "\n\n" + kPrompt : "\n" + kPrompt;
  EXPECT_EQ(RunInWindow(words, true), c.status);
  EXPECT_EQ(out, c.out + suffix);
  EXPECT_EQ(outAtWait, std::vector<std::string>{out});
}

// Without a window of its own the run neither prompts nor waits.
TEST_P(HeldOutcomeTest, NoWindowOfItsOwnNoPromptNoWait) {
  const HeldCase& c = GetParam();
  const std::vector<std::string> words = c.arrange(*this);
  EXPECT_EQ(RunInWindow(words, false), c.status);
  EXPECT_EQ(out, c.out);
  EXPECT_TRUE(outAtWait.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, HeldOutcomeTest,
    ::testing::Values(
        HeldCase{"Success",
                 [](HeldWindowTest& test) {
                   test.AddModelTarget("COM7");
                   return std::vector<std::string>{
                       test.WriteHeldPackage(sim::ValidPackageFields(Image(1), HeldWindowTest::kProduct, "1.2.4"))};
                 },
                 0, "Connecting...\n   - Connected to: COM7\nProgramming.....\nSUCCESS!\n"},
        HeldCase{"NoTarget", [](HeldWindowTest&) { return std::vector<std::string>{"fw.pkg"}; }, -1, kNoTarget},
        HeldCase{"InvalidPackage",
                 [](HeldWindowTest& test) {
                   test.AddModeOnlyTarget("COM7", "<!02>");
                   sim::PackageFields fields = sim::ValidPackageFields(Image(1), HeldWindowTest::kProduct, "1.2.4");
                   fields.magic = "ABCD";
                   return std::vector<std::string>{test.WriteHeldPackage(fields)};
                 },
                 -1, "Connecting...\n   - Connected to: COM7\nProgramming.\nFAILED! Invalid Magic\n"},
        HeldCase{"HelpOnStandardError", [](HeldWindowTest&) { return std::vector<std::string>{"-h"}; }, 0, ""}),
    [](const ::testing::TestParamInfo<HeldCase>& param) { return param.param.name; });

// A double-click gives no package: the usage, then how to give one, then the wait.
TEST_F(HeldWindowTest, WithoutAPackageTheUsageSaysToDropOne) {
  EXPECT_EQ(RunInWindow({}, true), 2);
  EXPECT_EQ(out, kUsageLines + kDragLine + "\n" + kPrompt);
  EXPECT_EQ(outAtWait.size(), 1u);

  out.clear();
  outAtWait.clear();
  EXPECT_EQ(RunInWindow({}, false), 2);
  EXPECT_EQ(out, kUsageLines);
  EXPECT_TRUE(outAtWait.empty());
}

// A fatal log line ends the run with status 1; a held window still waits
// after it.
TEST_F(HeldWindowTest, AFatalLineStillWaitsAndKeepsStatusOne) {
  AddModeOnlyTarget("COM7", "<!02>");
  const std::string path = WriteFile({'n', 'o', 't', ' ', 'g', 'z', 'i', 'p'});
  EXPECT_EQ(RunInWindow({path}, true), 1);
  EXPECT_EQ(out, "Connecting...\n   - Connected to: COM7\nProgramming.\n\n" + kPrompt);
  EXPECT_EQ(outAtWait.size(), 1u);
  ASSERT_FALSE(LogEntries().empty());
  EXPECT_EQ(LogEntries().back().rfind("level=fatal msg=", 0), 0u) << err;
}

}  // namespace
}  // namespace programmer::testing

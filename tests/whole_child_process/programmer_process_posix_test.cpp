// The real Programmer executable as a user runs it: its streams and exit statuses.

#include <glob.h>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/expected_console.hpp"
#include "support/child_process.hpp"

namespace programmer::testing {
namespace {

// The build hands in PG_BIN_DIR as a string literal, and wrapping it in std::string lets the file
// name be appended.
const std::string kProgrammer = std::string(PG_BIN_DIR) + "/Programmer";

// A hung program is ended after 30 seconds and shows up as timedOut. With an empty name the child
// runs under its own path, which the usage checks below rely on.
ChildResult RunProgrammer(const std::vector<std::string>& words, const std::string& name = "") {
  return RunChild(ChildCommand{kProgrammer, words, {}, name, std::chrono::seconds(30)});
}

struct ProcessCase {
  std::string name;
  std::vector<std::string> words;
  unsigned long status;
  std::string out;
  std::string err;  // "<program>" stands for the name the program was started with
};

class ProgrammerProcessTest : public ::testing::TestWithParam<ProcessCase> {};

// Both streams are compared whole, so text that strays to the wrong stream fails the case as
// surely as missing text.
TEST_P(ProgrammerProcessTest, StreamsAndExitStatus) {
  const ProcessCase& c = GetParam();
  const ChildResult run = RunProgrammer(c.words);
  ASSERT_TRUE(run.started) << kProgrammer;
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, c.status);
  EXPECT_EQ(run.out, c.out);
  // The program's path depends on the build folder, so the table cannot hold it. "Usage of
  // <program>:" is turned into the usage line with the full path just before the comparison.
  EXPECT_EQ(run.err, std::regex_replace(c.err, std::regex("<program>"), kProgrammer));
}

const std::string kBlock = "Usage of <program>:\n" + kUsageEntries;

// Options end at the first word that is not one, so in "fw.pkg -v" the "-v" counts as a second
// path. A boolean takes its value only after "=", so "-force false fw.pkg" also has two paths.
// Asking for help succeeds with 0, yet its block goes to standard error.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ProgrammerProcessTest,
    ::testing::Values(
        ProcessCase{"NoArgument", {}, 2, kUsageLines, ""},
        ProcessCase{"TwoArguments", {"a.pkg", "b.pkg"}, 2, kUsageLines, ""},
        ProcessCase{"PathThenVerbose", {"fw.pkg", "-v"}, 2, kUsageLines, ""},
        ProcessCase{"ForceThenFalseThenPath", {"-force", "false", "fw.pkg"}, 2, kUsageLines, ""},
        ProcessCase{"ShortHelp", {"-h"}, 0, "", kBlock}, ProcessCase{"LongHelp", {"--help"}, 0, "", kBlock},
        ProcessCase{"UpperCaseV", {"-V"}, 2, "", "flag provided but not defined: -V\n" + kBlock},
        ProcessCase{
            "ForceYes", {"-force=yes"}, 2, "", "invalid boolean value \"yes\" for -force: parse error\n" + kBlock},
        ProcessCase{"ThreeHyphens", {"---force"}, 2, "", "bad flag syntax: ---force\n" + kBlock}),
    [](const auto& param) { return param.param.name; });

// Only the name given at the start differs here, so the usage block must take it from there and
// not from the executable's location.
TEST(ProgrammerProcess, UsageBlockNamesTheProgramAsItWasStarted) {
  const ChildResult run = RunProgrammer({"-help"}, "prog-name");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.err, "Usage of prog-name:\n" + kUsageEntries);
}

// The no-target runs need a machine without a serial device that could be the target.
bool MayHaveATarget() {
  for (const char* pattern : {"/dev/ttyACM*", "/dev/ttyUSB*"}) {
    glob_t found{};
    // Zeroed before the call, found can be passed to globfree whether or not the pattern matched.
    const bool any = glob(pattern, 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    if (any) return true;
  }
  return false;
}

struct NoTargetCase {
  std::string name;
  std::vector<std::string> words;
};

class NoTargetProcessTest : public ::testing::TestWithParam<NoTargetCase> {};

TEST_P(NoTargetProcessTest, ConnectingThenFailedWithStatusMinusOne) {
  // With a real device attached the run could connect and go on to program it.
  if (MayHaveATarget()) GTEST_SKIP() << "a USB serial device is attached; it could be a target";
  const ChildResult run = RunProgrammer(GetParam().words);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 255u);  // -1 as Linux reports it
  EXPECT_EQ(run.out, kNoTarget);
  // Whatever the machine's ports, every line on standard error is a log line.
  const std::regex logLine(
      R"re(time="\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)" level=(error|warning|info|debug)( msg=.*)?)re");
  // An empty standard error passes too, since no line is then read.
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) EXPECT_TRUE(std::regex_match(line, logLine)) << line;
}

INSTANTIATE_TEST_SUITE_P(CommandLines, NoTargetProcessTest,
                         ::testing::Values(NoTargetCase{"Path", {"fw.pkg"}},
                                           NoTargetCase{"ForceOneWithPath", {"--force=1", "fw.pkg"}},
                                           NoTargetCase{"SingleHyphenAsPath", {"-"}},
                                           NoTargetCase{"ExtraVerbose", {"-vv", "fw.pkg"}}),
                         [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace programmer::testing

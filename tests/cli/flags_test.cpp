#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/expected_console.hpp"
#include "cli/flags.hpp"

namespace programmer {
namespace {

const std::string kUsage = "Usage of Programmer:\n" + testing::kUsageEntries;

// Defined in another order than the usage block shows them.
std::vector<BoolFlag> ToolFlags() {
  return {{"vv", "Extra Verbose"},
          {"force", "Force update - skips validation and could brick the device"},
          {"v", "Verbose"}};
}

struct Parsed {
  bool force = false, v = false, vv = false;
  std::vector<std::string> positional;
  bool operator==(const Parsed&) const = default;
};

struct ParseCase {
  std::vector<std::string> args;
  Parsed expected;
};

std::ostream& operator<<(std::ostream& os, const ParseCase& c) {
  for (const auto& a : c.args) os << '[' << a << ']';
  return os;
}

class ParseFlagsTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseFlagsTest, SetsTheFlagsAndKeepsThePositionalArguments) {
  std::vector<BoolFlag> flags = ToolFlags();
  const FlagResult result = ParseFlags(flags, GetParam().args, "Programmer");
  ASSERT_TRUE(result.has_value()) << result.error().output;
  const Parsed got{flags[1].value, flags[2].value, flags[0].value, *result};
  EXPECT_EQ(got, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ParseFlagsTest,
    ::testing::Values(
        ParseCase{{}, {}}, ParseCase{{"fw.pkg"}, {.positional = {"fw.pkg"}}},
        ParseCase{{"-force", "fw.pkg"}, {.force = true, .positional = {"fw.pkg"}}},
        ParseCase{{"--force", "fw.pkg"}, {.force = true, .positional = {"fw.pkg"}}},
        ParseCase{{"--force=1", "fw.pkg"}, {.force = true, .positional = {"fw.pkg"}}},
        ParseCase{{"-v", "-vv"}, {.v = true, .vv = true, .positional = {}}},
        ParseCase{{"--vv"}, {.vv = true, .positional = {}}},
        // Every accepted spelling of true and false.
        ParseCase{{"-v=1", "-vv=t", "-force=T"}, {.force = true, .v = true, .vv = true, .positional = {}}},
        ParseCase{{"-v=TRUE", "-vv=true", "-force=True"}, {.force = true, .v = true, .vv = true, .positional = {}}},
        ParseCase{{"-v", "-v=0", "-vv", "-vv=f", "-force", "-force=F"}, {}},
        ParseCase{{"-v", "-v=FALSE", "-vv", "-vv=false", "-force", "-force=False"}, {}},
        // The last value counts.
        ParseCase{{"-force=false", "-force"}, {.force = true, .positional = {}}},
        ParseCase{{"-force", "--force=0", "x"}, {.positional = {"x"}}},
        // A boolean never takes the next argument as its value.
        ParseCase{{"-force", "false", "fw.pkg"}, {.force = true, .positional = {"false", "fw.pkg"}}},
        // Options end at the first argument without a hyphen...
        ParseCase{{"fw.pkg", "-v"}, {.positional = {"fw.pkg", "-v"}}},
        ParseCase{{"-v", "fw.pkg", "--", "-vv"}, {.v = true, .positional = {"fw.pkg", "--", "-vv"}}},
        // ... at "-" alone, which is positional ...
        ParseCase{{"-"}, {.positional = {"-"}}},
        ParseCase{{"-v", "-", "-vv"}, {.v = true, .positional = {"-", "-vv"}}},
        // ... and at "--", which is dropped (only the first).
        ParseCase{{"--", "-v"}, {.positional = {"-v"}}},
        ParseCase{{"-vv", "--", "--", "fw.pkg"}, {.vv = true, .positional = {"--", "fw.pkg"}}},
        ParseCase{{"--"}, {}},
        // An empty argument is positional.
        ParseCase{{"", "-v"}, {.positional = {"", "-v"}}}));

struct StopCase {
  std::vector<std::string> args;
  int status;
  std::string message;  // the line before the usage block; empty for help
};

std::ostream& operator<<(std::ostream& os, const StopCase& c) {
  for (const auto& a : c.args) os << '[' << a << ']';
  return os;
}

class FlagStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(FlagStopTest, MessageLineThenTheUsageBlock) {
  std::vector<BoolFlag> flags = ToolFlags();
  const FlagResult result = ParseFlags(flags, GetParam().args, "Programmer");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().status, GetParam().status);
  const std::string message = GetParam().message.empty() ? "" : GetParam().message + "\n";
  EXPECT_EQ(result.error().output, message + kUsage);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, FlagStopTest,
    ::testing::Values(
        StopCase{{"-h"}, 0, ""}, StopCase{{"--h"}, 0, ""}, StopCase{{"-help"}, 0, ""}, StopCase{{"--help"}, 0, ""},
        StopCase{{"-v", "-help", "fw.pkg"}, 0, ""}, StopCase{{"-h=false"}, 0, ""},
        StopCase{{"-V"}, 2, "flag provided but not defined: -V"},
        StopCase{{"-Force", "fw.pkg"}, 2, "flag provided but not defined: -Force"},
        StopCase{{"--vvv"}, 2, "flag provided but not defined: -vvv"},
        StopCase{{"-x=1"}, 2, "flag provided but not defined: -x"},
        StopCase{{"-HELP"}, 2, "flag provided but not defined: -HELP"},
        StopCase{{"-v", "-bad", "-h"}, 2, "flag provided but not defined: -bad"},
        StopCase{{"-force=yes"}, 2, "invalid boolean value \"yes\" for -force: parse error"},
        StopCase{{"--v=2", "fw.pkg"}, 2, "invalid boolean value \"2\" for -v: parse error"},
        StopCase{{"-vv="}, 2, "invalid boolean value \"\" for -vv: parse error"},
        StopCase{{"-v=tRUE"}, 2, "invalid boolean value \"tRUE\" for -v: parse error"},
        StopCase{{"-v= 1"}, 2, "invalid boolean value \" 1\" for -v: parse error"},
        StopCase{{"-v=a\"b"}, 2, "invalid boolean value \"a\\\"b\" for -v: parse error"},
        StopCase{{"-force=1=1"}, 2, "invalid boolean value \"1=1\" for -force: parse error"},
        StopCase{{"---force"}, 2, "bad flag syntax: ---force"}, StopCase{{"-=1"}, 2, "bad flag syntax: -=1"},
        StopCase{{"--=x"}, 2, "bad flag syntax: --=x"}, StopCase{{"-v", "---"}, 2, "bad flag syntax: ---"}));

TEST(FlagUsage, ProgramNameAsGivenAndEntriesSortedWithTheirLayout) {
  const std::vector<BoolFlag> flags = ToolFlags();
  EXPECT_EQ(FlagUsage(flags, "Programmer"), kUsage);
  EXPECT_EQ(FlagUsage(flags, "/opt/tools/Programmer").substr(0, 33), "Usage of /opt/tools/Programmer:\n ");
  // Only entries of up to four characters ("  -a") keep the help on their line.
  const std::vector<BoolFlag> widths = {{"ab", "two"}, {"B", "upper"}, {"a", "one"}};
  EXPECT_EQ(FlagUsage(widths, "p"), "Usage of p:\n  -B\tupper\n  -a\tone\n  -ab\n    \ttwo\n");
}

}  // namespace
}  // namespace programmer

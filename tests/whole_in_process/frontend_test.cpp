/*
 * Drives RunFrontEnd through whole command lines and checks the exit status, both output streams,
 * the log and the use of the ports. A test first attaches fake ports and writes any package it
 * needs, then runs once; the platform's callbacks record what happened in the fixture, and the
 * checks read it afterwards. The cases follow a run in its own order: options, path count, log
 * level, target search, programming, and last the handler for thrown faults. Status 0 means
 * success or help, 2 a wrong command line, 1 an unreadable gzip header and -1 the other failures
 * tested here.
 */
#include "cli/frontend.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "cli/expected_console.hpp"
#include "frontend_fixture.hpp"

namespace programmer::testing {
namespace {

// ---- options -------------------------------------------------------------

struct OptionStopCase {
  std::vector<std::string> words;
  int status;
  std::string err;
};

// FrontEndTest already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class OptionStopTest : public FrontEndTest, public ::testing::WithParamInterface<OptionStopCase> {};

TEST_P(OptionStopTest, WritesOnlyToStandardErrorAndTouchesNoPort) {
  // A target that answers is attached on purpose: a run that went on to the search would list the
  // ports and open this one, and the last two checks would fail.
  AddModeOnlyTarget("COM7", "<!02>");
  EXPECT_EQ(Run(GetParam().words, "C:\\Tools\\Programmer.exe"), GetParam().status);
  EXPECT_EQ(err, GetParam().err);
  EXPECT_EQ(out, "");
  EXPECT_EQ(listCalls, 0);
  EXPECT_TRUE(bench.opened.empty());
}

const std::string kUsageHead = "Usage of C:\\Tools\\Programmer.exe:\n";

// Parsing goes from left to right and stops at the first bad option or help request. In "-vv=1
// -q=0" the first word is accepted, and the message then names "-q" without its value. Help wins
// even when a path follows or a valid option comes before it.
INSTANTIATE_TEST_SUITE_P(
    Failures, OptionStopTest,
    ::testing::Values(
        OptionStopCase{{"-h"}, 0, kUsageHead + kUsageEntries}, OptionStopCase{{"-help"}, 0, kUsageHead + kUsageEntries},
        OptionStopCase{{"--h", "fw.pkg"}, 0, kUsageHead + kUsageEntries},
        OptionStopCase{{"-v", "--help"}, 0, kUsageHead + kUsageEntries},
        OptionStopCase{{"-V", "fw.pkg"}, 2, "flag provided but not defined: -V\n" + kUsageHead + kUsageEntries},
        OptionStopCase{{"-vv=1", "-q=0"}, 2, "flag provided but not defined: -q\n" + kUsageHead + kUsageEntries},
        OptionStopCase{{"-force=yes", "fw.pkg"},
                       2,
                       "invalid boolean value \"yes\" for -force: parse error\n" + kUsageHead + kUsageEntries},
        OptionStopCase{{"---force", "fw.pkg"}, 2, "bad flag syntax: ---force\n" + kUsageHead + kUsageEntries}));

struct UsageCase {
  std::vector<std::string> words;
};

class UsageTest : public FrontEndTest, public ::testing::WithParamInterface<UsageCase> {};

// Unlike the option failures above, a wrong number of paths is answered on standard output, and
// standard error stays empty.
TEST_P(UsageTest, NotExactlyOnePathShowsTheUsageLinesAndFailsWithTwo) {
  AddModeOnlyTarget("COM7", "<!02>");
  EXPECT_EQ(Run(GetParam().words), 2);
  EXPECT_EQ(out, kUsageLines);
  EXPECT_EQ(err, "");
  EXPECT_EQ(listCalls, 0);
  EXPECT_TRUE(bench.opened.empty());
}

// "--" ends the options, so the "-v" after it is a path and "fw.pkg" a second one. Option words
// alone leave no path at all.
INSTANTIATE_TEST_SUITE_P(Arguments, UsageTest,
                         ::testing::Values(UsageCase{{}}, UsageCase{{"a.pkg", "b.pkg"}}, UsageCase{{"-vv"}},
                                           UsageCase{{"fw.pkg", "-v"}}, UsageCase{{"-force", "false", "fw.pkg"}},
                                           UsageCase{{"--", "-v", "fw.pkg"}}, UsageCase{{"-v", "-vv", "-force"}}));

// ---- log level -------------------------------------------------------------

struct LevelCase {
  std::vector<std::string> words;
  std::vector<std::string> entries;
};

class LogLevelTest : public FrontEndTest, public ::testing::WithParamInterface<LevelCase> {};

// The two ports take the two ways to be turned down: COM1 is skipped unopened because it is not
// USB, while COM4 is opened, asked for its mode and disconnected.
TEST_P(LogLevelTest, OptionsChooseErrorInfoOrDebug) {
  ports.push_back(BuiltInPort("COM1"));
  AddModeOnlyTarget("COM4", "<!00>");  // answers, but neither firmware
  EXPECT_EQ(Run(GetParam().words), -1);
  EXPECT_EQ(out, kNoTarget);
  EXPECT_EQ(LogEntries(), GetParam().entries);
}

const std::vector<std::string> kDebugEntries = {
    "level=debug msg=\"Skipping port COM1 - Not USB connected\"",
    "level=info msg=\"Trying: COM4\"",
    "level=debug msg=\"Connect to: COM4\"",
    "level=debug msg=GetTargetMode",
    "level=debug msg=Disconnect",
};

// Debug outranks info whatever the order of "-v" and "-vv", and "-v=false" does not lower it. When
// an option is repeated its last value counts, so "-vv -vv=0" is back at the error level, where
// this search logs nothing.
INSTANTIATE_TEST_SUITE_P(Options, LogLevelTest,
                         ::testing::Values(LevelCase{{"fw.pkg"}, {}},
                                           LevelCase{{"-v", "fw.pkg"}, {"level=info msg=\"Trying: COM4\""}},
                                           LevelCase{{"-vv", "fw.pkg"}, kDebugEntries},
                                           LevelCase{{"-v", "-vv", "fw.pkg"}, kDebugEntries},
                                           LevelCase{{"-vv", "-v=false", "fw.pkg"}, kDebugEntries},
                                           LevelCase{{"-vv", "-vv=0", "fw.pkg"}, {}}));

TEST_F(FrontEndTest, PutsTheCallersLogWriterAndLevelBack) {
  // Warning differs from the fixture's Info and from the run's debug level, so a run that left
  // either of them behind would be noticed.
  SetLogLevel(LogLevel::Warning);
  ASSERT_EQ(Run({"-vv", "fw.pkg"}), -1);
  EXPECT_EQ(GetLogLevel(), LogLevel::Warning);
  LogWarning("after the run");
  ASSERT_EQ(capture.Entries().size(), 1u);
  EXPECT_EQ(capture.Entries()[0], "level=warning msg=\"after the run\"");
}

// ---- the search ----------------------------------------------------------

TEST_F(FrontEndTest, NoTargetEndsAtOnceWithoutTheDeferredDisconnect) {
  // Nothing is logged even at debug level: no search line, no "Disconnect".
  EXPECT_EQ(Run({"-vv", "fw.pkg"}), -1);
  EXPECT_EQ(out, kNoTarget);
  EXPECT_EQ(err, "");
  // The search lists the ports once and does not wait for a device to appear.
  EXPECT_EQ(listCalls, 1);
}

// The failure is logged as an error, so it shows without "-v". The run itself ends just as it does
// when no port is a target.
TEST_F(FrontEndTest, AFailedPortListIsLoggedAndNoTargetIsFound) {
  listError = Error{"Error while enumerating serial ports: Access is denied."};
  EXPECT_EQ(Run({"fw.pkg"}), -1);
  EXPECT_EQ(out, kNoTarget);
  EXPECT_EQ(LogEntries(),
            std::vector<std::string>{"level=error msg=\"Error while enumerating serial ports: Access is denied.\""});
}

TEST_F(FrontEndTest, ASingleHyphenIsThePackagePath) {
  AddModeOnlyTarget("COM7", "<!02>");
  EXPECT_EQ(Run({"-"}), -1);
  // Only the start is compared, because the words after "FAILED!" tell why the file could not be
  // read. Getting that far shows that "-" was taken as a path and not as an option.
  EXPECT_EQ(out.rfind("Connecting...\n   - Connected to: COM7\nProgramming.\nFAILED! ", 0), 0u) << out;
  EXPECT_NE(out.find("-"), std::string::npos);
}

// ---- the programming run and its outcome ---------------------------------

TEST_F(FrontEndTest, OneRowImageIsProgrammedAndVerified) {
  auto model = AddModelTarget("COM7");
  const std::string path = WritePackage(sim::ValidPackageFields(Image(1), kProduct, "1.2.4"));
  EXPECT_EQ(Run({path}), 0);
  // The five dots are the one in "Programming." and four for row 0.
  EXPECT_EQ(out, "Connecting...\n   - Connected to: COM7\nProgramming.....\nSUCCESS!\n");
  EXPECT_EQ(err, "");
  const sim::TargetState state = model->State();
  EXPECT_TRUE(state.finished);
  EXPECT_TRUE(state.errors.empty());
  const std::vector<std::uint8_t> flash = model->Flash();
  const std::vector<std::uint8_t> image = Image(1);
  // The comparison below reads 256 bytes from the application's base address, so a shorter flash
  // must stop the test here.
  ASSERT_GE(flash.size(), sim::kAppBaseAddress + image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + sim::kAppBaseAddress));
  // The connection was opened by the search and reopened after bootloader entry.
  EXPECT_EQ(bench.opened, (std::vector<std::string>{"COM7", "COM7"}));
  // The fixture records pauses instead of sleeping, so the two seconds cost the test nothing.
  EXPECT_EQ(sleeps.front(), std::chrono::milliseconds(2000));
}

TEST_F(FrontEndTest, ForcedRunOnATargetInItsBootloaderSucceeds) {
  // The model is built by hand because AddModelTarget offers no way to choose the start mode.
  auto model = std::make_shared<sim::TargetModel>(sim::DeviceConfig{.startMode = sim::Mode::Bootloader});
  ports.push_back(TargetPort("COM3"));
  bench.Add("COM3")->onWrite = [model](MemoryPortState& state, const std::string& bytes) {
    state.Reply(model->Receive(bytes));
  };
  // Nine rows are the fewest that reach row 8 and its second group of dots: 1 + 4 + 4 gives nine.
  const std::string path = WritePackage(sim::ValidPackageFields(Image(9), kProduct, "1.2.4"));
  EXPECT_EQ(Run({"--force=1", path}), 0);
  // Rows 0 and 8 print four dots each.
  EXPECT_EQ(out, "Connecting...\n   - Connected to: COM3\nProgramming.........\nSUCCESS!\n");
  EXPECT_TRUE(model->State().finished);
}

TEST_F(FrontEndTest, InvalidPackageFailsWithItsMessageAndLeavesThePortToTheSystem) {
  auto port = AddModeOnlyTarget("COM7", "<!02>");
  sim::PackageFields fields = sim::ValidPackageFields(Image(1), kProduct, "1.2.4");
  // The other fields stay valid, so the magic is the only reason to refuse the package.
  fields.magic = "ABCD";
  EXPECT_EQ(Run({"-vv", WritePackage(fields)}), -1);
  EXPECT_EQ(out, "Connecting...\n   - Connected to: COM7\nProgramming.\nFAILED! Invalid Magic\n");
  // No deferred disconnect after a failure: the port goes when the run ends, as with the process.
  EXPECT_EQ(LogEntries().back(), "level=error msg=\"FATAL: Error reading Firmware Package: Invalid Magic\"");
  EXPECT_EQ(port->closeCount, 1);
}

TEST_F(FrontEndTest, RowThatNeverVerifiesGivesUpAfterFourAttempts) {
  sim::FaultPlan faults;
  // Zero attempts sets no limit here: the block stays corrupt through the first write and all
  // three re-writes.
  faults.corruptRows.push_back({.row = 0, .attempts = 0, .block = 0});
  auto model = AddModelTarget("COM7", faults);
  const std::string path = WritePackage(sim::ValidPackageFields(Image(1), kProduct, "1.2.4"));
  EXPECT_EQ(Run({path}), -1);
  // One dot per failed block: the first block of row 0 fails in each of the four attempts.
  EXPECT_EQ(out,
            "Connecting...\n   - Connected to: COM7\nProgramming.....\n"
            "FAILED! Verification fail: Page re-write tried three times. Giving up!\n");
  // A good one-row run prints five dots as well, so the dots cannot tell the two apart; the
  // message, the status and this state do.
  EXPECT_FALSE(model->State().finished);
}

TEST_F(FrontEndTest, UnreadableGzipHeaderEndsWithStatusOneAndTheFatalLine) {
  auto port = AddModeOnlyTarget("COM7", "<!02>");
  // A gzip file starts with the bytes 1F 8B; this one starts with "no", so reading stops at the
  // header.
  const std::string path = WriteFile({'n', 'o', 't', ' ', 'g', 'z', 'i', 'p', ' ', 'd', 'a', 't', 'a'});
  EXPECT_EQ(Run({"-vv", path}), 1);
  EXPECT_EQ(out, "Connecting...\n   - Connected to: COM7\nProgramming.");
  // The fatal line is the last thing written: no deferred disconnect, nothing more sent.
  EXPECT_EQ(LogEntries().back(), "level=fatal msg=\"gzip: invalid header\"") << err;
  EXPECT_EQ(LogEntries().end()[-2], "level=info msg=\"Read Mcu Firmware Package\"") << err;
  // The mode query of the search is the only write, so the package is read before anything is sent
  // to change the target's mode.
  EXPECT_EQ(port->writes, std::vector<std::string>{"#"});
  EXPECT_EQ(port->closeCount, 1);  // released with the run, like the process's ports
}

// ---- the recovery handler ------------------------------------------------

struct FaultCase {
  std::string name;
  std::function<void()> raise;
  std::string text;
};

class FaultTest : public FrontEndTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, PrintsTheFaultsTextAndFails) {
  const FaultCase& fault = GetParam();
  Platform platform = MakePlatform();
  // The port list is the first callback used after "Connecting..." is printed, so a fault raised
  // in it arises inside the run and that line stays in the output.
  platform.listPorts = [&fault]() -> Result<std::vector<PortInfo>> {
    fault.raise();
    return std::vector<PortInfo>{};
  };
  EXPECT_EQ(RunFrontEnd({"Programmer", "fw.pkg"}, platform), -1);
  EXPECT_EQ(out, "Connecting...\n" + fault.text + "\n");
}

// A checked index's fault carries the C++ library's own text: libstdc++'s in
// the native builds, libc++'s in the WebAssembly build.
#if defined(_LIBCPP_VERSION)
constexpr const char* kOutOfRangeText = "vector";
#else
constexpr const char* kOutOfRangeText = "vector::_M_range_check: __n (which is 5) >= this->size() (which is 3)";
#endif

// The handler prints the text of a standard exception, an Error, a std::string or a C string. A
// thrown number carries no text and stands for everything else.
INSTANTIATE_TEST_SUITE_P(
    Thrown, FaultTest,
    ::testing::Values(FaultCase{"OutOfRange", [] { (void)std::vector<int>(3).at(5); }, kOutOfRangeText},
                      FaultCase{"RuntimeError", [] { throw std::runtime_error("runtime error: bad state"); },
                                "runtime error: bad state"},
                      FaultCase{"ErrorValue", [] { throw Error{"an error value"}; }, "an error value"},
                      FaultCase{"Text", [] { throw std::string("a text"); }, "a text"},
                      FaultCase{"CText", [] { throw "a C text"; }, "a C text"},
                      FaultCase{"Number", [] { throw 42; }, "unknown fault"}),
    [](const auto& param) { return param.param.name; });

struct TraceCase {
  std::vector<std::string> options;
  bool withTrace;
};

class FaultTraceTest : public FrontEndTest, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(FaultTraceTest, VerboseRunsAddTheStackTrace) {
  Platform platform = MakePlatform();
  platform.listPorts = []() -> Result<std::vector<PortInfo>> { throw std::logic_error("boom"); };
  std::vector<std::string> args = {"Programmer"};
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  args.push_back("fw.pkg");
  EXPECT_EQ(RunFrontEnd(args, platform), -1);
  // The trace already ends with a line end and the handler adds another, hence the blank line
  // after "frame two".
  const std::string trace = GetParam().withTrace ? "stacktrace from panic: \nframe one\nframe two\n\n" : "";
  EXPECT_EQ(out, "Connecting...\nboom\n" + trace);
}

INSTANTIATE_TEST_SUITE_P(Options, FaultTraceTest,
                         ::testing::Values(TraceCase{{}, false}, TraceCase{{"-v"}, true}, TraceCase{{"-vv"}, true},
                                           TraceCase{{"-v", "-vv"}, true}, TraceCase{{"-force"}, false}));

TEST_F(FrontEndTest, FaultAfterConnectingRunsTheDeferredDisconnect) {
  auto port = AddModeOnlyTarget("COM7", "<!02>");
  Platform platform = MakePlatform();
  platform.out = [this](std::string_view text) {
    // The fault comes once the target is connected. It is thrown before the text is appended, so
    // "Programming." is missing from the output, while the handler's own texts still pass through
    // this same writer.
    if (text == "Programming.") throw std::runtime_error("console gone");
    out += text;
  };
  EXPECT_EQ(RunFrontEnd({"Programmer", "-vv", "fw.pkg"}, platform), -1);
  EXPECT_EQ(out,
            "Connecting...\n   - Connected to: COM7\nconsole gone\nstacktrace from panic: \nframe one\nframe two\n\n");
  // The deferred disconnect closes the port, and the end of the run does not close it a second
  // time.
  EXPECT_EQ(port->closeCount, 1);
  EXPECT_EQ(LogEntries().back(), "level=debug msg=Disconnect");
}

}  // namespace
}  // namespace programmer::testing

// The real Programmer executable against the simulated amplifier, found the
// way a user's machine shows it: a USB modem at /dev/ttyACM0 with vendor 04d8
// and product ecff. Each run checks the console, the log, the exit status and
// every command the target received.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_usb_machine.hpp"
#include "programmer/package_file.hpp"
#include "sim/make_package.hpp"
#include "sim/pty_host.hpp"
#include "sim/target_model.hpp"
#include "sim/transcript.hpp"
#include "support/sim_marker.hpp"
#include "support/temp_folder.hpp"

namespace programmer::testing {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::string kProgrammer = std::string(PG_BIN_DIR) + "/Programmer";
constexpr std::uint32_t kNorvikRx200 = 0x01010001;
constexpr std::uint32_t kTessaroQa602 = 0x02010001;
constexpr const char* kConnected = "Connecting...\n   - Connected to: /dev/ttyACM0\nProgramming.";
constexpr const char* kGiveUp = "Verification fail: Page re-write tried three times. Giving up!";
// Every run is bounded; a healthy one takes a few seconds.
constexpr auto kLimit = 30s;


[[gnu::format(printf, 1, 2)]] std::string Printf(const char* format, ...) {
  char text[64];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::uint32_t WordAt(const std::vector<std::uint8_t>& image, std::size_t offset) {
  return static_cast<std::uint32_t>(image[offset]) | static_cast<std::uint32_t>(image[offset + 1]) << 8 |
         static_cast<std::uint32_t>(image[offset + 2]) << 16 | static_cast<std::uint32_t>(image[offset + 3]) << 24;
}

// --- The expected transcript, in the simulator's "cmd ..."/"event ..." lines.

void Append(Lines& lines, const Lines& more) { lines.insert(lines.end(), more.begin(), more.end()); }

// The mode query of the search, the target checks, and the restart into the bootloader.
const Lines kChecksAndEntry = {"cmd #", "cmd #",       "cmd <RU1B>",    "cmd <RU1A>",
                               "cmd #", "cmd <WU1,2>", "event restart", "cmd #"};
const Lines kSetupClears = {"cmd X0001FF00#", "cmd X0001E000#", "cmd X0001E100#", "cmd X0001E200#"};

// One attempt at a row: its page-clear, then `blocks` blocks of 16 word-writes
// and their 16 word-reads.
Lines RowAttempt(const std::vector<std::uint8_t>& image, std::uint32_t row, std::uint32_t blocks = 4) {
  Lines lines = {"cmd " + Printf("X%08X#", 0x2000 + row * 256)};
  for (std::uint32_t block = 0; block < blocks; ++block) {
    const std::uint32_t first = row * 256 + block * 64;
    for (std::uint32_t at = first; at < first + 64; at += 4) {
      lines.push_back("cmd " + Printf("W%08X,%08X#", 0x2000 + at, WordAt(image, at)));
    }
    for (std::uint32_t at = first; at < first + 64; at += 4) lines.push_back("cmd " + Printf("R%08X#", 0x2000 + at));
  }
  return lines;
}

Lines Rows(const std::vector<std::uint8_t>& image, std::uint32_t from, std::uint32_t to) {
  Lines lines;
  for (std::uint32_t row = from; row < to; ++row) Append(lines, RowAttempt(image, row));
  return lines;
}

Lines ProtectAndFinish(std::uint32_t mask) {
  return {"cmd " + Printf("L%04X#", mask), "cmd Q7E3A91C5#", "event finish", "event restart"};
}

// Compares line by line and names the first difference, instead of printing
// two lists of thousands of lines.
::testing::AssertionResult SameLines(const Lines& actual, const Lines& expected) {
  for (std::size_t i = 0; i < actual.size() && i < expected.size(); ++i) {
    if (actual[i] != expected[i]) {
      return ::testing::AssertionFailure() << "line " << i << " is \"" << actual[i] << "\", expected \""
                                           << expected[i] << "\"";
    }
  }
  if (actual.size() != expected.size()) {
    auto failure = ::testing::AssertionFailure() << actual.size() << " lines, expected " << expected.size();
    if (actual.size() > expected.size()) failure << "; the first extra one is \"" << actual[expected.size()] << "\"";
    if (actual.size() < expected.size()) failure << "; the first missing one is \"" << expected[actual.size()] << "\"";
    return failure;
  }
  return ::testing::AssertionSuccess();
}

Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// --- The log on standard error.

struct LogLines {
  Lines entries;   // each line without its time pair: "level=... msg=..."
  Lines badLines;  // lines that are not log lines, or a last line without its line end
  std::vector<std::time_t> times;
  Lines timeTexts;
};

// An RFC 3339 local time to the second: the offset is Z exactly when it is zero.
const std::regex kLogLine(
    R"re(time="((\d{4})-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01])T([01]\d|2[0-3]):([0-5]\d):([0-5]\d)(Z|([+-])([01]\d|2[0-3]):([0-5]\d)))" (level=.*))re");

LogLines ParseLog(const std::string& err) {
  LogLines log;
  if (!err.empty() && !err.ends_with('\n')) log.badLines.push_back("(no line end after the last line)");
  for (const std::string& line : SplitLines(err)) {
    std::smatch m;
    if (!std::regex_match(line, m, kLogLine) || m[8] == "+00:00" || m[8] == "-00:00") {
      log.badLines.push_back(line);
      continue;
    }
    std::tm fields{};
    fields.tm_year = std::stoi(m[2]) - 1900;
    fields.tm_mon = std::stoi(m[3]) - 1;
    fields.tm_mday = std::stoi(m[4]);
    fields.tm_hour = std::stoi(m[5]);
    fields.tm_min = std::stoi(m[6]);
    fields.tm_sec = std::stoi(m[7]);
    std::time_t utc = ::timegm(&fields);
    if (m[8] != "Z") {
      const long offset = (std::stol(m[10]) * 60 + std::stol(m[11])) * 60;
      utc -= m[9] == "+" ? offset : -offset;
    }
    log.times.push_back(utc);
    log.timeTexts.push_back(m[1]);
    log.entries.push_back(m[12]);
  }
  return log;
}

// --- One run of the program against a fresh simulated target.

struct Target {
  sim::DeviceConfig device = *sim::ConfigFor(*sim::FindProduct("Norvik_RX200"), sim::IdentifyPath::Register);
  sim::FaultPlan faults{};
};

Target InBootloader() {
  Target target;
  target.device.startMode = sim::Mode::Bootloader;
  return target;
}

Target WithFaults(sim::FaultPlan faults) {
  Target target;
  target.faults = std::move(faults);
  return target;
}

struct Outcome {
  ChildRun run;
  Lines transcript;
  sim::TargetState state;
  std::vector<std::uint8_t> flash;
  std::time_t startedAt = 0;
  std::time_t endedAt = 0;

  bool FlashHolds(const std::vector<std::uint8_t>& image) const {
    return flash.size() >= 0x2000 + image.size() && std::equal(image.begin(), image.end(), flash.begin() + 0x2000);
  }
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "exit status " << o.run.exitCode << (o.run.timedOut ? " (killed after the time limit)" : "")
            << "\n--- stdout:\n" << o.run.out << "\n--- stderr:\n" << o.run.err;
}

std::vector<std::uint8_t> PackageBytes(const std::vector<std::uint8_t>& image, std::uint32_t product = kNorvikRx200) {
  return sim::WritePackage(sim::ValidPackageFields(image, product, "2.0.0"));
}

class ProgrammerEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = NamespaceUnavailableReason()) GTEST_SKIP() << "no private mount namespace: " << *why;
  }

  Outcome Run(const Target& target, const std::vector<std::uint8_t>& package, const Lines& options = {},
              std::chrono::seconds limit = kLimit, const Lines& environment = {}) {
    Outcome outcome;
    auto model = std::make_shared<sim::TargetModel>(target.device, target.faults);
    const TempFolder folder("namespace-target");
    auto host = sim::PtyHost::Start(model, {.timing = {}, .linkPath = folder.File("port")});
    if (!host) {
      ADD_FAILURE() << "the simulated target did not start: " << host.error();
      return outcome;
    }
    const PackageFile file(package);
    Lines argv = {kProgrammer};
    Append(argv, options);
    argv.push_back(file.path());

    // The log's own clock: time() reads the kernel's coarse clock, which can
    // still show the last second when the program has logged in the next.
    const auto now = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
    outcome.startedAt = now();
    outcome.run = machine_.Run((*host)->SlavePath(), argv, limit, environment);
    outcome.endedAt = now();
    EXPECT_EQ(outcome.run.setupError, "");
    EXPECT_TRUE(outcome.run.started);
    EXPECT_FALSE(outcome.run.timedOut) << "the program was killed after " << limit.count() << " s";

    EXPECT_TRUE(TakeEverythingSent(**host));
    (*host)->Stop();
    outcome.transcript = SplitLines(sim::FormatTranscript(model->Transcript()));
    outcome.state = model->State();
    outcome.flash = model->Flash();
    DropMarkers(outcome);
    return outcome;
  }

  // Drops the markers, each with the error the target records for it.
  static void DropMarkers(Outcome& outcome) {
    Lines& lines = outcome.transcript;
    while (lines.size() >= 2 && lines[lines.size() - 2] == "cmd " + std::string(kMarker) &&
           lines.back() == "event error: unknown command" && !outcome.state.errors.empty()) {
      lines.resize(lines.size() - 2);
      outcome.state.errors.pop_back();
    }
  }

  FakeUsbMachine machine_;
};

// --- Successful runs.

TEST_F(ProgrammerEndToEnd, OneRowImageIsProgrammedWithTheExactCommandSequence) {
  const std::vector<std::uint8_t> image = TestImage(256);
  const Outcome o = Run(Target{}, PackageBytes(image));

  EXPECT_EQ(o.run.exitCode, 0u) << o;
  EXPECT_EQ(o.run.out, "Connecting...\n   - Connected to: /dev/ttyACM0\nProgramming.....\nSUCCESS!\n");
  EXPECT_EQ(o.run.err, "");
  Lines expected = kChecksAndEntry;
  Append(expected, kSetupClears);
  Append(expected, RowAttempt(image, 0));
  Append(expected, ProtectAndFinish(0x0002));
  EXPECT_TRUE(SameLines(o.transcript, expected));
  EXPECT_TRUE(o.FlashHolds(image));
  EXPECT_EQ(o.state.protectMask, 0x0002);
  EXPECT_TRUE(o.state.finished);
  EXPECT_TRUE(o.state.errors.empty()) << o.state.errors.front();
  // The restart pause, four clear pauses and the settling pause at least.
  EXPECT_GE(o.run.elapsed, 2600ms);
}

struct ImageCase {
  const char* name;
  std::uint32_t rows;
  std::uint32_t mask;
  std::string dots;
};

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class ProgrammerEndToEndImages : public ProgrammerEndToEnd, public ::testing::WithParamInterface<ImageCase> {};

// Dots come after each block of the rows whose index is a multiple of 8.
TEST_P(ProgrammerEndToEndImages, EveryRowIsWrittenVerifiedAndProtected) {
  const ImageCase& c = GetParam();
  const std::vector<std::uint8_t> image = TestImage(c.rows * 256);
  const Outcome o = Run(Target{}, PackageBytes(image), {}, 120s);

  EXPECT_EQ(o.run.exitCode, 0u) << o;
  EXPECT_EQ(o.run.out, std::string(kConnected) + c.dots + "\nSUCCESS!\n");
  EXPECT_EQ(o.run.err, "");
  Lines expected = kChecksAndEntry;
  Append(expected, kSetupClears);
  Append(expected, Rows(image, 0, c.rows));
  Append(expected, ProtectAndFinish(c.mask));
  EXPECT_TRUE(SameLines(o.transcript, expected));
  EXPECT_TRUE(o.FlashHolds(image));
  EXPECT_EQ(o.state.protectMask, c.mask);
  EXPECT_TRUE(o.state.finished);
  EXPECT_TRUE(o.state.errors.empty()) << o.state.errors.front();
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProgrammerEndToEndImages,
                         ::testing::Values(ImageCase{"NineRows", 9, 0x0002, std::string(8, '.')},
                                           // Rows 0, 8, ..., 344: 44 rows of four dots.
                                           ImageCase{"LargestImage", 352, 0x0FFE, std::string(44 * 4, '.')}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ProgrammerEndToEnd, ForceProgramsATargetAlreadyInItsBootloader) {
  const std::vector<std::uint8_t> image = TestImage(512);
  const Outcome o = Run(InBootloader(), PackageBytes(image), {"-force"});

  EXPECT_EQ(o.run.exitCode, 0u) << o;
  EXPECT_EQ(o.run.out, std::string(kConnected) + "....\nSUCCESS!\n");
  EXPECT_EQ(o.run.err, "");
  // The search's query, then bootloader entry's two: no restart request.
  Lines expected = {"cmd #", "cmd #", "cmd #"};
  Append(expected, kSetupClears);
  Append(expected, Rows(image, 0, 2));
  Append(expected, ProtectAndFinish(0x0002));
  EXPECT_TRUE(SameLines(o.transcript, expected));
  EXPECT_TRUE(o.FlashHolds(image));
  EXPECT_TRUE(o.state.finished);
}

// Row 0's last block reads back wrong once: the row starts again from its
// page-clear, and its dots show for the failed attempt too.
TEST_F(ProgrammerEndToEnd, RowFailingOnceIsClearedAndWrittenAgain) {
  sim::FaultPlan faults;
  faults.corruptRows.push_back({.row = 0, .attempts = 1, .block = 3});
  const std::vector<std::uint8_t> image = TestImage(512);
  const Outcome o = Run(WithFaults(faults), PackageBytes(image));

  EXPECT_EQ(o.run.exitCode, 0u) << o;
  EXPECT_EQ(o.run.out, std::string(kConnected) + "........\nSUCCESS!\n");
  EXPECT_EQ(o.run.err, "");
  Lines expected = kChecksAndEntry;
  Append(expected, kSetupClears);
  Append(expected, RowAttempt(image, 0));
  Append(expected, Rows(image, 0, 2));
  Append(expected, ProtectAndFinish(0x0002));
  EXPECT_TRUE(SameLines(o.transcript, expected));
  EXPECT_TRUE(o.FlashHolds(image));
  EXPECT_TRUE(o.state.finished);
}

// --- Runs that fail: the message, the status 255 (-1), and nothing sent after.

struct FailureCase {
  const char* name;
  Target target;
  std::vector<std::uint8_t> package;
  Lines options;
  std::string message;  // after "FAILED! "
  Lines log;            // at the default level: errors only
  Lines transcript;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ProgrammerEndToEndFailures : public ProgrammerEndToEnd, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ProgrammerEndToEndFailures, EndWithTheErrorAndSendNothingMore) {
  const FailureCase& c = GetParam();
  const Outcome o = Run(c.target, c.package, c.options);

  EXPECT_EQ(o.run.exitCode, 255u) << o;
  EXPECT_EQ(o.run.out, std::string(kConnected) + "\nFAILED! " + c.message + "\n");
  const LogLines log = ParseLog(o.run.err);
  EXPECT_TRUE(log.badLines.empty()) << log.badLines.front();
  EXPECT_EQ(log.entries, c.log);
  EXPECT_TRUE(SameLines(o.transcript, c.transcript));
  EXPECT_FALSE(o.state.finished);
  EXPECT_EQ(o.state.protectMask, 0);
}

std::vector<std::uint8_t> BadMagicPackage() {
  sim::PackageFields fields = sim::ValidPackageFields(TestImage(256), kNorvikRx200, "2.0.0");
  fields.magic = "ZMCX";
  return sim::WritePackage(fields);
}

Target IgnoringTheRestart() {
  sim::FaultPlan faults;
  faults.ignoreRestart = true;
  return WithFaults(faults);
}

std::string FatalLine(const std::string& message) { return "level=error msg=\"FATAL: " + message + "\""; }

INSTANTIATE_TEST_SUITE_P(
    Refusals, ProgrammerEndToEndFailures,
    ::testing::Values(
        // Refused before any query beyond the search's.
        FailureCase{"OversizeImage", Target{}, PackageBytes(TestImage(90112 + 256)), {},
                    "Programming file exceeds maximum size of 90112.",
                    {FatalLine("Programming file exceeds maximum size of 90112.")}, {"cmd #"}},
        FailureCase{"InvalidMagic", Target{}, BadMagicPackage(), {}, "Invalid Magic",
                    {FatalLine("Error reading Firmware Package: Invalid Magic")}, {"cmd #"}},
        FailureCase{"InBootloaderWithoutForce", InBootloader(), PackageBytes(TestImage(256)), {},
                    "System in bootloader mode. Please PowerCycle the product and try again!", {}, {"cmd #", "cmd #"}},
        FailureCase{"PackageForAnotherProduct", Target{}, PackageBytes(TestImage(256), kTessaroQa602), {},
                    "Firmware 'Tessaro_QA60.2' is not supported on Hardware 'Norvik_RX200'.", {},
                    {"cmd #", "cmd #", "cmd <RU1B>", "cmd <RU1A>"}},
        FailureCase{"StillInTheApplicationAfterTheRestart", IgnoringTheRestart(), PackageBytes(TestImage(256)), {},
                    "Cannot connect to Bootloader.", {FatalLine("Cannot connect to Bootloader.")},
                    {"cmd #", "cmd #", "cmd <RU1B>", "cmd <RU1A>", "cmd #", "cmd <WU1,2>", "event restart ignored",
                     "cmd #"}}),
    [](const auto& param) { return std::string(param.param.name); });

// Row 1's third block reads back wrong every time: four attempts at row 1,
// each stopping after that block, then neither protect nor finish.
TEST_F(ProgrammerEndToEnd, RowFailingFourTimesEndsTheRun) {
  sim::FaultPlan faults;
  faults.corruptRows.push_back({.row = 1, .attempts = 0, .block = 2});
  const std::vector<std::uint8_t> image = TestImage(3 * 256);
  const Outcome o = Run(WithFaults(faults), PackageBytes(image));

  EXPECT_EQ(o.run.exitCode, 255u) << o;
  EXPECT_EQ(o.run.out, std::string(kConnected) + "....\nFAILED! " + kGiveUp + "\n");
  const LogLines log = ParseLog(o.run.err);
  EXPECT_TRUE(log.badLines.empty()) << log.badLines.front();
  EXPECT_EQ(log.entries, (Lines{"level=error msg=\"Problem occoured in row 1 of 3 rows to program\"",
                                FatalLine(kGiveUp)}));
  Lines expected = kChecksAndEntry;
  Append(expected, kSetupClears);
  Append(expected, RowAttempt(image, 0));
  for (int attempt = 0; attempt < 4; ++attempt) Append(expected, RowAttempt(image, 1, 3));
  EXPECT_TRUE(SameLines(o.transcript, expected));
  EXPECT_FALSE(o.state.finished);
  EXPECT_EQ(o.state.protectMask, 0);
}

// The device goes away on row 1's third word-read. The program does not wait
// for it: that read fails with the system's error, every later send and read
// fails at once on the closed port, and the row's four attempts end the run.
TEST_F(ProgrammerEndToEnd, UnplugInTheRowLoopEndsTheRunWithoutHanging) {
  // Commands 1 to 7: the search, the checks and bootloader entry; 8 to 11 the
  // clears; row 0 takes 129 more, so 141 is row 1's page-clear and 158 its
  // first word-read.
  sim::FaultPlan faults;
  faults.unplugAfter = 160;
  const std::vector<std::uint8_t> image = TestImage(3 * 256);
  const Outcome o = Run(WithFaults(faults), PackageBytes(image), {}, 20s);

  EXPECT_EQ(o.run.exitCode, 255u) << o;
  EXPECT_EQ(o.run.out, std::string(kConnected) + "....\nFAILED! " + kGiveUp + "\n");
  // The rest of the first attempt: 13 word-reads whose send and read both
  // fail; then three attempts of a page-clear, 16 word-writes and 16
  // word-reads, each failing once.
  Lines expectedLog = {"level=error msg=\"Input/output error\""};
  expectedLog.insert(expectedLog.end(), 13 * 2 + 3 * (1 + 16 + 16 * 2), "level=error msg=\"Bad file descriptor\"");
  Append(expectedLog, {"level=error msg=\"Problem occoured in row 1 of 3 rows to program\"", FatalLine(kGiveUp)});
  const LogLines log = ParseLog(o.run.err);
  EXPECT_TRUE(log.badLines.empty()) << log.badLines.front();
  EXPECT_TRUE(SameLines(log.entries, expectedLog));
  Lines expected = kChecksAndEntry;
  Append(expected, kSetupClears);
  Append(expected, RowAttempt(image, 0));
  Lines row1 = RowAttempt(image, 1, 1);
  row1.resize(1 + 16 + 3);
  Append(expected, row1);
  expected.push_back("event unplug");
  EXPECT_TRUE(SameLines(o.transcript, expected));
  EXPECT_FALSE(o.state.finished);
}

// --- The log with -v and -vv.

// Every line is a log line whose time lies within the run, in the local time
// of the zone given; the rest of each line is checked exactly.
void ExpectLog(const Outcome& o, const Lines& expected, const std::string& offsetPattern) {
  const LogLines log = ParseLog(o.run.err);
  EXPECT_TRUE(log.badLines.empty()) << log.badLines.front();
  EXPECT_TRUE(SameLines(log.entries, expected)) << o;
  for (std::size_t i = 0; i < log.times.size(); ++i) {
    EXPECT_GE(log.times[i], o.startedAt) << log.timeTexts[i];
    EXPECT_LE(log.times[i], o.endedAt) << log.timeTexts[i];
    EXPECT_TRUE(std::regex_search(log.timeTexts[i], std::regex(offsetPattern + "$"))) << log.timeTexts[i];
  }
}

// From the identification of a Norvik_RX200 with firmware 1.2.3 to bootloader entry.
const Lines kTargetCheckLines = {
    "level=info msg=Identify",
    "level=info msg=\"Connected To:  ProductID: Norvik_RX200, Version: 1.2.3\"",
    "level=info msg=\"Firmware Pack: ProductID: Norvik_RX200, Version: 2.0.0\"",
    "level=info msg=\"Is Hardware Supported by Firmware Pack\"",
    "level=info msg=\"Is Firmware an update?\"",
    "level=info msg=\"Enter Bootloader\"",
};

TEST_F(ProgrammerEndToEnd, VerboseLogsTheInfoLinesInTheLocalTimeZone) {
  // A zone without summer time, east of UTC by a fraction of an hour.
  const Outcome o = Run(Target{}, PackageBytes(TestImage(256)), {"-v"}, kLimit, {"TZ=XST-5:30"});

  EXPECT_EQ(o.run.exitCode, 0u) << o;
  EXPECT_EQ(o.run.out, std::string(kConnected) + "....\nSUCCESS!\n");
  Lines expected = {
      "level=info msg=\"Trying: /dev/ttyACM0\"",
      "level=info msg=\"Read Mcu Firmware Package\"",
      "level=info msg=\"Size of loaded program: 256 bytes\"",
      "level=info msg=\"Get Target Mode\"",
  };
  Append(expected, kTargetCheckLines);
  ExpectLog(o, expected, R"(\+05:30)");
}

// One-row image whose last block reads back wrong once, so the row loop's own
// debug lines show too.
TEST_F(ProgrammerEndToEnd, ExtraVerboseAddsTheDebugLines) {
  sim::FaultPlan faults;
  faults.corruptRows.push_back({.row = 0, .attempts = 1, .block = 3});
  const std::vector<std::uint8_t> image = TestImage(256);
  const Outcome o = Run(WithFaults(faults), PackageBytes(image), {"-v", "-vv"}, kLimit, {"TZ=UTC0"});

  EXPECT_EQ(o.run.exitCode, 0u) << o;
  EXPECT_EQ(o.run.out, std::string(kConnected) + "........\nSUCCESS!\n");
  Lines expected = {
      "level=info msg=\"Trying: /dev/ttyACM0\"",
      "level=debug msg=\"Connect to: /dev/ttyACM0\"",
      "level=debug msg=GetTargetMode",
      "level=info msg=\"Read Mcu Firmware Package\"",
      "level=info msg=\"Size of loaded program: 256 bytes\"",
      "level=info msg=\"Get Target Mode\"",
      "level=debug msg=GetTargetMode",
  };
  Append(expected, kTargetCheckLines);
  Append(expected, {
      "level=debug msg=GetTargetMode",
      "level=debug msg=\"Trying to enter Bootloader.\"",
      "level=debug msg=Disconnect",
      "level=debug msg=\"Connect to: /dev/ttyACM0\"",
      "level=debug msg=GetTargetMode",
      "level=debug msg=\"Rows to program: 1\"",
      "level=debug msg=\"Starting programming and verifying...\"",
      "level=debug msg=\"Clearing Setup Registers...\"",
      "level=debug msg=\"Registers Cleared!\"",
  });
  for (std::uint32_t at = 192; at < 256; at += 4) {
    expected.push_back("level=debug msg=\"" + Printf("Read: %08X  Expected: %08X", WordAt(image, at) ^ 1u, WordAt(image, at)) +
                       "\"");
  }
  Append(expected, {"level=debug msg=\"Verification fail...\"", "level=debug msg=\"Will retry\"",
                    "level=debug msg=Success", "level=debug msg=Disconnect"});
  ExpectLog(o, expected, "Z");
}

}  // namespace
}  // namespace programmer::testing

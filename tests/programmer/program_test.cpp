// Whole programming runs against a scripted target: the exact commands sent,
// the pauses, the progress dots, the log lines and the outcome.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/format.hpp"
#include "programmer/mcu_programmer.hpp"
#include "programmer/run_services.hpp"
#include "package_file.hpp"
#include "programming_bench.hpp"
#include "support/log_capture.hpp"

namespace programmer {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Not;
using testing::LogCapture;
using testing::PackageFile;
using testing::ProgrammingBench;
using testing::TestImage;
using Commands = std::vector<std::string>;

// Runs Program on a bench that scripts the target's replies and records each write, pause and dot,
// then compares the record with a command list built independently from the image. RowAttempt
// models one try at a row, and Joined and AllRows assemble such tries into whole sessions. Tests
// change the bench's replies or inject faults first, call Run or RunFile, and use AfterEntry to
// look past the mode queries and identification. Most faults are aimed at one address or command,
// so the expected retry can be written down exactly.
constexpr std::uint32_t kNorvikRX200 = 0x01010001;
constexpr std::uint32_t kNorvikRX400 = 0x01010002;
constexpr std::uint32_t kTessaroQA1204 = 0x02010003;
constexpr std::uint32_t kTessaroQA602TI = 0x02020001;
constexpr const char* kGiveUp = "Verification fail: Page re-write tried three times. Giving up!";

// Sent in this order after bootloader entry and before the first row's page-clear.
const Commands kSetupClears = {"X0001FF00#", "X0001E000#", "X0001E100#", "X0001E200#"};

// Reads the word little-endian: bytes 01 02 03 04 give 04030201. Each byte is widened to unsigned
// before its shift, since a byte of 0x80 or more moved up 24 bits would not fit a signed int. The
// image must hold offset + 3.
std::uint32_t WordAt(const std::vector<std::uint8_t>& image, std::size_t offset) {
  return static_cast<std::uint32_t>(image[offset]) | static_cast<std::uint32_t>(image[offset + 1]) << 8 |
         static_cast<std::uint32_t>(image[offset + 2]) << 16 | static_cast<std::uint32_t>(image[offset + 3]) << 24;
}

// What one attempt at a row sends when its first `blocks` blocks are tried
// and the block at index blocks-1 sends `lastReads` of its word-reads.
Commands RowAttempt(const std::vector<std::uint8_t>& image, unsigned row, unsigned blocks = 4,
                    unsigned lastReads = 16) {
  const unsigned rowStart = row * 256;
  // The page-clear opens every attempt. A full row is then 1 + 4 * (16 + 16) = 129 commands; with
  // blocks = 3 it is 1 + 3 * 32 = 97.
  Commands sent = {Format("X%08X#", 0x2000 + rowStart)};
  for (unsigned block = 0; block < blocks; ++block) {
    const unsigned blockStart = rowStart + block * 64;
    // All 16 writes of a block come before its first read, and a block is read back before the
    // next one is written.
    for (unsigned word = 0; word < 16; ++word) {
      const unsigned offset = blockStart + word * 4;
      sent.push_back(Format("W%08X,%08X#", 0x2000 + offset, WordAt(image, offset)));
    }
    // Only the last block tried can be cut short, because blocks before it must have passed with
    // all 16 reads for the row to get that far. For blocks = 1 and lastReads = 3 the attempt is 1
    // + 16 + 3 = 20 commands.
    const unsigned reads = block + 1 == blocks ? lastReads : 16;
    for (unsigned word = 0; word < reads; ++word) sent.push_back(Format("R%08X#", 0x2000 + blockStart + word * 4));
  }
  return sent;
}

// Keeps the order of the parts. The result is a new vector, so a caller may pass a list in and
// assign the result back to it, as the loop that builds rowsBefore does.
Commands Joined(std::initializer_list<Commands> parts) {
  Commands all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Commands AllRows(const std::vector<std::uint8_t>& image) {
  Commands all;
  // The division drops a partial last row, so images given here should be whole multiples of 256
  // bytes.
  for (unsigned row = 0; row < image.size() / 256; ++row) {
    const Commands attempt = RowAttempt(image, row);
    all.insert(all.end(), attempt.begin(), attempt.end());
  }
  return all;
}

class ProgramTest : public ::testing::Test {
 protected:
  // The body runs after prog has connected but before any command is sent. Register 0x1B holds the
  // product and 0x1A the version, whose upper three bytes 01 02 03 are shown as 1.2.3.
  ProgramTest() { bench.target.registers = {{0x1B, kNorvikRX200}, {0x1A, 0x01020300}}; }

  Result<void> Run(const std::vector<std::uint8_t>& image, bool force, std::uint32_t productId = kNorvikRX200) {
    // Keeps the package on disk until RunFile has returned; its destructor then removes it.
    const PackageFile file(sim::ValidPackageFields(image, productId, "2.0.0"));
    return RunFile(file.path(), force);
  }

  // Takes a path rather than an image, so tests can supply packages that are malformed or do not
  // exist.
  Result<void> RunFile(const std::string& path, bool force) {
    prog.Filename = path;
    return Program(prog, force);
  }

  // The commands after the final mode query, that is those the bootloader got.
  Commands AfterEntry() const {
    // Searching from the back skips the earlier queries. The distance from rend() counts the
    // commands up to and including the last "#", which is also the index of the one after it: in
    // "#", "<WU1,2>", "#", "X0001FF00#" it is 3. Without any query the result is empty.
    const auto& writes = bench.port->writes;
    const auto lastQuery = std::find(writes.rbegin(), writes.rend(), "#");
    if (lastQuery == writes.rend()) return {};
    return bench.SentFrom(static_cast<std::size_t>(writes.rend() - lastQuery));
  }

  // Must stay declared before prog, whose initializer calls bench.Programmer().
  ProgrammingBench bench;
  // Connected before any test captures the log.
  McuProgrammer prog = bench.Programmer();
};

TEST_F(ProgramTest, OneRowImageSendsTheWholeSequence) {
  const auto image = TestImage(256);
  LogCapture log(LogLevel::Debug);

  const Result<void> result = Run(image, false);

  ASSERT_TRUE(result.has_value()) << result.error().message;
  // The first query and the two register reads belong to the target checks. The second query, the
  // restart request and the third query are the bootloader entry.
  const Commands expected = Joined({{"#", "<RU1B>", "<RU1A>", "#", "<WU1,2>", "#"},
                                    kSetupClears,
                                    RowAttempt(image, 0),
                                    {"L0002#", "Q7E3A91C5#"}});
  EXPECT_THAT(bench.port->writes, ElementsAreArray(expected));
  // Anchors for the command texts themselves.
  ASSERT_EQ(bench.port->writes.size(), 6u + 4u + 129u + 2u);
  // Six commands up to the last query and four clears put the page-clear at index 10. The 16
  // writes follow from 11, so the first read is at 27.
  EXPECT_EQ(bench.port->writes[10], "X00002000#");
  EXPECT_EQ(bench.port->writes[11], "W00002000,04030201#");
  EXPECT_EQ(bench.port->writes[27], "R00002000#");
  EXPECT_EQ(bench.progress, "....");

  // 2 s for the restart, 100 ms after each clear, then 200 ms more.
  ASSERT_EQ(bench.pauses.size(), 6u);
  // The second number is how many commands had been sent when the pause began. The restart pause
  // comes after the fifth command, and the last two pauses share 10 because nothing is sent
  // between the fourth clear and the extra 200 ms.
  const std::vector<std::pair<std::chrono::milliseconds, std::size_t>> pauses = {
      {2000ms, 5}, {100ms, 7}, {100ms, 8}, {100ms, 9}, {100ms, 10}, {200ms, 10}};
  for (std::size_t i = 0; i < pauses.size(); ++i) {
    EXPECT_EQ(bench.pauses[i].duration, pauses[i].first) << "pause " << i;
    EXPECT_EQ(bench.pauses[i].writesBefore, pauses[i].second) << "pause " << i;
  }

  // The exact order matters here: the package is read before the target is queried, and the
  // product check precedes bootloader entry. GetTargetMode appears three times, once for each "#"
  // sent.
  EXPECT_THAT(log.Entries(),
              ElementsAre("level=info msg=\"Read Mcu Firmware Package\"",
                          "level=info msg=\"Size of loaded program: 256 bytes\"",
                          "level=info msg=\"Get Target Mode\"", "level=debug msg=GetTargetMode",
                          "level=info msg=Identify",
                          "level=info msg=\"Connected To:  ProductID: Norvik_RX200, Version: 1.2.3\"",
                          "level=info msg=\"Firmware Pack: ProductID: Norvik_RX200, Version: 2.0.0\"",
                          "level=info msg=\"Is Hardware Supported by Firmware Pack\"",
                          "level=info msg=\"Is Firmware an update?\"", "level=info msg=\"Enter Bootloader\"",
                          "level=debug msg=GetTargetMode", "level=debug msg=\"Trying to enter Bootloader.\"",
                          "level=debug msg=Disconnect", "level=debug msg=\"Connect to: ttyACM0\"",
                          "level=debug msg=GetTargetMode", "level=debug msg=\"Rows to program: 1\"",
                          "level=debug msg=\"Starting programming and verifying...\"",
                          "level=debug msg=\"Clearing Setup Registers...\"",
                          "level=debug msg=\"Registers Cleared!\"", "level=debug msg=Success"));
}

TEST_F(ProgramTest, NineRowsShowDotsForRowsZeroAndEight) {
  const auto image = TestImage(9 * 256);
  LogCapture log(LogLevel::Error);

  ASSERT_TRUE(Run(image, false).has_value());

  EXPECT_THAT(AfterEntry(), ElementsAreArray(Joined({kSetupClears, AllRows(image), {"L0002#", "Q7E3A91C5#"}})));
  EXPECT_EQ(bench.progress, "........");
  // Retries and normal progress leave nothing at error level, so a clean run must capture no
  // entries.
  EXPECT_TRUE(log.Entries().empty());
}

TEST_F(ProgramTest, LargestImageIsProgrammedAndProtectsElevenSectors) {
  const auto image = TestImage(90112);
  LogCapture log(LogLevel::Info);

  ASSERT_TRUE(Run(image, false).has_value());

  const Commands sent = AfterEntry();
  ASSERT_EQ(sent.size(), 4u + 352u * 129u + 2u);
  // The last word read is at 0x2000 + 90112 - 4 = 0x17FFC, just ahead of the protect and finish
  // commands.
  EXPECT_EQ(sent[sent.size() - 3], "R00017FFC#");
  EXPECT_THAT(Commands(sent.end() - 2, sent.end()), ElementsAre("L0FFE#", "Q7E3A91C5#"));
  // One row in eight shows its dots: 352 / 8 = 44 rows with four blocks each, 176 dots.
  EXPECT_EQ(bench.progress, std::string(44 * 4, '.'));
  EXPECT_THAT(log.Entries(), Contains("level=info msg=\"Size of loaded program: 90112 bytes\""));
  for (std::uint32_t offset = 0; offset < image.size(); offset += 4) {
    // ASSERT stops at the first wrong word; an EXPECT could report up to 22528 of them.
    ASSERT_EQ(bench.target.Word(0x2000 + offset), WordAt(image, offset)) << "offset " << offset;
  }
}

// The size check comes before the first mode query, and the line giving the loaded size is not
// logged for a refused image.
TEST_F(ProgramTest, ImageOneRowOverTheLimitIsRefusedBeforeAnythingIsSent) {
  LogCapture log(LogLevel::Info);

  const Result<void> result = Run(TestImage(90112 + 256), false);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "Programming file exceeds maximum size of 90112.");
  EXPECT_TRUE(bench.port->writes.empty());
  EXPECT_THAT(log.Entries(),
              ElementsAre("level=info msg=\"Read Mcu Firmware Package\"",
                          "level=error msg=\"FATAL: Programming file exceeds maximum size of 90112.\""));
}

struct PackageErrorCase {
  const char* name;
  sim::PackageFields fields;
  const char* error;
};

class ProgramPackageErrors : public ProgramTest, public ::testing::WithParamInterface<PackageErrorCase> {};

// The prefix about reading the package belongs to the log line alone; the caller gets the bare
// error text. No write is made, so a bad package never disturbs the target.
TEST_P(ProgramPackageErrors, AreLoggedAsFatalAndReturnedUnchanged) {
  const PackageErrorCase& c = GetParam();
  const PackageFile file(c.fields);
  LogCapture log(LogLevel::Info);

  const Result<void> result = RunFile(file.path(), false);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, c.error);
  EXPECT_THAT(log.Entries(),
              ElementsAre("level=info msg=\"Read Mcu Firmware Package\"",
                          "level=error msg=\"FATAL: Error reading Firmware Package: " + std::string(c.error) + "\""));
  EXPECT_TRUE(bench.port->writes.empty());
}

// Only the magic is altered in otherwise valid fields, so no other check can be the one that
// fails.
sim::PackageFields WithMagic(std::string magic) {
  sim::PackageFields fields = sim::ValidPackageFields(TestImage(256), kNorvikRX200, "2.0.0");
  fields.magic = std::move(magic);
  return fields;
}

sim::PackageFields WithValidationLength(std::size_t length) {
  sim::PackageFields fields = sim::ValidPackageFields(TestImage(512), kNorvikRX200, "2.0.0");
  // The firmware stays at 512 bytes, so a length of 256 makes the two sizes disagree.
  fields.validationData = TestImage(length);
  return fields;
}

INSTANTIATE_TEST_SUITE_P(
    Packages, ProgramPackageErrors,
    ::testing::Values(PackageErrorCase{"LowerCaseMagic", WithMagic("zmcu"), "Invalid Magic"},
                      PackageErrorCase{"ShortValidationImage", WithValidationLength(256),
                                       "FirmwareVerificationVector size is not equal to FirmwareBinary.Length"}),
    [](const ::testing::TestParamInfo<PackageErrorCase>& param) { return std::string(param.param.name); });

TEST_F(ProgramTest, UnreadablePackageFileIsReturnedWithItsOwnText) {
  LogCapture log(LogLevel::Error);

  // Force is on to show that it skips the target checks but not the reading of the package.
  const Result<void> result = RunFile("/nonexistent-dir/package.zmcu", true);

  ASSERT_FALSE(result.has_value());
  // Only the path is looked for, as the rest of the text may depend on the system.
  EXPECT_NE(result.error().message.find("/nonexistent-dir/package.zmcu"), std::string::npos);
  EXPECT_THAT(log.Entries(), ElementsAre("level=error msg=\"FATAL: Error reading Firmware Package: " +
                                         result.error().message + "\""));
  EXPECT_TRUE(bench.port->writes.empty());
}

// A package whose gzip header cannot be read ends the run before anything is
// sent, with an error of its own kind for the front end and no line of its own.
TEST_F(ProgramTest, UnreadableGzipHeaderEndsTheRunBeforeAnythingIsSent) {
  sim::WriteOptions plainJson;
  // Without compression the file does not begin with a gzip header, although its fields are valid.
  plainJson.compress = false;
  const PackageFile file(sim::ValidPackageFields(TestImage(256), kNorvikRX200, "2.0.0"), plainJson);
  LogCapture log(LogLevel::Debug);

  const Result<void> result = RunFile(file.path(), false);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::Fatal);
  EXPECT_EQ(result.error().message, "gzip: invalid header");
  EXPECT_THAT(log.Entries(), ElementsAre("level=info msg=\"Read Mcu Firmware Package\""));
  EXPECT_TRUE(bench.port->writes.empty());
  // The run returns with the port still open; closing it is left to the caller.
  EXPECT_EQ(bench.port->closeCount, 0);
}

// One target state and package, with the outcome expected. An empty modeReply is a target that
// does not answer, and a register absent from the map gives no answer either. sentBeforeEntry is
// the complete record when the run is refused, but just its beginning when the run goes on.
struct TargetCheckCase {
  const char* name;
  std::string modeReply;
  std::map<std::uint32_t, std::uint32_t> registers;
  std::uint32_t packageProduct;
  std::string error;  // "" when the run goes on into the bootloader
  Commands sentBeforeEntry;
};

class ProgramTargetChecks : public ProgramTest, public ::testing::WithParamInterface<TargetCheckCase> {};

TEST_P(ProgramTargetChecks, RefuseOrGoOn) {
  const TargetCheckCase& c = GetParam();
  bench.target.modeReply = c.modeReply;
  // Replaces the registers set by the fixture's constructor, including with an empty map.
  bench.target.registers = c.registers;
  LogCapture log(LogLevel::Error);

  const Result<void> result = Run(TestImage(256), false, c.packageProduct);

  if (c.error.empty()) {
    ASSERT_TRUE(result.has_value()) << result.error().message;
    const Commands entry = Joined({c.sentBeforeEntry, {"#", "<WU1,2>", "#", "X0001FF00#"}});
    // Guards the iterator arithmetic below, which would run past the end if fewer commands had
    // been sent.
    ASSERT_GE(bench.port->writes.size(), entry.size());
    EXPECT_THAT(Commands(bench.port->writes.begin(), bench.port->writes.begin() + entry.size()),
                ElementsAreArray(entry));
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_THAT(bench.port->writes, ElementsAreArray(c.sentBeforeEntry));
    // A refusal is an expected outcome, so unlike a package error it leaves no FATAL line in the
    // log.
    EXPECT_THAT(log.Entries(), Not(Contains(::testing::HasSubstr("FATAL"))));
  }
}

const std::map<std::uint32_t, std::uint32_t> kRX200 = {{0x1B, kNorvikRX200}, {0x1A, 0x01020300}};

// Refusals over the mode stop after the single "#", while refusals over the product follow the two
// identification reads. When register 1B is silent, the second read is "<RU00>" instead of
// "<RU1A>". The undefined product then counts as product zero, so a package for product zero
// matches it and the run goes on.
INSTANTIATE_TEST_SUITE_P(
    Targets, ProgramTargetChecks,
    ::testing::Values(
        TargetCheckCase{"InBootloader", "<!FF>", kRX200, kNorvikRX200,
                        "System in bootloader mode. Please PowerCycle the product and try again!", {"#"}},
        TargetCheckCase{"Offline", "<!0F>", kRX200, kNorvikRX200, "Error getting target Mode", {"#"}},
        TargetCheckCase{"SilentModeQuery", "", kRX200, kNorvikRX200, "Error getting target Mode", {"#"}},
        TargetCheckCase{"PackageForAnotherModel", "<!02>", kRX200, kNorvikRX400,
                        "Firmware 'Norvik_RX400' is not supported on Hardware 'Norvik_RX200'.",
                        {"#", "<RU1B>", "<RU1A>"}},
        TargetCheckCase{"DisplayNamesWithDots", "<!02>", {{0x1B, kTessaroQA1204}, {0x1A, 0x01000000}},
                        kTessaroQA602TI, "Firmware 'Tessaro_QA60.2_TI' is not supported on Hardware 'Tessaro_QA120.4'.",
                        {"#", "<RU1B>", "<RU1A>"}},
        // No register answers: identification fails and the product is undefined.
        TargetCheckCase{"UnidentifiedTargetRefusesAProductsPackage", "<!02>", {}, kNorvikRX200,
                        "Firmware 'Norvik_RX200' is not supported on Hardware 'Undefined'.", {"#", "<RU1B>", "<RU00>"}},
        TargetCheckCase{"UnidentifiedTargetTakesAPackageForProductZero", "<!02>", {}, 0, "",
                        {"#", "<RU1B>", "<RU00>"}},
        TargetCheckCase{"MatchingProduct", "<!02>", kRX200, kNorvikRX200, "", {"#", "<RU1B>", "<RU1A>"}}),
    [](const ::testing::TestParamInfo<TargetCheckCase>& param) { return std::string(param.param.name); });

// Both products are shown as Undefined, but the target's version is empty while the package keeps
// its 2.0.0.
TEST_F(ProgramTest, FailedIdentificationLogsAnUndefinedProduct) {
  bench.target.registers.clear();
  LogCapture log(LogLevel::Info);

  ASSERT_TRUE(Run(TestImage(256), false, 0).has_value());

  EXPECT_THAT(log.Entries(), Contains("level=info msg=\"Connected To:  ProductID: Undefined, Version: \""));
  EXPECT_THAT(log.Entries(), Contains("level=info msg=\"Firmware Pack: ProductID: Undefined, Version: 2.0.0\""));
}

// The package is for the RX400 and the target is an RX200, which would be refused without force.
// There are no register reads either, so the query that starts the bootloader entry is the first
// command.
TEST_F(ProgramTest, ForceSkipsTheTargetChecks) {
  LogCapture log(LogLevel::Info);

  ASSERT_TRUE(Run(TestImage(256), true, kNorvikRX400).has_value());

  EXPECT_THAT(Commands(bench.port->writes.begin(), bench.port->writes.begin() + 4),
              ElementsAre("#", "<WU1,2>", "#", "X0001FF00#"));
  EXPECT_THAT(log.Entries(), ElementsAre("level=info msg=\"Read Mcu Firmware Package\"",
                                         "level=info msg=\"Size of loaded program: 256 bytes\"",
                                         "level=info msg=\"Enter Bootloader\""));
}

TEST_F(ProgramTest, ForceProgramsATargetAlreadyInItsBootloader) {
  bench.target.modeReply = "<!FF>";
  const auto image = TestImage(256);
  LogCapture log(LogLevel::Error);

  ASSERT_TRUE(Run(image, true).has_value());

  // The first query already reports the bootloader, so the restart request is left out, but the
  // query that confirms the mode is still sent.
  EXPECT_THAT(bench.port->writes,
              ElementsAreArray(Joined({{"#", "#"}, kSetupClears, RowAttempt(image, 0), {"L0002#", "Q7E3A91C5#"}})));
  EXPECT_EQ(bench.port->closeCount, 0);
  // Four clear pauses and the final 200 ms; the two-second restart pause is missing because there
  // was no restart.
  EXPECT_THAT(bench.pauses, ::testing::SizeIs(5));
}

TEST_F(ProgramTest, FailedBootloaderEntryEndsTheRunBeforeAnyBootloaderCommand) {
  // The target keeps reporting its earlier mode after the restart, so the confirming query is the
  // last thing sent.
  bench.target.modeReplyAfterRestart = "<!02>";
  LogCapture log(LogLevel::Error);

  const Result<void> result = Run(TestImage(256), false);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "Cannot connect to Bootloader.");
  EXPECT_EQ(bench.port->writes.back(), "#");
}

TEST_F(ProgramTest, ReopenFailureEndsTheRunWithoutASecondQuery) {
  // The restart pause is the first pause of a forced run, so the port disappears between the
  // restart request and the attempt to open it again.
  bench.onPause = [this] { bench.ports.ports.erase(ProgrammingBench::kPortName); };
  LogCapture log(LogLevel::Error);

  const Result<void> result = Run(TestImage(256), true);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "Serial port not found");
  EXPECT_THAT(bench.port->writes, ElementsAre("#", "<WU1,2>"));
}

// A block that fails starts its row again from the page-clear, even when the
// failure was in the row's last block; the next row starts afresh.
TEST_F(ProgramTest, RowFailingOnceIsClearedAndWrittenAgain) {
  const auto image = TestImage(2 * 256);
  const std::uint32_t lastBlockOfRow1 = 0x2000 + 256 + 192;
  bench.target.readReply = [&](std::uint32_t address, int earlier) -> std::optional<std::string> {
    // Only the first read of 0x21C8, the third word of the block, is wrong. The block's other
    // reads are still sent after the mismatch, which is why the failed attempt has the full 129
    // commands.
    if (address == lastBlockOfRow1 + 8 && earlier == 0) return "DEADBEEF\r\n";
    return std::nullopt;
  };
  LogCapture log(LogLevel::Debug);

  ASSERT_TRUE(Run(image, true).has_value());

  EXPECT_THAT(AfterEntry(), ElementsAreArray(Joined({kSetupClears, RowAttempt(image, 0), RowAttempt(image, 1),
                                                      RowAttempt(image, 1), {"L0002#", "Q7E3A91C5#"}})));
  const std::string mismatch =
      "level=debug msg=\"Read: DEADBEEF  Expected: " + Format("%08X", WordAt(image, 256 + 192 + 8)) + "\"";
  const auto entries = log.Entries();
  const auto at = std::find(entries.begin(), entries.end(), mismatch);
  ASSERT_NE(at, entries.end());
  EXPECT_THAT(Commands(at, at + 3),
              ElementsAre(mismatch, "level=debug msg=\"Verification fail...\"", "level=debug msg=\"Will retry\""));
  // The dots are row 0's; row 1 shows none, neither when it fails nor when it is repeated.
  EXPECT_EQ(bench.progress, "....");
}

// Three failed attempts at each of two rows: the retry count starts again for
// the second row, so the run still succeeds.
TEST_F(ProgramTest, RetryCountStartsAgainForEveryRow) {
  const auto image = TestImage(2 * 256);
  bench.target.readReply = [](std::uint32_t address, int earlier) -> std::optional<std::string> {
    // Three wrong answers use up the retries, and the fourth attempt, the last allowed, passes. A
    // count carried over from row 0 would end the run at row 1's first failure.
    if ((address == 0x2000 || address == 0x2100) && earlier < 3) return "00000000\r\n";
    return std::nullopt;
  };
  LogCapture log(LogLevel::Error);

  ASSERT_TRUE(Run(image, true).has_value());

  const Commands sent = AfterEntry();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "X00002000#"), 4);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "X00002100#"), 4);
  EXPECT_EQ(sent.back(), "Q7E3A91C5#");
  // Row 0: three failed first blocks, then the four blocks that pass.
  EXPECT_EQ(bench.progress, std::string(3 + 4, '.'));
}

// The third block fails at every attempt while the first two pass: four
// attempts, then the give-up lines naming the row. Row 8 shows a dot after
// each verified block, failed ones included.
TEST_F(ProgramTest, RowFailingFourTimesEndsTheRun) {
  const auto image = TestImage(9 * 256);
  const std::uint32_t thirdBlockOfRow8 = 0x2000 + 8 * 256 + 128;
  bench.target.readReply = [&](std::uint32_t address, int) -> std::optional<std::string> {
    // The wrong word at 0x28BC is the last of its block, so each attempt sends all 16 reads of the
    // third block before failing, 97 commands in total.
    if (address == thirdBlockOfRow8 + 60) return "12345678\r\n";
    return std::nullopt;
  };
  LogCapture log(LogLevel::Error);

  const Result<void> result = Run(image, true);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, kGiveUp);
  Commands rowsBefore;
  for (unsigned row = 0; row < 8; ++row) rowsBefore = Joined({rowsBefore, RowAttempt(image, row)});
  const Commands failing = RowAttempt(image, 8, 3);
  EXPECT_THAT(AfterEntry(), ElementsAreArray(Joined({kSetupClears, rowsBefore, failing, failing, failing, failing})));
  // The row in the message counts from 0, so the ninth and last row is reported as row 8 of 9.
  EXPECT_THAT(log.Entries(), ElementsAre("level=error msg=\"Problem occoured in row 8 of 9 rows to program\"",
                                         "level=error msg=\"FATAL: " + std::string(kGiveUp) + "\""));
  // Four dots for row 0 and three for each of the four attempts at row 8 make 16.
  EXPECT_EQ(bench.progress, std::string(4 + 4 * 3, '.'));
}

// The word at 0x2040 is the erased value, so its read-back matches even though
// the write never arrived: the failed send alone fails the block.
TEST_F(ProgramTest, FailedWordWriteFailsItsBlockEvenWhenTheReadsMatch) {
  auto image = TestImage(256);
  std::fill(image.begin() + 0x40, image.begin() + 0x44, 0xFF);
  // Makes the fault strike once; without it the retry would fail on the same word until the run
  // gave up.
  bool failed = false;
  bench.port->writeFault = [&failed](const std::string& command) -> std::optional<Error> {
    if (command != "W00002040,FFFFFFFF#" || failed) return std::nullopt;
    failed = true;
    return Error{"write failed"};
  };
  LogCapture log(LogLevel::Debug);

  ASSERT_TRUE(Run(image, true).has_value());

  Commands firstAttempt = RowAttempt(image, 0, 2);
  // A send that fails is not recorded by the port, so its command is taken out of the expected
  // list. The other writes and all 16 reads of the block still take place.
  firstAttempt.erase(std::find(firstAttempt.begin(), firstAttempt.end(), "W00002040,FFFFFFFF#"));
  EXPECT_THAT(AfterEntry(), ElementsAreArray(Joined({kSetupClears, firstAttempt, RowAttempt(image, 0),
                                                      {"L0002#", "Q7E3A91C5#"}})));
  EXPECT_THAT(log.Entries(), Contains("level=error msg=\"write failed\""));
  EXPECT_THAT(log.Entries(), Contains("level=debug msg=\"Verification fail...\""));
  // No word differed on reading back, so no mismatch line may appear; the failed send is the sole
  // cause of the retry.
  EXPECT_THAT(log.Entries(), Not(Contains(::testing::StartsWith("level=debug msg=\"Read:"))));
}

struct ReplyCase {
  const char* name;
  std::string reply;    // the answer to the first word-read
  std::uint32_t word;   // the image's first word
  bool matches;
};

class ProgramReplyMatching : public ProgramTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ProgramReplyMatching, ComparesTheWholeReplyWithoutItsLineEnds) {
  const ReplyCase& c = GetParam();
  auto image = TestImage(256);
  // Puts the word into the image little-endian, the reverse of WordAt: 0403020A becomes 0A 02 03
  // 04.
  for (int i = 0; i < 4; ++i) image[i] = static_cast<std::uint8_t>(c.word >> (8 * i));
  bench.target.readReply = [&](std::uint32_t address, int earlier) -> std::optional<std::string> {
    // Later reads get the normal reply, so a refused first reply costs one retry and the run still
    // succeeds.
    if (address == 0x2000 && earlier == 0) return c.reply;
    return std::nullopt;
  };
  LogCapture log(LogLevel::Debug);

  ASSERT_TRUE(Run(image, true).has_value());

  const Commands sent = AfterEntry();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "X00002000#"), c.matches ? 1 : 2);
  // The log shows the reply without its line ends but with any blanks, so the expected line is
  // trimmed in the same way.
  std::string shown = c.reply;
  while (!shown.empty() && (shown.back() == '\r' || shown.back() == '\n')) shown.pop_back();
  const std::string mismatch = "level=debug msg=\"Read: " + shown + "  Expected: " + Format("%08X", c.word) + "\"";
  if (c.matches) {
    EXPECT_THAT(log.Entries(), Not(Contains(mismatch)));
  } else {
    EXPECT_THAT(log.Entries(), Contains(mismatch));
  }
}

// Any run of CR and LF at the end is ignored. Everything else counts: lower-case digits, a blank
// on either side or a missing leading zero fail the comparison, even where the numeric value is
// equal.
INSTANTIATE_TEST_SUITE_P(Replies, ProgramReplyMatching,
                         ::testing::Values(ReplyCase{"CrLf", "04030201\r\n", 0x04030201, true},
                                           ReplyCase{"Lf", "04030201\n", 0x04030201, true},
                                           ReplyCase{"CrCrLf", "04030201\r\r\n", 0x04030201, true},
                                           ReplyCase{"LowerCase", "0403020a\r\n", 0x0403020A, false},
                                           ReplyCase{"LeadingBlank", " 04030201\r\n", 0x04030201, false},
                                           ReplyCase{"TrailingBlank", "04030201 \r\n", 0x04030201, false},
                                           ReplyCase{"SevenDigits", "4030201\r\n", 0x04030201, false}),
                         [](const ::testing::TestParamInfo<ReplyCase>& param) { return std::string(param.param.name); });

// The tail leaves out the failing command, since the port does not record a send that failed.
struct SendFailureCase {
  const char* name;
  std::string failingCommand;
  bool runFails;
  Commands tail;  // the last commands sent
};

class ProgramSendFailures : public ProgramTest, public ::testing::WithParamInterface<SendFailureCase> {};

// Clears are only logged by the link; the sector-protect and the finish
// command have nothing after them to show that they failed, so their failed
// send fails the run.
TEST_P(ProgramSendFailures, EndTheRunOnlyForProtectAndFinish) {
  const SendFailureCase& c = GetParam();
  bench.port->writeFault = [&c](const std::string& command) -> std::optional<Error> {
    if (command == c.failingCommand) return Error{"write failed"};
    return std::nullopt;
  };
  LogCapture log(LogLevel::Error);

  const Result<void> result = Run(TestImage(256), true);

  if (c.runFails) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "write failed");
  } else {
    EXPECT_TRUE(result.has_value());
  }
  const Commands sent = AfterEntry();
  ASSERT_GE(sent.size(), c.tail.size());
  EXPECT_THAT(Commands(sent.end() - static_cast<std::ptrdiff_t>(c.tail.size()), sent.end()), ElementsAreArray(c.tail));
  // One line for the failed send and no FATAL line after it, even when the run fails.
  EXPECT_THAT(log.Entries(), ElementsAre("level=error msg=\"write failed\""));
}

// R000020FC# is the read of the row's last word, 0x2000 + 252. A failed protect leaves it as the
// last command, so the finish command is not tried; a failed finish comes after the protect has
// been sent.
INSTANTIATE_TEST_SUITE_P(
    Commands, ProgramSendFailures,
    ::testing::Values(SendFailureCase{"EepromClear", "X0001FF00#", false, {"L0002#", "Q7E3A91C5#"}},
                      SendFailureCase{"ControlPageClear", "X0001E100#", false, {"L0002#", "Q7E3A91C5#"}},
                      SendFailureCase{"SectorProtect", "L0002#", true, {"R000020FC#"}},
                      SendFailureCase{"Finish", "Q7E3A91C5#", true, {"R000020FC#", "L0002#"}}),
    [](const ::testing::TestParamInfo<SendFailureCase>& param) { return std::string(param.param.name); });

// A read that times out fails its block at once: the block's remaining reads
// are not sent and the row is written again.
TEST_F(ProgramTest, LostReplySkipsTheRestOfTheBlocksReads) {
  const auto image = TestImage(256);
  bench.target.readReply = [](std::uint32_t address, int earlier) -> std::optional<std::string> {
    // An empty reply to the first read of 0x2008, the block's third word, makes that read time
    // out. The attempt is therefore the page-clear, 16 writes and 3 reads, and the second attempt
    // is complete.
    if (address == 0x2008 && earlier == 0) return "";
    return std::nullopt;
  };
  LogCapture log(LogLevel::Error);

  ASSERT_TRUE(Run(image, true).has_value());

  EXPECT_THAT(AfterEntry(), ElementsAreArray(Joined({kSetupClears, RowAttempt(image, 0, 1, 3), RowAttempt(image, 0),
                                                      {"L0002#", "Q7E3A91C5#"}})));
}

// A target that falls silent in the row loop ends the run after four short
// attempts, one timed-out read each.
TEST_F(ProgramTest, SilentTargetEndsTheRunAfterFourAttempts) {
  const auto image = TestImage(256);
  bench.target.readReply = [](std::uint32_t, int) -> std::optional<std::string> { return ""; };
  LogCapture log(LogLevel::Error);

  const Result<void> result = Run(image, true);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, kGiveUp);
  // One page-clear, 16 writes and the single read that times out: 18 commands, sent four times. No
  // protect or finish command follows.
  const Commands attempt = RowAttempt(image, 0, 1, 1);
  EXPECT_THAT(AfterEntry(), ElementsAreArray(Joined({kSetupClears, attempt, attempt, attempt, attempt})));
}

// A read that fails because the device is gone is no timeout: every read of
// the block is still sent, and each fails at once.
TEST_F(ProgramTest, ReadsOfAVanishedDeviceKeepFailingAtOnce) {
  const auto image = TestImage(256);
  bench.target.readReply = [](std::uint32_t, int) -> std::optional<std::string> { return ""; };
  // The mode queries are still answered with this set, as the run reaches the row loop; the
  // word-reads, which have no reply, are the ones that fail with it.
  bench.port->readFault = Error{"Input/output error"};
  LogCapture log(LogLevel::Error);

  const Result<void> result = Run(image, true);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, kGiveUp);
  // Here the attempt keeps all 16 reads, 33 commands against 18 for a silent target.
  const Commands attempt = RowAttempt(image, 0, 1);
  EXPECT_THAT(AfterEntry(), ElementsAreArray(Joined({kSetupClears, attempt, attempt, attempt, attempt})));
}

// A run's services have no default: a missing pause or progress output throws
// at once instead of sleeping for real or writing to the real console.
TEST(ProgramServicesMissing, PauseAndProgressThrowInsteadOfFallingBack) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(Pause(ProgramServices{}, std::chrono::seconds(10)), std::logic_error);
  // Far less than the ten seconds asked for, so a Pause that slept before throwing would be
  // noticed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_THROW(ShowProgress(ProgramServices{}, "."), std::logic_error);
}

}  // namespace
}  // namespace programmer

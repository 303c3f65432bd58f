// The real Programmer.exe under Wine, end to end: its own SetupAPI port list
// finds the lane's COM port, which the prefix's registry declares as the
// target's USB device (VID_04D8&PID_ECFF), and the Win32 serial backend talks
// to the simulated target behind it. Exit codes are seen as Windows sees them.

#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../child_process.hpp"
#include "lane_env.hpp"
#include "platform/win32_text.hpp"
#include "scratch_folder.hpp"

namespace programmer {
namespace {

using testing::BesideThisExecutable;
using testing::RunChild;

constexpr unsigned long kFailedStatus = 4294967295ul;  // main's -1

// The log lines without their time pair; every time pair must have the
// RFC 3339 form and every line a bare "\n" end.
std::vector<std::string> LogEntries(const std::string& err) {
  static const std::regex kLine(R"re(time="\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)" (level=.*))re");
  std::vector<std::string> entries;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    EXPECT_TRUE(std::regex_match(line, match, kLine)) << "not a log line: " << line;
    entries.push_back(match.size() > 2 ? match[2].str() : line);
  }
  return entries;
}

class ProgrammerExe : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = testing::LaneComPort();
    if (port_.empty()) GTEST_SKIP() << "runs in the COM-port lane (PG_COM_PORT)";
  }
  void TearDown() override {
    if (!package_.empty()) DeleteFileW(Utf8ToWide(package_).c_str());
  }

  testing::ChildResult Run(std::vector<std::string> args) {
    auto result = RunChild(BesideThisExecutable("Programmer.exe"), args, {}, 60000);
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut) << "Programmer.exe did not end within 60 s";
    EXPECT_EQ(result.out.find('\r'), std::string::npos) << "carriage return on standard output";
    EXPECT_EQ(result.err.find('\r'), std::string::npos) << "carriage return on standard error";
    return result;
  }

  std::string port_;
  std::string package_;
};

TEST_F(ProgrammerExe, ProgramsOneRow) {
  package_ = testing::WriteOneRowPackage();
  ASSERT_FALSE(package_.empty());
  const auto run = Run({"-v", package_});
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_EQ(run.out, "Connecting...\n   - Connected to: " + port_ + "\nProgramming.....\nSUCCESS!\n");
  const auto entries = LogEntries(run.err);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front(), "level=info msg=\"Trying: " + port_ + "\"");
  for (const std::string& entry : entries) EXPECT_EQ(entry.find("level=error"), std::string::npos) << entry;
}

// The package's kind tag is wrong: the run fails after connecting.
TEST_F(ProgrammerExe, RejectsABrokenPackage) {
  package_ = testing::WriteOneRowPackage("ZMCX");
  ASSERT_FALSE(package_.empty());
  const auto run = Run({package_});
  EXPECT_EQ(run.exitCode, kFailedStatus);
  EXPECT_EQ(run.out, "Connecting...\n   - Connected to: " + port_ + "\nProgramming.\nFAILED! Invalid Magic\n");
}

// Target set-up: none. The port is listed but nothing is behind it.
TEST_F(ProgrammerExe, NoTarget) {
  package_ = testing::WriteOneRowPackage();
  ASSERT_FALSE(package_.empty());
  const auto run = Run({package_});
  EXPECT_EQ(run.exitCode, kFailedStatus);
  EXPECT_EQ(run.out, "Connecting...\nFAILED! No targets detected");
  EXPECT_EQ(LogEntries(run.err), (std::vector<std::string>{
                                     "level=error msg=\"Serial port not found\"",
                                     "level=error msg=\"Error connecting to port: Serial port not found\"",
                                 }));
}

// Target set-up: unplugged while the row is written.
TEST_F(ProgrammerExe, UnplugFailsTheRun) {
  package_ = testing::WriteOneRowPackage();
  ASSERT_FALSE(package_.empty());
  const auto start = GetTickCount64();
  const auto run = Run({package_});
  EXPECT_EQ(run.exitCode, kFailedStatus);
  const std::string head = "Connecting...\n   - Connected to: " + port_ + "\nProgramming.";
  EXPECT_EQ(run.out.substr(0, head.size()), head);
  EXPECT_NE(run.out.find("\nFAILED! "), std::string::npos) << run.out;
  EXPECT_FALSE(LogEntries(run.err).empty());
  EXPECT_LT(GetTickCount64() - start, 20000u);
}

// ---- file names ------------------------------------------------------------

// The package lies in a folder whose name no ANSI code page holds.
TEST_F(ProgrammerExe, ProgramsFromAUnicodeFolder) {
  const testing::ScratchFolder folder(testing::kUnicodeFolderName);
  ASSERT_TRUE(folder.made());
  const std::string package = folder.Write(testing::kUnicodeFileName, testing::OneRowPackage());
  ASSERT_FALSE(package.empty());
  const auto run = Run({package});
  EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
  EXPECT_EQ(run.out, "Connecting...\n   - Connected to: " + port_ + "\nProgramming.....\nSUCCESS!\n");
  EXPECT_EQ(run.err, "");
}

// Target set-up: the default. The FAILED line names the missing file as
// typed, in UTF-8, with the system's text.
TEST_F(ProgrammerExe, NamesAMissingFileInUtf8) {
  const testing::ScratchFolder folder(testing::kUnicodeFolderName);
  ASSERT_TRUE(folder.made());
  const std::string package = folder.path() + "\\" + testing::kUnicodeFileName;
  const auto run = Run({package});
  EXPECT_EQ(run.exitCode, kFailedStatus);
  EXPECT_EQ(run.out, "Connecting...\n   - Connected to: " + port_ + "\nProgramming.\nFAILED! open " + package + ": " +
                         SystemErrorText(ERROR_FILE_NOT_FOUND) + "\n");
}

// The package's path is longer than 300 characters, given in the plain form.
TEST_F(ProgrammerExe, ReadsAPackageUnderALongPath) {
  const testing::ScratchFolder folder(testing::LongName(120, 'a') + "\\" + testing::LongName(120, 'b') + "\\" +
                                      testing::kUnicodeFolderName);
  ASSERT_TRUE(folder.made());
  const std::string package = folder.Write(testing::kUnicodeFileName, testing::OneRowPackage());
  ASSERT_FALSE(package.empty());
  ASSERT_GT(package.size(), 300u);
  const auto run = Run({package});
  EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
  EXPECT_EQ(run.out, "Connecting...\n   - Connected to: " + port_ + "\nProgramming.....\nSUCCESS!\n");
}

}  // namespace
}  // namespace programmer

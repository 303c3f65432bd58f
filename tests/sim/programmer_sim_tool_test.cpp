// The programmer-sim tool run as a process: serving until a signal, the
// transcript file, the link, the unplug fault, usage errors and the raw DSP
// images checked with sha256sum.

#if SIM_HAS_PTY

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "child_process.hpp"
#include "support/child_process.hpp"
#include "pty_client.hpp"
#include "reference_digests.hpp"
#include "sim/serve_options.hpp"

namespace {

using namespace std::chrono_literals;
using sim::testing::ChildProcess;
using sim::testing::PtyClient;

const std::string kTool = std::string(PG_BIN_DIR) + "/programmer-sim";

std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / (name + "." + std::to_string(::getpid()))).string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The image `which` as the tool writes it to standard output, and as a file.
std::string DspImage(const std::string& which) {
  const auto run = programmer::testing::RunChild(kTool, {"dsp-image", which});
  EXPECT_TRUE(run.started && !run.timedOut && run.exitCode == 0) << which << ": " << run.err;
  return run.out;
}

std::string WriteDspImage(const std::string& which, const std::string& path) {
  std::ofstream(path, std::ios::binary) << DspImage(which);
  return path;
}

// The digest that sha256sum, a tool of its own, gives for the file.
std::string Sha256Sum(const std::string& path) {
  const auto run = programmer::testing::RunChild("sha256sum", {path});
  EXPECT_TRUE(run.started && !run.timedOut && run.exitCode == 0) << run.err;
  return run.out.substr(0, run.out.find(' '));
}

TEST(ProgrammerSimTool, ServesUntilASignalAndWritesTheTranscript) {
  for (int signal : {SIGTERM, SIGINT}) {
    const std::string transcript = TempPath("sim-transcript");
    const std::string link = TempPath("sim-tool-link");
    std::filesystem::remove(transcript);
    ChildProcess tool({kTool, "serve", "--product", "Tessaro_QA1204", "--identify", "dsp", "--transcript", transcript,
                       "--link", link});
    ASSERT_TRUE(tool.Started());
    const std::string ptyLine = tool.ReadLine();
    ASSERT_TRUE(ptyLine.starts_with("pty: /dev/pts/")) << ptyLine;
    EXPECT_EQ(tool.ReadLine(), "link: " + link);
    const std::string pty = ptyLine.substr(5);
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), pty);

    {
      PtyClient client(pty, /*likeSerialPort=*/true);
      ASSERT_TRUE(client.IsOpen()) << client.OpenErrno();
      const std::vector<std::pair<std::string, std::string>> exchanges = {
          {"#", "<!02>"}, {"<RU1B>", "<E>"}, {"<RU00>", "<U00030002>"}, {"<RD0010>", "<D00000180>"}};
      for (const auto& [command, reply] : exchanges) {
        ASSERT_TRUE(client.Write(command));
        EXPECT_EQ(client.Read(reply.size()).bytes, reply) << command;
      }
    }
    tool.Signal(signal);
    EXPECT_EQ(tool.Wait(), 0) << tool.Stderr();
    EXPECT_EQ(tool.Stderr(), "");
    EXPECT_EQ(ReadFile(transcript), "cmd #\ncmd <RU1B>\ncmd <RU00>\ncmd <RD0010>\n");
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    std::filesystem::remove(transcript);
  }
}

TEST(ProgrammerSimTool, UnplugFaultEndsThePortButNotTheTool) {
  const std::string transcript = TempPath("sim-unplug-transcript");
  ChildProcess tool({kTool, "serve", "--start-in-bootloader", "--unplug-after", "2", "--transcript", transcript});
  const std::string ptyLine = tool.ReadLine();
  ASSERT_TRUE(ptyLine.starts_with("pty: ")) << ptyLine;
  const std::string pty = ptyLine.substr(5);
  {
    PtyClient client(pty, /*likeSerialPort=*/true);
    ASSERT_TRUE(client.Write("#"));
    EXPECT_EQ(client.Read(5).bytes, "<!FF>");
    ASSERT_TRUE(client.Write("R00002000#"));
    EXPECT_TRUE(client.Read(10, 2000ms).hungUp);
  }
  EXPECT_FALSE(PtyClient(pty).IsOpen());
  tool.Signal(SIGTERM);
  EXPECT_EQ(tool.Wait(), 0);
  EXPECT_EQ(ReadFile(transcript), "cmd #\ncmd R00002000#\nevent unplug\n");
  std::filesystem::remove(transcript);
}

TEST(ProgrammerSimTool, UsageErrorsExitWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string stderrStart;
  };
  const std::vector<Case> cases = {
      {{}, "Usage: programmer-sim <command>"},
      {{"frobnicate"}, "programmer-sim: unknown command frobnicate\n"},
      {{"serve", "--product", "Nope"}, "programmer-sim serve: unknown product \"Nope\"\n"},
      {{"serve", "--unplug-after"}, "programmer-sim serve: --unplug-after needs a value\n"},
      {{"dsp-image"}, "programmer-sim: dsp-image takes one argument"},
      {{"dsp-image", "9"}, "programmer-sim: no reference DSP image 9 (0 to 8, or unknown)\n"},
      {{"digest"}, "programmer-sim: digest takes one or more DSP memory dump files\n"},
      {{"serve", "--profile", "/nonexistent.json"}, "programmer-sim serve: cannot read target profile /nonexistent.json\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildProcess tool(argv);
    EXPECT_EQ(tool.Wait(), 2) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_TRUE(tool.Stderr().starts_with(c.stderrStart)) << tool.Stderr();
    EXPECT_EQ(tool.Stdout(), "");
  }
}

TEST(ProgrammerSimTool, HelpListsTheCommandsAndServeOptions) {
  ChildProcess help({kTool, "--help"});
  EXPECT_EQ(help.Wait(), 0);
  for (const char* command : {"serve", "dsp-image", "make-package", "digest"}) {
    EXPECT_NE(help.Stdout().find(std::string("  ") + command + " "), std::string::npos) << command;
  }
  ChildProcess serveHelp({kTool, "serve", "--help"});
  EXPECT_EQ(serveHelp.Wait(), 0);
  EXPECT_EQ(serveHelp.Stdout(), sim::kServeUsage);
}

TEST(ProgrammerSimTool, DspImagesHashToTheReferenceDigests) {
  const std::vector<std::string>& digests = sim::testing::kReferenceDigests;

  const std::string path = TempPath("dsp-image");
  for (std::size_t k = 0; k < digests.size(); ++k) {
    WriteDspImage(std::to_string(k), path);
    EXPECT_EQ(Sha256Sum(path), digests[k]) << k;
    EXPECT_EQ(std::filesystem::file_size(path), 896 + 64 * k) << k;
  }
  const std::string unknown = Sha256Sum(WriteDspImage("unknown", path));
  std::filesystem::remove(path);
  EXPECT_EQ(unknown.size(), 64u);
  for (const std::string& digest : digests) EXPECT_NE(unknown, digest);
}

// The firmware team's way to a profile: dumps in, the profile's lists out.
// The reference images give the reference profile's groups.
TEST(ProgrammerSimTool, DigestPrintsTheDumpsAsAProfileGroupListsThem) {
  const std::vector<std::vector<unsigned>> groups = {{0, 1}, {2, 3}, {4, 5}, {6}, {7}, {8}};
  const std::string reference = ReadFile(PG_SOURCE_DIR "/profiles/reference.json");
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::vector<std::string> argv = {kTool, "digest"};
    std::string expected = "[\n";
    for (const unsigned k : groups[g]) {
      const std::string dump = TempPath("dsp-dump-" + std::to_string(k));
      WriteDspImage(std::to_string(k), dump);
      argv.push_back(dump);
      expected += "  \"" + sim::testing::kReferenceDigests[k] + (k == groups[g].back() ? "\"\n" : "\",\n");
    }
    expected += "]\n";
    ChildProcess digest(argv);
    EXPECT_EQ(digest.Wait(), 0) << digest.Stderr();
    EXPECT_EQ(digest.Stdout(), expected);
    // The list as the reference profile writes it, indented one level deeper.
    std::string nested = "\"" + std::to_string(g + 1) + "\": [\n";
    for (const unsigned k : groups[g]) nested += "      \"" + sim::testing::kReferenceDigests[k] + "\"" + (k == groups[g].back() ? "\n" : ",\n");
    EXPECT_NE(reference.find(nested + "    ]"), std::string::npos) << nested;
    for (std::size_t i = 2; i < argv.size(); ++i) std::filesystem::remove(argv[i]);
  }
}

TEST(ProgrammerSimTool, DigestRefusesDumpsThatIdentifyNothing) {
  const std::string empty = TempPath("dsp-dump-empty");
  std::ofstream(empty).close();
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {empty, "programmer-sim: " + empty + " is empty; an empty DSP image identifies no product\n"},
      {"/nonexistent/dump.bin", "programmer-sim: cannot read /nonexistent/dump.bin\n"},
  };
  for (const auto& c : cases) {
    ChildProcess digest({kTool, "digest", c.path});
    EXPECT_EQ(digest.Wait(), 1);
    EXPECT_EQ(digest.Stderr(), c.error);
    EXPECT_EQ(digest.Stdout(), "");
  }
  std::filesystem::remove(empty);
}

TEST(ProgrammerSimTool, ServesTheImagesOfTheProfileItIsGiven) {
  ChildProcess tool({kTool, "serve", "--profile", PG_SOURCE_DIR "/tests/profile/test_profile.json", "--product",
                     "Norvik_RX400_TI", "--identify", "dsp"});
  const std::string ptyLine = tool.ReadLine();
  ASSERT_TRUE(ptyLine.starts_with("pty: ")) << ptyLine << tool.Stderr();
  {
    PtyClient client(ptyLine.substr(5), /*likeSerialPort=*/true);
    ASSERT_TRUE(client.IsOpen()) << client.OpenErrno();
    ASSERT_TRUE(client.Write("<RD0010>"));
    EXPECT_EQ(client.Read(11).bytes, "<D00000500>");  // sizeProg of image 18: 128 + 64 * 18
  }
  tool.Signal(SIGTERM);
  EXPECT_EQ(tool.Wait(), 0) << tool.Stderr();
}

}  // namespace

#endif

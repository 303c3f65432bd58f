// The tests' child runner itself, with the shell as the child: both outputs
// drained together, the time limit, the environment, the name, the input.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/child_process.hpp"
#include "support/child_process_posix.hpp"

namespace programmer::testing {
namespace {

using namespace std::chrono_literals;

ChildCommand Shell(const std::string& script, std::chrono::milliseconds limit = 20s) {
  return ChildCommand{"/bin/sh", {"-c", script}, {}, "", limit};
}

// Far more than a pipe holds, on standard error first: a runner that read
// standard output to its end first would wait for the time limit here.
TEST(ChildRunner, DrainsBothOutputsTogether) {
  const ChildResult run =
      RunChild(Shell("head -c 1000000 /dev/zero | tr '\\0' e >&2; head -c 300000 /dev/zero | tr '\\0' o; exit 3"));
  ASSERT_TRUE(run.started);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 3u);
  EXPECT_EQ(run.err, std::string(1000000, 'e'));
  EXPECT_EQ(run.out, std::string(300000, 'o'));
  EXPECT_LT(run.elapsed, 10s);
}

TEST(ChildRunner, AChildStillRunningAtItsLimitIsKilledAndReported) {
  const ChildResult run = RunChild(Shell("echo started; exec sleep 60", 500ms));
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(run.exitCode, 128u + 9u);  // SIGKILL
  EXPECT_EQ(run.out, "started\n");
  EXPECT_GE(run.elapsed, 500ms);
  EXPECT_LT(run.elapsed, 10s);
}

TEST(ChildRunner, EnvironmentNameAndInput) {
  ChildCommand command = Shell("printf '%s|%s|' \"$PG_RUNNER_TEST\" \"$0\"; cat; echo end");
  command.environment = {{"PG_RUNNER_TEST", "set by the test"}};
  command.name = "given-name";  // with no word after the script, sh -c gives its own name as $0
  const ChildResult run = RunChild(command);
  ASSERT_TRUE(run.started);
  EXPECT_FALSE(run.timedOut) << "standard input is not the null device";
  EXPECT_EQ(run.out, "set by the test|given-name|end\n");
  EXPECT_EQ(run.exitCode, 0u);
}

TEST(ChildRunner, ProgramsThatCannotStart) {
  const ChildResult run = RunChild(ChildCommand{"/nonexistent/program", {}, {}, "", 5s});
  EXPECT_FALSE(run.started);
  EXPECT_FALSE(run.timedOut);
}

// A child the test talks to: lines while it runs, then a signal ends it.
TEST(ChildRunner, LinesWhileRunningThenASignal) {
  ChildProcess child({"/bin/sh", "-c", "echo one; echo two >&2; echo three; exec sleep 60"});
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.ReadLine(), "one");
  EXPECT_EQ(child.ReadLine(), "three");
  EXPECT_EQ(child.ReadLine(200ms), "") << "no fourth line";
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(), 128 + SIGTERM);
  EXPECT_FALSE(child.Result().timedOut);
  EXPECT_EQ(child.Stdout(), "one\nthree\n");
  EXPECT_EQ(child.Stderr(), "two\n");
}

}  // namespace
}  // namespace programmer::testing

#include <gtest/gtest.h>

#include "child_process.hpp"

namespace programmer {
namespace {

using testing::BesideThisExecutable;
using testing::RunChild;

// Output through a pipe is what a redirected console run or a calling
// program sees: "\n" must stay "\n", never become "\r\n".
TEST(StdStreams, ProcessOutputIsByteExact) {
  const auto child = RunChild(BesideThisExecutable("win32_probe.exe"), {"write"});
  ASSERT_TRUE(child.started);
  EXPECT_EQ(child.exitCode, 0u);
  EXPECT_EQ(child.out, "Connecting...\n\nSUCCESS!\ncrt\n");
  EXPECT_EQ(child.err, "time=\"x\" level=info msg=\"a\\nb\"\n");
}

// main's -1 reaches Windows as the unsigned exit code 4294967295.
TEST(ExitStatus, MinusOneIsAllBitsSet) {
  struct Case {
    const char* status;
    unsigned long exitCode;
  };
  for (const Case& c : {Case{"-1", 4294967295ul}, Case{"1", 1ul}, Case{"2", 2ul}, Case{"0", 0ul}}) {
    const auto child = RunChild(BesideThisExecutable("win32_probe.exe"), {"exit", c.status});
    ASSERT_TRUE(child.started);
    EXPECT_EQ(child.exitCode, c.exitCode) << "main returned " << c.status;
  }
}

}  // namespace
}  // namespace programmer

/*
 * Captures a stack trace through a helper function and checks its text: frame numbering, module
 * names and the final newline.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/stack_trace.hpp"

namespace programmer {
namespace {

// getline drops each newline, so the one ending the trace adds no empty last line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Must not be inlined, so that it keeps a frame of its own below the test's.
[[gnu::noinline]] std::string TraceFromHelper() {
  std::string trace = CurrentStackTrace();
  asm volatile("" ::: "memory");  // keeps the call from becoming a tail call
  return trace;
}

TEST(StackTraceWin32, ListsTheCallersFramesWithTheirModule) {
  const std::string trace = TraceFromHelper();
  const auto lines = Lines(trace);
  // Stops on a short trace, because lines[0], lines[1] and trace.back() are read below.
  ASSERT_GE(lines.size(), 3u) << trace;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with("#" + std::to_string(i) + " 0x")) << lines[i];
  }
  // The innermost frames are in this test program.
  EXPECT_NE(lines[0].find("test_windows.exe+0x"), std::string::npos) << trace;
  EXPECT_NE(lines[1].find("test_windows.exe+0x"), std::string::npos) << trace;
  EXPECT_EQ(trace.back(), '\n');
}

}  // namespace
}  // namespace programmer

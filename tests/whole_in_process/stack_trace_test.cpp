// Linux records the chain of calls at each throw and names functions from the
// symbol table and source lines from the debug information; these tests hold
// it to that.

#include <gtest/gtest.h>

#if defined(__linux__)

#include <stdexcept>
#include <string>
#include <vector>

#include "frontend_fixture.hpp"
#include "platform/stack_trace.hpp"
#include "support/own_elf_sections_linux.hpp"

namespace programmer::testing {
namespace {

[[gnu::noinline]] int ThrowDeepInsideTheRun(int value) {
  if (value >= 0) throw std::runtime_error("deep fault");
  return value;
}

[[gnu::noinline]] int CallIntoTheRun(int value) { return ThrowDeepInsideTheRun(value) + 1; }

[[gnu::noinline]] int IndexPastTheEnd() {
  const std::vector<int> values(2);
  return values.at(7);  // thrown inside the C++ library
}

[[gnu::noinline]] std::string TraceFromHere() { return CurrentStackTrace(); }

// A build without debug information (Release) has no source lines to show:
// each frame then names its place as the module and the offset into it.
TEST(StackTrace, OutsideAHandlerShowsTheCallersChain) {
  const std::string trace = TraceFromHere();
  EXPECT_NE(trace.find("TraceFromHere"), std::string::npos) << trace;
  if (OwnExecutableHasSection(".debug_line")) {
    EXPECT_NE(trace.find("stack_trace_test.cpp:"), std::string::npos) << trace;
  } else {
    EXPECT_EQ(trace.find("stack_trace_test.cpp:"), std::string::npos) << trace;
    EXPECT_NE(trace.find("test_whole_in_process+0x"), std::string::npos) << trace;
  }
}

TEST(StackTrace, InAHandlerShowsTheChainAtTheThrow) {
  std::string trace;
  try {
    (void)CallIntoTheRun(3);
  } catch (const std::runtime_error&) {
    trace = CurrentStackTrace();
  }
  // The frames between the throw and the handler are gone by now; the trace still shows them, innermost first.
  const auto thrower = trace.find("ThrowDeepInsideTheRun");
  const auto caller = trace.find("CallIntoTheRun");
  const auto test = trace.find("InAHandlerShowsTheChainAtTheThrow");
  ASSERT_NE(thrower, std::string::npos) << trace;
  ASSERT_NE(caller, std::string::npos) << trace;
  ASSERT_NE(test, std::string::npos) << trace;
  EXPECT_LT(thrower, caller);
  EXPECT_LT(caller, test);
}

TEST(StackTrace, ThrowsFromTheCppLibraryAreRecordedToo) {
  std::string trace;
  try {
    (void)IndexPastTheEnd();
  } catch (const std::out_of_range&) {
    trace = CurrentStackTrace();
  }
  EXPECT_NE(trace.find("IndexPastTheEnd"), std::string::npos) << trace;
}

TEST(StackTrace, AnotherExceptionsRecordIsNotShown) {
  try {
    (void)ThrowDeepInsideTheRun(0);
  } catch (const std::runtime_error&) {
  }
  std::string trace;
  try {
    throw 7;  // its record replaces the earlier one
  } catch (int) {
    trace = CurrentStackTrace();
  }
  EXPECT_EQ(trace.find("ThrowDeepInsideTheRun"), std::string::npos) << trace;
  EXPECT_NE(trace.find("AnotherExceptionsRecordIsNotShown"), std::string::npos) << trace;
}

TEST_F(FrontEndTest, VerboseFaultReportShowsWhereTheFaultHappened) {
  Platform platform = MakePlatform();
  platform.stackTrace = CurrentStackTrace;
  platform.listPorts = []() -> Result<std::vector<PortInfo>> {
    return std::vector<PortInfo>(static_cast<std::size_t>(CallIntoTheRun(1)));
  };
  EXPECT_EQ(RunFrontEnd({"Programmer", "-v", "fw.pkg"}, platform), -1);
  const std::string head = "Connecting...\ndeep fault\nstacktrace from panic: \n";
  ASSERT_EQ(out.substr(0, head.size()), head);
  EXPECT_NE(out.find("ThrowDeepInsideTheRun", head.size()), std::string::npos) << out;
  EXPECT_NE(out.find("programmer::RunFrontEnd", head.size()), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
}

}  // namespace
}  // namespace programmer::testing

#endif

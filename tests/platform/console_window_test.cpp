#include "platform/console_window.hpp"

#include <gtest/gtest.h>

namespace programmer {
namespace {

// Only a console window that was opened for this process alone, with the
// user's keyboard and the run's output both on it, closes unread at exit.
TEST(ConsoleWindow, WaitsOnlyInAWindowOfItsOwn) {
  struct Case {
    const char* situation;
    ConsoleFacts facts;
    bool waits;
  };
  const Case cases[] = {
      {"own console, input and output on it (Explorer)", {1, true, true}, true},
      {"console shared with a command prompt or PowerShell", {2, true, true}, false},
      {"console shared by a script's several processes", {3, true, true}, false},
      {"own console, output redirected", {1, true, false}, false},
      {"own console, input not the console", {1, false, true}, false},
      {"own console, neither stream on it", {1, false, false}, false},
      {"shared console, output piped", {2, true, false}, false},
      {"no console at all", {0, false, false}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowClosesWithProcess(c.facts), c.waits) << c.situation;
  }
}

// A test runner captures this process's output: never a window to hold,
// neither on POSIX systems nor on Windows.
TEST(ConsoleWindow, TheTestRunnersProcessDoesNotWait) {
  EXPECT_FALSE(WindowClosesWithProcess(ReadConsoleFacts()));
}

}  // namespace
}  // namespace programmer

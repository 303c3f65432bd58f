#include <gtest/gtest.h>

#include "core/log.hpp"
#include "support/log_capture.hpp"

namespace programmer {
namespace {

TEST(LogSmoke, WritesTheLineForm) {
  testing::LogCapture capture(LogLevel::Info);
  LogInfof("Trying: %s", "COM3");
  LogDebug("hidden");
  ASSERT_EQ(capture.Entries().size(), 1u);
  EXPECT_EQ(capture.Entries()[0], "level=info msg=\"Trying: COM3\"");
}

}  // namespace
}  // namespace programmer

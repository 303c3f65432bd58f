#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "child_process.hpp"
#include "core/local_time.hpp"

namespace programmer {
namespace {

struct ZoneCase {
  const char* tz;  // the Unix zone that Wine maps to a Windows zone
  long long seconds;
  const char* expected;
};

const ZoneCase kCases[] = {
    {"UTC", 1782864000, "2026-07-01T00:00:00Z"},
    {"Asia/Kolkata", 1782864000, "2026-07-01T05:30:00+05:30"},
    {"Asia/Kolkata", 1767225599, "2026-01-01T05:29:59+05:30"},
    {"Europe/Berlin", 1782864000, "2026-07-01T02:00:00+02:00"},
    {"Europe/Berlin", 1767225600, "2026-01-01T01:00:00+01:00"},
    {"America/New_York", 1782864000, "2026-06-30T20:00:00-04:00"},
    {"America/New_York", 1767225600, "2025-12-31T19:00:00-05:00"},
    {"America/St_Johns", 1767225600, "2025-12-31T20:30:00-03:30"},
    {"America/St_Johns", 1782864000, "2026-06-30T21:30:00-02:30"},
    {"Asia/Tokyo", 1767225600, "2026-01-01T09:00:00+09:00"},
};

// Wine gives a process the Windows time zone that matches the Unix TZ it was
// started with, while the C runtime's localtime misreads that TZ. CTest runs
// this test once per zone with TZ set; the rows of that zone are checked.
TEST(LocalTimeZone, FollowsTheSystemTimeZone) {
  if (!testing::RunningUnderWine()) GTEST_SKIP() << "the zone comes from TZ only under Wine";
  const char* tz = std::getenv("TZ");
  int checked = 0;
  for (const ZoneCase& c : kCases) {
    if (tz == nullptr || std::string(tz) != c.tz) continue;
    const auto instant = std::chrono::sys_seconds{std::chrono::seconds{c.seconds}};
    EXPECT_EQ(FormatRfc3339(ToLocalTime(instant)), c.expected) << "TZ=" << c.tz << " at " << c.seconds;
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "no rows for TZ=" << (tz ? tz : "(unset)");
}

// Sub-second parts are cut, not rounded, also before 1970.
TEST(LocalTimeZone, TruncatesToTheSecond) {
  if (!testing::RunningUnderWine()) GTEST_SKIP() << "the zone comes from TZ only under Wine";
  const char* tz = std::getenv("TZ");
  if (tz == nullptr || std::string(tz) != "UTC") GTEST_SKIP() << "runs with TZ=UTC";
  using std::chrono::milliseconds;
  const std::chrono::sys_time<milliseconds> late{milliseconds{1782864000999}};
  EXPECT_EQ(FormatRfc3339(ToLocalTime(late)), "2026-07-01T00:00:00Z");
  const std::chrono::sys_time<milliseconds> beforeEpoch{milliseconds{-1}};
  EXPECT_EQ(FormatRfc3339(ToLocalTime(beforeEpoch)), "1969-12-31T23:59:59Z");
}

}  // namespace
}  // namespace programmer

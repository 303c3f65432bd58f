#pragma once
// Local civil time with its offset from UTC, and its RFC 3339 text.

#include <chrono>
#include <string>

namespace programmer {

struct LocalTime {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  int utcOffsetSeconds = 0;  // east of UTC is positive
};

// The local time of the instant, in the system's time zone (per platform).
LocalTime ToLocalTime(std::chrono::system_clock::time_point instant);

// "2006-01-02T15:04:05+07:00", or "...Z" when the offset is zero.
std::string FormatRfc3339(const LocalTime& time);

}  // namespace programmer

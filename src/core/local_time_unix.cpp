/*
 * Breaks an instant into local civil time through localtime_r.
 */
#include <ctime>

#include "core/local_time.hpp"

namespace programmer {

LocalTime ToLocalTime(std::chrono::system_clock::time_point instant) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  // tm counts years from 1900 and months from 0; tm_gmtoff is already positive east of UTC.
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                   tm.tm_min,         tm.tm_sec,      static_cast<int>(tm.tm_gmtoff)};
}

}  // namespace programmer

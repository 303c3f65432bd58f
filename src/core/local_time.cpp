/*
 * Writes a LocalTime as RFC 3339 text with its zone offset.
 */
#include "core/local_time.hpp"

#include <cstdlib>

#include "core/format.hpp"

namespace programmer {

std::string FormatRfc3339(const LocalTime& t) {
  std::string text = Format("%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  if (t.utcOffsetSeconds == 0) return text + "Z";
  // The sign is printed separately: -12600 seconds gives 210 minutes, hence "-03:30".
  const int minutes = std::abs(t.utcOffsetSeconds) / 60;
  return text + Format("%c%02d:%02d", t.utcOffsetSeconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

}  // namespace programmer

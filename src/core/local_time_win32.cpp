// Local time from the Win32 time-zone functions. The C runtime's localtime
// reads TZ its own way (and under Wine misreads the Unix TZ it is handed), so
// it is not used.

#include <windows.h>

#include <cstdint>

#include "core/local_time.hpp"

namespace programmer {
namespace {

// 100 ns ticks between 1601-01-01 (FILETIME) and 1970-01-01 (Unix epoch).
constexpr std::int64_t kUnixEpochTicks = 116444736000000000LL;
constexpr std::int64_t kTicksPerSecond = 10000000LL;

FILETIME ToFileTime(std::int64_t ticks) {
  const auto value = static_cast<std::uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

std::int64_t ToTicks(const SYSTEMTIME& time) {
  FILETIME file{};
  SystemTimeToFileTime(&time, &file);
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime);
}

}  // namespace

LocalTime ToLocalTime(std::chrono::system_clock::time_point instant) {
  // Whole seconds, rounded down also before 1970.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(instant).time_since_epoch().count();
  const std::int64_t utcTicks = kUnixEpochTicks + static_cast<std::int64_t>(seconds) * kTicksPerSecond;

  const FILETIME utcFile = ToFileTime(utcTicks);
  SYSTEMTIME utc{};
  FileTimeToSystemTime(&utcFile, &utc);

  // The current zone's rules for that year (daylight-saving dates change
  // between years); the zone as it is now when the system has no such table.
  TIME_ZONE_INFORMATION zone{};
  if (!GetTimeZoneInformationForYear(utc.wYear, nullptr, &zone) &&
      GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) {
    return LocalTime{utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond, 0};
  }
  SYSTEMTIME local = utc;
  if (!SystemTimeToTzSpecificLocalTime(&zone, &utc, &local)) local = utc;
  const std::int64_t offsetSeconds = (ToTicks(local) - utcTicks) / kTicksPerSecond;
  return LocalTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                   static_cast<int>(offsetSeconds)};
}

}  // namespace programmer

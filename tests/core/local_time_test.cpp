#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/local_time.hpp"
#include "core/log.hpp"
#include "support/log_capture.hpp"

namespace programmer {
namespace {

TEST(Rfc3339, OffsetAsSignHoursAndMinutesOrZ) {
  struct Row {
    int offsetSeconds;
    std::string text;
  };
  const std::vector<Row> rows = {
      {0, "2026-03-04T05:06:07Z"},           {3600, "2026-03-04T05:06:07+01:00"},
      {19800, "2026-03-04T05:06:07+05:30"},  {20700, "2026-03-04T05:06:07+05:45"},
      {-12600, "2026-03-04T05:06:07-03:30"}, {-36000, "2026-03-04T05:06:07-10:00"},
      {50400, "2026-03-04T05:06:07+14:00"},  {-1800, "2026-03-04T05:06:07-00:30"},
      {4460, "2026-03-04T05:06:07+01:14"},  // seconds of an old local mean time are dropped
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FormatRfc3339(LocalTime{2026, 3, 4, 5, 6, 7, row.offsetSeconds}), row.text);
  }
  EXPECT_EQ(FormatRfc3339(LocalTime{999, 12, 31, 23, 59, 59, 0}), "0999-12-31T23:59:59Z");
}

// emscripten's local time is the JavaScript engine's zone, which TZ does not
// change: the zone tests run where the C library reads TZ.
#if defined(__unix__) && !defined(__EMSCRIPTEN__)

// Runs with TZ set to a zone and puts the previous zone back afterwards.
class TimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void UseZone(const std::string& zone) {
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// 2026-12-15 04:22:44 UTC and 2026-07-01 12:00:00 UTC.
const auto kWinter = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + std::chrono::hours{4} +
                     std::chrono::minutes{22} + std::chrono::seconds{44};
const auto kSummer = std::chrono::sys_days{std::chrono::year{2026} / 7 / 1} + std::chrono::hours{12};

TEST_F(TimeZoneTest, LocalTimeCarriesTheZonesOffset) {
  struct Row {
    std::string zone;
    std::chrono::system_clock::time_point instant;
    std::string text;
  };
  std::vector<Row> rows = {
      {"UTC0", kWinter, "2026-12-15T04:22:44Z"},
      {"IST-5:30", kWinter, "2026-12-15T09:52:44+05:30"},
      {"NST3:30", kWinter, "2026-12-15T00:52:44-03:30"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", kWinter, "2026-12-15T05:22:44+01:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", kSummer, "2026-07-01T14:00:00+02:00"},
      {"<-10>10", kWinter, "2026-12-14T18:22:44-10:00"},
  };
  // Named zones need the system's zone database.
  if (std::filesystem::exists("/usr/share/zoneinfo/Asia/Kolkata")) {
    rows.push_back({"Asia/Kolkata", kWinter, "2026-12-15T09:52:44+05:30"});
    rows.push_back({"America/St_Johns", kWinter, "2026-12-15T00:52:44-03:30"});
    rows.push_back({"Etc/UTC", kSummer, "2026-07-01T12:00:00Z"});
  }
  for (const Row& row : rows) {
    UseZone(row.zone);
    EXPECT_EQ(FormatRfc3339(ToLocalTime(row.instant)), row.text) << row.zone;
  }
}

TEST_F(TimeZoneTest, LogLinesCarryTheLocalTime) {
  UseZone("IST-5:30");
  testing::LogCapture capture(LogLevel::Info);
  SetLogHooks({{}, [] { return std::chrono::system_clock::time_point{kWinter}; }});
  LogInfo("Trying: /dev/ttyACM0");
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0], "time=\"2026-12-15T09:52:44+05:30\" level=info msg=\"Trying: /dev/ttyACM0\"\n");
}

#endif

}  // namespace
}  // namespace programmer

#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "common/system_clock.h"
#include "time_zone.h"

namespace tarvelin {
namespace {

using testing::TimeZone;

TEST(SystemClock, NowCarriesTheZonesOffsetFromUtc) {
  // POSIX zone strings count west as positive: "<+0530>-5:30" is 5 h 30 min east.
  const std::pair<const char*, int> zones[] = {{"UTC0", 0}, {"<+0530>-5:30", 19'800}, {"<-03>3", -10'800}};
  for (const auto& [tz, offset] : zones) {
    TimeZone zone(tz);
    EXPECT_EQ(SystemClock().Now().utc_offset_seconds, offset) << tz;
  }
}

// An instant read on the local clock: across both of Berlin's clock
// changes, and before 1970, where the microseconds still count forward
// within their second.
TEST(SystemClock, LocalReadingOfAnInstant) {
  struct Case {
    const char* tz;
    std::int64_t utc_seconds;
    int microsecond;
    const char* reading;  // day.month.year hour:minute:second.microsecond offset
  };
  const Case cases[] = {
      {"Europe/Berlin", 1'792'888'800, 0, "25.10.2026 02:40:00.000000 +7200"},  // 00:40Z, summer time
      {"Europe/Berlin", 1'792'890'000, 0, "25.10.2026 02:00:00.000000 +3600"},  // 01:00Z, the hour again
      {"Europe/Berlin", 1'774'746'000, 0, "29.03.2026 03:00:00.000000 +7200"},  // 01:00Z, 02:00 skipped
      {"Europe/Berlin", 1'774'745'999, 500'000, "29.03.2026 01:59:59.500000 +3600"},
      {"UTC0", -1, 999'999, "31.12.1969 23:59:59.999999 +0"},
      {"<+0530>-5:30", 0, 1, "01.01.1970 05:30:00.000001 +19800"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.utc_seconds));
    TimeZone zone(c.tz);
    const LocalDateTime t = LocalReadingAt(c.utc_seconds * 1'000'000 + c.microsecond);
    char text[64];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d.%06d %+d", t.day, t.month, t.year, t.hour,
                  t.minute, t.second, t.microsecond, t.utc_offset_seconds);
    EXPECT_EQ(text, std::string(c.reading));
    EXPECT_EQ(UtcMicroseconds(t), c.utc_seconds * 1'000'000 + c.microsecond);
  }
}

}  // namespace
}  // namespace tarvelin

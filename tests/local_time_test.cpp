#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/system_clock.h"

namespace tarvelin {
namespace {

// Sets the process's time zone while it lives.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(SystemClock, NowCarriesTheZonesOffsetFromUtc) {
  // POSIX zone strings count west as positive: "<+0530>-5:30" is 5 h 30 min east.
  const std::pair<const char*, int> zones[] = {{"UTC0", 0}, {"<+0530>-5:30", 19'800}, {"<-03>3", -10'800}};
  for (const auto& [tz, offset] : zones) {
    TimeZone zone(tz);
    EXPECT_EQ(SystemClock().Now().utc_offset_seconds, offset) << tz;
  }
}

}  // namespace
}  // namespace tarvelin

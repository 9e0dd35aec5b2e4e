#include "common/system_clock.h"

#include <time.h>

#include <chrono>

namespace tarvelin {

std::int64_t SystemClock::MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t SystemClock::MonotonicUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

LocalDateTime SystemClock::Now() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm local {};
  localtime_r(&ts.tv_sec, &local);
  return {local.tm_year + 1900,        local.tm_mon + 1, local.tm_mday,
          local.tm_hour,               local.tm_min,     local.tm_sec,
          static_cast<int>(ts.tv_nsec / 1000), static_cast<int>(local.tm_gmtoff)};
}

int LocalUtcOffsetAt(const LocalDateTime& wall) {
  std::tm fields = CalendarFields(wall);
  const std::time_t instant = std::mktime(&fields);
  std::tm local{};
  if (instant == -1 || !localtime_r(&instant, &local)) return 0;
  return static_cast<int>(local.tm_gmtoff);
}

}  // namespace tarvelin

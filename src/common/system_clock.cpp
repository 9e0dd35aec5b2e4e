/*
 * Reads the machine's steady and real-time clocks. It turns an instant into a local reading, and a
 * local reading into the zone's offset, through the C library's zone data. tm_gmtoff supplies each
 * offset.
 */
#include "common/system_clock.h"

#include <time.h>

#include <chrono>

namespace tarvelin {

std::int64_t SystemClock::MonotonicMs() {
  using namespace std::chrono;
  // steady_clock never goes back when the wall clock is set, which deadlines need.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t SystemClock::MonotonicUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

LocalDateTime SystemClock::Now() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Nanoseconds are cut to whole microseconds.
  return LocalReadingAt(std::int64_t{ts.tv_sec} * 1'000'000 + ts.tv_nsec / 1000);
}

int LocalUtcOffsetAt(const LocalDateTime& wall) {
  std::tm fields = CalendarFields(wall);
  const std::time_t instant = std::mktime(&fields);
  std::tm local{};
  // mktime gives −1 for a reading it cannot place, and the offset then falls back to 0.
  if (instant == -1 || !localtime_r(&instant, &local)) return 0;
  return static_cast<int>(local.tm_gmtoff);
}

LocalDateTime LocalReadingAt(std::int64_t utc_microseconds) {
  // Whole seconds rounded down, so that an instant before 1970 keeps its
  // microseconds within its second.
  std::int64_t seconds = utc_microseconds / 1'000'000;
  // Example: −1 µs gives seconds −1 and microsecond 999999, i.e. 23:59:59.999999 on the day
  // before.
  if (utc_microseconds % 1'000'000 < 0) --seconds;
  const std::time_t instant = static_cast<std::time_t>(seconds);
  std::tm local{};
  // The fallback reading keeps the default offset 0, so it is the reading in UTC.
  if (!localtime_r(&instant, &local)) return LocalDateTimeFromWallMicroseconds(utc_microseconds);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
          static_cast<int>(utc_microseconds - seconds * 1'000'000), static_cast<int>(local.tm_gmtoff)};
}

}  // namespace tarvelin

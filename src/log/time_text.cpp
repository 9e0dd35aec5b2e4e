#include "log/time_text.h"

#include <locale.h>
#include <time.h>

#include <array>
#include <cstdint>
#include <cstdio>

namespace tarvelin {
namespace {

std::string TwoDigits(int v) {
  std::array<char, 16> buf{};
  std::snprintf(buf.data(), buf.size(), "%02d", v);
  return buf.data();
}

std::string FormatShortDate(const LocalDateTime& t, const RegionalFormats& formats) {
  struct tm tm = CalendarFields(t);
  // Let the C library fill in the weekday and day of the year for patterns
  // that show them; timegm does not touch the fields we set.
  struct tm normalised = tm;
  time_t as_utc = timegm(&normalised);
  gmtime_r(&as_utc, &normalised);
  tm.tm_wday = normalised.tm_wday;
  tm.tm_yday = normalised.tm_yday;

  std::array<char, 256> buf{};
  std::size_t n = 0;
  if (formats.date_locale)
    n = strftime_l(buf.data(), buf.size(), formats.short_date.c_str(), &tm, static_cast<locale_t>(formats.date_locale.get()));
  else
    n = strftime(buf.data(), buf.size(), formats.short_date.c_str(), &tm);
  return std::string(buf.data(), n);
}

}  // namespace

std::string FormatLongTime(int hour, int minute, int second, const RegionalFormats& formats) {
  int shown_hour = hour;
  if (formats.twelve_hour) shown_hour = hour % 12 == 0 ? 12 : hour % 12;
  std::string text = formats.hour_leading_zero ? TwoDigits(shown_hour) : std::to_string(shown_hour);
  text += formats.time_separator + TwoDigits(minute) + formats.time_separator + TwoDigits(second);
  if (!formats.twelve_hour) return text;
  const std::string& designator = hour < 12 ? formats.am : formats.pm;
  return formats.designator_first ? designator + " " + text : text + " " + designator;
}

std::string FormatTimeStamp(const LocalDateTime& t, const RegionalFormats& formats) {
  std::string text = FormatShortDate(t, formats);
  if (t.hour != 0 || t.minute != 0 || t.second != 0)
    text += " " + FormatLongTime(t.hour, t.minute, t.second, formats);
  return text;
}

std::string FormatDateAndTime(const LocalDateTime& t, const RegionalFormats& formats) {
  return FormatShortDate(t, formats) + " " + FormatLongTime(t.hour, t.minute, t.second, formats);
}

std::string FormatDuration(std::int64_t span_us, const RegionalFormats& formats) {
  // Unsigned, so the magnitude of the most negative span does not overflow.
  const std::uint64_t us = span_us < 0 ? 0 - static_cast<std::uint64_t>(span_us) : static_cast<std::uint64_t>(span_us);
  std::uint64_t ms = us / 1000;
  const std::uint64_t rest = us % 1000;
  if (rest > 500 || (rest == 500 && ms % 2 == 1)) ++ms;
  const std::uint64_t seconds = ms / 1000;
  const std::string hours = std::to_string(seconds / 3600);
  std::string text = formats.hour_leading_zero && hours.size() < 2 ? "0" + hours : hours;
  text += formats.time_separator + TwoDigits(static_cast<int>(seconds / 60 % 60)) + formats.time_separator +
          TwoDigits(static_cast<int>(seconds % 60));
  return text;
}

}  // namespace tarvelin

#pragma once

#include <memory>
#include <string>

namespace tarvelin {

// What a locale's LC_TIME data says, as nl_langinfo reports it.
struct LangInfo {
  std::string date_format;       // D_FMT, e.g. "%d.%m.%Y"
  std::string time_format;       // T_FMT, e.g. "%T" or "%r"
  std::string time_format_ampm;  // T_FMT_AMPM, e.g. "%I:%M:%S %p"
  std::string am;                // AM_STR, empty in 24-hour locales
  std::string pm;                // PM_STR
};

// The date and time formats of the log, derived once from the locale.
//
// The short date is the locale's own pattern. The long time always shows
// hours, minutes and seconds, whatever the locale's own time pattern omits
// or adds; only the separator, the hour's leading zero and the 12-hour clock
// with its designator are taken from the locale.
struct RegionalFormats {
  std::string short_date = "%d.%m.%Y";  // strftime pattern
  std::string time_separator = ":";
  bool hour_leading_zero = true;
  bool twelve_hour = false;
  bool designator_first = false;
  std::string am;
  std::string pm;
  // The locale the short date is rendered in (month names, digits); null
  // renders in the "C" locale.
  std::shared_ptr<void> date_locale;

  static RegionalFormats FromLangInfo(const LangInfo& info);

  // The LC_TIME category of the named locale; "" means the process's
  // current LC_TIME. Throws std::runtime_error for a locale not installed.
  static RegionalFormats FromLocale(const std::string& name = "");
};

}  // namespace tarvelin

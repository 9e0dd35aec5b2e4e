#include "log/regional_formats.h"

#include <clocale>
#include <langinfo.h>
#include <locale.h>

#include <stdexcept>

namespace tarvelin {
namespace {

// Replaces the composite conversions by the ones they stand for, so that
// the hour field can be found.
std::string ExpandTimeFormat(const LangInfo& info) {
  std::string ampm = info.time_format_ampm.empty() ? "%I:%M:%S %p" : info.time_format_ampm;
  std::string out;
  const std::string& f = info.time_format;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%' || i + 1 >= f.size()) {
      out += f[i];
      continue;
    }
    char c = f[++i];
    if (c == 'T') out += "%H:%M:%S";
    else if (c == 'R') out += "%H:%M";
    else if (c == 'r') out += ampm;
    else out += std::string{'%', c};
  }
  return out;
}

struct Conversion {
  std::size_t begin = std::string::npos;  // position of '%'
  std::size_t end = std::string::npos;    // one past the conversion letter
  char flag = 0;
  char letter = 0;
};

// The next conversion at or after pos whose letter is one of letters.
Conversion FindConversion(const std::string& f, std::size_t pos, std::string_view letters) {
  for (std::size_t i = pos; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    std::size_t j = i + 1;
    char flag = 0;
    if (j < f.size() && std::string_view{"-_0^#"}.find(f[j]) != std::string_view::npos) flag = f[j++];
    while (j < f.size() && (f[j] >= '0' && f[j] <= '9')) ++j;  // field width
    while (j < f.size() && (f[j] == 'E' || f[j] == 'O')) ++j;  // alternative forms
    if (j >= f.size()) break;
    if (f[j] == '%') {
      i = j;
      continue;
    }
    if (letters.find(f[j]) != std::string_view::npos) return {i, j + 1, flag, f[j]};
    i = j;
  }
  return {};
}

}  // namespace

RegionalFormats RegionalFormats::FromLangInfo(const LangInfo& info) {
  RegionalFormats r;
  if (!info.date_format.empty()) r.short_date = info.date_format;
  r.am = info.am;
  r.pm = info.pm;

  const std::string time = ExpandTimeFormat(info);
  const Conversion hour = FindConversion(time, 0, "HIkl");
  if (hour.letter == 0) return r;
  r.twelve_hour = (hour.letter == 'I' || hour.letter == 'l') && !(info.am.empty() && info.pm.empty());
  r.hour_leading_zero = (hour.letter == 'H' || hour.letter == 'I') ? hour.flag != '-' && hour.flag != '_'
                                                                   : hour.flag == '0';
  const Conversion minute = FindConversion(time, hour.end, "M");
  if (minute.letter != 0 && minute.begin > hour.end)
    r.time_separator = time.substr(hour.end, minute.begin - hour.end);
  const Conversion designator = FindConversion(time, 0, "pP");
  r.designator_first = designator.letter != 0 && designator.begin < hour.begin;
  return r;
}

RegionalFormats RegionalFormats::FromLocale(const std::string& name) {
  const char* which = name.empty() ? std::setlocale(LC_TIME, nullptr) : name.c_str();
  locale_t loc = newlocale(LC_TIME_MASK, which ? which : "C", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) throw std::runtime_error("Locale " + name + " is not installed");
  std::shared_ptr<void> owner(loc, [](void* l) { freelocale(static_cast<locale_t>(l)); });

  LangInfo info{nl_langinfo_l(D_FMT, loc), nl_langinfo_l(T_FMT, loc), nl_langinfo_l(T_FMT_AMPM, loc),
                nl_langinfo_l(AM_STR, loc), nl_langinfo_l(PM_STR, loc)};
  RegionalFormats r = FromLangInfo(info);
  r.date_locale = std::move(owner);
  return r;
}

}  // namespace tarvelin

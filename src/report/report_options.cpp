/*
 * Reads the report's command line into ReportOptions and turns its times into a ReportPeriod.
 * ParseReportCommandLine answers help first, then runs each value through a table of handlers that
 * reject control characters and invalid UTF-8 before storing it into the options; --from and --to
 * also pass through ParseReportTime. ChooseReportPeriod then resolves those inputs against a zone:
 * a date alone as --to means the end of that day, a time without offset takes the zone's offset at
 * that wall reading, and a missing --from means 24 hours of instants before the end. A span that
 * is empty or runs backwards is an error.
 */
#include "report/report_options.h"

#include <algorithm>

#include "common/command_line.h"
#include "common/utf8.h"

namespace tarvelin {
namespace {

constexpr std::string_view kReport = "--report";

ReportCommandLine Error(const std::string& message) {
  ReportCommandLine result;
  result.action = ReportCommandLine::Action::Error;
  result.text = ProgramMessageLine(message);
  return result;
}

// Digits only, exactly count of them.
std::optional<int> Digits(std::string_view text, std::size_t count) {
  // The length is checked first, so "7" fails where two digits are asked for; the callers ask for
  // at most four digits, which keeps value far inside int.
  if (text.size() != count) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool HasControl(std::string_view text) {
  // Only bytes below 0x20 and DEL count here; bytes from 0x80 up are left to the UTF-8 check.
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// A wall reading with the zone's offset at that moment.
LocalDateTime WithOffset(LocalDateTime wall, const UtcOffsetAt& offset_at) {
  // The wall fields are kept as read; only the offset is replaced by the one offset_at gives for
  // that reading.
  wall.utc_offset_seconds = offset_at(wall);
  return wall;
}

}  // namespace

std::optional<ReportTimeInput> ParseReportTime(std::string_view text) {
  ReportTimeInput input;
  LocalDateTime& t = input.wall;
  // The date sits at fixed places, YYYY-MM-DD in the first ten characters; a field that is not all
  // digits becomes 0 and fails the range check below, as does "2026-02-30" by DaysInMonth.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const int year = Digits(text.substr(0, 4), 4).value_or(0);
  const int month = Digits(text.substr(5, 2), 2).value_or(0);
  const int day = Digits(text.substr(8, 2), 2).value_or(0);
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
  t.year = year;
  t.month = month;
  t.day = day;
  std::string_view rest = text.substr(10);
  // Exactly ten characters is a date alone, which ChooseReportPeriod reads as the day's start or
  // end.
  if (rest.empty()) {
    input.date_only = true;
    return input;
  }
  if (rest[0] != 'T' && rest[0] != ' ') return std::nullopt;
  rest.remove_prefix(1);
  const auto hour = Digits(rest.substr(0, 2), 2);
  // The minute is read only when rest holds at least five characters with ':' third, so
  // remove_prefix(5) below stays in bounds once both parts passed.
  const auto minute = rest.size() >= 5 && rest[2] == ':' ? Digits(rest.substr(3, 2), 2) : std::nullopt;
  if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
  t.hour = *hour;
  t.minute = *minute;
  rest.remove_prefix(5);
  // Seconds are optional; a lone ":5" is too short here and then fails below as trailing text.
  if (rest.size() >= 3 && rest[0] == ':') {
    const auto second = Digits(rest.substr(1, 2), 2);
    if (!second || *second > 59) return std::nullopt;
    t.second = *second;
    rest.remove_prefix(3);
  }
  // "Z" marks an offset without setting it, so utc_offset_seconds stays as input.wall had it;
  // "+05:30" gives 19800, "-01:00" gives -3600.
  if (rest == "Z") {
    input.has_offset = true;
  } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
    const auto oh = Digits(rest.substr(1, 2), 2);
    const auto om = Digits(rest.substr(4, 2), 2);
    if (!oh || !om || *oh > 14 || *om > 59) return std::nullopt;
    t.utc_offset_seconds = (rest[0] == '-' ? -1 : 1) * (*oh * 3600 + *om * 60);
    input.has_offset = true;
  } else if (!rest.empty()) {
    return std::nullopt;
  }
  return input;
}

bool WantsReport(const std::vector<std::string>& args) {
  // Both the bare option and the "--report=" form count, anywhere among the arguments.
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& a) { return a == kReport || a.starts_with("--report="); });
}

ReportCommandLine ParseReportCommandLine(const std::vector<std::string>& args) {
  // Help is checked before anything else, so --help wins even beside options that would be
  // rejected.
  if (AsksForHelp(args)) {
    ReportCommandLine help;
    help.action = ReportCommandLine::Action::Help;
    help.text = ReportUsage();
    return help;
  }
  ReportCommandLine result;
  ReportOptions& o = result.options;
  // Every value ends up in a file name or the PDF's text: one line of
  // UTF-8.
  const auto text = [](auto& target) {
    return [&target](const std::string& value, std::string&) {
      if (HasControl(value) || ValidUtf8(value) != value) return false;
      target = value;
      return true;
    };
  };
  const auto time = [](std::optional<ReportTimeInput>& target) {
    return [&target](const std::string& value, std::string&) {
      if (HasControl(value) || ValidUtf8(value) != value) return false;
      // A value that does not parse leaves the target empty and makes the option fail.
      target = ParseReportTime(value);
      return target.has_value();
    };
  };
  const CommandLineOption table[] = {
      // Writing a report loads no web page: accepted, and means nothing.
      {"--allow-root", "", [](const std::string&, std::string&) { return true; }},
      {kReport, "einen Dateinamen für das PDF", text(o.output)},
      {"--from", "eine Zeit wie 2026-12-13 oder 2026-12-13T14:05", time(o.from)},
      {"--to", "eine Zeit wie 2026-12-13 oder 2026-12-13T14:05", time(o.to)},
      {"--records", "eine Datei oder einen Ordner", text(o.records)},
      {"--site", "einen Namen", text(o.site)},
  };
  const auto unknown = [](const std::string& argument, std::string_view name, bool option) {
    return option ? "unbekannte Option " + QuotedArgument(name) + " für den Bericht (--report --help zeigt alle Optionen)"
                  : "unerwartetes Argument " + QuotedArgument(argument) + " (--report --help zeigt alle Optionen)";
  };
  if (const std::optional<std::string> problem = ReadCommandLine(args, table, unknown)) return Error(*problem);
  // Also catches "--report=" with an empty value.
  if (o.output.empty()) return Error("--report erwartet einen Dateinamen für das PDF");
  return result;
}

std::string ReportUsage() {
  return "Aufruf: tarvelin-protokoll --report DATEI.pdf [--from ZEIT] [--to ZEIT] [--records DATEI|ORDNER]\n"
         "                          [--site NAME]\n"
         "Schreibt einen Bericht über die Ausfälle und Ladezeiten als PDF, ohne Fenster.\n"
         "\n"
         "  --from ZEIT          Beginn des Zeitraums (Vorgabe: 24 Stunden vor dem Ende)\n"
         "  --to ZEIT            Ende des Zeitraums (Vorgabe: jetzt)\n"
         "                       ZEIT ist Ortszeit nach ISO 8601: 2026-12-13T14:05 (mit :SS, Z oder\n"
         "                       +01:00 nach Belieben) oder ein Datum: als --from dessen Beginn,\n"
         "                       als --to dessen Ende\n"
         "  --records QUELLE     die Messungen aus dieser JSON-Lines-Datei oder allen *.jsonl dieses\n"
         "                       Ordners (Vorgabe: die Journale dieses Benutzers)\n"
         "  --site NAME          nur die Messungen dieses Messorts (--site eines Laufs ohne Fenster)\n"
         "  --help               diese Hilfe\n"
         "\n"
         "Exit-Code: 0 geschrieben; 2 falscher Aufruf, unlesbare Quelle oder keine Messungen im Zeitraum;\n"
         "1 das PDF kann nicht geschrieben werden. Außer bei 0 bleibt die Datei, wie sie war.\n";
}

ReportPeriodChoice ChooseReportPeriod(const ReportOptions& options, const LocalDateTime& now,
                                      const UtcOffsetAt& offset_at) {
  const auto resolve = [&offset_at](const ReportTimeInput& input, bool is_end) {
    LocalDateTime wall = input.wall;
    // A date alone as the end moves one wall day on: "2026-12-13" becomes 2026-12-14 00:00, so the
    // whole day is included.
    if (input.date_only && is_end) {
      wall = LocalDateTimeFromWallMicroseconds(wall.WallMicroseconds() + kDayUs);
    }
    return input.has_offset ? wall : WithOffset(wall, offset_at);
  };
  ReportPeriodChoice choice;
  const LocalDateTime to = options.to ? resolve(*options.to, true) : now;
  LocalDateTime from;
  if (options.from) {
    from = resolve(*options.from, false);
  } else {
    // 24 hours back as instants, read on the clock of that moment.
    LocalDateTime back = LocalDateTimeFromWallMicroseconds(to.WallMicroseconds() - kDayUs);
    back = WithOffset(back, offset_at);
    const std::int64_t shift = static_cast<std::int64_t>(back.utc_offset_seconds - to.utc_offset_seconds) * 1'000'000;
    from = LocalDateTimeFromWallMicroseconds(to.WallMicroseconds() - kDayUs + shift);
    from.utc_offset_seconds = back.utc_offset_seconds;
  }
  // Compared as instants, so an equal start and end is rejected too.
  if (UtcMicroseconds(from) >= UtcMicroseconds(to)) {
    choice.error = "der Zeitraum ist leer: --from muss vor --to liegen";
    return choice;
  }
  choice.period = ReportPeriod{from, to};
  return choice;
}

}  // namespace tarvelin

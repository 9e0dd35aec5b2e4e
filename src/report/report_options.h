#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/local_time.h"
#include "report/report_model.h"

namespace tarvelin {

// A time the user typed: "2026-12-13" (a date), "2026-12-13T14:05",
// "2026-12-13T14:05:30", the same with a blank for the T, and any of the
// times with "Z" or an offset "+01:00" after it. Without an offset it is
// the local time of that day.
struct ReportTimeInput {
  LocalDateTime wall;   // its reading; utc_offset_seconds only when given
  bool date_only = false;
  bool has_offset = false;

  friend bool operator==(const ReportTimeInput&, const ReportTimeInput&) = default;
};
std::optional<ReportTimeInput> ParseReportTime(std::string_view text);

struct ReportOptions {
  std::string output;                   // the PDF to write
  std::optional<ReportTimeInput> from;  // nullopt: 24 hours before to
  std::optional<ReportTimeInput> to;    // nullopt: now
  std::optional<std::string> records;   // a records file or a folder of them; nullopt: the journals
  std::optional<std::string> site;      // only the records of this site

  friend bool operator==(const ReportOptions&, const ReportOptions&) = default;
};

struct ReportCommandLine {
  enum class Action { Run, Help, Error };
  Action action = Action::Run;
  ReportOptions options;
  std::string text;  // Help: the usage; Error: one line for stderr, program name first

  int ExitCode() const { return action == Action::Error ? 2 : 0; }
};

// True when the arguments ask for a report.
bool WantsReport(const std::vector<std::string>& args);

// Reads the arguments after the program file's name: --report FILE and
// the optional --from, --to, --records and --site, each once, the value as
// the next argument or after "=". "--allow-root" is accepted and means
// nothing here: writing a report loads no web page.
ReportCommandLine ParseReportCommandLine(const std::vector<std::string>& args);

std::string ReportUsage();

// The period the options ask for at now: a date as --from is its midnight,
// as --to the midnight after it, so "--from 2026-12-01 --to 2026-12-07"
// covers seven whole days. nullopt, with why in German, when the period is
// empty or runs backwards.
struct ReportPeriodChoice {
  std::optional<ReportPeriod> period;
  std::string error;
};
ReportPeriodChoice ChooseReportPeriod(const ReportOptions& options, const LocalDateTime& now,
                                      const UtcOffsetAt& offset_at);

}  // namespace tarvelin

#include "app/report_runner.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <exception>

#include "app/program_paths.h"
#include "common/atomic_file.h"
#include "common/command_line.h"
#include "common/system_clock.h"
#include "report/report_document.h"
#include "report_pdf/report_pdf.h"

namespace tarvelin {
namespace {

void Say(const std::string& message) { std::fprintf(stderr, "%s\n", ProgramMessageLine(message).c_str()); }

}  // namespace

std::string MachineName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "dieser Rechner";
  return name;
}

int RunReport(const ReportOptions& options) {
  SystemClock clock;
  const ReportPeriodChoice choice = ChooseReportPeriod(options, clock.Now(), &LocalUtcOffsetAt);
  if (!choice.period) {
    Say(choice.error);
    return 2;
  }
  const ReportPeriod& period = *choice.period;
  // A report that cannot be written fails before the records are read,
  // not after minutes of reading them.
  try {
    CheckFileWritable(options.output);
  } catch (const std::exception& e) {
    Say(e.what());
    return 1;
  }

  // The user's journals are a folder even before the first series made
  // it: none yet is no records, not a source that cannot be read.
  const std::string source = options.records ? *options.records : JournalFolder();
  const RecordHistory history =
      options.records ? ReadRecordSource(source, period.Instants()) : ReadJournalFolder(source, period.Instants());
  // The source named cannot be read, or is no journal at all: nothing to
  // report from. A foreign or unreadable file within a folder only leaves
  // its records out, as in the window.
  for (const HistoryNotice& notice : history.notices) {
    if (notice.path == source &&
        (notice.kind == HistoryNoticeKind::Unreadable || notice.kind == HistoryNoticeKind::NotAJournal)) {
      Say(HistoryNoticeText(notice));
      return 2;
    }
  }
  for (const HistoryNotice& notice : history.notices) Say(HistoryNoticeText(notice));

  const Report report = BuildReport({&history.records}, period, MachineName(), options.site);
  if (report.records == 0) {
    Say("keine Messungen von " + ReportSpanText(report) +
        (options.site ? " am Messort \"" + *options.site + "\"" : std::string()) + "; kein Bericht geschrieben");
    return 2;
  }
  try {
    WriteReportPdf(options.output, report);
  } catch (const std::exception& e) {
    Say(e.what());
    return 1;
  }
  return 0;
}

std::optional<std::string> WriteReportJob(ReportJob& job, std::stop_token stop) {
  try {
    CheckFileWritable(job.output);
    const TimeSpan span = job.period.Instants();
    std::vector<RecordHistory> read;
    for (const std::string& source : job.sources) {
      read.push_back(ReadRecordSource(source, span, {}, stop));
      if (stop.stop_requested()) return std::nullopt;
    }
    std::vector<RecordStore*> stores = {&job.this_run};
    for (RecordHistory& history : read) {
      RecordStore& records = history.records;
      if (job.this_run_since_utc_us)
        records.KeepIf([&](std::size_t r) { return UtcMicroseconds(records.Series(r)) < *job.this_run_since_utc_us; });
      stores.push_back(&records);
    }
    // The user's own journals opened as records of elsewhere are the same
    // measurements: counted once.
    DropDuplicateRecords(stores);
    const std::vector<const RecordStore*> all(stores.begin(), stores.end());
    Report report = BuildReport(all, job.period, MachineName());
    report.pictures_folder = job.journal_folder;
    if (report.records == 0)
      return "Im gewählten Zeitraum gibt es keine Messungen; es wurde kein Bericht gespeichert";
    if (stop.stop_requested()) return std::nullopt;
    if (job.format == ReportJob::Format::Pdf)
      WriteReportPdf(job.output, report);
    else
      WriteTextFileAtomically(job.output, OutageCsvContent(report.outages));
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::nullopt;
}

}  // namespace tarvelin

#include "app/report_runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <exception>

#include "app/program_paths.h"
#include "common/system_clock.h"
#include "headless/headless_options.h"
#include "history/history_reader.h"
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

  RecordHistory history;
  const std::string source = options.records ? *options.records : JournalFolder();
  std::string folder_read = source;
  if (options.records) {
    // What is no folder is read as a file, which words why it cannot be
    // read when it is missing.
    struct stat info {};
    const bool folder = ::stat(source.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    history = folder ? ReadJournalFolder(source, period.Instants()) : ReadRecordsFile(source, period.Instants());
    if (!folder) folder_read = source.find('/') == std::string::npos ? "." : source.substr(0, source.rfind('/'));
  } else {
    history = ReadJournalFolder(source, period.Instants());
  }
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

  const std::vector<MeasurementRecord> records = RecordsOfSite({history.records.begin(), history.records.end()}, options.site);
  Report report = BuildReport(records, period, MachineName());
  // The pictures lie in the journals' folder, beside the file named.
  report.pictures_folder = folder_read;
  if (report.records == 0) {
    Say("keine Messungen von " + ReportTimeText(period.from) + " bis " + ReportTimeText(period.to) +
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

}  // namespace tarvelin

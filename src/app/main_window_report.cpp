#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "app/main_window.h"
#include "app/report_runner.h"
#include "common/atomic_file.h"
#include "common/error_text.h"
#include "common/system_clock.h"
#include "report/report_document.h"
#include "report/report_options.h"
#include "report_pdf/report_pdf.h"
#include "widgets/save_dialog.h"

// "Bericht speichern...": the dialog of its span, the file, and writing the
// report from the records the window holds.

namespace tarvelin {
namespace {

constexpr const char* kOwnSpan = "eigener Zeitraum";
constexpr std::int64_t kDayUs = std::int64_t{24} * 3600 * 1'000'000;

// "2026-12-13 14:05", as the fields take it back.
std::string FieldText(const LocalDateTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
  return text;
}

// A wall reading so many microseconds back, with the offset of its moment.
LocalDateTime Back(const LocalDateTime& now, std::int64_t us) {
  LocalDateTime then = LocalDateTimeFromWallMicroseconds(now.WallMicroseconds() - us);
  then.utc_offset_seconds = LocalUtcOffsetAt(then);
  // Across a change of the zone's offset the wall clock moved by more or
  // less than us: the instant is what counts.
  then = LocalDateTimeFromWallMicroseconds(then.WallMicroseconds() +
                                           std::int64_t{then.utc_offset_seconds - now.utc_offset_seconds} *
                                               1'000'000);
  then.utc_offset_seconds = LocalUtcOffsetAt(then);
  return then;
}

}  // namespace

void MainWindow::OnReportClicked() {
  if (!report_dialog_) {
    std::vector<std::string> choices;
    for (HistorySpan span : kHistorySpans) choices.emplace_back(HistorySpanText(span));
    choices.emplace_back(kOwnSpan);
    report_dialog_ = std::make_unique<ReportSpanDialog>(*this, choices, [this](const ReportSpanDialog::Answer& a) {
      std::variant<ReportPeriod, std::string> period = ReportPeriodOf(a);
      if (const std::string* problem = std::get_if<std::string>(&period)) return *problem;
      static const std::vector<SaveFileType> kTypes = {{"PDF-Dokumente (*.pdf)", "*.pdf", ".pdf"},
                                                       {"Ausfälle (*.csv)", "*.csv", ".csv"}};
      const ReportPeriod chosen = std::get<ReportPeriod>(period);
      char name[48];
      std::snprintf(name, sizeof name, "Verbindungsbericht-%04d-%02d-%02d", chosen.to.year, chosen.to.month,
                    chosen.to.day);
      AskSaveFile(
          this, "Bericht speichern", kTypes,
          [this, chosen](const SaveFileChoice& choice) {
            SaveReport(choice.path, choice.type == 0 ? ReportFormat::Pdf : ReportFormat::OutageCsv, chosen);
          },
          name);
      return std::string();
    });
  }
  const LocalDateTime now = clock_.Now();
  report_dialog_->Present(std::string(HistorySpanText(span_)), FieldText(Back(now, kDayUs)), FieldText(now));
}

std::variant<ReportPeriod, std::string> MainWindow::ReportPeriodOf(const ReportSpanDialog::Answer& answer) {
  const LocalDateTime now = clock_.Now();
  if (answer.choice == kOwnSpan) {
    ReportOptions options;
    options.from = ParseReportTime(answer.from);
    options.to = ParseReportTime(answer.to);
    if (!options.from) return "„von“ ist keine Zeit wie 2026-12-13 14:05 oder 2026-12-13.";
    if (!options.to) return "„bis“ ist keine Zeit wie 2026-12-13 14:05 oder 2026-12-13.";
    ReportPeriodChoice choice = ChooseReportPeriod(options, now, &LocalUtcOffsetAt);
    if (!choice.period) return "„von“ muss vor „bis“ liegen.";
    return *choice.period;
  }
  const std::optional<HistorySpan> span = HistorySpanOfText(answer.choice);
  if (!span) return "Bitte einen Zeitraum wählen.";
  switch (*span) {
    case HistorySpan::SinceStart: return ReportPeriod{program_start_, now};
    case HistorySpan::Day: return ReportPeriod{Back(now, kDayUs), now};
    case HistorySpan::Week: return ReportPeriod{Back(now, 7 * kDayUs), now};
    case HistorySpan::Month: return ReportPeriod{Back(now, 30 * kDayUs), now};
    case HistorySpan::All: break;
  }
  // All of it: from the earliest record held; the journals are read for
  // it if the span shown does not reach that far (SaveReport).
  ReportPeriod all{now, now};
  all.from.year = 1970;
  all.from.month = all.from.day = 1;
  all.from.hour = all.from.minute = all.from.second = all.from.microsecond = 0;
  all.from.utc_offset_seconds = 0;
  return all;
}

void MainWindow::SaveReport(const std::string& path, ReportFormat format, const ReportPeriod& period) {
  const TimeSpan wanted = period.Instants();
  const TimeSpan held = ShownTime(span_, clock_.Now(), program_start_);
  // While the window's own reading runs, what it holds is not complete.
  if (wanted.from_utc_us >= held.from_utc_us && !history_reading_.Running())
    return WriteReport({&history_, &opened_, &records_}, path, format, period);
  // The span reaches back before what the window holds: its journals (and
  // the files opened) are read for it first, on the reading thread.
  pending_report_ = {path, format, period, false};
  HistoryReading::Sources sources;
  std::error_code error;
  if (std::filesystem::is_directory(journal_.Folder(), error)) {
    sources.push_back(journal_.Folder());
    pending_report_.reads_journals = true;
  }
  sources.insert(sources.end(), opened_paths_.begin(), opened_paths_.end());
  report_reading_.Start(std::move(sources), wanted);
}

void MainWindow::OnReportRead(std::vector<RecordHistory> read) {
  std::vector<const RecordStore*> stores;
  for (std::size_t i = 0; i < read.size(); ++i) {
    RecordStore& records = read[i].records;
    if (i == 0 && pending_report_.reads_journals) {
      // This run's records come from memory, which has them all.
      const std::int64_t started = UtcMicroseconds(program_start_);
      records.KeepIf([&](std::size_t r) { return UtcMicroseconds(records.Series(r)) < started; });
    }
    stores.push_back(&records);
  }
  stores.push_back(&records_);
  WriteReport(stores, pending_report_.path, pending_report_.format, pending_report_.period);
}

void MainWindow::WriteReport(const std::vector<const RecordStore*>& stores, const std::string& path,
                             ReportFormat format, const ReportPeriod& period) {
  std::vector<MeasurementRecord> copies;
  ReportPeriod shown = period;
  const TimeSpan span = period.Instants();
  for (const RecordStore* store : stores)
    for (std::size_t i = 0; i < store->size(); ++i)
      if (span.Holds(store->Start(i))) copies.push_back(store->At(i));
  // "alles" begins with the first record there is.
  if (period.from.year == 1970 && !copies.empty()) {
    shown.from = std::min_element(copies.begin(), copies.end(), [](const auto& a, const auto& b) {
                   return UtcMicroseconds(a.start) < UtcMicroseconds(b.start);
                 })->start;
  }
  Report report = BuildReport(copies, shown, MachineName());
  report.pictures_folder = journal_.Folder();
  if (report.records == 0)
    throw std::runtime_error("Im gewählten Zeitraum gibt es keine Messungen; es wurde kein Bericht gespeichert");
  if (format == ReportFormat::Pdf) return WriteReportPdf(path, report);
  WriteTextFileAtomically(path, OutageCsvContent(report.outages));
}

}  // namespace tarvelin

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "app/error_message.h"
#include "app/main_window.h"
#include "app/report_runner.h"
#include "common/error_text.h"
#include "common/system_clock.h"
#include "common/time_format.h"
#include "report/report_document.h"
#include "report/report_options.h"
#include "widgets/save_dialog.h"

// "Bericht speichern...": the dialog of its span, the file, and writing the
// report from the journals, the files opened and this run's records.

namespace tarvelin {
namespace {

constexpr const char* kOwnSpan = "eigener Zeitraum";

// "2026-12-13 14:05", as the fields take it back.
std::string FieldText(const LocalDateTime& t) { return FormatTime(t, TimeFormat::IsoMinutes); }

}  // namespace

void MainWindow::OnReportClicked() {
  if (!report_dialog_) {
    std::vector<std::string> choices;
    for (HistorySpan span : kHistorySpans) choices.emplace_back(HistorySpanText(span));
    choices.emplace_back(kOwnSpan);
    const auto fields_of = [this](const std::string& choice) -> std::pair<std::string, std::string> {
      const std::variant<ReportPeriod, std::string> period = ReportPeriodOf({choice, "", ""});
      const ReportPeriod* shown = std::get_if<ReportPeriod>(&period);
      if (!shown) return {};
      // "alles" begins with the first record: the earliest the window holds.
      if (HistorySpanOfText(choice) == HistorySpan::All)
        return {FieldText(EarliestStartHeld().value_or(shown->to)), FieldText(shown->to)};
      return {FieldText(shown->from), FieldText(shown->to)};
    };
    report_dialog_ = std::make_unique<ReportSpanDialog>(*this, choices, [this](const ReportSpanDialog::Answer& a) {
      std::variant<ReportPeriod, std::string> period = ReportPeriodOf(a);
      if (const std::string* problem = std::get_if<std::string>(&period)) return *problem;
      static const std::vector<SaveFileType> kTypes = {{"PDF-Dokumente (*.pdf)", "*.pdf", ".pdf"},
                                                       {"Ausfälle (*.csv)", "*.csv", ".csv"}};
      const ReportPeriod chosen = std::get<ReportPeriod>(period);
      const std::string name = "Verbindungsbericht-" + FormatTime(chosen.to, TimeFormat::IsoDate);
      AskSaveFile(
          this, "Bericht speichern", kTypes,
          [this, chosen](const SaveFileChoice& choice) {
            SaveReport(choice.path, choice.type == 0 ? ReportFormat::Pdf : ReportFormat::OutageCsv, chosen);
          },
          name);
      return std::string();
    }, fields_of);
  }
  report_dialog_->Present(std::string(HistorySpanText(span_)));
}

std::optional<LocalDateTime> MainWindow::EarliestStartHeld() const {
  std::optional<LocalDateTime> earliest;
  for (const RecordStore* store : {&History(), &Opened(), &Records()})
    for (std::size_t i = 0; i < store->size(); ++i)
      if (const LocalDateTime start = store->Start(i); !earliest || UtcMicroseconds(start) < UtcMicroseconds(*earliest))
        earliest = start;
  return earliest;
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
  const SpanRange range = RangeOfSpan(*span, now, program_start_, &LocalUtcOffsetAt);
  // "alles" has no beginning. The report cuts its period to the records it
  // finds, so any beginning before them serves: the clock's epoch.
  return ReportPeriod{range.from.value_or(LocalDateTime{}), range.to};
}

void MainWindow::SaveReport(const std::string& path, ReportFormat format, const ReportPeriod& period) {
  // The journals are read again for the report, on a thread of its own:
  // the window's own records may cover less than the period, and a year of
  // them is not read on the loop the series measures in.
  ReportJob job;
  std::error_code error;
  if (std::filesystem::is_directory(journal_.Folder(), error)) job.sources.push_back(journal_.Folder());
  job.sources.insert(job.sources.end(), history_.OpenedPaths().begin(), history_.OpenedPaths().end());
  const TimeSpan span = period.Instants();
  for (std::size_t i = 0; i < records_.size(); ++i)
    if (span.Holds(records_.Start(i))) job.this_run.Add(records_.At(i));
  job.this_run_since_utc_us = UtcMicroseconds(program_start_);
  job.journal_folder = journal_.Folder();
  job.period = period;
  job.output = path;
  job.format = format == ReportFormat::Pdf ? ReportJob::Format::Pdf : ReportJob::Format::OutageCsv;
  report_writing_.Start(std::move(job));
}

void MainWindow::OnReportWritten(const std::optional<std::string>& problem) {
  if (problem) ShowStandardErrorMessage(*problem);
}

}  // namespace tarvelin

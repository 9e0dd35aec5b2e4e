#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "history/history_reader.h"
#include "record/record_store.h"
#include "report/report_model.h"
#include "report/report_options.h"

namespace tarvelin {

// Writes the report the options ask for, without a window or a display.
// Returns the exit code: 0 written; 2 when the source cannot be read or
// holds no record in the period (one line on stderr, nothing written);
// 1 when the file could not be written (found out before anything is
// read).
int RunReport(const ReportOptions& options);

// The machine's name, for records that name no site.
std::string MachineName();

// A report the window writes: everything it needs, so that it can be
// written on a thread of its own while the window and its series go on.
struct ReportJob {
  enum class Format { Pdf, OutageCsv };
  // Folders of journals and files of records, read for the period.
  std::vector<std::string> sources;
  // Records held in memory (this run's); the series that began at or
  // after this_run_since are taken from here, not from the sources, whose
  // journal may still lack their last lines.
  RecordStore this_run;
  std::optional<std::int64_t> this_run_since_utc_us;
  // Where this_run's pictures are named from: the journals' folder.
  std::string journal_folder;
  ReportPeriod period;
  std::string output;
  Format format = Format::Pdf;
};

// Reads, builds and writes the job's report. Returns nullopt when it was
// written or stop was requested, otherwise why not, in German. The file is
// checked to be writable before anything is read.
std::optional<std::string> WriteReportJob(ReportJob& job, std::stop_token stop = {});

}  // namespace tarvelin

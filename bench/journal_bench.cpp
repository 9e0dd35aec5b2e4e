// The journal: one record and one log line appended and synced.

#include <glib.h>
#include <glibmm.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_steps.h"
#include "record/journal.h"
#include "record/measurement_record.h"

namespace tarvelin::bench {

// Times one AppendRecord and one AppendLogLine in turn, 20 rounds when quick and 200 otherwise,
// always appending the same record built from a minimal measurement. The callback keeps the last
// reported message; it is checked only after End, so a failure in any append fails the benchmark.
// The folder is removed only after that check has passed.
void MeasureJournalAppend(const Options& o, std::vector<Row>& rows) {
  Progress("journal: one record and one log line appended and synced");
  std::string folder = Glib::build_filename(Glib::get_tmp_dir(), "tarvelin-journal-XXXXXX");
  Require(g_mkdtemp(folder.data()) != nullptr, "a temporary folder for the journal");
  std::string failure;
  Journal journal(folder, [&failure](const std::string& message) { failure = message; });
  journal.Begin(LocalDateTimeFromWallMicroseconds(g_get_real_time()));
  AddressMeasurement m;
  m.address = "http://127.0.0.1:8080/small/1";
  m.duration_us = 12'345;
  m.first_document_us = 12'000;
  const MeasurementRecord record = MakeRecord(m, LoadDetails{});
  std::vector<double> record_ms, line_ms;
  for (int i = 0; i < (o.quick ? 20 : 200); ++i) {
    double start = NowMs();
    journal.AppendRecord(record);
    record_ms.push_back(NowMs() - start);
    start = NowMs();
    journal.AppendLogLine("12.12.2026 14:05:09\tEnde der Downloadaktion; Dauer: 00:00:00");
    line_ms.push_back(NowMs() - start);
  }
  journal.End();
  Require(failure.empty(), "the journal wrote every append: " + failure);
  rows.push_back(MakeRow("Journal append with sync: one record", Summarise(record_ms), 2, "ms"));
  rows.push_back(MakeRow("Journal append with sync: one log line", Summarise(line_ms), 2, "ms"));
  std::filesystem::remove_all(folder);
}

}  // namespace tarvelin::bench

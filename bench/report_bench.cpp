/*
 * Builds a fixed, synthetic week of records, then times building the report model and writing it
 * as a PDF, as the command line does. MeasureReportWrite works in a fresh temporary folder, reads
 * the file's size and counts the pages of a second, untimed rendering, then removes the folder.
 * MeasureReportRows turns those figures into rows with a 2 s and a 2 MB target.
 */
#include "report_bench.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "report/report_document.h"
#include "report/report_model.h"
#include "report_pdf/report_pdf.h"
#include "bench_steps.h"

namespace tarvelin::bench {
namespace {

constexpr int kDays = 7;
constexpr int kAddresses = 20;
// 2016 passes: 7 × 24 × 60 minutes at one pass every 5 minutes, so 40,320 records with 20
// addresses.
constexpr int kPasses = kDays * 24 * 60 / 5;
constexpr std::int64_t kPassUs = 5LL * 60 * 1'000'000;
constexpr std::int64_t kFirstUs = 1'764'547'200LL * 1'000'000;  // 1 December 2025, 00:00 wall clock

LocalDateTime Wall(std::int64_t us) {
  LocalDateTime t = LocalDateTimeFromWallMicroseconds(us);
  // Every time gets the same offset of one hour from UTC, whatever its date.
  t.utc_offset_seconds = 3600;
  return t;
}

// A week as a line at home sees it: load times around 0.3 s, one load in a
// hundred failing, and the line down for a quarter of an hour twice a day.
std::vector<MeasurementRecord> Week() {
  // A fixed seed makes every call build the same week, so the runs are comparable.
  std::mt19937 random(22);
  std::uniform_real_distribution<double> uniform(0, 1);
  std::normal_distribution<double> load(-1.2, 0.8);
  std::vector<MeasurementRecord> records;
  records.reserve(static_cast<std::size_t>(kPasses) * kAddresses);
  for (int pass = 0; pass < kPasses; ++pass) {
    // A day holds 288 passes, so passes 100 to 102 of each 144 come round twice; pass 244 gives
    // 244 % 144 = 100 and is down.
    const bool line_down = pass % 144 >= 100 && pass % 144 < 103;
    for (int index = 0; index < kAddresses; ++index) {
      // Addresses of a pass start 1.5 s apart: pass 1, index 2 starts 300 s + 3 s after the first.
      const std::int64_t start = kFirstUs + pass * kPassUs + index * 1'500'000LL;
      MeasurementRecord r;
      r.series = Wall(kFirstUs);
      r.pass = pass + 1;
      r.index = index;
      r.address = "https://seite" + std::to_string(index) + ".beispiel.de/startseite";
      r.start = Wall(start);
      if (line_down) {
        r.outcome = Outcome::Loaded;
        r.duration_us = 4'000;
        r.failure = Failure{FailureKind::Dns, "Error resolving \"seite" + std::to_string(index) + ".beispiel.de\""};
      } else if (uniform(random) < 0.01) {
        r.outcome = Outcome::Aborted;
        r.duration_us = 60'000'000;
        r.failure = Failure{FailureKind::NoAnswer, ""};
      } else {
        // The normal draw is the natural log of seconds: a draw of −1.2 gives about 0.30 s,
        // 301,194 µs, and a first document at 200,796 µs.
        const std::int64_t us = static_cast<std::int64_t>(std::exp(load(random)) * 1e6);
        r.duration_us = us;
        r.first_document_us = us * 2 / 3;
        r.page_load_us = us;
        r.http_status = 200;
      }
      r.end = Wall(start + r.duration_us);
      records.push_back(std::move(r));
    }
  }
  return records;
}

// Counts page objects: every "/Type /Page" except those that go on with "s", the page tree nodes.
// Each search resumes one byte after the last hit, and with no hit the count is 0.
int PdfPages(const std::string& bytes) {
  int pages = 0;
  for (std::size_t at = bytes.find("/Type /Page"); at != std::string::npos; at = bytes.find("/Type /Page", at + 1))
    if (bytes.compare(at, 12, "/Type /Pages") != 0) ++pages;
  return pages;
}

}  // namespace

ReportFigures MeasureReportWrite(bool quick) {
  const std::vector<MeasurementRecord> records = Week();
  const ReportPeriod period{Wall(kFirstUs), Wall(kFirstUs + kDays * 86'400LL * 1'000'000)};
  std::string folder = (std::filesystem::temp_directory_path() / "tarvelin-report-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so folder holds the real name afterwards.
  if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("no temporary folder for the report");
  const std::string path = folder + "/bericht.pdf";

  ReportFigures f;
  f.records = records.size();
  const int runs = quick ? 1 : 5;
  std::vector<double> seconds;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    // What the command line does once the records are read.
    const Report report = BuildReport(records, period, "bench");
    WriteReportPdf(path, report);
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // The records are the same every run, so the last run's counts stand for all.
    f.failed_loads = report.failed_loads.size();
    f.outages = report.outages.connection.size() + report.outages.addresses.size();
  }
  f.pdf_megabytes = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  const Report report = BuildReport(records, period, "bench");
  // Rendered again outside the timed runs, only to count its pages.
  f.pages = PdfPages(ReportPdfBytes(report, ComposeReport(report)));
  std::filesystem::remove_all(folder);

  std::sort(seconds.begin(), seconds.end());
  f.runs = runs;
  // The middle of the sorted times: index 2 of 5 runs, index 0 of the single quick run.
  f.write_median_s = seconds[seconds.size() / 2];
  f.write_min_s = seconds.front();
  f.write_max_s = seconds.back();
  return f;
}

void MeasureReportRows(const Options& o, std::vector<Row>& rows) {
  Progress("writing the report of a week: 7 days of 20 addresses every 5 minutes");
  const ReportFigures f = MeasureReportWrite(o.quick);
  const Summary write{f.write_median_s, f.write_min_s, f.write_max_s, f.runs};
  rows.push_back(MakeRow("Report of 7 days written as PDF: " + std::to_string(f.records) + " records, " +
                             std::to_string(f.outages) + " outages, " + std::to_string(f.failed_loads) +
                             " failed loads in its appendix",
                         write, 3, "s", "< 2 s", write.median < 2));
  // A single value: median, min and max alike, over one run.
  Summary size{f.pdf_megabytes, f.pdf_megabytes, f.pdf_megabytes, 1};
  rows.push_back(MakeRow("  its PDF (" + std::to_string(f.pages) + " A4 pages)", size, 2, "MB", "< 2 MB",
                         size.median < 2));
}

}  // namespace tarvelin::bench

/*
 * Writes a month of generated measurement records into a temporary folder through the real
 * Journal, then times reading that folder back with ReadJournalFolder and takes the memory the
 * records add. DaySeries supplies each day's records, and the journal is closed before any reading
 * starts. MeasureHistoryReadRows turns the figures into report rows with their goals.
 */
#include "history_bench.h"

#include <malloc.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "history/history_reader.h"
#include "record/journal.h"
#include "bench_steps.h"

namespace tarvelin::bench {
namespace {

// 288 passes a day of 20 addresses over 30 days: 172,800 records in all.
constexpr int kDays = 30;
constexpr int kAddresses = 20;
constexpr int kPassesPerDay = 24 * 60 / 5;
constexpr std::int64_t kPassIntervalUs = 5LL * 60 * 1'000'000;
constexpr std::int64_t kDayUs = 86'400LL * 1'000'000;
constexpr std::int64_t kFirstDayUs = 1'764'547'200LL * 1'000'000;  // 1 December 2025, 00:00 wall clock

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
double StatusKb(const std::string& field) {
  // Only the line that begins with the field name followed by a colon counts; stod skips the
  // spaces after it and stops at the unit, so "VmRSS:   51234 kB" gives 51234.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1));
  }
  throw std::runtime_error("no " + field + " in /proc/self/status");
}

// Gives every time a fixed offset of 3600 s from UTC. The microseconds drop to whole milliseconds:
// 123,456 becomes 123,000.
LocalDateTime Wall(std::int64_t us) {
  LocalDateTime t = LocalDateTimeFromWallMicroseconds(us);
  t.utc_offset_seconds = 3600;
  t.microsecond -= t.microsecond % 1000;  // the files keep milliseconds
  return t;
}

// A day's series of 20 pages: log-normal load times around 0.3 s, every
// phase measured, a few aborted or failed; titles with umlauts.
class DaySeries {
 public:
  explicit DaySeries(int day) : day_start_us_(kFirstDayUs + day * kDayUs) {}

  MeasurementRecord Record(int pass, int index) {
    // Each pass starts 5 minutes after the one before it, and its addresses start 1.5 s apart.
    // Pass 2, index 3 of a day starts 600 s + 4.5 s after that day's midnight.
    const std::int64_t start = day_start_us_ + pass * kPassIntervalUs + index * 1'500'000LL;
    const std::string n = std::to_string(index);
    MeasurementRecord r;
    r.series = Wall(day_start_us_);
    r.pass = pass + 1;
    r.index = index;
    r.address = "https://seite" + n + ".beispiel.de/startseite";
    r.start = Wall(start);
    // One draw per record picks its case: below 0.01 it is aborted, above 0.99 it loads with a 503
    // failure, otherwise it loads with status 200.
    const double roll = uniform_(random_);
    if (roll < 0.01) {
      r.outcome = Outcome::Aborted;
      r.duration_us = 60'000'000;
      r.failure = Failure{FailureKind::NoAnswer, ""};
    } else {
      // The normal draw is the load time in ln seconds, so exp gives seconds and the factor gives
      // microseconds: a draw of −1.2 is about 301,000 µs.
      const std::int64_t load_us = static_cast<std::int64_t>(std::exp(load_(random_)) * 1e6);
      r.duration_us = load_us + 431;
      r.first_document_us = load_us * 2 / 3;
      r.page_load_us = load_us;
      r.phases = {0, 12'000, 18'000, 25'000, load_us / 5, 4'000, load_us / 6, load_us / 8};
      r.redirects = 0;
      r.protocol = "h2";
      r.transfer_bytes = 180'000 + index * 1000;
      r.resources = 30 + index;
      r.http_status = roll > 0.99 ? 503 : 200;
      r.final_url = r.address;
      r.title = "Grüße von Seite " + n + " – Startseite";
      if (roll > 0.99) r.failure = Failure{FailureKind::Http, "503 Service Unavailable"};
    }
    // For an aborted record this ends 60 s after its start.
    r.end = Wall(start + r.duration_us);
    return r;
  }

 private:
  std::int64_t day_start_us_;
  // Every DaySeries seeds its generator the same way, so all days draw the same sequence of
  // outcomes and load times; only their times differ.
  std::mt19937 random_{12};
  std::uniform_real_distribution<double> uniform_{0, 1};
  std::normal_distribution<double> load_{-1.2, 0.8};  // ln s: median 0.3 s
};

// A state folder of its own. In /dev/shm where there is one: the journal
// syncs every line, which on a disk would make writing 172,800 of them take
// many minutes; the reading, which is measured, comes from memory either
// way, as journals just written or read before do from the page cache.
std::string TemporaryFolder() {
  std::error_code error;
  const std::string base = std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm"
                                                                              : std::filesystem::temp_directory_path().string();
  std::string folder = base + "/tarvelin-history-XXXXXX";
  // mkdtemp replaces the trailing XXXXXX in the string's own buffer, so folder holds the created
  // name.
  if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("no temporary folder for the journals");
  return folder;
}

// Bytes handed out by malloc, in small blocks and in mapped ones.
double HeapBytes() {
  // uordblks counts bytes in use from the main heap, hblkhd the bytes in blocks malloc mapped of
  // their own.
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
}

}  // namespace

HistoryReadFigures MeasureHistoryRead(bool quick) {
  const std::string folder = TemporaryFolder();
  // Removes the folder on every way out of this function, a throw included; it holds a reference,
  // so it must not outlive folder.
  struct Remove {
    const std::string& folder;
    ~Remove() {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  } remove{folder};

  // Keeps only the last message the journal reports; any message at all fails the measurement
  // below.
  std::string failure;
  {
    // The inner scope destroys the journal before the folder is listed and read.
    Journal journal(folder, [&failure](const std::string& message) { failure = message; });
    for (int day = 0; day < kDays; ++day) {
      DaySeries series(day);
      // One Begin and End per day, each series stamped with that day's midnight.
      journal.Begin(Wall(kFirstDayUs + day * kDayUs));
      for (int pass = 0; pass < kPassesPerDay; ++pass) {
        for (int index = 0; index < kAddresses; ++index) journal.AppendRecord(series.Record(pass, index));
      }
      journal.End();
    }
  }
  if (!failure.empty()) throw std::runtime_error("the journal could not write: " + failure);

  HistoryReadFigures f;
  f.record_size = RecordStore::BytesPerRecord();
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // Only the records files count towards files and megabytes; anything else in the folder is
    // skipped.
    if (entry.path().extension() != ".jsonl") continue;
    ++f.files;
    f.megabytes += static_cast<double>(entry.file_size()) / 1e6;
  }

  const int runs = quick ? 1 : 3;
  std::vector<double> seconds;
  for (int run = 0; run < runs; ++run) {
    // Lets VmHWM start again from the resident size now (Linux 4.0 and later).
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before_kb = StatusKb("VmRSS");
    const double before_heap = HeapBytes();
    const auto start = std::chrono::steady_clock::now();
    // The history lives until the end of this iteration, so the memory taken after it still
    // includes the records held.
    const RecordHistory history = ReadJournalFolder(folder);
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // Memory figures and the record count come from the first reading only; later runs only add
    // times.
    if (run == 0) {
      // The status fields are in kB, so dividing by 1024 gives MB.
      f.resident_added_mb = (StatusKb("VmRSS") - before_kb) / 1024;
      f.peak_added_mb = (StatusKb("VmHWM") - before_kb) / 1024;
      f.heap_added_mb = (HeapBytes() - before_heap) / (1024 * 1024);
      f.records = history.records.size();
      // Any notice from the reader means the written journals did not read back cleanly, which
      // fails the benchmark.
      if (!history.notices.empty()) throw std::runtime_error(HistoryNoticeText(history.notices.front()));
    }
  }
  std::sort(seconds.begin(), seconds.end());
  f.runs = runs;
  // After sorting, the middle run is the median: index 1 of 3, or the only run when quick.
  f.read_median_s = seconds[seconds.size() / 2];
  f.read_min_s = seconds.front();
  f.read_max_s = seconds.back();
  return f;
}

void MeasureHistoryReadRows(const Options& o, std::vector<Row>& rows) {
  Progress("reading a month of journals back: 30 days of 20 addresses every 5 minutes");
  const HistoryReadFigures f = MeasureHistoryRead(o.quick);
  const Summary read{f.read_median_s, f.read_min_s, f.read_max_s, f.runs};
  rows.push_back(MakeRow("History read: " + std::to_string(f.records) + " records in " + std::to_string(f.files) +
                             " journals, " + Fixed(f.megabytes, 0) + " MB",
                         read, 3, "s", "< 1 s", read.median < 1));
  // The memory figures come from a single reading, so each row's median, min and max are that one
  // value with a count of 1.
  const Summary one_run{0, 0, 0, 1};
  Summary resident = one_run;
  resident.median = resident.min = resident.max = f.resident_added_mb;
  rows.push_back(MakeRow("  resident memory added, records held (" + std::to_string(f.record_size) +
                             " bytes a record, each text once)",
                         resident, 0, "MB", "< 100 MB", resident.median < 100));
  Summary peak = one_run;
  peak.median = peak.min = peak.max = f.peak_added_mb;
  rows.push_back(MakeRow("  the highest it was while reading", peak, 0, "MB"));
  Summary heap = one_run;
  heap.median = heap.min = heap.max = f.heap_added_mb;
  rows.push_back(MakeRow("  heap held by the records (malloc's count)", heap, 0, "MB", "< 100 MB", heap.median < 100));
}

}  // namespace tarvelin::bench

/*
 * Builds per-address statistics rows from measurement records and turns them into table texts. Add
 * finds or appends an Accumulator through row_of_key_, which maps a site and address pair to an
 * index in rows_. It then updates that accumulator's last result and counts, and feeds its times
 * into sorted samples. Row and Rows derive rates and percentiles from those accumulators when
 * asked, and StatisticsTexts formats one derived row with the caller's decimal mark and time
 * format. Reset empties the three containers together, because the map's indices point into rows_.
 */
#include "stats/address_statistics.h"

#include <stdexcept>

#include "common/decimal_text.h"
#include "common/time_format.h"
#include "record/result_text.h"

namespace tarvelin {
namespace {

// Shown wherever a value is absent: no site, no rate, no time.
constexpr const char* kNothing = "–";

// Microseconds to seconds: 1,234,000 us gives 1.234.
double Seconds(std::int64_t us) { return static_cast<double>(us) / 1e6; }

std::string SecondsText(const std::optional<double>& seconds, const std::string& mark) {
  return seconds ? FormatDecimal(*seconds, 3, mark) : kNothing;
}

}  // namespace

std::size_t AddressStatisticsModel::RowKeyHash::operator()(const RowKey& key) const {
  const std::size_t address = std::hash<std::string>{}(key.address);
  // A record without a site hashes by its address alone.
  if (!key.site) return address;
  // Mixed as boost's hash_combine does, so that site and address do not
  // simply cancel out.
  const std::size_t site = std::hash<std::string>{}(*key.site);
  return address ^ (site + 0x9e3779b97f4a7c15ull + (address << 6) + (address >> 2));
}

std::optional<std::size_t> AddressStatisticsModel::Add(const MeasurementRecord& record) {
  if (record.outcome == Outcome::NoAddress) return std::nullopt;
  // A new key is mapped to rows_.size(), the index of the row appended just below, so the map and
  // the vector stay in step.
  auto [found, is_new] = row_of_key_.try_emplace(RowKey{record.site, record.address}, rows_.size());
  if (is_new) {
    rows_.emplace_back();
    rows_.back().site = record.site;
    rows_.back().address = record.address;
    // The set holds each site once, so SiteCount grows only when a site first appears.
    sites_.insert(record.site);
  }
  const std::size_t row = found->second;
  Accumulator& a = rows_[row];

  // Equal starts: the one added later is the newer word on it.
  if (const std::int64_t start = UtcMicroseconds(record.start); start >= a.last_start_utc_us) {
    a.last_start_utc_us = start;
    a.last_result = ResultText(record);
    a.last_time = record.end;
    a.last_picture = record.snapshot;
  }
  // A cancelled load has already updated the last result above, but it stops here, before any
  // count.
  if (record.outcome == Outcome::Cancelled) return row;

  ++a.loads;
  if (record.outcome == Outcome::Aborted) ++a.aborted;
  if (record.failure) {
    ++a.failed;
    const auto kind = record.failure->kind;
    const int count = ++a.failures_by_kind[static_cast<std::size_t>(kind)];
    // Strictly greater, so on a tie the kind already held stays: if DNS reaches 2 before TLS
    // reaches 2, DNS remains the most frequent.
    if (!a.most_frequent_failure || count > a.failures_by_kind[static_cast<std::size_t>(*a.most_frequent_failure)])
      a.most_frequent_failure = kind;
  }
  if (record.outcome == Outcome::Loaded) {
    // Times are added below even when LoadFailed holds for the record.
    if (!LoadFailed(record)) ++a.succeeded;
    if (record.first_document_us) a.first_document_s.Insert(Seconds(*record.first_document_us));
    if (record.page_load_us) a.page_load_s.Insert(Seconds(*record.page_load_us));
    if (record.first_contentful_paint_us) a.first_paint_s.Insert(Seconds(*record.first_contentful_paint_us));
  }
  return row;
}

void AddressStatisticsModel::Reset() {
  rows_.clear();
  row_of_key_.clear();
  sites_.clear();
}

AddressStatistics AddressStatisticsModel::Row(std::size_t row) const {
  // at throws std::out_of_range for an index past the end.
  const Accumulator& a = rows_.at(row);
  AddressStatistics s;
  s.site = a.site;
  s.address = a.address;
  s.loads = a.loads;
  s.aborted = a.aborted;
  s.failed = a.failed;
  s.succeeded = a.succeeded;
  s.most_frequent_failure = a.most_frequent_failure;
  // Stays nullopt while loads is 0, for example in a row that holds only cancelled records.
  s.success_rate = Rate(a.succeeded, a.loads);
  s.first_document_median_s = a.first_document_s.Median();
  s.first_document_p90_s = a.first_document_s.Percentile(90);
  s.first_document_max_s = a.first_document_s.Max();
  s.page_load_median_s = a.page_load_s.Median();
  s.first_paint_median_s = a.first_paint_s.Median();
  s.last_result = a.last_result;
  s.last_time = a.last_time;
  s.last_picture = a.last_picture;
  return s;
}

std::vector<AddressStatistics> AddressStatisticsModel::Rows() const {
  std::vector<AddressStatistics> rows;
  rows.reserve(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) rows.push_back(Row(i));
  return rows;
}

std::optional<std::size_t> AddressStatisticsModel::Find(const std::string& address,
                                                        const std::optional<std::string>& site) const {
  const auto found = row_of_key_.find(RowKey{site, address});
  if (found == row_of_key_.end()) return std::nullopt;
  return found->second;
}

AddressStatisticsTexts StatisticsTexts(const AddressStatistics& row, const StatisticsTextFormat& format) {
  const std::string& mark = format.decimal_mark;
  AddressStatisticsTexts t;
  t.site = row.site.value_or(kNothing);
  t.address = row.address;
  t.loads = std::to_string(row.loads);
  t.aborted = std::to_string(row.aborted);
  t.failed = std::to_string(row.failed);
  // For example "3 (DNS)".
  if (row.most_frequent_failure) t.failed += " (" + FailureKindText(*row.most_frequent_failure) + ")";
  // A rate of 2/3 is scaled to 66.67 and formatted with one decimal, which gives "66,7 %" with a
  // comma mark.
  t.success_rate = row.success_rate ? FormatDecimal(*row.success_rate * 100.0, 1, mark) + " %" : kNothing;
  t.first_document_median = SecondsText(row.first_document_median_s, mark);
  t.first_document_p90 = SecondsText(row.first_document_p90_s, mark);
  t.first_document_max = SecondsText(row.first_document_max_s, mark);
  t.page_load_median = SecondsText(row.page_load_median_s, mark);
  t.first_paint_median = SecondsText(row.first_paint_median_s, mark);
  t.last_result = row.last_result;
  // An empty time_text function falls back to the fixed date-time format.
  t.last_time = format.time_text ? format.time_text(row.last_time) : FormatTime(row.last_time, TimeFormat::DateTime);
  return t;
}

}  // namespace tarvelin

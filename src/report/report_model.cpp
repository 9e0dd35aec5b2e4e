#include "report/report_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>

#include "stats/address_statistics.h"
#include "stats/percentile.h"

namespace tarvelin {
namespace {

constexpr std::int64_t kDayUs = std::int64_t{24} * 3600 * 1'000'000;

using AddressKey = std::pair<std::optional<std::string>, std::string>;

template <typename T>
void AddOnce(std::vector<T>& list, const T& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// The part of [from, to) that lies in [lo, hi), in wall microseconds.
std::int64_t Overlap(std::int64_t from, std::int64_t to, std::int64_t lo, std::int64_t hi) {
  return std::max<std::int64_t>(0, std::min(to, hi) - std::max(from, lo));
}

// The summary of each address over the records given, in the order the
// addresses first appear, with the address outages that reach into
// [from_us, to_us) of the wall clock, their durations cut to it.
std::vector<AddressSummary> Summarise(const std::vector<const MeasurementRecord*>& records,
                                      const std::vector<Outage>& address_outages, std::int64_t from_us,
                                      std::int64_t to_us) {
  AddressStatisticsModel statistics;
  // Per address, the first-document times of each hour of the day.
  std::map<AddressKey, std::array<std::vector<double>, 24>> by_hour;
  for (const MeasurementRecord* r : records) {
    statistics.Add(*r);
    if (r->outcome == Outcome::Loaded && r->first_document_us)
      by_hour[{r->site, r->address}][static_cast<std::size_t>(r->start.hour)].push_back(
          static_cast<double>(*r->first_document_us) / 1e6);
  }

  std::vector<AddressSummary> rows;
  for (const AddressStatistics& s : statistics.Rows()) {
    AddressSummary row;
    row.site = s.site;
    row.address = s.address;
    row.loads = s.loads;
    row.succeeded = s.succeeded;
    row.availability = s.success_rate;
    row.first_document_median_s = s.first_document_median_s;
    row.first_document_p90_s = s.first_document_p90_s;
    for (const Outage& o : address_outages) {
      if (o.site != s.site || o.address != s.address) continue;
      const std::int64_t start = o.start.WallMicroseconds(), end = o.end.WallMicroseconds();
      // A single failed load has start == end, and still counts where it lies.
      if (start >= to_us || (end <= from_us && !(start == end && start >= from_us))) continue;
      ++row.outages;
      row.outage_us += Overlap(start, end, from_us, to_us);
    }
    if (const auto found = by_hour.find({s.site, s.address}); found != by_hour.end()) {
      for (int hour = 0; hour < 24; ++hour) {
        const std::optional<double> median = Percentile(found->second[static_cast<std::size_t>(hour)], 50);
        if (median && (!row.slowest_hour_median_s || *median > *row.slowest_hour_median_s)) {
          row.slowest_hour = hour;
          row.slowest_hour_median_s = median;
        }
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The median spacing of an address's consecutive loads within a series.
std::optional<std::int64_t> MedianInterval(const std::vector<const MeasurementRecord*>& records) {
  std::map<std::tuple<std::optional<std::string>, std::int64_t, std::string>, std::vector<std::int64_t>> starts;
  for (const MeasurementRecord* r : records)
    if (r->outcome != Outcome::NoAddress)
      starts[{r->site, r->series.WallMicroseconds(), r->address}].push_back(r->start.WallMicroseconds());
  std::vector<double> spacings;
  for (auto& [key, times] : starts) {
    std::sort(times.begin(), times.end());
    for (std::size_t i = 1; i < times.size(); ++i) spacings.push_back(static_cast<double>(times[i] - times[i - 1]));
  }
  const std::optional<double> median = Percentile(std::move(spacings), 50);
  if (!median) return std::nullopt;
  return static_cast<std::int64_t>(std::llround(*median));
}

std::optional<std::int64_t> MedianAbortTime(const std::vector<const MeasurementRecord*>& records) {
  std::vector<double> durations;
  for (const MeasurementRecord* r : records)
    if (r->outcome == Outcome::Aborted) durations.push_back(static_cast<double>(r->duration_us));
  const std::optional<double> median = Percentile(std::move(durations), 50);
  if (!median) return std::nullopt;
  // The timer fires a little after the whole second it was set to. Loads
  // stopped at once tell no abort time.
  const std::int64_t seconds = std::llround(*median / 1e6);
  if (seconds == 0) return std::nullopt;
  return seconds * 1'000'000;
}

// Midnight of the day the wall-clock reading lies in.
std::int64_t DayStart(std::int64_t wall_us) {
  return wall_us - ((wall_us % kDayUs) + kDayUs) % kDayUs;
}

}  // namespace

std::string FailureKindWords(FailureKind kind) {
  switch (kind) {
    case FailureKind::Dns: return "Namensauflösung fehlgeschlagen";
    case FailureKind::Refused: return "Verbindung abgelehnt";
    case FailureKind::Tls: return "sichere Verbindung (TLS) fehlgeschlagen";
    case FailureKind::Http: return "HTTP-Fehler";
    case FailureKind::BlockedPort: return "Port gesperrt";
    case FailureKind::NoAnswer: return "keine Antwort";
    case FailureKind::Other: return "sonstiger Fehler";
  }
  return "sonstiger Fehler";
}

std::string FailureWords(const MeasurementRecord& record) {
  // An aborted load that names no failure got no answer in its time.
  if (!record.failure) return FailureKindWords(FailureKind::NoAnswer);
  std::string words = FailureKindWords(record.failure->kind);
  if (record.failure->kind == FailureKind::Http && record.http_status)
    words += " " + std::to_string(*record.http_status);
  return words;
}

Report BuildReport(const std::vector<MeasurementRecord>& records, const ReportPeriod& period,
                   const std::string& machine_name) {
  Report report;
  report.period = period;
  const TimeSpan span = period.Instants();

  std::vector<const MeasurementRecord*> chosen;
  for (const MeasurementRecord& r : records)
    if (span.Holds(r.start)) chosen.push_back(&r);
  // In the order they were measured, so that "first appears" and the
  // appendix read as the measurement went, whatever order the files had.
  std::stable_sort(chosen.begin(), chosen.end(), [](const MeasurementRecord* a, const MeasurementRecord* b) {
    return UtcMicroseconds(a->start) < UtcMicroseconds(b->start);
  });
  report.records = chosen.size();

  for (const MeasurementRecord* r : chosen) {
    AddOnce(report.sites, r->site.value_or(machine_name));
    if (r->outcome != Outcome::NoAddress) AddOnce(report.addresses, r->address);
    report.chart.Add(*r);
    if (CountsForOutages(*r) && LoadFailed(*r)) report.failed_loads.push_back(*r);
  }
  report.interval_us = MedianInterval(chosen);
  report.abort_us = MedianAbortTime(chosen);
  report.outages = FindOutages(chosen);

  const std::int64_t from_us = period.from.WallMicroseconds(), to_us = period.to.WallMicroseconds();
  report.summary = Summarise(chosen, report.outages.addresses, from_us, to_us);

  if (to_us - from_us > kDayUs) {
    for (std::int64_t day = DayStart(from_us); day < to_us; day += kDayUs) {
      std::vector<const MeasurementRecord*> of_day;
      for (const MeasurementRecord* r : chosen) {
        const std::int64_t t = r->start.WallMicroseconds();
        if (t >= day && t < day + kDayUs) of_day.push_back(r);
      }
      DaySummary summary;
      summary.day = LocalDateTimeFromWallMicroseconds(day);
      const std::int64_t lo = std::max(day, from_us), hi = std::min(day + kDayUs, to_us);
      summary.addresses = Summarise(of_day, report.outages.addresses, lo, hi);
      for (const Outage& o : report.outages.connection) {
        const std::int64_t start = o.start.WallMicroseconds(), end = o.end.WallMicroseconds();
        if (start >= hi || (end <= lo && !(start == end && start >= lo))) continue;
        ++summary.connection_outages;
        summary.connection_outage_us += Overlap(start, end, lo, hi);
      }
      report.days.push_back(std::move(summary));
    }
  }
  return report;
}

}  // namespace tarvelin

#include "report/report_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "common/local_time.h"
#include "common/system_clock.h"
#include "stats/address_statistics.h"
#include "stats/percentile.h"

namespace tarvelin {
namespace {

using AddressKey = std::pair<std::optional<std::string>, std::string>;

template <typename T>
void AddOnce(std::vector<T>& list, const T& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// The part of [from, to) that lies in [lo, hi), in microseconds.
std::int64_t Overlap(std::int64_t from, std::int64_t to, std::int64_t lo, std::int64_t hi) {
  return std::max<std::int64_t>(0, std::min(to, hi) - std::max(from, lo));
}

// Whether an outage from start to end reaches into [lo, hi). A single
// failed load has start == end, and still counts where it lies.
bool Reaches(std::int64_t start, std::int64_t end, std::int64_t lo, std::int64_t hi) {
  return start < hi && (end > lo || (start == end && start >= lo));
}

// The summary of each address over the records added, in the order the
// addresses first appear; the outages are added apart (AddOutage).
class SummaryBuilder {
 public:
  void Add(const MeasurementRecord& r) {
    statistics_.Add(r);
    if (r.outcome == Outcome::Loaded && r.first_document_us)
      by_hour_[{r.site, r.address}][static_cast<std::size_t>(r.start.hour)].push_back(
          static_cast<double>(*r.first_document_us) / 1e6);
  }
  bool empty() const { return statistics_.RowCount() == 0; }

  std::vector<AddressSummary> Rows() const {
    std::vector<AddressSummary> rows;
    for (const AddressStatistics& s : statistics_.Rows()) {
      AddressSummary row;
      row.site = s.site;
      row.address = s.address;
      row.loads = s.loads;
      row.succeeded = s.succeeded;
      row.availability = s.success_rate;
      row.first_document_median_s = s.first_document_median_s;
      row.first_document_p90_s = s.first_document_p90_s;
      if (const auto found = by_hour_.find({s.site, s.address}); found != by_hour_.end()) {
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

 private:
  AddressStatisticsModel statistics_;
  // Per address, the first-document times of each hour of the day.
  std::map<AddressKey, std::array<std::vector<double>, 24>> by_hour_;
};

// Adds the address outages that reach into [lo, hi) of the instants to the
// rows of their address, their durations cut to it: as instants, so that
// the night the clocks change counts the time that passed.
void AddAddressOutages(std::vector<AddressSummary>& rows, const std::vector<Outage>& outages, std::int64_t lo,
                       std::int64_t hi) {
  for (const Outage& o : outages) {
    const std::int64_t start = UtcMicroseconds(o.start), end = UtcMicroseconds(o.end);
    if (!Reaches(start, end, lo, hi)) continue;
    for (AddressSummary& row : rows) {
      if (row.site != o.site || row.address != o.address) continue;
      ++row.outages;
      row.outage_us += Overlap(start, end, lo, hi);
    }
  }
}

// The median spacing of an address's consecutive loads within a series,
// from their starts: per (site, series, address).
using LoadStarts = std::map<std::tuple<std::optional<std::string>, std::int64_t, std::string>, std::vector<std::int64_t>>;
std::optional<std::int64_t> MedianInterval(LoadStarts& starts) {
  std::vector<double> spacings;
  for (auto& [key, times] : starts) {
    std::sort(times.begin(), times.end());
    for (std::size_t i = 1; i < times.size(); ++i) spacings.push_back(static_cast<double>(times[i] - times[i - 1]));
  }
  const std::optional<double> median = Percentile(std::move(spacings), 50);
  if (!median) return std::nullopt;
  return static_cast<std::int64_t>(std::llround(*median));
}

std::optional<std::int64_t> MedianAbortTime(std::vector<double> durations) {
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

// The time as the report's zone's clock showed it at that moment.
LocalDateTime InReportZone(const LocalDateTime& t) { return LocalReadingAt(UtcMicroseconds(t)); }

// The instant at which the zone's calendar day of this wall-clock midnight
// begins. Where the clock jumps over midnight the day begins with the
// jump; where midnight comes twice, at the first.
std::int64_t DayBeginsAt(std::int64_t midnight_wall_us) {
  // The offsets a day before and after stand for those on either side of
  // a change near midnight: no zone changes its clock twice within two days.
  std::optional<std::int64_t> begins;
  for (const std::int64_t around : {midnight_wall_us - kDayUs, midnight_wall_us + kDayUs}) {
    const std::int64_t candidate =
        midnight_wall_us - std::int64_t{LocalReadingAt(around).utc_offset_seconds} * kSecondUs;
    if (LocalReadingAt(candidate).WallMicroseconds() >= midnight_wall_us && (!begins || candidate < *begins))
      begins = candidate;
  }
  return begins.value_or(midnight_wall_us -
                         std::int64_t{LocalReadingAt(midnight_wall_us).utc_offset_seconds} * kSecondUs);
}

// Whether the zone's clock was set forward or back on the day of this
// wall-clock midnight.
bool ClockChangedOn(std::int64_t midnight_wall_us) {
  const std::int64_t begins = DayBeginsAt(midnight_wall_us), ends = DayBeginsAt(midnight_wall_us + kDayUs);
  return ends > begins &&
         LocalReadingAt(begins).utc_offset_seconds != LocalReadingAt(ends - 1).utc_offset_seconds;
}

// The days of the report's times that had a clock change, in order.
std::vector<LocalDateTime> ClockChangeDays(const std::set<std::int64_t>& shown_days) {
  std::vector<LocalDateTime> changed;
  for (const std::int64_t day : shown_days)
    if (ClockChangedOn(day)) changed.push_back(LocalDateTimeFromWallMicroseconds(day));
  return changed;
}

}  // namespace

Report BuildReport(const std::vector<const RecordStore*>& stores, const ReportPeriod& period,
                   const std::string& machine_name, const std::optional<std::string>& site) {
  Report report;
  report.period = {InReportZone(period.from), InReportZone(period.to)};
  const ReportPeriod asked = report.period;
  const TimeSpan span = period.Instants();

  // The records chosen, by where they lie, in the order they were
  // measured, so that "first appears" and the appendix read as the
  // measurement went, whatever order the files had.
  struct Chosen {
    std::int64_t start_utc_us;
    std::uint32_t store, index;
  };
  std::vector<Chosen> chosen;
  for (std::uint32_t s = 0; s < stores.size(); ++s) {
    const RecordStore& store = *stores[s];
    for (std::uint32_t i = 0; i < store.size(); ++i) {
      if (site && store.Site(i) != std::optional<std::string_view>(*site)) continue;
      const LocalDateTime start = store.Start(i);
      if (span.Holds(start)) chosen.push_back({UtcMicroseconds(start), s, i});
    }
  }
  std::stable_sort(chosen.begin(), chosen.end(),
                   [](const Chosen& a, const Chosen& b) { return a.start_utc_us < b.start_utc_us; });
  report.records = chosen.size();
  // The days whose times the report shows: those of the span's ends, of
  // the records and of the outages' ends.
  std::set<std::int64_t> shown_days;
  if (chosen.empty()) {
    shown_days = {DayStart(report.period.from.WallMicroseconds()), DayStart(report.period.to.WallMicroseconds())};
    report.clock_change_days = ClockChangeDays(shown_days);
    report.utc_offsets = {report.period.from.utc_offset_seconds};
    AddOnce(report.utc_offsets, report.period.to.utc_offset_seconds);
    return report;
  }

  // A period wider than the records is cut to the days that hold them.
  // Both ends of the cut lie at midnight, so that a report of a day or a
  // few hours keeps the span asked for.
  const auto& first = chosen.front();
  {
    const LocalDateTime start = InReportZone(stores[first.store]->Start(first.index));
    const std::int64_t midnight = DayBeginsAt(DayStart(start.WallMicroseconds()));
    if (midnight > span.from_utc_us) report.period.from = LocalReadingAt(midnight);
  }
  report.utc_offsets.push_back(report.period.from.utc_offset_seconds);

  SummaryBuilder whole;
  std::map<std::int64_t, SummaryBuilder> days;  // by the zone's midnight (wall clock) of the records' starts
  LoadStarts load_starts;
  std::vector<double> abort_durations;
  std::optional<LocalDateTime> last_end;
  for (const Chosen& c : chosen) {
    MeasurementRecord r = stores[c.store]->At(c.index);
    const int measured_offset = r.start.utc_offset_seconds;
    r.series = InReportZone(r.series);
    r.start = InReportZone(r.start);
    r.end = InReportZone(r.end);
    if (r.start.utc_offset_seconds != measured_offset) AddOnce(report.other_zone_offsets, measured_offset);
    AddOnce(report.utc_offsets, r.start.utc_offset_seconds);
    AddOnce(report.sites, r.site.value_or(machine_name));
    if (r.outcome != Outcome::NoAddress) {
      AddOnce(report.addresses, r.address);
      load_starts[{r.site, UtcMicroseconds(r.series), r.address}].push_back(UtcMicroseconds(r.start));
    }
    if (r.outcome == Outcome::Aborted) abort_durations.push_back(static_cast<double>(r.duration_us));
    report.chart.Add(r);
    if (CountsForOutages(r) && LoadFailed(r)) report.failed_loads.push_back(r);
    whole.Add(r);
    days[DayStart(r.start.WallMicroseconds())].Add(r);
    // A clock set back can end a load before it began.
    const LocalDateTime& end = UtcMicroseconds(r.end) > UtcMicroseconds(r.start) ? r.end : r.start;
    if (!last_end || UtcMicroseconds(end) > UtcMicroseconds(*last_end)) last_end = end;
  }
  {
    const std::int64_t midnight = DayBeginsAt(DayStart(last_end->WallMicroseconds()) + kDayUs);
    if (midnight < span.to_utc_us) report.period.to = LocalReadingAt(midnight);
  }
  AddOnce(report.utc_offsets, report.period.to.utc_offset_seconds);
  report.interval_us = MedianInterval(load_starts);
  report.abort_us = MedianAbortTime(std::move(abort_durations));

  // The outages: per site, series by series and pass by pass; a stable
  // sort keeps the measured order of a pass's loads where their starts tie.
  // The time order is not needed any more: the same list is sorted anew.
  std::vector<Chosen> by_pass = std::move(chosen);
  std::stable_sort(by_pass.begin(), by_pass.end(), [&](const Chosen& a, const Chosen& b) {
    const RecordStore::Identity x = stores[a.store]->IdentityOf(a.index), y = stores[b.store]->IdentityOf(b.index);
    return std::tie(x.site, x.series_utc_us, x.pass, a.start_utc_us) <
           std::tie(y.site, y.series_utc_us, y.pass, b.start_utc_us);
  });
  OutageTracker tracker;
  for (const Chosen& c : by_pass) tracker.Add(stores[c.store]->At(c.index));
  by_pass = {};
  tracker.EndPass();
  report.outages = {tracker.ConnectionOutages(), tracker.AddressOutages()};
  for (std::vector<Outage>* outages : {&report.outages.connection, &report.outages.addresses}) {
    for (Outage& o : *outages) {
      o.start = InReportZone(o.start);
      o.end = InReportZone(o.end);
    }
  }
  const auto by_start = [](const Outage& a, const Outage& b) {
    return UtcMicroseconds(a.start) < UtcMicroseconds(b.start);
  };
  std::stable_sort(report.outages.connection.begin(), report.outages.connection.end(), by_start);
  std::stable_sort(report.outages.addresses.begin(), report.outages.addresses.end(), by_start);

  const std::int64_t from_us = UtcMicroseconds(report.period.from), to_us = UtcMicroseconds(report.period.to);
  report.summary = whole.Rows();
  AddAddressOutages(report.summary, report.outages.addresses, from_us, to_us);

  shown_days.insert(DayStart(report.period.from.WallMicroseconds()));
  shown_days.insert(DayStart(report.period.to.WallMicroseconds()));
  for (const auto& [day, builder] : days) shown_days.insert(day);
  for (const std::vector<Outage>* outages : {&report.outages.connection, &report.outages.addresses}) {
    for (const Outage& o : *outages) {
      shown_days.insert(DayStart(o.start.WallMicroseconds()));
      shown_days.insert(DayStart(o.end.WallMicroseconds()));
    }
  }
  report.clock_change_days = ClockChangeDays(shown_days);

  // Day by day where more than a day of the clock was asked for, with the
  // days that hold records.
  if (asked.to.WallMicroseconds() - asked.from.WallMicroseconds() > kDayUs) {
    std::optional<std::int64_t> previous;
    for (const auto& [day, builder] : days) {
      if (previous && day - *previous > kDayUs) {
        DaySummary empty;
        empty.day = LocalDateTimeFromWallMicroseconds(*previous + kDayUs);
        empty.empty_days = static_cast<int>((day - *previous) / kDayUs - 1);
        report.days.push_back(std::move(empty));
      }
      previous = day;
      DaySummary summary;
      summary.day = LocalDateTimeFromWallMicroseconds(day);
      summary.addresses = builder.Rows();
      report.days.push_back(std::move(summary));
    }
    // Each outage to the days with records it reaches into: a long outage
    // visits only the days that hold records, not every day it spans. The
    // days are found by the zone's clock, their parts of it measured in
    // instants, so that the day the clocks change counts the time that
    // passed.
    const auto days_reached = [&](const Outage& o, auto&& add) {
      const std::int64_t start = UtcMicroseconds(o.start), end = UtcMicroseconds(o.end);
      const std::int64_t last_day = DayStart(std::max(o.start.WallMicroseconds(), o.end.WallMicroseconds()));
      const auto before = [](const DaySummary& d, std::int64_t t) { return d.day.WallMicroseconds() < t; };
      for (auto day = std::lower_bound(report.days.begin(), report.days.end(), DayStart(o.start.WallMicroseconds()),
                                       before);
           day != report.days.end() && day->day.WallMicroseconds() <= last_day; ++day) {
        if (day->empty_days > 0) continue;
        const std::int64_t midnight = day->day.WallMicroseconds();
        const std::int64_t lo = std::max(DayBeginsAt(midnight), from_us),
                           hi = std::min(DayBeginsAt(midnight + kDayUs), to_us);
        if (Reaches(start, end, lo, hi)) add(*day, Overlap(start, end, lo, hi));
      }
    };
    for (const Outage& o : report.outages.connection)
      days_reached(o, [](DaySummary& day, std::int64_t us) {
        ++day.connection_outages;
        day.connection_outage_us += us;
      });
    for (const Outage& o : report.outages.addresses)
      days_reached(o, [&o](DaySummary& day, std::int64_t us) {
        for (AddressSummary& row : day.addresses) {
          if (row.site != o.site || row.address != o.address) continue;
          ++row.outages;
          row.outage_us += us;
        }
      });
  }
  return report;
}

Report BuildReport(const std::vector<MeasurementRecord>& records, const ReportPeriod& period,
                   const std::string& machine_name) {
  RecordStore store;
  store.Reserve(records.size());
  for (const MeasurementRecord& r : records) store.Add(r);
  return BuildReport({&store}, period, machine_name);
}

}  // namespace tarvelin

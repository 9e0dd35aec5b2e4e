/*
 * Finds outages by replaying load records per site: Add notices a new series or pass by comparing
 * the record with the site's stored series and pass, and closes the old one first. ClosePass folds
 * a pass in which every counting load failed into the site's connection outage, while CloseSeries
 * also ends every open outage as MeasurementStopped. Failed loads open or grow address outages at
 * once, and a successful load ends both the address's and the site's open outage. Outages live in
 * two vectors that are never shrunk, and the site states keep indices into them. FindOutages sorts
 * the records, replays them and closes only the last pass, so what is still open stays Ongoing.
 */
#include "outage/outages.h"

#include <algorithm>
#include <tuple>

namespace tarvelin {

namespace {

// Linear search: the lists are short and keep their first-seen order.
template <typename T>
void AddOnce(std::vector<T>& list, const T& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

FailureKind KindOf(const MeasurementRecord& record) {
  return record.failure ? record.failure->kind : FailureKind::NoAnswer;
}

// A load's end, never before its start (a clock set back meanwhile).
LocalDateTime EndOf(const MeasurementRecord& record) {
  // For example, a start at 10:00:05 and an end at 10:00:03 give 10:00:05, so the duration is 0.
  return record.end.WallMicroseconds() < record.start.WallMicroseconds() ? record.start : record.end;
}

}  // namespace

// For example, 02:50 at +02:00 to 02:10 at +01:00 is 00:50 to 01:10 UTC, 20 minutes, although the
// wall clock shows minus 40.
std::int64_t Outage::DurationMicroseconds() const {
  // Between instants: across the night the clocks change, the wall clock
  // moves an hour more or less than the time that passed.
  return std::max<std::int64_t>(0, UtcMicroseconds(end) - UtcMicroseconds(start));
}

bool CountsForOutages(const MeasurementRecord& record) {
  return record.outcome == Outcome::Loaded || record.outcome == Outcome::Aborted;
}

std::vector<OutageChange> OutageTracker::Add(const MeasurementRecord& record) {
  std::vector<OutageChange> changes;
  SiteState& site = sites_[record.site];
  site.name = record.site;
  const std::int64_t series_us = record.series.WallMicroseconds();
  // A site's first record, or its first after CloseSeries, has no series yet and closes nothing; a
  // new series closes the pass as part of CloseSeries.
  if (site.series_us && *site.series_us != series_us) {
    CloseSeries(site, changes);
  } else if (site.series_us && site.pass != record.pass) {
    ClosePass(site, changes);
  }
  // Taken over even for a record that does not count, so a cancelled load of the next pass still
  // closes the previous one.
  site.series_us = series_us;
  site.pass = record.pass;
  if (!CountsForOutages(record)) return changes;

  // The first counting load of a pass resets what the pass collects; any success then clears
  // pass_all_failed.
  if (!site.pass_has_loads) {
    site.pass_has_loads = true;
    site.pass_all_failed = true;
    site.pass_start = record.start;
    site.pass_end = EndOf(record);
    site.pass_failed_addresses.clear();
    site.pass_kinds.clear();
    site.pass_picture.reset();
  } else {
    // Loads need not arrive in start order, so the window spans the earliest start to the latest
    // end.
    if (record.start.WallMicroseconds() < site.pass_start.WallMicroseconds()) site.pass_start = record.start;
    if (EndOf(record).WallMicroseconds() > site.pass_end.WallMicroseconds()) site.pass_end = EndOf(record);
  }

  AddressState& address = site.addresses[record.address];
  if (LoadFailed(record)) {
    const FailureKind kind = KindOf(record);
    AddOnce(site.pass_failed_addresses, record.address);
    AddOnce(site.pass_kinds, kind);
    // A record without a snapshot leaves the picture empty for a later failed load to fill.
    if (!site.pass_picture) site.pass_picture = record.snapshot;
    if (address.open) {
      Outage& outage = address_outages_[*address.open];
      ++outage.failed_loads;
      outage.end = EndOf(record);
      AddOnce(outage.kinds, kind);
      if (!outage.first_picture) outage.first_picture = record.snapshot;
      changes.push_back({OutageChange::Kind::Grew, outage});
    } else {
      Outage outage;
      outage.scope = OutageScope::Address;
      outage.site = record.site;
      outage.address = record.address;
      outage.start = record.start;
      outage.end = EndOf(record);
      outage.failed_loads = 1;
      outage.addresses = {record.address};
      outage.kinds = {kind};
      outage.first_picture = record.snapshot;
      // The size before push_back is the new outage's index, and it stays valid because nothing is
      // ever removed.
      address.open = address_outages_.size();
      address_outages_.push_back(outage);
      changes.push_back({OutageChange::Kind::Began, std::move(outage)});
    }
    // The connection outage is not touched here: it grows only by whole passes, in ClosePass.
    return changes;
  }

  site.pass_all_failed = false;
  // Both outages end at this load's start, as Recovered.
  if (address.open) {
    Outage& outage = address_outages_[*address.open];
    outage.end = record.start;
    outage.how_it_ended = OutageEnd::Recovered;
    address.open.reset();
    changes.push_back({OutageChange::Kind::Ended, outage});
  }
  if (site.open_connection) {
    Outage& outage = connection_outages_[*site.open_connection];
    outage.end = record.start;
    outage.how_it_ended = OutageEnd::Recovered;
    site.open_connection.reset();
    changes.push_back({OutageChange::Kind::Ended, outage});
  }
  return changes;
}

// Adds a pass in which every load failed to the site's open connection
// outage, or begins one; the outage's index.
std::size_t OutageTracker::AddDownPass(const SiteState& site, std::vector<Outage>& outages) {
  // failed_loads counts passes here; being static, it can also grow a copy of the outages.
  if (site.open_connection) {
    Outage& outage = outages[*site.open_connection];
    ++outage.failed_loads;
    outage.end = site.pass_end;
    for (const std::string& address : site.pass_failed_addresses) AddOnce(outage.addresses, address);
    for (FailureKind kind : site.pass_kinds) AddOnce(outage.kinds, kind);
    if (!outage.first_picture) outage.first_picture = site.pass_picture;
    return *site.open_connection;
  }
  Outage outage;
  outage.scope = OutageScope::Connection;
  outage.site = site.name;
  outage.start = site.pass_start;
  outage.end = site.pass_end;
  outage.failed_loads = 1;
  outage.addresses = site.pass_failed_addresses;
  outage.kinds = site.pass_kinds;
  outage.first_picture = site.pass_picture;
  outages.push_back(std::move(outage));
  return outages.size() - 1;
}

void OutageTracker::ClosePass(SiteState& site, std::vector<OutageChange>& changes) {
  // A pass without counting loads is not down, and it leaves an open connection outage open as
  // well.
  const bool down = site.pass_has_loads && site.pass_all_failed;
  site.pass_has_loads = false;
  if (!down) return;
  // Read before open_connection is assigned below.
  const bool grew = site.open_connection.has_value();
  site.open_connection = AddDownPass(site, connection_outages_);
  changes.push_back({grew ? OutageChange::Kind::Grew : OutageChange::Kind::Began,
                     connection_outages_[*site.open_connection]});
}

void OutageTracker::CloseSeries(SiteState& site, std::vector<OutageChange>& changes) {
  // The last pass is closed first, so an all-failed pass still joins the outage before it ends as
  // MeasurementStopped at the last failed end.
  ClosePass(site, changes);
  for (auto& [name, address] : site.addresses) {
    if (!address.open) continue;
    Outage& outage = address_outages_[*address.open];
    outage.how_it_ended = OutageEnd::MeasurementStopped;
    address.open.reset();
    changes.push_back({OutageChange::Kind::Ended, outage});
  }
  if (site.open_connection) {
    Outage& outage = connection_outages_[*site.open_connection];
    outage.how_it_ended = OutageEnd::MeasurementStopped;
    site.open_connection.reset();
    changes.push_back({OutageChange::Kind::Ended, outage});
  }
  // Clearing the series lets the site's next record start afresh without closing anything again.
  site.addresses.clear();
  site.series_us.reset();
  site.pass = 0;
}

std::vector<OutageChange> OutageTracker::EndPass() {
  std::vector<OutageChange> changes;
  for (auto& [name, site] : sites_) ClosePass(site, changes);
  return changes;
}

std::vector<OutageChange> OutageTracker::EndSeries() {
  std::vector<OutageChange> changes;
  for (auto& [name, site] : sites_) CloseSeries(site, changes);
  return changes;
}

std::vector<Outage> OutageTracker::ConnectionOutages() const { return connection_outages_; }

std::vector<Outage> OutageTracker::ConnectionOutagesWithPassEnded() const {
  std::vector<Outage> outages = connection_outages_;
  for (const auto& [name, site] : sites_) {
    // Applies to the copy only: an open outage's copy grows, or a new one is appended.
    if (site.pass_has_loads && site.pass_all_failed) AddDownPass(site, outages);
  }
  return outages;
}

std::vector<Outage> OutageTracker::AddressOutages() const { return address_outages_; }

std::optional<Outage> OutageTracker::OpenConnectionOutage(const std::optional<std::string>& site) const {
  const auto found = sites_.find(site);
  if (found == sites_.end() || !found->second.open_connection) return std::nullopt;
  return connection_outages_[*found->second.open_connection];
}

OutageList FindOutages(const std::vector<const MeasurementRecord*>& records) {
  std::vector<const MeasurementRecord*> sorted = records;
  // Per site, series by series and pass by pass; a stable sort keeps the
  // measured order of a pass's loads where their starts tie.
  std::stable_sort(sorted.begin(), sorted.end(), [](const MeasurementRecord* a, const MeasurementRecord* b) {
    // A site of nullopt sorts before every named site; within a site, series, pass and start
    // decide.
    return std::make_tuple(a->site, a->series.WallMicroseconds(), a->pass, a->start.WallMicroseconds()) <
           std::make_tuple(b->site, b->series.WallMicroseconds(), b->pass, b->start.WallMicroseconds());
  });
  OutageTracker tracker;
  for (const MeasurementRecord* record : sorted) tracker.Add(*record);
  // Only the pass is closed, not the series, so outages still open stay Ongoing.
  tracker.EndPass();
  OutageList list{tracker.ConnectionOutages(), tracker.AddressOutages()};
  const auto by_start = [](const Outage& a, const Outage& b) {
    return a.start.WallMicroseconds() < b.start.WallMicroseconds();
  };
  std::stable_sort(list.connection.begin(), list.connection.end(), by_start);
  std::stable_sort(list.addresses.begin(), list.addresses.end(), by_start);
  return list;
}

}  // namespace tarvelin

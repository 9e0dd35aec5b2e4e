#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chart/chart_model.h"
#include "common/local_time.h"
#include "history/history_reader.h"
#include "outage/outages.h"
#include "record/measurement_record.h"
#include "record/record_store.h"

namespace tarvelin {

// What an outage report shows, worked out from the records of a span; the
// PDF and the outage CSV are written from it.

// The report's span as wall-clock readings with their zone's offsets, so
// that the header can name them and the records can be chosen by instant.
// In a Report, as every time of it, read on the clock of the report's zone.
struct ReportPeriod {
  LocalDateTime from;
  LocalDateTime to;

  TimeSpan Instants() const { return TimeSpan::Between(from, to); }
};

// One address's loads in the span. A load, a success and the times are
// counted as the Statistik page counts them (AddressStatistics).
struct AddressSummary {
  std::optional<std::string> site;
  std::string address;
  int loads = 0;
  int succeeded = 0;
  std::optional<double> availability;  // succeeded / loads, 0..1; nullopt without loads
  int outages = 0;
  std::int64_t outage_us = 0;  // the outages' durations added up
  std::optional<double> first_document_median_s;
  std::optional<double> first_document_p90_s;
  // The hour of the day (0..23) whose loads took longest to their first
  // document, by median, and that median; nullopt without timed loads.
  std::optional<int> slowest_hour;
  std::optional<double> slowest_hour_median_s;
};

// One calendar day of the report's zone that holds records: its addresses
// as above, counted within the day, and the connection's outages that
// reach into it, their durations cut to the day (23 or 25 hours long where
// the clocks change). Days without records between two that
// hold some are one entry together: empty_days of them from day on, with
// no addresses.
struct DaySummary {
  LocalDateTime day;  // its midnight
  std::vector<AddressSummary> addresses;
  int connection_outages = 0;
  std::int64_t connection_outage_us = 0;
  int empty_days = 0;
};

// Every time of a report is read on the clock of one zone, the local one of
// the machine that writes it (TZ, else /etc/localtime), whatever zone the
// records were measured in: a box that writes UTC is listed beside the
// local records at the moments its loads happened.
struct Report {
  ReportPeriod period;
  // The zone's offsets from UTC over the span, in the order they came.
  std::vector<int> utc_offsets;
  // The days shown (their midnights) on which the zone's clock was set
  // forward or back: there a time needs its offset to say which moment it
  // was, as the hour after a setback comes twice. In order.
  std::vector<LocalDateTime> clock_change_days;
  // The offsets of records measured in another zone than the report's at
  // their moment, in the order first seen; their times are read anew.
  std::vector<int> other_zone_offsets;
  // The sites the records name, in the order they appear; the machine's
  // name stands for records that name none.
  std::vector<std::string> sites;
  std::vector<std::string> addresses;  // in the order they first appear
  std::size_t records = 0;             // in the span
  // How far apart an address was loaded: the median time from one load of
  // an address to its next in the same series (the record does not keep
  // the interval). nullopt when no address was loaded twice in a series.
  std::optional<std::int64_t> interval_us;
  // The abort time, as the loads that ran into it show it: their median
  // duration, to the whole second. nullopt when none ran into it, or when
  // they were stopped at once.
  std::optional<std::int64_t> abort_us;
  std::vector<AddressSummary> summary;  // in the order of addresses
  OutageList outages;
  // For a span over one day, one entry per calendar day of the zone that
  // holds records and one per run of days between them that holds none;
  // empty otherwise.
  std::vector<DaySummary> days;
  // The failed loads (LoadFailed), in time order.
  std::vector<MeasurementRecord> failed_loads;
  // The records of the span as the chart draws them.
  ChartData chart;
  // Where the records' pictures lie (the folder of their journals); ""
  // when not known: the appendix then names the pictures without them.
  std::string pictures_folder;
};

// The report of those records of the stores whose start lies in the
// period, and, with a site given, that name that site. The machine's name
// stands for records that name no site. The records stay where they lie:
// each is made from its store when it is counted and let go. A period
// that reaches beyond the records is cut to them (from the first start to
// the last end), so "everything" from a clock that once stood at 1970 is a
// report of the days that hold records, not of every day since. The work
// is that of sorting the records by time.
Report BuildReport(const std::vector<const RecordStore*>& stores, const ReportPeriod& period,
                   const std::string& machine_name, const std::optional<std::string>& site = std::nullopt);
// The same for records at hand (a few, as tests have them).
Report BuildReport(const std::vector<MeasurementRecord>& records, const ReportPeriod& period,
                   const std::string& machine_name);

}  // namespace tarvelin

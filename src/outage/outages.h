#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/local_time.h"
#include "record/measurement_record.h"

namespace tarvelin {

// When the line or an address was down, as the loads that bound it say.
//
// - A load that counts is one that ran to its end (Loaded or Aborted); a
//   cancelled load and an empty line say nothing about the connection and
//   are passed over. It failed when it was aborted or names a failure, as
//   in the statistics: a 404 page failed too.
// - An address is down from its first failed load until its next
//   successful one. A single failed load is a short outage too.
// - The connection is down over the passes in which every load that
//   counts failed, from the first such pass until the first successful
//   load after it.
// - An outage's start is its first failed load's start, its end the first
//   successful load's start: both are times of loads, so either end is
//   exact to one interval of the series and no better.
// - Outages do not cross from one series to the next: the program was
//   stopped in between, and nothing is known of that time. An outage still
//   open when its series ended (a new series began) ends as
//   MeasurementStopped, at its last failed load's end; one still open at
//   the last record is Ongoing ("dauert an").
// - Each site is its own connection: records of several sites are tracked
//   apart, however they are interleaved.

enum class OutageScope { Connection, Address };

enum class OutageEnd {
  Recovered,           // a load succeeded: end is its start
  Ongoing,             // nothing succeeded yet
  MeasurementStopped,  // the series ended first: end is the last failed load's end
};

struct Outage {
  OutageScope scope = OutageScope::Address;
  std::optional<std::string> site;  // the records' site; nullopt for the window's own
  std::string address;  // the address; empty for the connection
  LocalDateTime start;  // the first failed load's start
  // The first successful load's start (Recovered), the last failed load's
  // end (MeasurementStopped, and while Ongoing: as far as is known).
  LocalDateTime end;
  OutageEnd how_it_ended = OutageEnd::Ongoing;
  // The failed loads of the address, or the failed passes of the connection.
  int failed_loads = 0;
  // The addresses that failed in it, in the order they first failed; for an
  // address outage only that address.
  std::vector<std::string> addresses;
  // The failure kinds seen, in the order first seen; an aborted load that
  // names no failure counts as NoAnswer.
  std::vector<FailureKind> kinds;
  // The picture (the record's snapshot) of its first failed load that has
  // one; nullopt when none has.
  std::optional<std::string> first_picture;

  // end - start as instants (their offsets applied), never negative.
  std::int64_t DurationMicroseconds() const;

  friend bool operator==(const Outage&, const Outage&) = default;
};

// Whether a record counts by the rules above; whether it failed is the
// record's own LoadFailed.
bool CountsForOutages(const MeasurementRecord& record);

// What changed with a record or at a pass's end, for whoever reacts to it
// as it happens (a notification): the outage as it stands after the change.
struct OutageChange {
  enum class Kind {
    Began,  // its first failed load (address) or pass (connection)
    Grew,   // one more failed load or pass
    Ended,  // recovered, or the measurement stopped: see outage.how_it_ended
  };
  Kind kind = Kind::Began;
  Outage outage;
};

// Follows the records as they are measured and keeps the outages. Feed
// each site's records in the order they were measured; a record of another
// series or pass than the last one closes the last pass. A live series
// calls EndPass when a pass is complete, so that a connection outage is
// known before the next pass begins.
class OutageTracker {
 public:
  // The changes this record made, in order.
  std::vector<OutageChange> Add(const MeasurementRecord& record);
  // The current pass of every site is complete.
  std::vector<OutageChange> EndPass();
  // The series of every site ended: its open outages end as
  // MeasurementStopped.
  std::vector<OutageChange> EndSeries();

  // All outages so far, ended and open, each scope in order of start.
  std::vector<Outage> ConnectionOutages() const;
  std::vector<Outage> AddressOutages() const;
  // The connection's outages as if the current pass were complete: a pass
  // in which every load so far failed counts as down while it runs.
  std::vector<Outage> ConnectionOutagesWithPassEnded() const;
  // Open outages at this moment.
  std::optional<Outage> OpenConnectionOutage(const std::optional<std::string>& site = std::nullopt) const;

 private:
  struct AddressState {
    std::optional<std::size_t> open;  // index into address_outages_
  };
  struct SiteState {
    std::optional<std::string> name;
    std::optional<std::int64_t> series_us;  // the series of the last record
    int pass = 0;
    bool pass_has_loads = false;
    bool pass_all_failed = true;
    LocalDateTime pass_start, pass_end;
    std::vector<std::string> pass_failed_addresses;
    std::vector<FailureKind> pass_kinds;
    std::optional<std::string> pass_picture;  // the pass's first picture of a failed load
    std::optional<std::size_t> open_connection;  // index into connection_outages_
    std::map<std::string, AddressState> addresses;
  };

  static std::size_t AddDownPass(const SiteState& site, std::vector<Outage>& outages);
  void ClosePass(SiteState& site, std::vector<OutageChange>& changes);
  void CloseSeries(SiteState& site, std::vector<OutageChange>& changes);

  std::map<std::optional<std::string>, SiteState> sites_;
  std::vector<Outage> connection_outages_;
  std::vector<Outage> address_outages_;
};

// The outages of a set of records in any order: sorted per site by series,
// pass and start, then tracked. Open outages at the end stay Ongoing.
struct OutageList {
  std::vector<Outage> connection;  // in order of start
  std::vector<Outage> addresses;   // in order of start
};
OutageList FindOutages(const std::vector<const MeasurementRecord*>& records);

}  // namespace tarvelin

/*
 * Turns recorded measurements into outage notices. While a series runs, each record and each pass
 * end go through an OutageTracker, and its changes keep one open outage per address and one per
 * site's connection. At each pass end, unreported outages that reached the failure threshold send
 * down notices, and a reported outage that recovers sends an up notice. Starting or ending a
 * series drops all of this.
 */
#include "alerts/alert_watcher.h"

#include <algorithm>

#include "common/counted_text.h"
#include "record/result_text.h"

namespace tarvelin {

namespace {

// Joins the kinds' texts with ", " in their stored order; no kinds give an empty text.
std::string KindsText(const std::vector<FailureKind>& kinds) {
  std::string text;
  for (FailureKind kind : kinds) text += (text.empty() ? "" : ", ") + FailureKindText(kind);
  return text;
}

// "Verbindung gestört" alone for the window's own series; a named site
// after it, so a desk that watches several can tell them apart.
std::string Titled(std::string title, const std::optional<std::string>& site) {
  return site ? title + " – " + *site : title;
}

}  // namespace

std::string DowntimeText(std::int64_t microseconds) {
  // Negative lengths count as zero, and seconds are truncated. Only the step to minutes rounds:
  // 89.9 s truncates to 89 s, and (89 + 30) / 60 gives 1 minute, while 90 s gives 2.
  const std::int64_t seconds = std::max<std::int64_t>(0, microseconds) / 1'000'000;
  if (seconds < 60) return Counted(seconds, "Sekunde", "Sekunden");
  const std::int64_t minutes = (seconds + 30) / 60;
  if (minutes < 60) return Counted(minutes, "Minute", "Minuten");
  // Hours and days cut the rounded minutes down: 3599 s rounds to 60 minutes and reads as one hour
  // with no minute part.
  const std::int64_t hours = minutes / 60;
  if (hours < 24) {
    const std::string text = Counted(hours, "Stunde", "Stunden");
    return minutes % 60 == 0 ? text : text + " und " + Counted(minutes % 60, "Minute", "Minuten");
  }
  const std::string text = Counted(hours / 24, "Tag", "Tagen");
  return hours % 24 == 0 ? text : text + " und " + Counted(hours % 24, "Stunde", "Stunden");
}

void AlertWatcher::SetFailuresBeforeAlert(int failures) {
  failures_before_alert_ = std::clamp(failures, 1, kMaxFailuresBeforeAlert);
}

void AlertWatcher::SeriesStarted(const LocalDateTime&) {
  running_ = true;
  tracker_ = OutageTracker();
  addresses_.clear();
  connections_.clear();
}

void AlertWatcher::SeriesEnded() {
  // What was down when the user stopped stays unanswered: nobody knows
  // when it came back, and a stop is no recovery.
  running_ = false;
  tracker_ = OutageTracker();
  addresses_.clear();
  connections_.clear();
}

void AlertWatcher::Recorded(const RecordedMeasurement& measurement) {
  if (running_) Follow(tracker_.Add(measurement.Record()));
}

void AlertWatcher::PassEnded(int) {
  if (!running_) return;
  Follow(tracker_.EndPass());
  ReportWhatIsDown();
}

void AlertWatcher::Follow(const std::vector<OutageChange>& changes) {
  for (const OutageChange& change : changes) {
    const Outage& outage = change.outage;
    if (outage.scope == OutageScope::Address) {
      const AddressKey key{outage.site, outage.address};
      // Any change other than an end stores the tracker's latest view. The entry is created on its
      // first change and keeps its reported flag.
      if (change.kind != OutageChange::Kind::Ended) {
        addresses_[key].outage = outage;
        continue;
      }
      // An end for an outage not held here is ignored.
      if (const auto found = addresses_.find(key); found != addresses_.end()) {
        Ended(outage, found->second);
        addresses_.erase(found);
      }
    } else {
      if (change.kind != OutageChange::Kind::Ended) {
        connections_[outage.site].outage = outage;
        continue;
      }
      if (const auto found = connections_.find(outage.site); found != connections_.end()) {
        Ended(outage, found->second);
        connections_.erase(found);
      }
    }
  }
}

void AlertWatcher::Ended(const Outage& outage, const Watched& watched) {
  // Only an outage whose down notice went out gets an up notice, and only when it ended by
  // recovery.
  if (!watched.reported || outage.how_it_ended != OutageEnd::Recovered) return;
  const std::string after = " wieder erreichbar nach " + DowntimeText(outage.DurationMicroseconds());
  if (outage.scope == OutageScope::Connection)
    return Send({AlertNotice::Kind::ConnectionUp, outage.site, "", Titled("Verbindung wieder da", outage.site),
                 "Verbindung" + after});
  Send({AlertNotice::Kind::AddressUp, outage.site, outage.address, Titled("Wieder erreichbar", outage.site),
        outage.address + after});
}

void AlertWatcher::ReportWhatIsDown() {
  // The connection first: the addresses it covers stay quiet.
  for (auto& [site, watched] : connections_) {
    if (watched.reported || watched.outage.failed_loads < failures_before_alert_) continue;
    Send({AlertNotice::Kind::ConnectionDown, site, "", Titled("Verbindung gestört", site),
          "Keine Adresse erreichbar: " + KindsText(watched.outage.kinds)});
    // While alerts are off nothing is sent and the flag stays false, so switching them on reports
    // a still-open outage at the next pass end.
    watched.reported = enabled_;
  }
  for (auto& [key, watched] : addresses_) {
    if (watched.reported || watched.outage.failed_loads < failures_before_alert_) continue;
    const auto connection = connections_.find(key.first);
    // Relies on the connection loop having run first: an address whose site's connection was
    // reported, in this or an earlier pass, stays quiet.
    if (connection != connections_.end() && connection->second.reported) continue;
    Send({AlertNotice::Kind::AddressDown, key.first, key.second, Titled("Nicht erreichbar", key.first),
          key.second + " – " + KindsText(watched.outage.kinds)});
    watched.reported = enabled_;
  }
}

void AlertWatcher::Send(AlertNotice notice) {
  if (enabled_) sink_.Notify(notice);
}

}  // namespace tarvelin

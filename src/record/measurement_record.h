#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/local_time.h"
#include "record/load_details.h"

namespace tarvelin {

// How the measurement of an address ended.
enum class Outcome {
  Loaded,     // a document arrived
  Aborted,    // the abort time ran out first
  Cancelled,  // the series was cancelled (or the window closed) meanwhile
  NoAddress,  // the list's line was empty
};

enum class FailureKind { Dns, Refused, Tls, Http, BlockedPort, NoAnswer, Other };

// The names the record's files use: "loaded", ... and "dns", "blocked_port", ...
const char* OutcomeName(Outcome outcome);
const char* FailureKindName(FailureKind kind);

struct Failure {
  FailureKind kind = FailureKind::Other;
  std::string detail;  // the engine's message or the status line; "" when there is none

  friend bool operator==(const Failure&, const Failure&) = default;
};

// Where the top document's time went, as consecutive segments of its
// Navigation Timing, in microseconds (the engine gives whole ms). nullopt
// where the engine hid a point or a segment would run backwards; 0 where
// the step took no time or did not happen (no redirect, a reused
// connection, no TLS on plain http).
struct LoadPhases {
  std::optional<std::int64_t> redirect_us;  // redirectEnd - redirectStart
  std::optional<std::int64_t> dns_us;  // domainLookupEnd - domainLookupStart
  std::optional<std::int64_t> connect_us;  // TCP: (secureConnectionStart or connectEnd) - connectStart
  std::optional<std::int64_t> tls_us;  // connectEnd - secureConnectionStart
  std::optional<std::int64_t> request_to_first_byte_us;  // responseStart - requestStart
  std::optional<std::int64_t> response_us;  // responseEnd - responseStart
  std::optional<std::int64_t> dom_content_loaded_us;  // domContentLoadedEventEnd - responseEnd
  std::optional<std::int64_t> load_event_us;  // loadEventEnd - domContentLoadedEventEnd

  friend bool operator==(const LoadPhases&, const LoadPhases&) = default;
};

// What the series measures of one address with its own clocks. Durations
// are on the monotonic clock, in microseconds from the address's start.
struct AddressMeasurement {
  LocalDateTime series_start;
  int pass = 1;   // 1 for the series' first pass
  int index = 0;  // the address's line in the list, 0 for the first
  std::string address;
  LocalDateTime start;
  LocalDateTime end;
  Outcome outcome = Outcome::Loaded;
  std::int64_t duration_us = 0;  // what the end line shows, before it cuts to seconds
  std::optional<std::int64_t> first_document_us;  // to the first document (page or frame)
  std::optional<std::int64_t> page_load_us;  // to the top document's load event
};

// A page decides how long its title is; the record keeps this many
// characters (code points) of it, enough for any real title.
inline constexpr std::size_t kRecordTitleMaxChars = 4096;

// One record per address and pass. Every optional is written as null when
// it holds nothing: not known, not applicable, or not measured.
struct MeasurementRecord {
  LocalDateTime series;
  int pass = 1;
  int index = 0;
  std::string address;
  LocalDateTime start;
  LocalDateTime end;
  Outcome outcome = Outcome::Loaded;
  std::int64_t duration_us = 0;
  std::optional<std::int64_t> first_document_us;
  std::optional<std::int64_t> page_load_us;
  LoadPhases phases;
  std::optional<int> redirects;
  std::optional<std::string> protocol;
  std::optional<std::int64_t> transfer_bytes;  // the top document and all its subresources
  std::optional<int> resources;
  std::optional<int> http_status;
  std::optional<std::string> final_url;
  std::optional<std::string> title;  // at most kRecordTitleMaxChars
  bool title_cut = false;  // the page's title was longer and is cut
  std::optional<Failure> failure;
  // Where the measurement ran, as its operator names it (a headless run's
  // --site); nullopt when nobody said.
  std::optional<std::string> site;
  // From the navigation's start, as the phases: when the page first drew
  // text or an image, and its largest such element (only where the engine
  // reports that). nullopt when it never painted while measured.
  std::optional<std::int64_t> first_contentful_paint_us;
  std::optional<std::int64_t> largest_contentful_paint_us;
  // The page was hidden before it painted (the window minimised): the
  // engine does not draw then, so the paint times are null for that reason.
  bool page_hidden = false;
  // The picture of what the view showed when the load went wrong: its
  // file in the journal's folder, "<series>-bilder/<file>.png"; nullopt
  // when none was taken (nothing to show, pictures off or over their limit).
  std::optional<std::string> snapshot;

  friend bool operator==(const MeasurementRecord&, const MeasurementRecord&) = default;
};

// The phases of a Navigation Timing entry. Adjacent segments share their
// ends, so in an entry whose points run in order they never overlap and
// add up to no more than its loadEventEnd. redirects_seen: the server
// redirects the engine reported for the document; when the entry counts
// fewer, one of them led to another origin, and the engine then hides
// every point from fetchStart to responseStart.
LoadPhases PhasesFromTiming(const NavigationTimingEntry& timing, int redirects_seen = 0);

// Why an address failed, or nullopt when it did not. The engine's own
// cancel is no failure: the pass caused it by stopping the load.
std::optional<Failure> ClassifyFailure(Outcome outcome, const LoadDetails& details);

MeasurementRecord MakeRecord(const AddressMeasurement& measured, const LoadDetails& details);

// Whether a load failed: it ran into its abort time or names a failure (a
// 404 page too). The outages, the chart's marks and the statistics count
// by this one rule.
bool LoadFailed(const MeasurementRecord& record);

}  // namespace tarvelin

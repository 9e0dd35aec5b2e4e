#include "record/measurement_record.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

#include "common/utf8.h"

namespace tarvelin {
namespace {

// The names of the GTlsCertificateFlags bits, lowest first, as GLib's own
// nicks spell them: a refused certificate usually comes without a message.
constexpr const char* kCertificateProblems[] = {"unknown-ca", "bad-identity", "not-activated", "expired",
                                                "revoked",    "insecure",     "generic-error"};

std::string CertificateProblems(int flags) {
  std::string text;
  for (int bit = 0; bit < static_cast<int>(std::size(kCertificateProblems)); ++bit) {
    if ((flags & (1 << bit)) == 0) continue;
    if (!text.empty()) text += ", ";
    text += kCertificateProblems[bit];
  }
  return text.empty() ? "certificate flags " + std::to_string(flags) : text;
}

std::int64_t MsToUs(double ms) { return std::llround(ms * 1000.0); }

// A segment from one point of the entry to the next; nullopt when it runs
// backwards, which only a hidden or broken point makes it do.
std::optional<std::int64_t> Segment(double from, double to) {
  if (!std::isfinite(from) || !std::isfinite(to) || to < from) return std::nullopt;
  return MsToUs(to) - MsToUs(from);
}

// The phases are whole milliseconds of the engine's clock, the page load
// time microseconds of ours: rounding can make the phases add up to a
// little more. The last phases give up the excess, so they never take
// longer together than the load.
void FitPhasesInto(LoadPhases& p, std::int64_t page_load_us) {
  std::optional<std::int64_t>* in_order[] = {&p.redirect_us,  &p.dns_us,      &p.connect_us,
                                             &p.tls_us,       &p.request_to_first_byte_us,
                                             &p.response_us, &p.dom_content_loaded_us, &p.load_event_us};
  std::int64_t sum = 0;
  for (auto* phase : in_order) sum += phase->value_or(0);
  std::int64_t excess = sum - std::max<std::int64_t>(0, page_load_us);
  for (auto it = std::rbegin(in_order); excess > 0 && it != std::rend(in_order); ++it) {
    if (!**it) continue;
    const std::int64_t taken = std::min(excess, ***it);
    ***it -= taken;
    excess -= taken;
  }
}

// A paint time as the record keeps it: none for anything but a moment
// after the navigation began (an engine that has not painted reports no
// entry; a 0 or less would be no paint at all).
std::optional<std::int64_t> PaintTime(const std::optional<double>& ms) {
  if (!ms || !std::isfinite(*ms) || *ms <= 0) return std::nullopt;
  return MsToUs(*ms);
}

std::optional<std::string> UnlessEmpty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Loaded: return "loaded";
    case Outcome::Aborted: return "aborted";
    case Outcome::Cancelled: return "cancelled";
    case Outcome::NoAddress: return "no_address";
  }
  return "loaded";
}

const char* FailureKindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::Dns: return "dns";
    case FailureKind::Refused: return "refused";
    case FailureKind::Tls: return "tls";
    case FailureKind::Http: return "http";
    case FailureKind::BlockedPort: return "blocked_port";
    case FailureKind::NoAnswer: return "no_answer";
    case FailureKind::Other: return "other";
  }
  return "other";
}

LoadPhases PhasesFromTiming(const NavigationTimingEntry& t, int redirects_seen) {
  LoadPhases p;
  // After a redirect to another origin the engine shows every point from
  // fetchStart to responseStart as 0, and leaves that redirect out of its
  // count. Otherwise a 0 is a real time: the points are whole ms, and on a
  // reused connection to a near server the first byte can arrive within
  // the navigation's first half millisecond.
  // An entry without a document (all points 0) shows nothing at all.
  const bool arrived = t.response_end > 0 || t.dom_content_loaded_event_end > 0 || t.load_event_end > 0;
  const bool fetch_visible = arrived && redirects_seen <= t.redirect_count;
  if (t.redirect_end > 0) {
    p.redirect_us = Segment(t.redirect_start, t.redirect_end);
  } else if (fetch_visible) {
    p.redirect_us = 0;
  }
  if (fetch_visible) {
    p.dns_us = Segment(t.domain_lookup_start, t.domain_lookup_end);
    const bool secure = t.secure_connection_start > 0;
    p.connect_us = Segment(t.connect_start, secure ? t.secure_connection_start : t.connect_end);
    // Plain http spends no time on TLS, as a reused connection does not:
    // 0, so that the phases still add up. The final address's scheme says
    // which it was.
    p.tls_us = secure ? Segment(t.secure_connection_start, t.connect_end) : std::optional<std::int64_t>(0);
    p.request_to_first_byte_us = Segment(t.request_start, t.response_start);
    p.response_us = Segment(t.response_start, t.response_end);
  }
  if (t.dom_content_loaded_event_end > 0) {
    p.dom_content_loaded_us = Segment(t.response_end, t.dom_content_loaded_event_end);
  }
  if (t.dom_content_loaded_event_end > 0 && t.load_event_end > 0) {
    p.load_event_us = Segment(t.dom_content_loaded_event_end, t.load_event_end);
  }
  return p;
}

std::optional<Failure> ClassifyFailure(Outcome outcome, const LoadDetails& details) {
  namespace e = engine_error;
  if (outcome == Outcome::NoAddress) return std::nullopt;
  if (details.blocked_port) return Failure{FailureKind::BlockedPort, ""};
  if (details.failure) {
    const EngineFailure& f = *details.failure;
    const bool cancelled_by_us = f.domain == e::kWebKitNetworkDomain && f.code == e::kWebKitNetworkCancelled;
    if (f.domain == e::kCertificateDomain) {
      return Failure{FailureKind::Tls, f.message.empty() ? CertificateProblems(f.code) : f.message};
    }
    if (f.domain == e::kTlsDomain) return Failure{FailureKind::Tls, f.message};
    if (f.domain == e::kResolverDomain) return Failure{FailureKind::Dns, f.message};
    if (f.domain == e::kIoDomain && f.code == e::kIoConnectionRefused) return Failure{FailureKind::Refused, f.message};
    if (!cancelled_by_us) return Failure{FailureKind::Other, f.message};
    // The cancel only tells that the pass stopped the load: judge the load
    // by what it brought before that.
  }
  if (details.http_status && *details.http_status >= 400) {
    std::string line = std::to_string(*details.http_status);
    if (!details.status_text.empty()) line += " " + details.status_text;
    return Failure{FailureKind::Http, line};
  }
  // A page that arrived but kept loading past the abort time did answer;
  // its outcome says that it was aborted.
  if (outcome == Outcome::Aborted && !details.anything_arrived) return Failure{FailureKind::NoAnswer, ""};
  return std::nullopt;
}

MeasurementRecord MakeRecord(const AddressMeasurement& m, const LoadDetails& d) {
  MeasurementRecord r;
  r.series = m.series_start;
  r.pass = m.pass;
  r.index = m.index;
  r.address = m.address;
  r.start = m.start;
  r.end = m.end;
  r.outcome = m.outcome;
  r.duration_us = m.duration_us;
  r.first_document_us = m.first_document_us;
  r.page_load_us = m.page_load_us;
  // An empty line loads nothing of its own: whatever the engine shows then
  // is not a measurement of an address.
  if (m.outcome == Outcome::NoAddress) return r;
  if (d.timing) {
    const NavigationTimingEntry& t = *d.timing;
    r.phases = PhasesFromTiming(t, d.redirects);
    if (r.page_load_us) FitPhasesInto(r.phases, *r.page_load_us);
    r.redirects = std::max(t.redirect_count, d.redirects);
    r.protocol = UnlessEmpty(t.next_hop_protocol);
    r.transfer_bytes = t.transfer_size + t.resource_transfer_bytes;
    r.resources = t.resources;
  }
  r.http_status = d.http_status;
  r.final_url = UnlessEmpty(d.final_url);
  // A page without a title has the empty one; before any document arrived
  // there is no title at all.
  if (d.anything_arrived || !d.title.empty()) {
    // Cut at a character's start; bad UTF-8 is mended later, when the
    // record is written.
    const std::string_view title = FirstCharacters(d.title, kRecordTitleMaxChars);
    r.title_cut = title.size() < d.title.size();
    r.title = std::string(title);
  }
  r.failure = ClassifyFailure(m.outcome, d);
  // A page hidden before it painted was not drawn when it could have been:
  // its paint times measure the window, not the connection.
  r.page_hidden = d.paint.page_hidden;
  if (!r.page_hidden) {
    r.first_contentful_paint_us = PaintTime(d.paint.first_contentful_paint);
    r.largest_contentful_paint_us = PaintTime(d.paint.largest_contentful_paint);
  }
  return r;
}

bool LoadFailed(const MeasurementRecord& record) {
  return record.outcome == Outcome::Aborted || record.failure.has_value();
}

}  // namespace tarvelin

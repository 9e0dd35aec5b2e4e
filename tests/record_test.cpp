/*
 * Tests the record pipeline from the engine's reports to written files. Helpers build a measured
 * load and the engine's details; ClassifyFailure, PhasesFromTiming and MakeRecord turn them into a
 * MeasurementRecord, and IsoDateTime, MillisecondsText, ToJsonLine, ToCsvRow and the file-content
 * functions write it. A strict JSON reader and an RFC 4180 splitter defined here read the output
 * back, so structure, key order and escaping are checked, not only whole strings.
 */
#include <cstring>
#include <cctype>
#include <cmath>
#include <clocale>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/utf8.h"
#include "record/measurement_record.h"
#include "record/record_export.h"
#include "record/record_format.h"

namespace tarvelin {

// gtest prints values through a PrintTo in their namespace; failure messages then show a failure's
// kind and detail and each of the eight phases, null where absent.
void PrintTo(const Failure& f, std::ostream* os) { *os << FailureKindName(f.kind) << " \"" << f.detail << '"'; }
void PrintTo(const LoadPhases& p, std::ostream* os) {
  for (const auto& phase : {p.redirect_us, p.dns_us, p.connect_us, p.tls_us, p.request_to_first_byte_us, p.response_us,
                            p.dom_content_loaded_us, p.load_event_us})
    *os << (phase ? std::to_string(*phase) : "null") << ' ';
}

namespace {

using std::nullopt;

// ---------------------------------------------------------------------------
// A strict reader of one flat JSON object (objects nested once), enough to
// prove that what the record writes is JSON and says what it should.
struct JsonValue {
  // Booleans are stored as Number with their word as text; the tests compare only kind and text,
  // so true and false need no kind of their own.
  enum class Kind { Null, Number, String, Object } kind = Kind::Null;
  std::string text;  // the number as written, or the decoded string
  std::map<std::string, JsonValue> members;
};

// A recursive-descent reader over a borrowed string, advancing pos_; every error records a test
// failure with its position. It accepts no whitespace, no exponents and no surrogate escapes, so
// writer output containing any of them fails here.
class JsonReader {
 public:
  explicit JsonReader(const std::string& s) : s_(s) {}

  // The object and the order of its keys; ADD_FAILURE on anything not JSON.
  std::optional<JsonValue> ReadObject(std::vector<std::string>* keys) {
    JsonValue v;
    // Bytes left after the object fail the read, which catches a second object or a stray newline
    // on the line.
    if (!Object(v, keys) || pos_ != s_.size()) return nullopt;
    return v;
  }

 private:
  bool Fail(const char* what) {
    ADD_FAILURE() << what << " at " << pos_ << " in " << s_;
    return false;
  }
  bool Eat(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) return ++pos_, true;
    return false;
  }
  bool Object(JsonValue& v, std::vector<std::string>* keys) {
    v.kind = JsonValue::Kind::Object;
    if (!Eat('{')) return Fail("no object");
    if (Eat('}')) return true;
    do {
      JsonValue key;
      if (!String(key)) return false;
      if (!Eat(':')) return Fail("no colon");
      JsonValue value;
      if (!Value(value)) return false;
      // Only top-level keys are listed, since nested objects pass a null list; the order listed is
      // the order written.
      if (keys) keys->push_back(key.text);
      // A duplicate key fails instead of overwriting, which the map would otherwise hide.
      if (!v.members.emplace(key.text, value).second) return Fail("key twice");
    } while (Eat(','));
    // Fail returns false, so this either consumes the brace or records why not.
    return Eat('}') || Fail("no closing brace");
  }
  bool Value(JsonValue& v) {
    if (pos_ >= s_.size()) return Fail("end");
    const char c = s_[pos_];
    if (c == '"') return String(v);
    if (c == '{') return Object(v, nullptr);
    // null leaves v at its default Null kind, which holds because callers pass a fresh value.
    if (s_.compare(pos_, 4, "null") == 0) return pos_ += 4, true;
    for (const char* word : {"true", "false"}) {
      if (s_.compare(pos_, std::strlen(word), word) != 0) continue;
      v.kind = JsonValue::Kind::Number;
      v.text = word;
      return pos_ += std::strlen(word), true;
    }
    const std::size_t begin = pos_;
    Eat('-');
    // Numbers follow the JSON grammar without exponent: optional minus, digits without a leading
    // zero, optional fraction. A value like 2.40871e2 stops before the e, and the object then
    // fails for a missing closing brace.
    if (pos_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[pos_]))) return Fail("no value");
    if (s_[pos_] == '0' && pos_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_ + 1])))
      return Fail("leading zero");
    while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    if (Eat('.')) {
      if (pos_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[pos_]))) return Fail("bad fraction");
      while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }
    v.kind = JsonValue::Kind::Number;
    v.text = s_.substr(begin, pos_ - begin);
    return true;
  }
  bool String(JsonValue& v) {
    v.kind = JsonValue::Kind::String;
    if (!Eat('"')) return Fail("no string");
    while (pos_ < s_.size() && s_[pos_] != '"') {
      // The UTF-8 forms of the three line breaks beyond ASCII must reach the line escaped, never
      // raw.
      for (std::string_view line_break : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
        if (std::string_view(s_).substr(pos_).starts_with(line_break)) return Fail("raw Unicode line break");
      }
      const auto c = static_cast<unsigned char>(s_[pos_++]);
      // Raw bytes below 0x20 are refused; DEL and bytes of 0x80 and above pass through as text.
      if (c < 0x20) return Fail("raw control character");
      if (c != '\\') {
        v.text += static_cast<char>(c);
        continue;
      }
      if (pos_ >= s_.size()) return Fail("cut escape");
      const char e = s_[pos_++];
      if (e == 'u') {
        if (pos_ + 4 > s_.size()) return Fail("cut \\u");
        // Re-encodes the escaped code point as UTF-8: 0x2028 gives 0xE2, 0x80, 0xA8, since 0x2028
        // >> 12 is 2, (0x2028 >> 6) & 0x3F is 0 and 0x2028 & 0x3F is 0x28.
        const unsigned code = std::stoul(s_.substr(pos_, 4), nullptr, 16);
        pos_ += 4;
        if (code < 0x80) {
          v.text += static_cast<char>(code);
        } else if (code < 0x800) {
          v.text += static_cast<char>(0xC0 | code >> 6);
          v.text += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0xD800 || code > 0xDFFF) {
          v.text += static_cast<char>(0xE0 | code >> 12);
          v.text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
          v.text += static_cast<char>(0x80 | (code & 0x3F));
        } else {
          return Fail("the writer never escapes a surrogate");
        }
      } else if (e == '"' || e == '\\' || e == '/') {
        v.text += e;
      } else {
        // The five short escapes map by position in the two strings; any other letter is a bad
        // escape.
        const std::string from = "bfnrt", to = "\b\f\n\r\t";
        if (from.find(e) == std::string::npos) return Fail("bad escape");
        v.text += to[from.find(e)];
      }
    }
    return Eat('"') || Fail("unterminated string");
  }

  // A reference, so the string passed in must outlive the reader; callers pass a temporary only
  // within the full expression that calls ReadObject.
  const std::string& s_;
  std::size_t pos_ = 0;
};

// Splits CSV text by RFC 4180, for checking what a reader gets back.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
  // Starts with one row holding one empty field; a comma opens a field and CRLF a row. Text ending
  // in CRLF thus leaves one empty row, checked and dropped at the end, so a missing final CRLF
  // shows as a failure.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    auto& field = rows.back().back();
    if (quoted) {
      // Inside quotes a doubled quote is one quote, and commas, CR and LF are kept as cell text.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      // A quote opens a quoted field only at the field's start.
      EXPECT_TRUE(field.empty()) << "a quote inside an unquoted field";
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\r') {
      // Outside quotes a CR must be followed by LF; both are consumed before the next row starts.
      EXPECT_EQ(i + 1 < text.size() ? text[i + 1] : '\0', '\n') << "a bare CR outside quotes";
      ++i;
      rows.emplace_back(1);
    } else {
      EXPECT_NE(c, '\n') << "a bare LF outside quotes";
      field += c;
    }
  }
  EXPECT_FALSE(quoted);
  EXPECT_EQ(rows.back(), std::vector<std::string>(1)) << "the text ends with CRLF";
  rows.pop_back();
  return rows;
}

// Takes microseconds, so the cut to whole milliseconds in the written time can be tested.
LocalDateTime At(int hour, int minute, int second, int microsecond, int offset = 3600) {
  return {2026, 12, 12, hour, minute, second, microsecond, offset};
}

// A page over https with a stylesheet and an image, as the engine reports it.
NavigationTimingEntry HttpsTiming() {
  NavigationTimingEntry t;
  t.fetch_start = 2;
  t.domain_lookup_start = 3;
  t.domain_lookup_end = 10;
  t.connect_start = 10;
  t.secure_connection_start = 14;
  t.connect_end = 30;
  t.request_start = 31;
  t.response_start = 80;
  t.response_end = 95;
  t.dom_content_loaded_event_end = 120;
  t.load_event_end = 160;
  t.next_hop_protocol = "h2";
  t.transfer_size = 1500;
  t.resources = 2;
  t.resource_transfer_bytes = 20'000;
  return t;
}

AddressMeasurement Measured(Outcome outcome = Outcome::Loaded) {
  AddressMeasurement m;
  m.series_start = At(14, 5, 0, 0);
  m.pass = 2;
  m.index = 1;
  m.address = "https://example.org/";
  m.start = At(14, 5, 0, 123'456);
  m.end = At(14, 5, 0, 323'999);
  m.outcome = outcome;
  m.duration_us = 200'543;
  m.first_document_us = 150'250;
  m.page_load_us = 190'000;
  return m;
}

LoadDetails Loaded() {
  LoadDetails d;
  d.http_status = 200;
  d.status_text = "OK";
  d.final_url = "https://example.org/";
  d.title = "Example Domain";
  d.anything_arrived = true;
  d.timing = HttpsTiming();
  return d;
}

// ---------------------------------------------------------------------------
// Why a load failed.

EngineFailure Engine(std::string_view domain, int code, std::string message) {
  return {std::string(domain), code, std::move(message)};
}

// Statuses 404, 500 and 503 give Http with the code and any status text; 399 gives none. The
// engine's domain, and in the io domain its code, chooses Dns, Refused, Tls or Other, keeping the
// message. Certificate flags without a message become a list of their names. No status, no engine
// failure and nothing arrived give NoAnswer. A network-domain cancel is NoAnswer only when nothing
// arrived and nothing on a loaded page. A cancelled series keeps an engine failure, and an empty
// line has none.
TEST(FailureClassification, EveryCauseHasItsKind) {
  namespace e = engine_error;
  struct Row {
    const char* name;
    Outcome outcome;
    std::optional<int> status;
    std::string status_text;
    std::optional<EngineFailure> failure;
    bool blocked_port;
    bool arrived;
    std::optional<Failure> expected;
  };
  const Row rows[] = {
      {"ok page", Outcome::Loaded, 200, "OK", nullopt, false, true, nullopt},
      {"redirect status kept", Outcome::Loaded, 399, "", nullopt, false, true, nullopt},
      {"not found", Outcome::Loaded, 404, "Not Found", nullopt, false, true, Failure{FailureKind::Http, "404 Not Found"}},
      {"server error without reason", Outcome::Loaded, 500, "", nullopt, false, true,
       Failure{FailureKind::Http, "500"}},
      {"error page aborted", Outcome::Aborted, 503, "Service Unavailable", nullopt, false, true,
       Failure{FailureKind::Http, "503 Service Unavailable"}},
      {"blocked port", Outcome::Aborted, nullopt, "", nullopt, true, true, Failure{FailureKind::BlockedPort, ""}},
      {"name not found", Outcome::Aborted, nullopt, "", Engine(e::kResolverDomain, 0, "Fehler beim Auflösen"), false,
       false, Failure{FailureKind::Dns, "Fehler beim Auflösen"}},
      {"resolver unreachable", Outcome::Aborted, nullopt, "", Engine(e::kResolverDomain, 1, "temporary"), false, false,
       Failure{FailureKind::Dns, "temporary"}},
      {"refused", Outcome::Aborted, nullopt, "", Engine(e::kIoDomain, 39, "Connection refused"), false, false,
       Failure{FailureKind::Refused, "Connection refused"}},
      {"other io error", Outcome::Aborted, nullopt, "", Engine(e::kIoDomain, 19, "Operation was cancelled"), false,
       false, Failure{FailureKind::Other, "Operation was cancelled"}},
      {"tls error", Outcome::Aborted, nullopt, "", Engine(e::kTlsDomain, 3, "handshake failed"), false, false,
       Failure{FailureKind::Tls, "handshake failed"}},
      {"certificate refused", Outcome::Aborted, nullopt, "", Engine(e::kCertificateDomain, 1 | 2, ""), false, false,
       Failure{FailureKind::Tls, "unknown-ca, bad-identity"}},
      {"certificate with message", Outcome::Aborted, nullopt, "", Engine(e::kCertificateDomain, 8, "abgelaufen"),
       false, false, Failure{FailureKind::Tls, "abgelaufen"}},
      {"not a url", Outcome::Aborted, nullopt, "", Engine("WebKitPolicyError", 101, "URL cannot be shown"), false,
       false, Failure{FailureKind::Other, "URL cannot be shown"}},
      {"silent server", Outcome::Aborted, nullopt, "", nullopt, false, false, Failure{FailureKind::NoAnswer, ""}},
      {"stopped before anything came", Outcome::Aborted, nullopt, "",
       Engine(e::kWebKitNetworkDomain, 302, "Load request cancelled"), false, false,
       Failure{FailureKind::NoAnswer, ""}},
      {"stopped while its parts loaded", Outcome::Aborted, 200, "OK",
       Engine(e::kWebKitNetworkDomain, 302, "Load request cancelled"), false, true, nullopt},
      {"stopped error page", Outcome::Aborted, 404, "Not Found",
       Engine(e::kWebKitNetworkDomain, 302, "Load request cancelled"), false, true,
       Failure{FailureKind::Http, "404 Not Found"}},
      {"frame ended it, then stopped", Outcome::Loaded, nullopt, "",
       Engine(e::kWebKitNetworkDomain, 302, "Load request cancelled"), false, false, nullopt},
      {"other network error", Outcome::Aborted, nullopt, "", Engine(e::kWebKitNetworkDomain, 399, "failed"), false,
       false, Failure{FailureKind::Other, "failed"}},
      {"series cancelled in silence", Outcome::Cancelled, nullopt, "", nullopt, false, false, nullopt},
      {"series cancelled after a refusal", Outcome::Cancelled, nullopt, "", Engine(e::kIoDomain, 39, "refused"), false,
       false, Failure{FailureKind::Refused, "refused"}},
      {"empty line", Outcome::NoAddress, nullopt, "", nullopt, false, true, nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LoadDetails d;
    d.http_status = row.status;
    d.status_text = row.status_text;
    d.failure = row.failure;
    d.blocked_port = row.blocked_port;
    d.anything_arrived = row.arrived;
    EXPECT_EQ(ClassifyFailure(row.outcome, d), row.expected);
  }
}

// ---------------------------------------------------------------------------
// Where the time went.

std::int64_t Sum(const LoadPhases& p) {
  std::int64_t sum = 0;
  for (const auto& phase : {p.redirect_us, p.dns_us, p.connect_us, p.tls_us, p.request_to_first_byte_us, p.response_us,
                            p.dom_content_loaded_us, p.load_event_us})
    sum += phase.value_or(0);
  return sum;
}

// Each variant alters HttpsTiming in one way; the expected phases follow from the differences
// traced at HttpsTiming.
TEST(LoadPhases, SegmentsOfTheNavigationTiming) {
  const NavigationTimingEntry https = HttpsTiming();

  NavigationTimingEntry http = https;
  // A zero secure connection start means no TLS: connect spans 10 to 30, 20 ms, and tls is 0.
  http.secure_connection_start = 0;

  // A second address on a host whose connection is reused: every point up
  // to the request is fetchStart, which may round to 0.
  NavigationTimingEntry reused = https;
  reused.fetch_start = reused.domain_lookup_start = reused.domain_lookup_end = reused.connect_start =
      reused.secure_connection_start = reused.connect_end = 0;
  // The first byte then spans 0.4 to 80, 79.6 ms, and every earlier phase is 0.
  reused.request_start = 0.4;

  // A small page on a reused connection to a near server: its first byte
  // came within the navigation's first half millisecond, and every point
  // up to it rounds to 0.
  NavigationTimingEntry fast = reused;
  // Every point through the first byte is 0: response is 1, DOM content 3-1 = 2, load event 3-3 =
  // 0.
  fast.request_start = fast.response_start = 0;
  fast.response_end = 1;
  fast.dom_content_loaded_event_end = 3;
  fast.load_event_end = 3;

  NavigationTimingEntry same_origin_redirects = https;
  // Redirect time is 2-0.5 = 1.5 ms; the later phases are unchanged.
  same_origin_redirects.redirect_start = 0.5;
  same_origin_redirects.redirect_end = 2;
  same_origin_redirects.redirect_count = 3;

  // After a redirect to another origin the engine hides fetchStart up to
  // responseStart.
  NavigationTimingEntry cross_origin = https;
  // With a redirect seen, these zeros read as hidden and give null through the response phase,
  // leaving DOM content and load event. The same zeros with no redirect seen, as in reused and
  // fast, read as real zeros, so redirects_seen alone tells the cases apart.
  cross_origin.fetch_start = cross_origin.domain_lookup_start = cross_origin.domain_lookup_end =
      cross_origin.connect_start = cross_origin.secure_connection_start = cross_origin.connect_end =
          cross_origin.request_start = cross_origin.response_start = 0;

  NavigationTimingEntry stopped_before_load = https;
  // A zero load event end means the event never came: load_event is null and the rest stay.
  stopped_before_load.load_event_end = 0;

  NavigationTimingEntry nothing;  // a failed load has an empty entry

  NavigationTimingEntry backwards = https;
  // A DNS end before its start gives a null DNS phase; the other phases are kept.
  backwards.domain_lookup_end = 2;  // before its start

  using P = LoadPhases;
  const std::optional<std::int64_t> null;
  struct Row {
    const char* name;
    NavigationTimingEntry timing;
    P expected;
    int redirects_seen = 0;  // by the engine, whatever the timing counts
  };
  const Row rows[] = {
      {"https", https, P{0, 7'000, 4'000, 16'000, 49'000, 15'000, 25'000, 40'000}},
      {"plain http has no tls time", http, P{0, 7'000, 20'000, 0, 49'000, 15'000, 25'000, 40'000}},
      {"reused connection", reused, P{0, 0, 0, 0, 79'600, 15'000, 25'000, 40'000}},
      {"first byte within half a millisecond", fast, P{0, 0, 0, 0, 0, 1'000, 2'000, 0}},
      {"same-origin redirects", same_origin_redirects, P{1'500, 7'000, 4'000, 16'000, 49'000, 15'000, 25'000, 40'000},
       3},
      {"cross-origin redirect", cross_origin, P{null, null, null, null, null, null, 25'000, 40'000}, 1},
      {"fast page after a cross-origin redirect", fast, P{null, null, null, null, null, null, 2'000, 0}, 1},
      {"stopped before its load event", stopped_before_load,
       P{0, 7'000, 4'000, 16'000, 49'000, 15'000, 25'000, null}},
      {"nothing arrived", nothing, P{}},
      {"a point that runs backwards", backwards, P{0, null, 4'000, 16'000, 49'000, 15'000, 25'000, 40'000}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const LoadPhases phases = PhasesFromTiming(row.timing, row.redirects_seen);
    EXPECT_EQ(phases, row.expected);
    // Only where a load event was reported: the phases' sum in microseconds must not exceed
    // load_event_end rounded to microseconds, here 156 ms against 160 for https.
    if (row.timing.load_event_end > 0) {
      EXPECT_LE(Sum(phases), std::llround(row.timing.load_event_end * 1000));
    }
  }
}

// ---------------------------------------------------------------------------
// The record as a whole.

TEST(MakeRecord, FillsEveryFieldFromTheMeasurementAndTheEngine) {
  // MakeRecord copies the measurement's own fields and takes the rest from the engine's details.
  const MeasurementRecord r = MakeRecord(Measured(), Loaded());
  EXPECT_EQ(r.series, At(14, 5, 0, 0));
  EXPECT_EQ(r.pass, 2);
  EXPECT_EQ(r.index, 1);
  EXPECT_EQ(r.address, "https://example.org/");
  EXPECT_EQ(r.start, At(14, 5, 0, 123'456));
  EXPECT_EQ(r.end, At(14, 5, 0, 323'999));
  EXPECT_EQ(r.outcome, Outcome::Loaded);
  EXPECT_EQ(r.duration_us, 200'543);
  EXPECT_EQ(r.first_document_us, 150'250);
  EXPECT_EQ(r.page_load_us, 190'000);
  EXPECT_EQ(r.phases, PhasesFromTiming(HttpsTiming()));
  EXPECT_EQ(r.redirects, 0);
  EXPECT_EQ(r.protocol, "h2");
  EXPECT_EQ(r.transfer_bytes, 21'500) << "the document and its parts";
  EXPECT_EQ(r.resources, 2);
  EXPECT_EQ(r.http_status, 200);
  EXPECT_EQ(r.final_url, "https://example.org/");
  EXPECT_EQ(r.title, "Example Domain");
  EXPECT_EQ(r.failure, nullopt);
}

TEST(MakeRecord, WhatWasNotMeasuredIsNull) {
  {
    SCOPED_TRACE("nothing arrived before the abort time");
    AddressMeasurement m = Measured(Outcome::Aborted);
    m.first_document_us = m.page_load_us = nullopt;
    // Empty details: every engine-derived field is null, and an aborted load with nothing arrived
    // is classified NoAnswer.
    const MeasurementRecord r = MakeRecord(m, LoadDetails{});
    EXPECT_EQ(r.phases, LoadPhases{});
    EXPECT_EQ(r.redirects, nullopt);
    EXPECT_EQ(r.protocol, nullopt);
    EXPECT_EQ(r.transfer_bytes, nullopt);
    EXPECT_EQ(r.resources, nullopt);
    EXPECT_EQ(r.http_status, nullopt);
    EXPECT_EQ(r.final_url, nullopt);
    EXPECT_EQ(r.title, nullopt);
    EXPECT_EQ(r.failure, (Failure{FailureKind::NoAnswer, ""}));
  }
  {
    SCOPED_TRACE("a page without a title has the empty one");
    LoadDetails d = Loaded();
    d.title.clear();
    // A page without a title gives an empty title, not the null of a load where no page was seen.
    EXPECT_EQ(MakeRecord(Measured(), d).title, "");
  }
  {
    SCOPED_TRACE("a redirect to another origin, which the timing neither counts nor shows");
    LoadDetails d = Loaded();
    // The redirect count comes from the details, not the timing; with the hidden points the DNS
    // phase is null while the load event keeps its 40 ms.
    d.redirects = 1;
    d.timing->fetch_start = d.timing->domain_lookup_start = d.timing->domain_lookup_end = d.timing->connect_start =
        d.timing->secure_connection_start = d.timing->connect_end = d.timing->request_start =
            d.timing->response_start = 0;
    const MeasurementRecord r = MakeRecord(Measured(), d);
    EXPECT_EQ(r.redirects, 1);
    EXPECT_EQ(r.phases.dns_us, nullopt);
    EXPECT_EQ(r.phases.load_event_us, 40'000);
  }
  {
    SCOPED_TRACE("an empty line measures no page, whatever the engine shows");
    AddressMeasurement m = Measured(Outcome::NoAddress);
    m.address.clear();
    LoadDetails d = Loaded();
    d.final_url = "about:blank";
    // With no address only the measurement's own figures are kept; the page, status and phases the
    // details show are dropped.
    const MeasurementRecord r = MakeRecord(m, d);
    EXPECT_EQ(r.duration_us, m.duration_us);
    EXPECT_EQ(r.phases, LoadPhases{});
    EXPECT_EQ(r.final_url, nullopt);
    EXPECT_EQ(r.title, nullopt);
    EXPECT_EQ(r.http_status, nullopt);
    EXPECT_EQ(r.failure, nullopt);
  }
}

// Paint times arrive in milliseconds and are kept in microseconds, 96.4 giving 96'400. A time of 0
// or below counts as no paint. The third paint field set drops both paints and marks page_hidden;
// an aborted load keeps a paint it made, and an empty line keeps none.
TEST(MakeRecord, PaintTimesOnlyWhereThePagePaintedWhileItCouldBeSeen) {
  struct Row {
    const char* name;
    PaintTimingEntry paint;
    Outcome outcome;
    std::optional<std::int64_t> first_contentful_paint_us;
    std::optional<std::int64_t> largest_contentful_paint_us;
    bool page_hidden;
  };
  const std::optional<double> none;
  const Row rows[] = {
      {"painted; the engine reports no largest paint", {512.0, none, false, true}, Outcome::Loaded, 512'000, nullopt,
       false},
      {"an engine that reports the largest paint too", {96.4, 180.0, false, true}, Outcome::Loaded, 96'400, 180'000,
       false},
      {"a page that never painted", {none, none, false, true}, Outcome::Loaded, nullopt, nullopt, false},
      {"no time is no paint, never 0", {0.0, -3.0, false, true}, Outcome::Loaded, nullopt, nullopt, false},
      {"hidden before it painted: what it reports later measures the window", {2400.0, none, true, true},
       Outcome::Loaded, nullopt, nullopt, true},
      {"aborted after it painted", {730.0, none, false, false}, Outcome::Aborted, 730'000, nullopt, false},
      {"an empty line paints nothing of its own", {20.0, none, false, true}, Outcome::NoAddress, nullopt, nullopt,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LoadDetails d = Loaded();
    d.paint = row.paint;
    const MeasurementRecord r = MakeRecord(Measured(row.outcome), d);
    EXPECT_EQ(r.first_contentful_paint_us, row.first_contentful_paint_us);
    EXPECT_EQ(r.largest_contentful_paint_us, row.largest_contentful_paint_us);
    EXPECT_EQ(r.page_hidden, row.page_hidden);
  }
}

// ---------------------------------------------------------------------------
// The written forms.

TEST(RecordFormat, TimesAndDurations) {
  // Offsets are written as signed hours and minutes: -12'600 s is -03:30, and 3208 s, 53.47
  // minutes, becomes +00:53.
  EXPECT_EQ(IsoDateTime(At(14, 5, 0, 123'999)), "2026-12-12T14:05:00.123+01:00") << "ms cut, not rounded";
  EXPECT_EQ(IsoDateTime(LocalDateTime{2027, 7, 1, 9, 8, 7, 0, 7200}), "2027-07-01T09:08:07.000+02:00");
  EXPECT_EQ(IsoDateTime(LocalDateTime{2026, 1, 2, 23, 59, 59, 999'999, -12'600}), "2026-01-02T23:59:59.999-03:30");
  EXPECT_EQ(IsoDateTime(LocalDateTime{2026, 1, 2, 0, 0, 0, 0, 0}), "2026-01-02T00:00:00.000+00:00");
  EXPECT_EQ(IsoDateTime(LocalDateTime{1900, 1, 1, 0, 0, 0, 0, 3208}), "1900-01-01T00:00:00.000+00:53")
      << "a historic offset with seconds, to the nearest minute";

  // Microseconds as milliseconds with exactly three decimals, keeping the sign: -1'500 gives
  // -1.500.
  const std::pair<std::int64_t, const char*> durations[] = {
      {0, "0.000"}, {1, "0.001"}, {999, "0.999"}, {1'000, "1.000"}, {200'543, "200.543"},
      {86'400'000'000, "86400000.000"}, {-1'500, "-1.500"}};
  for (const auto& [us, text] : durations) EXPECT_EQ(MillisecondsText(us), text) << us;
}

TEST(RecordFormat, NumbersIgnoreTheLocale) {
  // The locale is changed only while the text is built and restored before any assertion, so a
  // failure cannot leave it set for later tests. A German locale writes decimal commas, which
  // would put 200,543 in locale-dependent output.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale installed";
  const std::string json = ToJsonLine(MakeRecord(Measured(), Loaded()));
  const std::string csv = ToCsvRow(MakeRecord(Measured(), Loaded()));
  std::setlocale(LC_ALL, before.c_str());
  EXPECT_NE(json.find("\"duration_ms\":200.543,"), std::string::npos) << json;
  EXPECT_NE(csv.find(",200.543,"), std::string::npos) << csv;
  // Text built under the German locale must equal text built after restoring it.
  EXPECT_EQ(json, ToJsonLine(MakeRecord(Measured(), Loaded())));
}

// The full key order; the site, paint, page_hidden and snapshot keys are absent while unset.
TEST(RecordFormat, JsonLineOfAFullRecord) {
  EXPECT_EQ(ToJsonLine(MakeRecord(Measured(), Loaded())),
            "{\"v\":1,\"series\":\"2026-12-12T14:05:00.000+01:00\",\"pass\":2,\"index\":1,"
            "\"address\":\"https://example.org/\",\"start\":\"2026-12-12T14:05:00.123+01:00\","
            "\"end\":\"2026-12-12T14:05:00.323+01:00\",\"outcome\":\"loaded\",\"duration_ms\":200.543,"
            "\"first_document_ms\":150.250,\"page_load_ms\":190.000,\"redirect_ms\":0.000,\"dns_ms\":7.000,"
            "\"connect_ms\":4.000,\"tls_ms\":16.000,\"request_to_first_byte_ms\":49.000,\"response_ms\":15.000,"
            "\"dom_content_loaded_ms\":25.000,\"load_event_ms\":40.000,\"redirects\":0,\"protocol\":\"h2\","
            "\"transfer_bytes\":21500,\"resources\":2,\"http_status\":200,\"final_url\":\"https://example.org/\","
            "\"title\":\"Example Domain\",\"failure\":null,\"title_cut\":false}\n");
}

TEST(RecordFormat, JsonLineReadsBackWithEveryFieldAndAwkwardText) {
  // Also the line breaks beyond ASCII (NEL, line and paragraph separator),
  // which a reader splitting on every Unicode line break must not see raw.
  const std::string awkward = std::string(
      "Tab\there \"quoted\" back\\slash\nnew line\r\x01\x1F\x7F ünï 😀 \xFF end "
      "\xC2\x85nel\xE2\x80\xA8ls\xE2\x80\xA9ps");
  struct Row {
    const char* name;
    MeasurementRecord record;
  };
  // Empty details give a record whose optional fields are mostly null, with the awkward text only
  // in the address.
  MeasurementRecord failed = MakeRecord(Measured(Outcome::Aborted), LoadDetails{});
  failed.address = awkward;
  // The awkward text arrives as the engine's message, so it reaches the failure detail.
  MeasurementRecord refused =
      MakeRecord(Measured(Outcome::Aborted),
                 LoadDetails{nullopt, "", "", "", EngineFailure{"g-io-error-quark", 39, awkward}, false, false, {}});
  MeasurementRecord titled = MakeRecord(Measured(), Loaded());
  titled.title = awkward;
  const Row rows[] = {{"mostly null", failed}, {"failure with detail", refused}, {"awkward title", titled}};

  // These keys, in this order, for every record here, null where a value is absent and no added
  // keys.
  const std::vector<std::string> expected_keys = {
      "v", "series", "pass", "index", "address", "start", "end", "outcome", "duration_ms", "first_document_ms",
      "page_load_ms", "redirect_ms", "dns_ms", "connect_ms", "tls_ms", "request_to_first_byte_ms", "response_ms",
      "dom_content_loaded_ms", "load_event_ms", "redirects", "protocol", "transfer_bytes", "resources", "http_status",
      "final_url", "title", "failure", "title_cut"};
  // Decoded text is compared with ValidUtf8 of the input, not the input itself, because the input
  // holds a byte that is no UTF-8.
  const std::string sanitized = ValidUtf8(awkward);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string line = ToJsonLine(row.record);
    ASSERT_EQ(line.back(), '\n');
    // A raw newline anywhere but the end would split the record, so the first newline must be the
    // last byte.
    ASSERT_EQ(line.find('\n'), line.size() - 1) << "one line";
    std::vector<std::string> keys;
    // The temporary substring lives to the end of this statement, long enough for the reader's
    // reference.
    const auto object = JsonReader(line.substr(0, line.size() - 1)).ReadObject(&keys);
    ASSERT_TRUE(object);
    EXPECT_EQ(keys, expected_keys);
    const auto& m = object->members;
    EXPECT_EQ(m.at("v").text, "1");
    EXPECT_EQ(m.at("address").text, row.record.address == awkward ? sanitized : row.record.address);
    if (row.record.title == awkward) {
      EXPECT_EQ(m.at("title").text, sanitized);
    }
    // Keys that must be null exactly when the record lacks the value.
    const std::pair<const char*, bool> nulls[] = {{"page_load_ms", !row.record.page_load_us},
                                                  {"dns_ms", !row.record.phases.dns_us},
                                                  {"protocol", !row.record.protocol},
                                                  {"http_status", !row.record.http_status},
                                                  {"final_url", !row.record.final_url},
                                                  {"title", !row.record.title}};
    for (const auto& [key, null] : nulls) EXPECT_EQ(m.at(key).kind == JsonValue::Kind::Null, null) << key;
    if (!row.record.failure) {
      EXPECT_EQ(m.at("failure").kind, JsonValue::Kind::Null);
    } else {
      const auto& f = m.at("failure");
      ASSERT_EQ(f.kind, JsonValue::Kind::Object);
      EXPECT_EQ(f.members.at("kind").text, FailureKindName(row.record.failure->kind));
      // An empty detail is written as null, not as an empty string.
      if (row.record.failure->detail.empty()) {
        EXPECT_EQ(f.members.at("detail").kind, JsonValue::Kind::Null);
      } else {
        EXPECT_EQ(f.members.at("detail").text, sanitized);
      }
    }
  }
}

// Added keys come after title_cut, in the order site, first paint, largest paint, page_hidden,
// snapshot, and only when set; unset, the line is exactly what a record without them gives.
TEST(RecordFormat, AddedFieldsComeLastAndOnlyWhereARecordHasThem) {
  MeasurementRecord r = MakeRecord(Measured(), Loaded());
  const std::string without = ToJsonLine(r);
  for (const char* added : {"site", "paint", "page_hidden", "snapshot"})
    EXPECT_EQ(without.find(added), std::string::npos) << "the line every journal has held so far";
  // The line without its closing brace and newline, to which each case appends its keys and the
  // brace.
  const std::string before_end = without.substr(0, without.size() - 2);
  r.site = "=Büro, Köln";
  EXPECT_EQ(ToJsonLine(r), before_end + ",\"site\":\"=Büro, Köln\"}\n");
  // In CSV the site gains an apostrophe because it starts with = and quotes because of its comma;
  // the four later columns stay empty.
  EXPECT_TRUE(ToCsvRow(r).ends_with(",false,\"'=Büro, Köln\",,,,\r\n")) << ToCsvRow(r);

  r.site.reset();
  r.first_contentful_paint_us = 512'250;
  EXPECT_EQ(ToJsonLine(r), before_end + ",\"first_contentful_paint_ms\":512.250}\n");
  r.largest_contentful_paint_us = 1'024'000;
  r.site = "keller";
  EXPECT_EQ(ToJsonLine(r), before_end +
                               ",\"site\":\"keller\",\"first_contentful_paint_ms\":512.250,"
                               "\"largest_contentful_paint_ms\":1024.000}\n");
  EXPECT_TRUE(ToCsvRow(r).ends_with(",false,keller,512.250,1024.000,,\r\n")) << ToCsvRow(r);

  MeasurementRecord hidden = MakeRecord(Measured(), Loaded());
  hidden.page_hidden = true;
  EXPECT_EQ(ToJsonLine(hidden), before_end + ",\"page_hidden\":true}\n");
  EXPECT_TRUE(ToCsvRow(hidden).ends_with(",false,,,,true,\r\n")) << ToCsvRow(hidden);

  MeasurementRecord pictured = MakeRecord(Measured(), Loaded());
  pictured.snapshot = "2026-12-12T14-05-00-bilder/durchgang-2-adresse-2.png";
  EXPECT_EQ(ToJsonLine(pictured),
            before_end + ",\"snapshot\":\"2026-12-12T14-05-00-bilder/durchgang-2-adresse-2.png\"}\n");
  EXPECT_TRUE(ToCsvRow(pictured).ends_with(",false,,,,,2026-12-12T14-05-00-bilder/durchgang-2-adresse-2.png\r\n"));
}

TEST(RecordFormat, CsvHasOneColumnPerFieldAndQuotesAwkwardText) {
  // The rows are read back with ReadCsv, so each title's cell is compared as a CSV reader would
  // get it.
  MeasurementRecord r = MakeRecord(Measured(), Loaded());
  // Each title, and the cell a reader gets back.
  const std::vector<std::pair<std::string, std::string>> titles = {
      {"plain", "plain"}, {"a, b", "a, b"}, {"say \"hi\"", "say \"hi\""}, {"two\r\nlines", "two\r\nlines"},
      {"lf\nonly", "lf\nonly"}, {" padded ", " padded "}, {"\"", "\""}, {"", ""}, {"Grüße;semi", "Grüße;semi"},
      {"a=1+1", "a=1+1"}, {" =1+1", " =1+1"},
      // What a spreadsheet would run as a formula is text there.
      {"=1+1", "'=1+1"}, {"+49 30 123", "'+49 30 123"}, {"-2+3", "'-2+3"}, {"@SUM(A1)", "'@SUM(A1)"},
      {"\t=1+1", "'\t=1+1"}, {"\r=1+1", "'\r=1+1"}, {"'quoted", "'quoted"}};
  std::string text = CsvHeader();
  for (const auto& [title, cell] : titles) {
    r.title = title;
    text += ToCsvRow(r);
  }
  MeasurementRecord failed = MakeRecord(Measured(Outcome::Aborted), LoadDetails{});
  text += ToCsvRow(failed);
  LoadDetails not_found = Loaded();
  not_found.http_status = 404;
  not_found.status_text = "Not Found";
  text += ToCsvRow(MakeRecord(Measured(), not_found));

  const auto rows = ReadCsv(text);
  // The header, one row per title, the aborted row and the 404 row.
  ASSERT_EQ(rows.size(), 1 + titles.size() + 2);
  const auto& header = rows[0];
  ASSERT_EQ(header.size(), 33u);
  EXPECT_EQ(header.front(), "series");
  EXPECT_EQ(header[7], "duration_ms");
  EXPECT_EQ(header[24], "title");
  EXPECT_EQ(header[25], "failure_kind");
  EXPECT_EQ(header[26], "failure_detail");
  EXPECT_EQ(header[27], "title_cut");
  EXPECT_EQ(header[28], "site");
  EXPECT_EQ(header[29], "first_contentful_paint_ms");
  EXPECT_EQ(header[30], "largest_contentful_paint_ms");
  EXPECT_EQ(header[31], "page_hidden");
  EXPECT_EQ(header[32], "snapshot");
  for (std::size_t i = 0; i < titles.size(); ++i) {
    SCOPED_TRACE(titles[i].first);
    ASSERT_EQ(rows[1 + i].size(), header.size());
    EXPECT_EQ(rows[1 + i][24], titles[i].second);
  }
  EXPECT_EQ(rows[1][0], "2026-12-12T14:05:00.000+01:00");
  EXPECT_EQ(rows[1][7], "200.543");
  EXPECT_EQ(rows[1][25], "");
  EXPECT_EQ(rows[1][27], "false");

  // Column 11 is dns_ms, null for an aborted load and so an empty cell; the failure kind is
  // no_answer with an empty detail.
  const auto& aborted = rows[1 + titles.size()];
  EXPECT_EQ(aborted[6], "aborted");
  EXPECT_EQ(aborted[11], "") << "null is an empty field";
  EXPECT_EQ(aborted[25], "no_answer");
  EXPECT_EQ(aborted[26], "");
  const auto& http = rows.back();
  EXPECT_EQ(http[22], "404");
  EXPECT_EQ(http[25], "http");
  EXPECT_EQ(http[26], "404 Not Found");

  r.title = "a, \"b\"";
  // The title is quoted because of its comma, with each inner quote doubled; the failure columns
  // and the five added columns after title_cut are empty, and the row ends with CRLF.
  EXPECT_EQ(ToCsvRow(r),
            "2026-12-12T14:05:00.000+01:00,2,1,https://example.org/,2026-12-12T14:05:00.123+01:00,"
            "2026-12-12T14:05:00.323+01:00,loaded,200.543,150.250,190.000,0.000,7.000,4.000,16.000,49.000,15.000,"
            "25.000,40.000,0,h2,21500,2,200,https://example.org/,\"a, \"\"b\"\"\",,,false,,,,,\r\n");
}

// Text cells starting with =, +, - or @ gain an apostrophe, while numeric cells keep a leading
// minus; the JSON line keeps the text unchanged.
TEST(RecordFormat, CsvTextCellsNeverStartAFormulaButNumbersStayNumbers) {
  // Every text a page or a server chooses: the address as listed, where it
  // led, the title and the engine's message.
  MeasurementRecord r = MakeRecord(Measured(), Loaded());
  r.address = "=HYPERLINK(\"http://x.test\")";
  r.final_url = "+http://x.test/";
  r.title = "@title";
  r.failure = Failure{FailureKind::Other, "-1 error"};
  r.duration_us = -1500;  // a clock gone wrong still gives a number
  r.http_status = -1;

  const auto rows = ReadCsv(CsvHeader() + ToCsvRow(r));
  ASSERT_EQ(rows.size(), 2u);
  std::map<std::string, std::string> cells;
  for (std::size_t i = 0; i < rows[0].size(); ++i) cells[rows[0][i]] = rows[1].at(i);
  EXPECT_EQ(cells["address"], "'=HYPERLINK(\"http://x.test\")");
  EXPECT_EQ(cells["final_url"], "'+http://x.test/");
  EXPECT_EQ(cells["title"], "'@title");
  EXPECT_EQ(cells["failure_detail"], "'-1 error");
  EXPECT_EQ(cells["duration_ms"], "-1.500");
  EXPECT_EQ(cells["http_status"], "-1");

  // The JSON line keeps the text as it was.
  const std::string line = ToJsonLine(r);
  EXPECT_NE(line.find("\"address\":\"=HYPERLINK(\\\"http://x.test\\\")\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"title\":\"@title\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"detail\":\"-1 error\""), std::string::npos) << line;
}

TEST(RecordExport, AFileHoldsOneRowOrLinePerRecordInTheirOrder) {
  MeasurementRecord loaded = MakeRecord(Measured(), Loaded());
  loaded.title = "zwei\r\nZeilen, \"zitiert\"";
  MeasurementRecord aborted = MakeRecord(Measured(Outcome::Aborted), LoadDetails{});
  aborted.index = 2;
  aborted.address = "https://example.org/zweite";
  struct Row {
    const char* name;
    std::vector<MeasurementRecord> records;
  };
  const Row rows[] = {{"none", {}}, {"one", {loaded}}, {"several", {loaded, aborted, loaded}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The CSV always starts with its header; the JSON lines hold nothing when there are no
    // records.
    const std::string csv = CsvFileContent(row.records);
    EXPECT_TRUE(csv.starts_with(CsvHeader())) << "the header row comes first, even without records";
    const auto csv_rows = ReadCsv(csv);
    ASSERT_EQ(csv_rows.size(), 1 + row.records.size());
    const std::string json = JsonLinesFileContent(row.records);
    std::vector<std::string> lines;
    // Splits after each newline and keeps it, so each piece compares directly with ToJsonLine's
    // output.
    for (std::size_t begin = 0, end; (end = json.find('\n', begin)) != std::string::npos; begin = end + 1)
      lines.push_back(json.substr(begin, end + 1 - begin));
    ASSERT_EQ(lines.size(), row.records.size());
    EXPECT_TRUE(json.empty() || json.ends_with('\n'));
    for (std::size_t i = 0; i < row.records.size(); ++i) {
      EXPECT_EQ(csv_rows[1 + i][3], row.records[i].address) << i;
      // A null title is an empty cell.
      EXPECT_EQ(csv_rows[1 + i][24], row.records[i].title.value_or("")) << i;
      EXPECT_EQ(lines[i], ToJsonLine(row.records[i])) << i;
    }
  }
}

}  // namespace
}  // namespace tarvelin

/*
 * Tests the JSON line reader against the record writer. Records with every field set, every field
 * null, each outcome, each failure kind, awkward text and extreme figures are written with
 * ToJsonLine. One shared RecordJsonReader and the one-off RecordFromJson read them back, the
 * result is compared field by field, written again byte for byte and kept in a RecordStore.
 * Further tables feed in other writers' spellings of a record, dates and figures at and beyond
 * their ranges, and lines that are no record, each of which must return its JsonLineKind and a
 * detail naming the version or the first bad field.
 */
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "history/record_from_json.h"
#include "record/record_store.h"
#include "record/record_format.h"

namespace tarvelin {
namespace {

using namespace std::string_literals;

// A reading whose times are whole milliseconds, as the files keep them.
LocalDateTime At(int hour, int minute, int second, int millisecond, int utc_offset_seconds = 3600) {
  // Fields in order year, month, day, hour, minute, second, microsecond and UTC offset in seconds;
  // the default 3600 is written as +01:00. Microseconds are whole milliseconds because the written
  // time keeps three decimals, so anything finer could not read back equal.
  return {2026, 12, 12, hour, minute, second, millisecond * 1000, utc_offset_seconds};
}

// Every optional field is present; the other rows start from this record and alter it. The failure
// is the HTTP one a 404 status gives, and title_cut is true, so a reader that dropped the flag
// would show.
MeasurementRecord EveryFieldSet() {
  MeasurementRecord r;
  r.series = At(14, 5, 0, 0);
  r.pass = 17;
  r.index = 3;
  r.address = "https://example.org/pfad?q=1&r=ä";
  r.start = At(14, 5, 1, 412);
  r.end = At(14, 5, 1, 653);
  r.outcome = Outcome::Loaded;
  // Written as 240.871, a text the tables below find and replace; changing this value makes their
  // Replaced calls fail.
  r.duration_us = 240'871;
  r.first_document_us = 238'402;
  r.page_load_us = 238'402;
  // Phases in the order redirect, DNS, connect, TLS, first byte, response, DOM content loaded,
  // load event; written as dns_ms 12.000 and load_event_ms 33.000, texts later rows replace.
  r.phases = {0, 12'000, 18'000, 25'000, 61'000, 4'000, 71'000, 33'000};
  r.redirects = 2;
  r.protocol = "h2";
  r.transfer_bytes = 21'500;
  r.resources = 2;
  r.http_status = 404;
  r.final_url = "https://example.org/ende";
  r.title = "Nicht gefunden";
  r.title_cut = true;
  r.failure = Failure{FailureKind::Http, "404 Not Found"};
  r.site = "Büro Köln, 2. OG";
  r.first_contentful_paint_us = 96'000;
  r.largest_contentful_paint_us = 181'000;
  r.snapshot = "2026-12-12T14-05-00-bilder/durchgang-17-adresse-4.png";
  return r;
}

// Only the fields a record cannot be without. -34'200 seconds is the -09:30 offset, a zone off the
// whole hour, and 60'000'000 microseconds is the 60000 ms the minimal line further down spells by
// hand.
MeasurementRecord EveryFieldNull() {
  MeasurementRecord r;
  r.series = At(0, 0, 0, 0, -34'200);  // -09:30
  r.start = At(23, 59, 59, 999, -34'200);
  r.end = At(23, 59, 59, 999, -34'200);
  r.outcome = Outcome::NoAddress;
  r.duration_us = 60'000'000;
  return r;
}

// Every kind of text the writer escapes or keeps: quotes, backslashes,
// control characters and NUL, DEL, the line breaks beyond ASCII, UTF-8 of
// every length.
const std::string kAwkward = "Tab\there \"quoted\" back\\slash / new\nline\r\x01\x1F\x7F \0nul "
                             "Grüße – 日本 😀 \u0085nel\u2028ls\u2029ps"s;

TEST(RecordFromJson, ReadsBackEveryRecordTheWriterWritesByteForByte) {
  struct Row {
    std::string name;
    MeasurementRecord record;
  };
  // Each outcome is tried on the full record. Each failure kind is tried twice: with a detail on
  // the full record, and with an empty detail on the null record, where the writer puts null and
  // the reader must give back the empty string.
  std::vector<Row> rows = {{"every field set", EveryFieldSet()}, {"every field null", EveryFieldNull()}};
  for (Outcome outcome : {Outcome::Loaded, Outcome::Aborted, Outcome::Cancelled, Outcome::NoAddress}) {
    MeasurementRecord r = EveryFieldSet();
    r.outcome = outcome;
    rows.push_back({std::string("outcome ") + OutcomeName(outcome), r});
  }
  for (FailureKind kind : {FailureKind::Dns, FailureKind::Refused, FailureKind::Tls, FailureKind::Http,
                           FailureKind::BlockedPort, FailureKind::NoAnswer, FailureKind::Other}) {
    MeasurementRecord with_detail = EveryFieldSet();
    with_detail.failure = Failure{kind, "Error resolving “nirgendwo.invalid”: Name or service not known"};
    rows.push_back({std::string("failure ") + FailureKindName(kind), with_detail});
    MeasurementRecord without_detail = EveryFieldNull();
    without_detail.failure = Failure{kind, ""};
    rows.push_back({std::string("failure without detail ") + FailureKindName(kind), without_detail});
  }
  MeasurementRecord awkward = EveryFieldSet();
  // Each emplace returns a reference to the fresh value, so the chained assignments, evaluated
  // right to left, put kAwkward into site, final_url, title and address alike.
  awkward.address = awkward.title.emplace() = awkward.final_url.emplace() = awkward.site.emplace() = kAwkward;
  awkward.failure->detail = kAwkward;
  rows.push_back({"awkward text everywhere", awkward});
  MeasurementRecord empty_texts = EveryFieldSet();
  // Empty strings, not nulls: the reader must keep the two apart for the title and the site.
  empty_texts.address = empty_texts.title.emplace() = empty_texts.site.emplace() = "";
  rows.push_back({"empty texts", empty_texts});
  MeasurementRecord long_title = EveryFieldSet();
  long_title.title.emplace();
  // kRecordTitleMaxChars characters alternate between a four-byte character and one the writer
  // escapes, so the limit is met in characters with the most bytes and the longest escapes.
  for (std::size_t i = 0; i < kRecordTitleMaxChars; ++i) long_title.title->append(i % 2 ? "😀" : "\u2028");
  long_title.address = "https://example.org/?" + std::string(1 << 20, 'a');
  rows.push_back({"a title at its limit of four-byte and escaped characters, a megabyte's address", long_title});
  MeasurementRecord extremes = EveryFieldSet();
  // 30 days is 2'592'000'000'000 microseconds; the extra 999 are written as .999, which shows no
  // precision is lost at that size.
  extremes.duration_us = 30LL * 86'400'000'000 + 999;  // an abort time of 30 days
  // The largest duration accepted; a later table shows that one microsecond more is refused.
  extremes.first_document_us = kLongestDurationUs;
  extremes.page_load_us = 0;
  extremes.phases.dns_us = 7;
  // A double cannot hold INT64_MAX exactly, so this row only reads back equal if the reader takes
  // integers as integers.
  extremes.transfer_bytes = std::numeric_limits<std::int64_t>::max();
  extremes.http_status = 999;
  extremes.pass = std::numeric_limits<int>::max();
  extremes.index = std::numeric_limits<int>::max();
  // A leap day, the years 1 and 9999 and offsets of +18, +14 and -12 hours: the bounds of date and
  // offset the reader accepts.
  extremes.series = {2024, 2, 29, 23, 59, 59, 999'000, 18 * 3600};
  extremes.start = {1, 1, 1, 0, 0, 0, 0, 14 * 3600};
  extremes.end = {9999, 12, 31, 23, 59, 59, 999'000, -12 * 3600};
  rows.push_back({"numbers and times at their extremes", extremes});
  MeasurementRecord first_paint_only = EveryFieldSet();
  // The first paint without the largest paint and the site, so the reader must not expect these
  // keys together.
  first_paint_only.largest_contentful_paint_us.reset();
  first_paint_only.site.reset();
  rows.push_back({"a first paint without the largest one, no site", first_paint_only});
  MeasurementRecord hidden = EveryFieldNull();
  // page_hidden on an otherwise empty loaded record, so the flag reads back when it is the only
  // added key.
  hidden.outcome = Outcome::Loaded;
  hidden.page_hidden = true;
  rows.push_back({"a page hidden before it painted", hidden});

  RecordJsonReader reader;  // one reader for all: nothing may carry over
  RecordStore store;  // what the window keeps of the records read
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string line = ToJsonLine(row.record);
    // ToJsonLine ends each line with a newline, which readers are given without; the view also
    // spares copying the megabyte address.
    const std::string_view without_end(line.data(), line.size() - 1);
    const JsonLineReading reading = reader.Read(without_end);
    ASSERT_EQ(reading.kind, JsonLineKind::Record) << reading.detail;
    ASSERT_TRUE(reading.record);
    EXPECT_TRUE(*reading.record == row.record) << ToJsonLine(*reading.record);
    // Writing the read record must reproduce the original bytes, which checks number spelling and
    // escaping as well as values.
    EXPECT_EQ(ToJsonLine(*reading.record), line);
    EXPECT_TRUE(RecordFromJson(without_end).record == row.record) << "the one-off reader reads it alike";
    // Each record is checked right after it is added and again once all rows are in, so later
    // additions cannot change earlier records.
    store.Add(*reading.record);
    EXPECT_TRUE(store.At(store.size() - 1) == row.record) << "the store gives back what it was given";
  }
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_TRUE(store[i] == rows[i].record) << rows[i].name;
}

// Replaces the first occurrence only. A needle that is not found fails the test and returns the
// text unchanged, so a row never silently tests the untouched line.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string Line(const MeasurementRecord& r) {
  std::string line = ToJsonLine(r);
  line.pop_back();
  return line;
}

// Each row spells the expected record another way: reordered or extra keys, whitespace, other
// number forms, escapes, a null site and omitted optional keys.
TEST(RecordFromJson, ReadsOtherWritersFormsOfTheSameRecord) {
  // Without paint times and picture, so that the site ends the line.
  MeasurementRecord expected = EveryFieldSet();
  expected.first_contentful_paint_us.reset();
  expected.largest_contentful_paint_us.reset();
  expected.snapshot.reset();
  const std::string line = Line(expected);
  // The exact text the writer gives the site, so rows can move or replace it as a whole.
  const std::string site = ",\"site\":\"Büro Köln, 2. OG\"";
  MeasurementRecord without_site = expected;
  without_site.site.reset();
  MeasurementRecord nothing_known = EveryFieldNull();
  // The minimal line carries no title_cut key, and the reader must take it as false.
  nothing_known.title_cut = false;

  struct Row {
    const char* name;
    std::string line;
    MeasurementRecord record;
  };
  const Row rows[] = {
      {"the journal's mark where lines came late",
       line.substr(0, line.size() - 1) + ",\"journal_gap\":{\"lost\":3}}", expected},
      {"fields of a later version, unknown here",
       Replaced(line, "\"pass\":", "\"cpu\":[1,{\"a\":null}],\"pass\":") + " ", expected},
      {"spaces, tabs and CRs between tokens",
       Replaced(Replaced(Replaced(line, "{\"v\":1,", "{ \"v\" : 1 ,\t"), ",\"pass\":17,", " , \"pass\" : 17 ,\r "),
                "}", " } \r"),
       expected},
      {"the version last, the site first",
       "{" + site.substr(1) + "," + line.substr(7, line.size() - 7 - site.size() - 1) + ",\"v\":1}", expected},
      {"the site null", Replaced(line, site, ",\"site\":null"), without_site},
      {"durations in other notations",
       Replaced(Replaced(Replaced(line, "240.871", "2.40871e2"), "238.402,\"page", "238.4020,\"page"),
                "\"redirect_ms\":0.000", "\"redirect_ms\":0"),
       expected},
      {"an escaped key and escaped text", Replaced(Replaced(line, "\"title\":", "\"t\\u0069tle\":"), "Nicht", "N\\u0069cht"),
       expected},
      {"only the fields a record cannot be without",
       "{\"v\":1,\"series\":\"2026-12-12T00:00:00.000-09:30\",\"pass\":1,\"index\":0,\"address\":\"\","
       "\"start\":\"2026-12-12T23:59:59.999-09:30\",\"end\":\"2026-12-12T23:59:59.999-09:30\","
       "\"outcome\":\"no_address\",\"duration_ms\":60000}",
       nothing_known},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const JsonLineReading reading = RecordFromJson(row.line);
    // The line and the reader's detail are printed on failure, since most rows differ from the
    // written line in ways only the text shows.
    ASSERT_EQ(reading.kind, JsonLineKind::Record) << row.line << "\n" << reading.detail;
    EXPECT_TRUE(*reading.record == row.record) << row.line << "\n" << ToJsonLine(*reading.record);
  }
}

// An unknown failure kind is read as Other with its detail kept, so the load still counts as
// failed.
TEST(RecordFromJson, AFailureOfAKindNotKnownHereStillCountsAsFailed) {
  const JsonLineReading reading = RecordFromJson(
      Replaced(Line(EveryFieldSet()), "\"kind\":\"http\"", "\"kind\":\"quic_stalled\""));
  ASSERT_EQ(reading.kind, JsonLineKind::Record);
  EXPECT_EQ(reading.record->failure, (Failure{FailureKind::Other, "404 Not Found"}));
}

// Rows with an empty damaged name must read as records and write back unchanged; the others must
// be refused as DamagedRecord naming that field, with no record.
TEST(RecordFromJson, TakesOnlyTimesAClockShowsAndFiguresAMeasurementHas) {
  const std::string good = Line(EveryFieldSet());
  const std::string start = "\"start\":\"2026-12-12T14:05:01.412+01:00\"";
  struct Row {
    const char* name;
    std::string from;
    std::string to;
    std::string damaged;  // the field named, or "" where the line is a record as it stands
  };
  // Offsets up to 18:00 either way are taken and 18:01 is not. 9'300'000'000'000'000 ms is 9.3e18
  // microseconds, beyond the about 9.22e18 of int64, so that phase is refused although it is a
  // valid JSON number. Status 999 is the largest kept, pass starts at 1 and index at 0, and
  // durations, phases and paints may be 0 but never negative.
  const Row rows[] = {
      {"29 February of a leap year", start, "\"start\":\"2024-02-29T14:05:01.412+01:00\"", ""},
      {"29 February of a year divisible by 400", start, "\"start\":\"2000-02-29T14:05:01.412+01:00\"", ""},
      {"the last moment of a day", start, "\"start\":\"2026-12-31T23:59:59.999+01:00\"", ""},
      {"the first day ISO writes", start, "\"start\":\"0001-01-01T00:00:00.000+00:00\"", ""},
      {"the last day ISO writes", start, "\"start\":\"9999-12-31T23:59:59.999+00:00\"", ""},
      {"the easternmost zone", start, "\"start\":\"2026-12-12T14:05:01.412+14:00\"", ""},
      {"the westernmost zone", start, "\"start\":\"2026-12-12T14:05:01.412-12:00\"", ""},
      {"an offset of 18 hours", start, "\"start\":\"2026-12-12T14:05:01.412-18:00\"", ""},
      {"31 February", start, "\"start\":\"2026-02-31T14:05:01.412+01:00\"", "start"},
      {"29 February of a common year", start, "\"start\":\"2026-02-29T14:05:01.412+01:00\"", "start"},
      {"29 February 1900, no leap year", start, "\"start\":\"1900-02-29T14:05:01.412+01:00\"", "start"},
      {"31 April", start, "\"start\":\"2026-04-31T14:05:01.412+01:00\"", "start"},
      {"day 0", start, "\"start\":\"2026-12-00T14:05:01.412+01:00\"", "start"},
      {"year 0", start, "\"start\":\"0000-12-12T14:05:01.412+01:00\"", "start"},
      {"hour 24", start, "\"start\":\"2026-12-12T24:00:00.000+01:00\"", "start"},
      {"a leap second", start, "\"start\":\"2026-12-31T23:59:60.000+01:00\"", "start"},
      {"an offset of +99:59", start, "\"start\":\"2026-12-12T14:05:01.412+99:59\"", "start"},
      {"an offset just beyond 18 hours", start, "\"start\":\"2026-12-12T14:05:01.412+18:01\"", "start"},
      {"a series on 30 February", "\"series\":\"2026-12-12", "\"series\":\"2026-02-30", "series"},
      {"an end at second 60", "\"end\":\"2026-12-12T14:05:01.653", "\"end\":\"2026-12-12T14:05:60.653",
       "end"},

      {"durations of 0", "\"first_document_ms\":238.402", "\"first_document_ms\":0.000", ""},
      {"a duration of the longest a record holds", "\"page_load_ms\":238.402",
       "\"page_load_ms\":" + MillisecondsText(kLongestDurationUs), ""},
      {"a negative first document, a day before the start", "\"first_document_ms\":238.402",
       "\"first_document_ms\":-86400000.000", "first_document_ms"},
      {"a negative duration", "\"duration_ms\":240.871", "\"duration_ms\":-0.001", "duration_ms"},
      {"a negative phase", "\"dns_ms\":12.000", "\"dns_ms\":-12", "dns_ms"},
      {"a negative paint", "\"first_contentful_paint_ms\":96.000", "\"first_contentful_paint_ms\":-96.000",
       "first_contentful_paint_ms"},
      {"a page load a microsecond beyond the longest", "\"page_load_ms\":238.402",
       "\"page_load_ms\":" + MillisecondsText(kLongestDurationUs + 1), "page_load_ms"},
      {"a phase beyond int64 as microseconds", "\"load_event_ms\":33.000",
       "\"load_event_ms\":9300000000000000", "load_event_ms"},

      {"a status of three digits", "\"http_status\":404", "\"http_status\":999", ""},
      {"pass 0", "\"pass\":17", "\"pass\":0", "pass"},
      {"a negative index", "\"index\":3", "\"index\":-1", "index"},
      {"negative redirects", "\"redirects\":2", "\"redirects\":-1", "redirects"},
      {"negative bytes", "\"transfer_bytes\":21500", "\"transfer_bytes\":-21500", "transfer_bytes"},
      {"negative resources", "\"resources\":2", "\"resources\":-2", "resources"},
      {"a negative status", "\"http_status\":404", "\"http_status\":-404", "http_status"},
      {"a status of four digits", "\"http_status\":404", "\"http_status\":1000", "http_status"},
  };
  // One reader for every row, so a refused line must leave nothing behind for the next.
  RecordJsonReader reader;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string line = Replaced(good, row.from, row.to);
    const JsonLineReading reading = reader.Read(line);
    if (row.damaged.empty()) {
      ASSERT_EQ(reading.kind, JsonLineKind::Record) << line << "\n" << reading.detail;
      // Written again it is the same line: the value was taken as it stands.
      EXPECT_EQ(Line(*reading.record), line);
    } else {
      EXPECT_EQ(reading.kind, JsonLineKind::DamagedRecord) << line;
      EXPECT_EQ(reading.detail, row.damaged);
      EXPECT_FALSE(reading.record);
    }
  }
}

// Maps each kind of line to the JsonLineKind the reader must give and its detail, which is empty
// except for a version or the first bad field.
TEST(RecordFromJson, TellsWhatALineIsWhenItIsNoRecord) {
  const std::string good = Line(EveryFieldSet());
  struct Row {
    const char* name;
    std::string line;
    JsonLineKind kind;
    std::string detail;
  };
  // Cut, doubled or trailing text, invalid UTF-8 and raw control characters are NotJson. Valid
  // JSON whose v is missing or not a number is NotRecord, and a journal_gap object alone is
  // GapMark. Any other numeric v, even set last or beside unreadable fields, is UnknownVersion
  // with the version as written. The last row shows that the first bad field in line order wins:
  // pass before outcome.
  const Row rows[] = {
      {"an empty line", "", JsonLineKind::NotJson, ""},
      {"prose", "Lade https://example.org/", JsonLineKind::NotJson, ""},
      {"a line cut short", good.substr(0, good.size() / 2), JsonLineKind::NotJson, ""},
      {"cut right before its closing brace", good.substr(0, good.size() - 1), JsonLineKind::NotJson, ""},
      {"a cut line run into the next record", good.substr(0, 200) + good, JsonLineKind::NotJson, ""},
      {"text after the record", good + " x", JsonLineKind::NotJson, ""},
      {"two records on one line", good + good, JsonLineKind::NotJson, ""},
      {"a byte that is no UTF-8", Replaced(good, "Nicht", "N\xFF" "cht"), JsonLineKind::NotJson, ""},
      {"a raw control character in a text", Replaced(good, "Nicht", "N\x01" "cht"), JsonLineKind::NotJson, ""},
      {"zero bytes, as a power cut can leave", std::string(40, '\0'), JsonLineKind::NotJson, ""},
      {"an array", "[1,2,3]", JsonLineKind::NotRecord, ""},
      {"a number", "42", JsonLineKind::NotRecord, ""},
      {"an empty object", "{}", JsonLineKind::NotRecord, ""},
      {"another program's object", "{\"level\":\"info\",\"msg\":\"started\"}", JsonLineKind::NotRecord, ""},
      {"a version as text", Replaced(good, "\"v\":1", "\"v\":\"1\""), JsonLineKind::NotRecord, ""},
      {"a record without its version", Replaced(good, "\"v\":1,", ""), JsonLineKind::NotRecord, ""},
      {"the journal's mark on a line of its own", "{\"journal_gap\":{\"lost\":3}}", JsonLineKind::GapMark, ""},
      {"version 2", Replaced(good, "\"v\":1", "\"v\":2"), JsonLineKind::UnknownVersion, "2"},
      {"version 2 with fields this one cannot read", "{\"v\":2,\"pass\":\"first\"}", JsonLineKind::UnknownVersion,
       "2"},
      {"version 1.5", Replaced(good, "\"v\":1", "\"v\":1.5"), JsonLineKind::UnknownVersion, "1.5"},
      {"the version last and another wrong", "{\"pass\":\"first\",\"v\":3}", JsonLineKind::UnknownVersion, "3"},
      {"an outcome not known", Replaced(good, "\"loaded\"", "\"exploded\""), JsonLineKind::DamagedRecord, "outcome"},
      {"a start that is no time", Replaced(good, "\"2026-12-12T14:05:01.412+01:00\"", "\"gestern\""),
       JsonLineKind::DamagedRecord, "start"},
      {"a start in month 13", Replaced(good, "2026-12-12T14:05:01.412", "2026-13-12T14:05:01.412"),
       JsonLineKind::DamagedRecord, "start"},
      {"a start without milliseconds", Replaced(good, "14:05:01.412+01:00", "14:05:01+01:00"),
       JsonLineKind::DamagedRecord, "start"},
      {"a pass as text", Replaced(good, "\"pass\":17", "\"pass\":\"17\""), JsonLineKind::DamagedRecord, "pass"},
      {"a pass beyond int", Replaced(good, "\"pass\":17", "\"pass\":3000000000"), JsonLineKind::DamagedRecord,
       "pass"},
      {"a fractional status", Replaced(good, "\"http_status\":404", "\"http_status\":404.5"),
       JsonLineKind::DamagedRecord, "http_status"},
      {"a duration as text", Replaced(good, "\"duration_ms\":240.871", "\"duration_ms\":\"240.871\""),
       JsonLineKind::DamagedRecord, "duration_ms"},
      {"a duration beyond int64", Replaced(good, "\"duration_ms\":240.871", "\"duration_ms\":1e300"),
       JsonLineKind::DamagedRecord, "duration_ms"},
      {"no duration", Replaced(good, "\"duration_ms\":240.871,", ""), JsonLineKind::DamagedRecord, "duration_ms"},
      {"no address", Replaced(good, "\"address\":\"https://example.org/pfad?q=1&r=ä\",", ""),
       JsonLineKind::DamagedRecord, "address"},
      {"a title that is a number", Replaced(good, "\"Nicht gefunden\"", "5"), JsonLineKind::DamagedRecord, "title"},
      {"a failure without its kind", Replaced(good, "\"kind\":\"http\",", ""), JsonLineKind::DamagedRecord,
       "failure"},
      {"a failure as text", Replaced(good, "{\"kind\":\"http\",\"detail\":\"404 Not Found\"}", "\"http\""),
       JsonLineKind::DamagedRecord, "failure"},
      {"title_cut as text", Replaced(good, "\"title_cut\":true", "\"title_cut\":\"ja\""), JsonLineKind::DamagedRecord,
       "title_cut"},
      {"a site that is a number", Replaced(good, "\"Büro Köln, 2. OG\"", "7"), JsonLineKind::DamagedRecord, "site"},
      {"the first of two wrong fields", Replaced(Replaced(good, "\"loaded\"", "1"), "\"pass\":17", "\"pass\":null"),
       JsonLineKind::DamagedRecord, "pass"},
  };
  RecordJsonReader reader;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const JsonLineReading reading = reader.Read(row.line);
    EXPECT_EQ(reading.kind, row.kind) << row.line;
    EXPECT_EQ(reading.detail, row.detail);
    // A record is returned for Record lines and for no other kind.
    EXPECT_EQ(reading.record.has_value(), row.kind == JsonLineKind::Record);
  }
  EXPECT_EQ(reader.Read(good).kind, JsonLineKind::Record) << "a bad line leaves the reader as it was";
}

}  // namespace
}  // namespace tarvelin

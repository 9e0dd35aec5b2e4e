/*
 * Checks the report path from records to document, and then the command line. BuildReport turns
 * measurement records and a ReportPeriod into a Report: counts, outages, a summary per address
 * and, for longer spans, days. ComposeReport lays that Report out as ReportDocument blocks
 * (headings, field lists, tables, pictures), whose texts the tests compare. OutageCsvContent
 * writes the outages as CSV. The last group tests the options: ParseReportTime,
 * ParseReportCommandLine and ChooseReportPeriod. Most records come from ReportPasses and
 * KnownOutages, and the tests read Berlin's clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "record/result_text.h"
#include "report/report_document.h"
#include "report/report_model.h"
#include "report/report_options.h"
#include "report_fixture.h"
#include "time_zone.h"

namespace tarvelin {
namespace {

using testing::December2026;
using testing::KnownOutages;
using testing::Later;
using testing::ReportPasses;

// Every duration in a Report (interval_us, abort_us, outage_us) is in microseconds, so a minute is
// 60 000 000.
constexpr std::int64_t kMinute = 60'000'000;

// The hour covers all ten passes of KnownOutages. They start five minutes apart from 10:00, so the
// last starts at 10:45, and its aborted load for c ends at 10:46:20.
ReportPeriod Hour() { return {December2026(13, 10, 0), December2026(13, 11, 0)}; }

// A report reads every time on the clock of its machine's zone; these
// tests stand in Berlin, where their December records (+01:00) were
// measured.
class ReportTest : public ::testing::Test {
  // As a fixture member, it is built before each TEST_F body and destroyed after it, so it is held
  // for the whole of every ReportTest.
  testing::TimeZone berlin_{"Europe/Berlin"};
};

// The rows of the first table after the block with this text.
const ReportTable& TableAfter(const ReportDocument& doc, const std::string& text) {
  // Finds the block whose text is the heading. The second search starts at that block, and Fields
  // blocks count as well as Table blocks, so the first of either kind after the heading is
  // returned.
  const auto at = std::find_if(doc.blocks.begin(), doc.blocks.end(), [&](const ReportBlock& b) { return b.text == text; });
  EXPECT_NE(at, doc.blocks.end()) << text;
  const auto table = std::find_if(at, doc.blocks.end(), [](const ReportBlock& b) {
    return b.kind == ReportBlock::Kind::Table || b.kind == ReportBlock::Kind::Fields;
  });
  return table->table;
}

// Reads the label/value rows of the document's first block, where ComposeReport puts the header
// fields, and returns the value of the first row whose label matches.
std::string FieldValue(const ReportDocument& doc, const std::string& label) {
  for (const std::vector<std::string>& row : doc.blocks.front().table.rows)
    if (row[0] == label) return row[1];
  // A label that is absent yields a plain text, so EXPECT_EQ prints it next to the expected value.
  return "(missing)";
}

// KnownOutages has 30 records: ten passes of three addresses. There are 12 failed loads: nine name
// failures in passes 3 to 5, b refused in pass 8, and c aborted in passes 9 and 10. A one-hour
// span gets no day tables.
TEST_F(ReportTest, OutagesAvailabilityAndHeaderOfKnownPasses) {
  const std::vector<MeasurementRecord> records = KnownOutages();
  const Report report = BuildReport(records, Hour(), "werkbank");

  EXPECT_EQ(report.records, 30u);
  EXPECT_EQ(report.sites, std::vector<std::string>{"werkbank"});
  EXPECT_EQ(report.addresses,
            (std::vector<std::string>{"http://a.example/", "http://b.example/", "http://c.example/"}));
  EXPECT_EQ(report.interval_us, 5 * kMinute);
  EXPECT_EQ(report.abort_us, kMinute);
  // The interval comes from the five minutes between passes. The abort time comes from the 60 s
  // that each aborted load lasted.
  EXPECT_EQ(report.failed_loads.size(), 9u + 1 + 2);
  EXPECT_TRUE(report.days.empty());

  ASSERT_EQ(report.outages.connection.size(), 1u);
  // A connection outage counts failed passes, three here, not the nine failed loads inside them.
  EXPECT_EQ(report.outages.connection[0].failed_loads, 3);
  ASSERT_EQ(report.summary.size(), 3u);
  struct Row {
    int loads, succeeded, outages;
    std::int64_t outage_us;
  };
  // The connection outage also counts for each address. a: 15 min, from 10:10:00 to 10:25:00. b:
  // that 15 min plus pass 8, from 10:35:10 to 10:40:10, which makes 20 min. c: 15 min plus 6 min,
  // from 10:40:20 to its last load's end at 10:46:20.
  const Row expected[] = {{10, 7, 1, 15 * kMinute}, {10, 6, 2, 20 * kMinute}, {10, 5, 2, 21 * kMinute}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(report.summary[i].address);
    EXPECT_EQ(report.summary[i].loads, expected[i].loads);
    EXPECT_EQ(report.summary[i].succeeded, expected[i].succeeded);
    EXPECT_EQ(report.summary[i].outages, expected[i].outages);
    EXPECT_EQ(report.summary[i].outage_us, expected[i].outage_us);
  }

  const ReportDocument doc = ComposeReport(report);
  EXPECT_EQ(FieldValue(doc, "Zeitraum"), "13.12.2026 10:00:00 bis 13.12.2026 11:00:00");
  EXPECT_EQ(FieldValue(doc, "Zeitzone"), "Ortszeit (UTC+01:00)");
  EXPECT_EQ(FieldValue(doc, "Intervall"), "5 min (Abstand der Messungen)");
  EXPECT_EQ(FieldValue(doc, "Abbruchzeit"), "1 min");
  EXPECT_EQ(FieldValue(doc, "Ausfälle der Verbindung"), "1, zusammen 0:15:00");

  const ReportTable& summary = TableAfter(doc, "Zusammenfassung je Adresse");
  ASSERT_EQ(summary.rows.size(), 3u);
  // 7 of 10 loads is 70,0 %, written with a decimal comma. Every load of a takes 100 ms to its
  // first document, so the slowest hour is 10–11 o'clock at 0,100 s.
  EXPECT_EQ(summary.rows[0], (std::vector<std::string>{"http://a.example/", "10", "70,0 %", "1", "0:15:00",
                                                       "0,100 s", "0,100 s", "10–11 Uhr (0,100 s)"}));
  EXPECT_EQ(summary.rows[2][2], "50,0 %");

  EXPECT_EQ(TableAfter(doc, "Ausfälle der Verbindung").rows,
            (std::vector<std::vector<std::string>>{{"13.12.2026 10:10:00", "13.12.2026 10:25:00", "0:15:00", "3",
                                                    "Namensauflösung fehlgeschlagen"}}));
  // Row 0 of b's table is b's share of the connection outage, which starts at 10:10:10. Row 1 is
  // its own outage in pass 8.
  EXPECT_EQ(TableAfter(doc, "http://b.example/").rows[1],
            (std::vector<std::string>{"13.12.2026 10:35:10", "13.12.2026 10:40:10", "0:05:00", "1",
                                      "Verbindung abgelehnt"}));
  // Still down at the last record: its length so far, to the last load's end.
  EXPECT_EQ(TableAfter(doc, "http://c.example/").rows[1],
            (std::vector<std::string>{"13.12.2026 10:40:20", "dauert an", "mindestens 0:06:00", "2",
                                      "keine Antwort"}));
  // The appendix lists failed loads in time order. The first is a's name failure, shown with the
  // detail text that the fixture gives it.
  EXPECT_EQ(TableAfter(doc, "Anhang: fehlgeschlagene Ladevorgänge").rows.front(),
            (std::vector<std::string>{"13.12.2026 10:10:00", "http://a.example/", "Namensauflösung fehlgeschlagen",
                                      "Error resolving \"a.example\""}));
  // The fixture leaves the detail of an aborted load empty. For that load the report's last column
  // shows that the abort time ran out.
  EXPECT_EQ(TableAfter(doc, "Anhang: fehlgeschlagene Ladevorgänge").rows.back(),
            (std::vector<std::string>{"13.12.2026 10:45:20", "http://c.example/", "keine Antwort",
                                      "Abbruchzeit abgelaufen"}));
}

// Each outage's first picture, the connection's first, in an appendix of
// its own; outages without a picture have none there.
TEST_F(ReportTest, TheAppendixShowsTheFirstPictureOfEachOutage) {
  // Record p*3+i is address i in pass p+1. So 7 is b in pass 3, 10 is b in pass 4, and 22 is b in
  // pass 8.
  std::vector<MeasurementRecord> records = KnownOutages();
  records[7].snapshot = "bilder/durchgang-3-adresse-2.png";   // b, as the connection went down
  records[10].snapshot = "bilder/durchgang-4-adresse-2.png";  // b again: not the outage's first
  records[22].snapshot = "bilder/durchgang-8-adresse-2.png";  // b down alone in pass 8
  Report report = BuildReport(records, Hour(), "werkbank");
  ASSERT_EQ(report.outages.connection.size(), 1u);
  // a fails first in pass 3 but has no picture. So the connection outage takes b's picture, the
  // first picture among its failed loads.
  EXPECT_EQ(report.outages.connection[0].first_picture, "bilder/durchgang-3-adresse-2.png");
  // The folder is set after BuildReport, so ComposeReport joins it to each picture's name for
  // block.file, while block.text keeps the name as recorded.
  report.pictures_folder = "/journal";

  const ReportDocument doc = ComposeReport(report);
  std::vector<std::string> appendix;
  bool in_appendix = false;
  for (const ReportBlock& block : doc.blocks) {
    // Each heading switches collecting on or off, so only the blocks between the pictures heading
    // and the next heading are gathered.
    if (block.kind == ReportBlock::Kind::Heading) in_appendix = block.text == "Anhang: Bilder der Ausfälle";
    if (!in_appendix || block.kind == ReportBlock::Kind::Heading) continue;
    appendix.push_back(block.kind == ReportBlock::Kind::Picture ? "picture " + block.text + " from " + block.file
                                                                : block.text);
  }
  // Named without the journals' place on this machine.
  EXPECT_EQ(appendix, (std::vector<std::string>{
                          "Ausfall der Verbindung ab 13.12.2026 10:10:00",
                          "picture bilder/durchgang-3-adresse-2.png from /journal/bilder/durchgang-3-adresse-2.png",
                          "Ausfall von http://b.example/ ab 13.12.2026 10:10:10",
                          "picture bilder/durchgang-3-adresse-2.png from /journal/bilder/durchgang-3-adresse-2.png",
                          "Ausfall von http://b.example/ ab 13.12.2026 10:35:10",
                          "picture bilder/durchgang-8-adresse-2.png from /journal/bilder/durchgang-8-adresse-2.png"}));

  // Without pictures there is no such appendix.
  const ReportDocument plain = ComposeReport(BuildReport(KnownOutages(), Hour(), "werkbank"));
  // When no record names a picture, the document has no Picture block anywhere.
  EXPECT_EQ(std::count_if(plain.blocks.begin(), plain.blocks.end(),
                          [](const ReportBlock& b) { return b.kind == ReportBlock::Kind::Picture; }),
            0);
}

TEST_F(ReportTest, OnlyRecordsStartingInTheSpanCount) {
  const std::vector<MeasurementRecord> records = KnownOutages();
  // From pass 2 (10:05) up to just before pass 7 (10:30): passes 2 to 6.
  const Report report = BuildReport(records, {December2026(13, 10, 5), December2026(13, 10, 30)}, "m");
  // A record counts when it starts inside the span, with the end left out. From 10:05 up to 10:30
  // that is passes 2 to 6: 15 records and 5 loads of a. The connection outage of passes 3 to 5
  // lies within them.
  EXPECT_EQ(report.records, 15u);
  EXPECT_EQ(report.summary[0].loads, 5);
  EXPECT_EQ(report.outages.connection.size(), 1u);
  EXPECT_TRUE(ComposeReport(report).blocks.size() > 0);

  const Report none = BuildReport(records, {December2026(14, 0, 0), December2026(14, 1, 0)}, "m");
  EXPECT_EQ(none.records, 0u);
  const ReportDocument doc = ComposeReport(none);
  // With no records, no address was loaded twice, so no interval can be derived and the fields
  // fall back to words. The empty connection table carries its own empty_text.
  EXPECT_EQ(FieldValue(doc, "Intervall"), "unbekannt (keine Adresse wurde zweimal gemessen)");
  EXPECT_EQ(FieldValue(doc, "Abbruchzeit"), "unbekannt");
  EXPECT_EQ(TableAfter(doc, "Ausfälle der Verbindung").empty_text, "keine Ausfälle der Verbindung");
}

// A connection outage from 23:50 to 00:10 counts on both days, each with
// its own part of it.
TEST_F(ReportTest, DaysOfALongerSpanCutOutagesAtMidnight) {
  // Eight passes from 23:40, five minutes apart, run to 00:15. Passes 3 to 6 fail, from 23:50 to
  // 00:05. The first success is at 00:10.
  std::vector<std::string> passes(8, "..");
  passes[2] = passes[3] = passes[4] = passes[5] = "xx";  // 23:50 to 00:05, up again at 00:10
  const std::vector<MeasurementRecord> records = ReportPasses(passes, December2026(13, 23, 40));
  // The span starts on the 12th, but days start at the day of the first record. The connection
  // outage splits at midnight into 10 min on each day. Each day has four loads of a: 23:40 to
  // 23:55, and 00:00 to 00:15.
  const Report report = BuildReport(records, {December2026(12, 12, 0), December2026(14, 12, 30)}, "m");
  ASSERT_EQ(report.days.size(), 2u) << "the 12th, before the first record, is cut off";
  EXPECT_EQ(report.days[0].day.day, 13);
  EXPECT_EQ(report.days[0].connection_outages, 1);
  EXPECT_EQ(report.days[0].connection_outage_us, 10 * kMinute);
  EXPECT_EQ(report.days[1].connection_outages, 1);
  EXPECT_EQ(report.days[1].connection_outage_us, 10 * kMinute);
  EXPECT_EQ(report.days[0].addresses[0].loads, 4);
  EXPECT_EQ(report.days[1].addresses[0].loads, 4);

  const ReportDocument doc = ComposeReport(report);
  // A day's table has one row per address: two here.
  EXPECT_EQ(TableAfter(doc, "Sonntag, 13.12.2026").rows.size(), 2u);
  EXPECT_EQ(TableAfter(doc, "Montag, 14.12.2026").rows[0][1], "4");
}

// A span far longer than its records (a --to in the year 9999, a clock
// that once stood at 1970 under "alles") is the report of the days that
// hold records: the period is cut to their days, and the days between are
// one line however many they are.
TEST_F(ReportTest, ASpanFarLongerThanItsRecordsIsCutToTheDaysThatHoldThem) {
  // Four records on 13.12.2026 and one whose clock stands at 1.1.1970. The span runs from 1969 to
  // the end of 9999.
  std::vector<MeasurementRecord> records = ReportPasses({"..", "x."}, December2026(13, 10, 0));
  LocalDateTime unset_clock;
  unset_clock.year = 1970;
  unset_clock.month = unset_clock.day = 1;
  records.push_back(testing::RecordBuilder("http://a.example/", unset_clock).Loaded(100));
  LocalDateTime far;
  far.year = 9999;
  far.month = 12;
  far.day = 31;
  far.utc_offset_seconds = 3600;
  LocalDateTime from = unset_clock;
  from.year = 1969;
  const Report report = BuildReport(records, {from, far}, "m");

  // The period shrinks to the first record's day and the end of the last record's day. The days in
  // between become one gap entry with a count, and the gap has no address rows.
  EXPECT_EQ(report.records, 5u);
  EXPECT_EQ(ReportTimeText(report.period.from), "01.01.1970 00:00:00") << "the first record's day";
  EXPECT_EQ(ReportTimeText(report.period.to), "14.12.2026 00:00:00") << "the end of the last record's day";
  ASSERT_EQ(report.days.size(), 3u);
  EXPECT_EQ(report.days[0].day.year, 1970);
  EXPECT_EQ(report.days[1].empty_days, 20799) << "2.1.1970 to 12.12.2026";
  EXPECT_TRUE(report.days[1].addresses.empty());
  EXPECT_EQ(report.days[2].day.day, 13);
  EXPECT_EQ(report.days[2].addresses.size(), 2u);

  const ReportDocument doc = ComposeReport(report);
  const auto gap = std::find_if(doc.blocks.begin(), doc.blocks.end(), [](const ReportBlock& b) {
    return b.text == "Freitag, 02.01.1970 bis Samstag, 12.12.2026";
  });
  ASSERT_NE(gap, doc.blocks.end());
  // The gap is one heading and one line, so the document stays under 60 blocks whatever the count.
  EXPECT_EQ((gap + 1)->text, "Keine Messungen an diesen 20799 Tagen.");
  EXPECT_LT(doc.blocks.size(), 60u);
}

// An outage lasts the time that passed: across the nights the clocks
// change, and for records of a box that writes UTC beside local ones.
TEST_F(ReportTest, AnOutageAcrossAClockChangeLastsTheTimeThatPassed) {
  struct Load {
    LocalDateTime start;
    bool failed;
  };
  struct Case {
    const char* name;
    std::vector<Load> loads;
    std::int64_t lasted_us;
  };
  const auto at = [](int month, int day, int hour, int minute, int offset_hours) {
    return LocalDateTime{2026, month, day, hour, minute, 0, 0, offset_hours * 3600};
  };
  // The durations are elapsed time. Autumn: 02:40+02:00 is 00:40 UTC and 03:00+01:00 is 02:00 UTC,
  // which is 80 min, though the wall clocks differ by 20. Spring: 00:20 to 01:20 UTC is 60 min.
  // UTC box: 09:00 UTC to 10:40+01:00, which is 09:40 UTC, is 40 min.
  const Case cases[] = {
      // 03:00 summer time becomes 02:00 again: 02:40+02:00 to 03:00+01:00.
      {"autumn",
       {{at(10, 25, 2, 40, 2), true}, {at(10, 25, 2, 0, 1), true}, {at(10, 25, 2, 20, 1), true},
        {at(10, 25, 2, 40, 1), true}, {at(10, 25, 3, 0, 1), false}},
       80 * kMinute},
      // 02:00 winter time becomes 03:00: 01:20+01:00 to 03:20+02:00.
      {"spring",
       {{at(3, 29, 1, 20, 1), true}, {at(3, 29, 1, 40, 1), true}, {at(3, 29, 3, 0, 2), true},
        {at(3, 29, 3, 20, 2), false}},
       60 * kMinute},
      // A box that writes UTC, its recovery read beside a local record.
      {"UTC and local", {{at(12, 13, 9, 0, 0), true}, {at(12, 13, 9, 20, 0), true}, {at(12, 13, 10, 40, 1), false}},
       40 * kMinute},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MeasurementRecord> records;
    for (std::size_t i = 0; i < c.loads.size(); ++i) {
      testing::RecordBuilder r("http://a.example/", c.loads[i].start);
      r.InSeries(c.loads[0].start).InPass(static_cast<int>(i) + 1);
      if (c.loads[i].failed) r.Loaded(0).Failed(FailureKind::Refused);
      else r.Loaded(100);
      // Each load ends one second after it starts. Every record of a case is in the series of the
      // first load, with its pass number in list order.
      records.push_back(r.Ended(Later(c.loads[i].start, 1'000'000)));
    }
    // The span runs from midnight of the first load's day to 23:00 of the last load's day, each
    // keeping its load's offset, so every load starts inside it.
    LocalDateTime from = c.loads.front().start, to = c.loads.back().start;
    from.hour = 0;
    to.hour = 23;
    const Report report = BuildReport(records, {from, to}, "m");
    ASSERT_EQ(report.outages.addresses.size(), 1u);
    EXPECT_EQ(report.outages.addresses[0].DurationMicroseconds(), c.lasted_us);
    ASSERT_EQ(report.summary.size(), 1u);
    // The summary's outage time must match the outage's own duration, so both are elapsed time.
    EXPECT_EQ(report.summary[0].outage_us, c.lasted_us);
  }
}

// Every time is the moment it was, read on the clock of the report's zone
// (Berlin): across the nights its clocks change, and for a box that writes
// UTC. On a day the clock changed a time carries its offset; the days are
// Berlin's, and an outage's part of its day is the time that passed.
TEST_F(ReportTest, TimesAndDaysAreThoseOfTheReportsZone) {
  // Each case gives the loads of one address, its span, and the texts expected in the address
  // table, the header, the appendix, the summary and the CSV. It also gives the loads, outages and
  // outage time expected on each of the span's days.
  struct Load {
    LocalDateTime start;
    bool failed;
  };
  struct Day {
    std::string heading;
    std::vector<std::string> loads_outages_time;  // its summary row's columns 2, 4 and 5
  };
  struct Case {
    const char* name;
    std::vector<Load> loads;
    ReportPeriod period;
    std::vector<std::string> outage;  // the address's only outage: start, end, duration, loads, kinds
    std::string span, zone, first_failed, slowest_hour, csv_start;
    std::vector<Day> days;
  };
  const auto at = [](int month, int day, int hour, int minute, int offset_hours) {
    return LocalDateTime{2026, month, day, hour, minute, 0, 0, offset_hours * 3600};
  };
  // Autumn: four refused loads from 02:40+02:00 until the load at 03:00+01:00 succeeds, 80 min
  // elapsed. Times on the changing day carry their offsets, and the header names both offsets.
  // Saturday has the 23:40 load, Sunday the other six.
  const Case cases[] = {
      {"autumn: 03:00 summer time becomes 02:00 again",
       {{at(10, 24, 23, 40, 2), false}, {at(10, 25, 2, 20, 2), false}, {at(10, 25, 2, 40, 2), true},
        {at(10, 25, 2, 0, 1), true}, {at(10, 25, 2, 20, 1), true}, {at(10, 25, 2, 40, 1), true},
        {at(10, 25, 3, 0, 1), false}},
       {at(10, 24, 0, 0, 2), at(10, 26, 0, 0, 1)},
       {"25.10.2026 02:40:00 +02:00", "25.10.2026 03:00:00 +01:00", "1:20:00", "4", "Verbindung abgelehnt"},
       "24.10.2026 00:00:00 bis 26.10.2026 00:00:00",
       "Ortszeit (UTC+02:00 und UTC+01:00); an Tagen mit Zeitumstellung steht bei jeder Zeit ihr Abstand zu UTC",
       "25.10.2026 02:40:00 +02:00",
       "02–03 Uhr (0,100 s)",
       "2026-10-25T02:40:00.000+02:00",
       {{"Samstag, 24.10.2026", {"1", "0", "0:00:00"}}, {"Sonntag, 25.10.2026", {"6", "1", "1:20:00"}}}},
      {"spring: 02:00 winter time becomes 03:00",
       {{at(3, 28, 23, 40, 1), false}, {at(3, 29, 1, 20, 1), false}, {at(3, 29, 1, 40, 1), true},
        {at(3, 29, 3, 0, 2), true}, {at(3, 29, 3, 20, 2), false}},
       {at(3, 28, 0, 0, 1), at(3, 30, 0, 0, 2)},
       {"29.03.2026 01:40:00 +01:00", "29.03.2026 03:20:00 +02:00", "0:40:00", "2", "Verbindung abgelehnt"},
       "28.03.2026 00:00:00 bis 30.03.2026 00:00:00",
       "Ortszeit (UTC+01:00 und UTC+02:00); an Tagen mit Zeitumstellung steht bei jeder Zeit ihr Abstand zu UTC",
       "29.03.2026 01:40:00 +01:00",
       "01–02 Uhr (0,100 s)",
       "2026-03-29T01:40:00.000+01:00",
       {{"Samstag, 28.03.2026", {"1", "0", "0:00:00"}}, {"Sonntag, 29.03.2026", {"4", "1", "0:40:00"}}}},
      // 22:10 UTC on the 24th is ten past midnight of the 25th in Berlin,
      // the day its clock is set back.
      {"a UTC box the night before the clocks change",
       {{at(10, 24, 21, 50, 0), false}, {at(10, 24, 22, 10, 0), true}, {at(10, 24, 22, 30, 0), false}},
       {at(10, 24, 0, 0, 2), at(10, 26, 0, 0, 1)},
       {"25.10.2026 00:10:00 +02:00", "25.10.2026 00:30:00 +02:00", "0:20:00", "1", "Verbindung abgelehnt"},
       "24.10.2026 00:00:00 bis 26.10.2026 00:00:00",
       "Ortszeit (UTC+02:00 und UTC+01:00); an Tagen mit Zeitumstellung steht bei jeder Zeit ihr Abstand zu UTC; "
       "Messungen mit UTC+00:00 sind in diese Zeit umgerechnet",
       "25.10.2026 00:10:00 +02:00",
       "00–01 Uhr (0,100 s)",
       "2026-10-25T00:10:00.000+02:00",
       {{"Samstag, 24.10.2026", {"1", "0", "0:00:00"}}, {"Sonntag, 25.10.2026", {"2", "1", "0:20:00"}}}},
      // A span typed in UTC too: it is shown on Berlin's clock, its end cut
      // to the end of the last record's day there.
      {"a UTC box in winter",
       {{at(12, 13, 22, 50, 0), false}, {at(12, 13, 23, 10, 0), true}, {at(12, 13, 23, 30, 0), false}},
       {at(12, 13, 0, 0, 0), at(12, 15, 0, 0, 0)},
       {"14.12.2026 00:10:00", "14.12.2026 00:30:00", "0:20:00", "1", "Verbindung abgelehnt"},
       "13.12.2026 01:00:00 bis 15.12.2026 00:00:00",
       "Ortszeit (UTC+01:00); Messungen mit UTC+00:00 sind in diese Zeit umgerechnet",
       "14.12.2026 00:10:00",
       "00–01 Uhr (0,100 s)",
       "2026-12-14T00:10:00.000+01:00",
       {{"Sonntag, 13.12.2026", {"1", "0", "0:00:00"}}, {"Montag, 14.12.2026", {"2", "1", "0:20:00"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MeasurementRecord> records;
    for (std::size_t i = 0; i < c.loads.size(); ++i) {
      testing::RecordBuilder r("http://a.example/", c.loads[i].start);
      r.InSeries(c.loads[0].start).InPass(static_cast<int>(i) + 1);
      if (c.loads[i].failed) r.Loaded(0).Failed(FailureKind::Refused);
      else r.Loaded(100);
      records.push_back(r.Ended(Later(c.loads[i].start, 1'000'000)));
      // A failed load keeps no first-document time, as in the fixture. So the slowest hour comes
      // from the successful loads alone, at 0,100 s.
      if (c.loads[i].failed) records.back().first_document_us.reset();
    }
    const Report report = BuildReport(records, c.period, "m");
    const ReportDocument doc = ComposeReport(report);

    // The address has exactly one outage, so its table must be exactly that one row.
    EXPECT_EQ(TableAfter(doc, "http://a.example/").rows, std::vector<std::vector<std::string>>{c.outage});
    EXPECT_EQ(FieldValue(doc, "Zeitraum"), c.span);
    EXPECT_EQ(FieldValue(doc, "Zeitzone"), c.zone);
    EXPECT_EQ(TableAfter(doc, "Anhang: fehlgeschlagene Ladevorgänge").rows.front().front(), c.first_failed);
    EXPECT_EQ(TableAfter(doc, "Zusammenfassung je Adresse").rows.front().back(), c.slowest_hour);
    const std::string csv = OutageCsvContent(report.outages);
    // A CSV row for one address starts with scope "address", an empty site and the address, then
    // its start time.
    EXPECT_NE(csv.find("address,,http://a.example/," + c.csv_start + ","), std::string::npos) << csv;

    ASSERT_EQ(report.days.size(), c.days.size());
    for (const Day& day : c.days) {
      // at() throws instead of reading past a short row, if a day's table is missing or shorter
      // than expected.
      const std::vector<std::string>& row = TableAfter(doc, day.heading).rows.at(0);
      EXPECT_EQ((std::vector<std::string>{row.at(1), row.at(3), row.at(4)}), day.loads_outages_time) << day.heading;
    }
  }
}

// Anyone's text is cut before it could run off a page, and the header
// names the first 30 addresses.
TEST_F(ReportTest, LongTextsAndManyAddressesStayWithinAPage) {
  // Forty addresses, each loaded once, one a minute from 10:00 (minute 0 to 39).
  std::vector<MeasurementRecord> records;
  for (int i = 0; i < 40; ++i)
    records.push_back(testing::RecordBuilder("http://" + std::to_string(i) + "/", December2026(13, 10, i)).Loaded(5));
  records[0].address = "http://a/" + std::string(5000, 'x');
  const ReportDocument doc = ComposeReport(BuildReport(records, Hour(), "m"));
  const std::string addresses = FieldValue(doc, "Adressen");
  EXPECT_TRUE(addresses.starts_with("40: http://a/xxx")) << addresses;
  EXPECT_TRUE(addresses.ends_with(", http://29/ … und 10 weitere")) << addresses;
  EXPECT_LT(addresses.size(), 1000u);
  EXPECT_EQ(TableAfter(doc, "Zusammenfassung je Adresse").rows[0][0], "http://a/" + std::string(291, 'x') + "…");
}

TEST_F(ReportTest, SlowestHourIsTheHourOfDayWithTheLargestMedian) {
  std::vector<MeasurementRecord> records;
  // Hour 8 has 100 and 900 ms, with a median of 500. Hour 9 has 300. Hour 10 has 800 and 200, with
  // a median of 500. Hours 8 and 10 tie.
  const double ms[] = {100, 900, 300, 800, 200};  // at 8, 8, 9, 10, 10 o'clock: medians 500, 300, 500
  const int hours[] = {8, 8, 9, 10, 10};
  for (int i = 0; i < 5; ++i)
    records.push_back(testing::RecordBuilder("http://a/", December2026(13, hours[i], i)).Loaded(ms[i]));
  const Report report = BuildReport(records, {December2026(13, 0, 0), December2026(14, 0, 0)}, "m");
  // On a tie the earlier hour stays.
  EXPECT_EQ(report.summary[0].slowest_hour, 8);
  // The median is reported in seconds: 500 ms gives 0.5.
  EXPECT_DOUBLE_EQ(*report.summary[0].slowest_hour_median_s, 0.5);
}

TEST_F(ReportTest, TextsOfDurationsIntervalsAndFailures) {
  // Durations lose their fraction of a second instead of rounding it up, and hours go on past 24.
  EXPECT_EQ(ReportDurationText(0), "0:00:00");
  EXPECT_EQ(ReportDurationText(15 * kMinute + 999'999), "0:15:00");
  EXPECT_EQ(ReportDurationText(26 * 60 * kMinute + 5'000'000), "26:00:05");
  // An interval of whole minutes (with a remainder below one) is shown in minutes. 90 s is shown
  // in seconds rather than as a fraction of a minute.
  EXPECT_EQ(ReportIntervalText(5 * kMinute + 300'000), "5 min");
  EXPECT_EQ(ReportIntervalText(90'000'000), "90 s");
  // Availability has one decimal, written with a comma. A missing value is a dash.
  EXPECT_EQ(AvailabilityText(0.99949), "99,9 %");
  EXPECT_EQ(AvailabilityText(std::nullopt), "–");
  // An HTTP failure's words include its status code. An aborted load has no Failed kind and still
  // reads as no answer.
  MeasurementRecord http = testing::RecordBuilder("http://a/", December2026(13, 1, 0)).Loaded(5).Failed(FailureKind::Http).Status(503);
  EXPECT_EQ(FailureWords(http), "HTTP-Fehler 503");
  MeasurementRecord aborted = testing::RecordBuilder("http://a/", December2026(13, 1, 0)).Aborted();
  EXPECT_EQ(FailureWords(aborted), "keine Antwort");
}

TEST_F(ReportTest, OutageCsvHasTheRecordCsvCells) {
  // a fails in passes 2 and 3, b only in pass 3. So the connection is down in pass 3 alone: 10:10
  // to 10:15, 300 s. a is down from 10:05, 600 s. b is down from 10:10:10 to 10:15:10.
  std::vector<MeasurementRecord> records = ReportPasses({"..", "x.", "xx", ".."});
  for (MeasurementRecord& r : records)
    if (r.address == "http://b.example/") r.address = "=HYPERLINK(\"x\",\"y\")";
  for (MeasurementRecord& r : records)
    if (r.address == "http://a.example/") r.address = "http://a.example/mit leerzeichen";
  // FindOutages takes pointers into records, which must outlive the list it returns.
  const OutageList outages = FindOutages([&] {
    std::vector<const MeasurementRecord*> p;
    for (const MeasurementRecord& r : records) p.push_back(&r);
    return p;
  }());
  // Only a cell's start makes a formula: the list of addresses needs no
  // mark. Its addresses are one a line, a blank being part of an address.
  const std::string csv = OutageCsvContent(outages);
  // Rows end in CRLF. A cell with a newline or quote is quoted and its quotes doubled. The
  // formula-like address gets a leading apostrophe only where it starts the cell. A blank inside
  // an address needs no quotes.
  EXPECT_EQ(csv,
            "scope,site,address,start,end,end_kind,duration_s,failed,kinds,addresses\r\n"
            "connection,,,2026-12-13T10:10:00.000+01:00,2026-12-13T10:15:00.000+01:00,recovered,300.000,1,"
            "Verbindung abgelehnt,\"http://a.example/mit leerzeichen\n=HYPERLINK(\"\"x\"\",\"\"y\"\")\"\r\n"
            "address,,http://a.example/mit leerzeichen,2026-12-13T10:05:00.000+01:00,2026-12-13T10:15:00.000+01:00,"
            "recovered,600.000,2,Verbindung abgelehnt,http://a.example/mit leerzeichen\r\n"
            "address,,\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\",2026-12-13T10:10:10.000+01:00,"
            "2026-12-13T10:15:10.000+01:00,recovered,300.000,1,Verbindung abgelehnt,"
            "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\"\r\n");

  const std::string ongoing = OutageCsvContent(FindOutages([&] {
    // static keeps the records alive after the lambda returns, since the pointers outlive it.
    static const std::vector<MeasurementRecord> down = ReportPasses({".", "a"});
    return std::vector<const MeasurementRecord*>{&down[0], &down[1]};
  }()));
  // An outage still open at the last record has no end and end_kind ongoing. Its 60 s run from the
  // aborted load's start at 10:05:00 to that load's end.
  EXPECT_NE(ongoing.find("2026-12-13T10:05:00.000+01:00,,ongoing,60.000,1,keine Antwort"), std::string::npos)
      << ongoing;
}

// --- The command line ---

TEST(ReportOptionsTest, TimesAsTyped) {
  struct Case {
    const char* text;
    bool ok;
    int hour = 0, minute = 0, second = 0, offset = 0;
    bool date_only = false, has_offset = false;
  };
  // Accepted forms: a date alone; a time after T or a blank, with or without seconds; an offset as
  // ±hh:mm or Z, where -05:30 is -19800 s. Rejected: 29 February outside a leap year, month 13,
  // hour 24, an hour without minutes, the dotted date form, fractions of a second, empty text and
  // words.
  const Case cases[] = {
      {"2026-12-13", true, 0, 0, 0, 0, true, false},
      {"2026-12-13T14:05", true, 14, 5, 0, 0, false, false},
      {"2026-12-13 14:05:30", true, 14, 5, 30, 0, false, false},
      {"2026-12-13T14:05:30+01:00", true, 14, 5, 30, 3600, false, true},
      {"2026-12-13T14:05-05:30", true, 14, 5, 0, -19800, false, true},
      {"2026-12-13T14:05Z", true, 14, 5, 0, 0, false, true},
      {"2024-02-29", true, 0, 0, 0, 0, true, false},
      {"2026-02-29", false},
      {"2026-13-01", false},
      {"2026-12-13T24:00", false},
      {"2026-12-13T14", false},
      {"13.12.2026", false},
      {"2026-12-13T14:05:30.5", false},
      {"", false},
      {"gestern", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<ReportTimeInput> t = ParseReportTime(c.text);
    ASSERT_EQ(t.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(t->wall.hour, c.hour);
    EXPECT_EQ(t->wall.minute, c.minute);
    EXPECT_EQ(t->wall.second, c.second);
    EXPECT_EQ(t->wall.utc_offset_seconds, c.offset);
    EXPECT_EQ(t->date_only, c.date_only);
    EXPECT_EQ(t->has_offset, c.has_offset);
  }
}

TEST(ReportOptionsTest, GoodCommandLines) {
  const std::vector<std::string> cases[] = {
      {"--report", "b.pdf"},
      {"--report=b.pdf", "--from", "2026-12-01", "--to=2026-12-07", "--records", "j/", "--site", "Büro"},
      {"--report", "b.pdf", "--allow-root"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args.back());
    // A good line leaves no message text and an exit code of 0. Options work in both forms: "--x
    // value" and "--x=value".
    const ReportCommandLine line = ParseReportCommandLine(args);
    EXPECT_EQ(line.text, "");
    EXPECT_EQ(line.ExitCode(), 0);
  }
  const ReportCommandLine full = ParseReportCommandLine(cases[1]);
  EXPECT_EQ(full.options.output, "b.pdf");
  EXPECT_EQ(full.options.records, "j/");
  EXPECT_EQ(full.options.site, "Büro");
  // --from was typed as a date alone, so it is marked date_only.
  EXPECT_TRUE(full.options.from->date_only);
}

TEST(ReportOptionsTest, PeriodsFromTheOptions) {
  // Summer time in the test's zone from 14.12.2026 on, to show that the
  // offset comes from each moment.
  const UtcOffsetAt offset_at = [](const LocalDateTime& wall) { return wall.day >= 14 ? 7200 : 3600; };
  LocalDateTime now = December2026(14, 12, 0);
  now.utc_offset_seconds = 7200;
  struct Case {
    const char* name;
    std::optional<std::string> from, to;
    std::string expected;  // "from | to" or the error
  };
  // By default the span is the 24 elapsed hours before now. Now is 14.12 12:00+02:00, which is
  // 10:00 UTC, so the span starts at 13.12 11:00+01:00. A date as --to means the end of that day.
  // A typed offset is kept, and a missing one comes from offset_at. A span from --from to an equal
  // or earlier --to is an error.
  const Case cases[] = {
      {"default: the last 24 hours", std::nullopt, std::nullopt,
       "13.12.2026 11:00:00+3600 | 14.12.2026 12:00:00+7200"},
      {"a date as --to is its end", "2026-12-12", "2026-12-13", "12.12.2026 00:00:00+3600 | 14.12.2026 00:00:00+7200"},
      {"an offset given stays", "2026-12-13T08:00Z", "2026-12-13T10:00",
       "13.12.2026 08:00:00+0 | 13.12.2026 10:00:00+3600"},
      {"24 hours before --to", std::nullopt, "2026-12-13T10:00", "12.12.2026 10:00:00+3600 | 13.12.2026 10:00:00+3600"},
      {"backwards", "2026-12-13T10:00", "2026-12-13T09:00", "der Zeitraum ist leer: --from muss vor --to liegen"},
      {"empty", "2026-12-13T10:00", "2026-12-13T10:00", "der Zeitraum ist leer: --from muss vor --to liegen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportOptions options;
    options.output = "x.pdf";
    if (c.from) options.from = ParseReportTime(*c.from);
    if (c.to) options.to = ParseReportTime(*c.to);
    const ReportPeriodChoice choice = ChooseReportPeriod(options, now, offset_at);
    const auto text = [](const LocalDateTime& t) {
      return ReportTimeText(t) + "+" + std::to_string(t.utc_offset_seconds);
    };
    // A chosen period prints as "from | to" with each offset in seconds. Otherwise the error text
    // is compared.
    EXPECT_EQ(choice.period ? text(choice.period->from) + " | " + text(choice.period->to) : choice.error,
              c.expected);
  }
}

TEST(ReportOptionsTest, SiteChoosesItsRecords) {
  std::vector<MeasurementRecord> records = KnownOutages();
  // Only the first record is moved to site Büro.
  records[0].site = "Büro";
  RecordStore store;
  for (const MeasurementRecord& r : records) store.Add(r);
  // This overload reads records from the stores. A site keeps only its own records; no site keeps
  // all 30, and an unknown site keeps none.
  EXPECT_EQ(BuildReport({&store}, Hour(), "m", "Büro").records, 1u);
  EXPECT_EQ(BuildReport({&store}, Hour(), "m", std::nullopt).records, 30u);
  EXPECT_EQ(BuildReport({&store}, Hour(), "m", "Keller").records, 0u);
}

}  // namespace
}  // namespace tarvelin

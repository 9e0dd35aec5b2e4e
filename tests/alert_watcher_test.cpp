/*
 * Tests AlertWatcher, which turns measurement records into notices to an AlertSink. An address
 * that fails in a set number of passes in a row raises "Nicht erreichbar", and its next good load
 * raises "Wieder erreichbar" with the time it was down. A cancelled pass neither counts towards
 * that run nor breaks it. When every address of a pass fails, one connection notice replaces the
 * per-address ones. Records reach the watcher through SeriesStarted, Recorded and PassEnded, with
 * SeriesEnded between series, either through Feed or by hand. Further tests cover sites watched
 * apart, switching alerts off and on, records outside a series, DowntimeText's wording and
 * AlertChoices' settings keys.
 */
#include "alerts/alert_watcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "alerts/alert_choices.h"
#include "pass_notation.h"

namespace tarvelin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Passes;

// Each notice as "<pass it came after>: <title>: <body>".
class RecordingSink : public AlertSink {
 public:
  // Set by the caller when a new pass begins, so notices raised while that pass runs or at its end
  // carry its number.
  int pass = 0;
  std::vector<std::string> notices;
  // The whole notices, so tests can check fields the text leaves out, such as kind and site.
  std::vector<AlertNotice> raw;
  void Notify(const AlertNotice& notice) override {
    notices.push_back(std::to_string(pass) + ": " + notice.title + ": " + notice.body);
    raw.push_back(notice);
  }
};

// Feeds records to the watcher as a live series would: a pass's records,
// then its end; a new series (a "|" in the notation) after the end of the
// last one.
void Feed(AlertWatcher& watcher, RecordingSink& sink, const std::vector<MeasurementRecord>& records) {
  // The running series' start in wall microseconds, empty before the first record. A record with
  // another value starts a new series, and another pass number starts a new pass.
  std::optional<std::int64_t> series;
  int pass = 0;
  for (const MeasurementRecord& record : records) {
    if (series != record.series.WallMicroseconds() || pass != record.pass) {
      // The finished pass is ended before its series, so the watcher always sees PassEnded before
      // SeriesEnded, and only then SeriesStarted.
      if (series) watcher.PassEnded(pass);
      if (series != record.series.WallMicroseconds()) {
        if (series) watcher.SeriesEnded();
        watcher.SeriesStarted(record.series);
      }
      series = record.series.WallMicroseconds();
      pass = record.pass;
      // Counts every pass fed, across series, starting at 1.
      ++sink.pass;
    }
    watcher.Recorded(RecordedMeasurement(record));
  }
  // The last pass gets its end too, but no SeriesEnded follows, so the series is left running.
  if (series) watcher.PassEnded(pass);
}

struct Row {
  const char* name;
  std::vector<std::string> passes;
  std::vector<std::string> notices;
  // Rows that keep the default expect the notice at the second failed pass.
  int failures = kDefaultFailuresBeforeAlert;
};

// Passes five minutes apart, address i ten seconds into its pass, as
// pass_notation.h writes them; '.' loaded, 'x' refused, 'a' aborted,
// 'h' HTTP 503, 'c' cancelled, '|' a new series.
const Row kRows[] = {
    {"a one-pass blip stays quiet", {".x", ".."}, {}},
    {"down after the second failure, up with how long",
     {".x", ".x", ".."},
     {"2: Nicht erreichbar: http://b/ – Verbindung abgelehnt",
      "3: Wieder erreichbar: http://b/ wieder erreichbar nach 10 Minuten"}},
    {"one notice per change however long it lasts",
     {".x", ".x", ".x", ".x", "..", ".."},
     {"2: Nicht erreichbar: http://b/ – Verbindung abgelehnt",
      "5: Wieder erreichbar: http://b/ wieder erreichbar nach 20 Minuten"}},
    {"aborted loads and HTTP errors fail too, each kind named",
     {".a", ".h"},
     {"2: Nicht erreichbar: http://b/ – keine Antwort, HTTP"}},
    {"every address failed: the connection's notice alone",
     {"xxx", "xxx", "..."},
     {"2: Verbindung gestört: Keine Adresse erreichbar: Verbindung abgelehnt",
      "3: Verbindung wieder da: Verbindung wieder erreichbar nach 10 Minuten"}},
    {"an address reported before the connection went down keeps its own recovery",
     {".x", "xx", "xx", ".."},
     {"2: Nicht erreichbar: http://b/ – Verbindung abgelehnt",
      "3: Verbindung gestört: Keine Adresse erreichbar: Verbindung abgelehnt",
      "4: Verbindung wieder da: Verbindung wieder erreichbar nach 10 Minuten",
      "4: Wieder erreichbar: http://b/ wieder erreichbar nach 15 Minuten"}},
    {"an address still down when the connection is back is reported then",
     {"xx", "xx", ".x", ".."},
     {"2: Verbindung gestört: Keine Adresse erreichbar: Verbindung abgelehnt",
      "3: Verbindung wieder da: Verbindung wieder erreichbar nach 10 Minuten",
      "3: Nicht erreichbar: http://b/ – Verbindung abgelehnt",
      "4: Wieder erreichbar: http://b/ wieder erreichbar nach 15 Minuten"}},
    {"a cancelled pass says nothing either way",
     {".x", ".c", ".x"},
     {"3: Nicht erreichbar: http://b/ – Verbindung abgelehnt"}},
    {"failures do not add up across series", {".x", "|", ".x"}, {}},
    {"a stop is no recovery", {".x", ".x", "|", ".."}, {"2: Nicht erreichbar: http://b/ – Verbindung abgelehnt"}},
    {"at one failure each failed pass is reported",
     {".x", "..", "xx"},
     {"1: Nicht erreichbar: http://b/ – Verbindung abgelehnt",
      "2: Wieder erreichbar: http://b/ wieder erreichbar nach 5 Minuten",
      "3: Verbindung gestört: Keine Adresse erreichbar: Verbindung abgelehnt"},
     1},
    {"at three failures two stay quiet", {".x", ".x", ".."}, {}, 3},
};

// A fresh sink and watcher for each row, so no state carries over. Downtime runs from the first
// failure to the good load: in ".x", ".x", ".." address b fails at pass 1 and loads at pass 3, two
// passes of five minutes apart, giving "10 Minuten".
TEST(AlertWatcherTest, NoticesFollowTheOutagesOfAddressesAndTheConnection) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    RecordingSink sink;
    AlertWatcher watcher(sink);
    watcher.SetFailuresBeforeAlert(row.failures);
    Feed(watcher, sink, Passes(row.passes));
    EXPECT_EQ(sink.notices, row.notices);
  }
}

TEST(AlertWatcherTest, SitesAreWatchedApartAndNamed) {
  // Two sites' passes interleaved as a desk watching both would get them:
  // the branch's line is down, the head office's is fine.
  const std::vector<MeasurementRecord> office = Passes({"..", "..", ".."}, "zentrale");
  // Only the branch fails, so only the branch raises notices, and its site follows a dash in the
  // title. Its failing passes raise the connection notice even though the office loaded in the
  // same passes, which shows the connection is judged per site.
  const std::vector<MeasurementRecord> branch = Passes({"xx", "xx", ".."}, "filiale");
  RecordingSink sink;
  AlertWatcher watcher(sink);
  watcher.SeriesStarted(office[0].series);
  for (int pass = 1; pass <= 3; ++pass) {
    sink.pass = pass;
    for (const auto* records : {&office, &branch})
      for (const MeasurementRecord& r : *records)
        if (r.pass == pass) watcher.Recorded(RecordedMeasurement(r));
    watcher.PassEnded(pass);
  }
  EXPECT_THAT(sink.notices,
              ElementsAre("2: Verbindung gestört – filiale: Keine Adresse erreichbar: Verbindung abgelehnt",
                          "3: Verbindung wieder da – filiale: Verbindung wieder erreichbar nach 10 Minuten"));
  // The fields behind the text: the kind and the site on their own.
  EXPECT_EQ(sink.raw[0].kind, AlertNotice::Kind::ConnectionDown);
  EXPECT_EQ(sink.raw[0].site, "filiale");
}

// While alerts are off, failures still count. Switched on before pass 3, the third failure reports
// at once at that pass's end. The recovery at pass 4 says 15 minutes, counted from pass 1's
// failure.
TEST(AlertWatcherTest, SwitchedOffItIsQuietAndSwitchedOnItCatchesUpAtThePassEnd) {
  const std::vector<MeasurementRecord> records = Passes({".x", ".x", ".x", ".."});
  RecordingSink sink;
  AlertWatcher watcher(sink);
  watcher.SetEnabled(false);
  watcher.SeriesStarted(records[0].series);
  for (int pass = 1; pass <= 4; ++pass) {
    sink.pass = pass;
    if (pass == 3) watcher.SetEnabled(true);
    for (const MeasurementRecord& r : records)
      if (r.pass == pass) watcher.Recorded(RecordedMeasurement(r));
    watcher.PassEnded(pass);
  }
  EXPECT_THAT(sink.notices, ElementsAre("3: Nicht erreichbar: http://b/ – Verbindung abgelehnt",
                                        "4: Wieder erreichbar: http://b/ wieder erreichbar nach 15 Minuten"));

  // Off for good: nothing at all.
  RecordingSink quiet;
  AlertWatcher off(quiet);
  off.SetEnabled(false);
  // Off throughout, neither the connection outages nor address b's later outage produce a notice.
  Feed(off, quiet, Passes({"xx", "xx", ".x", ".x", ".."}));
  EXPECT_THAT(quiet.notices, IsEmpty());
}

// Records before SeriesStarted and after SeriesEnded are ignored: b fails in three passes, yet no
// notice comes.
TEST(AlertWatcherTest, NothingWhileNoSeriesRuns) {
  const std::vector<MeasurementRecord> records = Passes({".x", ".x", ".x"});
  RecordingSink sink;
  AlertWatcher watcher(sink);
  // A pass run outside a series (a test's), then records that come after
  // the series ended (a cancelled pass's last address).
  for (int pass = 1; pass <= 2; ++pass) {
    for (const MeasurementRecord& r : records)
      if (r.pass == pass) watcher.Recorded(RecordedMeasurement(r));
    watcher.PassEnded(pass);
  }
  watcher.SeriesStarted(records[0].series);
  watcher.SeriesEnded();
  for (const MeasurementRecord& r : records) watcher.Recorded(RecordedMeasurement(r));
  watcher.PassEnded(3);
  EXPECT_THAT(sink.notices, IsEmpty());
}

TEST(AlertWatcherTest, DowntimeInWords) {
  // DowntimeText takes microseconds. Below a minute it cuts off, so 59.999999 s gives "59
  // Sekunden". Above that it rounds to the nearest minute, so 89 s gives "1 Minute", 90 s gives "2
  // Minuten" and 59 min 30 s gives "1 Stunde". Hours and days show two units, except 72 h 20 min,
  // which gives "3 Tagen". A negative time reads as zero.
  constexpr std::int64_t s = 1'000'000, min = 60 * s, h = 60 * min;
  const std::pair<std::int64_t, const char*> rows[] = {
      {0, "0 Sekunden"},
      {s, "1 Sekunde"},
      {59 * s + 999'999, "59 Sekunden"},
      {60 * s, "1 Minute"},
      {89 * s, "1 Minute"},
      {90 * s, "2 Minuten"},
      {14 * min, "14 Minuten"},
      {59 * min + 29 * s, "59 Minuten"},
      {59 * min + 30 * s, "1 Stunde"},
      {2 * h + 5 * min, "2 Stunden und 5 Minuten"},
      {25 * h, "1 Tag und 1 Stunde"},
      {72 * h + 20 * min, "3 Tagen"},
      {-5 * s, "0 Sekunden"},
  };
  for (const auto& [us, text] : rows) EXPECT_EQ(DowntimeText(us), text) << us;
}

TEST(AlertWatcherTest, ChoicesAsTheSettingsFileKeepsThem) {
  RecordingSink sink;
  AlertWatcher watcher(sink);
  std::vector<bool> shown;
  // The callback tells the check box each change of the switch that is read back from the
  // settings.
  AlertChoices choices(watcher, [&](bool on) { shown.push_back(on); });
  EXPECT_THAT(choices.Choices(), ElementsAre(std::pair<std::string, std::string>{"BeiAusfall", "1"},
                                             std::pair<std::string, std::string>{"Fehlversuche", "2"}));

  struct Case {
    const char* key;
    const char* value;
    bool enabled;
    int failures;
  };
  // "BeiAusfall" is on only for "1", and "ja" leaves it off. For "Fehlversuche", "0", "100" and
  // "x" keep the count as it was. An unknown key changes nothing.
  const Case cases[] = {
      {"BeiAusfall", "0", false, 2},  {"BeiAusfall", "ja", false, 2}, {"BeiAusfall", "1", true, 2},
      {"Fehlversuche", "3", true, 3}, {"Fehlversuche", "0", true, 3},  {"Fehlversuche", "100", true, 3},
      {"Fehlversuche", "x", true, 3}, {"Fehlversuche", "1", true, 1},  {"Unbekannt", "0", true, 1},
  };
  for (const Case& c : cases) {
    choices.SetChoice(c.key, c.value);
    EXPECT_EQ(watcher.Enabled(), c.enabled) << c.key << "=" << c.value;
    EXPECT_EQ(watcher.FailuresBeforeAlert(), c.failures) << c.key << "=" << c.value;
  }
  EXPECT_THAT(shown, ElementsAre(false, true)) << "the check box follows a switch read back";
  EXPECT_THAT(choices.Choices(), ElementsAre(std::pair<std::string, std::string>{"BeiAusfall", "1"},
                                             std::pair<std::string, std::string>{"Fehlversuche", "1"}));
}

}  // namespace
}  // namespace tarvelin

/*
 * Drives HeadlessRun, a series of measurement passes over a list of addresses, against a fake
 * clock, event pump, browser and timer. It checks what reaches the log and record files, the
 * journal, the listener and the reports. The fixture makes one journal in a temporary folder per
 * test, and Make builds a run bound to it and to the fixture's fakes. Tests then call Start,
 * OnTimer, OnWakeUp, Stop and RereadAddresses themselves, in the order the timer and signals
 * would, and use pump.After to place a call in the middle of a page load. Cases cover the number
 * of passes, stops at different moments, rereading the address file, a failing log file and a
 * picture size limit shared across restarts.
 */
#include "headless/headless_run.h"

#include <utime.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/appended_file.h"
#include "fakes.h"
#include "file_test_support.h"
#include "test_support.h"

namespace tarvelin::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

constexpr auto Nav = PageEvent::Navigation;
constexpr auto Loaded = PageEvent::PageLoaded;

// Instead of waiting, keeps what the run asked for, so a test can read the interval and the
// pending wake-up and then call OnTimer or OnWakeUp itself. Stop clears both, which lets a test
// see that nothing more is due.
class FakeTimer : public SeriesTimer {
 public:
  std::optional<int> minutes;  // the running timer's interval
  // Delay in milliseconds after which the run wants OnWakeUp, ahead of the next tick; a test
  // advances the fake clock by it first.
  std::optional<std::int64_t> wake_in_ms;  // the wake-up still to come
  void Start(int m) override { minutes = m; }
  void Stop() override {
    minutes.reset();
    wake_in_ms.reset();
  }
  void WakeIn(std::int64_t delay_ms) override { wake_in_ms = delay_ms; }
};

// Turns listener calls into short strings so a whole sequence compares with ElementsAre. "pass N"
// gives the number of addresses in that pass, not the pass's own number.
class RecordingObserver : public SeriesListener {
 public:
  std::vector<std::string> events;
  void PassStarted(int, const std::vector<std::string>& addresses) override {
    events.push_back("pass " + std::to_string(addresses.size()));
  }
  void Recorded(const RecordedMeasurement& measurement) override {
    const MeasurementRecord& record = measurement.Record();
    events.push_back(std::string("record ") + OutcomeName(record.outcome) + " " + record.address);
  }
  void SeriesStarted(const LocalDateTime&) override { events.push_back("running"); }
  void SeriesEnded() override { events.push_back("stopped"); }
};

class HeadlessRunTest : public TempDirTest {
 protected:
  FakeClock clock;
  // Members are built in the order declared, so pump and browser can take the clock and pump
  // declared above them.
  FakePump pump{clock};
  FakeBrowser browser{pump};
  FakeTimer timer;
  RecordingObserver observer;
  std::vector<std::string> reports;
  std::vector<std::string> journal_reports;
  // Held by pointer so the picture-limit case can replace it with a new journal on the same
  // folder, as after a restart.
  std::unique_ptr<Journal> journal;
  // What the next RereadAddresses finds.
  std::function<std::vector<std::string>()> file_content = [] { return std::vector<std::string>{}; };
  std::unique_ptr<HeadlessRun> run;

  void SetUp() override {
    TempDirTest::SetUp();
    journal = std::make_unique<Journal>((dir / "journal").string(),
                                        [this](const std::string& m) { journal_reports.push_back(m); });
    // Each page is a list of events with a number and a text; the text of the Loaded event is the
    // title that shows up in the log.
    browser.pages["http://a.test/"] = {{Nav, 5, ""}, {Loaded, 200, "Seite A"}};
    browser.pages["http://b.test/"] = {{Nav, 5, ""}, {Loaded, 300, "Seite B"}};
    // A page that never completes: it runs into the abort time.
    browser.pages["http://slow.test/"] = {{Nav, 5, ""}};
  }

  // Any earlier run is replaced. The address reader and report callback capture this rather than
  // values, so a file_content set after Make still decides what the next reread returns.
  HeadlessRun& Make(std::vector<std::string> addresses, HeadlessRunSettings settings = {}) {
    run = std::make_unique<HeadlessRun>(
        browser, clock, pump, timer, *journal, GermanFormats(), settings, std::move(addresses),
        [this] { return file_content(); }, [this](const std::string& m) { reports.push_back(m); });
    // Added before Start, so "running" is the first event a started run records.
    run->AddListener(observer);
    return *run;
  }

  std::vector<std::string> JournalLog() const { return Lines(ReadFile(journal->TextPath())); }
  std::vector<std::string> JournalRecords() const { return Lines(ReadFile(journal->RecordsPath())); }
};

TEST_F(HeadlessRunTest, APassWritesTheSameLinesAndRecordsToTheFilesAndTheJournal) {
  AppendedFile log((dir / "log.txt").string());
  AppendedFile records((dir / "records.jsonl").string());
  HeadlessRun& r = Make({"http://a.test/", "http://b.test/"},
                        {.interval_minutes = 7, .abort_minutes = 1, .passes = std::nullopt, .site = {}});
  r.SetLogFile(log);
  r.SetRecordFile(records);

  // Start runs the whole first pass through the fake pump before it returns, so its files and
  // events can be checked right after.
  r.Start();

  const std::vector<std::string> lines = Lines(ReadFile(log.Path()));
  // Three lines per address, each after a tab: the loading line, the page title and an end line.
  EXPECT_THAT(lines, ElementsAre(HasSubstr("\tLade http://a.test/"), HasSubstr("\tSeite A"), HasSubstr("\tEnde der "),
                                 HasSubstr("\tLade http://b.test/"), HasSubstr("\tSeite B"), HasSubstr("\tEnde der ")));
  // The --log file and the journal's text file must hold the same lines.
  EXPECT_EQ(lines, JournalLog());
  const std::vector<std::string> jsonl = Lines(ReadFile(records.Path()));
  ASSERT_THAT(jsonl, SizeIs(2));
  EXPECT_THAT(jsonl[0], AllOf(HasSubstr("\"address\":\"http://a.test/\""), HasSubstr("\"outcome\":\"loaded\"")));
  EXPECT_EQ(jsonl, JournalRecords());
  EXPECT_THAT(observer.events, ElementsAre("running", "pass 2", "record loaded http://a.test/",
                                           "record loaded http://b.test/"));
  // Without --passes the series goes on: the timer waits for the next pass.
  EXPECT_EQ(timer.minutes, 7);
  EXPECT_FALSE(r.Finished());
  EXPECT_THAT(reports, IsEmpty());
  EXPECT_THAT(journal_reports, IsEmpty());
}

TEST_F(HeadlessRunTest, EveryRecordCarriesTheSiteItWasMeasuredAt) {
  AppendedFile records((dir / "records.jsonl").string());
  HeadlessRun& r = Make({"http://a.test/"}, {.interval_minutes = 5, .abort_minutes = 1, .passes = 1, .site = "zentrale"});
  r.SetRecordFile(records);

  r.Start();

  const std::vector<std::string> jsonl = Lines(ReadFile(records.Path()));
  ASSERT_THAT(jsonl, SizeIs(1));
  // The site comes last in each JSON record, right before the closing brace.
  EXPECT_THAT(jsonl[0], HasSubstr(",\"site\":\"zentrale\"}"));
  EXPECT_EQ(jsonl, JournalRecords());
}

TEST_F(HeadlessRunTest, NoBrowserIsKeptBetweenPassesNorAfterTheLast) {
  HeadlessRun& r = Make({"http://a.test/"}, {.interval_minutes = 1, .abort_minutes = 1, .passes = 2, .site = {}});

  r.Start();
  EXPECT_FALSE(browser.current) << "the finished pass's browser is released";
  EXPECT_FALSE(browser.prepared);
  ASSERT_TRUE(timer.wake_in_ms);
  // Moves the fake clock to the moment the run asked to be woken, as the real timer would, before
  // calling OnWakeUp.
  clock.AdvanceTo(clock.monotonic_ms + *timer.wake_in_ms);
  r.OnWakeUp();
  EXPECT_TRUE(browser.prepared) << "the next pass's is made ahead of its tick";
  // The second and last pass takes the browser made ahead of it.
  r.OnTimer();

  EXPECT_TRUE(r.Finished());
  EXPECT_FALSE(browser.current);
  EXPECT_FALSE(browser.prepared) << "nothing is made for a pass that will not run";
  EXPECT_FALSE(timer.wake_in_ms);
  // A wake-up that arrives after the end must still make no browser.
  r.OnWakeUp();
  EXPECT_FALSE(browser.prepared);
}

TEST_F(HeadlessRunTest, EndsAfterThePassesAskedFor) {
  HeadlessRun& r = Make({"http://a.test/"}, {.interval_minutes = 5, .abort_minutes = 1, .passes = 2, .site = {}});

  r.Start();
  EXPECT_FALSE(r.Finished());
  EXPECT_EQ(timer.minutes, 5);
  // This tick starts pass 2; finishing it ends the series, and the run stops the timer itself.
  r.OnTimer();

  EXPECT_TRUE(r.Finished());
  EXPECT_EQ(r.PassesStarted(), 2);
  EXPECT_EQ(r.EndText(), "Serie beendet nach 2 Durchgängen");
  EXPECT_FALSE(timer.minutes) << "no tick may start a third pass";
  // "pass 1" here means one address per pass, and "stopped" comes only after the last pass's
  // record.
  EXPECT_THAT(observer.events, ElementsAre("running", "pass 1", "record loaded http://a.test/", "pass 1",
                                           "record loaded http://a.test/", "stopped"));
  // A tick after the end is ignored, so the count stays at 2.
  r.OnTimer();
  EXPECT_EQ(r.PassesStarted(), 2);
}

TEST_F(HeadlessRunTest, ATickDuringTheLastPassDoesNotCutItShort) {
  // The tick must neither start a second pass nor cut the running one short: both addresses are
  // measured and the series ends once.
  HeadlessRun& r = Make({"http://a.test/", "http://b.test/"}, {.passes = 1, .site = {}});
  // The tick comes while the first address loads.
  pump.After(100, [&] { r.OnTimer(); });

  r.Start();

  EXPECT_TRUE(r.Finished());
  EXPECT_THAT(observer.events, ElementsAre("running", "pass 2", "record loaded http://a.test/",
                                           "record loaded http://b.test/", "stopped"));
  // Singular "Durchgang" for one pass, against the plural for two in the case above: the end text
  // follows the count.
  EXPECT_EQ(r.EndText(), "Serie beendet nach 1 Durchgang");
}

TEST_F(HeadlessRunTest, AStopBeforeAnyAddressWasMeasuredSaysSo) {
  // A stop in the first address cancels it: a pass began, nothing was
  // measured.
  HeadlessRun& r = Make({"http://slow.test/", "http://a.test/"});
  // The slow page has no Loaded event, so at 1 s it is still loading, and the stop cancels it
  // before a.test is reached.
  pump.After(1'000, [&] { r.Stop(); });
  r.Start();
  EXPECT_EQ(r.PassesStarted(), 1);
  EXPECT_EQ(r.EndText(), "Serie beendet, bevor eine Adresse gemessen war");
}

TEST_F(HeadlessRunTest, StopInASlowAddressWritesItsLinesAndRecordAndNothingMore) {
  AppendedFile log((dir / "log.txt").string());
  HeadlessRun& r = Make({"http://a.test/", "http://slow.test/", "http://b.test/"});
  r.SetLogFile(log);
  // A SIGTERM while the slow page loads, 10 s in.
  pump.After(10'000, [&] { r.Stop(); });

  r.Start();

  EXPECT_TRUE(r.Finished());
  EXPECT_FALSE(timer.minutes);
  EXPECT_THAT(Lines(ReadFile(log.Path())),
              ElementsAre(HasSubstr("\tLade http://a.test/"), HasSubstr("\tSeite A"), HasSubstr("\tEnde der "),
                          HasSubstr("\tLade http://slow.test/"), HasSubstr("\tEnde der ")));
  // "stopped" comes before the slow address's cancelled record, so listeners hear of the end
  // before the cut-off measurement arrives.
  EXPECT_THAT(observer.events, ElementsAre("running", "pass 3", "record loaded http://a.test/", "stopped",
                                           "record cancelled http://slow.test/"));
  // b.test, which comes after the stop, is never opened.
  EXPECT_THAT(browser.calls, ::testing::Not(::testing::Contains("Navigate http://b.test/")));
  // Nothing starts again after a stop.
  r.OnTimer();
  // Neither a later tick nor a second Start begins another pass.
  r.Start();
  EXPECT_EQ(r.PassesStarted(), 1);
}

TEST_F(HeadlessRunTest, StopBeforeTheStartWritesNothing) {
  HeadlessRun& r = Make({"http://a.test/"});
  r.Stop();
  r.Start();

  EXPECT_TRUE(r.Finished());
  EXPECT_THAT(browser.calls, IsEmpty());
  // An empty TextPath shows the journal was never begun and so made no files.
  EXPECT_EQ(journal->TextPath(), "") << "no journal files for a series that never began";
  EXPECT_EQ(r.EndText(), "Serie beendet, bevor eine Adresse gemessen war");
  EXPECT_THAT(observer.events, IsEmpty());
}

TEST_F(HeadlessRunTest, RereadingTakesEffectAtTheNextPassAndKeepsTheListWhenTheFileFails) {
  struct Row {
    const char* name;
    std::function<std::vector<std::string>()> file;
    std::vector<std::string> second_pass;  // what the pass after the reread measures
    const char* report;
  };
  // The report counts the addresses with singular or plural. A failing or empty file keeps the old
  // list for the next pass, with a report that says so. In the unreadable case, the thrown message
  // starts the report.
  const Row rows[] = {
      {"changed", [] { return std::vector<std::string>{"http://b.test/", "http://a.test/"}; },
       {"http://b.test/", "http://a.test/"}, "Adressliste neu gelesen: 2 Adressen ab Durchgang 2"},
      {"changed to one", [] { return std::vector<std::string>{"http://b.test/"}; }, {"http://b.test/"},
       "Adressliste neu gelesen: 1 Adresse ab Durchgang 2"},
      {"unreadable", []() -> std::vector<std::string> { throw std::runtime_error("Adressdatei \"x\": weg"); },
       {"http://a.test/"}, "Adressdatei \"x\": weg; es gilt weiter die bisherige Adresse"},
      {"empty", [] { return std::vector<std::string>{}; }, {"http://a.test/"},
       "die Adressliste ist leer; es gilt weiter die bisherige Adresse"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Fixture state carries over between rows, so calls and reports are cleared and every row
    // makes its own run.
    browser.calls.clear();
    reports.clear();
    file_content = row.file;
    HeadlessRun& r = Make({"http://a.test/"});
    r.Start();
    r.RereadAddresses();
    // The file is read before the next pass, not at the signal.
    EXPECT_THAT(reports, IsEmpty());
    browser.calls.clear();
    // This tick reads the file and then runs the pass with whatever list that left.
    r.OnTimer();

    std::vector<std::string> navigated;
    for (const std::string& call : browser.calls)
      if (call.starts_with("Navigate ")) navigated.push_back(call.substr(9));
    EXPECT_EQ(navigated, row.second_pass);
    EXPECT_THAT(reports, ElementsAre(row.report));
    // Read once per signal, not before every pass.
    file_content = [] () -> std::vector<std::string> { throw std::logic_error("read again without a signal"); };
    r.OnTimer();
    // Still one report, so the second tick did not call the function that throws.
    EXPECT_THAT(reports, SizeIs(1));
  }
}

TEST_F(HeadlessRunTest, AFailingLogFileIsReportedOnceAndTheJournalKeepsEveryLine) {
  // Every write to /dev/full fails as on a full disk.
  AppendedFile log("/dev/full");
  HeadlessRun& r = Make({"http://a.test/", "http://b.test/"});
  r.SetLogFile(log);

  r.Start();

  // One report, naming the path in quotes, although each of the six lines failed.
  EXPECT_THAT(reports, ElementsAre(AllOf(HasSubstr("\"/dev/full\""), HasSubstr("beschrieben"))));
  // The journal still has all six lines, three per address.
  EXPECT_THAT(JournalLog(), SizeIs(6));
}

// Two runs share one journal folder, each with its own pictures folder, and the byte limit counts
// the pictures of both together.
TEST_F(HeadlessRunTest, EveryRestartSharesOnePictureLimitAndTheOldestPicturesGoFirst) {
  LoadDetails missing;
  missing.http_status = 404;
  missing.final_url = "http://missing.test/";
  missing.anything_arrived = true;
  browser.loaded_details["http://missing.test/"] = missing;
  browser.pages["http://missing.test/"] = {{Nav, 5, ""}, {Loaded, 105, "Fehlt"}};
  // The fake browser now writes picture files; each pass of the 404 page leaves one, as the names
  // checked at the end show.
  browser.snapshot_files = true;
  // Room for two pictures of 5000 bytes, not three.
  const HeadlessRunSettings settings{.passes = 2, .site = {}, .snapshot_limit_bytes = 12'000};
  HeadlessRun& first = Make({"http://missing.test/"}, settings);
  first.Start();
  // The second pass's picture makes two, still under the limit.
  first.OnTimer();
  ASSERT_TRUE(first.Finished());
  const fs::path first_pictures = journal->PicturesFolder();
  // A picture a crash cut off while an older version wrote it.
  const fs::path cut_off = first_pictures / "durchgang-3-adresse-1.png.teil";
  WriteFile(cut_off, "halb");
  // A modification time long before any picture the runs make puts the leftover first in line for
  // deletion.
  const struct utimbuf long_ago {1'600'000'000, 1'600'000'000};
  ASSERT_EQ(::utime(cut_off.c_str(), &long_ago), 0);

  // The service starts again: a new series, the same pictures' store.
  run.reset();
  journal = std::make_unique<Journal>((dir / "journal").string(),
                                      [this](const std::string& m) { journal_reports.push_back(m); });
  HeadlessRun& second = Make({"http://missing.test/"}, {.passes = 1, .site = {}, .snapshot_limit_bytes = 12'000});
  second.Start();
  ASSERT_TRUE(second.Finished());

  const fs::path second_pictures = journal->PicturesFolder();
  // A new series gets a new pictures folder in the same store.
  ASSERT_NE(second_pictures, first_pictures);
  auto names = [](const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  // The third picture would pass 12000 bytes, so the oldest one (pass 1 of the first run) is
  // deleted, along with the cut-off leftover.
  EXPECT_THAT(names(first_pictures), ElementsAre("durchgang-2-adresse-1.png"))
      << "the oldest picture went, and what the crash left";
  EXPECT_THAT(names(second_pictures), ElementsAre("durchgang-1-adresse-1.png"));
  // A record names its picture relative to the journal folder: the pictures folder's name, a
  // slash, then the file name.
  EXPECT_THAT(JournalRecords(), ElementsAre(HasSubstr("\"snapshot\":\"" + second_pictures.filename().string() +
                                                      "/durchgang-1-adresse-1.png\"")));
  // One report for the whole cleanup.
  EXPECT_THAT(reports, ElementsAre("Die Bilder haben 12000 Bytes erreicht: die ältesten werden gelöscht"));
}

TEST(AddressesOfLinesTest, LeavesOutEmptyAndBlankLinesOnly) {
  // Only empty lines and lines of spaces and tabs are dropped; every other line is kept as it is,
  // surrounding spaces and a leading "#" included.
  EXPECT_THAT(AddressesOfLines({"http://a.test/", "", "  \t", " http://b.test/ ", "#x"}),
              ElementsAre("http://a.test/", " http://b.test/ ", "#x"));
}

}  // namespace
}  // namespace tarvelin::testing

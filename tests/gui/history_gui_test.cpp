/*
 * Tests how the main window reads its journals from XDG_STATE_HOME/tarvelin-protokoll at start and
 * for each chosen span. It also covers opening records from other files, reporting unreadable
 * lines and files, and restoring view settings after a restart. PrepareSettings writes three
 * .jsonl files before the window exists and snapshots their contents and modification times, so
 * the tests can confirm the window changes and adds nothing. Most tests first wait for
 * ReadingHistory to turn false, then count loads per address from the Statistik model through
 * Loads.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui_fixture.h"
#include "record/record_format.h"

namespace tarvelin::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The file is read in binary, so contents are compared byte for byte, half-written line included.
std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Journals of earlier runs in the state folder before the window starts:
// one whole, one whose last line a power cut left half written, and a
// file of something else that happens to end in .jsonl.
class HistoryGuiTest : public MainWindowTest {
 protected:
  fs::path folder;
  // Maps each file to its contents and last write time as they were before the window started.
  std::map<fs::path, std::pair<std::string, fs::file_time_type>> before;

  // The records are: a.test 20 days, 2 days and 1 hour ago; b.test 2 days and 0.5 hours ago. The
  // last one is cut to its first half, so the second journal's final line is incomplete and has no
  // newline.
  void PrepareSettings() override {
    folder = fs::path(state_home->path()) / "tarvelin-protokoll";
    fs::create_directories(folder);
    Write("2026-11-01T08-00-00.jsonl", ToJsonLine(RecordHoursAgo("http://a.test/", 20 * 24)) +
                                           ToJsonLine(RecordHoursAgo("http://a.test/", 2 * 24)) +
                                           ToJsonLine(RecordHoursAgo("http://b.test/", 2 * 24)));
    const std::string whole = ToJsonLine(RecordHoursAgo("http://a.test/", 1));
    const std::string cut = ToJsonLine(RecordHoursAgo("http://b.test/", 0.5));
    Write("2026-12-12T09-00-00.jsonl", whole + cut.substr(0, cut.size() / 2));
    Write("notizen.jsonl", "Einkaufsliste\nBrot\n");
    // The snapshot is taken after all three writes, so it covers every file the window will see.
    for (const auto& entry : fs::directory_iterator(folder))
      before[entry.path()] = {FileText(entry.path()), fs::last_write_time(entry.path())};
  }

  // The temporary ofstream is flushed and closed at the end of the statement, before anything
  // reads the file.
  void Write(const std::string& name, const std::string& text) { std::ofstream(folder / name, std::ios::binary) << text; }

  // Loads per address as the Statistik page counts them.
  std::map<std::string, int> Loads() const {
    // Rows are keyed by address, so two rows with the same address would leave only the later
    // count.
    std::map<std::string, int> loads;
    const AddressStatisticsModel& model = main_window->Statistics().Model();
    for (std::size_t i = 0; i < model.RowCount(); ++i) loads[model.Row(i).address] = model.Row(i).loads;
    return loads;
  }

  // Setting the active text starts a reading for that span; the helper returns only after it has
  // finished.
  void Choose(const std::string& span) {
    main_window->SpanChoice().set_active_text(span);
    ASSERT_TRUE(RunUntil([this] { return !main_window->ReadingHistory(); }));
  }
};

TEST_F(HistoryGuiTest, TheWindowStartsWithTheWholeRecordsOfTheSpanAndSaysWhatItCouldNotRead) {
  ASSERT_TRUE(RunUntil([this] { return !main_window->ReadingHistory(); }));

  EXPECT_EQ(main_window->SpanChoice().get_active_text(), "7 Tage");
  // Within "7 Tage", a.test has 2 days and 1 hour (2 loads) and b.test has 2 days (1 load). The
  // 20-day record is outside the span and the half line is rejected, which also gives the chart's
  // 3 samples.
  EXPECT_EQ(Loads(), (std::map<std::string, int>{{"http://a.test/", 2}, {"http://b.test/", 1}}))
      << "the last week's whole records; not the one of 20 days ago, not the half line";
  EXPECT_EQ(main_window->Chart().Data().Samples().size(), 3u);
  const std::string status = main_window->StatusText();
  // The two notices are the incomplete last line and notizen.jsonl, which is not a journal.
  EXPECT_THAT(status, HasSubstr("2 Hinweise beim Lesen, der erste: ")) << "the count before any path: " << status;
  EXPECT_THAT(status, HasSubstr("0 Messwerte in diesem Lauf · 3 in Statistik und Verlauf")) << status;
  const std::string details = main_window->StatusDetails();
  EXPECT_THAT(details, HasSubstr("2026-12-12T09-00-00.jsonl, Zeile 2: die letzte Zeile ist unvollständig")) << details;
  EXPECT_THAT(details, HasSubstr("notizen.jsonl, Zeile 1: die Datei ist kein Journal")) << "each notice in full: " << details;
  EXPECT_TRUE(main_window->LogLines().empty()) << "the log pane starts empty";

  // "24 Stunden" keeps only a.test's 1-hour record, since b.test's 0.5-hour line was cut. "30
  // Tage" adds the 20-day one, giving a.test 3. "seit Programmstart" is empty because nothing was
  // measured in this run.
  Choose("24 Stunden");
  EXPECT_EQ(Loads(), (std::map<std::string, int>{{"http://a.test/", 1}}));
  Choose("30 Tage");
  EXPECT_EQ(Loads(), (std::map<std::string, int>{{"http://a.test/", 3}, {"http://b.test/", 1}}));
  Choose("seit Programmstart");
  EXPECT_TRUE(Loads().empty());

  // Reading must leave every prepared file's bytes and time stamp as they were and add no file.
  for (const auto& [path, seen] : before) {
    EXPECT_EQ(FileText(path), seen.first) << path;
    EXPECT_EQ(fs::last_write_time(path), seen.second) << path;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3) << "nothing added";
}

TEST_F(HistoryGuiTest, ASeriesStartsWhileTheHistoryIsReadAndItsRecordsJoinIt) {
  // The run starts and is cancelled before the history reading is awaited, so its record arrives
  // while the journals are still being read.
  SetAddresses({server.Url("/plain")});
  main_window->OnStartClicked();
  main_window->OnCancelClicked();
  ASSERT_TRUE(RunUntil([this] { return !main_window->ReadingHistory(); }));

  const std::map<std::string, int> loads = Loads();
  EXPECT_EQ(loads.at(server.Url("/plain")), 1);
  EXPECT_EQ(loads.at("http://a.test/"), 2);
  Choose("30 Tage");
  // Under the wider span, this run's record still counts once even though it is now also in a
  // journal.
  EXPECT_EQ(Loads().at(server.Url("/plain")), 1) << "this run's record is not read back a second time from its journal";
}

// One's own journals opened as records of elsewhere are the same
// measurements as the history: counted once.
// A reading given up for a span of this run alone leaves nothing behind:
// the journals' records do not turn up later among the opened files'.
TEST_F(HistoryGuiTest, ChoosingThisRunAloneWhileTheJournalsAreReadGivesTheReadingUp) {
  ASSERT_TRUE(RunUntil([this] { return !main_window->ReadingHistory(); }));
  // Changing the span starts a new reading at once, before any main-loop pass.
  main_window->SpanChoice().set_active_text("30 Tage");
  ASSERT_TRUE(main_window->ReadingHistory());
  main_window->SpanChoice().set_active_text("seit Programmstart");
  // Choosing this run alone ends the reading immediately. RunFor(300) then gives any leftover work
  // time to show up in History, Opened or the model.
  EXPECT_FALSE(main_window->ReadingHistory());
  RunFor(300);
  EXPECT_TRUE(main_window->History().empty());
  EXPECT_TRUE(main_window->Opened().empty());
  EXPECT_TRUE(Loads().empty());
  EXPECT_THAT(main_window->StatusText(), Not(HasSubstr("Lese Messwerte"))) << main_window->StatusText();
}

// With "alles", a.test has 3 records. Opening the journal folder again must leave every count
// unchanged, so records already in the history are recognised as the same.
TEST_F(HistoryGuiTest, TheJournalsOpenedOnceMoreCountOnce) {
  Choose("alles");
  const std::map<std::string, int> once = Loads();
  ASSERT_EQ(once.at("http://a.test/"), 3);
  main_window->OpenRecords({folder.string()});
  ASSERT_TRUE(RunUntil([this] { return !main_window->ReadingHistory(); }));
  EXPECT_EQ(Loads(), once);
}

TEST_F(HistoryGuiTest, RecordsOfAnotherMachineOpenIntoTheSamePagesWithTheirSite) {
  ASSERT_TRUE(RunUntil([this] { return !main_window->ReadingHistory(); }));
  TempDir elsewhere("tarvelin-box");
  // The box has one record 40 days old and one 3 hours old. Opening switches the span to "alles",
  // so c.test counts 2; under "24 Stunden" only the 3-hour record remains.
  MeasurementRecord old = RecordHoursAgo("http://c.test/", 40 * 24);
  old.site = "zentrale";
  MeasurementRecord recent = RecordHoursAgo("http://c.test/", 3);
  recent.site = "zentrale";
  std::ofstream(elsewhere.File("box.jsonl"), std::ios::binary) << ToJsonLine(old) << ToJsonLine(recent);

  main_window->OpenRecords({elsewhere.File("box.jsonl")});
  ASSERT_TRUE(RunUntil([this] { return !main_window->ReadingHistory(); }));

  EXPECT_EQ(main_window->SpanChoice().get_active_text(), "alles") << "a box's records are often older than a week";
  ASSERT_EQ(main_window->Opened().size(), 2u);
  EXPECT_EQ(main_window->Opened()[0].site, "zentrale");
  EXPECT_EQ(Loads().at("http://c.test/"), 2);
  EXPECT_EQ(Loads().at("http://a.test/"), 3) << "beside this machine's history";
  Choose("24 Stunden");
  EXPECT_EQ(Loads().at("http://c.test/"), 1) << "the span holds for opened records too";
}

// A file that is not there, or no longer, is said once: it neither
// switches the span nor comes back with every later reading.
TEST_F(HistoryGuiTest, AFileThatIsNotThereIsSaidOnceAndChangesNothing) {
  Choose("24 Stunden");
  // Opening a missing file starts no reading and leaves the span at "24 Stunden"; only the status
  // names the file.
  main_window->OpenRecords({(folder / "fehlt.jsonl").string()});
  EXPECT_FALSE(main_window->ReadingHistory());
  EXPECT_EQ(main_window->SpanChoice().get_active_text(), "24 Stunden");
  EXPECT_THAT(main_window->StatusText(), HasSubstr("fehlt.jsonl kann nicht gelesen werden"));

  TempDir elsewhere("tarvelin-box");
  std::ofstream(elsewhere.File("box.jsonl"), std::ios::binary) << ToJsonLine(RecordHoursAgo("http://c.test/", 3));
  main_window->OpenRecords({elsewhere.File("box.jsonl")});
  ASSERT_TRUE(RunUntil([this] { return !main_window->ReadingHistory(); }));
  // A later successful open no longer repeats the missing file in the status.
  EXPECT_THAT(main_window->StatusText(), Not(HasSubstr("fehlt.jsonl")));
  EXPECT_EQ(Loads().at("http://c.test/"), 1);

  // Removed after it was opened: the next reading says so, the one after
  // it no longer.
  fs::remove(elsewhere.File("box.jsonl"));
  // The file removed after opening is reported in the next reading's details only; the reading
  // after that drops it.
  Choose("7 Tage");
  EXPECT_THAT(main_window->StatusDetails(), HasSubstr("box.jsonl kann nicht gelesen werden"));
  Choose("30 Tage");
  EXPECT_THAT(main_window->StatusDetails(), Not(HasSubstr("box.jsonl")));
}

TEST_F(HistoryGuiTest, TheSpanTheHiddenColumnsAndTheMeasureDrawnComeBackAfterARestart) {
  ASSERT_TRUE(RunUntil([this] { return !main_window->ReadingHistory(); }));
  // Without a settings file, the chart starts on "Erstes Dokument".
  EXPECT_EQ(main_window->Chart().MeasureChoice().get_active_text(), "Erstes Dokument") << "as it has always drawn";
  Choose("30 Tage");
  main_window->Statistics().SetHiddenColumnsText("Median");
  const std::string hidden = main_window->Statistics().HiddenColumnsText();
  main_window->Chart().MeasureChoice().set_active_text("Erste Anzeige");
  EXPECT_EQ(main_window->Chart().Measure(), ChartMeasure::FirstPaint);
  // The divider moved: the browser pane a good deal wider than it starts.
  const int browser_at_start = main_window->BrowserPane().get_allocated_width();
  // Puts the divider 280 px short of the pane's right edge. RunFor(100) lets the new allocation
  // happen before the widths are read.
  main_window->Panes().set_position(main_window->Panes().get_allocated_width() - 280);
  RunFor(100);
  const int browser = main_window->BrowserPane().get_allocated_width();
  ASSERT_GT(browser, browser_at_start + 60) << main_window->Panes().get_position() << " of "
                                            << main_window->Panes().get_allocated_width();
  main_window->close();
  RunFor(50);

  // Closing the window writes the settings file. The keys must appear in this order in
  // [Tarvelin.Ansicht], with the measured browser width.
  const std::string saved = Glib::file_get_contents(SettingsFileOfTests());
  EXPECT_THAT(saved, HasSubstr("[Tarvelin.Ansicht]\nZeitraum=30 Tage\nSpalten=Median\nVerlauf=Erste Anzeige\n"
                               "Browserbreite=" + std::to_string(browser) + "\n"));
  EXPECT_THAT(saved, HasSubstr("[TMainForm.Memo1_Lines]"));
  // The closed window is destroyed before the new one reads the same settings file and state
  // folder.
  main_window.reset();
  main_window = std::make_unique<MainWindow>();
  main_window->show();
  ASSERT_TRUE(RunUntil([this] { return !main_window->ReadingHistory(); }));
  EXPECT_EQ(main_window->SpanChoice().get_active_text(), "30 Tage");
  EXPECT_EQ(main_window->Statistics().HiddenColumnsText(), hidden);
  EXPECT_EQ(main_window->Chart().MeasureChoice().get_active_text(), "Erste Anzeige");
  EXPECT_EQ(main_window->Chart().Measure(), ChartMeasure::FirstPaint);
  // a.test counts 3 because the restored span is "30 Tage" and the reading uses it.
  EXPECT_EQ(Loads().at("http://a.test/"), 3) << "read for the span it came back with";
  EXPECT_EQ(main_window->BrowserPane().get_allocated_width(), browser);
}

}  // namespace
}  // namespace tarvelin::testing

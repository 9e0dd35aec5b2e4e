// "Bericht speichern..." in the window: the span, the file, and the report
// written from the records the window holds or reads for it.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <variant>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/system_clock.h"
#include "gui_fixture.h"
#include "record/record_format.h"
#include "report/report_model.h"
#include "report_pdf/report_pdf.h"

namespace tarvelin::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Reads the whole file in binary mode, so the CSV's CRLF line ends reach the StartsWith check
// unchanged.
std::string Text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs pdftotext with -layout and "-" so the text goes to the pipe, and collects all of it. If
// popen fails the result stays empty, so the HasSubstr checks fail instead of the test crashing.
std::string PdfText(const fs::path& pdf) {
  std::string out;
  if (FILE* pipe = ::popen(("pdftotext -layout '" + pdf.string() + "' -").c_str(), "r")) {
    char buffer[4096];
    // Reads in chunks of up to 4096 bytes until fread returns 0 at the pipe's end.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// A journal with a load of 20 days ago, beyond the week the window shows
// at its start, and two of two days ago, one of them refused.
class ReportGuiTest : public MainWindowTest {
 protected:
  // The folder the file chooser is pointed at; each SaveReport call writes its report here under
  // the name it is given.
  TempDir out{"tarvelin-report"};

  // Puts one journal file into the tarvelin-protokoll folder under the state home. The tests
  // expect the window and the report to read their records from it.
  void PrepareSettings() override {
    const fs::path folder = fs::path(state_home->path()) / "tarvelin-protokoll";
    fs::create_directories(folder);
    // One JSON line per record: the load 20 * 24 = 480 hours back, one 48 hours back, and the
    // refused one 47.9 hours back, which is six minutes later.
    std::ofstream(folder / "2026-11-20T08-00-00.jsonl", std::ios::binary)
        << ToJsonLine(RecordHoursAgo("http://alt.test/", 20 * 24)) << ToJsonLine(RecordHoursAgo("http://a.test/", 48))
        << ToJsonLine(RecordHoursAgo("http://a.test/", 47.9, true));
  }

  // Answers the span dialog with choice (and from, to for a span of one's
  // own), then the file chooser with name in the folder out, the type
  // named filter chosen.
  void SaveReport(const std::string& choice, const std::string& name, const std::string& filter,
                  const std::string& from = "", const std::string& to = "") {
    // Every 50 ms the timer picks the requested filter on each visible file chooser, then accepts
    // with name in out. Returning true keeps the timer firing for as long as drive holds the
    // connection, which is this call. This lets the chooser be answered while the button's handler
    // has opened it.
    ScopedConnection drive = Glib::signal_timeout().connect(
        [&] {
          // The chooser is found among all toplevel windows, because no accessor on main_window
          // reaches it.
          for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
            if (auto* chooser = dynamic_cast<Gtk::FileChooserDialog*>(w); chooser && chooser->get_visible()) {
              for (const Glib::RefPtr<Gtk::FileFilter>& f : chooser->list_filters())
                if (f->get_name() == filter) chooser->set_filter(f);
            }
          }
          AcceptFileChooser(out.path(), name);
          return true;
        },
        50);
    // Clicking opens the span dialog; a null ReportDialog would mean no dialog opened.
    main_window->ReportButton().clicked();
    ReportSpanDialog* dialog = main_window->ReportDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->Dialog().get_visible());
    // The choice is set before From and To because choosing fills both fields with that choice's
    // span. The given values then override it, and empty values are harmless since the fields
    // count only for a span of one's own.
    dialog->Choice().set_active_text(choice);
    dialog->From().set_text(from);
    dialog->To().set_text(to);
    // Accepting checks the span, and the chooser then opens for the timer to answer.
    dialog->Dialog().response(Gtk::RESPONSE_ACCEPT);
    // Returns only after every dialog has closed and the background reading for the report has
    // ended, so the caller finds the file written.
    ASSERT_TRUE(RunUntil([this] { return !AnyDialogShown() && !main_window->ReadingForReport(); }));
  }
};

// The appendix of pictures in the PDF itself: the picture of the outage's
// first failed load, read from the journals' folder.
TEST(ReportPdfPictureTest, TheAppendixHoldsTheFirstPictureOfEachOutage) {
  TempDir dir;
  fs::create_directories(dir.File("bilder"));
  // A 300 x 200 picture, saved at the path that the failed record's snapshot names relative to the
  // pictures folder.
  Glib::RefPtr<Gdk::Pixbuf> blue = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 300, 200);
  blue->fill(0x1e90ffff);
  blue->save(dir.File("bilder/durchgang-2-adresse-1.png"), "png");
  // Loads at 3, 2.9 and 2.8 hours back: a success, a failure with its picture, then a success
  // again. That makes one outage inside the four-hour span.
  MeasurementRecord failed = RecordHoursAgo("http://a.test/", 2.9, true);
  failed.snapshot = "bilder/durchgang-2-adresse-1.png";
  const std::vector<MeasurementRecord> records = {RecordHoursAgo("http://a.test/", 3), failed,
                                                  RecordHoursAgo("http://a.test/", 2.8)};
  const LocalDateTime now = SystemClock().Now();
  // Four hours is 4 * 3600 * 1,000,000 = 14,400,000,000 µs, which is more than an int holds. The
  // int64_t operand makes the product 64-bit.
  LocalDateTime from = LocalDateTimeFromWallMicroseconds(now.WallMicroseconds() - std::int64_t{4 * 3600} * 1'000'000);
  // Gives from the same UTC offset as now, so both ends of the period are in one offset.
  from.utc_offset_seconds = now.utc_offset_seconds;
  Report report = BuildReport(records, ReportPeriod{from, now}, "werkbank");
  // The snapshot paths of the records are resolved against this folder.
  report.pictures_folder = dir.path();
  WriteReportPdf(dir.File("bericht.pdf"), report);

  EXPECT_THAT(PdfText(dir.File("bericht.pdf")), HasSubstr("Anhang: Bilder der Ausfälle"));
  std::string images;
  // pdfimages -list prints one table line for each embedded image, with its width and height.
  if (FILE* pipe = ::popen(("pdfimages -list '" + dir.File("bericht.pdf") + "'").c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) images.append(buffer, n);
    ::pclose(pipe);
  }
  // One line per image: the picture, 300 x 200 (once for the connection,
  // once for the address, whose outages began with the same load).
  EXPECT_THAT(images, ::testing::ContainsRegex(" image +300 +200 ")) << images;
}

// Each picture's caption stands on the page of its picture: none is left
// at a page's foot while its picture opens the next.
TEST(ReportPdfPictureTest, EveryCaptionStaysOnThePageOfItsPicture) {
  TempDir dir;
  fs::create_directories(dir.File("bilder"));
  std::vector<MeasurementRecord> records;
  // Nine addresses, each with its own outage and picture.
  constexpr int kOutages = 9;
  for (int i = 0; i < kOutages; ++i) {
    // Pictures of different heights, so that the page breaks fall anywhere.
    Glib::RefPtr<Gdk::Pixbuf> picture = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 400, 120 + 35 * i);
    picture->fill(0x1e90ffff);
    // The heights are 120 + 35 * i: 120, 155, and so on up to 400 for i = 8.
    const std::string name = "bilder/bild-" + std::to_string(i) + ".png";
    picture->save(dir.File(name), "png");
    const std::string address = "http://" + std::to_string(i) + ".test/";
    // Address i fails 3 - 0.01 * i hours back and recovers 2.5 - 0.01 * i hours back; for i = 8
    // that is 2.92 and 2.42. Every outage therefore starts and ends inside the four-hour span.
    MeasurementRecord failed = RecordHoursAgo(address, 3 - 0.01 * i, true);
    failed.snapshot = name;
    records.push_back(failed);
    records.push_back(RecordHoursAgo(address, 2.5 - 0.01 * i));
  }
  const LocalDateTime now = SystemClock().Now();
  LocalDateTime from = LocalDateTimeFromWallMicroseconds(now.WallMicroseconds() - std::int64_t{4 * 3600} * 1'000'000);
  from.utc_offset_seconds = now.utc_offset_seconds;
  Report report = BuildReport(records, ReportPeriod{from, now}, "werkbank");
  report.pictures_folder = dir.path();
  const std::string pdf = dir.File("bericht.pdf");
  WriteReportPdf(pdf, report);

  const auto run = [](const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
      ::pclose(pipe);
    }
    return out;
  };
  // Pictures per page, from pdfimages' list (page, number, type, ...).
  std::map<int, int> pictures_on;
  std::istringstream list(run("pdfimages -list '" + pdf + "'"));
  // Header and separator lines fail to read an int as their first field, so only image rows are
  // counted.
  for (std::string line; std::getline(list, line);) {
    std::istringstream fields(line);
    int page = 0, number = 0;
    std::string type;
    if (fields >> page >> number >> type && type == "image") ++pictures_on[page];
  }
  int pictures = 0;
  for (const auto& [page, count] : pictures_on) {
    pictures += count;
    // -f and -l with the same number limit the extracted text to that one page.
    const std::string text = run("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf + "' -");
    int captions = 0;
    // Counts both caption forms, for an address and for the whole connection. Neither phrase
    // contains the other, so no caption is counted twice.
    for (const char* caption : {"Ausfall von", "Ausfall der Verbindung ab"})
      for (std::size_t at = text.find(caption); at != std::string::npos; at = text.find(caption, at + 1)) ++captions;
    // A caption stranded at a page's foot would make that page one caption over and the next page
    // one caption short.
    EXPECT_EQ(captions, count) << "page " << page << ":\n" << text;
  }
  // The check is at least nine, not exactly nine, since connection-wide outages may add pictures
  // to the nine for the addresses.
  EXPECT_GE(pictures, kOutages);
  // Only pages that hold pictures are keys of the map, so three keys mean the pictures are spread
  // over three pages or more.
  EXPECT_GE(pictures_on.size(), 3u) << "the pictures fill more than two pages";
}

TEST_F(ReportGuiTest, ASpanBeyondTheShownOneReadsTheJournalsForThePdf) {
  // Waits until the window's first history read is finished before the report is asked for.
  ASSERT_TRUE(RunUntil([this] { return !main_window->ReadingHistory(); }));
  // The window starts on seven days, so the load of 20 days ago is not among the records it holds.
  ASSERT_EQ(main_window->SpanChoice().get_active_text(), "7 Tage");

  // Thirty days reach the load of 20 days ago, which only the journals hold.
  SaveReport("30 Tage", "bericht", "PDF-Dokumente (*.pdf)");
  ASSERT_TRUE(errors.empty()) << errors.front();
  const std::string text = PdfText(fs::path(out.path()) / "bericht.pdf");
  EXPECT_THAT(text, HasSubstr("http://alt.test/")) << "the load of 20 days ago, read for the report: " << text;
  // The refused load shows up with the German wording and with the English error text.
  EXPECT_THAT(text, HasSubstr("Verbindung abgelehnt"));
  EXPECT_THAT(text, HasSubstr("Connection refused"));

  // Seven days are covered by the window's own records, so the old address must be absent.
  SaveReport("7 Tage", "woche", "PDF-Dokumente (*.pdf)");
  const std::string week = PdfText(fs::path(out.path()) / "woche.pdf");
  EXPECT_THAT(week, HasSubstr("http://a.test/"));
  EXPECT_THAT(week, ::testing::Not(HasSubstr("http://alt.test/"))) << "from the records the window holds";
}

TEST_F(ReportGuiTest, ASpanOfOnesOwnIsCheckedAndTheOutagesGoToCsv) {
  ASSERT_TRUE(RunUntil([this] { return !main_window->ReadingHistory(); }));
  main_window->ReportButton().clicked();
  ReportSpanDialog* dialog = main_window->ReportDialog();
  ASSERT_NE(dialog, nullptr);
  // The fields are insensitive until "eigener Zeitraum" is chosen.
  EXPECT_FALSE(dialog->From().get_sensitive()) << "the fields count only for a span of one's own";
  dialog->Choice().set_active_text("eigener Zeitraum");
  EXPECT_TRUE(dialog->From().get_sensitive());
  // "gestern" is no date, so accepting is refused and the problem label shows what is wrong.
  dialog->From().set_text("gestern");
  dialog->Dialog().response(Gtk::RESPONSE_ACCEPT);
  EXPECT_TRUE(dialog->Dialog().get_visible()) << "it stays open to be corrected";
  EXPECT_TRUE(dialog->Problem().get_visible());
  EXPECT_EQ(dialog->Problem().get_text(), "„von“ ist keine Zeit wie 2026-12-13 14:05 oder 2026-12-13.");
  dialog->Dialog().response(Gtk::RESPONSE_CANCEL);
  EXPECT_FALSE(dialog->Dialog().get_visible());

  const LocalDateTime now = SystemClock().Now();
  // Sixteen bytes hold "YYYY-MM-DD", which is 10 characters, plus the terminating NUL.
  char today[16];
  std::snprintf(today, sizeof today, "%04d-%02d-%02d", now.year, now.month, now.day);
  // The span from 2000-01-01 to today holds all three records, and the filter name selects the CSV
  // output.
  SaveReport("eigener Zeitraum", "ausfaelle", "Ausfälle (*.csv)", "2000-01-01", today);
  ASSERT_TRUE(errors.empty()) << errors.front();
  const std::string csv = Text(fs::path(out.path()) / "ausfaelle.csv");
  // The header row ends in CRLF.
  EXPECT_THAT(csv, StartsWith("scope,site,address,start,end,end_kind,duration_s,failed,kinds,addresses\r\n"));
  EXPECT_THAT(csv, HasSubstr(",http://a.test/,")) << csv;
  EXPECT_THAT(csv, HasSubstr("Verbindung abgelehnt")) << csv;
}

TEST_F(ReportGuiTest, ASpanWithoutRecordsIsReportedAndNothingWritten) {
  ASSERT_TRUE(RunUntil([this] { return !main_window->ReadingHistory(); }));
  // A day in 2001 holds none of the journal's records.
  SaveReport("eigener Zeitraum", "leer", "PDF-Dokumente (*.pdf)", "2001-01-01", "2001-01-02");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("keine Messungen"));
  // No report file is left behind when the span has no records.
  EXPECT_FALSE(fs::exists(fs::path(out.path()) / "leer.pdf"));
}

// The report is read and written on a thread of its own: the call comes
// back at once, and the main loop (on which the series measures) goes on.
TEST_F(ReportGuiTest, TheReportIsWrittenOffTheMainLoop) {
  ASSERT_TRUE(RunUntil([this] { return !main_window->ReadingHistory(); }));
  // Gets the period for "alles" as a variant; the test goes on only when it holds a ReportPeriod.
  const auto period = main_window->ReportPeriodOf({"alles", "", ""});
  ASSERT_TRUE(std::holds_alternative<ReportPeriod>(period));
  const fs::path pdf = fs::path(out.path()) / "alles.pdf";
  // Called directly, with no dialogs, so the time of its return can be checked.
  main_window->SaveReport(pdf.string(), MainWindow::ReportFormat::Pdf, std::get<ReportPeriod>(period));
  // Checked right after the return: the background writing must still be in progress.
  EXPECT_TRUE(main_window->ReadingForReport()) << "still being written when the call returns";
  ASSERT_TRUE(RunUntil([this] { return !main_window->ReadingForReport(); }));
  ASSERT_TRUE(errors.empty()) << errors.front();
  const std::string text = PdfText(pdf);
  EXPECT_THAT(text, HasSubstr("http://alt.test/"));
}

// The fields show the span that will be written for the choice, not the
// last 24 hours whatever is chosen; a span of one's own starts from it.
TEST_F(ReportGuiTest, TheFieldsShowTheSpanOfTheChoice) {
  ASSERT_TRUE(RunUntil([this] { return !main_window->ReadingHistory(); }));
  // Gives the date N days back as YYYY-MM-DD; for example 30 days is 30 * 86,400 * 1,000,000 =
  // 2,592,000,000,000 µs, hence the 64-bit operand.
  const auto day_back = [](int days) {
    const LocalDateTime now = SystemClock().Now();
    const LocalDateTime then =
        LocalDateTimeFromWallMicroseconds(now.WallMicroseconds() - std::int64_t{days} * 86'400 * 1'000'000);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", then.year, then.month, then.day);
    return std::string(text);
  };
  main_window->ReportButton().clicked();
  ReportSpanDialog* dialog = main_window->ReportDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->Choice().get_active_text(), "7 Tage");
  // StartsWith is used because the field may carry a time after the date.
  EXPECT_THAT(dialog->From().get_text().raw(), StartsWith(day_back(7)));
  EXPECT_THAT(dialog->To().get_text().raw(), StartsWith(day_back(0)));
  dialog->Choice().set_active_text("30 Tage");
  EXPECT_THAT(dialog->From().get_text().raw(), StartsWith(day_back(30)));
  dialog->Choice().set_active_text("24 Stunden");
  // Twenty-four hours back from now falls on the date one day back.
  EXPECT_THAT(dialog->From().get_text().raw(), StartsWith(day_back(1)));
  dialog->Choice().set_active_text("eigener Zeitraum");
  // Switching to "eigener Zeitraum" keeps the span last shown, which here is the 24-hour one.
  EXPECT_THAT(dialog->From().get_text().raw(), StartsWith(day_back(1))) << "one's own starts from the span shown";
  dialog->Dialog().response(Gtk::RESPONSE_CANCEL);
}

// The report button must not raise the window's minimum size above 780 x 580.
TEST_F(ReportGuiTest, TheButtonLeavesTheWindowItsSmallestSize) {
  int minimum = 0, natural = 0;
  main_window->get_preferred_width(minimum, natural);
  EXPECT_LE(minimum, 780);
  main_window->get_preferred_height(minimum, natural);
  EXPECT_LE(minimum, 580);
}

}  // namespace
}  // namespace tarvelin::testing

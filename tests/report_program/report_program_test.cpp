// The report from the command line, as a script on a server would call it:
// the real program, no display, its PDF read back with pdftotext and
// pdfinfo (poppler-utils).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/system_clock.h"
#include "record/record_export.h"
#include "report_fixture.h"

namespace tarvelin {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit_code = -1;
  std::string stderr_text;
};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Single quotes for the shell.
std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class ReportProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarvelin-report-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the program with these arguments in the zone of Berlin, with its
  // journals under dir_/state and no display.
  Outcome Run(const std::vector<std::string>& args) {
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY TZ=Europe/Berlin XDG_STATE_HOME=" +
                          Quote((dir_ / "state").string()) + " " + Quote(TARVELIN_PROGRAM);
    for (const std::string& a : args) command += " " + Quote(a);
    command += " 2>" + Quote((dir_ / "stderr").string()) + " >/dev/null";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(dir_ / "stderr")};
  }

  static std::string Tool(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
  }

  fs::path dir_;
};

TEST_F(ReportProgramTest, KnownOutagesAreInThePdfText) {
  WriteFile(dir_ / "records.jsonl", JsonLinesFileContent(testing::KnownOutages()));
  const fs::path pdf = dir_ / "bericht.pdf";
  const Outcome run = Run({"--report", pdf.string(), "--records", (dir_ / "records.jsonl").string(), "--from",
                           "2026-12-13T10:00", "--to", "2026-12-13T11:00"});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_EQ(run.stderr_text, "");

  const std::string text = Tool("pdftotext -layout " + Quote(pdf.string()) + " -");
  // One row each: start, end, duration, failed passes or loads, kinds.
  const char* const rows[] = {
      // The connection, down over passes 3 to 5.
      R"(13\.12\.2026 10:10:00 +13\.12\.2026 10:25:00 +0:15:00 +3 +Namensauflösung fehlgeschlagen)",
      // b, down for one pass.
      R"(13\.12\.2026 10:35:10 +13\.12\.2026 10:40:10 +0:05:00 +1 +Verbindung abgelehnt)",
      // c, still down at the end.
      R"(13\.12\.2026 10:40:20 +dauert an +mindestens 0:06:00 +2 +keine Antwort)",
      // The summary: loads, availability, outages, their total.
      R"(http://a\.example/ +10 +70,0 % +1 +0:15:00)",
      R"(http://b\.example/ +10 +60,0 % +2 +0:20:00)",
      R"(http://c\.example/ +10 +50,0 % +2 +0:21:00)",
      R"(Zeitraum +13\.12\.2026 10:00:00 bis 13\.12\.2026 11:00:00)",
      // Read on the clock of the zone the program runs in (Berlin).
      R"(Zeitzone +Ortszeit \(UTC\+01:00\))",
      R"(Intervall +5 min)",
      R"(Abbruchzeit +1 min)",
  };
  for (const char* row : rows) EXPECT_TRUE(std::regex_search(text, std::regex(row))) << row << "\n" << text;

  const std::string info = Tool("pdfinfo " + Quote(pdf.string()));
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Page size: +595\.2\d* x 841\.8\d* pts \(A4\))"))) << info;
  std::smatch pages;
  ASSERT_TRUE(std::regex_search(info, pages, std::regex(R"(Pages: +(\d+))"))) << info;
  EXPECT_GE(std::stoi(pages[1]), 2);
  EXPECT_NE(text.find("Seite 1 von " + pages[1].str()), std::string::npos);
}

// A week of three addresses: the days' tables, and a table too long for a
// page goes on with its header row on the next one.
TEST_F(ReportProgramTest, LongSpanHasDaysAndTablesAcrossPages) {
  std::vector<std::string> passes(7 * 24 * 12, "...");
  for (std::size_t p = 100; p < passes.size(); p += 37) passes[p] = ".x.";
  WriteFile(dir_ / "week" / "a.jsonl", JsonLinesFileContent(testing::ReportPasses(passes, testing::December2026(7, 0, 0))));
  const fs::path pdf = dir_ / "woche.pdf";
  const Outcome run = Run({"--report", pdf.string(), "--records", (dir_ / "week").string(), "--from", "2026-12-07",
                           "--to", "2026-12-13"});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const std::string text = Tool("pdftotext -layout " + Quote(pdf.string()) + " -");
  EXPECT_NE(text.find("Montag, 07.12.2026"), std::string::npos);
  EXPECT_NE(text.find("Sonntag, 13.12.2026"), std::string::npos);
  // The appendix of about 50 failed loads runs over a page break, and the
  // page after it begins with the header row again.
  const std::size_t appendix = text.find("Anhang: fehlgeschlagene Ladevorgänge");
  ASSERT_NE(appendix, std::string::npos);
  const std::string rest = text.substr(appendix);
  std::size_t headers = 0;
  for (std::size_t at = rest.find("Meldung des Browsers"); at != std::string::npos;
       at = rest.find("Meldung des Browsers", at + 1))
    ++headers;
  EXPECT_GE(headers, 2u) << rest;
  EXPECT_NE(rest.find("Anhang: fehlgeschlagene Ladevorgänge (Fortsetzung)"), std::string::npos);
}

TEST_F(ReportProgramTest, WithoutRecordsOptionItReadsTheLastDayOfTheJournals) {
  SystemClock clock;
  LocalDateTime start = testing::Later(clock.Now(), -2 * 3600 * std::int64_t{1'000'000});
  WriteFile(dir_ / "state" / "tarvelin-protokoll" / "serie.jsonl",
            JsonLinesFileContent(testing::ReportPasses({"..", "x.", ".."}, start)));
  // A foreign file among the journals leaves only itself out.
  WriteFile(dir_ / "state" / "tarvelin-protokoll" / "notizen.jsonl", "Einkaufsliste\n");
  const fs::path pdf = dir_ / "heute.pdf";
  const Outcome run = Run({"--report=" + pdf.string()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_THAT(run.stderr_text, ::testing::HasSubstr("notizen.jsonl"));
  const std::string text = Tool("pdftotext -layout " + Quote(pdf.string()) + " -");
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(http://a\.example/ +3 +66,7 %)"))) << text;
}

// Three records and a span to the year 9999: a report of the one day
// that holds them, a few pages, not one page per calendar day.
TEST_F(ReportProgramTest, ASpanToTheYear9999IsCutToTheRecords) {
  WriteFile(dir_ / "r.jsonl", JsonLinesFileContent(testing::ReportPasses({"..."}, testing::December2026(13, 10, 0))));
  const fs::path pdf = dir_ / "d.pdf";
  const Outcome run =
      Run({"--report", pdf.string(), "--records", (dir_ / "r.jsonl").string(), "--from", "2026-12-13", "--to", "9999-12-31"});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const std::string info = Tool("pdfinfo " + Quote(pdf.string()));
  std::smatch pages;
  ASSERT_TRUE(std::regex_search(info, pages, std::regex(R"(Pages: +(\d+))"))) << info;
  EXPECT_LE(std::stoi(pages[1]), 4);
  EXPECT_LT(fs::file_size(pdf), 1'000'000u);
  const std::string text = Tool("pdftotext -layout " + Quote(pdf.string()) + " -");
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(Zeitraum +13\.12\.2026 00:00:00 bis 14\.12\.2026 00:00:00)"))) << text;
}

// A records file from elsewhere names pictures as it likes: only its own
// pictures folder is looked in, nothing larger than the program writes is
// decoded, and the PDF never names where the files lie on this machine.
TEST_F(ReportProgramTest, PicturesComeOnlyFromThePicturesFolderOfTheRecordsOwnFile) {
  const std::string png("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63\x64\x60\xf8\x5f\x0f\x00\x02\x87\x01\x80\xeb\x47\xba\x92\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82", 70);
  WriteFile(dir_ / "secret" / "private.png", png);
  WriteFile(dir_ / "daten" / "r-bilder" / "eigen.png", png);
  // A picture's head that claims 23000 x 23000 pixels.
  std::string bomb = png.substr(0, 16) + std::string("\x00\x00\x59\xd8\x00\x00\x59\xd8", 8) + png.substr(24);
  WriteFile(dir_ / "daten" / "r-bilder" / "bomb.png", bomb);
  std::vector<MeasurementRecord> records = testing::ReportPasses({"...", "x..", "...", ".x.", "...", "..x", "..."},
                                                                 testing::December2026(13, 10, 0));
  const char* const names[] = {"../secret/private.png", "r-bilder/eigen.png", "r-bilder/bomb.png"};
  int named = 0;
  for (MeasurementRecord& r : records)
    if (r.failure) r.snapshot = names[named++];
  ASSERT_EQ(named, 3);
  WriteFile(dir_ / "daten" / "r.jsonl", JsonLinesFileContent(records));
  const fs::path pdf = dir_ / "bilder.pdf";
  const Outcome run = Run({"--report", pdf.string(), "--records", (dir_ / "daten" / "r.jsonl").string(), "--from",
                           "2026-12-13T10:00", "--to", "2026-12-13T11:00"});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const std::string images = Tool("pdfimages -list " + Quote(pdf.string()));
  std::size_t pictures = 0;
  const std::regex picture_row(R"((^|\n) +\d+ +\d+ +image )");
  for (auto row = std::sregex_iterator(images.begin(), images.end(), picture_row); row != std::sregex_iterator(); ++row)
    ++pictures;
  EXPECT_EQ(pictures, 1u) << "its own picture alone\n" << images;
  const std::string text = Tool("pdftotext -layout " + Quote(pdf.string()) + " -");
  EXPECT_THAT(text, ::testing::HasSubstr("Bild nicht lesbar: r-bilder/bomb.png (größer, als dieses Programm"));
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr(dir_.string())));
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("private.png")));
}

// Nothing is read for a report that could not be written anyway.
TEST_F(ReportProgramTest, AnOutputThatCannotBeWrittenFailsBeforeTheRecordsAreRead) {
  const Outcome run = Run({"--report", (dir_ / "fehlt" / "b.pdf").string(), "--records",
                           (dir_ / "gibt-es-nicht.jsonl").string(), "--from", "2026-12-13"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.stderr_text, ::testing::HasSubstr("b.pdf kann nicht geschrieben werden"));
  EXPECT_THAT(run.stderr_text, ::testing::Not(::testing::HasSubstr("gibt-es-nicht")));
}

TEST_F(ReportProgramTest, BadCallsExitTwoWithOneLineAndWriteNothing) {
  WriteFile(dir_ / "records.jsonl", JsonLinesFileContent(testing::KnownOutages()));
  WriteFile(dir_ / "notes.txt", "Einkaufsliste\nMilch\n");
  const std::string records = (dir_ / "records.jsonl").string();
  const std::string pdf = (dir_ / "out.pdf").string();
  struct Case {
    std::vector<std::string> args;
    std::string line;  // the start of the one line on stderr
  };
  const Case cases[] = {
      {{"--report", pdf, "--bogus"}, "tarvelin-protokoll: unbekannte Option \"--bogus\""},
      {{"--report", pdf, "--from", "13.12.2026"}, "tarvelin-protokoll: --from erwartet eine Zeit"},
      {{"--report"}, "tarvelin-protokoll: --report erwartet einen Dateinamen"},
      {{"--report", pdf, "--records", (dir_ / "missing.jsonl").string()}, "tarvelin-protokoll: "},
      {{"--report", pdf, "--records", (dir_ / "notes.txt").string()}, "tarvelin-protokoll: "},
      {{"--report", pdf, "--records", records, "--from", "2026-12-14", "--to", "2026-12-15"},
       "tarvelin-protokoll: keine Messungen von 14.12.2026 00:00:00 bis 16.12.2026 00:00:00; kein Bericht "
       "geschrieben"},
      {{"--report", pdf, "--records", records, "--from", "2026-12-13T11:00", "--to", "2026-12-13T10:00"},
       "tarvelin-protokoll: der Zeitraum ist leer"},
      {{"--report", pdf, "--records", records, "--from", "2026-12-13", "--to", "2026-12-13", "--site", "Keller"},
       "tarvelin-protokoll: keine Messungen von 13.12.2026 00:00:00 bis 14.12.2026 00:00:00 am Messort \"Keller\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Outcome run = Run(c.args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(run.stderr_text.starts_with(c.line)) << run.stderr_text;
    EXPECT_EQ(std::count(run.stderr_text.begin(), run.stderr_text.end(), '\n'), 1) << run.stderr_text;
    EXPECT_FALSE(fs::exists(pdf));
  }
  // A folder to write into that does not exist: the one case of 1.
  const Outcome unwritable = Run({"--report", (dir_ / "fehlt" / "b.pdf").string(), "--records", records, "--from",
                                  "2026-12-13"});
  EXPECT_EQ(unwritable.exit_code, 1);
  EXPECT_TRUE(unwritable.stderr_text.starts_with("tarvelin-protokoll: ")) << unwritable.stderr_text;
  EXPECT_FALSE(fs::exists(dir_ / "fehlt"));
  // Nor is a report that was there replaced or touched.
  WriteFile(pdf, "the report of last week");
  EXPECT_EQ(Run({"--report", pdf, "--records", records, "--from", "2026-12-14", "--to", "2026-12-15"}).exit_code, 2);
  EXPECT_EQ(Slurp(pdf), "the report of last week");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"notes.txt", "out.pdf", "records.jsonl", "stderr"}));
}

}  // namespace
}  // namespace tarvelin

/*
 * Tests the reader that turns journal files and folders of JSON Lines records back into a
 * RecordHistory of records, notices on what could not be used, and whether the reading was
 * cancelled. Small helpers build records and their lines, whole, cut in half or without a line
 * end. The fixture ages access times and snapshots every entry, so a case can show that reading
 * changed no file. Cases cover damaged and foreign content, reading back what Journal wrote, the
 * same record in several files, where a picture path may lead, the order of files, time spans
 * around a change of clock, and progress and cancellation on large input. The last ones show when
 * a path is read as a file or as a folder.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_test_support.h"
#include "history/history_reader.h"
#include "record/journal.h"
#include "record/record_format.h"

namespace tarvelin {

// Defined in the library's namespace so gtest finds it by argument-dependent lookup and prints a
// failing notice as its text.
void PrintTo(const HistoryNotice& n, std::ostream* os) { *os << HistoryNoticeText(n); }

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using K = HistoryNoticeKind;

// All helper times fall in December 2026 on the given day; the offset is in seconds east of UTC,
// 3600 by default.
LocalDateTime At(int day, int hour, int minute, int utc_offset_seconds = 3600) {
  return {2026, 12, day, hour, minute, 0, 0, utc_offset_seconds};
}

// Start and end coincide, and the series began at 14:00, five minutes before the default start.
MeasurementRecord Record(const std::string& address, LocalDateTime start = At(12, 14, 5)) {
  MeasurementRecord r;
  r.series = At(12, 14, 0);
  r.address = address;
  r.start = r.end = start;
  r.duration_us = 250'000;
  r.first_document_us = 200'000;
  // Multi-byte characters, an emoji and U+2028 in the title go through every line these cases
  // write and read back.
  r.title = "Grüße – 日本 😀 \u2028";
  return r;
}

std::string Lines(const std::vector<MeasurementRecord>& records) {
  std::string text;
  for (const auto& r : records) text += ToJsonLine(r);
  return text;
}

// The record's line without its line end.
std::string Unended(const MeasurementRecord& r) {
  std::string line = ToJsonLine(r);
  // ToJsonLine ends with a single newline, which pop_back removes, leaving a whole record with no
  // line end.
  line.pop_back();
  return line;
}

std::string Half(const MeasurementRecord& r) {
  const std::string line = ToJsonLine(r);
  // The first half of the line, without its newline, like a write cut off in the middle of a
  // record.
  return line.substr(0, line.size() / 2);
}

std::vector<std::string> Addresses(const RecordHistory& history) {
  std::vector<std::string> addresses;
  for (const auto& r : history.records) addresses.push_back(r.address);
  return addresses;
}

// timespec has no ==; this one lets EntryState compare times to the nanosecond.
bool operator==(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// What a reading must leave as it was: every entry's content, size and
// modification time, a file's access time (a backup that looks for files
// nobody opened must not count the history's reading as a use), and the
// entries themselves.
struct EntryState {
  std::string content;
  timespec modified{};
  // Left at zero for entries that are not regular files, whose content and access time are not
  // taken.
  timespec accessed{};
  friend bool operator==(const EntryState& a, const EntryState& b) {
    return a.content == b.content && a.modified == b.modified && a.accessed == b.accessed;
  }
};

void PrintTo(const EntryState& e, std::ostream* os) {
  *os << e.content.size() << " bytes, modified " << e.modified.tv_sec << "." << e.modified.tv_nsec
      << ", accessed " << e.accessed.tv_sec << "." << e.accessed.tv_nsec;
}

class HistoryReaderTest : public testing::TempDirTest {
 protected:
  // Puts every file's access time a year before its modification: a
  // mount with relatime, the usual one, records a read only when the
  // access time is not newer than the modification, so from here on any
  // read without O_NOATIME shows.
  static void AgeAccessTimes(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      // lstat looks at the entry itself, so a dangling link is seen as a link rather than failing.
      struct stat st {};
      ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
      // Only regular files are ever read, so only they need their access time aged.
      if (!S_ISREG(st.st_mode)) continue;
      // The access time goes a year before the modification time, and UTIME_OMIT leaves the
      // modification time as it is.
      const timespec times[2] = {{st.st_mtim.tv_sec - 365 * 24 * 3600, 0}, {0, UTIME_OMIT}};
      ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << entry.path();
    }
  }

  // The state of every entry below folder. Reading a file's content here
  // would move its access time, so it is put back afterwards.
  std::map<std::string, EntryState> Snapshot(const fs::path& folder) {
    std::map<std::string, EntryState> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      struct stat st {};
      EXPECT_EQ(::lstat(entry.path().c_str(), &st), 0);
      // Keyed by path, so a comparison also catches entries made or removed by the reading.
      EntryState& state = entries[entry.path().string()];
      state.modified = st.st_mtim;
      if (!S_ISREG(st.st_mode)) continue;
      state.accessed = st.st_atim;
      state.content = ReadFile(entry.path());
      // Puts back the access time that reading the content just moved.
      const timespec times[2] = {st.st_atim, {0, UTIME_OMIT}};
      EXPECT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << entry.path();
    }
    return entries;
  }
};

// ---------------------------------------------------------------------------
// Damaged and foreign files.

enum class Entry { File, Fifo, DanglingLink, Folder };

struct FileEntry {
  std::string name;
  std::string content;
  Entry kind = Entry::File;
};

struct ExpectedNotice {
  K kind;
  std::string file;
  std::size_t first_line;
  std::size_t lines;
  std::string detail;
};

TEST_F(HistoryReaderTest, ReportsEveryDamagedOrForeignThingOncePerFileAndKindAndChangesNothing) {
  const MeasurementRecord a = Record("http://a.test/"), b = Record("http://b.test/"), c = Record("http://c.test/");
  const std::string journal = "2026-12-12T14-05-00.jsonl";
  // A well-formed line of version 2, which the reader does not know.
  const std::string version_2 = "{\"v\":2,\"pass\":\"eins\"}\n";
  std::string damaged = ToJsonLine(a);
  // Only the outcome's value is swapped for one that is no outcome. The line stays JSON of the
  // known version, so it is reported as damaged with "outcome" as the detail.
  damaged.replace(damaged.find("\"loaded\""), 8, "\"exploded\"");
  std::string late = ToJsonLine(b);
  // The mark goes inside the object, before the closing brace and the line end, and the late
  // record itself is still kept.
  late.insert(late.size() - 2, ",\"journal_gap\":{\"lost\":3}");
  // Binary content for a .jsonl file; the s suffix keeps the embedded zero bytes, where a plain
  // literal would stop.
  const std::string png = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\x01\0"s;

  struct Row {
    const char* name;
    std::vector<FileEntry> files;
    // How many records the reading must return.
    std::size_t records;
    std::vector<ExpectedNotice> notices;
  };
  // A whole record without a line end counts, while half a record is cut short, and zero bytes
  // after the last record count as one cut-off line. Blank lines, CRLF ends and journal_gap marks
  // give no notice. Folders, hidden files and names not ending in .jsonl are passed over in
  // silence, while a FIFO or a dangling link is reported as unreadable.
  const Row rows[] = {
      {"a whole journal, its log beside",
       {{journal, Lines({a, b, c})}, {"2026-12-12T14-05-00.txt", "12.12.2026 14:05:00\tLade http://a.test/\n{\n"}},
       3,
       {}},
      {"a last line cut short by a power cut", {{journal, Lines({a, b}) + Half(c)}}, 2, {{K::CutShort, journal, 3, 1, ""}}},
      {"a whole record without its line end", {{journal, Lines({a, b}) + Unended(c)}}, 3, {}},
      {"zero bytes after the last record, as a crash can leave them",
       {{journal, Lines({a}) + std::string(4096, '\0')}},
       1,
       {{K::CutShort, journal, 2, 1, ""}}},
      {"lines that are no JSON between records",
       {{journal, Lines({a}) + "Lade http://b.test/\n" + Lines({b}) + Half(c) + "\n" + Lines({c})}},
       3,
       {{K::NotJson, journal, 2, 2, ""}}},
      {"records of an unknown version", {{journal, Lines({a}) + version_2 + version_2}}, 1,
       {{K::UnknownVersion, journal, 2, 2, "2"}}},
      {"the journal's marks where lines came late",
       {{journal, Lines({a}) + "{\"journal_gap\":{\"lost\":3}}\n" + late}},
       2,
       {}},
      {"damaged records", {{journal, Lines({a}) + damaged + damaged}}, 1, {{K::DamagedRecord, journal, 2, 2, "outcome"}}},
      {"blank lines and CRLF line ends",
       {{journal, Lines({a}) + "\n  \r\n" + Unended(b) + "\r\n"}},
       2,
       {}},
      {"an empty journal: a series that has written nothing yet", {{journal, ""}}, 0, {}},
      {"several kinds in one file, in the order of their lines",
       {{journal, Lines({a}) + version_2 + "Lade\n" + damaged + "[1]\n" + Lines({b}) + Half(c)}},
       2,
       {{K::UnknownVersion, journal, 2, 1, "2"},
        {K::NotJson, journal, 3, 1, ""},
        {K::DamagedRecord, journal, 4, 1, "outcome"},
        {K::NotRecord, journal, 5, 1, ""},
        {K::CutShort, journal, 7, 1, ""}}},
      {"a line longer than any record",
       {{journal, std::string(kMaxRecordLineBytes + 10, 'x') + "\n" + Lines({a})}},
       1,
       {{K::LineTooLong, journal, 1, 1, ""}}},
      {"a picture named like a journal", {{"bild.jsonl", png}, {journal, Lines({a})}}, 1,
       {{K::NotAJournal, "bild.jsonl", 1, 3, ""}}},
      {"another program's JSON Lines", {{"app.jsonl", "{\"level\":\"info\"}\n{\"level\":\"warn\"}\n"}}, 0,
       {{K::NotAJournal, "app.jsonl", 1, 2, ""}}},
      {"a JSON document over several lines", {{"doc.jsonl", "{\n  \"name\": \"x\",\n  \"v\": 1\n}\n"}}, 0,
       {{K::NotAJournal, "doc.jsonl", 1, 4, ""}}},
      {"entries that are no journal files",
       {{journal, Lines({a})},
        {"fifo.jsonl", "", Entry::Fifo},
        {"gone.jsonl", "", Entry::DanglingLink},
        {"folder.jsonl", "", Entry::Folder},
        {".hidden.jsonl", "Lade\n"},
        {"notes.json", "Lade\n"}},
       1,
       {{K::Unreadable, "fifo.jsonl", 0, 0, "keine gewöhnliche Datei"},
        {K::Unreadable, "gone.jsonl", 0, 0, std::strerror(ENOENT)}}},
  };

  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row gets its own numbered folder, so the reading sees only that row's entries.
    const fs::path folder = dir / std::to_string(n++);
    fs::create_directory(folder);
    for (const FileEntry& f : row.files) {
      const fs::path path = folder / f.name;
      switch (f.kind) {
        case Entry::File: WriteFile(path, f.content); break;
        case Entry::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
        // The link points at a name that is never made.
        case Entry::DanglingLink: fs::create_symlink(folder / "nowhere", path); break;
        case Entry::Folder: fs::create_directory(path); break;
      }
    }
    // Aged before the snapshot, so an access time moved by the reading shows up as a difference.
    AgeAccessTimes(folder);
    const auto before = Snapshot(folder);

    const RecordHistory history = ReadJournalFolder(folder.string());

    EXPECT_EQ(history.records.size(), row.records);
    EXPECT_FALSE(history.cancelled);
    std::vector<HistoryNotice> expected;
    // Notices carry the file's full path, so the expected ones are built from the row's folder.
    for (const ExpectedNotice& e : row.notices)
      expected.push_back({e.kind, (folder / e.file).string(), e.first_line, e.lines, e.detail});
    EXPECT_EQ(history.notices, expected);
    for (const HistoryNotice& notice : history.notices) {
      const std::string text = HistoryNoticeText(notice);
      EXPECT_NE(text.find(notice.path), std::string::npos) << text;
      if (notice.first_line > 0) {
        EXPECT_NE(text.find("Zeile " + std::to_string(notice.first_line)), std::string::npos) << text;
      }
    }
    EXPECT_EQ(Snapshot(folder), before) << "a reading changes no file";
  }
}

TEST_F(HistoryReaderTest, ReadsBackWhatTheJournalWroteWithTheMarkOfAGap) {
  std::vector<MeasurementRecord> written;
  for (int i = 0; i < 6; ++i) written.push_back(Record("http://host" + std::to_string(i) + ".test/"));
  // No report callback is given.
  Journal journal(dir.string(), nullptr);
  journal.Begin(At(12, 14, 0));
  journal.AppendLogLine("Lade");
  journal.AppendRecord(written[0]);
  journal.AppendRecord(written[1]);
  {
    // A full disk: the next two wait in memory and come late, marked.
    testing::FileSizeLimit full_disk(0);
    journal.AppendRecord(written[2]);
    journal.AppendRecord(written[3]);
  }
  journal.AppendRecord(written[4]);
  // The mark is in the file, yet the reading below reports nothing and returns all six records.
  ASSERT_NE(ReadFile(journal.RecordsPath()).find("journal_gap"), std::string::npos);
  // A second Begin starts another file, at 15:00; reading the folder joins both in order.
  journal.Begin(At(12, 15, 0));
  journal.AppendRecord(written[5]);
  journal.End();

  const RecordHistory history = ReadJournalFolder(dir.string());

  EXPECT_EQ(history.notices, std::vector<HistoryNotice>{});
  ASSERT_EQ(history.records.size(), written.size());
  // Records come back in the order written, the late ones included.
  for (std::size_t i = 0; i < written.size(); ++i) EXPECT_TRUE(history.records[i] == written[i]) << i;
}

// The same file twice in a folder (a copy, a headless run's --record file
// beside the journal it also wrote) is read once: every count, every
// failure and the interval stay as they are, and one notice says so.
TEST_F(HistoryReaderTest, WhatAFolderHoldsTwiceIsReadOnceWithOneNotice) {
  std::vector<MeasurementRecord> records;
  for (int pass = 1; pass <= 3; ++pass) {
    // Passes 1 to 3, started at 14:05, 14:10 and 14:15.
    MeasurementRecord r = Record("http://a.test/", At(12, 14, 5 * pass));
    r.pass = pass;
    records.push_back(r);
  }
  WriteFile(dir / "2026-12-12T14-00-00.jsonl", Lines(records));
  WriteFile(dir / "kopie.jsonl", Lines(records));
  // teil.jsonl repeats pass 2 only, so the repeated records are 3 in kopie.jsonl plus 1 here: 4.
  WriteFile(dir / "teil.jsonl", Lines({records[1]}));

  const RecordHistory history = ReadJournalFolder(dir.string());
  ASSERT_EQ(history.records.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(history.records.At(i).pass, static_cast<int>(i) + 1);
  ASSERT_EQ(history.notices.size(), 1u);
  // The notice names the folder rather than a file and has no line; lines holds the number of
  // repeated records.
  EXPECT_EQ(history.notices[0], (HistoryNotice{K::Duplicates, dir.string(), 0, 4, {}}));
  EXPECT_EQ(HistoryNoticeText(history.notices[0]),
            dir.string() + ": 4 Messwerte waren doppelt vorhanden (dieselbe Messung in mehreren Dateien) und zählen "
                           "nur einmal");
}

// A record names its picture; read from a file, the name leads only into
// that file's own pictures folder, or nowhere.
TEST_F(HistoryReaderTest, APictureIsLookedUpOnlyInThePicturesFolderOfItsOwnFile) {
  // A name inside the file's own pictures folder is kept, and one that climbs out with ".." leads
  // nowhere. An absolute path keeps only its file name, looked up in that same folder, which is
  // fremd-bilder for fremd.jsonl.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"fremd-bilder/durchgang-1-adresse-1.png", "fremd-bilder/durchgang-1-adresse-1.png"},
      {"../secret/private.png", std::nullopt},
      {"/home/jemand/privat.png", "fremd-bilder/privat.png"},
  };
  std::vector<MeasurementRecord> records;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    MeasurementRecord r = Record("http://a.test/", At(12, 14, 5 + static_cast<int>(i)));
    r.snapshot = cases[i].first;
    records.push_back(r);
  }
  fs::create_directories(dir / "daten");
  WriteFile(dir / "daten" / "fremd.jsonl", Lines(records));
  // A single file and the folder holding it must resolve the same names the same way.
  for (const RecordHistory& history :
       {ReadRecordsFile((dir / "daten" / "fremd.jsonl").string()), ReadJournalFolder((dir / "daten").string())}) {
    ASSERT_EQ(history.records.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].first);
      const std::optional<std::string> expected =
          cases[i].second ? std::optional<std::string>((dir / "daten" / *cases[i].second).string()) : std::nullopt;
      EXPECT_EQ(history.records.At(i).snapshot, expected);
    }
  }
}

// A file saved by an editor that puts a byte-order mark first keeps its
// first record; a mark anywhere else is no record.
TEST_F(HistoryReaderTest, AByteOrderMarkBeforeTheFirstLineIsSkipped) {
  const MeasurementRecord first = Record("http://erste.test/"), second = Record("http://zweite.test/", At(12, 14, 6));
  WriteFile(dir / "bom.jsonl", "\xEF\xBB\xBF" + ToJsonLine(first) + "\xEF\xBB\xBF" + ToJsonLine(second));
  // A mark before a lone record without a line end still leaves that record.
  WriteFile(dir / "nur-eine.jsonl", "\xEF\xBB\xBF" + Unended(first));
  const RecordHistory history = ReadRecordsFile((dir / "bom.jsonl").string());
  EXPECT_EQ(Addresses(history), std::vector<std::string>{"http://erste.test/"});
  ASSERT_EQ(history.notices.size(), 1u);
  EXPECT_EQ(history.notices[0].kind, K::NotJson);
  EXPECT_EQ(history.notices[0].first_line, 2u);
  EXPECT_EQ(Addresses(ReadRecordsFile((dir / "nur-eine.jsonl").string())), std::vector<std::string>{"http://erste.test/"});
}

TEST_F(HistoryReaderTest, ReadsTheFilesInTheOrderOfTheirNamesWithNumbersAsNumbers) {
  // Made in another order than their names'.
  for (const char* stem : {"2026-12-12T14-05-00-10", "2026-12-12T14-05-00", "2026-12-12T14-05-00-2",
                           "2026-12-11T23-59-59", "2026-12-12T14-05-01"})
    WriteFile(dir / (std::string(stem) + ".jsonl"), Lines({Record(stem)}));

  // Each record's address is its file's stem, so the addresses show the reading order. The earlier
  // date comes first. The digit runs after the time then compare as numbers: no suffix, then "-2",
  // then "-10", then the next second.
  EXPECT_EQ(Addresses(ReadJournalFolder(dir.string())),
            (std::vector<std::string>{"2026-12-11T23-59-59", "2026-12-12T14-05-00", "2026-12-12T14-05-00-2",
                                      "2026-12-12T14-05-00-10", "2026-12-12T14-05-01"}));
}

TEST_F(HistoryReaderTest, KeepsTheRecordsThatStartedInTheSpan) {
  // The night summer time ends in Berlin (an October night, whatever the
  // date here): 02:30 comes twice, first at +02:00, then at +01:00.
  const std::vector<MeasurementRecord> records = {
      Record("01:59 summer", At(25, 1, 59, 7200)),   Record("02:30 summer", At(25, 2, 30, 7200)),
      Record("02:30 winter", At(25, 2, 30, 3600)),   Record("03:00 winter", At(25, 3, 0, 3600)),
      Record("New York 21:00", At(24, 21, 0, -18000)),  // 02:00 UTC, as 03:00 in winter
  };
  WriteFile(dir / "a.jsonl", Lines(records));
  struct Row {
    const char* name;
    TimeSpan span;
    std::vector<std::string> addresses;
  };
  // A span takes a record when its start is at or after from and before to, both compared as
  // instants, so offsets matter. For example, 02:30 at +02:00 is 00:30 UTC. From 01:59 +02:00 to
  // 03:00 +01:00 runs from 23:59 to 02:00 UTC. That takes the first three and leaves out 03:00
  // winter and New York 21:00, both exactly 02:00 UTC.
  const Row rows[] = {
      {"all", TimeSpan::All(),
       {"01:59 summer", "02:30 summer", "02:30 winter", "03:00 winter", "New York 21:00"}},
      {"the summer hour of 02:00", TimeSpan::Between(At(25, 2, 0, 7200), At(25, 3, 0, 7200)), {"02:30 summer"}},
      {"the winter hour of 02:00", TimeSpan::Between(At(25, 2, 0, 3600), At(25, 3, 0, 3600)), {"02:30 winter"}},
      {"from is in, to is not", TimeSpan::Between(At(25, 1, 59, 7200), At(25, 3, 0, 3600)),
       {"01:59 summer", "02:30 summer", "02:30 winter"}},
      {"an instant in other zones' words", TimeSpan::Between(At(25, 2, 0, 0), At(25, 2, 1, 0)),
       {"03:00 winter", "New York 21:00"}},
      {"empty", TimeSpan::Between(At(25, 2, 0, 0), At(25, 2, 0, 0)), {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Records come back in the file's order, whatever their instants.
    EXPECT_EQ(Addresses(ReadJournalFolder(dir.string(), row.span)), row.addresses);
  }
}

// Three journals of 2,000 records each, 1.4 MB apiece: more than one block.
class BigHistoryTest : public HistoryReaderTest {
 protected:
  // Three such files of 2000 records each give more than one block per file, which the progress
  // case counts on.
  static constexpr std::size_t kRecordsPerFile = 2'000;
  void SetUp() override {
    HistoryReaderTest::SetUp();
    for (int file = 0; file < 3; ++file) {
      // Each its own measurement: what is there twice counts once.
      std::vector<MeasurementRecord> records(kRecordsPerFile, Record("http://a.test/" + std::string(400, 'x')));
      for (std::size_t i = 0; i < records.size(); ++i)
        records[i].pass = file * static_cast<int>(kRecordsPerFile) + static_cast<int>(i) + 1;
      // The files are dated the 10th, 11th and 12th.
      WriteFile(dir / ("2026-12-1" + std::to_string(file) + "T00-00-00.jsonl"), Lines(records));
    }
  }
};

TEST_F(BigHistoryTest, ProgressRisesToOne) {
  std::vector<double> fractions;
  const RecordHistory history =
      ReadJournalFolder(dir.string(), TimeSpan::All(), [&](double f) { fractions.push_back(f); });
  EXPECT_EQ(history.records.size(), 3 * kRecordsPerFile);
  // At least four calls for three files.
  ASSERT_GE(fractions.size(), 4u) << "after every block, not only at the end";
  for (std::size_t i = 1; i < fractions.size(); ++i) EXPECT_LE(fractions[i - 1], fractions[i]);
  // The first report comes early, above zero and below half.
  EXPECT_GT(fractions.front(), 0.0);
  EXPECT_LT(fractions.front(), 0.5);
  // Compared with ==, so the end must be reported as 1.0 itself, not as a sum that falls just
  // short.
  EXPECT_EQ(fractions.back(), 1.0);
}

TEST_F(BigHistoryTest, StopsSoonAfterTheStopIsRequested) {
  std::stop_source stop;
  std::vector<double> fractions;
  const RecordHistory history = ReadJournalFolder(
      dir.string(), TimeSpan::All(),
      [&](double f) {
        fractions.push_back(f);
        // Asked for from inside the first progress call; no second call may follow.
        stop.request_stop();
      },
      stop.get_token());
  EXPECT_TRUE(history.cancelled);
  EXPECT_LE(history.records.size(), kRecordsPerFile) << "at most the block being read is finished";
  EXPECT_EQ(fractions.size(), 1u);

  std::stop_source stopped;
  stopped.request_stop();
  // The token is stopped before the call, so nothing is read and the result still says cancelled;
  // {} gives no progress callback.
  const RecordHistory none = ReadJournalFolder(dir.string(), TimeSpan::All(), {}, stopped.get_token());
  EXPECT_TRUE(none.cancelled);
  EXPECT_TRUE(none.records.empty());
  // A single file honours a stopped token the same way.
  const RecordHistory none_of_one = ReadRecordsFile((dir / "2026-12-10T00-00-00.jsonl").string(), TimeSpan::All(), {},
                                                    stopped.get_token());
  EXPECT_TRUE(none_of_one.cancelled);
  EXPECT_TRUE(none_of_one.records.empty());
}

TEST_F(HistoryReaderTest, OneFileAndPathsThatAreNoneOrNotWhatTheyShouldBe) {
  const fs::path saved = dir / "Messwerte.jsonl";
  WriteFile(saved, Lines({Record("http://a.test/")}) + "Lade\n");
  const RecordHistory one = ReadRecordsFile(saved.string());
  EXPECT_EQ(Addresses(one), std::vector<std::string>{"http://a.test/"});
  EXPECT_EQ(one.notices, (std::vector<HistoryNotice>{{K::NotJson, saved.string(), 2, 1, ""}}));

  const std::string missing = (dir / "fehlt.jsonl").string();
  // A missing file named directly is unreadable, with the system's text for ENOENT as the detail.
  EXPECT_EQ(ReadRecordsFile(missing).notices,
            (std::vector<HistoryNotice>{{K::Unreadable, missing, 0, 0, std::strerror(ENOENT)}}));
  EXPECT_EQ(ReadJournalFolder((dir / "noch nicht da").string()).notices, std::vector<HistoryNotice>{})
      << "no journal yet is nothing wrong";
  // A regular file given as a folder gets ENOTDIR.
  EXPECT_EQ(ReadJournalFolder(saved.string()).notices,
            (std::vector<HistoryNotice>{{K::Unreadable, saved.string(), 0, 0, std::strerror(ENOTDIR)}}));
  double last = 0;
  // Progress still reaches 1.0 when there is nothing to read.
  ReadJournalFolder((dir / "noch nicht da").string(), TimeSpan::All(), [&](double f) { last = f; });
  EXPECT_EQ(last, 1.0) << "a shell waiting for the end sees it";
}

TEST_F(HistoryReaderTest, ASourceIsReadAsAFolderOnlyWhenItIsOne) {
  fs::create_directories(dir / "j");
  WriteFile(dir / "j" / "a.jsonl", Lines({Record("http://a.test/")}));
  WriteFile(dir / "b.jsonl", Lines({Record("http://b.test/")}));
  // A link to a folder counts as a folder.
  fs::create_directory_symlink(dir / "j", dir / "verweis");
  EXPECT_EQ(Addresses(ReadRecordSource((dir / "j").string())), std::vector<std::string>{"http://a.test/"});
  EXPECT_EQ(Addresses(ReadRecordSource((dir / "verweis").string())), std::vector<std::string>{"http://a.test/"});
  EXPECT_EQ(Addresses(ReadRecordSource((dir / "b.jsonl").string())), std::vector<std::string>{"http://b.test/"});
  // A folder of journals that is not there would be no notice at all.
  const std::string missing = (dir / "fehlt").string();
  // Since it is not a folder, a missing path is read as a single file and is reported as such.
  EXPECT_EQ(ReadRecordSource(missing).notices,
            (std::vector<HistoryNotice>{{K::Unreadable, missing, 0, 0, std::strerror(ENOENT)}}));
}

}  // namespace
}  // namespace tarvelin

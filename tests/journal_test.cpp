/*
 * Tests the journal, which writes each measurement series into a text log file and a JSON-lines
 * records file in a private folder. Begin picks file names from the series start that no existing
 * entry already uses, and AppendLogLine and AppendRecord then append to those files one whole line
 * at a time. When the folder cannot be written, lines are kept in memory, at most kLinesKept per
 * file. A single report then goes through the ReportFailure callback. The next append that
 * succeeds writes the kept lines behind a gap mark and reports the recovery. A forked child that
 * is killed mid-series shows that only whole lines reach the files.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "file_test_support.h"
#include "record/journal.h"
#include "record/record_format.h"

namespace tarvelin {
namespace {

namespace fs = std::filesystem;
using testing::Lines;

// The file names come from this wall-clock time down to the second.
const LocalDateTime kSeriesStart{2026, 12, 12, 14, 5, 0, 250'000, 3600};

// The title carries quotes and a line break, which the records file must hold within one JSON
// line. The index also sets the address and the duration, so every record is distinct.
MeasurementRecord Record(int index) {
  MeasurementRecord r;
  r.series = kSeriesStart;
  r.index = index;
  r.address = "http://127.0.0.1:8000/page" + std::to_string(index);
  r.title = "Seite \"" + std::to_string(index) + "\"\nmit Zeilenumbruch";
  r.duration_us = 1000 * index;
  return r;
}

// Keeps only the permission bits by masking off the file-type bits of st_mode. A failed stat is
// flagged, but the function still returns the bits of the zeroed struct.
unsigned Mode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Collects every failure report in order, so tests can check both how many reports were made and
// their text.
class JournalTest : public testing::TempDirTest {
 protected:
  std::vector<std::string> reports;
  Journal::ReportFailure Collect() {
    return [this](const std::string& message) { reports.push_back(message); };
  }
};

// An absolute state directory is used as given. An unset, empty or relative one falls back to
// .local/state under home. With no usable home either, the result is empty.
TEST(DefaultJournalFolder, FollowsTheStateFolderRules) {
  struct Row {
    const char* state;
    const char* home;
    const char* expected;
  };
  // The trailing slash in home on the third row must not give a doubled separator.
  const Row rows[] = {
      {"/data/state", "/home/anna", "/data/state/tarvelin-protokoll"},
      {nullptr, "/home/anna", "/home/anna/.local/state/tarvelin-protokoll"},
      {"", "/home/anna/", "/home/anna/.local/state/tarvelin-protokoll"},
      {"relative/state", "/home/anna", "/home/anna/.local/state/tarvelin-protokoll"},
      {"/data/state", nullptr, "/data/state/tarvelin-protokoll"},
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DefaultJournalFolder(row.state, row.home), row.expected)
        << (row.state ? row.state : "(unset)") << " " << (row.home ? row.home : "(unset)");
  }
}

TEST_F(JournalTest, WritesEachSeriesIntoAPairOfPrivateFilesNamedByItsStart) {
  // Begin creates both missing folder levels itself, each with mode 0700.
  const fs::path folder = dir / "state" / "tarvelin-protokoll";  // neither exists yet
  Journal journal(folder, Collect());
  journal.Begin(kSeriesStart);
  ASSERT_TRUE(journal.Writing());
  EXPECT_EQ(journal.TextPath(), (folder / "2026-12-12T14-05-00.txt").string());
  EXPECT_EQ(journal.RecordsPath(), (folder / "2026-12-12T14-05-00.jsonl").string());
  EXPECT_EQ(Mode(folder), 0700u);
  EXPECT_EQ(Mode(dir / "state"), 0700u);
  EXPECT_EQ(Mode(journal.TextPath()), 0600u);
  EXPECT_EQ(Mode(journal.RecordsPath()), 0600u);

  journal.AppendLogLine("12.12.2026 14:05:00\tLade http://127.0.0.1:8000/page0");
  journal.AppendRecord(Record(0));
  // Readable at any moment while the series runs, not only at its end.
  EXPECT_EQ(ReadFile(journal.TextPath()), "12.12.2026 14:05:00\tLade http://127.0.0.1:8000/page0\n");
  EXPECT_EQ(ReadFile(journal.RecordsPath()), ToJsonLine(Record(0)));
  journal.AppendLogLine("Status/Überschrift\t\tSeite");
  journal.AppendRecord(Record(1));
  // The text file has two lines as well, checked by count because the second holds tabs and
  // non-ASCII text.
  EXPECT_EQ(journal.RecordsWritten(), 2u);
  EXPECT_EQ(Lines(ReadFile(journal.TextPath())).size(), 2u);
  EXPECT_EQ(ReadFile(journal.RecordsPath()), ToJsonLine(Record(0)) + ToJsonLine(Record(1)));

  // A second series in the same second gets files of its own; the first
  // one's stay as they were.
  const std::string first_records = ReadFile(journal.RecordsPath());
  // A second journal and then the restarted first one each take the next free suffix, -2 and then
  // -3, because the earlier files still exist. Begin also resets the record count to zero.
  Journal other(folder, Collect());
  other.Begin(kSeriesStart);
  EXPECT_EQ(other.TextPath(), (folder / "2026-12-12T14-05-00-2.txt").string());
  journal.Begin(kSeriesStart);
  EXPECT_EQ(journal.TextPath(), (folder / "2026-12-12T14-05-00-3.txt").string());
  EXPECT_EQ(journal.RecordsWritten(), 0u);
  journal.AppendRecord(Record(7));
  EXPECT_EQ(ReadFile(folder / "2026-12-12T14-05-00.jsonl"), first_records);
  EXPECT_EQ(ReadFile(journal.RecordsPath()), ToJsonLine(Record(7)));
  // The message streams only when the expectation fails, that is, when reports is non-empty, so
  // front() is never read on an empty vector.
  EXPECT_TRUE(reports.empty()) << reports.front();
}

// A name counts as taken if either file of the pair exists, even as a symlink. The .jsonl blocks
// the bare name and the link blocks -2, so the pair lands at -3.
TEST_F(JournalTest, NeverWritesOverAFileOfTheSameName) {
  // Left from elsewhere: only one half of a pair, or a link to a file the
  // journal must not touch.
  WriteFile(dir / "2026-12-12T14-05-00.jsonl", "keep\n");
  WriteFile(dir / "target", "keep too\n");
  fs::create_symlink(dir / "target", dir / "2026-12-12T14-05-00-2.txt");

  Journal journal(dir, Collect());
  journal.Begin(kSeriesStart);
  journal.AppendLogLine("line");
  EXPECT_EQ(journal.TextPath(), (dir / "2026-12-12T14-05-00-3.txt").string());
  EXPECT_EQ(ReadFile(dir / "2026-12-12T14-05-00.jsonl"), "keep\n");
  EXPECT_EQ(ReadFile(dir / "target"), "keep too\n");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"2026-12-12T14-05-00.jsonl", "target", "2026-12-12T14-05-00-2.txt",
                                          "2026-12-12T14-05-00-3.txt", "2026-12-12T14-05-00-3.jsonl"}))
      << "no half pair made on the way";
  EXPECT_TRUE(reports.empty());
}

// The mark of the first record that came late after the journal could
// not be written, lost records having been dropped right before it.
std::string LateRecord(int index, int lost) {
  // Inserts the gap field before the last two characters of the line, the closing brace and the
  // newline, so the mark becomes the record's last field.
  std::string line = ToJsonLine(Record(index));
  return line.insert(line.size() - 2, ",\"journal_gap\":{\"lost\":" + std::to_string(lost) + "}");
}

// The one report text for a failing folder: the folder path and the strerror text for the errno
// seen.
std::string FailureMessage(const std::string& folder, int error) {
  return "Das Journal in " + folder + " kann nicht geschrieben werden: " + std::strerror(error);
}

// Reported once, when an append succeeds again after a failure.
constexpr const char* kRecovered = "Journal wird wieder geschrieben";
// First text line after a gap in which nothing was dropped. The overflow test shows the form that
// names a count.
constexpr const char* kTextGap = "Journal: Schreiben war unterbrochen, die folgenden Zeilen sind nachgetragen";

// Breaks the folder in three ways, before Begin or mid-series. Three appends while it is broken
// must keep 6 lines and give one report. After the fix, the next append must write them all under
// the series' original names.
TEST_F(JournalTest, AFolderThatCannotBeWrittenIsReportedOnceAndTheKeptLinesFollowWhenItCanBe) {
  struct Row {
    const char* name;
    bool from_begin;  // broken before the series began, or while it ran
    bool without_file_overrides;
    std::function<void(const fs::path& folder)> break_it, fix;
    int error;
  };
  const Row rows[] = {
      {"a file where a folder above it belongs", true, false,
       [](const fs::path& folder) { WriteFile(folder.parent_path(), "x"); },
       [](const fs::path& folder) { fs::remove(folder.parent_path()); }, ENOTDIR},
      {"a read-only folder", true, true,
       [](const fs::path& folder) {
         fs::create_directories(folder);
         fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
       },
       [](const fs::path& folder) { fs::permissions(folder, fs::perms::owner_all); }, EACCES},
      {"the folder removed and a file in its place", false, false,
       [](const fs::path& folder) {
         fs::remove_all(folder);
         WriteFile(folder, "x");
       },
       [](const fs::path& folder) { fs::remove(folder); }, ENOTDIR},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    reports.clear();
    const fs::path folder = dir / row.name / "tarvelin-protokoll";
    Journal journal(folder, Collect());
    // In the mid-series row, one line and one record are written while the folder still works.
    // They go with remove_all, which is why the records file later starts at record 1.
    if (!row.from_begin) {
      journal.Begin(kSeriesStart);
      journal.AppendLogLine("Lade 0");
      journal.AppendRecord(Record(0));
      ASSERT_TRUE(journal.Writing());
    }
    row.break_it(folder);
    {
      std::optional<testing::WithoutFileOverrides> as_any_user;
      if (row.without_file_overrides) as_any_user.emplace();
      // Begin on a broken folder still fixes the series' file names, which later appends use once
      // the folder can be written.
      if (row.from_begin) journal.Begin(kSeriesStart);
      for (int i = 1; i <= 3; ++i) {
        journal.AppendLogLine("Lade " + std::to_string(i));
        journal.AppendRecord(Record(i));
      }
      EXPECT_FALSE(journal.Writing());
      // Three appends to each of the two files make 6 kept lines.
      EXPECT_EQ(journal.LinesKept(), 6u);
      EXPECT_EQ(reports, std::vector<std::string>{FailureMessage(folder, row.error)}) << "once, not per line";
    }

    row.fix(folder);
    journal.AppendLogLine("Lade 4");
    journal.AppendRecord(Record(4));

    // Recovery comes from the next append alone, with no new Begin.
    EXPECT_EQ(reports, (std::vector<std::string>{FailureMessage(folder, row.error), kRecovered}));
    EXPECT_TRUE(journal.Writing());
    EXPECT_EQ(journal.LinesKept(), 0u);
    // By the names the series' files have always had.
    EXPECT_EQ(journal.TextPath(), (folder / "2026-12-12T14-05-00.txt").string());
    EXPECT_EQ(Mode(folder), 0700u);
    EXPECT_EQ(Mode(journal.RecordsPath()), 0600u);
    // Whole and in order, the place where they came late marked. (What
    // was written before the folder was removed went with it.)
    EXPECT_EQ(Lines(ReadFile(journal.TextPath())),
              (std::vector<std::string>{kTextGap, "Lade 1", "Lade 2", "Lade 3", "Lade 4"}));
    // The first late record has lost 0, because nothing was dropped, only delayed.
    EXPECT_EQ(ReadFile(journal.RecordsPath()),
              LateRecord(1, 0) + ToJsonLine(Record(2)) + ToJsonLine(Record(3)) + ToJsonLine(Record(4)));
    // RecordsWritten counts the records since Begin, including those written late. The mid-series
    // row adds record 0 from before the break.
    EXPECT_EQ(journal.RecordsWritten(), row.from_begin ? 4u : 5u);
  }
}

// Removing the folder alone is no failure. The next append makes the folder again with mode 0700
// and new files under the same names, with no report and no gap mark.
TEST_F(JournalTest, AFolderRemovedWhileTheSeriesRunsIsMadeAgainSilently) {
  const fs::path folder = dir / "journal";
  Journal journal(folder, Collect());
  journal.Begin(kSeriesStart);
  journal.AppendLogLine("Lade 0");
  journal.AppendRecord(Record(0));
  fs::remove_all(folder);

  journal.AppendLogLine("Lade 1");
  journal.AppendRecord(Record(1));

  // Nothing failed, so nothing is said: the lines after the removal are
  // in new files of the same names, not in the removed ones.
  EXPECT_TRUE(reports.empty()) << reports.front();
  EXPECT_EQ(Mode(folder), 0700u);
  EXPECT_EQ(ReadFile(folder / "2026-12-12T14-05-00.txt"), "Lade 1\n");
  EXPECT_EQ(ReadFile(folder / "2026-12-12T14-05-00.jsonl"), ToJsonLine(Record(1)));
}

TEST_F(JournalTest, AFullDiskIsReportedOnceAndLeavesOnlyWholeLines) {
  Journal journal(dir, Collect());
  journal.Begin(kSeriesStart);
  ASSERT_TRUE(journal.Writing());
  // FileSizeLimit caps the file size, so writes past it fail with EFBIG.
  const std::size_t line_size = ToJsonLine(Record(10)).size();
  {
    // Room for two records and a half: the third is cut short by the disk.
    testing::FileSizeLimit full_disk(static_cast<rlim_t>(line_size * 5 / 2));
    // Failing appends must not throw; the failure goes only to the report callback.
    EXPECT_NO_THROW({
      for (int i = 10; i < 20; ++i) {
        journal.AppendLogLine("Lade " + std::to_string(i));
        journal.AppendRecord(Record(i));
      }
    });
    ASSERT_EQ(reports.size(), 1u) << "one message, not one per append";
    EXPECT_EQ(reports[0], FailureMessage(dir, EFBIG));
    EXPECT_FALSE(journal.Writing());
    EXPECT_EQ(journal.RecordsWritten(), 2u);
    // The third record's partial bytes are not left behind, and RecordsWritten stays at 2.
    EXPECT_EQ(ReadFile(journal.RecordsPath()), ToJsonLine(Record(10)) + ToJsonLine(Record(11)))
        << "whole lines only";
  }

  // Room again: the next append brings the file up to date.
  journal.AppendLogLine("Lade 20");
  journal.AppendRecord(Record(20));

  EXPECT_EQ(reports, (std::vector<std::string>{FailureMessage(dir, EFBIG), kRecovered}));
  EXPECT_TRUE(journal.Writing());
  // That is 2 records written before the limit, 8 kept ones (12 to 19) written late, and record
  // 20: 11 in all.
  EXPECT_EQ(journal.RecordsWritten(), 11u);
  // Record 12 was the first to fail, so it carries the gap mark with lost 0.
  std::string expected = ToJsonLine(Record(10)) + ToJsonLine(Record(11)) + LateRecord(12, 0);
  for (int i = 13; i <= 20; ++i) expected += ToJsonLine(Record(i));
  EXPECT_EQ(ReadFile(journal.RecordsPath()), expected);
  // The text file had room all along: no mark there.
  std::vector<std::string> text;
  for (int i = 10; i <= 20; ++i) text.push_back("Lade " + std::to_string(i));
  EXPECT_EQ(Lines(ReadFile(journal.TextPath())), text);

  // A later failure is a new one, and is reported again.
  {
    // A zero limit makes the very next write fail. With the limit lifted, record 22 is written and
    // brings the second recovery report.
    testing::FileSizeLimit full_disk(0);
    journal.AppendRecord(Record(21));
  }
  journal.AppendRecord(Record(22));
  EXPECT_EQ(reports, (std::vector<std::string>{FailureMessage(dir, EFBIG), kRecovered, FailureMessage(dir, EFBIG),
                                               kRecovered}));
}

TEST_F(JournalTest, AtMostTenThousandLinesWaitAndTheJournalSaysHowManyWereDropped) {
  Journal journal(dir, Collect());
  journal.Begin(kSeriesStart);
  // Three more appends than fit, so the oldest lines of each file must be dropped.
  constexpr int kAppends = static_cast<int>(Journal::kLinesKept) + 3;
  {
    testing::FileSizeLimit full_disk(0);
    for (int i = 0; i < kAppends; ++i) {
      journal.AppendLogLine("Lade " + std::to_string(i));
      journal.AppendRecord(Record(i));
    }
    // The count covers the kept lines of both files together.
    EXPECT_EQ(journal.LinesKept(), 2 * Journal::kLinesKept);
  }
  journal.AppendLogLine("Lade " + std::to_string(kAppends));
  journal.AppendRecord(Record(kAppends));

  // The oldest were dropped to make room: three of each file, and one more
  // log line, which came before the records file had room again.
  const std::vector<std::string> text = Lines(ReadFile(journal.TextPath()));
  ASSERT_EQ(text.size(), Journal::kLinesKept + 1);
  // Lade 0 to 3 are missing, four lines, and the mark counts them.
  EXPECT_EQ(text[0], "Journal: Schreiben war unterbrochen, hier fehlen 4 Zeilen; die folgenden sind nachgetragen");
  EXPECT_EQ(text[1], "Lade 4");
  EXPECT_EQ(text.back(), "Lade " + std::to_string(kAppends));
  const std::vector<std::string> records = Lines(ReadFile(journal.RecordsPath()));
  // The kept records 3 up to kAppends. The gap mark sits inside the first of them, not on a line
  // of its own.
  ASSERT_EQ(records.size(), Journal::kLinesKept + 1);
  // Records 0 to 2 were dropped, so the first late record says lost 3.
  EXPECT_EQ(records.front() + "\n", LateRecord(3, 3));
  EXPECT_EQ(records.back() + "\n", ToJsonLine(Record(kAppends)));
  // One failure report and one recovery report.
  EXPECT_EQ(reports.size(), 2u);
}

TEST_F(JournalTest, AKilledProgramLeavesEveryAppendedLineInTheFiles) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child appends forever without a report callback. alarm ends it after 60 seconds if the
  // parent never kills it.
  if (child == 0) {
    ::alarm(60);
    Journal journal(dir, nullptr);
    journal.Begin(kSeriesStart);
    for (int i = 0;; ++i) {
      journal.AppendLogLine("Lade " + std::to_string(i));
      journal.AppendRecord(Record(i));
    }
  }
  // Kill it whenever it has written a few records, wherever it then is.
  const fs::path records = dir / "2026-12-12T14-05-00.jsonl";
  // Polls about once a millisecond, up to 10,000 times, until the records file holds more than 20
  // record lengths.
  for (int wait = 0; wait < 10'000; ++wait) {
    std::error_code error;
    const auto size = fs::file_size(records, error);
    if (!error && size > 20 * ToJsonLine(Record(10)).size()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child must have died from this kill, not from the alarm or on its own.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  // The files as a reader finds them after the kill: whole lines only.
  const std::string text = ReadFile(dir / "2026-12-12T14-05-00.txt");
  const std::vector<std::string> lines = Lines(ReadFile(records));
  ASSERT_GE(lines.size(), 20u);
  // Every record line must be whole and in index order from 0, with none missing. Its log line
  // must already be in the text file, because AppendLogLine runs first.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i] + "\n", ToJsonLine(Record(static_cast<int>(i)))) << i;
    EXPECT_NE(text.find("Lade " + std::to_string(i) + "\n"), std::string::npos) << "its log line came first";
  }
}

}  // namespace
}  // namespace tarvelin

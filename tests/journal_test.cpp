#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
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

const LocalDateTime kSeriesStart{2026, 12, 12, 14, 5, 0, 250'000, 3600};

MeasurementRecord Record(int index) {
  MeasurementRecord r;
  r.series = kSeriesStart;
  r.index = index;
  r.address = "http://127.0.0.1:8000/page" + std::to_string(index);
  r.title = "Seite \"" + std::to_string(index) + "\"\nmit Zeilenumbruch";
  r.duration_us = 1000 * index;
  return r;
}

unsigned Mode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

class JournalTest : public testing::TempDirTest {
 protected:
  std::vector<std::string> reports;
  Journal::ReportFailure Collect() {
    return [this](const std::string& message) { reports.push_back(message); };
  }
};

TEST(DefaultJournalFolder, FollowsTheStateFolderRules) {
  struct Row {
    const char* state;
    const char* home;
    const char* expected;
  };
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
  EXPECT_EQ(journal.RecordsWritten(), 2u);
  EXPECT_EQ(Lines(ReadFile(journal.TextPath())).size(), 2u);
  EXPECT_EQ(ReadFile(journal.RecordsPath()), ToJsonLine(Record(0)) + ToJsonLine(Record(1)));

  // A second series in the same second gets files of its own; the first
  // one's stay as they were.
  const std::string first_records = ReadFile(journal.RecordsPath());
  Journal other(folder, Collect());
  other.Begin(kSeriesStart);
  EXPECT_EQ(other.TextPath(), (folder / "2026-12-12T14-05-00-2.txt").string());
  journal.Begin(kSeriesStart);
  EXPECT_EQ(journal.TextPath(), (folder / "2026-12-12T14-05-00-3.txt").string());
  EXPECT_EQ(journal.RecordsWritten(), 0u);
  journal.AppendRecord(Record(7));
  EXPECT_EQ(ReadFile(folder / "2026-12-12T14-05-00.jsonl"), first_records);
  EXPECT_EQ(ReadFile(journal.RecordsPath()), ToJsonLine(Record(7)));
  EXPECT_TRUE(reports.empty()) << reports.front();
}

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

TEST_F(JournalTest, AFolderThatCannotBeMadeIsReportedOncePerSeries) {
  WriteFile(dir / "a-file", "x");
  const std::string folder = (dir / "a-file" / "tarvelin-protokoll").string();
  Journal journal(folder, Collect());
  journal.Begin(kSeriesStart);
  journal.AppendLogLine("line");
  journal.AppendRecord(Record(0));
  EXPECT_FALSE(journal.Writing());
  EXPECT_EQ(journal.RecordsWritten(), 0u);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Das Journal in " + folder + " kann nicht geschrieben werden: " + std::strerror(ENOTDIR));

  journal.Begin(kSeriesStart);  // the next series tries again
  EXPECT_EQ(reports.size(), 2u);
}

TEST_F(JournalTest, AReadOnlyFolderIsReportedOnce) {
  const fs::path folder = dir / "journal";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  {
    testing::WithoutFileOverrides as_any_user;
    Journal journal(folder, Collect());
    journal.Begin(kSeriesStart);
    journal.AppendLogLine("line");
    journal.AppendRecord(Record(0));
  }
  fs::permissions(folder, fs::perms::owner_all);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0],
            "Das Journal in " + folder.string() + " kann nicht geschrieben werden: " + std::strerror(EACCES));
}

TEST_F(JournalTest, AFullDiskIsReportedOnceAndLeavesOnlyWholeLines) {
  Journal journal(dir, Collect());
  journal.Begin(kSeriesStart);
  ASSERT_TRUE(journal.Writing());
  const std::size_t line_size = ToJsonLine(Record(10)).size();
  {
    // Room for two records and a half: the third is cut short by the disk.
    testing::FileSizeLimit full_disk(static_cast<rlim_t>(line_size * 5 / 2));
    EXPECT_NO_THROW({
      for (int i = 10; i < 20; ++i) {
        journal.AppendLogLine("Lade " + std::to_string(i));
        journal.AppendRecord(Record(i));
      }
    });
  }
  ASSERT_EQ(reports.size(), 1u) << "one message, not one per append";
  EXPECT_NE(reports[0].find("Das Journal in " + dir.string() + " kann nicht geschrieben werden: "), std::string::npos)
      << reports[0];
  EXPECT_FALSE(journal.Writing());
  EXPECT_EQ(journal.RecordsWritten(), 2u);
  EXPECT_EQ(ReadFile(journal.RecordsPath()), ToJsonLine(Record(10)) + ToJsonLine(Record(11)));
  EXPECT_EQ(Lines(ReadFile(journal.TextPath())), (std::vector<std::string>{"Lade 10", "Lade 11", "Lade 12"}));

  // Appends after the failure are dropped without another message.
  journal.AppendRecord(Record(30));
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(journal.RecordsWritten(), 2u);
}

TEST_F(JournalTest, AKilledProgramLeavesEveryAppendedLineInTheFiles) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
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
  for (int wait = 0; wait < 10'000; ++wait) {
    std::error_code error;
    const auto size = fs::file_size(records, error);
    if (!error && size > 20 * ToJsonLine(Record(10)).size()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  const std::string text = ReadFile(dir / "2026-12-12T14-05-00.txt");
  std::string written = ReadFile(records);
  // SIGKILL can only land before or after an append, but the kernel may
  // cut one write of many pages short: a reader skips a last line without
  // its line end.
  written.erase(written.rfind('\n') + 1);
  const std::vector<std::string> lines = Lines(written);
  ASSERT_GE(lines.size(), 20u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i] + "\n", ToJsonLine(Record(static_cast<int>(i)))) << i;
    EXPECT_NE(text.find("Lade " + std::to_string(i) + "\n"), std::string::npos) << "its log line came first";
  }
}

}  // namespace
}  // namespace tarvelin

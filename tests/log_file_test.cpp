#include "log/log_file.h"

#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "common/atomic_file.h"
#include "file_test_support.h"

namespace tarvelin {
namespace {

namespace fs = std::filesystem;

using LogFileTest = testing::TempDirTest;

TEST_F(LogFileTest, WritesEveryLineInOrderAsUtf8WithNewlines) {
  const fs::path file = dir / "log.txt";
  WriteLogFile(file, {"12.12.2026 10:00:00\tLade http://a.test/", "Status/\xC3\x9C" "berschrift\t\tT\xC3\xADtulo", "",
                      "\t\t\tAbbruch der Aktion"});

  EXPECT_EQ(ReadFile(file), "12.12.2026 10:00:00\tLade http://a.test/\nStatus/\xC3\x9C" "berschrift\t\tT\xC3\xADtulo\n\n"
                        "\t\t\tAbbruch der Aktion\n");
  EXPECT_EQ(EntriesInDir(), 1u) << "no temporary file left behind";
}

TEST_F(LogFileTest, EmptyLogGivesEmptyFile) {
  WriteLogFile(dir / "empty.txt", {});
  EXPECT_EQ(ReadFile(dir / "empty.txt"), "");
}

mode_t ModeOf(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Sets the process's umask for as long as it lives.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST_F(LogFileTest, AReplacedFileKeepsItsPermissionsButNeverSetIdBits) {
  struct Row {
    mode_t before;
    mode_t after;
  };
  const Umask umask(022);
  for (const Row& row : {Row{0640, 0640}, Row{0666, 0666}, Row{0600, 0600}, Row{06755, 0755}, Row{04644, 0644},
                         Row{02660, 0660}, Row{01644, 0644}}) {
    SCOPED_TRACE(std::to_string(row.before));
    const fs::path file = dir / "shared.txt";
    WriteFile(file, "old\n");
    ASSERT_EQ(::chmod(file.c_str(), row.before), 0);

    WriteLogFile(file, {"new"});

    EXPECT_EQ(ReadFile(file), "new\n");
    EXPECT_EQ(ModeOf(file), row.after);
  }
}

TEST_F(LogFileTest, ANewFileGetsTheModeTheUmaskAllows) {
  for (mode_t mask : {022, 077, 002}) {
    SCOPED_TRACE(std::to_string(mask));
    const fs::path file = dir / ("new-" + std::to_string(mask) + ".txt");
    const Umask umask(mask);
    WriteLogFile(file, {"x"});
    EXPECT_EQ(ModeOf(file), 0666 & ~mask);
    EXPECT_EQ(::umask(mask), mask) << "the process's umask is left as it was";
  }
}

TEST_F(LogFileTest, AReadOnlyFileIsNotReplaced) {
  const fs::path file = dir / "frozen.txt";
  WriteFile(file, "precious\n");
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);

  testing::RunAsOrdinaryUser(dir, [&] {
    try {
      WriteLogFile(file, {"new"});
      ADD_FAILURE() << "a read-only file was replaced";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFile(file), "precious\n");
    EXPECT_EQ(ModeOf(file), 0444u);
    EXPECT_EQ(EntriesInDir(), 1u) << "no temporary file left behind";
  });
}

TEST_F(LogFileTest, AFileThatIsNoRegularFileIsNotReplaced) {
  const fs::path fifo = dir / "fifo.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  // Run where a blocking open cannot hang the whole test run.
  testing::RunAsOrdinaryUser(dir, [&] {
    try {
      WriteLogFile(fifo, {"x"});
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(fifo.string()), std::string::npos) << e.what();
    }
  }, 10);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(LogFileTest, SavingOverALinkWritesTheLinkedFile) {
  // A log kept in another folder through a link, by a relative and an
  // absolute link, and through a link to a link; and a link whose file
  // does not exist yet.
  fs::create_directories(dir / "real");
  struct Row {
    const char* name;
    fs::path link_target;  // as stored in the link
    fs::path file;         // the file it leads to
    bool exists;
  };
  const Row rows[] = {
      {"relative", "real/a.txt", dir / "real" / "a.txt", true},
      {"absolute", dir / "real" / "b.txt", dir / "real" / "b.txt", true},
      {"link to a link", "c-link.txt", dir / "real" / "c.txt", true},
      {"dangling", "real/d.txt", dir / "real" / "d.txt", false},
  };
  fs::create_symlink("real/c.txt", dir / "c-link.txt");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path link = dir / (std::string(row.name) + ".txt");
    if (row.exists) {
      WriteFile(row.file, "old\n");
      ASSERT_EQ(::chmod(row.file.c_str(), 0640), 0);
    }
    fs::create_symlink(row.link_target, link);

    WriteLogFile(link, {"new"});

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), row.link_target);
    EXPECT_EQ(ReadFile(row.file), "new\n");
    if (row.exists) {
      EXPECT_EQ(ModeOf(row.file), 0640u);
    }
  }
  EXPECT_EQ(EntriesInDir(), 6u) << "real/, five links, no temporary file";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 4);
}

TEST_F(LogFileTest, AWritableFileInAReadOnlyFolderIsWrittenInPlace) {
  const fs::path folder = dir / "locked";
  fs::create_directories(folder);
  const fs::path file = folder / "log.txt";
  WriteFile(file, "an old log that is longer than the new one\n");
  fs::create_symlink(file, dir / "link.txt");

  testing::RunAsOrdinaryUser(dir, [&] {
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    WriteLogFile(file, {"new"});
    EXPECT_EQ(ReadFile(file), "new\n");
    WriteLogFile(dir / "link.txt", {"through the link", "and longer than before"});
    EXPECT_EQ(ReadFile(file), "through the link\nand longer than before\n");
    // A new file still cannot be made there.
    EXPECT_THROW(WriteLogFile(folder / "other.txt", {"x"}), std::runtime_error);
  });
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(LogFileTest, LeftoverTemporariesOlderThanTheProgramAreRemoved) {
  const std::time_t started = std::time(nullptr) - 100;
  auto put = [&](const fs::path& p, std::time_t mtime) {
    WriteFile(p, "x");
    const utimbuf times{mtime, mtime};
    ASSERT_EQ(::utime(p.c_str(), &times), 0);
  };
  const fs::path target = dir / "TARVELIN.INI";
  put(target, started - 1000);
  put(dir / ".tarvelin-aB3xY9", started - 1000);         // left by a crash
  put(dir / ".tarvelin-Qq0000", started - 1);            // also
  put(dir / ".tarvelin-Zz9zz9", started + 50);           // a save running now
  put(dir / ".tarvelin-notes.txt", started - 1000);      // not ours
  put(dir / ".tarvelin-ab", started - 1000);             // not ours
  put(dir / "tarvelin-aB3xY9", started - 1000);          // not ours
  fs::create_directories(dir / ".tarvelin-dirdir");      // a folder is never ours

  RemoveLeftoverTemporaries(target, started);

  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir)) left.insert(entry.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"TARVELIN.INI", ".tarvelin-Zz9zz9", ".tarvelin-notes.txt", ".tarvelin-ab",
                                         "tarvelin-aB3xY9", ".tarvelin-dirdir"}));
  // A missing folder is no error.
  RemoveLeftoverTemporaries(dir / "missing" / "x.INI", started);
}

TEST_F(LogFileTest, FailedWriteLeavesTheOldFileIntactAndNamesTheFile) {
  const fs::path file = dir / "keep.txt";
  std::ofstream(file) << "precious\n";

  std::string error;
  try {
    testing::FileSizeLimit full_disk(4096);
    WriteLogFile(file, std::vector<std::string>(1000, "a line that is long enough to pass the limit"));
  } catch (const std::runtime_error& e) {
    error = e.what();
  }

  EXPECT_NE(error.find("keep.txt"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(file), "precious\n");
  EXPECT_EQ(EntriesInDir(), 1u) << "the temporary file is removed";
}

TEST_F(LogFileTest, UnwritablePlacesThrowWithTheFileName) {
  for (const fs::path& target : {dir / "missing-folder" / "log.txt", dir}) {
    SCOPED_TRACE(target);
    try {
      WriteLogFile(target, {"x"});
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(EntriesInDir(), 0u);
}

}  // namespace
}  // namespace tarvelin

#include "log/log_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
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

// Links are followed as the kernel follows them (fs.protected_symlinks):
// in a folder that is sticky and writable by everyone, such as /tmp, a link
// planted by another user must not make a save overwrite the user's files.
TEST_F(LogFileTest, ALinkIsFollowedOnlyWhereTheKernelWouldFollowIt) {
  constexpr uid_t kStranger = 12345;
  const uid_t user = ::geteuid() == 0 ? testing::kUnprivilegedId : ::geteuid();
  if (::geteuid() != 0) GTEST_SKIP() << "links of other users need root to be made";
  struct Row {
    const char* name;
    mode_t folder_mode;
    uid_t folder_owner;
    uid_t link_owner;
    bool through_own_link;  // saved through a link of the user's own that leads to the one in the folder
    bool followed;
  };
  const Row rows[] = {
      {"a stranger's link in a sticky folder for all", 01777, 0, kStranger, false, false},
      {"the same, reached through a link of the user's own", 01777, 0, kStranger, true, false},
      {"the user's own link there", 01777, 0, user, false, true},
      {"the folder owner's link there", 01777, kStranger, kStranger, false, true},
      {"a stranger's link in a folder for all without the sticky bit", 0777, 0, kStranger, false, true},
      {"a stranger's link in a sticky folder not writable by all", 01755, 0, kStranger, false, true},
  };
  // The user's own files: reachable through dir, writable by the user alone.
  const fs::path home = dir / "home";
  fs::create_directories(home);
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  std::vector<fs::path> saved_to;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    const fs::path folder = dir / ("shared-" + std::to_string(i));
    const fs::path victim = home / ("victim-" + std::to_string(i));
    WriteFile(victim, "the user's own\n");
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), row.folder_owner, row.folder_owner), 0);
    ASSERT_EQ(::chmod(folder.c_str(), row.folder_mode), 0);
    const fs::path planted = folder / "log.txt";
    fs::create_symlink(victim, planted);
    ASSERT_EQ(::lchown(planted.c_str(), row.link_owner, row.link_owner), 0);
    saved_to.push_back(planted);
    if (row.through_own_link) {
      saved_to.back() = home / ("link-" + std::to_string(i));
      fs::create_symlink(planted, saved_to.back());
    }
  }

  testing::RunAsOrdinaryUser(home, [&] {
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      const Row& row = rows[i];
      SCOPED_TRACE(row.name);
      const fs::path victim = home / ("victim-" + std::to_string(i));
      std::string error;
      try {
        WriteLogFile(saved_to[i], {"a page's title"});
      } catch (const std::runtime_error& e) {
        error = e.what();
      }
      if (row.followed) {
        EXPECT_EQ(error, "");
        EXPECT_EQ(ReadFile(victim), "a page's title\n");
      } else {
        EXPECT_EQ(error, saved_to[i].string() + " kann nicht geschrieben werden: " + std::strerror(EACCES));
        EXPECT_EQ(ReadFile(victim), "the user's own\n");
      }
      EXPECT_TRUE(fs::is_symlink(dir / ("shared-" + std::to_string(i)) / "log.txt"));
    }
  });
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

TEST_F(LogFileTest, LeftoverTemporariesAreRemovedByWhatTheirNamesTell) {
  const std::time_t started = std::time(nullptr) - 100;
  const std::string own = std::to_string(::getpid());
  struct Row {
    std::string name;
    std::time_t changed;
    bool removed;
  };
  const Row rows[] = {
      // The writer's process id and its start, in clock ticks after boot.
      {".tarvelin-" + own + "-1-Qq0000", started + 50, true},   // the id now belongs to a later process
      {".tarvelin-4194305-77-Qq0000", started + 50, true},      // an id no process can have
      // An older version's names tell no writer: judged by their age.
      {".tarvelin-aB3xY9", started - 1000, true},
      {".tarvelin-Qq0000", started - 1, true},
      {".tarvelin-Zz9zz9", started + 50, false},                // perhaps a save running now
      // Not ours.
      {".tarvelin-notes.txt", started - 1000, false},
      {".tarvelin-ab", started - 1000, false},
      {"tarvelin-aB3xY9", started - 1000, false},
      {".tarvelin-12-34-ab", started - 1000, false},
      {".tarvelin-x-34-aB3xY9", started - 1000, false},
      {".tarvelin-0-34-aB3xY9", started - 1000, false},
  };
  const fs::path target = dir / "TARVELIN.INI";
  WriteFile(target, "x");
  std::set<std::string> expected{"TARVELIN.INI"};
  for (const Row& row : rows) {
    WriteFile(dir / row.name, "x");
    const utimbuf times{row.changed, row.changed};
    ASSERT_EQ(::utime((dir / row.name).c_str(), &times), 0);
    if (!row.removed) expected.insert(row.name);
  }
  // Never a folder, nor another user's file.
  const std::string gone_writer = ".tarvelin-4194305-77-";
  fs::create_directories(dir / (gone_writer + "folder"));
  WriteFile(dir / (gone_writer + "Others"), "x");
  ASSERT_EQ(::chown((dir / (gone_writer + "Others")).c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId), 0);
  expected.insert({gone_writer + "folder", gone_writer + "Others"});

  RemoveLeftoverTemporaries(target, started);

  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir)) left.insert(entry.path().filename());
  EXPECT_EQ(left, expected);
  // A missing folder is no error.
  RemoveLeftoverTemporaries(dir / "missing" / "x.INI", started);
}

// Another copy of the program saves over and over; caught with its
// temporary on disk, its temporary is kept while it runs and removed once
// it is gone, however recent either is.
TEST_F(LogFileTest, ATemporaryIsKeptWhileItsWriterRunsAndRemovedWhenItIsGone) {
  const fs::path target = dir / "TARVELIN.INI";
  std::fflush(nullptr);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    ::alarm(60);
    const std::string content(1 << 20, 'x');
    try {
      for (;;) WriteTextFileAtomically(target, content);
    } catch (...) {
      ::_exit(1);  // its temporary was taken away
    }
  }
  struct EndedAtLast {
    pid_t pid;
    ~EndedAtLast() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } ended_at_last{other};
  auto temporaries = [&] {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename().string().starts_with(".tarvelin-")) found.push_back(entry.path());
    return found;
  };
  // Any moment will do for a check of the names; the loop only waits until
  // the other process is stopped while a temporary of its own is there.
  std::vector<fs::path> caught;
  for (int attempt = 0; attempt < 100'000 && caught.empty(); ++attempt) {
    if (temporaries().empty()) continue;
    ASSERT_EQ(::kill(other, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, WUNTRACED), other);
    ASSERT_TRUE(WIFSTOPPED(status));
    caught = temporaries();
    if (caught.empty()) {
      ASSERT_EQ(::kill(other, SIGCONT), 0);
    }
  }
  ASSERT_EQ(caught.size(), 1u);
  EXPECT_NE(caught[0].filename().string().find("-" + std::to_string(other) + "-"), std::string::npos) << caught[0];

  // Even what an older version would have judged left over, by its time.
  const std::time_t later = std::time(nullptr) + 1000;
  RemoveLeftoverTemporaries(target, later);
  EXPECT_TRUE(fs::exists(caught[0])) << "the other copy is still saving";

  ::kill(other, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  ended_at_last.pid = -1;
  EXPECT_TRUE(WIFSIGNALED(status)) << "the other copy's saves failed";
  RemoveLeftoverTemporaries(target, 0);
  EXPECT_FALSE(fs::exists(caught[0])) << "its writer is gone";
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

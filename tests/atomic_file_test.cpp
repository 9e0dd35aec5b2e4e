#include "common/atomic_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_test_support.h"

namespace tarvelin {
namespace {

namespace fs = std::filesystem;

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

// Everything below folder, by paths relative to it.
std::set<std::string> NamesBelow(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.insert(entry.path().lexically_relative(folder).string());
  return names;
}

using AtomicFileTest = testing::TempDirTest;

constexpr const char* kOld = "an old text that is longer than the new one\n";
constexpr const char* kNew = "new\n";

// Writes a file with the old text and mode.
void Put(const fs::path& file, mode_t mode) {
  std::ofstream(file, std::ios::binary) << kOld;
  ASSERT_EQ(::chmod(file.c_str(), mode), 0) << file;
}

// One save: the place it meets, and what it must leave there.
struct SaveCase {
  const char* name;
  // Makes what the save meets in folder (of its own, empty) and gives the
  // path saved to.
  std::function<fs::path(const fs::path& folder)> prepare;
  // The file, relative to folder, whose text and mode are checked after the
  // save; none where nothing is to be read there.
  const char* file;
  bool written;
  mode_t mode = 0;  // of file after the save
  std::string content = kNew;
  unsigned new_file_mode = 0666;
  mode_t umask = 022;
  // So that file modes apply, as they do to any user: the tests may run
  // as root.
  bool as_ordinary_user = false;
  // Bytes a file may grow to, as a full disk allows; 0 for no limit.
  rlim_t disk_room = 0;
};

TEST_F(AtomicFileTest, ASaveReplacesWhatItMayAndLeavesEverythingElseAsItWas) {
  const auto existing = [](mode_t mode) {
    return [mode](const fs::path& folder) {
      Put(folder / "file.txt", mode);
      return folder / "file.txt";
    };
  };
  const auto fresh = [](const fs::path& folder) { return folder / "file.txt"; };
  // A file kept in another folder through a link stored as target.
  const auto linked = [](std::string target, bool exists) {
    return [target, exists](const fs::path& folder) {
      fs::create_directories(folder / "real");
      if (exists) Put(folder / "real" / "file.txt", 0640);
      fs::create_symlink(target == "absolute" ? folder / "real" / "file.txt" : fs::path(target), folder / "link.txt");
      return folder / "link.txt";
    };
  };
  const auto in_read_only_folder = [](bool file_exists, bool through_link) {
    return [file_exists, through_link](const fs::path& folder) {
      fs::create_directories(folder / "locked");
      if (file_exists) Put(folder / "locked" / "file.txt", 0644);
      if (through_link) fs::create_symlink("locked/file.txt", folder / "link.txt");
      fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
      return through_link ? folder / "link.txt" : folder / "locked" / "file.txt";
    };
  };

  const SaveCase cases[] = {
      // An existing file keeps its permission bits, never its set-user-ID
      // and set-group-ID bits.
      {"a file of 0640", existing(0640), "file.txt", true, 0640},
      {"a file of 0666", existing(0666), "file.txt", true, 0666},
      {"a file of 0600", existing(0600), "file.txt", true, 0600},
      {"a file of 06755", existing(06755), "file.txt", true, 0755},
      {"a file of 04644", existing(04644), "file.txt", true, 0644},
      {"a file of 02660", existing(02660), "file.txt", true, 0660},
      {"a file of 01644", existing(01644), "file.txt", true, 0644},
      // A new file gets the mode asked for, less the umask.
      {"a new file, umask 022", fresh, "file.txt", true, 0644, kNew, 0666, 022},
      {"a new file, umask 077", fresh, "file.txt", true, 0600, kNew, 0666, 077},
      {"a new file, umask 002", fresh, "file.txt", true, 0664, kNew, 0666, 002},
      {"a new file for its owner only", fresh, "file.txt", true, 0600, kNew, 0600, 002},
      // A link is followed and stays; the file it leads to keeps its mode.
      {"a relative link", linked("real/file.txt", true), "real/file.txt", true, 0640},
      {"an absolute link", linked("absolute", true), "real/file.txt", true, 0640},
      {"a link to a link",
       [](const fs::path& folder) {
         fs::create_directories(folder / "real");
         Put(folder / "real" / "file.txt", 0640);
         fs::create_symlink("real/file.txt", folder / "middle.txt");
         fs::create_symlink("middle.txt", folder / "link.txt");
         return folder / "link.txt";
       },
       "real/file.txt", true, 0640},
      {"a dangling link", linked("real/file.txt", false), "real/file.txt", true, 0644},
      // Where the folder refuses new files, a file that may be written is
      // written in place, shorter or longer than before.
      {"a file in a read-only folder", in_read_only_folder(true, false), "locked/file.txt", true, 0644, kNew, 0666,
       022, true},
      {"a link to a file in a read-only folder", in_read_only_folder(true, true), "locked/file.txt", true, 0644,
       std::string(kOld) + "and a line more\n", 0666, 022, true},
      {"a new file in a read-only folder", in_read_only_folder(false, false), nullptr, false, 0, kNew, 0666, 022,
       true},
      // Refused: the place is left as it was, and no temporary file stays.
      {"a read-only file", existing(0444), "file.txt", false, 0444, kNew, 0666, 022, true},
      {"a full disk", existing(0644), "file.txt", false, 0644, std::string(20'000, 'x'), 0666, 022, false, 4096},
      {"a folder of the name",
       [](const fs::path& folder) {
         fs::create_directories(folder / "file.txt");
         return folder / "file.txt";
       },
       nullptr, false},
      {"a missing folder", [](const fs::path& folder) { return folder / "missing" / "file.txt"; }, nullptr, false},
      // Run as a user, where a blocking open would end the child instead of
      // hanging the whole run.
      {"a FIFO",
       [](const fs::path& folder) {
         EXPECT_EQ(::mkfifo((folder / "file.txt").c_str(), 0666), 0);
         return folder / "file.txt";
       },
       nullptr, false, 0, kNew, 0666, 022, true},
  };

  // The rows' folders are handed to an ordinary user, who must reach them.
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const SaveCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const fs::path folder = dir / std::to_string(i);
    fs::create_directories(folder);
    const fs::path saved_to = c.prepare(folder);
    const std::set<std::string> names_before = NamesBelow(folder);
    const fs::file_status status_before = fs::symlink_status(saved_to);
    const fs::path link_target = fs::is_symlink(status_before) ? fs::read_symlink(saved_to) : fs::path();

    const auto save_and_check = [&] {
      std::string error;
      {
        const Umask umask(c.umask);
        std::optional<testing::FileSizeLimit> full_disk;
        if (c.disk_room > 0) full_disk.emplace(c.disk_room);
        try {
          WriteTextFileAtomically(saved_to, c.content, c.new_file_mode);
        } catch (const std::runtime_error& e) {
          error = e.what();
        }
      }
      if (c.written) {
        EXPECT_EQ(error, "");
      } else {
        EXPECT_TRUE(error.starts_with(saved_to.string() + " kann nicht geschrieben werden: ")) << error;
      }
      if (c.file) {
        EXPECT_EQ(ReadFile(folder / c.file), c.written ? c.content : kOld);
        EXPECT_EQ(ModeOf(folder / c.file), c.mode);
      }
      // What was there is still there, of the same kind; the link leads
      // where it led.
      if (fs::exists(status_before)) {
        EXPECT_EQ(fs::symlink_status(saved_to).type(), status_before.type());
      }
      if (!link_target.empty()) {
        EXPECT_EQ(fs::read_symlink(saved_to), link_target);
      }
      // Nothing else made, no temporary file left behind.
      std::set<std::string> names_expected = names_before;
      if (c.written && c.file) names_expected.insert(c.file);
      EXPECT_EQ(NamesBelow(folder), names_expected);
    };
    if (c.as_ordinary_user) {
      testing::RunAsOrdinaryUser(folder, save_and_check, 10);
    } else {
      save_and_check();
    }
  }
  // So that the folders can be removed by a user who is not root.
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_directory() && !entry.is_symlink()) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
}

// Links are followed as the kernel follows them (fs.protected_symlinks):
// in a folder that is sticky and writable by everyone, such as /tmp, a link
// planted by another user must not make a save overwrite the user's files.
TEST_F(AtomicFileTest, ALinkIsFollowedOnlyWhereTheKernelWouldFollowIt) {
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
        WriteTextFileAtomically(saved_to[i], "a page's title\n");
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

TEST_F(AtomicFileTest, LeftoverTemporariesAreRemovedByWhatTheirNamesTell) {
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
TEST_F(AtomicFileTest, ATemporaryIsKeptWhileItsWriterRunsAndRemovedWhenItIsGone) {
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

}  // namespace
}  // namespace tarvelin

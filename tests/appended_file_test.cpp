/*
 * Tests AppendedFile against real files under the fixture's temporary dir. A new file is made with
 * mode 0600, and each append can be read at once. A later object on the same path appends after
 * what is there. Opening fails with an AppendedFileError whose text names the path and the
 * system's reason. A write that a size limit cuts short leaves no partial line. Create refuses any
 * existing path, links included, and Reopen returns to a closed file only while the path still
 * holds the very file Create made.
 */
#include "common/appended_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "file_test_support.h"

namespace tarvelin::testing {
namespace {

namespace fs = std::filesystem;

// The fixture adds nothing to TempDirTest; every path below is built under its dir.
class AppendedFileTest : public TempDirTest {};

TEST_F(AppendedFileTest, CreatesAPrivateFileOrAppendsToWhatIsThere) {
  const std::string path = (dir / "log.txt").string();
  {
    AppendedFile file(path);
    // True because nothing existed at path; the second object on the same path reports false.
    EXPECT_TRUE(file.Created());
    file.Append("eins\n");
    // Readable at once, without a close: a tail -f sees it.
    EXPECT_EQ(ReadFile(path), "eins\n");
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Masking with 0777 keeps only the permission bits, so the file type bits do not disturb the
  // comparison.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  AppendedFile again(path);
  EXPECT_FALSE(again.Created());
  again.Append("zwei\n");
  EXPECT_EQ(ReadFile(path), "eins\nzwei\n");
}

TEST_F(AppendedFileTest, RefusesWhatCannotBeAppendedToWithTheReason) {
  const std::string fifo = (dir / "fifo").string();
  // The FIFO has no reader, so the open is expected to be refused with a reason rather than waited
  // on.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Row {
    std::string path;
    const char* reason;
  };
  const Row rows[] = {
      {(dir / "missing" / "log.txt").string(), "No such file or directory"},
      {dir.string(), "Is a directory"},
      // Nobody reads it: waiting would hang the start for good.
      {fifo, "No such device or address"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    try {
      AppendedFile file(row.path);
      // Reached only if the constructor did not throw.
      ADD_FAILURE() << "opened";
    } catch (const AppendedFileError& e) {
      // Matched exactly: the path in quotes, then the system's reason in parentheses, so any
      // change to the wording breaks this.
      EXPECT_EQ(std::string(e.what()),
                "Datei \"" + row.path + "\" kann nicht zum Anhängen geöffnet werden (" + row.reason + ")");
    }
  }
  // A refused open must not create the missing folder on the way.
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(AppendedFileTest, AFullDiskLeavesNoHalfLine) {
  // Synced or not, and whether the caller hears of it by an exception or
  // by the error's number.
  for (const AppendedFile::Sync sync : {AppendedFile::Sync::kNo, AppendedFile::Sync::kEachAppend}) {
    const bool synced = sync == AppendedFile::Sync::kEachAppend;
    SCOPED_TRACE(synced ? "synced" : "not synced");
    const std::string path = (dir / (synced ? "synced.txt" : "log.txt")).string();
    AppendedFile file(path, sync);
    file.Append(std::string(100, 'a') + "\n");
    {
      // 101 bytes are already written, and another 101-byte line would make 202, past the 150
      // allowed, so both appends must fail while this limit's scope lasts.
      FileSizeLimit full_disk(150);
      const std::string line = std::string(100, 'b') + "\n";
      EXPECT_THROW(file.Append(line), AppendedFileError);
      // TryAppend reports the error's number instead of throwing.
      EXPECT_EQ(file.TryAppend(line), EFBIG);
    }
    EXPECT_EQ(file.TryAppend("c\n"), 0);
    // Once the limit is lifted, the content proves the two failed appends left no bytes between
    // the first line and "c\n".
    EXPECT_EQ(ReadFile(path), std::string(100, 'a') + "\nc\n");
  }
}

TEST_F(AppendedFileTest, CreatesOnlyANewFileAndReopensOnlyTheOneItCreated) {
  WriteFile(dir / "taken.txt", "keep\n");
  fs::create_symlink(dir / "elsewhere.txt", dir / "link.txt");
  // Made with only a sync mode; each Create below gives it a path.
  AppendedFile file(AppendedFile::Sync::kEachAppend);
  for (const char* name : {"taken.txt", "link.txt"}) {
    SCOPED_TRACE(name);
    // Create reports EEXIST instead of throwing, even for the dangling link, whose target does not
    // exist.
    EXPECT_EQ(file.Create((dir / name).string()), EEXIST);
    EXPECT_FALSE(file.IsOpen());
  }
  EXPECT_EQ(ReadFile(dir / "taken.txt"), "keep\n");
  EXPECT_FALSE(fs::exists(dir / "elsewhere.txt")) << "the link was not followed";

  struct Row {
    const char* name;
    std::function<void(const fs::path& path)> change;  // done while the file is closed
    int reopened;
    const char* content;  // of the path after an append that reopened
  };
  const Row rows[] = {
      {"left alone", [](const fs::path&) {}, 0, "eins\nzwei\n"},
      {"removed", [](const fs::path& path) { fs::remove(path); }, ENOENT, nullptr},
      {"another file in its place",
       [](const fs::path& path) {
         // Moved aside rather than removed, so the new file cannot get its
         // inode number.
         fs::rename(path, path.string() + ".moved");
         WriteFile(path, "other\n");
       },
       EEXIST, "other\n"},
      {"a link to it in its place",
       [](const fs::path& path) {
         fs::rename(path, path.string() + ".moved");
         fs::create_symlink(path.string() + ".moved", path);
       },
       EEXIST, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path path = dir / (std::string(row.name) + ".txt");
    // The same object is reused for every row, after the previous row's Close or failed Reopen.
    ASSERT_EQ(file.Create(path.string()), 0);
    EXPECT_TRUE(file.Created());
    EXPECT_EQ(file.TryAppend("eins\n"), 0);
    // Closed before the change so that Reopen has to find the file by its path again.
    file.Close();
    row.change(path);

    EXPECT_EQ(file.Reopen(), row.reopened);
    // A refused Reopen leaves the object closed.
    EXPECT_EQ(file.IsOpen(), row.reopened == 0);
    if (file.IsOpen()) {
      EXPECT_EQ(file.TryAppend("zwei\n"), 0);
    }
    if (row.content) {
      EXPECT_EQ(ReadFile(path), row.content);
    }
  }
}

TEST_F(AppendedFileTest, TellsWhenTheOpenFileWasRemoved) {
  AppendedFile file(AppendedFile::Sync::kEachAppend);
  ASSERT_EQ(file.Create((dir / "journal.txt").string()), 0);
  EXPECT_FALSE(file.Removed());
  fs::remove(dir / "journal.txt");
  // The path was unlinked while the file was still open, and Removed notices it.
  EXPECT_TRUE(file.Removed());
  file.Close();
  // Once closed, Removed reports false.
  EXPECT_FALSE(file.Removed());
}

}  // namespace
}  // namespace tarvelin::testing

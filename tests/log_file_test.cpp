#include "log/log_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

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

TEST_F(LogFileTest, ReplacingAFileKeepsItsPermissions) {
  const fs::path file = dir / "shared.txt";
  std::ofstream(file) << "old\n";
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

  WriteLogFile(file, {"new"});

  EXPECT_EQ(ReadFile(file), "new\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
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

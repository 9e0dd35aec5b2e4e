/*
 * Checks WriteLogFile, which writes log lines to a file, each followed by a newline. A write that
 * fails must leave the previous file whole, must not leave its temporary file behind, and must
 * throw an error that names the file.
 */
#include "log/log_file.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_test_support.h"

namespace tarvelin {
namespace {

namespace fs = std::filesystem;

using LogFileTest = testing::TempDirTest;

TEST_F(LogFileTest, WritesEveryLineInOrderAsUtf8WithNewlines) {
  const fs::path file = dir / "log.txt";
  WriteLogFile(file, {"12.12.2026 10:00:00\tLade http://a.test/", "Status/Überschrift\t\tTítulo", "",
                      "\t\t\tAbbruch der Aktion"});

  EXPECT_EQ(ReadFile(file), "12.12.2026 10:00:00\tLade http://a.test/\nStatus/Überschrift\t\tTítulo\n\n"
                        "\t\t\tAbbruch der Aktion\n");
  EXPECT_EQ(EntriesInDir(), 1u) << "no temporary file left behind";
}

TEST_F(LogFileTest, EmptyLogGivesEmptyFile) {
  // An empty list gives an empty file, with not even a newline.
  WriteLogFile(dir / "empty.txt", {});
  EXPECT_EQ(ReadFile(dir / "empty.txt"), "");
}

// The log goes through the shared atomic write (its cases are in
// atomic_file_test.cpp): a save that fails leaves the old log whole.
TEST_F(LogFileTest, FailedWriteLeavesTheOldFileIntactAndNamesTheFile) {
  const fs::path file = dir / "keep.txt";
  std::ofstream(file) << "precious\n";

  std::string error;
  try {
    // The limit is far below the size of the 1000 lines, so the write fails. The limit ends with
    // the try block, before the file is read back.
    testing::FileSizeLimit full_disk(4096);
    WriteLogFile(file, std::vector<std::string>(1000, "a line that is long enough to pass the limit"));
  } catch (const std::runtime_error& e) {
    error = e.what();
  }

  // An empty error here means that no exception was thrown.
  EXPECT_NE(error.find("keep.txt"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(file), "precious\n");
  EXPECT_EQ(EntriesInDir(), 1u) << "the temporary file is removed";
}

}  // namespace
}  // namespace tarvelin

/*
 * Tests the picture store and WritePictureFile against a temporary journal folder. Pictures must
 * be written for the owner only. Open, given this run's start, removes leftovers older than that
 * start and counts the pictures in "-bilder" folders. Keep admits a new picture under one byte
 * limit shared by all series and runs, deleting the oldest pictures first. PictureLimitMbOfText
 * reads a megabyte limit from text. The fixture backdates files with utime so that their ages are
 * measured from the test's start.
 */
#include "record/picture_store.h"

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "file_test_support.h"

namespace tarvelin::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class PictureStoreTest : public TempDirTest {
 protected:
  // This is the folder given to every store in the fixture.
  fs::path journal;
  // This run's start, passed to Open and used by Put as the reference for backdating.
  std::time_t started = 0;
  // These are the messages the store reports through its callback, in order.
  std::vector<std::string> notices;

  void SetUp() override {
    TempDirTest::SetUp();
    journal = dir / "journal";
    fs::create_directory(journal);
    started = std::time(nullptr);
  }

  // A file of bytes at path, last changed seconds_before this test began.
  void Put(const fs::path& path, std::size_t bytes, std::time_t seconds_before) const {
    fs::create_directories(path.parent_path());
    WriteFile(path, std::string(bytes, 'p'));
    // Both access and change times are set to started minus seconds_before. A negative value, as
    // in the -60 case, makes the file newer than this start.
    const struct utimbuf times {started - seconds_before, started - seconds_before};
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
  }

  PictureStore Store(std::int64_t limit_bytes) {
    // The callback collects notices. The store that is built directly with two arguments gets no
    // callback.
    return PictureStore(journal.string(), limit_bytes, [this](const std::string& m) { notices.push_back(m); });
  }

  // The files under the journal's folder, by their path below it.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(journal))
      if (!entry.is_directory()) names.push_back(fs::relative(entry.path(), journal).string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(PictureStoreTest, APictureIsWrittenForTheUserAloneWhateverTheUmask) {
  for (const mode_t umask_value : {mode_t{022}, mode_t{0}}) {
    SCOPED_TRACE(umask_value);
    const mode_t old_umask = ::umask(umask_value);
    // The umask value picks the folder name: 022 is 18, and 18 % 10 gives "-08-bilder", while 0
    // gives "-00-bilder". This keeps the two rounds apart.
    const fs::path folder = journal / ("2026-12-12T14-05-0" + std::to_string(umask_value % 10) + "-bilder");
    const fs::path picture = folder / "durchgang-1-adresse-1.png";
    // The bytes hold a NUL, so the explicit length of 13 keeps the whole content.
    WritePictureFile(picture.string(), std::string("\x89PNG\r\n\x1a\n\0rest", 13));
    ::umask(old_umask);

    EXPECT_EQ(ReadFile(picture), std::string("\x89PNG\r\n\x1a\n\0rest", 13)) << "bytes, not text";
    struct stat st {};
    ASSERT_EQ(::stat(picture.c_str(), &st), 0);
    // The file must be 0600 and its folder 0700 under both umasks, so the store sets the modes
    // itself.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    std::vector<std::string> in_folder;
    for (const auto& entry : fs::directory_iterator(folder)) in_folder.push_back(entry.path().filename().string());
    EXPECT_THAT(in_folder, ElementsAre("durchgang-1-adresse-1.png")) << "no temporary is left beside it";
  }
  // The missing "gone" parent must make the write throw, not create the folder.
  EXPECT_THROW(WritePictureFile((dir / "gone" / "x-bilder" / "a.png").string(), "png"), std::runtime_error)
      << "a journal's folder that is gone is no place for its pictures";
}

TEST_F(PictureStoreTest, OpeningRemovesWhatACrashLeftAndCountsThePictures) {
  const fs::path series = journal / "2026-12-12T14-05-00-bilder";
  Put(series / "durchgang-1-adresse-1.png", 100, 3600);
  Put(series / "durchgang-1-adresse-2.png.teil", 50, 3600);                // an older version's, cut off
  Put(series / ".tarvelin-4194305-77-Qq0000", 50, 3600);                   // a writer that is gone
  Put(series / "durchgang-2-adresse-1.png.teil", 50, -60);                 // written since this start
  Put(series / "notizen.txt", 10, 3600);
  Put(journal / "2026-12-12T14-05-00.jsonl", 10, 3600);
  Put(journal / "archiv" / "alt.png.teil", 10, 3600);                      // no pictures folder
  Put(journal / "archiv" / "alt.png", 10, 3600);

  PictureStore store = Store(1000);
  // Removed are the ".teil" file older than the start and the ".tarvelin-" leftover. Kept are the
  // ".teil" file written 60 s after the start, the files that are not pictures, and everything
  // under "archiv", which is not a "-bilder" folder.
  store.Open(started);

  EXPECT_THAT(Files(), ElementsAre("2026-12-12T14-05-00-bilder/durchgang-1-adresse-1.png",
                                   "2026-12-12T14-05-00-bilder/durchgang-2-adresse-1.png.teil",
                                   "2026-12-12T14-05-00-bilder/notizen.txt", "2026-12-12T14-05-00.jsonl",
                                   "archiv/alt.png", "archiv/alt.png.teil"));
  // Only the one .png file in a pictures folder is counted, so the total is 100 bytes.
  EXPECT_EQ(store.Count(), 1u);
  EXPECT_EQ(store.TotalBytes(), 100);
  EXPECT_THAT(notices, IsEmpty());

  // A journal's folder that is not there yet holds nothing.
  PictureStore fresh(journal.string() + "/noch-nicht", 1000);
  fresh.Open(started);
  EXPECT_EQ(fresh.Count(), 0u);
}

// In the first run, keeping c's 3000 bytes would make 12000, so a's pass-2 picture goes, because
// it is 500 s old, even though "durchgang-10" sorts first by name. In the second run, d1 makes
// 13000 and a's pass-10 picture goes, leaving exactly 10000. Then d2 makes 12500 and b's picture
// goes, leaving 9500.
TEST_F(PictureStoreTest, OneLimitForAllSeriesAcrossRestartsTheOldestGoFirst) {
  const fs::path a = journal / "2026-12-10T08-00-00-bilder";
  const fs::path b = journal / "2026-12-11T08-00-00-bilder";
  const fs::path c = journal / "2026-12-12T08-00-00-bilder";
  // In pass order, which is not the order of their names.
  Put(a / "durchgang-2-adresse-1.png", 3000, 500);
  Put(a / "durchgang-10-adresse-1.png", 3000, 400);
  Put(a / "notizen.txt", 10, 400);
  Put(b / "durchgang-1-adresse-1.png", 3000, 300);
  // What a link leads to is no picture of the store's.
  Put(dir / "elsewhere" / "fremd.png", 3000, 900);
  // The linked folder's picture is 900 s old, older than any other, yet it must be neither counted
  // nor deleted.
  fs::create_directory_symlink(dir / "elsewhere", journal / "verweis-bilder");

  PictureStore first_run = Store(10'000);
  first_run.Open(started);
  ASSERT_EQ(first_run.TotalBytes(), 9000);
  Put(c / "durchgang-1-adresse-1.png", 3000, 0);
  EXPECT_TRUE(first_run.Keep((c / "durchgang-1-adresse-1.png").string(), 3000));
  EXPECT_FALSE(fs::exists(a / "durchgang-2-adresse-1.png")) << "the oldest";
  EXPECT_TRUE(fs::exists(a / "durchgang-10-adresse-1.png"));
  EXPECT_EQ(first_run.TotalBytes(), 9000);

  // A restart is a new series, not a new allowance.
  PictureStore second_run = Store(10'000);
  second_run.Open(started);
  EXPECT_EQ(second_run.TotalBytes(), 9000);
  const fs::path d = journal / "2026-12-13T08-00-00-bilder";
  Put(d / "durchgang-1-adresse-1.png", 4000, 0);
  EXPECT_TRUE(second_run.Keep((d / "durchgang-1-adresse-1.png").string(), 4000));
  Put(d / "durchgang-1-adresse-2.png", 2500, 0);
  EXPECT_TRUE(second_run.Keep((d / "durchgang-1-adresse-2.png").string(), 2500));

  EXPECT_THAT(Files(), ElementsAre("2026-12-10T08-00-00-bilder/notizen.txt",
                                   "2026-12-12T08-00-00-bilder/durchgang-1-adresse-1.png",
                                   "2026-12-13T08-00-00-bilder/durchgang-1-adresse-1.png",
                                   "2026-12-13T08-00-00-bilder/durchgang-1-adresse-2.png"));
  EXPECT_FALSE(fs::exists(b)) << "a series' folder whose pictures all went";
  EXPECT_TRUE(fs::exists(dir / "elsewhere" / "fremd.png"));
  EXPECT_EQ(second_run.TotalBytes(), 9500);
  // Three pictures are deleted across the two runs, but each run reports the limit only once.
  EXPECT_THAT(notices, ElementsAre("Die Bilder haben 10000 Bytes erreicht: die ältesten werden gelöscht",
                                   "Die Bilder haben 10000 Bytes erreicht: die ältesten werden gelöscht"))
      << "once per run";
}

TEST_F(PictureStoreTest, APictureLargerThanTheWholeLimitIsNotKeptAndTheOthersStay) {
  const fs::path series = journal / "2026-12-12T14-05-00-bilder";
  Put(series / "durchgang-1-adresse-1.png", 400, 60);
  PictureStore store = Store(2 * kBytesPerMb);
  store.Open(started);
  // The limit is lowered after Open, to 1000 bytes.
  store.SetLimit(1000);

  for (int pass = 2; pass <= 3; ++pass) {
    const fs::path large = series / ("durchgang-" + std::to_string(pass) + "-adresse-1.png");
    Put(large, 1001, 0);
    // A 1001-byte picture could never fit even with all others deleted, so it is refused and
    // removed, and the 400 bytes already kept stay.
    EXPECT_FALSE(store.Keep(large.string(), 1001));
    EXPECT_FALSE(fs::exists(large));
  }
  EXPECT_TRUE(fs::exists(series / "durchgang-1-adresse-1.png"));
  EXPECT_EQ(store.TotalBytes(), 400);
  EXPECT_THAT(notices, ElementsAre("Ein Bild ist größer als die Grenze von 1000 Bytes für alle Bilder und wird "
                                   "nicht behalten"));

  // Exactly at the limit fits.
  const fs::path exact = series / "durchgang-4-adresse-1.png";
  Put(exact, 600, 0);
  // 400 plus 600 is exactly 1000, which fits without deleting anything.
  EXPECT_TRUE(store.Keep(exact.string(), 600));
  EXPECT_EQ(store.TotalBytes(), 1000);
  EXPECT_TRUE(fs::exists(series / "durchgang-1-adresse-1.png"));
}

TEST(PictureLimitTest, WholeMegabytesFromOneToAMillion) {
  const struct {
    const char* text;
    std::optional<std::int64_t> mb;
  } rows[] = {
      {"200", 200},     {"1", 1},           {" 5 ", 5},           {"1000000", 1'000'000}, {"0", std::nullopt},
      {"1000001", std::nullopt},            {"", std::nullopt},   {"  ", std::nullopt},  {"-5", std::nullopt},
      {"+5", std::nullopt},                 {"5 MB", std::nullopt}, {"1e3", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  // Only whole numbers from 1 to 1,000,000 with optional surrounding spaces are accepted. Signs,
  // units, exponents and numbers too large to hold give no value.
  for (const auto& row : rows) EXPECT_EQ(PictureLimitMbOfText(row.text), row.mb) << '"' << row.text << '"';
}

}  // namespace
}  // namespace tarvelin::testing

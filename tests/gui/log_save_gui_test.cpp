// Saving the log over files the user protected or linked elsewhere.

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include "../file_test_support.h"
#include "gui_fixture.h"

namespace tarvelin::testing {
namespace {

using ::testing::HasSubstr;

class LogSaveGuiTest : public MainWindowTest {
 protected:
  std::string dir;

  void SetUp() override {
    MainWindowTest::SetUp();
    std::string name = Glib::build_filename(Glib::get_tmp_dir(), "tarvelin-log-XXXXXX");
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir = name;
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    std::filesystem::remove_all(dir);
  }

  // Clicks Save and answers the dialogs with name in the folder dir, yes
  // to replacing the file included.
  void SaveThroughTheDialog(const std::string& name) {
    ScopedConnection drive = AnswerSaveDialogs(dir, name);
    main_window->SaveButton().clicked();
    // The dialog answers from the main loop; the save is done when it is gone.
    ASSERT_TRUE(RunUntil([] { return !AnyDialogShown(); }));
  }
};

TEST_F(LogSaveGuiTest, AReadOnlyFileIsReportedAndKept) {
  const std::string file = Glib::build_filename(dir, "alt.txt");
  Glib::file_set_contents(file, "alt\n");
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  main_window->AppendLog("neu");
  {
    // As any user: root would be let through the file's mode.
    const WithoutFileOverrides as_a_user;
    SaveThroughTheDialog("alt.txt");
  }
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr(file));
  EXPECT_EQ(errors[0].back(), '.');
  EXPECT_EQ(Glib::file_get_contents(file), "alt\n");
  EXPECT_EQ(main_window->LogLines().size(), 1u) << "the log pane keeps its content";
}

TEST_F(LogSaveGuiTest, SavingOverALinkWritesTheLinkedFile) {
  const std::string archive = Glib::build_filename(dir, "archiv");
  g_mkdir_with_parents(archive.c_str(), 0700);
  const std::string real = Glib::build_filename(archive, "protokoll.txt");
  Glib::file_set_contents(real, "alt\n");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  const std::string link = Glib::build_filename(dir, "protokoll.txt");
  ASSERT_EQ(::symlink("archiv/protokoll.txt", link.c_str()), 0);
  main_window->AppendLog("neu");

  SaveThroughTheDialog("protokoll.txt");

  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(Glib::file_test(link, Glib::FILE_TEST_IS_SYMLINK));
  EXPECT_EQ(Glib::file_get_contents(real), "neu\n");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
}  // namespace tarvelin::testing

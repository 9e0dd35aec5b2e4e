// The address list and the window's size survive a restart.

#include <sys/stat.h>

#include <gmock/gmock.h>

#include "../file_test_support.h"
#include "gui_fixture.h"

namespace tarvelin::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Starts the window from an INI file that holds two addresses, a stored position and a comment
// line of the user's.
class SettingsGuiTest : public MainWindowTest {
 protected:
  void PrepareSettings() override {
    // NormPos gives left, top, right and bottom, so 940 - 40 = 900 by 730 - 30 = 700, the size
    // SizeIs expects. The outer double quotes of Item1 are stripped, which leaves 'zwei'.
    Glib::file_set_contents(SettingsFileOfTests(),
                            "[TMainForm]\n"
                            "FormVersion=0\n"
                            "ShowCmd=1\n"
                            "NormPos=40,30,940,730\n"
                            "; a line of the user's\n"
                            "[TMainForm.Memo1_Lines]\n"
                            "Count=2\n"
                            "Item0=http://eins.test/\n"
                            "Item1=\"'zwei'\"\n");
  }

  // One string per buffer line; the trailing newline leaves an empty last line, which is why the
  // expectations end with "".
  std::vector<std::string> Addresses() {
    std::vector<std::string> lines;
    auto buffer = main_window->AddressList().get_buffer();
    for (int i = 0; i < buffer->get_line_count(); ++i) {
      auto start = buffer->get_iter_at_line(i);
      auto end = start;
      // forward_to_line_end on an iterator already at a line's end would move on to the next
      // line's end, so it is skipped for empty lines.
      if (!end.ends_line()) end.forward_to_line_end();
      lines.push_back(buffer->get_text(start, end));
    }
    return lines;
  }

  // Polls, because the window's size follows a resize or a restore only after the main loop has
  // run.
  void SizeIs(int w, int h) {
    EXPECT_TRUE(RunUntil([&] {
      int cw = 0, ch = 0;
      main_window->get_size(cw, ch);
      return cw == w && ch == h;
    }, 10));
  }
};

TEST_F(SettingsGuiTest, StoredListAndSizeComeBackAndChangesAreKept) {
  EXPECT_THAT(Addresses(), ElementsAre("http://eins.test/", "'zwei'", ""));
  SizeIs(900, 700);

  main_window->AddressList().get_buffer()->set_text("http://drei.test/\n");
  main_window->resize(820, 610);
  SizeIs(820, 610);
  // Closing writes the settings; RunFor lets that write finish before the file is read.
  main_window->close();
  RunFor(50);

  const std::string saved = Glib::file_get_contents(SettingsFileOfTests());
  EXPECT_THAT(saved, HasSubstr("Count=1\nItem0=http://drei.test/\n"));
  EXPECT_THAT(saved, HasSubstr("; a line of the user's"));
  EXPECT_THAT(saved, HasSubstr("Visible=0"));
  EXPECT_THAT(saved, ::testing::ContainsRegex("NormPos=-?[0-9]+,-?[0-9]+,-?[0-9]+,-?[0-9]+"));

  // The new window reads the file that was just saved, so both the list and the size must come
  // back.
  main_window.reset();
  main_window = std::make_unique<MainWindow>();
  main_window->show();
  EXPECT_THAT(Addresses(), ElementsAre("http://drei.test/", ""));
  SizeIs(820, 610);
}

// The user froze the settings by making the file read-only.
class ReadOnlySettingsGuiTest : public SettingsGuiTest {
 protected:
  void PrepareSettings() override {
    // The file is written first and only then made read-only (0444).
    SettingsGuiTest::PrepareSettings();
    ::chmod(SettingsFileOfTests().c_str(), 0444);
  }
  // Write permission is restored after teardown, so the file can be replaced again later.
  void TearDown() override {
    SettingsGuiTest::TearDown();
    ::chmod(SettingsFileOfTests().c_str(), 0644);
  }
};

TEST_F(ReadOnlySettingsGuiTest, CloseReportsTheFileTwiceAndLeavesItAsItWas) {
  const std::string before = Glib::file_get_contents(SettingsFileOfTests());
  EXPECT_THAT(Addresses(), ElementsAre("http://eins.test/", "'zwei'", ""));
  main_window->AddressList().get_buffer()->set_text("http://drei.test/\n");
  {
    // As any user: root would be let through the file's mode.
    const WithoutFileOverrides as_a_user;
    main_window->close();
    EXPECT_TRUE(RunUntil([&] { return !main_window->get_visible(); }, 10));
    main_window.reset();
  }
  EXPECT_THAT(errors, ElementsAre("nach gui_tests.INI kann nicht geschrieben werden.",
                                  "nach gui_tests.INI kann nicht geschrieben werden."));
  // The read-only file must be left byte for byte as it was, mode bits included.
  EXPECT_EQ(Glib::file_get_contents(SettingsFileOfTests()), before);
  struct stat st {};
  ASSERT_EQ(::stat(SettingsFileOfTests().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

// Settings kept in a folder of dotfiles and linked into place.
class LinkedSettingsGuiTest : public SettingsGuiTest {
 protected:
  std::string dotfiles = Glib::build_filename(Glib::get_user_config_dir(), "dotfiles");
  std::string real = Glib::build_filename(dotfiles, "tarvelin.ini");

  void PrepareSettings() override {
    SettingsGuiTest::PrepareSettings();
    g_mkdir_with_parents(dotfiles.c_str(), 0700);
    // The real file moves into dotfiles, and a relative link takes its place.
    ASSERT_EQ(::rename(SettingsFileOfTests().c_str(), real.c_str()), 0);
    ASSERT_EQ(::symlink("dotfiles/tarvelin.ini", SettingsFileOfTests().c_str()), 0);
  }
  void TearDown() override {
    SettingsGuiTest::TearDown();
    // The link and the file are removed first, since rmdir only removes an empty folder.
    std::remove(SettingsFileOfTests().c_str());
    std::remove(real.c_str());
    ::rmdir(dotfiles.c_str());
  }
};

TEST_F(LinkedSettingsGuiTest, CloseWritesThroughTheLink) {
  EXPECT_THAT(Addresses(), ElementsAre("http://eins.test/", "'zwei'", ""));
  main_window->AddressList().get_buffer()->set_text("http://drei.test/\n");
  main_window->close();
  RunFor(50);
  main_window.reset();

  // The settings file must still be a link after the save, not a regular file put in its place.
  EXPECT_TRUE(Glib::file_test(SettingsFileOfTests(), Glib::FILE_TEST_IS_SYMLINK));
  const std::string saved = Glib::file_get_contents(real);
  EXPECT_THAT(saved, HasSubstr("Count=1\nItem0=http://drei.test/\n"));
  EXPECT_THAT(saved, HasSubstr("; a line of the user's"));
  EXPECT_TRUE(errors.empty());
}

// With no settings file, closing writes the defaults: six address lines, the last one empty.
TEST_F(MainWindowTest, FirstCloseWithoutAFileWritesTheDefaults) {
  main_window->close();
  RunFor(50);
  const std::string saved = Glib::file_get_contents(SettingsFileOfTests());
  EXPECT_THAT(saved, HasSubstr("[TMainForm]\nFormVersion=0\n"));
  EXPECT_THAT(saved, HasSubstr("Count=6\n"));
  EXPECT_THAT(saved, HasSubstr("Item5=\n"));
}

}  // namespace
}  // namespace tarvelin::testing

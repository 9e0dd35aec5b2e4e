#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../fakes.h"
#include "about/about_dialog.h"
#include "gui_fixture.h"

// The process environment, copied in the browser test so that the child inherits it except for two
// XDG variables.
extern char** environ;

namespace tarvelin::testing {
namespace {

// Shows box modally over parent, as the About button does, and runs steps
// once it is on screen. Returns when the dialog has closed; a dialog that
// steps left open is closed so that the test cannot hang.
void ShowModalAnd(AboutDialog& box, Gtk::Window& parent, const std::function<void()>& steps) {
  // Queued before ShowModal, since ShowModal does not return until the dialog has closed.
  Soon([&] {
    // A dialog that is not mapped within RunUntil's limit of 5 fails the test without running the
    // steps.
    if (RunUntil([&] { return box.get_mapped(); }, 5)) {
      ActivateWindow(box);
      steps();
    } else {
      ADD_FAILURE() << "the dialog did not appear";
    }
    // Hiding the dialog ends the modal run, so a test whose steps leave it open still finishes.
    if (box.get_visible()) {
      ADD_FAILURE() << "the dialog is still open";
      box.hide();
    }
  });
  box.ShowModal(parent);
}

// Sends the key to the dialog and expects it to close as a result.
void PressAndWaitUntilClosed(AboutDialog& box, guint keyval) {
  SendKey(box, keyval);
  EXPECT_TRUE(RunUntil([&] { return !box.get_visible(); }, 5));
}

// Fixture with a visible parent and an opener that records each (owner, address) pair instead of
// launching a browser, so the tests can count what was opened.
class AboutDialogTest : public ::testing::Test {
 protected:
  AboutDialogTest() {
    parent.set_default_size(320, 200);
    parent.show();
    box.SetUriOpener([this](Gtk::Window& owner, const std::string& uri) { opened.emplace_back(&owner, uri); });
  }

  void ShowModal(const std::function<void()>& steps) { ShowModalAnd(box, parent, steps); }

  Gtk::Window parent;
  AboutDialog box;  // created once, like the program's
  std::vector<std::pair<Gtk::Window*, std::string>> opened;
};

TEST_F(AboutDialogTest, EveryShowingPresentsTheSameDialogWithThisYear) {
  const std::string year = std::to_string(Glib::DateTime::create_now_local().get_year());
  // The order of these nine texts is the order of the indices checked below.
  auto texts = [&] {
    return std::vector<std::string>{box.get_title(),
                                    box.ProductName().get_text(),
                                    box.Copyright().get_text(),
                                    box.MakerNote().get_text(),
                                    box.Slogan().get_text(),
                                    box.SecondSlogan().get_text(),
                                    box.WebNote().get_text(),
                                    box.WebButton().get_label(),
                                    box.OkButton().get_label()};
  };
  EXPECT_FALSE(box.get_visible()) << "created hidden";

  std::vector<std::string> first, second;
  ShowModal([&] {
    first = texts();
    box.OkButton().clicked();
    EXPECT_TRUE(RunUntil([&] { return !box.get_visible(); }, 5));
  });
  ShowModal([&] {
    second = texts();
    box.close();  // the close box of the title bar
    EXPECT_TRUE(RunUntil([&] { return !box.get_visible(); }, 5));
  });

  EXPECT_EQ(second, first);
  // Checks the count before the indices are read.
  ASSERT_EQ(first.size(), 9u);
  EXPECT_EQ(first[0], "Info");
  EXPECT_EQ(first[2], "Copyright © " + year + " Tarvelin Software");
  EXPECT_NE(first[3].find("(info@example.com)"), std::string::npos) << first[3];
  EXPECT_NE(first[6].find(" http://www.example.com\n"), std::string::npos) << first[6];
  EXPECT_EQ(first[7], "http://www.example.com");
  EXPECT_EQ(first[8], "OK");
  // Just showing and closing the dialog opens nothing.
  EXPECT_TRUE(opened.empty());
}

// The web button has the focus when the dialog opens. Enter opens the site and leaves the dialog
// open, so pressing it twice records two openings, and Escape does not close it. Tab then moves
// the focus to OK, and Enter closes the dialog.
TEST_F(AboutDialogTest, EnterOpensTheSiteFromTheFirstButtonAndClosesFromOk) {
  const std::pair<Gtk::Window*, std::string> site{&box, "http://www.example.com"};
  ShowModal([&] {
    EXPECT_EQ(box.get_focus(), &box.WebButton());
    SendKey(box, GDK_KEY_Return);
    EXPECT_TRUE(RunUntil([&] { return opened.size() == 1; }, 5));
    SendKey(box, GDK_KEY_Return);
    EXPECT_TRUE(RunUntil([&] { return opened.size() == 2; }, 5));
    SendKey(box, GDK_KEY_Escape);
    // Gives Escape time to close the dialog before the check that it stayed open.
    RunFor(300);
    EXPECT_TRUE(box.get_visible()) << "the site opened twice and Esc did nothing";

    SendKey(box, GDK_KEY_Tab);
    EXPECT_EQ(box.get_focus(), &box.OkButton());
    PressAndWaitUntilClosed(box, GDK_KEY_Return);
  });
  EXPECT_EQ(opened, (std::vector{site, site}));

  // The focus stays where it was when the dialog closed.
  ShowModal([&] {
    EXPECT_EQ(box.get_focus(), &box.OkButton());
    PressAndWaitUntilClosed(box, GDK_KEY_Return);
  });
  EXPECT_EQ(opened.size(), 2u);
}

TEST_F(AboutDialogTest, ControlsSitWhereDesignedAndTheDialogInTheScreenCentre) {
  // Labels that size themselves to their text must fit the room they were
  // designed for; fixed controls have exactly their designed size.
  enum class Size { Exact, FitsWidth };
  struct Row {
    const char* name;
    Gtk::Widget& widget;
    Gtk::Widget& container;
    int x, y, width, height;
    Size size;
  };
  // The expected origin centres 664 by 453 pixels in the work area of the monitor showing the
  // parent. On a work area 1920 wide at x 0, the x origin is (1920 - 664) / 2 = 628.
  auto centre = [&] {
    Gdk::Rectangle area;
    box.get_display()->get_monitor_at_window(parent.get_window())->get_workarea(area);
    return std::pair{area.get_x() + (area.get_width() - 664) / 2, area.get_y() + (area.get_height() - 453) / 2};
  };
  std::vector<std::pair<int, int>> placed;
  // Two showings: the first ends after the dialog is moved to 0, 0, and the second must still
  // appear in the centre.
  for (int showing = 0; showing < 2; ++showing) {
    ShowModal([&] {
      RunFor(50);
      EXPECT_FALSE(box.get_resizable());
      EXPECT_EQ(box.get_window()->get_width(), 664);
      EXPECT_EQ(box.get_window()->get_height(), 453);
      int x = 0, y = 0;
      box.get_window()->get_origin(x, y);
      placed.emplace_back(x, y);
      EXPECT_EQ(placed.back(), centre());

      for (const Row& row : {
               Row{"InfoPanel", box.InfoPanel(), box.ClientArea(), 8, 8, 649, 385, Size::Exact},
               Row{"Logo", box.Logo(), box.InfoPanel(), 16, 40, 306, 322, Size::Exact},
               Row{"ProductName", box.ProductName(), box.InfoPanel(), 8, 8, 406, 27, Size::FitsWidth},
               // Designed 208 wide; it may grow up to the panel's edge.
               Row{"Copyright", box.Copyright(), box.InfoPanel(), 336, 40, 649 - 8 - 336, 13, Size::FitsWidth},
               Row{"MakerNote", box.MakerNote(), box.InfoPanel(), 336, 56, 257, 33, Size::Exact},
               Row{"Slogan", box.Slogan(), box.InfoPanel(), 336, 96, 283, 13, Size::FitsWidth},
               Row{"SecondSlogan", box.SecondSlogan(), box.InfoPanel(), 336, 112, 238, 13, Size::FitsWidth},
               Row{"WebNote", box.WebNote(), box.InfoPanel(), 336, 128, 238, 121, Size::Exact},
               Row{"WebButton", box.WebButton(), box.InfoPanel(), 336, 240, 169, 25, Size::Exact},
               Row{"OkButton", box.OkButton(), box.ClientArea(), 241, 404, 181, 37, Size::Exact},
           }) {
        int rx = 0, ry = 0;
        // A failed ASSERT here only leaves the steps, skipping the move and the OK click;
        // ShowModalAnd then reports the open dialog and closes it.
        ASSERT_TRUE(row.widget.translate_coordinates(row.container, 0, 0, rx, ry)) << row.name;
        EXPECT_EQ(std::pair(rx, ry), std::pair(row.x, row.y)) << row.name;
        const std::pair size(row.widget.get_allocated_width(), row.widget.get_allocated_height());
        // Fixed controls must match both sizes; self-sizing labels need only fit the width.
        if (row.size == Size::Exact) {
          EXPECT_EQ(size, std::pair(row.width, row.height)) << row.name;
        } else {
          EXPECT_LE(size.first, row.width) << row.name;
        }
      }
      // Moved away by the user; the next showing is centred again.
      box.move(0, 0);
      RunFor(50);
      box.OkButton().clicked();
    });
  }
  EXPECT_EQ(placed.size(), 2u);
}

// The logo is loaded at its designed 306 by 322 pixels. LoadPicture returns an empty result for a
// missing file or an empty path instead of failing.
TEST_F(AboutDialogTest, LogoAndPicturesComeFromTheProgramAndAMissingOneIsNoError) {
  auto logo = box.Logo().get_pixbuf();
  ASSERT_TRUE(logo);
  EXPECT_EQ(std::pair(logo->get_width(), logo->get_height()), std::pair(306, 322));
  EXPECT_TRUE(AboutDialog::LoadPicture("pictures/web16.png"));
  EXPECT_TRUE(AboutDialog::LoadPicture("pictures/ok16.png"));
  EXPECT_FALSE(AboutDialog::LoadPicture("fehlt.jpg"));
  EXPECT_FALSE(AboutDialog::LoadPicture(""));
}

TEST_F(AboutDialogTest, YearIsTheOneOfTheStartEvenAfterNewYear) {
  FakeClock clock;
  clock.wall_us = LocalDateTime{2031, 12, 31, 23, 59, 59, 0}.WallMicroseconds();
  AboutDialog late(clock);
  clock.wall_us = LocalDateTime{2032, 1, 1, 0, 0, 1, 0}.WallMicroseconds();
  ShowModalAnd(late, parent, [&] { late.OkButton().clicked(); });
  EXPECT_EQ(late.Copyright().get_text(), "Copyright © 2031 Tarvelin Software");
}

// The real way out, gtk_show_uri_on_window, against a stand-in browser
// registered as the desktop's handler for http addresses. GLib reads the
// desktop's configuration folders once per process, so the dialog runs in a
// child process started with its own folders.
constexpr const char* kStandInDir = "TARVELIN_STAND_IN_BROWSER_DIR";

// The script needs execute permission because the desktop entry runs it directly.
void WriteExecutable(const std::string& path, const std::string& text) {
  Glib::file_set_contents(path, text);
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

TEST(AboutDialogBrowserTest, WebButtonHandsTheAddressToTheDefaultBrowser) {
  if (const char* dir = std::getenv(kStandInDir)) {
    const std::string record = Glib::build_filename(dir, "opened");
    Gtk::Window parent;
    parent.show();
    AboutDialog box;
    ShowModalAnd(box, parent, [&] {
      SendKey(box, GDK_KEY_Return);
      EXPECT_TRUE(RunUntil([&] { return Glib::file_test(record, Glib::FILE_TEST_EXISTS); }, 15));
      EXPECT_TRUE(box.get_visible());
      box.OkButton().clicked();
    });
    return;
  }

  std::string dir_template = Glib::build_filename(Glib::get_tmp_dir(), "tarvelin-browser-XXXXXX");
  ASSERT_NE(g_mkdtemp(dir_template.data()), nullptr);
  const std::string dir = dir_template;
  const std::string config = Glib::build_filename(dir, "config");
  const std::string apps = Glib::build_filename(dir, "data", "applications");
  g_mkdir_with_parents(config.c_str(), 0700);
  g_mkdir_with_parents(apps.c_str(), 0700);
  const std::string browser = Glib::build_filename(dir, "browser.sh");
  const std::string record = Glib::build_filename(dir, "opened");
  // The script writes its arguments to a .part file and then renames it, so the record file
  // appears only once it is complete.
  WriteExecutable(browser, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + record + ".part' && mv '" + record + ".part' '" +
                               record + "'\n");
  Glib::file_set_contents(Glib::build_filename(apps, "stand-in-browser.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=" + browser +
                              " %u\nMimeType=x-scheme-handler/http;\n");
  Glib::file_set_contents(Glib::build_filename(config, "mimeapps.list"),
                          "[Default Applications]\nx-scheme-handler/http=stand-in-browser.desktop\n");

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // rfind with position 0 is a starts-with test; the inherited XDG folders are dropped so that
    // only the ones set below apply.
    if (entry.rfind("XDG_CONFIG_HOME=", 0) != 0 && entry.rfind("XDG_DATA_HOME=", 0) != 0) env.push_back(entry);
  }
  env.push_back("XDG_CONFIG_HOME=" + config);
  env.push_back("XDG_DATA_HOME=" + Glib::build_filename(dir, "data"));
  env.push_back(std::string(kStandInDir) + "=" + dir);
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // The child is this same test binary, limited by the filter to this one test.
  const std::vector<std::string> argv{std::filesystem::read_symlink("/proc/self/exe").string(),
                                      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
  std::string out, err;
  int status = -1;
  // Runs the child in the temporary folder and keeps its output, which the failure message below
  // shows.
  Glib::spawn_sync(dir, argv, env, Glib::SPAWN_DEFAULT, Glib::SlotSpawnChildSetup(), &out, &err, &status);

  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out << err;
  // A missing record compares as an empty string. The file must hold exactly the dialog's web
  // address and one line end.
  EXPECT_EQ(Glib::file_test(record, Glib::FILE_TEST_EXISTS) ? Glib::file_get_contents(record) : "",
            "http://www.example.com\n");
  // Reached even after failed EXPECTs, since they do not return; the ASSERTs above, before any
  // file is written, do return.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarvelin::testing

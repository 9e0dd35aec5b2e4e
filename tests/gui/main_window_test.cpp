// The real main window with the real WebKit browser against local pages.

#include <gmock/gmock.h>

#include <unistd.h>

#include <cstdio>

#include "gui_fixture.h"

namespace tarvelin::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// OnStartClicked returns with the pass's lines already logged: the loading line, the document line
// with the page title, and the end line. No error message may be recorded.
TEST_F(MainWindowTest, PlainPageGivesLoadingDocumentAndEndLines) {
  SetAddresses({server.Url("/plain")});

  main_window->OnStartClicked();

  EXPECT_THAT(main_window->LogLines(),
              ElementsAre(LoadingLine(server.Url("/plain")), kDocument + kPlainTitle, EndLine()));
  EXPECT_THAT(errors, IsEmpty());
}

// A page without a title gives the document line with nothing after kDocument.
TEST_F(MainWindowTest, PageWithoutTitleGivesAnEmptyName) {
  SetAddresses({server.Url("/untitled")});
  main_window->OnStartClicked();
  EXPECT_THAT(main_window->LogLines(), ElementsAre(LoadingLine(server.Url("/untitled")), kDocument, EndLine()));
}

// At least three lines are required. Every document line carries the top document's title
// "Rahmen", and no abort line appears, so the measurement ends before the abort time.
TEST_F(MainWindowTest, FramesReportDocumentsAndTheFirstEndsTheMeasurement) {
  SetAddresses({server.Url("/frames")});

  main_window->OnStartClicked();

  const auto lines = main_window->LogLines();
  ASSERT_GE(lines.size(), 3u) << LogText();
  EXPECT_THAT(lines[0], LoadingLine(server.Url("/frames")));
  EXPECT_EQ(lines[1], kDocument + "Rahmen") << "every document line names the top document";
  EXPECT_THAT(lines.back(), EndLine());
  EXPECT_EQ(CountLogLines(kAbortLine), 0);
}

// Three redirects still make one loading line followed by the target's title, and the intermediate
// /redirect/1 is requested exactly once.
TEST_F(MainWindowTest, RedirectChainEndsWithTheTargetPage) {
  SetAddresses({server.Url("/redirect/3")});

  main_window->OnStartClicked();

  EXPECT_THAT(main_window->LogLines(),
              ElementsAre(LoadingLine(server.Url("/redirect/3")), kDocument + kPlainTitle, EndLine()));
  EXPECT_EQ(server.RequestCount("/redirect/1"), 1);
}

// With abort time "0", the never-ending page and the empty second line each give an abort line and
// an end line at once: five lines in total.
TEST_F(MainWindowTest, AbortTimeZeroEndsANeverCompletingPageAndAnEmptyLineAtOnce) {
  SetAddresses({server.Url("/never"), ""});
  main_window->AbortField().Entry().set_text("0");

  main_window->OnStartClicked();

  EXPECT_THAT(main_window->LogLines(), ElementsAre(LoadingLine(server.Url("/never")), kAbortLine, EndLine(),
                                                   kAbortLine, EndLine()));
}

// The std::function is captured by reference, so it can reschedule itself every 10 ms until a
// loading line exists and then press Cancel. Only the loading and end lines must remain: no abort
// line, /plain never requested, and the buttons back in their idle state.
TEST_F(MainWindowTest, CancelDuringASlowLoadEndsThePassAtOnce) {
  SetAddresses({server.Url("/never"), server.Url("/plain")});
  // Cancel as soon as the loading line is there.
  std::function<void()> cancel_when_loading = [&] {
    if (CountLogLines("\tLade ") > 0) main_window->CancelButton().clicked();
    else Soon(cancel_when_loading, 10);
  };
  Soon(cancel_when_loading);

  main_window->StartButton().clicked();

  EXPECT_THAT(main_window->LogLines(), ElementsAre(LoadingLine(server.Url("/never")), EndLine()));
  EXPECT_EQ(server.RequestCount("/plain"), 0) << "no further address is loaded";
  EXPECT_TRUE(main_window->StartButton().get_sensitive());
  EXPECT_FALSE(main_window->CancelButton().get_sensitive());
}

// Closing while /never loads must end the pass without an abort line and before /plain is
// requested, and the window must be hidden.
TEST_F(MainWindowTest, ClosingTheWindowDuringAPassEndsItAtOnce) {
  SetAddresses({server.Url("/never"), server.Url("/plain")});
  std::function<void()> close_when_loading = [&] {
    if (CountLogLines("\tLade ") > 0) main_window->close();
    else Soon(close_when_loading, 10);
  };
  Soon(close_when_loading);

  main_window->StartButton().clicked();

  EXPECT_EQ(CountLogLines("Abbruch der Aktion"), 0) << "the pass did not wait for the abort time";
  EXPECT_EQ(server.RequestCount("/plain"), 0);
  EXPECT_FALSE(main_window->get_visible());
}

// OnStartClicked runs one pass and RunTimedPass a second. The page, its stylesheet and its image
// are each requested twice, so nothing is served from a cache between passes.
TEST_F(MainWindowTest, EveryPassFetchesThePageAndAllItsPartsFromTheNetwork) {
  SetAddresses({server.Url("/plain")});

  main_window->OnStartClicked();
  main_window->RunTimedPass();

  EXPECT_EQ(server.RequestCount("/plain"), 2);
  EXPECT_EQ(server.RequestCount("/style.css"), 2);
  EXPECT_EQ(server.RequestCount("/pixel.png"), 2);
}

// The same address twice in one list fetches its stylesheet and image twice within one pass.
TEST_F(MainWindowTest, SameAddressTwiceInOnePassIsFetchedTwice) {
  SetAddresses({server.Url("/plain"), server.Url("/plain")});
  main_window->OnStartClicked();
  EXPECT_EQ(server.RequestCount("/style.css"), 2);
  EXPECT_EQ(server.RequestCount("/pixel.png"), 2);
}

// /slow?s=1 keeps the first address loading, so the edit lands in the middle of the pass. That
// pass still loads the three addresses it started with; /n/Neu is first requested by the next
// pass, after which OnCancelClicked ends the still-running series.
TEST_F(MainWindowTest, ListEditedDuringAPassAppliesFromTheNextPass) {
  SetAddresses({server.Url("/slow?s=1"), server.Url("/plain"), server.Url("/untitled")});
  // While the first address loads, the user shortens the list to one line.
  std::function<void()> edit_when_loading = [&] {
    if (CountLogLines("\tLade ") > 0) SetAddresses({server.Url("/n/Neu")});
    else Soon(edit_when_loading, 10);
  };
  Soon(edit_when_loading);

  main_window->OnStartClicked();

  EXPECT_THAT(main_window->LogLines(),
              ElementsAre(LoadingLine(server.Url("/slow?s=1")), kDocument + "Langsam", EndLine(),
                          LoadingLine(server.Url("/plain")), kDocument + kPlainTitle, EndLine(),
                          LoadingLine(server.Url("/untitled")), kDocument, EndLine()))
      << "no line runs into the abort time as an empty address";
  EXPECT_EQ(server.RequestCount("/n/Neu"), 0);

  main_window->RunTimedPass();
  EXPECT_EQ(server.RequestCount("/n/Neu"), 1) << "the edit applies from the next pass";
  main_window->OnCancelClicked();
}

// The /dialogs page still produces its document and end lines. window.open requests no /plain, and
// the toplevel count stays the same, so no dialog or popup window stays open.
TEST_F(MainWindowTest, PageWithDialogsAndPopupsCannotStallThePass) {
  SetAddresses({server.Url("/dialogs"), server.Url("/untitled")});
  const auto windows_before = Gtk::Window::list_toplevels().size();

  main_window->OnStartClicked();

  EXPECT_THAT(main_window->LogLines(),
              ElementsAre(LoadingLine(server.Url("/dialogs")), kDocument + "Dialoge", EndLine(),
                          LoadingLine(server.Url("/untitled")), kDocument, EndLine()));
  EXPECT_EQ(server.RequestCount("/plain"), 0) << "window.open opened nothing";
  EXPECT_EQ(Gtk::Window::list_toplevels().size(), windows_before);
}

// For each of /download and /auth, Cancel is pressed once the server has seen the request and the
// view has stopped loading. Each must give exactly one loading line, no abort line and no new
// toplevel, and no error may be recorded across both.
TEST_F(MainWindowTest, DownloadsAndPasswordPromptsAreRefusedWithoutAPrompt) {
  const auto windows_before = Gtk::Window::list_toplevels().size();
  for (const char* path : {"/download", "/auth"}) {
    SCOPED_TRACE(path);
    SetAddresses({server.Url(path)});
    // Cancelled once the engine has given the download up, or shown the
    // server's own page for those without the password.
    bool cancelled = false;
    std::function<void()> cancel_when_refused = [&] {
      WebKitWebView* view = main_window->EmbeddedBrowser().View();
      if (server.RequestCount(path) > 0 && view && !webkit_web_view_is_loading(view)) {
        main_window->CancelButton().clicked();
        cancelled = true;
      } else {
        Soon(cancel_when_refused, 20);
      }
    };
    Soon(cancel_when_refused);

    main_window->StartButton().clicked();
    // The 401 page ends its pass by itself; the series waits for its next
    // tick until the cancel comes.
    ASSERT_TRUE(RunUntil([&] { return cancelled; }));

    EXPECT_EQ(CountLogLines("\tLade " + server.Url(path)), 1) << LogText();
    EXPECT_EQ(CountLogLines(kAbortLine), 0);
    EXPECT_EQ(Gtk::Window::list_toplevels().size(), windows_before);
  }
  EXPECT_THAT(errors, IsEmpty());
}

// The weak reference sets released when the first view's GObject is finalised. The next pass must
// finalise it and leave a new non-null view in its place.
TEST_F(MainWindowTest, ReplacedViewIsReallyReleased) {
  SetAddresses({server.Url("/plain")});
  main_window->OnStartClicked();
  bool released = false;
  g_object_weak_ref(
      G_OBJECT(main_window->EmbeddedBrowser().View()),
      [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }, &released);

  main_window->RunTimedPass();

  EXPECT_TRUE(released);
  EXPECT_NE(main_window->EmbeddedBrowser().View(), nullptr);
}

// during is captured by Soon from inside the pass that clicked() runs. While the series is active,
// only Cancel may be sensitive; after the pass returns the series is still active, and only Cancel
// returns the buttons to idle.
TEST_F(MainWindowTest, ButtonsFollowTheSeries) {
  struct State {
    bool start, cancel, save, about;
  };
  auto state = [&] {
    return State{main_window->StartButton().get_sensitive(), main_window->CancelButton().get_sensitive(),
                 main_window->SaveButton().get_sensitive(), main_window->AboutButton().get_sensitive()};
  };
  auto expect = [](const State& s, bool active) {
    EXPECT_EQ(s.start, !active);
    EXPECT_EQ(s.cancel, active);
    EXPECT_EQ(s.save, !active);
    EXPECT_EQ(s.about, !active);
  };
  SetAddresses({server.Url("/plain")});
  State during{};
  Soon([&] { during = state(); });

  expect(state(), false);
  main_window->StartButton().clicked();
  expect(during, true);
  expect(state(), true);  // the series goes on after the pass
  main_window->CancelButton().clicked();
  expect(state(), false);
}

// The list is empty, so starting loads nothing and only the button states are checked. Enter in
// the empty address list leaves a buffer of two lines; the key has no other effect there.
TEST_F(MainWindowTest, EnterStartsAndEscapeCancelsFromTheNumericFieldsButNotTheTextPanes) {
  SetAddresses({});
  main_window->IntervalField().Entry().grab_focus();
  PressKey(GDK_KEY_Return);
  EXPECT_FALSE(main_window->StartButton().get_sensitive()) << "Enter on the interval field pressed Start";

  main_window->AbortField().Entry().grab_focus();
  PressKey(GDK_KEY_Escape);
  EXPECT_TRUE(main_window->StartButton().get_sensitive()) << "Esc on the abort field pressed Cancel";

  main_window->AddressList().grab_focus();
  PressKey(GDK_KEY_Return);
  EXPECT_TRUE(main_window->StartButton().get_sensitive()) << "Enter in the address list only makes a new line";
  EXPECT_EQ(main_window->AddressList().get_buffer()->get_line_count(), 2);

  SetAddresses({});
  main_window->StartButton().clicked();
  main_window->LogView().grab_focus();
  PressKey(GDK_KEY_Escape);
  EXPECT_FALSE(main_window->StartButton().get_sensitive()) << "Esc in the log pane does nothing";
  main_window->CancelButton().grab_focus();
  PressKey(GDK_KEY_Escape);
  EXPECT_TRUE(main_window->StartButton().get_sensitive()) << "Esc on a button presses Cancel";
}

// Every buffer line is written with a newline, hand-typed text and non-ASCII characters included.
// Saving into a missing folder throws std::runtime_error and leaves the earlier file untouched.
TEST_F(MainWindowTest, SaveWritesExactlyThePanesLines) {
  const TempDir temp("tarvelin-save");
  const std::string& dir = temp.path();
  const std::string path = Glib::build_filename(dir, "log.txt");
  main_window->AppendLog("eins\tzwei");
  main_window->AppendLog("Título");
  main_window->LogView().get_buffer()->insert(main_window->LogView().get_buffer()->end(), "von Hand\n");

  main_window->SaveLogTo(path);

  EXPECT_EQ(Glib::file_get_contents(path), "eins\tzwei\nTítulo\nvon Hand\n");
  EXPECT_THROW(main_window->SaveLogTo(Glib::build_filename(dir, "missing", "log.txt")), std::runtime_error);
  EXPECT_EQ(Glib::file_get_contents(path), "eins\tzwei\nTítulo\nvon Hand\n");
}

TEST_F(MainWindowTest, SaveDialogAsksBeforeReplacingAFile) {
  const TempDir temp("tarvelin-ask");
  const std::string& dir = temp.path();
  const std::string existing = Glib::build_filename(dir, "alt.txt");
  Glib::file_set_contents(existing, "alt\n");
  main_window->AppendLog("neu");

  // Type the name without its extension: the dialog cannot know the file
  // exists, so the window must ask; answer no, then cancel the dialog.
  bool asked = false;
  // Polls every 50 ms. The chooser gets "alt" without extension and is accepted; once the replace
  // question appears, it is answered NO and the chooser is cancelled 50 ms later. The !asked guard
  // stops the chooser from being accepted again.
  std::function<void()> drive = [&] {
    for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
      if (auto* ask = dynamic_cast<Gtk::MessageDialog*>(w); ask && ask->get_visible()) {
        asked = true;
        ask->response(Gtk::RESPONSE_NO);
        Soon([&] {
          for (Gtk::Window* w2 : Gtk::Window::list_toplevels())
            if (auto* chooser = dynamic_cast<Gtk::FileChooserDialog*>(w2); chooser && chooser->get_visible())
              chooser->response(Gtk::RESPONSE_CANCEL);
        }, 50);
        return;
      }
      if (auto* chooser = dynamic_cast<Gtk::FileChooserDialog*>(w); chooser && chooser->get_visible() && !asked) {
        // The chooser's own overwrite confirmation must be off.
        EXPECT_FALSE(chooser->get_do_overwrite_confirmation()) << "its question would wait in a loop of its own";
        chooser->set_current_folder(dir);
        chooser->set_current_name("alt");
        chooser->response(Gtk::RESPONSE_ACCEPT);
      }
    }
    if (!asked) Soon(drive, 50);
  };
  Soon(drive, 50);

  main_window->OnSaveClicked();
  ASSERT_TRUE(RunUntil([&] { return asked && !AnyDialogShown(); }));

  EXPECT_EQ(Glib::file_get_contents(existing), "alt\n");
}

// Port 9 is one the engine refuses. The timeout keeps returning true until the view shows
// about:blank and has stopped loading; it then presses Cancel and returns false so it stops. Only
// the loading and end lines result: no document line and no abort line.
TEST_F(MainWindowTest, PortTheEngineWillNotUseRunsIntoTheAbortTimeLikeARefusedConnection) {
  const std::string blocked = "http://127.0.0.1:9/";
  SetAddresses({blocked});
  // The abort time is a minute: cancel once the engine has put its empty
  // page in the address's place.
  ScopedConnection cancel_when_blank = Glib::signal_timeout().connect(
      [&] {
        WebKitWebView* view = main_window->EmbeddedBrowser().View();
        if (!view || g_strcmp0(webkit_web_view_get_uri(view), "about:blank") != 0 || webkit_web_view_is_loading(view))
          return true;
        main_window->CancelButton().clicked();
        return false;
      },
      20);

  main_window->StartButton().clicked();

  EXPECT_THAT(main_window->LogLines(), ElementsAre(LoadingLine(blocked), EndLine()));
}

TEST_F(MainWindowTest, FailedSaveShowsTheErrorAndLeavesTheOldFile) {
  const TempDir temp("tarvelin-fail");
  const std::string& dir = temp.path();
  // "log.txt" is a folder here, so the file cannot replace it.
  const std::string blocked = Glib::build_filename(dir, "log.txt");
  // A folder named log.txt makes the replacement fail. AnswerSaveDialogs types "log" and answers
  // yes to replacing.
  g_mkdir_with_parents(blocked.c_str(), 0700);
  main_window->AppendLog("neu");
  // Type the name into the dialog, and say yes when asked to replace.
  ScopedConnection drive = AnswerSaveDialogs(dir, "log");

  main_window->SaveButton().clicked();
  ASSERT_TRUE(RunUntil([&] { return !errors.empty() && !AnyDialogShown(); }));

  // Exactly one error is recorded, naming log.txt and ending with a period. The folder is still
  // there, and the log pane keeps its single line.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("log.txt"));
  EXPECT_EQ(errors[0].back(), '.');
  EXPECT_TRUE(Glib::file_test(blocked, Glib::FILE_TEST_IS_DIR));
  EXPECT_EQ(main_window->LogLines().size(), 1u) << "the log pane keeps its content";
}

}  // namespace
}  // namespace tarvelin::testing

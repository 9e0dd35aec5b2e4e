// Messages and questions that come up while a pass runs, with the real
// window and the real dialogs: none of them may hold the pass up.

#include <glib.h>

#include "app/error_message.h"
#include "gui_fixture.h"

namespace tarvelin::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::Gt;
using ::testing::Lt;

// Nobody clicks the boxes in these tests until the pass is over. Should a
// box wait in a loop of its own after all, this answers it at last, so the
// test fails on its durations instead of hanging.
constexpr unsigned kRescueMs = 20'000;

void AnswerEveryDialog(int response) {
  for (Gtk::Window* w : Gtk::Window::list_toplevels())
    if (auto* dialog = dynamic_cast<Gtk::Dialog*>(w); dialog && dialog->get_visible()) dialog->response(response);
}

double Seconds(const MeasurementRecord& record) { return static_cast<double>(record.duration_us) / 1e6; }

class PassDialogsTest : public MainWindowTest {
 protected:
  void PrepareSettings() override {
    // The journal's folder cannot be made under a file: the series' first
    // write fails, and its message comes up while the first page loads.
    Glib::file_set_contents(state_.File("kein-ordner"), "");
    const char* old = g_getenv("XDG_STATE_HOME");
    old_state_home_ = old ? old : "";
    g_setenv("XDG_STATE_HOME", state_.File("kein-ordner").c_str(), TRUE);
  }
  void SetUp() override {
    MainWindowTest::SetUp();
    // The real boxes, not the recording the other window tests use.
    SetErrorMessageSinkForTesting({});
  }
  void TearDown() override {
    AnswerEveryDialog(Gtk::RESPONSE_OK);
    RunFor(50);
    MainWindowTest::TearDown();
    g_setenv("XDG_STATE_HOME", old_state_home_.c_str(), TRUE);
  }

  TempDir state_{"tarvelin-state"};
  std::string old_state_home_;
};

TEST_F(PassDialogsTest, AJournalFailureWhileAPageLoadsIsShownWithoutHoldingThePassUp) {
  const std::string slow = server.Url("/slow?s=3");
  SetAddresses({slow, server.Url("/plain")});
  bool shown_during_the_pass = false;
  Soon([&] { shown_during_the_pass = ShownMessage("Das Journal") != nullptr; }, 1500);
  Soon([] { AnswerEveryDialog(Gtk::RESPONSE_OK); }, kRescueMs);

  main_window->OnStartClicked();
  main_window->OnCancelClicked();

  EXPECT_TRUE(shown_during_the_pass);
  Gtk::MessageDialog* box = ShownMessage("Das Journal");
  ASSERT_NE(box, nullptr) << "the message stays until OK";
  EXPECT_FALSE(box->get_modal()) << "Cancel stays within reach";
  EXPECT_THAT(main_window->LogLines(),
              ElementsAre(LoadingLine(slow), kDocument + "Langsam", EndLine(), LoadingLine(server.Url("/plain")),
                          kDocument + kPlainTitle, EndLine()));
  ASSERT_EQ(main_window->Records().size(), 2u);
  EXPECT_THAT(Seconds(main_window->Records()[0]), Gt(2.9)) << "the page's own three seconds";
  EXPECT_THAT(Seconds(main_window->Records()[0]), Lt(kRescueMs / 1000.0 / 2)) << "not the time the box stood";
  EXPECT_THAT(Seconds(main_window->Records()[1]), Lt(kRescueMs / 1000.0 / 2));
}

TEST_F(PassDialogsTest, TheResetQuestionLeftOpenDuringAPassDoesNotHoldItUp) {
  SetAddresses({server.Url("/slow?s=0.5")});
  bool asked_during_the_pass = false;
  Soon([&] {
    main_window->Statistics().ResetButton().clicked();
    asked_during_the_pass = ShownMessage("Die Statistik zur") != nullptr;
  }, 100);
  Soon([] { AnswerEveryDialog(Gtk::RESPONSE_YES); }, kRescueMs);

  main_window->OnStartClicked();
  main_window->OnCancelClicked();

  EXPECT_TRUE(asked_during_the_pass);
  ASSERT_EQ(main_window->Records().size(), 1u);
  EXPECT_THAT(Seconds(main_window->Records()[0]), Lt(kRescueMs / 1000.0 / 2)) << "the page, not the question";
  EXPECT_EQ(main_window->Statistics().ShownRows().size(), 1u) << "not answered yet";
  Gtk::MessageDialog* question = ShownMessage("Die Statistik zur");
  ASSERT_NE(question, nullptr);
  question->response(Gtk::RESPONSE_YES);
  EXPECT_TRUE(RunUntil([&] { return main_window->Statistics().ShownRows().empty(); }, 5));
}

TEST_F(PassDialogsTest, TheReplaceQuestionOfASaveLeftOpenDuringAPassDoesNotHoldItUp) {
  TempDir dir("tarvelin-chart");
  Glib::file_set_contents(dir.File("Verlauf.png"), "alt");
  SetAddresses({server.Url("/slow?s=0.5")});
  bool asked_during_the_pass = false;
  // Diagramm speichern over an existing file; the question stays open.
  Soon([&] { main_window->Chart().SaveButton().clicked(); }, 50);
  ScopedConnection choose = Glib::signal_timeout().connect(
      [&] {
        if (ShownMessage("ist bereits vorhanden")) {
          asked_during_the_pass = main_window->Series().State().pass_running;
          return false;
        }
        AcceptFileChooser(dir.path(), "Verlauf.png");
        return true;
      },
      50);
  Soon([] { AnswerEveryDialog(Gtk::RESPONSE_NO); }, kRescueMs);

  main_window->OnStartClicked();
  main_window->OnCancelClicked();

  EXPECT_TRUE(asked_during_the_pass);
  ASSERT_EQ(main_window->Records().size(), 1u);
  EXPECT_THAT(Seconds(main_window->Records()[0]), Lt(kRescueMs / 1000.0 / 2)) << "the page, not the question";
  Gtk::MessageDialog* question = ShownMessage("ist bereits vorhanden");
  ASSERT_NE(question, nullptr) << "still open, not answered";
  question->response(Gtk::RESPONSE_YES);
  EXPECT_TRUE(RunUntil([&] { return Glib::file_get_contents(dir.File("Verlauf.png")) != "alt"; }, 5));
}

}  // namespace
}  // namespace tarvelin::testing

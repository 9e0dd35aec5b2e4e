// The address list and the window's size survive a restart.

#include <gmock/gmock.h>

#include "gui_fixture.h"

namespace tarvelin::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class SettingsGuiTest : public MainFormTest {
 protected:
  void PrepareSettings() override {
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

  std::vector<std::string> Addresses() {
    std::vector<std::string> lines;
    auto buffer = form->Memo1.get_buffer();
    for (int i = 0; i < buffer->get_line_count(); ++i) {
      auto start = buffer->get_iter_at_line(i);
      auto end = start;
      if (!end.ends_line()) end.forward_to_line_end();
      lines.push_back(buffer->get_text(start, end));
    }
    return lines;
  }

  void SizeIs(int w, int h) {
    EXPECT_TRUE(RunUntil([&] {
      int cw = 0, ch = 0;
      form->get_size(cw, ch);
      return cw == w && ch == h;
    }, 10));
  }
};

TEST_F(SettingsGuiTest, StoredListAndSizeComeBackAndChangesAreKept) {
  EXPECT_THAT(Addresses(), ElementsAre("http://eins.test/", "'zwei'", ""));
  SizeIs(900, 700);

  form->Memo1.get_buffer()->set_text("http://drei.test/\n");
  form->resize(820, 610);
  SizeIs(820, 610);
  form->close();
  RunFor(50);

  const std::string saved = Glib::file_get_contents(SettingsFileOfTests());
  EXPECT_THAT(saved, HasSubstr("Count=1\nItem0=http://drei.test/\n"));
  EXPECT_THAT(saved, HasSubstr("; a line of the user's"));
  EXPECT_THAT(saved, HasSubstr("Visible=0"));
  EXPECT_THAT(saved, ::testing::ContainsRegex("NormPos=-?[0-9]+,-?[0-9]+,-?[0-9]+,-?[0-9]+"));

  form.reset();
  form = std::make_unique<TMainForm>();
  form->show();
  EXPECT_THAT(Addresses(), ElementsAre("http://drei.test/", ""));
  SizeIs(820, 610);
}

TEST_F(MainFormTest, FirstCloseWithoutAFileWritesTheDefaults) {
  form->close();
  RunFor(50);
  const std::string saved = Glib::file_get_contents(SettingsFileOfTests());
  EXPECT_THAT(saved, HasSubstr("[TMainForm]\nFormVersion=0\n"));
  EXPECT_THAT(saved, HasSubstr("Count=6\n"));
  EXPECT_THAT(saved, HasSubstr("Item5=\n"));
}

}  // namespace
}  // namespace tarvelin::testing

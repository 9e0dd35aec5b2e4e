/*
 * Tests SettingsStore from start to end: it restores the main window's placement, start state and
 * address list from an INI file, and writes them back when the window closes or is destroyed.
 * FakeWindow and FakeList stand in for the window and its list and record what the store applied.
 * Session ties both to one store and plays one program run: Restore then Show at start,
 * OnWindowClosing then OnWindowDestroyed at quit. SettingsFileTest provides the path and the raw
 * Put and Get, and Stored reads one key back through IniFile. Later tests cover refused and
 * partial writes, a single atomic replace, links, leftover temporaries, unknown lines and a
 * separate section for view choices.
 */
#include "settings/settings_store.h"

#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "file_test_support.h"
#include "test_support.h"

#include "settings/ini_file.h"

namespace tarvelin {
namespace {

namespace fs = std::filesystem;
using testing::ErrorOf;
using testing::FileSizeLimit;

// The design-time window: 780 x 580 centred on a 1024 x 768 screen.
constexpr WindowRect kDesignRect{122, 94, 902, 674};
// Five addresses and a trailing empty line. A first start, an unusable list section and an emptied
// list all leave the list at these lines.
const std::vector<std::string> kDesignLines = {"http://one.example/",  "http://two.example/",
                                               "http://three.example/", "http://four.example/",
                                               "http://five.example/", ""};

// The main window before it is first shown. Records what the flow applied.
class FakeWindow : public PlacementWindow {
 public:
  // Before any restore: flags 0, shown normal, minimized and maximized positions unset at -1,-1,
  // and the design rectangle.
  WindowPlacement placement{0, kShowNormal, {-1, -1}, {-1, -1}, kDesignRect};
  bool visible = false;
  bool application_minimized = false;
  ScreenSize screen{1024, 768};
  int pixels_per_inch = 96;
  // The maximized position {-4, -4} expected after every restore is the negative of this frame
  // size.
  WindowPoint frame{4, 4};

  // Every placement handed to SetPlacement, in order; Restored and the final-position checks read
  // this list.
  std::vector<WindowPlacement> applied;
  bool centering_disabled = false;
  std::optional<WindowState> state;
  int minimize_posts = 0;

  WindowPlacement GetPlacement() override { return placement; }
  void SetPlacement(const WindowPlacement& p) override {
    applied.push_back(p);
    placement = p;
  }
  bool IsVisible() override { return visible; }
  bool IsApplicationMinimized() override { return application_minimized; }
  ScreenSize PrimaryScreenSize() override { return screen; }
  int PixelsPerInch() override { return pixels_per_inch; }
  WindowPoint FrameSize() override { return frame; }
  void DisableCentering() override { centering_disabled = true; }
  void SetWindowState(WindowState s) override { state = s; }
  void PostMinimize() override { ++minimize_posts; }

  // What the restore applied from the file, before the maximized position
  // that every restore sets last; nullopt when it applied nothing.
  std::optional<WindowPlacement> Restored() const {
    // A single entry is only the final maximized-position call, so nothing came from the file.
    if (applied.size() < 2) return std::nullopt;
    return applied.front();
  }
  // The window as it shows after the restore.
  void Show() {
    visible = true;
    // Maps the state the restore chose to the show command a later close will store: Maximized
    // gives kShowMaximized, and any other state, or none, gives kShowNormal.
    placement.show_cmd = state == WindowState::Maximized ? kShowMaximized : kShowNormal;
  }
};

class FakeList : public AddressLines {
 public:
  // Starts with the design lines, so a restore that leaves the list alone keeps them.
  std::vector<std::string> lines = kDesignLines;
  std::vector<std::string> Lines() override { return lines; }
  void SetLines(const std::vector<std::string>& l) override { lines = l; }
};

// One run of the program: start (restore, show), then quit (close, destroy).
struct Session {
  // storage is declared after window and list, so both already exist when it takes them.
  explicit Session(const fs::path& path) : storage(path, window, list) {}
  void Start() {
    storage.Restore();
    window.Show();
  }
  void Quit() {
    // A close followed by a destroy, as in a normal quit; DestroySavesOnlyWhenTheCloseDidNot shows
    // the destroy then writes nothing more.
    storage.OnWindowClosing();
    storage.OnWindowDestroyed();
  }
  FakeWindow window;
  FakeList list;
  SettingsStore storage;
};

class SettingsFlowTest : public testing::SettingsFileTest {
 protected:
  std::string Stored(const char* section, const std::string& key) const {
    // The "(missing)" default tells an absent key apart from an empty value, such as Item5 of the
    // design list.
    return IniFile(path).ReadString(section, key, "(missing)");
  }
};

// A fresh path restores nothing and creates no file, yet still sets the maximized position with
// the window hidden.
TEST_F(SettingsFlowTest, FirstStartShowsTheDesignAndTheCloseWritesBothSections) {
  Session first(path);
  first.storage.Restore();

  EXPECT_EQ(first.window.Restored(), std::nullopt);
  EXPECT_FALSE(first.window.centering_disabled);
  EXPECT_EQ(first.window.state, WindowState::Normal);
  EXPECT_EQ(first.window.minimize_posts, 0);
  EXPECT_EQ(first.list.lines, kDesignLines);
  ASSERT_EQ(first.window.applied.size(), 1u) << "only the maximized position";
  EXPECT_EQ(first.window.applied[0],
            (WindowPlacement{0, kShowHidden, {-1, -1}, {-4, -4}, kDesignRect}));
  EXPECT_FALSE(fs::exists(path)) << "reading creates nothing";

  first.window.Show();
  first.Quit();

  // Positions are written twice, under a key suffixed with the screen size and under the plain
  // key. ShowCmd=1 comes from Show, and Visible is 0 after a close even though Show made the
  // window visible.
  EXPECT_EQ(Get(),
            "[TMainForm]\n"
            "FormVersion=0\n"
            "Flags=0\n"
            "ShowCmd=1\n"
            "PixelsPerInch=96\n"
            "MinMaxPos(1024x768)=-1,-1,-4,-4\n"
            "MinMaxPos=-1,-1,-4,-4\n"
            "NormPos(1024x768)=122,94,902,674\n"
            "NormPos=122,94,902,674\n"
            "Visible=0\n"
            "\n"
            "[TMainForm.Memo1_Lines]\n"
            "Count=6\n"
            "Item0=http://one.example/\n"
            "Item1=http://two.example/\n"
            "Item2=http://three.example/\n"
            "Item3=http://four.example/\n"
            "Item4=http://five.example/\n"
            "Item5=\n");
  EXPECT_TRUE(first.storage.State().saved);

  Session next(path);
  next.storage.Restore();
  EXPECT_EQ(next.list.lines, kDesignLines);
  ASSERT_TRUE(next.window.Restored());
  EXPECT_EQ(next.window.Restored()->normal_rect, kDesignRect);
  // Centering is turned off only when a placement came from the file.
  EXPECT_TRUE(next.window.centering_disabled);
}

// The defaults describe the design rectangle with unset positions and flags 0, so a row overrides
// only what differs.
struct PlacementRow {
  const char* name;
  std::string form_keys;  // the lines of [TMainForm]
  bool applied;
  WindowRect rect = kDesignRect;
  WindowPoint min{-1, -1};
  WindowPoint max{-1, -1};
  int flags = 0;
};

TEST_F(SettingsFlowTest, PlacementIsAppliedOnlyFromAUsableStoredRectangle) {
  // The screen's suffixed NormPos wins; if it is absent or empty, the plain key is used. Words
  // split on commas and blanks, with runs counting as one, and a missing or invalid word keeps the
  // current window's value: "abc,20,1.5,400" gives {122, 20, 902, 400}. "$", "0x" and "x" mark
  // hex, so "$14" is 20 and "x190" is 400. A rectangle is refused when right is not greater than
  // left. A different PixelsPerInch or FormVersion -1 skips the placement, and an unreadable value
  // of either counts as missing.
  const PlacementRow rows[] = {
      {"nothing stored", "", false},
      {"suffixed NormPos wins", "NormPos(1024x768)=10,20,510,420\nNormPos=30,40,530,440", true, {10, 20, 510, 420}},
      {"screen size never saved: the last save", "NormPos(800x600)=10,20,510,420\nNormPos=30,40,530,440", true,
       {30, 40, 530, 440}},
      {"empty suffixed key: the plain one", "NormPos(1024x768)=\nNormPos=30,40,530,440", true, {30, 40, 530, 440}},
      {"three words: bottom from the current window", "NormPos=10,20,300", true, {10, 20, 300, 674}},
      {"runs of separators count as one", "NormPos= ,,10 ,  20,,300  400 ,", true, {10, 20, 300, 400}},
      {"invalid words: the current window's", "NormPos=abc,20,1.5,400", true, {122, 20, 902, 400}},
      {"hex and negative words", "NormPos=-10,$14,0x200,x190", true, {-10, 20, 512, 400}},
      {"heights are not compared", "NormPos=10,400,300,20", true, {10, 400, 300, 20}},
      {"right equal to left", "NormPos=50,20,50,400", false},
      {"right left of left", "NormPos=500,20,50,400", false},
      {"only MinMaxPos: current rectangle, not centred", "MinMaxPos=-32000,-32000,-4,-4", true, kDesignRect,
       {-32000, -32000}, {-4, -4}},
      {"odd MinMaxPos words, missing ones 0", "MinMaxPos=100  ,, 50 60\nNormPos=10,20,300,400", true,
       {10, 20, 300, 400}, {100, 50}, {60, 0}},
      {"stored flags", "Flags=2\nNormPos=10,20,300,400", true, {10, 20, 300, 400}, {-1, -1}, {-1, -1}, 2},
      {"other PixelsPerInch", "PixelsPerInch=120\nNormPos=10,20,300,400", false},
      {"same PixelsPerInch in hex", "PixelsPerInch=$60\nNormPos=10,20,300,400", true, {10, 20, 300, 400}},
      {"invalid PixelsPerInch counts as missing", "PixelsPerInch=many\nNormPos=10,20,300,400", true,
       {10, 20, 300, 400}},
      {"FormVersion -1 disables the restore", "FormVersion=-1\nNormPos=10,20,300,400", false},
      {"FormVersion 0x10 is 16", "FormVersion=0x10\nNormPos=10,20,300,400", true, {10, 20, 300, 400}},
      {"FormVersion abc counts as missing", "FormVersion=abc\nNormPos=10,20,300,400", true, {10, 20, 300, 400}},
  };
  for (const PlacementRow& row : rows) {
    SCOPED_TRACE(row.name);
    Put("[TMainForm]\n" + row.form_keys + "\n");
    Session session(path);
    session.storage.Restore();

    EXPECT_EQ(session.window.centering_disabled, row.applied);
    if (row.applied) {
      // The expected placement keeps kShowHidden, because the file's show command is turned into a
      // window state rather than applied here.
      EXPECT_EQ(session.window.Restored(), (WindowPlacement{row.flags, kShowHidden, row.min, row.max, row.rect}));
    } else {
      EXPECT_EQ(session.window.Restored(), std::nullopt);
    }
    // Whatever was applied, the maximized position is set last.
    ASSERT_FALSE(session.window.applied.empty());
    EXPECT_EQ(session.window.applied.back().max_position, (WindowPoint{-4, -4}));
    EXPECT_EQ(session.window.applied.back().show_cmd, kShowHidden) << "a restore never shows the window";
    // restored is set whether or not a placement was applied.
    EXPECT_TRUE(session.storage.State().restored);
  }
}

TEST_F(SettingsFlowTest, ShowCmdGivesTheStartState) {
  struct Row {
    const char* stored;  // nullptr: no key
    WindowState state;
    bool minimize;
  };
  // 3, also written 0x3, maximizes. 2, 6 and 7 leave the window normal but post one minimize.
  // Every other value, negative, non-numeric or missing gives a normal window without a minimize.
  for (const Row& row : {Row{"1", WindowState::Normal, false}, Row{"5", WindowState::Normal, false},
                         Row{"9", WindowState::Normal, false}, Row{"2", WindowState::Normal, true},
                         Row{"6", WindowState::Normal, true}, Row{"7", WindowState::Normal, true},
                         Row{"3", WindowState::Maximized, false}, Row{"0x3", WindowState::Maximized, false},
                         Row{"0", WindowState::Normal, false}, Row{"4", WindowState::Normal, false},
                         Row{"8", WindowState::Normal, false}, Row{"10", WindowState::Normal, false},
                         Row{"-3", WindowState::Normal, false}, Row{"max", WindowState::Normal, false},
                         Row{nullptr, WindowState::Normal, false}}) {
    SCOPED_TRACE(row.stored ? row.stored : "(missing)");
    // A null row writes the section without a ShowCmd key.
    Put(row.stored ? std::string("[TMainForm]\nShowCmd=") + row.stored + "\n" : "[TMainForm]\n");
    Session session(path);
    session.storage.Restore();
    EXPECT_EQ(session.window.state, row.state);
    EXPECT_EQ(session.window.minimize_posts, row.minimize ? 1 : 0);
  }
}

TEST_F(SettingsFlowTest, AddressListComesFromCountAndItems) {
  struct Row {
    const char* name;
    std::string lines_keys;  // the lines of [TMainForm.Memo1_Lines]
    std::vector<std::string> expected;
  };
  // Count must read as a positive number, after trimming blanks and one pair of quotes, with "$"
  // for hex, or the design lines stay. Items up to Count are read, missing ones become empty and
  // later ones are ignored. Key names match in any case. A value loses one pair of quotes only
  // when both ends match, so ""q"" gives "q" and "half stays as it is.
  const Row rows[] = {
      {"no section", "", kDesignLines},
      {"Count 3 with only Item0", "Count=3\nItem0=http://a.example/", {"http://a.example/", "", ""}},
      {"Count missing", "Item0=http://a.example/", kDesignLines},
      {"Count 0", "Count=0\nItem0=http://a.example/", kDesignLines},
      {"Count negative", "Count=-2\nItem0=http://a.example/", kDesignLines},
      {"Count no number", "Count=two\nItem0=http://a.example/", kDesignLines},
      {"Count empty", "Count=\nItem0=http://a.example/", kDesignLines},
      {"Count with blanks at both ends", "Count=  2 \t\nItem0=a\nItem1=b", {"a", "b"}},
      {"Count in hex", "Count=$2\nItem0=a\nItem1=b", {"a", "b"}},
      {"Count in quotes", "Count=\"2\"\nItem0=a\nItem1=b", {"a", "b"}},
      {"items beyond Count ignored", "Count=1\nItem0=a\nItem1=b", {"a"}},
      {"names in any case", "count=2\nITEM1=b\nitem0=a", {"a", "b"}},
      {"one pair of quotes removed", "Count=3\nItem0=\"\"q\"\"\nItem1='s'\nItem2=\"half", {"\"q\"", "s", "\"half"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Put("[TMainForm.Memo1_Lines]\n" + row.lines_keys + "\n");
    Session session(path);
    session.storage.Restore();
    EXPECT_EQ(session.list.lines, row.expected);
  }
}

// With the largest int as Count, the list stops at kMaxRestoredLines; Item0 is read, and every
// missing item after it is empty.
TEST_F(SettingsFlowTest, AHugeCountIsCappedInsteadOfHangingTheStart) {
  Put("[TMainForm.Memo1_Lines]\nCount=2147483647\nItem0=http://a.example/\n");
  Session session(path);
  auto begin = std::chrono::steady_clock::now();
  session.storage.Restore();
  // The time bound is loose; the size check below is what proves the cap.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
  ASSERT_EQ(session.list.lines.size(), static_cast<std::size_t>(kMaxRestoredLines));
  EXPECT_EQ(session.list.lines.front(), "http://a.example/");
  EXPECT_EQ(session.list.lines.back(), "");
}

// A PixelsPerInch mismatch skips the placement, but ShowCmd=3 still maximizes and the list is
// still read.
TEST_F(SettingsFlowTest, OtherPixelsPerInchSkipsOnlyThePlacement) {
  Put("[TMainForm]\nPixelsPerInch=144\nShowCmd=3\nNormPos=10,20,300,400\n"
      "[TMainForm.Memo1_Lines]\nCount=1\nItem0=http://a.example/\n");
  Session session(path);
  session.storage.Restore();
  EXPECT_EQ(session.window.Restored(), std::nullopt);
  EXPECT_FALSE(session.window.centering_disabled);
  EXPECT_EQ(session.window.state, WindowState::Maximized);
  EXPECT_EQ(session.list.lines, (std::vector<std::string>{"http://a.example/"}));
}

// FormVersion -1 skips the whole restore, even the window state, and the close then writes the
// current design values over the file.
TEST_F(SettingsFlowTest, NegativeFormVersionRestoresNothingAndTheCloseRewritesTheFile) {
  Put("[TMainForm]\nFormVersion=-1\nShowCmd=3\nNormPos=10,20,300,400\n"
      "[TMainForm.Memo1_Lines]\nCount=1\nItem0=http://old.example/\n");
  Session session(path);
  session.Start();

  EXPECT_EQ(session.window.Restored(), std::nullopt);
  EXPECT_EQ(session.window.state, std::nullopt) << "the state is not touched";
  EXPECT_EQ(session.list.lines, kDesignLines);
  EXPECT_EQ(session.window.applied.size(), 1u) << "the maximized position is still set";
  EXPECT_TRUE(session.storage.State().restored);

  session.Quit();
  EXPECT_EQ(Stored(kWindowSection, "FormVersion"), "0");
  EXPECT_EQ(Stored(kWindowSection, "ShowCmd"), "1");
  EXPECT_EQ(Stored(kWindowSection, "NormPos"), "122,94,902,674");
  EXPECT_EQ(Stored(kAddressListSection, "Count"), "6");
  EXPECT_EQ(Stored(kAddressListSection, "Item0"), "http://one.example/");
}

// A value with the same quote at both ends is written inside an extra pair of double quotes, so
// the one-pair removal on reading gives it back. "left only has a quote at one end and is written
// as it is. The 3000-character address comes back cut to kMaxIniValueLength.
TEST_F(SettingsFlowTest, ListAndWindowSurviveARestart) {
  const std::string long_address = "http://long.example/?q=" + std::string(300, 'x');
  const std::string too_long = "http://too-long.example/?q=" + std::string(3000, 'y');
  Session first(path);
  first.Start();
  first.list.lines = {"\"double\"", "'single'", "\"left only", long_address, "", too_long, "'"};
  // The flag for restoring to maximized, saved with a maximized window, comes back as the flags
  // and as the Maximized start state.
  first.window.placement = {kPlacementRestoreToMaximized, kShowMaximized, {-1, -1}, {-4, -4}, {50, 60, 850, 700}};
  first.Quit();

  EXPECT_EQ(Stored(kAddressListSection, "Count"), "7");
  EXPECT_NE(Get().find("\nItem0=\"\"double\"\"\nItem1=\"'single'\"\nItem2=\"left only\n"), std::string::npos)
      << Get();
  EXPECT_NE(Get().find("\nItem6=\"'\"\n"), std::string::npos);

  Session next(path);
  next.storage.Restore();
  EXPECT_EQ(next.list.lines, (std::vector<std::string>{"\"double\"", "'single'", "\"left only", long_address, "",
                                                       too_long.substr(0, kMaxIniValueLength), "'"}));
  ASSERT_TRUE(next.window.Restored());
  EXPECT_EQ(next.window.Restored()->normal_rect, (WindowRect{50, 60, 850, 700}));
  EXPECT_EQ(next.window.Restored()->flags, kPlacementRestoreToMaximized);
  EXPECT_EQ(next.window.state, WindowState::Maximized);
}

// Each save writes the suffixed key for its screen and the plain key. A screen with no key of its
// own, here 1280x1024, takes the plain key, which holds the last save, from 1920x1080.
TEST_F(SettingsFlowTest, EachScreenSizeKeepsItsOwnPlacement) {
  auto run = [&](ScreenSize screen, WindowRect rect) {
    Session session(path);
    session.window.screen = screen;
    session.Start();
    session.window.placement.normal_rect = rect;
    session.Quit();
  };
  run({1024, 768}, {10, 10, 500, 400});
  run({1920, 1080}, {100, 100, 1500, 900});

  EXPECT_EQ(Stored(kWindowSection, "NormPos(1024x768)"), "10,10,500,400");
  EXPECT_EQ(Stored(kWindowSection, "NormPos(1920x1080)"), "100,100,1500,900");
  EXPECT_EQ(Stored(kWindowSection, "NormPos"), "100,100,1500,900");

  struct Row {
    ScreenSize screen;
    WindowRect expected;
  };
  for (const Row& row : {Row{{1024, 768}, {10, 10, 500, 400}}, Row{{1920, 1080}, {100, 100, 1500, 900}},
                         Row{{1280, 1024}, {100, 100, 1500, 900}}}) {
    SCOPED_TRACE(ScreenSizeSuffix(row.screen));
    Session session(path);
    session.window.screen = row.screen;
    session.storage.Restore();
    ASSERT_TRUE(session.window.Restored());
    EXPECT_EQ(session.window.Restored()->normal_rect, row.expected);
  }
}

// ShowCmd stores the window's show command, except that a minimized program stores 2 whatever the
// window's state.
TEST_F(SettingsFlowTest, StoredShowCmdFollowsTheWindowAndAMinimizedProgram) {
  struct Row {
    int show_cmd;
    bool application_minimized;
    const char* stored;
  };
  for (const Row& row : {Row{kShowNormal, false, "1"}, Row{kShowMaximized, false, "3"},
                         Row{kShowMinimized, false, "2"}, Row{kShowNormal, true, "2"},
                         Row{kShowMaximized, true, "2"}}) {
    SCOPED_TRACE(std::to_string(row.show_cmd) + (row.application_minimized ? " minimized program" : ""));
    // The file is removed for each row, so every session starts from the design and only the row's
    // values differ.
    fs::remove(path);
    Session session(path);
    session.Start();
    session.window.placement.show_cmd = row.show_cmd;
    session.window.application_minimized = row.application_minimized;
    session.Quit();
    EXPECT_EQ(Stored(kWindowSection, "ShowCmd"), row.stored);
  }
}

// A shorter list rewrites its whole section, so no Item2 to Item5 stay behind. An empty list
// removes the section entirely, and the next start falls back to the design lines.
TEST_F(SettingsFlowTest, ShorterOrEmptiedListLeavesNoStaleItems) {
  Session first(path);
  first.Start();
  first.Quit();
  ASSERT_EQ(Stored(kAddressListSection, "Item5"), "");

  Session shorter(path);
  shorter.Start();
  shorter.list.lines = {"http://a.example/", "http://b.example/"};
  shorter.Quit();
  const std::string file = Get();
  EXPECT_TRUE(file.ends_with("\n\n[TMainForm.Memo1_Lines]\nCount=2\nItem0=http://a.example/\n"
                             "Item1=http://b.example/\n"))
      << file;
  EXPECT_EQ(file.find("Item2"), std::string::npos);

  Session emptied(path);
  emptied.Start();
  emptied.list.lines.clear();
  emptied.Quit();
  EXPECT_EQ(Get().find("Memo1_Lines"), std::string::npos);
  EXPECT_EQ(Get().find("Count"), std::string::npos);
  EXPECT_TRUE(Get().ends_with("Visible=0\n"));

  Session next(path);
  next.storage.Restore();
  EXPECT_EQ(next.list.lines, kDesignLines);
}

TEST_F(SettingsFlowTest, DestroySavesOnlyWhenTheCloseDidNot) {
  Session closed(path);
  closed.Start();
  closed.storage.OnWindowClosing();
  // The file is replaced between close and destroy, so an unchanged file proves the destroy wrote
  // nothing after the close had saved.
  Put("left alone\n");
  closed.storage.OnWindowDestroyed();
  EXPECT_EQ(Get(), "left alone\n");

  fs::remove(path);
  Session destroyed(path);
  destroyed.Start();
  destroyed.storage.OnWindowDestroyed();
  // A save made only at destroy stores Visible=1, unlike the 0 written at close, and clears
  // saving_on_destroy once it is done.
  EXPECT_EQ(Stored(kWindowSection, "Visible"), "1");
  EXPECT_TRUE(destroyed.storage.State().saved);
  EXPECT_FALSE(destroyed.storage.State().saving_on_destroy);

  // A window that never restored would overwrite the file with its design.
  fs::remove(path);
  Session never_shown(path);
  never_shown.Quit();
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(SettingsFlowTest, RefusedWriteIsReportedAtCloseAndAgainAtDestroy) {
  // A folder that does not exist stands for one the user may not write to.
  Session session(dir / "missing" / "TARVELIN.INI");
  session.Start();

  // ErrorOf catches the text of the error each step raises. The close and the destroy both raise
  // it, and saved stays false.
  EXPECT_EQ(ErrorOf([&] { session.storage.OnWindowClosing(); }),
            "nach TARVELIN.INI kann nicht geschrieben werden");
  EXPECT_FALSE(session.storage.State().saved);
  EXPECT_EQ(ErrorOf([&] { session.storage.OnWindowDestroyed(); }), "nach TARVELIN.INI kann nicht geschrieben werden");
  EXPECT_FALSE(session.storage.State().saved);
  EXPECT_FALSE(session.storage.State().saving_on_destroy);
}

TEST_F(SettingsFlowTest, RefusedWritePartWayLeavesTheOldFileWhole) {
  const std::string old_file = "[TMainForm]\nFormVersion=0\nNormPos=10,20,300,400\n"
                               "[TMainForm.Memo1_Lines]\nCount=1\nItem0=http://keep.example/\n";
  Put(old_file);
  Session session(path);
  session.Start();
  // Six items of over a hundred characters each make the new file larger than the limit below.
  session.list.lines.assign(6, "http://address.example/" + std::string(100, 'a'));
  {
    // Room for the window's section and a few items, not for all six.
    FileSizeLimit full_disk(600);
    EXPECT_EQ(ErrorOf([&] { session.storage.OnWindowClosing(); }),
              "nach TARVELIN.INI kann nicht geschrieben werden");
  }
  EXPECT_FALSE(session.storage.State().saved);
  // The old file is untouched and its directory holds no other entry, so the failed write left
  // nothing behind. Once the limit ends with its block, the destroy writes the whole list.
  EXPECT_EQ(Get(), old_file);
  EXPECT_EQ(EntriesInDir(), 1u) << "no temporary file left";

  session.storage.OnWindowDestroyed();
  EXPECT_EQ(Stored(kWindowSection, "Visible"), "1");
  EXPECT_EQ(Stored(kAddressListSection, "Count"), "6");
  EXPECT_EQ(Stored(kAddressListSection, "Item5"), session.list.lines[5]);
}

// Counts how often a file of that name is replaced in a folder: an atomic
// replace ends with a rename into its place.
class ReplaceCounter {
 public:
  // IN_NONBLOCK makes read fail once the queue is empty, which ends the loop in Count instead of
  // blocking.
  explicit ReplaceCounter(const fs::path& dir) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO);
  }
  ~ReplaceCounter() { ::close(fd_); }
  // The total accumulates in count_, so a second call adds to what an earlier one saw.
  int Count(const std::string& name) {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // Events with no name carry len 0 and are skipped; each event is its header plus len name
        // bytes, which is how the offset advances.
        if (event->len > 0 && name == event->name) ++count_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count_;
  }

 private:
  int fd_;
  int count_ = 0;
};

TEST_F(SettingsFlowTest, ClosingWritesTheFileOnceHoweverLongTheList) {
  // One write per key made the close grow with the square of the list.
  Put("[TMainForm]\nFormVersion=0\n; the user's\n[Extra]\nKept=yes\n");
  Session session(path);
  session.Start();
  session.list.lines.clear();
  // 2000 addresses plus an empty line, written by a single rename into place.
  for (int i = 0; i < 2000; ++i) session.list.lines.push_back("http://host" + std::to_string(i) + ".example/");
  session.list.lines.push_back("");

  ReplaceCounter counter(dir);
  session.Quit();
  EXPECT_EQ(counter.Count("TARVELIN.INI"), 1);

  const std::string file = Get();
  // Keys the section lacks are added after its existing ones and ahead of the user's comment line.
  // The list section is appended after the foreign [Extra] section, with a blank line before it.
  EXPECT_TRUE(file.starts_with("[TMainForm]\nFormVersion=0\nFlags=0\n")) << file.substr(0, 200);
  EXPECT_NE(file.find("Visible=0\n; the user's\n[Extra]\nKept=yes\n\n[TMainForm.Memo1_Lines]\nCount=2001\n"
                      "Item0=http://host0.example/\nItem1=http://host1.example/\n"),
            std::string::npos)
      << file.substr(0, 600);
  EXPECT_TRUE(file.ends_with("\nItem1999=http://host1999.example/\nItem2000=\n"));

  Session next(path);
  next.storage.Restore();
  EXPECT_EQ(next.list.lines, session.list.lines);
}

TEST_F(SettingsFlowTest, AReadOnlyFileIsReportedAtCloseAndDestroyAndKept) {
  const std::string frozen = "[TMainForm]\nFormVersion=0\nNormPos=10,20,300,400\n"
                             "[TMainForm.Memo1_Lines]\nCount=1\nItem0=http://frozen.example/\n";
  Put(frozen);
  // The mode only binds an ordinary user, hence RunAsOrdinaryUser; the file must still read as it
  // was and its directory hold no temporary.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  testing::RunAsOrdinaryUser(dir, [&] {
    Session session(path);
    session.Start();
    EXPECT_EQ(session.list.lines, (std::vector<std::string>{"http://frozen.example/"}));
    session.list.lines = {"http://changed.example/"};
    EXPECT_EQ(ErrorOf([&] { session.storage.OnWindowClosing(); }),
              "nach TARVELIN.INI kann nicht geschrieben werden");
    EXPECT_EQ(ErrorOf([&] { session.storage.OnWindowDestroyed(); }), "nach TARVELIN.INI kann nicht geschrieben werden");
    EXPECT_EQ(Get(), frozen);
    EXPECT_EQ(EntriesInDir(), 1u);
  });
}

TEST_F(SettingsFlowTest, SettingsKeptBehindALinkAreSavedThroughIt) {
  fs::create_directories(dir / "dotfiles");
  WriteFile(dir / "dotfiles" / "tarvelin.ini", "[TMainForm.Memo1_Lines]\nCount=1\nItem0=http://linked.example/\n");
  fs::create_symlink(dir / "dotfiles" / "tarvelin.ini", path);
  Session session(path);
  session.Start();
  EXPECT_EQ(session.list.lines, (std::vector<std::string>{"http://linked.example/"}));
  session.list.lines = {"http://changed.example/"};
  session.Quit();

  // The link stays a link, and the new content lands in the file it leads to.
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_NE(ReadFile(dir / "dotfiles" / "tarvelin.ini").find("Item0=http://changed.example/\n"), std::string::npos);
}

TEST_F(SettingsFlowTest, TemporariesOfAnInterruptedSaveAreRemovedAtTheNextStart) {
  // Both beside the link and beside the file it leads to.
  fs::create_directories(dir / "dotfiles");
  fs::create_symlink(dir / "dotfiles" / "TARVELIN.INI", path);
  // The timestamps are set a day back, which marks these files as leftovers; the file written just
  // below keeps a current time and is kept.
  const std::time_t long_ago = std::time(nullptr) - 24 * 3600;
  const utimbuf old_times{long_ago, long_ago};
  for (const fs::path& leftover : {dir / ".tarvelin-Ab12Cd", dir / "dotfiles" / ".tarvelin-Xy34Zw"}) {
    WriteFile(leftover, "[TMainForm]\n");
    ASSERT_EQ(::utime(leftover.c_str(), &old_times), 0);
  }
  // A save of another copy of the program, running now.
  WriteFile(dir / ".tarvelin-Now123", "[TMainForm]\n");

  Session session(path);
  session.storage.Restore();

  EXPECT_FALSE(fs::exists(dir / ".tarvelin-Ab12Cd"));
  EXPECT_FALSE(fs::exists(dir / "dotfiles" / ".tarvelin-Xy34Zw"));
  EXPECT_TRUE(fs::exists(dir / ".tarvelin-Now123"));
}

TEST_F(SettingsFlowTest, AFileThatIsNotReadIsReportedAtTheStartAndNeverOverwritten) {
  // A FIFO at the settings path: Restore raises SettingsReadError, yet the window still gets its
  // design values and maximized position, and the close refuses to write, so the FIFO remains.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  testing::RunAsOrdinaryUser(dir, [&] {
    Session session(path);
    std::string error = "(no error)";
    try {
      session.storage.Restore();
    } catch (const SettingsReadError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, "TARVELIN.INI wird nicht gelesen: keine gewöhnliche Datei");
    // The window opens with its design values.
    EXPECT_EQ(session.list.lines, kDesignLines);
    EXPECT_EQ(session.window.state, WindowState::Normal);
    EXPECT_EQ(session.window.applied.size(), 1u) << "the maximized position is still set";
    session.window.Show();
    EXPECT_EQ(ErrorOf([&] { session.storage.OnWindowClosing(); }),
              "nach TARVELIN.INI kann nicht geschrieben werden");
  }, 10);
  EXPECT_TRUE(fs::is_fifo(path));
}

// Comments, lines that are no setting and foreign sections keep their place through a save, and
// missing keys such as Visible are added.
TEST_F(SettingsFlowTest, LinesTheProgramDoesNotKnowSurviveASave) {
  Put("; written by hand\n[TMainForm]\nthis line is no setting\nNormPos=10,20,300,400\n"
      "[Extra]\nKept=yes\n");
  Session session(path);
  session.Start();
  session.Quit();
  const std::string file = Get();
  EXPECT_TRUE(file.starts_with("; written by hand\n[TMainForm]\nthis line is no setting\nNormPos=10,20,300,400\n"))
      << file;
  EXPECT_NE(file.find("[Extra]\nKept=yes\n"), std::string::npos) << file;
  EXPECT_EQ(Stored(kWindowSection, "Visible"), "0");
}

}  // namespace
}  // namespace tarvelin

namespace tarvelin {
namespace {

// The pages' choices as the window keeps them.
class FakeChoices : public SettingsSection {
 public:
  // Two choices with their current values. SetChoice changes only a key already listed, so a key
  // of the file such as Neuer is ignored.
  std::vector<std::pair<std::string, std::string>> values{{"Zeitraum", "7 Tage"}, {"Spalten", ""}};
  std::vector<std::pair<std::string, std::string>> Choices() override { return values; }
  void SetChoice(const std::string& key, const std::string& value) override {
    for (auto& [k, v] : values)
      if (k == key) v = value;
  }
};

// Choices are read from kViewSection and written back exactly, blanks included, while keys of that
// section the program does not list stay in the file.
TEST_F(SettingsFlowTest, ThePagesChoicesComeBackFromASectionOfTheirOwn) {
  const std::string others =
      "[TMainForm]\nFormVersion=0\nVisible=0\n\n[TMainForm.Memo1_Lines]\nCount=1\nItem0=http://a.example/\n\n"
      "[Tarvelin.Ansicht]\nZeitraum=30 Tage\nNeuer=bleibt\n";
  Put(others);
  Session first(path);
  FakeChoices choices;
  // The choices are registered before Start, since Start runs the restore that fills them.
  first.storage.SetViewChoices(choices);
  first.Start();
  EXPECT_EQ(choices.values[0].second, "30 Tage");
  EXPECT_EQ(choices.values[1].second, "") << "a choice the file does not hold keeps its value";

  choices.values[0].second = " alles ";
  first.Quit();

  EXPECT_EQ(Stored(kViewSection, "Zeitraum"), " alles ") << "kept exactly, blanks included";
  EXPECT_EQ(Stored(kViewSection, "Neuer"), "bleibt") << "a key of another version stays";
  EXPECT_EQ(Stored(kAddressListSection, "Item0"), "http://a.example/");
  Session next(path);
  FakeChoices read_back;
  next.storage.SetViewChoices(read_back);
  next.Start();
  EXPECT_EQ(read_back.values[0].second, " alles ");
}

}  // namespace
}  // namespace tarvelin

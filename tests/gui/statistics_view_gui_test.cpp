// The Statistik page's columns: what it shows at the window's default size,
// the Standort column, the heading's menu and the remembered choice, and
// sorting by every column.
#include <glib.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../record_builder.h"
#include "gui_fixture.h"
#include "widgets/statistics_view.h"

namespace tarvelin::testing {
namespace {

using ::testing::ElementsAre;

// Times that sort as text, so that the Zeitpunkt column can be checked.
std::string SortableTime(const LocalDateTime& t) {
  // The 32-character buffer holds the 19-character "YYYY-MM-DD hh:mm:ss" form and its terminator.
  // Zero-padding makes text order equal time order: "2025-03-04 09:00:00" sorts before "2025-03-04
  // 13:00:00".
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

// Only visible columns are listed, in the table's column order, so expectations read left to right
// as a user sees them.
std::vector<std::string> VisibleTitles(Gtk::TreeView& table) {
  std::vector<std::string> titles;
  for (Gtk::TreeViewColumn* column : table.get_columns())
    if (column->get_visible()) titles.push_back(column->get_title().raw());
  return titles;
}

// Matches the raw title exactly and returns the first such column, or nullptr if none matches;
// callers either assert on the result or dereference it directly.
Gtk::TreeViewColumn* ColumnTitled(Gtk::TreeView& table, const std::string& title) {
  for (Gtk::TreeViewColumn* column : table.get_columns())
    if (column->get_title().raw() == title) return column;
  return nullptr;
}

// Children that are not check items fail the dynamic_cast and are skipped, so a plain menu item
// with the same label is never returned.
Gtk::CheckMenuItem* MenuItem(Gtk::Menu& menu, const std::string& label) {
  for (Gtk::Widget* child : menu.get_children()) {
    auto* item = dynamic_cast<Gtk::CheckMenuItem*>(child);
    if (item && item->get_label().raw() == label) return item;
  }
  return nullptr;
}

// A right click on a column's heading, handed to GTK as the X server
// hands it on: to the heading's own input window, from where GTK passes
// it through the table and the heading as it would a user's click.
void RightClick(Gtk::Widget& heading) {
  // The heading's window has child input windows, and the one whose user data is the heading
  // widget is where GTK expects the press; if several match, the loop keeps the last.
  GdkWindow* target = nullptr;
  for (GList* child = gdk_window_peek_children(heading.get_window()->gobj()); child; child = child->next) {
    gpointer owner = nullptr;
    gdk_window_get_user_data(GDK_WINDOW(child->data), &owner);
    if (owner == heading.gobj()) target = GDK_WINDOW(child->data);
  }
  // An ASSERT in a void helper leaves only this helper; the calling test goes on, marked as
  // failed.
  ASSERT_NE(target, nullptr) << "the heading has an input window of its own";
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  // gdk_event_free drops the event's reference to its window, so the event takes its own reference
  // here.
  event->button.window = GDK_WINDOW(g_object_ref(target));
  event->button.button = GDK_BUTTON_SECONDARY;
  event->button.x = 5;
  event->button.y = 5;
  event->button.time = GDK_CURRENT_TIME;
  // GTK looks up the device of a button event while handling it, so the default seat's pointer is
  // attached.
  gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  // Dispatches at once, as the main loop would for a real event, so the menu can open before
  // RightClick returns.
  gtk_main_do_event(event);
  gdk_event_free(event);
}

class StatisticsViewGuiTest : public ::testing::Test {
 protected:
  // The window is shown and the loop turned before each test, so columns have buttons and windows
  // that the clicks below can reach.
  void SetUp() override {
    window.set_default_size(780, 400);
    window.add(view);
    window.show_all();
    RunFor(20);
  }

  Gtk::Window window;
  // The view formats times with this function, so the Zeitpunkt cells are the sortable form above.
  StatisticsView view{SortableTime};
};

TEST_F(StatisticsViewGuiTest, TheStandortColumnStandsWhileTheRowsComeFromSeveralSites) {
  Gtk::TreeViewColumn* site = ColumnTitled(view.Table(), "Standort");
  ASSERT_NE(site, nullptr);
  view.Add(RecordBuilder("http://a.example/", March2025(4, 9, 0)).Loaded(100));
  // A site-less record alone counts as no site, so the address stays the row's first text.
  EXPECT_FALSE(site->get_visible()) << "records without a site: the table as before";
  EXPECT_EQ(view.ShownRows().at(0).at(0), "http://a.example/");

  view.Add(RecordBuilder("http://a.example/", March2025(4, 9, 1)).FromSite("Berlin").Loaded(200));
  EXPECT_TRUE(site->get_visible());
  EXPECT_EQ(VisibleTitles(view.Table()).front(), "Standort") << "first, before the address";
  const auto rows = view.ShownRows();
  ASSERT_EQ(rows.size(), 2u);
  // With the site column a row has 13 texts, without it 12 (see below). The row's length follows
  // this column's visibility, unlike a choice made in the headings menu.
  ASSERT_EQ(rows[0].size(), 13u) << "the site's text leads the row";
  EXPECT_EQ(rows[0][0], "–") << "no site";
  EXPECT_EQ(rows[0][1], "http://a.example/");
  EXPECT_EQ(rows[0][2], "1") << "loads";
  EXPECT_EQ(rows[0][12], "2025-03-04 09:00:00");
  EXPECT_EQ(rows[1][0], "Berlin");
  EXPECT_EQ(rows[1][1], "http://a.example/");

  const MeasurementRecord berlin = RecordBuilder("http://a.example/", March2025(4, 9, 0)).FromSite("Berlin").Loaded(1);
  const MeasurementRecord also_berlin = RecordBuilder("http://b.example/", March2025(4, 9, 0)).FromSite("Berlin");
  // Show replaces the rows with exactly these records: two records from the same named site give a
  // single site.
  view.Show({&berlin, &also_berlin});
  EXPECT_FALSE(site->get_visible()) << "one site, if a named one, needs no column";
  EXPECT_EQ(view.ShownRows().at(0).size(), 12u);

  const MeasurementRecord koeln = RecordBuilder("http://a.example/", March2025(4, 9, 0)).FromSite("Köln").Loaded(1);
  view.Show({&berlin, &koeln});
  EXPECT_TRUE(site->get_visible());
  // Reset clears the rows and with them the reason for the column.
  view.Reset();
  EXPECT_FALSE(site->get_visible());
}

TEST_F(StatisticsViewGuiTest, TheHeadingsMenuHidesAndShowsColumnsAndTheChoiceIsKeptAsText) {
  view.Add(RecordBuilder("http://a.example/", March2025(4, 9, 0)).Loaded(100));
  // Kept to show later that hiding columns through the menu does not change a row's texts.
  const std::size_t row_length = view.ShownRows().at(0).size();
  // Titles appear in column order in a short form: "Maximum" for "Maximum (s)", "Seite geladen"
  // for "Seite geladen, Median (s)". Standort is not listed, because its visibility follows the
  // sites, not this choice.
  EXPECT_EQ(view.HiddenColumnsText(),
            "Ladevorgänge, Abgebrochen, Fehlgeschlagen, Maximum, Seite geladen, Erste Anzeige, Zeitpunkt");

  Gtk::Widget* heading = ColumnTitled(view.Table(), "Median (s)")->get_button();
  ASSERT_NE(heading, nullptr);
  Gtk::Menu& menu = view.ColumnMenu();
  RightClick(*heading);
  // The menu pops up asynchronously, so the test polls until it is mapped.
  EXPECT_TRUE(RunUntil([&] { return menu.get_mapped(); }, 5)) << "a right click on a heading opens the menu";
  std::vector<std::string> items;
  for (Gtk::Widget* child : menu.get_children())
    if (child->get_visible()) items.push_back(dynamic_cast<Gtk::MenuItem&>(*child).get_label().raw());
  EXPECT_THAT(items, ElementsAre("Adresse", "Ladevorgänge", "Abgebrochen", "Fehlgeschlagen", "Erfolgsquote",
                                 "Median (s)", "90. Perzentil (s)", "Maximum (s)", "Seite geladen, Median (s)",
                                 "Erste Anzeige, Median (s)", "Letztes Ergebnis", "Zeitpunkt"));
  EXPECT_FALSE(MenuItem(menu, "Adresse")->get_sensitive()) << "the address is always shown";
  EXPECT_TRUE(MenuItem(menu, "Median (s)")->get_active());
  EXPECT_FALSE(MenuItem(menu, "Ladevorgänge")->get_active());

  // Activating a check item toggles it: Ladevorgänge goes from hidden to shown, Median from shown
  // to hidden.
  MenuItem(menu, "Ladevorgänge")->activate();
  MenuItem(menu, "Median (s)")->activate();
  menu.popdown();
  EXPECT_THAT(VisibleTitles(view.Table()),
              ElementsAre("Adresse", "Ladevorgänge", "Erfolgsquote", "90. Perzentil (s)", "Letztes Ergebnis"));
  // Median joins the text in column order, not in the order of the clicks.
  EXPECT_EQ(view.HiddenColumnsText(),
            "Abgebrochen, Fehlgeschlagen, Median, Maximum, Seite geladen, Erste Anzeige, Zeitpunkt");
  EXPECT_EQ(view.ShownRows().at(0).size(), row_length) << "a row's texts do not depend on the choice";

  // The menu key on a heading opens it too.
  gboolean handled = FALSE;
  // The signal's boolean return value reports whether a handler opened the menu.
  g_signal_emit_by_name(heading->gobj(), "popup-menu", &handled);
  EXPECT_TRUE(handled);
  EXPECT_TRUE(RunUntil([&] { return menu.get_mapped(); }, 5));
  menu.popdown();

  // The text brings the choice back in another view, as the settings file would.
  StatisticsView restored{SortableTime};
  // The text alone must restore both the columns and the menu's ticks in a fresh view.
  restored.SetHiddenColumnsText(view.HiddenColumnsText());
  EXPECT_EQ(VisibleTitles(restored.Table()), VisibleTitles(view.Table()));
  EXPECT_EQ(restored.HiddenColumnsText(), view.HiddenColumnsText());
  EXPECT_TRUE(MenuItem(restored.ColumnMenu(), "Ladevorgänge")->get_active()) << "the menu says what is shown";

  struct Row {
    const char* text;
    const char* hidden;
  };
  // Each input's expected result: an empty text hides nothing; names are put in column order;
  // spaces are trimmed; empty entries, unknown names and Adresse are dropped; "zeitpunkt" in lower
  // case and the long title "Median (s)" match nothing.
  const Row rows[] = {
      {"", ""},
      {"Zeitpunkt,Ladevorgänge", "Ladevorgänge, Zeitpunkt"},
      {" Adresse , Zeitpunkt ,, Unbekannt", "Zeitpunkt"},
      {"zeitpunkt, Median (s)", ""},
  };
  for (const Row& row : rows) {
    restored.SetHiddenColumnsText(row.text);
    EXPECT_EQ(restored.HiddenColumnsText(), row.hidden) << row.text;
    // In every case the address column stays visible, whatever the text asked.
    EXPECT_TRUE(ColumnTitled(restored.Table(), "Adresse")->get_visible()) << row.text;
  }
}

TEST_F(StatisticsViewGuiTest, AClickOnTheLastResultShowsItsPicture) {
  TempDir dir;
  // An 80 by 60 image written as PNG; a height of 60 later shows that the picture really came from
  // this file.
  Glib::RefPtr<Gdk::Pixbuf> blue = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 80, 60);
  blue->fill(0x1e90ffff);
  blue->save(dir.File("bild.png"), "png");
  // Maps a record's snapshot name to a file in the temporary folder.
  view.SetPicturePath([&dir](const std::string& name) { return dir.File(name); });
  view.Add(RecordBuilder("http://fine.example/", March2025(4, 9, 0)).Loaded(100));
  MeasurementRecord failed =
      RecordBuilder("http://a.example/", March2025(4, 9, 1)).Loaded(100).Failed(FailureKind::Http).Status(404);
  failed.snapshot = "bild.png";
  view.Add(failed);
  // Rows keep the order the records were added, so row 0 is the successful fine.example row, which
  // has no picture.
  EXPECT_FALSE(view.ShowLastPicture(0)) << "a load that went well has no picture";
  EXPECT_EQ(view.Pictures(), nullptr);

  // A click on the row's "Letztes Ergebnis", as the pointer gives it.
  Gtk::TreeView& table = view.Table();
  Gtk::TreeViewColumn* last = ColumnTitled(table, "Letztes Ergebnis");
  // Cell areas are known only after the rows have been laid out.
  RunFor(100);  // the rows laid out
  Gdk::Rectangle cell;
  // Path "1" is the failed a.example row.
  table.get_cell_area(Gtk::TreeModel::Path("1"), *last, cell);
  ASSERT_GT(cell.get_width(), 0);
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  // get_cell_area gives bin-window coordinates, so the event goes to that window and aims at the
  // middle of the cell.
  event->button.window = GDK_WINDOW(g_object_ref(table.get_bin_window()->gobj()));
  event->button.button = 1;
  event->button.x = cell.get_x() + cell.get_width() / 2.0;
  event->button.y = cell.get_y() + cell.get_height() / 2.0;
  event->any.send_event = TRUE;
  gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  // Delivered straight to the table, without passing through the main loop.
  gtk_widget_event(GTK_WIDGET(table.gobj()), event);
  gdk_event_free(event);

  ASSERT_NE(view.Pictures(), nullptr);
  EXPECT_TRUE(RunUntil([&] { return view.Pictures()->get_mapped(); }, 5));
  EXPECT_EQ(view.Pictures()->ShownPath(), dir.File("bild.png"));
  // The caption joins the address and the failure: "HTTP 404" for the 404 status.
  EXPECT_EQ(view.Pictures()->Caption().get_text(), "http://a.example/: HTTP 404");
  ASSERT_TRUE(view.Pictures()->Picture().get_pixbuf());
  EXPECT_EQ(view.Pictures()->Picture().get_pixbuf()->get_height(), 60);
  // Hidden so that no picture window outlives the test.
  view.Pictures()->hide();
}

// Each column sorts by its value: ascending on the first click, descending
// on the second. The three rows' values differ in every column and their
// order is a different one in most.
TEST_F(StatisticsViewGuiTest, EveryColumnSortsByItsValue) {
  // Three rows: b.example (Köln, one record), c.example (no site, four records) and a.example
  // (Berlin, four), so three sites and the Standort column.
  view.Add(RecordBuilder("http://b.example/", March2025(4, 14, 2)).FromSite("Köln").Loaded(400, 900).Painted(450));
  view.Add(RecordBuilder("http://c.example/", March2025(4, 13, 0)).Loaded(100, 200).Painted(150));
  view.Add(
      RecordBuilder("http://c.example/", March2025(4, 13, 5)).Loaded(500, 600).Painted(520).Failed(FailureKind::Http).Status(500));
  view.Add(RecordBuilder("http://c.example/", March2025(4, 14, 0)).Aborted().Failed(FailureKind::NoAnswer));
  view.Add(RecordBuilder("http://a.example/", March2025(4, 13, 0)).FromSite("Berlin").Aborted());
  view.Add(RecordBuilder("http://a.example/", March2025(4, 13, 1)).FromSite("Berlin").Aborted());
  view.Add(RecordBuilder("http://a.example/", March2025(4, 13, 2)).FromSite("Berlin").Loaded(50, 60).Painted(55));
  view.Add(RecordBuilder("http://a.example/", March2025(4, 14, 1))
               .FromSite("Berlin")
               .Loaded(70, 80)
               .Failed(FailureKind::Http)
               .Status(404));
  // An empty text shows every column, so every column is checked.
  view.SetHiddenColumnsText("");
  const std::vector<Gtk::TreeViewColumn*> columns = view.Table().get_columns();
  // One text per column, so text index c belongs to column c.
  ASSERT_EQ(view.ShownRows().at(0).size(), columns.size()) << "three sites: the Standort column stands";

  // A cell's text compared as its column compares it.
  auto Compare = [](std::size_t column, const std::string& a, const std::string& b) {
    // Columns 0, 1, 11 and 12 (Standort, Adresse, Letztes Ergebnis, Zeitpunkt) compare as text
    // with g_utf8_collate; the rest compare as numbers.
    const bool text = column <= 1 || column == 11 || column == 12;
    if (text) return g_utf8_collate(a.c_str(), b.c_str());
    // Whatever the locale's mark, read without the locale.
    auto number = [](std::string s) {
      // A comma becomes a point. from_chars reads the leading number, so "1 (…" gives 1; when
      // nothing can be read, as with "–", value stays 0.
      for (char& c : s)
        if (c == ',') c = '.';
      double value = 0;
      std::from_chars(s.data(), s.data() + s.size(), value);
      return value;
    };
    const double x = number(a), y = number(b);
    return x < y ? -1 : x > y ? 1 : 0;
  };
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const std::string title = columns[c]->get_title().raw();
    for (int direction : {1, -1}) {
      // Each column's first click sorts ascending and its second descending, as the loop's
      // direction expects.
      columns[c]->clicked();
      const auto rows = view.ShownRows();
      ASSERT_EQ(rows.size(), 3u);
      for (std::size_t r = 1; r < rows.size(); ++r) {
        // The comparison is strict, so a tie between neighbouring rows fails; the records are
        // chosen so that no column has one.
        EXPECT_LT(direction * Compare(c, rows[r - 1][c], rows[r][c]), 0)
            << title << (direction > 0 ? " ascending: " : " descending: ") << rows[r - 1][c] << " then "
            << rows[r][c];
      }
    }
  }
}

// At the window's default size the Statistik page shows its first columns
// whole, however long the addresses, without scrolling sideways.
class StatisticsInWindowTest : public MainWindowTest {};

TEST_F(StatisticsInWindowTest, TheDefaultColumnsFitTheWindowsDefaultSize) {
  // The test waits until the main window has finished reading its history before adding rows.
  ASSERT_TRUE(RunUntil([this] { return !main_window->ReadingHistory(); }));
  // Page 1 is the Statistik page.
  main_window->Views().set_current_page(1);
  StatisticsView& view = main_window->Statistics();
  // A very long address with a refused, aborted load, next to a short one that loaded.
  view.Add(RecordBuilder("https://www.ein-sehr-langer-rechnername.example/ein/sehr/langer/pfad?mit=abfrage&und=mehr",
                         March2025(4, 9, 0))
               .Aborted()
               .Failed(FailureKind::Refused));
  view.Add(RecordBuilder("http://kurz.example/", March2025(4, 9, 1)).Loaded(1234, 2345));
  Gtk::TreeView& table = view.Table();
  Gtk::TreeViewColumn* address = ColumnTitled(table, "Adresse");
  // Column widths are meaningful only once the table and its address column have been allocated.
  ASSERT_TRUE(RunUntil([&] { return table.get_allocated_width() > 1 && address->get_width() > 0; }, 5));
  RunFor(100);

  // The window may come out a little wider than its default (its other
  // parts ask for that much); what the table asks for must fit the 460
  // pixels it gets at 780 wide all the same.
  int minimum = 0, natural = 0;
  table.get_preferred_width(minimum, natural);
  // 460 pixels is the space the table gets when the window is 780 wide.
  EXPECT_LE(natural, 460);
  EXPECT_THAT(VisibleTitles(table),
              ElementsAre("Adresse", "Erfolgsquote", "Median (s)", "90. Perzentil (s)", "Letztes Ergebnis"));
  const Glib::RefPtr<Gtk::Adjustment> sideways = table.get_hadjustment();
  // If the scrollable range is no larger than the visible page, there is nothing to scroll
  // sideways.
  EXPECT_LE(sideways->get_upper(), sideways->get_page_size()) << "no scrolling sideways";
  for (Gtk::TreeViewColumn* column : table.get_columns()) {
    if (!column->get_visible()) continue;
    // Each visible column must end inside the table and be at least 40 pixels wide.
    EXPECT_LE(column->get_x_offset() + column->get_width(), table.get_allocated_width()) << column->get_title();
    EXPECT_GE(column->get_width(), 40) << column->get_title() << " is no sliver";
  }
  // The long address must be cut down to fit, but not below 100 pixels.
  EXPECT_GE(address->get_width(), 100) << "the address keeps room to be recognised";
}

}  // namespace
}  // namespace tarvelin::testing

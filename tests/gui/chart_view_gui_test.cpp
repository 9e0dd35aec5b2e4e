// The Verlauf page's wheel, drag and span buttons, driven as a user would.
#include <gtest/gtest.h>

#include "../record_builder.h"
#include "gui_fixture.h"
#include "widgets/chart_view.h"

namespace tarvelin::testing {
namespace {

// Fixture with a 900×500 window holding only a ChartView. SetUp fills it with records for two
// addresses every ten minutes over three days, so each test starts on a chart that already has
// data to zoom, drag and span.
class VerlaufGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.set_default_size(900, 500);
    window.add(chart);
    window.show_all();
    // Three days of two addresses every ten minutes.
    for (int minute = 0; minute <= 3 * 24 * 60; minute += 10) Add(minute);
    // Runs the main loop until the chart has laid out its data, so the tests begin from a drawn
    // layout rather than an empty one.
    RunUntil([&] { return chart.Layout().has_data; }, 5);
  }

  // Both addresses get a record at kStart plus minute chart minutes, in one series starting at
  // kStart. Minute 4330 (3*24*60+10) lies ten minutes after the last SetUp record and so moves the
  // data's end.
  void Add(int minute) {
    const LocalDateTime start = LocalDateTimeFromWallMicroseconds(kStart + minute * kChartMinute);
    for (const char* address : {"http://a.example/", "http://b.example/"})
      chart.Add(RecordBuilder(address, start).InSeries(LocalDateTimeFromWallMicroseconds(kStart)).Loaded(200));
  }

  // Sends a pointer event to the chart's drawing area at x, in its middle's height.
  void Pointer(GdkEventType type, double x, GdkScrollDirection direction = GDK_SCROLL_UP,
               std::optional<double> at_y = std::nullopt) {
    Gtk::DrawingArea& area = chart.Area();
    // For button events, the direction argument is ignored. Callers pass it only to reach at_y, as
    // the red-mark test does.
    GdkEvent* event = gdk_event_new(type);
    const double y = at_y.value_or(area.get_allocated_height() / 2.0);
    if (type == GDK_SCROLL) {
      // Each window field takes its own reference, because gdk_event_free below releases the
      // event's window.
      event->scroll.window = GDK_WINDOW(g_object_ref(area.get_window()->gobj()));
      event->scroll.direction = direction;
      event->scroll.x = x;
      event->scroll.y = y;
    } else if (type == GDK_MOTION_NOTIFY) {
      event->motion.window = GDK_WINDOW(g_object_ref(area.get_window()->gobj()));
      event->motion.x = x;
      event->motion.y = y;
      // The button-1 mask makes the motion look like a drag. The test after release shows the
      // chart still needs the press and release pair.
      event->motion.state = GDK_BUTTON1_MASK;
    } else {
      // Every type other than scroll and motion is filled as a left-button event, so press and
      // release share this branch.
      event->button.window = GDK_WINDOW(g_object_ref(area.get_window()->gobj()));
      event->button.button = 1;
      event->button.x = x;
      event->button.y = y;
    }
    event->any.send_event = TRUE;
    // gdk_event_new leaves the event without a device, so the default seat's pointer is attached
    // to it.
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    // The event goes straight to the drawing area, so x and y are in the area's own coordinates,
    // with no real pointer involved.
    gtk_widget_event(GTK_WIDGET(area.gobj()), event);
    gdk_event_free(event);
  }

  // Lets the chart draw what it was told, and returns the layout drawn.
  const ChartLayout& Drawn() {
    // The returned reference points into the chart, so a later draw changes what it shows. If
    // nothing changes within the wait, the old layout comes back.
    const ChartLayout before = chart.Layout();
    RunUntil([&] { return chart.Layout().from_wall_us != before.from_wall_us ||
                          chart.Layout().to_wall_us != before.to_wall_us ||
                          chart.Layout().legend_area.width != before.legend_area.width; },
             2);
    return chart.Layout();
  }

  // The mapping is linear. For a range 0..1000 and a plot fraction of 0.5 at x, it gives 500.
  double TimeAt(double x) {
    const ChartLayout& layout = chart.Layout();
    return static_cast<double>(layout.from_wall_us) +
           PlotFraction(layout, x) * static_cast<double>(layout.to_wall_us - layout.from_wall_us);
  }

  // Seconds times a million: wall-clock microseconds.
  static constexpr std::int64_t kStart = 1'741'000'000LL * 1'000'000;
  Gtk::Window window;
  ChartView chart;
};

TEST_F(VerlaufGuiTest, TheWheelZoomsAroundThePointerAndDraggingMovesTheView) {
  const double x = 300;
  const double at_pointer = TimeAt(x);
  const std::int64_t span = chart.Layout().to_wall_us - chart.Layout().from_wall_us;
  Pointer(GDK_SCROLL, x, GDK_SCROLL_UP);
  const ChartLayout& zoomed = Drawn();
  // One notch in divides the span by 1.25. A three-day span of 259200 s becomes 207360 s.
  EXPECT_NEAR(static_cast<double>(zoomed.to_wall_us - zoomed.from_wall_us), span / 1.25, 2) << "one notch in";
  EXPECT_NEAR(TimeAt(x), at_pointer, 2) << "the time under the pointer stays there";
  Pointer(GDK_SCROLL, x, GDK_SCROLL_DOWN);
  EXPECT_NEAR(static_cast<double>(Drawn().to_wall_us - chart.Layout().from_wall_us), span, 4) << "and back out";

  // After pressing at x and releasing at x+150, the time that was under x must now sit under
  // x+150.
  const double before_drag = TimeAt(x);
  Pointer(GDK_BUTTON_PRESS, x);
  Pointer(GDK_MOTION_NOTIFY, x + 60);
  Pointer(GDK_MOTION_NOTIFY, x + 150);
  Pointer(GDK_BUTTON_RELEASE, x + 150);
  Drawn();
  EXPECT_NEAR(TimeAt(x + 150), before_drag, 2) << "the time grabbed moved with the pointer";
  Pointer(GDK_MOTION_NOTIFY, x + 300);
  RunFor(50);
  EXPECT_NEAR(TimeAt(x + 150), before_drag, 2) << "released: moving on does not drag";
  EXPECT_FALSE(chart.Viewport().Following());
}

TEST_F(VerlaufGuiTest, AClickOnARedMarkShowsThePictureOfItsLoad) {
  TempDir dir;
  Glib::RefPtr<Gdk::Pixbuf> blue = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 120, 90);
  blue->fill(0x1e90ffff);
  blue->save(dir.File("bild.png"), "png");
  chart.SetPicturePath([&dir](const std::string& name) { return dir.File(name); });
  // The failed record is a 404 at the very end of the data, three days after kStart. Its snapshot
  // name is resolved through the picture path set above.
  MeasurementRecord failed = RecordBuilder("http://a.example/", LocalDateTimeFromWallMicroseconds(kStart + 3 * kChartDay))
                                 .InSeries(LocalDateTimeFromWallMicroseconds(kStart))
                                 .Loaded(200)
                                 .Failed(FailureKind::Http)
                                 .Status(404);
  failed.snapshot = "bild.png";
  chart.Add(failed);
  // Showing everything puts the new mark inside the plot before its position is read.
  chart.AllButton().clicked();
  ASSERT_TRUE(RunUntil([&] { return !chart.Layout().marks.empty(); }, 5));
  const ChartMark mark = chart.Layout().marks.back();
  ASSERT_EQ(mark.pictures, std::vector<std::string>{"bild.png"});

  // The click lands at the mark's x and in its vertical middle.
  Pointer(GDK_BUTTON_PRESS, mark.x, GDK_SCROLL_UP, (mark.top + mark.bottom) / 2);
  Pointer(GDK_BUTTON_RELEASE, mark.x, GDK_SCROLL_UP, (mark.top + mark.bottom) / 2);
  ASSERT_NE(chart.Pictures(), nullptr);
  EXPECT_TRUE(RunUntil([&] { return chart.Pictures()->get_mapped(); }, 5));
  EXPECT_EQ(chart.Pictures()->ShownPath(), dir.File("bild.png"));
  ASSERT_TRUE(chart.Pictures()->Picture().get_pixbuf());
  EXPECT_EQ(chart.Pictures()->Picture().get_pixbuf()->get_width(), 120);
  EXPECT_TRUE(chart.Pictures()->Caption().get_text().raw().ends_with("HTTP 404"))
      << chart.Pictures()->Caption().get_text();
  chart.Pictures()->hide();
}

TEST_F(VerlaufGuiTest, SpanButtonsShowTheNewestAndJetztFollowsIt) {
  // The Day button shows exactly kChartDay ending at the newest record. After Add, the right edge
  // follows the new end.
  chart.DayButton().clicked();
  const ChartLayout& day = Drawn();
  EXPECT_EQ(day.to_wall_us - day.from_wall_us, kChartDay);
  EXPECT_EQ(day.to_wall_us, chart.Data().Extent()->to_us);
  Add(3 * 24 * 60 + 10);
  EXPECT_EQ(Drawn().to_wall_us, chart.Data().Extent()->to_us) << "the newest record stays at the right edge";

  chart.WeekButton().clicked();
  EXPECT_EQ(Drawn().to_wall_us - chart.Layout().from_wall_us, 7 * kChartDay);
  chart.MonthButton().clicked();
  EXPECT_EQ(Drawn().to_wall_us - chart.Layout().from_wall_us, 30 * kChartDay);

  chart.AllButton().clicked();
  EXPECT_EQ(Drawn().from_wall_us, chart.Data().Extent()->from_us);
  // A wheel notch stops following, so the later Add leaves the view where it was until Jetzt jumps
  // to the newest record at the zoomed width.
  Pointer(GDK_SCROLL, 200);
  const std::int64_t zoomed_span = Drawn().to_wall_us - chart.Layout().from_wall_us;
  Add(3 * 24 * 60 + 20);
  RunFor(50);
  EXPECT_LT(chart.Layout().to_wall_us, chart.Data().Extent()->to_us) << "a zoomed view stays put";
  chart.NowButton().clicked();
  const ChartLayout& now = Drawn();
  EXPECT_EQ(now.to_wall_us, chart.Data().Extent()->to_us);
  EXPECT_EQ(now.to_wall_us - now.from_wall_us, zoomed_span) << "Jetzt keeps the width";
  EXPECT_TRUE(chart.Viewport().Following());

  // With the legend hidden, the plot reaches the area's width minus the right margin.
  chart.LegendButton().set_active(false);
  EXPECT_EQ(Drawn().legend_area.width, 0) << "the legend can be hidden";
  EXPECT_EQ(chart.Layout().plot.right(), chart.Area().get_allocated_width() - ChartOptions().margin_right);
}

}  // namespace
}  // namespace tarvelin::testing

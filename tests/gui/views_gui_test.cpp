// The Statistik and Verlauf pages and the status bar, fed by a real pass.
#include <cairomm/surface.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui_fixture.h"
#include "chart_drawing/chart_painter.h"

namespace tarvelin::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Pixels of an image that have this colour, give or take antialiasing.
int CountPixels(const Cairo::RefPtr<Cairo::ImageSurface>& image, const ChartColour& c, int top = 0, int bottom = -1) {
  image->flush();
  const int stride = image->get_stride();
  const unsigned char* data = image->get_data();
  if (bottom < 0) bottom = image->get_height();
  int n = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < image->get_width(); ++x) {
      const unsigned char* p = data + y * stride + x * 4;  // B, G, R, unused on little-endian
      auto near = [](unsigned char v, double want) { return std::abs(v - want * 255) < 24; };
      if (near(p[2], c.red) && near(p[1], c.green) && near(p[0], c.blue)) ++n;
    }
  }
  return n;
}

class ViewsGuiTest : public MainWindowTest {};

TEST_F(ViewsGuiTest, APassFillsTheStatisticsTheChartAndTheStatusBar) {
  const std::string refused = RefusedAddress();
  SetAddresses({server.Url("/plain"), server.Url("/slow?s=1"), refused});
  main_window->AbortField().Entry().set_text("1");
  EXPECT_THAT(main_window->StatusText(), StartsWith("0 Messwerte in diesem Lauf · Journal: "));
  EXPECT_EQ(main_window->Views().get_current_page(), 0) << "the log is shown at start";

  // The refused address gets abort time 0, so the pass needs no minute; and
  // the status bar is read while the second address loads.
  std::string while_loading;
  auto log = main_window->LogView().get_buffer();
  auto watch = log->signal_changed().connect([&] {
    const std::string text = log->get_text().raw();
    if (while_loading.empty() && text.find("\tLade " + server.Url("/slow?s=1")) != std::string::npos)
      while_loading = main_window->StatusText();
    if (text.find("Dauer") != std::string::npos && text.find("Dauer", text.find("Dauer") + 1) != std::string::npos)
      main_window->AbortField().Entry().set_text("0");
  });
  main_window->IntervalField().Entry().set_text("30");

  main_window->OnStartClicked();
  watch.disconnect();
  main_window->OnCancelClicked();

  EXPECT_THAT(while_loading, MatchesRegex("Durchgang 1 · Adresse 2 von 3 · nächster Durchgang um [0-2][0-9]:[0-5][0-9]"));
  EXPECT_THAT(main_window->StatusText(),
              MatchesRegex("Test abgebrochen um [0-2][0-9]:[0-5][0-9] · 3 Messwerte in diesem Lauf · Journal: .+"));

  // Statistik: one row per address with its counts and its failure.
  const auto rows = main_window->Statistics().ShownRows();
  ASSERT_EQ(rows.size(), 3u) << LogText();
  EXPECT_EQ(rows[0][0], server.Url("/plain"));
  EXPECT_EQ(rows[0][1], "1");
  EXPECT_EQ(rows[0][2], "0");
  EXPECT_EQ(rows[0][3], "0");
  EXPECT_THAT(rows[0][4], HasSubstr("100"));
  EXPECT_EQ(rows[1][10], "geladen");
  EXPECT_THAT(rows[1][5], MatchesRegex("1[.,][0-9]{3}")) << "about a second, with the locale's decimal mark";
  EXPECT_EQ(rows[2][0], refused);
  EXPECT_EQ(rows[2][2], "1") << "aborted";
  EXPECT_THAT(rows[2][3], StartsWith("1 (")) << "failed, with its kind";
  EXPECT_EQ(rows[2][5], "–") << "no time for a load that never arrived";

  // Verlauf: drawn into an image, it shows the two loaded addresses' dots
  // in their colours and one red mark above the plot.
  main_window->Views().set_current_page(2);
  RunFor(50);
  const int width = 600, height = 300;
  auto image = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, width, height);
  const ChartLayout layout = LayOutChart(main_window->Chart().Data(), width, height);
  PaintChart(Cairo::Context::create(image), layout, width, height);
  EXPECT_EQ(layout.legend.size(), 3u);
  EXPECT_EQ(layout.marks.size(), 1u);
  EXPECT_GT(CountPixels(image, SeriesColour(0)), 0);
  EXPECT_GT(CountPixels(image, SeriesColour(1)), 0);
  EXPECT_GT(CountPixels(image, kMarkColour, 0, static_cast<int>(layout.plot.top)), 0) << "the red mark";

  // The page saves what it shows, as PNG and as SVG.
  TempDir dir;
  main_window->Chart().SaveTo(dir.File("verlauf.png"), width, height);
  main_window->Chart().SaveTo(dir.File("verlauf.svg"), width, height);
  auto saved = Cairo::ImageSurface::create_from_png(dir.File("verlauf.png"));
  EXPECT_EQ(saved->get_width(), width);
  EXPECT_GT(CountPixels(saved, kMarkColour, 0, static_cast<int>(layout.plot.top)), 0);
  std::string svg = Glib::file_get_contents(dir.File("verlauf.svg"));
  EXPECT_THAT(svg, StartsWith("<?xml"));
  EXPECT_THAT(svg, HasSubstr("<svg"));

  // Zurücksetzen empties the statistics, not the log.
  const std::size_t log_lines = main_window->LogLines().size();
  main_window->Statistics().Reset();
  EXPECT_TRUE(main_window->Statistics().ShownRows().empty());
  EXPECT_EQ(main_window->LogLines().size(), log_lines);

  // The chart forgets its records and addresses too.
  main_window->Chart().Reset();
  EXPECT_TRUE(main_window->Chart().Data().empty());
  EXPECT_TRUE(main_window->Chart().Data().Addresses().empty());
}

}  // namespace
}  // namespace tarvelin::testing

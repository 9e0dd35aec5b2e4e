/*
 * Tests how chart legends are built. ShortenLabels must return one label per address, all of them
 * distinct, within the given width and never cut inside a UTF-8 character. LayOutChart places the
 * legend to the right of the plot and counts how many legend rows fit. When there are more
 * addresses than rows, the last row says how many more there are, and hiding the legend gives its
 * room to the plot. LegendText maps a point in the legend back to the whole address, or to the
 * addresses that are not listed.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "chart/chart_legend.h"
#include "chart/chart_model.h"
#include "record_builder.h"

namespace tarvelin {
namespace {

using testing::March2025;
using testing::RecordBuilder;

// Checks only the lead byte's pattern and that the right number of continuation bytes follow; e.g.
// "ö" is 0xC3 0xB6, where 0xC3 >> 5 is 0x6, giving length 2, and 0xB6 & 0xC0 is 0x80.
bool ValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A stray continuation byte in lead position gives length 0, and a character cut off at the
    // end runs past the size; either fails.
    if (length == 0 || i + length > s.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

TEST(ChartLegend, ShortLabelsKeepThePartThatDiffers) {
  struct Row {
    const char* name;
    std::vector<std::string> addresses;
    int chars;  // room for so many characters (6 px each)
    std::vector<std::string> labels;  // empty: only distinct, fitting and whole characters
  };
  // Fifty long addresses that differ only in their trailing number, so no short prefix or suffix
  // tells them apart.
  std::vector<std::string> fifty;
  for (int i = 1; i <= 50; ++i)
    fifty.push_back("http://host.example/seite-die-nicht-in-die-legende-passt-" + std::to_string(i));
  const Row rows[] = {
      {"room enough: the addresses as they are", {"http://a.example/", "https://b.example/"}, 20,
       {"http://a.example/", "https://b.example/"}},
      {"the scheme goes first", {"https://www.example.org/start", "http://b.example/"}, 22,
       {"www.example.org/start", "b.example/"}},
      {"unless it alone tells two apart", {"http://x.example/", "https://x.example/"}, 17,
       {"http://x.example/", "https://x.exampl…"}},
      {"the path all share goes",
       {"https://status.example.com/checks/api/health", "https://status.example.com/checks/web/login"}, 24,
       {"…/api/health", "…/web/login"}},
      {"differing at the end",
       {"http://intranet.example/berichte/eine-adresse-die-nicht-in-die-legende-passt-1",
        "http://intranet.example/berichte/eine-adresse-die-nicht-in-die-legende-passt-2"},
       30, {}},
      {"differing in the middle",
       {"https://reports.example/2025/march/daily-summary-for-the-whole-team",
        "https://reports.example/2025/april/daily-summary-for-the-whole-team"},
       30, {}},
      {"other hosts, same path",
       {"https://eu-west.cdn.example.com/assets/app.js", "https://us-east.cdn.example.com/assets/app.js"}, 20, {}},
      {"one address keeps its start and its end",
       {"http://intranet.example/berichte/eine-adresse-die-nicht-in-die-legende-passt"}, 30, {}},
      {"never cut inside a character",
       {"http://beispiel.de/größenübersicht/änderungen-für-köln",
        "http://beispiel.de/größenübersicht/änderungen-für-bonn"},
       16, {}},
      {"fifty alike", fifty, 25, {}},
  };
  for (const Row& row : rows) {
    // E.g. 20 characters give 120 px of room.
    const double room = 6.0 * row.chars;
    // The same width estimate that ShortenLabels measures with is used below to check each label.
    const std::vector<std::string> labels = ShortenLabels(row.addresses, room, EstimatedTextWidth);
    ASSERT_EQ(labels.size(), row.addresses.size()) << row.name;
    // Rows without expected labels are checked only against the general rules that follow.
    if (!row.labels.empty()) {
      EXPECT_EQ(labels, row.labels) << row.name;
    }
    // Labels are distinct exactly when the set built from them is as large as the list.
    EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()).size(), labels.size()) << row.name << ": distinct";
    for (const std::string& label : labels) {
      EXPECT_LE(EstimatedTextWidth(label), room) << row.name << ": " << label;
      EXPECT_TRUE(ValidUtf8(label)) << row.name << ": " << label;
    }
  }
}

ChartData Addresses(int count) {
  ChartData data;
  for (int i = 0; i < count; ++i)
    data.Add(RecordBuilder("http://host" + std::to_string(i) + ".example/", March2025(4, 12, 0, i)).Loaded(100 + i));
  return data;
}

TEST(ChartLegend, StandsBesideThePlotAndSaysHowManyMoreThereAre) {
  struct Row {
    const char* name;
    int addresses;
    std::size_t rows;
    std::string more;
  };
  // 300 px high: 300 - 18 - 24 = 258 px for the legend, 16 rows of 16 px.
  const Row rows[] = {
      {"three", 3, 3, ""},
      {"sixteen fill it", 16, 16, ""},
      {"seventeen: the last row counts the rest", 17, 15, "+ 2 weitere"},
      {"fifty", 50, 15, "+ 35 weitere"},
  };
  const ChartOptions options;
  for (const Row& row : rows) {
    const ChartLayout layout = LayOutChart(Addresses(row.addresses), 800, 300, options);
    // The legend keeps an entry for every address, even those that get no row of their own.
    EXPECT_EQ(layout.legend.size(), static_cast<std::size_t>(row.addresses)) << row.name;
    // With 17 addresses, 15 rows list addresses and the sixteenth counts the remaining 17 - 15 =
    // 2.
    EXPECT_EQ(layout.legend_rows, row.rows) << row.name;
    EXPECT_EQ(layout.legend_more, row.more) << row.name;
    // The legend must begin past the plot plus the gap, end inside the right margin and take no
    // more than legend_max_share of the 800 px width.
    EXPECT_GE(layout.legend_area.left, layout.plot.right() + options.legend_gap) << row.name;
    EXPECT_LE(layout.legend_area.right(), 800 - options.margin_right) << row.name;
    EXPECT_LE(layout.legend_area.width, 800 * options.legend_max_share) << row.name;
  }

  ChartOptions hidden;
  hidden.show_legend = false;
  const ChartLayout without = LayOutChart(Addresses(50), 800, 300, hidden);
  EXPECT_EQ(without.legend_area.width, 0);
  EXPECT_EQ(without.plot.right(), 800 - hidden.margin_right) << "the plot takes the room";
  // Hiding the legend removes only its area; the entries stay, so each line keeps its colour.
  EXPECT_EQ(without.legend.size(), 50u) << "the lines keep their colours";
}

TEST(ChartLegend, HoverTellsTheWholeAddressAndTheOnesNotListed) {
  const ChartLayout layout = LayOutChart(Addresses(50), 800, 300);
  const ChartRect& area = layout.legend_area;
  // Points sit at the middle of the area's width and, vertically, at row centres: 0.5 row heights
  // down is row 0.
  const double x = area.left + area.width / 2;
  EXPECT_EQ(LegendText(layout, x, area.top + 0.5 * layout.legend_row_height), "http://host0.example/");
  EXPECT_EQ(LegendText(layout, x, area.top + 14.5 * layout.legend_row_height), "http://host14.example/");
  // Row 15 is the "more" row; the last argument lists three of the unlisted addresses, host15 to
  // host17, and counts the other 50 - 15 - 3 = 32.
  const std::optional<std::string> more = LegendText(layout, x, area.top + 15.5 * layout.legend_row_height, 3);
  EXPECT_EQ(more, "http://host15.example/\nhttp://host16.example/\nhttp://host17.example/\n… und 32 weitere");
  // 16.5 row heights down lies below all 16 rows.
  EXPECT_EQ(LegendText(layout, x, area.top + 16.5 * layout.legend_row_height), std::nullopt) << "below the rows";
  EXPECT_EQ(LegendText(layout, layout.plot.left + 5, area.top + 5), std::nullopt) << "in the plot";
}

}  // namespace
}  // namespace tarvelin

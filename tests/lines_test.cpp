/*
 * Table-driven checks of the line helpers. For each text, CountLines, SplitLines and LineAt must
 * agree on one list of lines, and LineAt must give an empty string for any index outside that
 * list, negative ones included.
 */
#include "common/lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarvelin {
namespace {

struct LinesRow {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
  // Lets gtest name a failing row by its name instead of printing its bytes.
  friend void PrintTo(const LinesRow& row, std::ostream* os) { *os << row.name; }
};

class LinesTest : public ::testing::TestWithParam<LinesRow> {};

TEST_P(LinesTest, CountsAndReadsLinesAsTyped) {
  const LinesRow& row = GetParam();
  EXPECT_EQ(CountLines(row.text), static_cast<int>(row.lines.size()));
  EXPECT_EQ(SplitLines(row.text), row.lines);
  for (std::size_t i = 0; i < row.lines.size(); ++i) EXPECT_EQ(LineAt(row.text, static_cast<int>(i)), row.lines[i]);
  EXPECT_EQ(LineAt(row.text, static_cast<int>(row.lines.size()) + 3), "") << "beyond the end";
  EXPECT_EQ(LineAt(row.text, -1), "");
}

// A 3000-character line shows that line length never splits a line.
const std::string kLongAddress = "http://example.test/" + std::string(3000, 'a');

// A final break ends the last line instead of opening a new one, yet a break just before it still
// leaves an empty line. CR, CRLF and the paragraph separator each end a line. Row names double as
// test names.
INSTANTIATE_TEST_SUITE_P(
    Rows, LinesTest,
    ::testing::Values(
        LinesRow{"empty_text", "", {}},
        LinesRow{"single_line", "a", {"a"}},
        LinesRow{"final_break_not_a_line", "a\nb\n", {"a", "b"}},
        LinesRow{"default_list_keeps_its_empty_sixth_line", "1\n2\n3\n4\n5\n\n", {"1", "2", "3", "4", "5", ""}},
        LinesRow{"second_empty_line_at_end_counts", "a\n\n\n", {"a", "", ""}},
        LinesRow{"lone_break_is_one_empty_line", "\n", {""}},
        LinesRow{"empty_lines_inside_count", "a\n\nb", {"a", "", "b"}},
        LinesRow{"crlf_and_cr_breaks", "a\r\nb\rc", {"a", "b", "c"}},
        LinesRow{"paragraph_separator", "a\xE2\x80\xA9" "b", {"a", "b"}},
        LinesRow{"long_address_is_one_line", kLongAddress + "\nx", {kLongAddress, "x"}},
        LinesRow{"blanks_kept", "  a \n", {"  a "}},
        LinesRow{"utf8_kept", "http://bücher.test/\n", {"http://bücher.test/"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvelin

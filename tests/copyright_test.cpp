/*
 * Checks FillInCopyrightYear, which writes the year over the first run of four upper-case X in a
 * caption, or puts it in front of the caption with no blank when there is no such run.
 */
#include "common/copyright.h"

#include <gtest/gtest.h>

namespace tarvelin {
namespace {

TEST(CopyrightYearTest, FirstPlaceholderTakesTheYear) {
  struct Row {
    const char* case_name;
    const char* caption;
    int year;
    const char* shown;
  };
  // Worked cases: in "XXXXX" only the first four X are replaced, leaving "2026X". "XXX" and "xxxx"
  // are no placeholder, so the year is put in front. Year 987 is written as three digits without
  // padding, and 10000 as five digits.
  for (const Row& row : {
           Row{"designed line keeps its length", "Copyright © XXXX Tarvelin Software", 2026,
               "Copyright © 2026 Tarvelin Software"},
           Row{"no placeholder: year in front, no blank", "Tarvelin Software", 2026, "2026Tarvelin Software"},
           Row{"empty caption", "", 2026, "2026"},
           Row{"placeholder twice: first only", "XXXX bis XXXX", 2031, "2031 bis XXXX"},
           Row{"five X: the fifth stays", "(c) XXXXX", 2026, "(c) 2026X"},
           Row{"three X are no placeholder", "(c) XXX", 2026, "2026(c) XXX"},
           Row{"lower case is no placeholder", "(c) xxxx", 2026, "2026(c) xxxx"},
           Row{"placeholder at the start", "XXXX Tarvelin", 2026, "2026 Tarvelin"},
           Row{"placeholder at the end", "Tarvelin XXXX", 2026, "Tarvelin 2026"},
           Row{"placeholder is the whole caption", "XXXX", 2026, "2026"},
           Row{"after a multi-byte character", "©XXXX", 2026, "©2026"},
           Row{"short year without leading zeros", "(c) XXXX", 987, "(c) 987"},
           Row{"five-digit year", "(c) XXXX.", 10000, "(c) 10000."},
       }) {
    // The case name is printed with any failure, since all rows share one assertion.
    EXPECT_EQ(FillInCopyrightYear(row.caption, row.year), row.shown) << row.case_name;
  }
}

}  // namespace
}  // namespace tarvelin

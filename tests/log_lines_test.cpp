/*
 * Tests the builders of the four log line forms and CleanTitle, which turns a page title into text
 * for one log line. Line and paragraph breaks, tabs and control characters each become a space.
 * Invalid UTF-8 becomes replacement characters. DocumentLine also cleans the title and cuts one
 * longer than 1000 characters to 999 plus an ellipsis.
 */
#include "log/log_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "common/lines.h"

namespace tarvelin {
namespace {

using namespace std::string_literals;

// The fixed start of every document line, up to and including the two tabs.
const std::string kLinePrefix = "Status/Überschrift\t\t";
// U+FFFD, the replacement character the rows count per invalid piece.
const std::string kFffd = "�";
const std::string kEllipsis = "…";

TEST(LogLinesTest, TheFourLinesInTheirExactForm) {
  EXPECT_EQ(LoadingLine("12.12.2026 13:23:49", "http://example.org/"), "12.12.2026 13:23:49\tLade http://example.org/");
  EXPECT_EQ(DocumentLine("Example Domain"), kLinePrefix + "Example Domain");
  EXPECT_EQ(AbortLine(), "\t\t\tAbbruch der Aktion");
  EXPECT_EQ(EndLine("12.12.2026 13:24:49", "00:01:00"), "12.12.2026 13:24:49\tEnde der Downloadaktion; Dauer: 00:01:00");
}

TEST(LogLinesTest, TitleCleanedForOneLine) {
  struct Row {
    const char* name;
    std::string title;
    std::string clean;
  };
  // Each break or control character becomes one space, so CRLF gives two. A sequence cut short but
  // valid so far becomes one U+FFFD. Each byte that can never be part of a valid character, as in
  // the encoded surrogate, the overlong slash or the range past U+10FFFF, gives one U+FFFD of its
  // own.
  for (const Row& row : {
           Row{"plain", "Einfache Seite", "Einfache Seite"},
           Row{"empty", "", ""},
           Row{"umlauts, CJK and emoji stay", "Bücher 日 😀", "Bücher 日 😀"},
           Row{"paragraph separator", "Erste\xE2\x80\xA9Zweite", "Erste Zweite"},
           Row{"line separator", "Erste\xE2\x80\xA8Zweite", "Erste Zweite"},
           Row{"next line (NEL)", "Erste\xC2\x85Zweite", "Erste Zweite"},
           Row{"LF, CR, CRLF", "a\nb\rc\r\nd", "a b c  d"},
           Row{"tab would shift the fields", "a\tb", "a b"},
           Row{"NUL does not cut the rest off", "Erste\0Zweite"s, "Erste Zweite"},
           Row{"other C0, DEL and C1", "a\x01\x1F\x7F\xC2\x80\xC2\x9F" "b", "a     b"},
           Row{"no-break space and U+00A0.. stay", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
           Row{"encoded surrogate (unpaired from the page)", "a\xED\xA0\x80" "b", "a" + kFffd + kFffd + kFffd + "b"},
           Row{"overlong slash", "a\xC0\xAF" "b", "a" + kFffd + kFffd + "b"},
           Row{"lone continuation byte", "a\x80" "b", "a" + kFffd + "b"},
           Row{"sequence cut short inside", "a\xE2\x80" "b", "a" + kFffd + "b"},
           Row{"sequence cut short at the end", "a\xF0\x9F\x98", "a" + kFffd},
           Row{"beyond U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
           Row{"bytes that never start UTF-8", "\xFE\xFF", kFffd + kFffd},
       }) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CleanTitle(row.title), row.clean);
    const std::string line = DocumentLine(row.title);
    EXPECT_EQ(line, kLinePrefix + row.clean);
    // Whatever the title holds, CountLines must see the document line as one line.
    EXPECT_EQ(CountLines(line), 1) << "the document line is one line";
  }
}

// The limit counts characters. 1000 stay whole, while 1001 become 999 plus the ellipsis, so a cut
// title shows 1000 characters.
TEST(LogLinesTest, LongTitleCutAtACharacterBoundaryWithAnEllipsis) {
  const std::string ae = "ä";      // two bytes
  const std::string emoji = "😀";  // four bytes
  struct Row {
    const char* name;
    std::string title;
    std::string shown;
  };
  // In the last row, cleaning turns the separator into a space, leaving 1002 characters that are
  // then cut to 999 and the ellipsis.
  for (const Row& row : {
           Row{"exactly the limit stays whole", std::string(1000, 'a'), std::string(1000, 'a')},
           Row{"one more is cut", std::string(1001, 'a'), std::string(999, 'a') + kEllipsis},
           Row{"100,000 characters", std::string(100'000, 'a'), std::string(999, 'a') + kEllipsis},
           Row{"counted in characters, not bytes",
               [&] { std::string t; for (int i = 0; i < 1000; ++i) t += ae; return t; }(),
               [&] { std::string t; for (int i = 0; i < 1000; ++i) t += ae; return t; }()},
           Row{"never inside a sequence",
               [&] { std::string t; for (int i = 0; i < 1500; ++i) t += emoji; return t; }(),
               [&] { std::string t; for (int i = 0; i < 999; ++i) t += emoji; return t + kEllipsis; }()},
           Row{"cleaned before it is counted", std::string(999, 'a') + "\xE2\x80\xA9" + "bc",
               std::string(999, 'a') + kEllipsis},
       }) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DocumentLine(row.title), kLinePrefix + row.shown);
  }
  const std::string whole(5000, 'x');
  EXPECT_EQ(CleanTitle(whole), whole) << "cleaning alone keeps the whole title";
}

}  // namespace
}  // namespace tarvelin

/*
 * Tests the text rules of the minute input field. MinuteFieldValue reads signed decimal and "$",
 * "x" or "0x" hexadecimal text, and gives 1 for anything else. CorrectMinuteFieldText and
 * StepMinuteFieldText keep readable numbers within 1 to 100000. The settings parser ParseInteger
 * rejects numbers outside the 32-bit range.
 */
#include "common/integer_text.h"
#include "common/minute_field.h"

#include <gtest/gtest.h>

namespace tarvelin {
namespace {

TEST(MinuteFieldTest, ValueOfTheFieldText) {
  struct Row {
    const char* text;
    int value;
  };
  // Decimal text saturates at the int limits, e.g. "2147483648" gives 2147483647. Hex is read as
  // 32 bits, so "$FFFFFFFF" gives -1, and a ninth hex digit makes the text unreadable. A trailing
  // space, leading tab, fraction or exponent also gives 1.
  for (const Row& row : {
           Row{"5", 5},              Row{"  42", 42},           Row{"+7", 7},
           Row{"-3", -3},            Row{"0", 0},               Row{"200000", 200000},
           Row{"2147483647", 2147483647}, Row{"-2147483648", -2147483647 - 1},
           Row{"2147483648", 2147483647},  Row{"99999999999999999999", 2147483647},
           Row{"-99999999999", -2147483647 - 1}, Row{"+00000000000000000007", 7},
           Row{"$10", 16},           Row{"x1F", 31},            Row{"X1f", 31},
           Row{"0x10", 16},          Row{"0XfF", 255},          Row{"  $A", 10},
           Row{"$FFFFFFFF", -1},     Row{"$80000000", -2147483647 - 1},
           Row{"$123456789", 1},     Row{"$", 1},               Row{"0x", 1},
           Row{"$G", 1},             Row{"-$10", 1},            Row{"", 1},
           Row{"   ", 1},            Row{"+", 1},               Row{"-", 1},
           Row{"2.9", 1},            Row{"5 ", 1},              Row{"abc", 1},
           Row{"\t5", 1},            Row{"1e3", 1},
       }) {
    EXPECT_EQ(MinuteFieldValue(row.text), row.value) << '"' << row.text << '"';
  }
}

TEST(MinuteFieldTest, CorrectionOnLeavingTheField) {
  struct Row {
    const char* typed;
    const char* corrected;
  };
  // Only readable numbers outside 1 to 100000 are rewritten. Unreadable text such as "abc" or
  // "99999999999x" stays as typed, and "$10" stays because 16 is in range.
  for (const Row& row : {Row{"200000", "100000"}, Row{"0", "1"}, Row{"-5", "1"}, Row{"", ""}, Row{"abc", "abc"},
                         Row{"2.9", "2.9"}, Row{"  42", "  42"}, Row{"$10", "$10"}, Row{"$FFFFFFFF", "1"},
                         Row{"100000", "100000"}, Row{"100001", "100000"}, Row{"2147483647", "100000"},
                         Row{"2147483648", "100000"}, Row{"99999999999", "100000"}, Row{"+99999999999", "100000"},
                         Row{"  99999999999", "100000"}, Row{"999999999999999999999999999999", "100000"},
                         Row{"-2147483649", "1"}, Row{"-99999999999", "1"}, Row{"$123456789", "$123456789"},
                         Row{"99999999999x", "99999999999x"}}) {
    EXPECT_EQ(CorrectMinuteFieldText(row.typed), row.corrected) << '"' << row.typed << '"';
  }
}

TEST(MinuteFieldTest, SettingsNumbersBeyondThe32BitRangeAreNoNumber) {
  // The settings file keeps its own rule: a position or count that does
  // not fit is damage, and the reader falls back to its default.
  for (const char* text : {"2147483648", "-2147483649", "99999999999"})
    EXPECT_EQ(ParseInteger(text), std::nullopt) << text;
  EXPECT_EQ(ParseInteger("2147483647"), 2147483647);
  EXPECT_EQ(ParseIntegerSaturating("99999999999"), 2147483647);
}

TEST(MinuteFieldTest, SteppingStaysWithinTheLimits) {
  struct Row {
    const char* text;
    int delta;
    const char* result;
  };
  // Stepping starts from the read value and the result is clamped: "" reads as 1, so +1 gives "2",
  // and "$10" plus one gives decimal "17".
  for (const Row& row : {Row{"5", +1, "6"}, Row{"5", -1, "4"}, Row{"100000", +1, "100000"}, Row{"1", -1, "1"},
                         Row{"", +1, "2"}, Row{"abc", -1, "1"}, Row{"0", -1, "1"}, Row{"250000", -1, "100000"},
                         Row{"2147483647", +1, "100000"}, Row{"99999999999", -1, "100000"},
                         Row{"99999999999", +1, "100000"}, Row{"$10", +1, "17"}}) {
    EXPECT_EQ(StepMinuteFieldText(row.text, row.delta), row.result) << '"' << row.text << "\" " << row.delta;
  }
}

TEST(MinuteFieldTest, TypingFilterAcceptsDigitsSignsAndControlKeys) {
  // Backspace, tab and delete must pass the filter; "$", "x" and spaces must not.
  for (char32_t c : {U'0', U'9', U'+', U'-', U'\b', U'\t', U'\x7F'}) EXPECT_TRUE(IsMinuteFieldInputChar(c)) << int(c);
  for (char32_t c : {U'a', U'.', U',', U' ', U'$', U'x', U'\u00E4'}) EXPECT_FALSE(IsMinuteFieldInputChar(c)) << int(c);
}

}  // namespace
}  // namespace tarvelin

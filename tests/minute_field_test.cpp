#include "common/spin_value.h"

#include <gtest/gtest.h>

namespace tarvelin {
namespace {

TEST(SpinValueTest, ValueOfTheFieldText) {
  struct Row {
    const char* text;
    int value;
  };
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
    EXPECT_EQ(SpinValue(row.text), row.value) << '"' << row.text << '"';
  }
}

TEST(SpinValueTest, CorrectionOnLeavingTheField) {
  struct Row {
    const char* typed;
    const char* corrected;
  };
  for (const Row& row : {Row{"200000", "100000"}, Row{"0", "1"}, Row{"-5", "1"}, Row{"", ""}, Row{"abc", "abc"},
                         Row{"2.9", "2.9"}, Row{"  42", "  42"}, Row{"$10", "$10"}, Row{"$FFFFFFFF", "1"},
                         Row{"100000", "100000"}, Row{"100001", "100000"}, Row{"2147483647", "100000"},
                         Row{"2147483648", "100000"}, Row{"99999999999", "100000"}, Row{"+99999999999", "100000"},
                         Row{"  99999999999", "100000"}, Row{"999999999999999999999999999999", "100000"},
                         Row{"-2147483649", "1"}, Row{"-99999999999", "1"}, Row{"$123456789", "$123456789"},
                         Row{"99999999999x", "99999999999x"}}) {
    EXPECT_EQ(CorrectSpinText(row.typed), row.corrected) << '"' << row.typed << '"';
  }
}

TEST(SpinValueTest, SettingsNumbersBeyondThe32BitRangeAreNoNumber) {
  // The settings file keeps its own rule: a position or count that does
  // not fit is damage, and the reader falls back to its default.
  for (const char* text : {"2147483648", "-2147483649", "99999999999"})
    EXPECT_EQ(ParseSpinNumber(text), std::nullopt) << text;
  EXPECT_EQ(ParseSpinNumber("2147483647"), 2147483647);
  EXPECT_EQ(ParseFieldNumber("99999999999"), 2147483647);
}

TEST(SpinValueTest, SteppingStaysWithinTheLimits) {
  struct Row {
    const char* text;
    int delta;
    const char* result;
  };
  for (const Row& row : {Row{"5", +1, "6"}, Row{"5", -1, "4"}, Row{"100000", +1, "100000"}, Row{"1", -1, "1"},
                         Row{"", +1, "2"}, Row{"abc", -1, "1"}, Row{"0", -1, "1"}, Row{"250000", -1, "100000"},
                         Row{"2147483647", +1, "100000"}, Row{"99999999999", -1, "100000"},
                         Row{"99999999999", +1, "100000"}, Row{"$10", +1, "17"}}) {
    EXPECT_EQ(StepSpinText(row.text, row.delta), row.result) << '"' << row.text << "\" " << row.delta;
  }
}

TEST(SpinValueTest, TypingFilterAcceptsDigitsSignsAndControlKeys) {
  for (char32_t c : {U'0', U'9', U'+', U'-', U'\b', U'\t', U'\x7F'}) EXPECT_TRUE(IsSpinInputChar(c)) << int(c);
  for (char32_t c : {U'a', U'.', U',', U' ', U'$', U'x', U'\u00E4'}) EXPECT_FALSE(IsSpinInputChar(c)) << int(c);
}

}  // namespace
}  // namespace tarvelin

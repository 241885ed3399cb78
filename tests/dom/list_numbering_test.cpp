// Tests of list numbering.
#include "render/dom/list_numbering.h"

#include <gtest/gtest.h>

namespace {

// Alphabetic styles count without a zero digit: 26 is "z", 27 starts again at "aa", and 703 = 26 *
// 26 + 26 + 1 gives "aaa". A value that a style cannot write, such as 0 or -3 in letters and 0 or
// 4000 in Roman numerals, is expected as plain decimal digits.
TEST(ListNumbering, FormatListNumber) {
  const struct {
    int32_t Value;
    uint8_t Style;
    const char* Text;
  } cases[] = {
      {5, lstDecimalLeadingZero, "05"},
      {0, lstDecimalLeadingZero, "00"},
      {10, lstDecimalLeadingZero, "10"},
      {-5, lstDecimalLeadingZero, "-5"},
      {1, lstLowerAlpha, "a"},
      {26, lstLowerAlpha, "z"},
      {27, lstLowerAlpha, "aa"},
      {52, lstLowerLatin, "az"},
      {53, lstLowerAlpha, "ba"},
      {702, lstLowerAlpha, "zz"},
      {703, lstLowerAlpha, "aaa"},
      {703, lstUpperLatin, "AAA"},
      {28, lstUpperAlpha, "AB"},
      {0, lstLowerAlpha, "0"},
      {-3, lstLowerAlpha, "-3"},
      {1, lstLowerGreek, "α"},
      {18, lstLowerGreek, "σ"},
      {24, lstLowerGreek, "ω"},  // no final sigma in between
      {25, lstLowerGreek, "αα"},
      {4, lstLowerRoman, "iv"},
      {9, lstLowerRoman, "ix"},
      {14, lstLowerRoman, "xiv"},
      {1994, lstLowerRoman, "mcmxciv"},
      {3999, lstUpperRoman, "MMMCMXCIX"},
      {4000, lstUpperRoman, "4000"},
      {0, lstUpperRoman, "0"},
      {12, lstHebrew, "12"},
      {12, lstKatakana, "12"},
      {7, lstDecimal, "7"},
      {7, lstDisc, "7"},
      {2147483647, lstLowerAlpha, "fxshrxw"},
      {-2147483647 - 1, lstDecimal, "-2147483648"},
  };
  for (const auto& c : cases) {
    // std::to_string promotes the uint8_t style to int, so the trace shows its number and not a
    // raw character.
    SCOPED_TRACE(std::to_string(c.Value) + " style " + std::to_string(c.Style));
    EXPECT_EQ(FormatListNumber(c.Value, c.Style), c.Text);
  }
}

TEST(ListNumbering, RomanNumeralsOneToThreeThousandNineHundredNinetyNine) {
  // Every value reads back: the numerals' values add up, and no numeral repeats more than three times.
  auto value = [](char C) {
    // The default branch stands for 'm', and also gives 1000 to an unexpected character.
    switch (C) {
      case 'i':
        return 1;
      case 'v':
        return 5;
      case 'x':
        return 10;
      case 'l':
        return 50;
      case 'c':
        return 100;
      case 'd':
        return 500;
      default:
        return 1000;
    }
  };
  for (int32_t n = 1; n <= 3999; ++n) {
    const std::string s = FormatRoman(n, false);
    int32_t sum = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      const int32_t v = value(s[i]);
      // A numeral smaller than its right neighbour is subtracted: "xiv" adds 10, takes away 1 and
      // adds 5, which makes 14.
      sum += (i + 1 < s.size() && value(s[i + 1]) > v) ? -v : v;
    }
    ASSERT_EQ(sum, n) << s;
    // The sum alone would accept "iiii" for 4, so repeats are checked separately.
    ASSERT_EQ(s.find("iiii"), std::string::npos);
    ASSERT_EQ(s.find("xxxx"), std::string::npos);
    ASSERT_EQ(s.find("cccc"), std::string::npos);
  }
}

}  // namespace

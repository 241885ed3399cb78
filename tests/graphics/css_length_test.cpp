// Tests for CSS lengths as the graphics layer resolves them.
#include "render/graphics/css_length.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

// Pins down how CSS lengths become plain numbers and how CSS text becomes lengths, angles and
// numbers. The first two tests build lengths with the factory functions and check the resolved
// value, the predicates and the conversion of absolute units. The text tests go from splitting a
// number off its unit to whole lengths and angles. Tables of cases run in one loop under
// SCOPED_TRACE, so that a failure names its case. The last test changes the numeric locale of the
// whole process and puts it back at its end.
TEST(TLumoraCssLength, CalcPercentCases) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The two lists of CreateMath run in parallel: argument i is the pixels at i plus the percentage
  // at i. So max({10, 0, 5}, {0, 50, 0}) on base 100 compares 10, 50 and 5. The calc sum is 10 +
  // 25% of 200 = 60. Results are held within ±10000000, and NaN becomes 0.
  struct TCase {
    const char* Name;
    TLumoraCssLength L;
    float Base;
    float Want;
  } cases[] = {
      {"percentage", TLumoraCssLength::Create(50, cssUnitsPercentage), 300, 150},
      {"calc sum", TLumoraCssLength::CreateCalc(10, 25), 200, 60},
      {"px", TLumoraCssLength::Create(12, cssUnitsPx), 999, 12},
      {"em is not converted here", TLumoraCssLength::Create(2, cssUnitsEm), 999, 2},
      {"keyword", TLumoraCssLength::CreateKeyword(3), 100, 0},
      {"min", TLumoraCssLength::CreateMath(mkMin, {10, 0}, {0, 50}), 100, 10},
      {"max", TLumoraCssLength::CreateMath(mkMax, {10, 0, 5}, {0, 50, 0}), 100, 50},
      {"clamp low", TLumoraCssLength::CreateMath(mkClamp, {20, 0, 80}, {0, 10, 0}), 100, 20},
      {"clamp mid", TLumoraCssLength::CreateMath(mkClamp, {20, 0, 80}, {0, 50, 0}), 100, 50},
      {"clamp high", TLumoraCssLength::CreateMath(mkClamp, {20, 0, 80}, {0, 90, 0}), 100, 80},
      {"huge", TLumoraCssLength::Create(inf, cssUnitsPx), 0, 10000000},
      {"nan", TLumoraCssLength::Create(nan, cssUnitsPx), 0, 0},
      {"negative huge", TLumoraCssLength::Create(-50, cssUnitsPercentage), 1e9f, -10000000},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    EXPECT_FLOAT_EQ(t.L.CalcPercent(t.Base), t.Want);
  }
}

TEST(TLumoraCssLength, ConstructorsAndTests) {
  // A calc with one zero part collapses to a plain px or percentage length; only with both parts
  // set does it stay a calc.
  EXPECT_EQ(TLumoraCssLength::CreateCalc(5, 0).Units, cssUnitsPx);
  EXPECT_EQ(TLumoraCssLength::CreateCalc(0, 5).Units, cssUnitsPercentage);
  EXPECT_TRUE(TLumoraCssLength::CreateCalc(5, 5).IsCalc());
  EXPECT_TRUE(TLumoraCssLength::CreateCalc(5, 5).DependsOnPercent());
  EXPECT_FALSE(TLumoraCssLength::CreateKeyword(0).DependsOnPercent());
  // One nonzero percentage among the arguments is enough to depend on the base.
  EXPECT_TRUE(TLumoraCssLength::CreateMath(mkMin, {1, 2}, {0, 3}).DependsOnPercent());
  EXPECT_FALSE(TLumoraCssLength::CreateMath(mkMin, {1, 2}, {0, 0}).DependsOnPercent());
  // A keyword reads as value 0, and setting a value drops the keyword.
  auto k = TLumoraCssLength::CreateKeyword(7);
  EXPECT_EQ(k.GetValue(), 0);
  EXPECT_EQ(k.GetKeyword(), 7);
  k.SetValue(3, cssUnitsEm);
  EXPECT_FALSE(k.IsKeyword());
  EXPECT_EQ(k.GetValue(), 3);
  EXPECT_EQ(k.GetKeyword(), 0);
  float px;
  EXPECT_TRUE(AbsoluteLengthToPx(1, cssUnitsIn, px));
  EXPECT_FLOAT_EQ(px, 96);
  EXPECT_TRUE(AbsoluteLengthToPx(72, cssUnitsPt, px));
  EXPECT_FLOAT_EQ(px, 96);
  // px still holds 96 here, so the 0 below shows that a refused unit also overwrites the output.
  EXPECT_FALSE(AbsoluteLengthToPx(5, cssUnitsPx, px));
  EXPECT_EQ(px, 0);
}

namespace {

TEST(CssLengthText, Readers) {
  // An "e" belongs to the number only when exponent digits follow: "3e-2deg" gives "3e-2", but
  // "1e" gives "1" and the unit "e". The unit is lower-cased, while the number keeps its spelling.
  const struct {
    const char* Text;
    const char* Number;
    const char* Unit;
  } splits[] = {{" 1.5em ", "1.5", "em"}, {"-2E3PX", "-2E3", "px"}, {"1e", "1", "e"},
                {"+.5 %", "+.5", "%"},    {"abc", "", "abc"},       {"3e-2deg", "3e-2", "deg"}};
  for (const auto& c : splits) {
    SCOPED_TRACE(c.Text);
    std::string number, unit;
    SplitNumberAndUnit(c.Text, number, unit);
    EXPECT_EQ(number, c.Number);
    EXPECT_EQ(unit, c.Unit);
  }
  // A missing or unknown unit falls back to px and keeps the number; text without a number gives 0
  // px.
  const struct {
    const char* Text;
    float Value;
    TLumoraCssUnits Units;
  } lengths[] = {{"1.5em", 1.5f, cssUnitsEm}, {"50%", 50, cssUnitsPercentage},      {"12", 12, cssUnitsPx},
                 {"3deg", 3, cssUnitsPx},     {".5rem", 0.5f, cssUnitsRem},         {"abc", 0, cssUnitsPx},
                 {"2none", 2, cssUnitsPx},    {"-1.25CQMAX", -1.25f, cssUnitsCqmax}};
  for (const auto& c : lengths) {
    SCOPED_TRACE(c.Text);
    const TLumoraCssLength l = ParseLengthText(c.Text);
    EXPECT_FLOAT_EQ(l.GetValue(), c.Value);
    EXPECT_EQ(l.GetUnits(), c.Units);
  }
  EXPECT_FLOAT_EQ(ParseAngleText("0.5turn"), 180);
  EXPECT_FLOAT_EQ(ParseAngleText("100grad"), 90);
  EXPECT_FLOAT_EQ(ParseAngleText("45"), 45);
  // The angle is a shortened pi, hence a tolerance instead of float equality.
  EXPECT_NEAR(ParseAngleText("3.14159265rad"), 180, 1e-4);
  EXPECT_FLOAT_EQ(ParseAngleText("x"), 0);
  float x = -1;
  // The whole text has to be one decimal number, so forms that strtod takes, such as "inf" and
  // "0x10", are refused.
  for (const char* bad : {"", " ", "1.2.3", "inf", "nan", "0x10", "1e", "--1", "+-1", "1 2"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseCssNumber(bad, x));
  }
  ASSERT_TRUE(ParseCssNumber(" -.5 ", x));
  EXPECT_FLOAT_EQ(x, -0.5f);
  // Out-of-range numbers are accepted: underflow gives 0, overflow infinity.
  ASSERT_TRUE(ParseCssNumber("1e-400", x));
  EXPECT_EQ(x, 0);
  ASSERT_TRUE(ParseCssNumber("1e400", x));
  EXPECT_TRUE(std::isinf(x));
  EXPECT_FLOAT_EQ(ParseNumberText("2.5"), 2.5f);
  EXPECT_FLOAT_EQ(ParseNumberText("two"), 0);
}

// Numbers read "." whatever the process locale (the widget library sets it from the environment).
TEST(CssLengthText, NumbersIgnoreTheLocale) {
  // The next setlocale call may overwrite the returned string, so it is copied first.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old ? old : "C";
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr)
      << "the de_DE.UTF-8 locale is missing (scripts/install-deps generates it)";
  float x = 0;
  // These checks are EXPECT, not ASSERT, so that a failure still reaches the line that restores
  // the locale.
  EXPECT_TRUE(ParseCssNumber("1.5", x));
  EXPECT_FLOAT_EQ(x, 1.5f);
  EXPECT_FALSE(ParseCssNumber("1,5", x));
  EXPECT_FLOAT_EQ(ParseLengthText("2.25em").GetValue(), 2.25f);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace

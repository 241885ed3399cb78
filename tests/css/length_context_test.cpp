// Tests of CSS lengths: the record's constructors and percentage resolution, and relative units through a
// length context.
#include "render/css/length_context.h"

#include "tests/css/css_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks how a length is built, resolved against a percentage base and reduced to pixels. The
// first test needs no context: CreateCalc picks the plainest unit that holds its two parts, and
// CalcPercent turns a length into a number. The second fills font metrics and a length context,
// sends one length per unit through NormalizeLength, which rewrites its argument in place, and
// compares the text DescribeLength gives.
TEST(TLumoraCssLength, CreateCalcAndCalcPercent) {
  EXPECT_EQ(DescribeLength(TLumoraCssLength::CreateCalc(0, 0)), "0px");
  EXPECT_EQ(DescribeLength(TLumoraCssLength::CreateCalc(0, 50)), "50%");
  EXPECT_EQ(DescribeLength(TLumoraCssLength::CreateCalc(10, 50)), "calc(10px+50%)");
  EXPECT_EQ(TLumoraCssLength::CreateCalc(NAN, 0).GetUnits(), cssUnitsPx);
  EXPECT_EQ(TLumoraCssLength::CreateCalc(0, NAN).GetUnits(), cssUnitsPercentage);  // NaN counts as non-zero
  EXPECT_EQ(TLumoraCssLength::CreateCalc(NAN, 5).GetUnits(), cssUnitsCalc);
  // Results are limited to 10,000,000, so 50% of 1e9 does not give 5e8. The two lists of
  // CreateMath hold the pixel and percent part of each term; clamp takes low, value, high, and low
  // wins when the bounds cross, as with 0 and -5. A NaN base makes the whole sum 0, not just its
  // percentage part.
  const struct {
    const char* Name;
    TLumoraCssLength Length;
    float Base;
    float Expected;
  } cases[] = {
      {"keyword", TLumoraCssLength::CreateKeyword(0), 300, 0},
      {"percentage", TLumoraCssLength::Create(50, cssUnitsPercentage), 300, 150},
      {"calc sum", TLumoraCssLength::CreateCalc(10, 50), 300, 160},
      {"em left as it is", TLumoraCssLength::Create(2, cssUnitsEm), 300, 2},
      {"percentage of 1e9", TLumoraCssLength::Create(50, cssUnitsPercentage), 1e9f, 10000000},
      {"clamp against 1e9", TLumoraCssLength::CreateMath(mkClamp, {0, 0, -5}, {0, 100, 0}), 1e9f, 0},
      {"NaN base", TLumoraCssLength::Create(50, cssUnitsPercentage), NAN, 0},
      {"NaN base in a sum", TLumoraCssLength::CreateCalc(10, 50), NAN, 0},
      {"min of one term", TLumoraCssLength::CreateMath(mkMin, {7}, {0}), 100, 7},
      {"clamp high", TLumoraCssLength::CreateMath(mkClamp, {100, 0, 200}, {0, 50, 0}), 1000, 200},
      {"clamp low", TLumoraCssLength::CreateMath(mkClamp, {100, 0, 200}, {0, 50, 0}), 100, 100},
      {"max of px and percent", TLumoraCssLength::CreateMath(mkMax, {10, 0}, {0, 5}), 1000, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_FLOAT_EQ(c.Length.CalcPercent(c.Base), c.Expected);
  }
  EXPECT_FALSE(TLumoraCssLength::CreateKeyword(3).DependsOnPercent());
  // One percentage term among several is enough to make the length depend on the base.
  EXPECT_TRUE(TLumoraCssLength::CreateMath(mkMax, {10, 0}, {0, 5}).DependsOnPercent());
}

TEST(LengthContext, NormalizeLengthPerUnit) {
  TLumoraFontMetrics font;
  // The font sizes and widths all differ, so a unit that reads the wrong one shows up: 2em is 40,
  // 2ex 18, 2ch 22 and 2rem 36.
  font.FontSize = 20;
  font.XHeight = 9;
  font.ChWidth = 11;
  TLumoraLengthContext ctx;
  ctx.RootFontSize = 18;
  // Unequal sides tell vmin from vmax: 10 of each gives 50 and 100. No container is set up, and
  // the cq units are expected to match their viewport counterparts.
  ctx.Media.Width = 1000;
  ctx.Media.Height = 500;
  const struct {
    TLumoraCssUnits Units;
    float Value;
    // Plain numbers, percentages and fr keep their unit; the others end as px, at 96 to the inch,
    // so 12pt is 12 * 96 / 72 = 16px. Oversized values stop at 1e7 and NaN becomes 0.
    const char* Expected;
  } cases[] = {
      {cssUnitsNone, 3, "3"},        {cssUnitsPercentage, 40, "40%"}, {cssUnitsPx, 7, "7px"},
      {cssUnitsFr, 2, "2fr"},        {cssUnitsEm, 2, "40px"},         {cssUnitsEx, 2, "18px"},
      {cssUnitsCh, 2, "22px"},       {cssUnitsRem, 2, "36px"},        {cssUnitsVw, 10, "100px"},
      {cssUnitsVh, 10, "50px"},      {cssUnitsVmin, 10, "50px"},      {cssUnitsVmax, 10, "100px"},
      {cssUnitsCqw, 10, "100px"},    {cssUnitsCqh, 10, "50px"},       {cssUnitsCqi, 10, "100px"},
      {cssUnitsCqb, 10, "50px"},     {cssUnitsCqmin, 10, "50px"},     {cssUnitsCqmax, 10, "100px"},
      {cssUnitsIn, 1, "96px"},       {cssUnitsCm, 2.54f, "96px"},     {cssUnitsMm, 25.4f, "96px"},
      {cssUnitsPt, 12, "16px"},      {cssUnitsPc, 1, "16px"},         {cssUnitsEm, 1e9f, "1e+07px"},
      {cssUnitsPx, 1e9f, "1e+07px"}, {cssUnitsPx, NAN, "0px"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.Units) << " " << c.Value);
    TLumoraCssLength l = TLumoraCssLength::Create(c.Value, c.Units);
    NormalizeLength(l, font, ctx);
    EXPECT_EQ(DescribeLength(l), c.Expected);
  }
  TLumoraCssLength keyword = TLumoraCssLength::CreateKeyword(2);
  NormalizeLength(keyword, font, ctx);
  EXPECT_EQ(DescribeLength(keyword), "kw2");
  // Both parts are already in final units, so the sum must come back unchanged.
  TLumoraCssLength calc = TLumoraCssLength::CreateCalc(10, 5);
  NormalizeLength(calc, font, ctx);
  EXPECT_EQ(DescribeLength(calc), "calc(10px+5%)");
  EXPECT_EQ(LengthToPx(TLumoraCssLength::CreateKeyword(0), font, ctx), 0);
}

}  // namespace

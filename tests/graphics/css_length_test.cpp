// Tests for CSS lengths as the graphics layer resolves them.
#include "render/graphics/css_length.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(TLumoraCssLength, CalcPercentCases) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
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
  EXPECT_EQ(TLumoraCssLength::CreateCalc(5, 0).Units, cssUnitsPx);
  EXPECT_EQ(TLumoraCssLength::CreateCalc(0, 5).Units, cssUnitsPercentage);
  EXPECT_TRUE(TLumoraCssLength::CreateCalc(5, 5).IsCalc());
  EXPECT_TRUE(TLumoraCssLength::CreateCalc(5, 5).DependsOnPercent());
  EXPECT_FALSE(TLumoraCssLength::CreateKeyword(0).DependsOnPercent());
  EXPECT_TRUE(TLumoraCssLength::CreateMath(mkMin, {1, 2}, {0, 3}).DependsOnPercent());
  EXPECT_FALSE(TLumoraCssLength::CreateMath(mkMin, {1, 2}, {0, 0}).DependsOnPercent());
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
  EXPECT_FALSE(AbsoluteLengthToPx(5, cssUnitsPx, px));
  EXPECT_EQ(px, 0);
}

// Tests of image values and gradients: parsing, colour points, repeating expansion and layer geometry.
#include "render/css/gradient.h"

#include "render/css/background.h"
#include "render/css/string_id.h"
#include "tests/css/css_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The gradient of a single value, or null when it does not parse.
std::unique_ptr<TLumoraGradient> Gradient(std::string_view Css) {
  TLumoraCssTokenList values = CssValues(Css);
  std::unique_ptr<TLumoraGradient> g;
  if (values.size() != 1 || !ParseGradient(*values[0], g)) return nullptr;
  return g;
}

// A background holding the one image of Css.
TLumoraBackground Background(std::string_view Css) {
  TLumoraBackground b;
  TLumoraCssTokenList values = CssValues(Css);
  if (values.size() == 1)
    if (auto image = ParseImage(*values[0])) b.Images.push_back(std::move(image));
  return b;
}

TLumoraBackgroundLayer Rect(float X, float Y, float W, float H) {
  TLumoraBackgroundLayer l;
  l.ImageRect = TLumoraPosition::Create(X, Y, W, H);
  return l;
}

// "offset:RRGGBBAA" per point, and "~hint" after a point that has one.
std::string Points(const TLumoraGradientBase& G) {
  std::string s;
  for (const TLumoraColorPoint& p : G.Stops) {
    if (!s.empty()) s += " ";
    s += CssNum(p.Offset) + ":" + TLumoraWebColor::ToHex(p.Color);
    if (p.ExtraFlag) s += "~" + CssNum(p.Extra);
  }
  return s;
}

TEST(TLumoraGradient, ParsesOrRejects) {
  const struct {
    const char* Css;
    bool Valid;
  } cases[] = {
      {"linear-gradient(red, blue)", true},
      {"linear-gradient(red)", false},                  // one stop
      {"linear-gradient(red, 30%)", false},             // a hint may not be last
      {"linear-gradient(30%, red, blue)", false},       // nor first
      {"linear-gradient(red, 10%, 20%, blue)", false},  // nor next to another
      {"linear-gradient(to top right, red, blue)", true},
      {"linear-gradient(to top bottom, red, blue)", false},
      {"linear-gradient(45deg in hsl longer hue, red, blue)", true},
      {"linear-gradient(in oklch, 45deg, red, blue)", false},  // the prelude is one group
      {"linear-gradient(red 0 50%, blue)", true},
      {"linear-gradient(red 1 50%, blue)", false},  // a unitless non-zero position
      {"linear-gradient(red 0 50% 70%, blue)", false},
      {"radial-gradient(circle 50px at 10px 20px, red, blue)", true},
      {"radial-gradient(circle 50% 50%, red, blue)", false},  // a circle with two radii
      {"radial-gradient(ellipse 50px, red, blue)", false},    // an ellipse with one radius
      {"radial-gradient(circle 50%, red, blue)", false},      // one radius may not be a percentage
      {"radial-gradient(at top left, red, blue)", true},
      {"radial-gradient(circle at, red, blue)", false},
      {"radial-gradient(closest-side ellipse in srgb, red, blue)", true},
      {"conic-gradient(from 90deg, red, blue 50%)", true},
      {"conic-gradient(from 90deg at 10% 20%, red, blue 50%)", true},
      {"conic-gradient(from 10%, red, blue)", false},  // from takes no percentage
      {"conic-gradient(red 10px, blue)", false},       // conic stops are angles
      {"repeating-linear-gradient(red 0 10px, blue 10px 20px)", true},
      {"linear-gradient()", false},
      {"nonsense-gradient(red, blue)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    EXPECT_EQ(Gradient(c.Css) != nullptr, c.Valid);
  }
}

TEST(TLumoraGradient, PreludeFields) {
  auto g = Gradient("linear-gradient(in hsl longer hue, red, blue)");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->ColorSpace, 12);
  EXPECT_EQ(g->HueMethod, 2);
  EXPECT_EQ(g->Angle, 180);
  g = Gradient("linear-gradient(to left top, red, blue)");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Flags, gfLeft | gfTop);
  g = Gradient("radial-gradient(circle 50px at 10px 20px, red, blue)");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Shape, 1);
  EXPECT_EQ(g->SizeKeyword, gsExplicit);
  EXPECT_EQ(DescribeLength(g->SizeX), "50px");
  EXPECT_TRUE(g->SizeY.IsKeyword());
  EXPECT_EQ(g->Flags, gfLengthX | gfLengthY);
  g = Gradient("radial-gradient(red, blue)");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Flags, gfCenterX | gfCenterY);
  EXPECT_EQ(g->Shape, 2);
  EXPECT_EQ(g->SizeKeyword, gsFarthestCorner);
  g = Gradient("conic-gradient(from 90deg, red, blue 50%)");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->FromAngle, 90);
  ASSERT_EQ(g->Stops.size(), 2u);
  EXPECT_TRUE(g->Stops[1].HasAngle);
  EXPECT_FLOAT_EQ(g->Stops[1].Angle, 180);
}

TEST(TLumoraGradient, ImageValues) {
  auto image = [](std::string_view Css) {
    TLumoraCssTokenList v = CssValues(Css);
    return v.size() == 1 ? ParseImage(*v[0]) : nullptr;
  };
  auto none = image("none");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Kind, ikNone);
  EXPECT_TRUE(none->IsEmpty());
  auto url = image("url(a.png)");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->Kind, ikUrl);
  EXPECT_EQ(url->Url, "a.png");
  EXPECT_FALSE(url->IsEmpty());
  EXPECT_EQ(image("linear-gradient(red, blue)")->Kind, ikGradient);
  EXPECT_FALSE(image("linear-gradient(red)"));
  EXPECT_FALSE(image("12px"));
}

TEST(TLumoraGradient, ColourPoints) {
  const struct {
    const char* Css;
    float W, H;
    const char* Points;
  } cases[] = {
      {"linear-gradient(red, blue)", 100, 100, "0:FF0000FF 1:0000FFFF"},
      {"linear-gradient(45deg, red 0 50%, blue)", 100, 100, "0:FF0000FF 0.5:FF0000FF 1:0000FFFF"},
      {"linear-gradient(red, 30%, blue)", 100, 100, "0:FF0000FF~0.3 1:0000FFFF"},
      // Blue is raised to red's 40%; the ends are copied out to 0 and 1.
      {"linear-gradient(red 40%, blue 20%)", 100, 100, "0:FF0000FF 0.4:FF0000FF 0.4:0000FFFF 1:0000FFFF"},
      // Unpositioned points spread evenly up to the next positioned one.
      {"linear-gradient(red, yellow, green, blue 90%)", 100, 100,
       "0:FF0000FF 0.3:FFFF00FF 0.6:008000FF 0.9:0000FFFF 1:0000FFFF"},
      // Lengths along a 200 px line (to right over 200 × 100).
      {"linear-gradient(to right, red 50px, blue 150px)", 200, 100,
       "0:FF0000FF 0.25:FF0000FF 0.75:0000FFFF 1:0000FFFF"},
      // A hint outside its stops is clamped into them.
      {"linear-gradient(red 20%, 10%, blue 60%)", 100, 100,
       "0:FF0000FF 0.2:FF0000FF~0.2 0.6:0000FFFF 1:0000FFFF"},
      // Transparent takes its neighbours' colour with alpha 0 (a middle one split in two).
      {"linear-gradient(red, transparent, blue)", 100, 100, "0:FF0000FF 0.5:FF0000 0.5:0000FF 1:0000FFFF"},
      {"conic-gradient(from 90deg, red, blue 50%)", 100, 100, "0:FF0000FF 0.5:0000FFFF 1:0000FFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    TLumoraBackground b = Background(c.Css);
    ASSERT_EQ(b.Images.size(), 1u);
    const TLumoraBackgroundLayer l = Rect(0, 0, c.W, c.H);
    const TLumoraWebColor black = TLumoraWebColor::Black();
    std::string points;
    if (auto g = MakeLinearGradientLayer(b, 0, l, black)) points = Points(*g);
    if (auto g = MakeConicGradientLayer(b, 0, l, black)) points = Points(*g);
    EXPECT_EQ(points, c.Points);
  }
}

TEST(TLumoraGradient, CurrentColorStops) {
  TLumoraBackground b = Background("linear-gradient(currentcolor, blue)");
  auto g = MakeLinearGradientLayer(b, 0, Rect(0, 0, 10, 10), TLumoraWebColor::Create(0, 128, 0));
  ASSERT_TRUE(g);
  EXPECT_EQ(Points(*g), "0:008000FF 1:0000FFFF");
}

TEST(TLumoraGradient, LinearGeometry) {
  const struct {
    const char* Css;
    float W, H;
    float Sx, Sy, Ex, Ey;
  } cases[] = {
      {"linear-gradient(red, blue)", 200, 100, 10, 20, 10, 120},  // 180: top to bottom
      {"linear-gradient(to top, red, blue)", 200, 100, 10, 120, 10, 20},
      {"linear-gradient(to right, red, blue)", 200, 100, 10, 20, 210, 20},
      {"linear-gradient(to left, red, blue)", 200, 100, 210, 20, 10, 20},
      // 45 degrees over a square: corner to corner.
      {"linear-gradient(45deg, red, blue)", 100, 100, 10, 120, 110, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    TLumoraBackground b = Background(c.Css);
    auto g = MakeLinearGradientLayer(b, 0, Rect(10, 20, c.W, c.H), TLumoraWebColor::Black());
    ASSERT_TRUE(g);
    EXPECT_NEAR(g->StartX, c.Sx, 1e-3);
    EXPECT_NEAR(g->StartY, c.Sy, 1e-3);
    EXPECT_NEAR(g->EndX, c.Ex, 1e-3);
    EXPECT_NEAR(g->EndY, c.Ey, 1e-3);
  }
  // to top right over 200 × 100: the 50% line passes through the other two corners (about 26.57 degrees).
  TLumoraBackground b = Background("linear-gradient(to top right, red, blue)");
  auto g = MakeLinearGradientLayer(b, 0, Rect(0, 0, 200, 100), TLumoraWebColor::Black());
  ASSERT_TRUE(g);
  const double angle = std::atan2(g->EndX - g->StartX, -(g->EndY - g->StartY)) * 180 / 3.14159265358979;
  EXPECT_NEAR(angle, 26.565, 1e-2);
  // The middle of the line is the box's centre, and the corners (0, 0) and (200, 100) lie on the 50% line.
  EXPECT_NEAR((g->StartX + g->EndX) / 2, 100, 1e-3);
  EXPECT_NEAR((g->StartY + g->EndY) / 2, 50, 1e-3);
  const double dx = g->EndX - g->StartX, dy = g->EndY - g->StartY;
  EXPECT_NEAR((0 - 100) * dx + (0 - 50) * dy, 0, 1e-2);
}

TEST(TLumoraGradient, RadialExtents) {
  const struct {
    const char* Css;
    float Cx, Cy, Rx, Ry;
  } cases[] = {
      // An ellipse through the farthest corner with the sides' ratio 2.
      {"radial-gradient(red, blue)", 100, 50, 141.421, 70.711},
      {"radial-gradient(circle, red, blue)", 100, 50, 111.803, 111.803},
      {"radial-gradient(closest-side, red, blue)", 100, 50, 100, 50},
      {"radial-gradient(circle closest-side, red, blue)", 100, 50, 50, 50},
      {"radial-gradient(farthest-side at 20px 30px, red, blue)", 20, 30, 180, 70},
      {"radial-gradient(circle farthest-corner at 0 0, red, blue)", 0, 0, 223.607, 223.607},
      {"radial-gradient(circle closest-corner at 20px 30px, red, blue)", 20, 30, 36.056, 36.056},
      {"radial-gradient(circle 50px at 10px 20px, red, blue)", 10, 20, 50, 50},
      {"radial-gradient(40px 25% at right bottom, red, blue)", 200, 100, 40, 25},
      // Zero radii are raised to 0.01.
      {"radial-gradient(circle closest-side at 0 0, red, blue)", 0, 0, 0.01f, 0.01f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    TLumoraBackground b = Background(c.Css);
    auto g = MakeRadialGradientLayer(b, 0, Rect(0, 0, 200, 100), TLumoraWebColor::Black());
    ASSERT_TRUE(g);
    EXPECT_NEAR(g->CenterX, c.Cx, 1e-3);
    EXPECT_NEAR(g->CenterY, c.Cy, 1e-3);
    EXPECT_NEAR(g->RadiusX, c.Rx, 1e-3);
    EXPECT_NEAR(g->RadiusY, c.Ry, 1e-3);
  }
}

TEST(TLumoraGradient, RepeatingExpansion) {
  // One 20 px period over a 100 px line: five copies of the four points.
  TLumoraBackground b = Background("repeating-linear-gradient(to right, red 0 10px, blue 10px 20px)");
  auto g = MakeLinearGradientLayer(b, 0, Rect(0, 0, 100, 10), TLumoraWebColor::Black());
  ASSERT_TRUE(g);
  ASSERT_EQ(g->Stops.size(), 20u);
  EXPECT_FLOAT_EQ(g->Stops[4].Offset, 0.2f);
  EXPECT_FLOAT_EQ(g->Stops.back().Offset, 1.0f);
  // A pattern shorter than 0.01 px becomes its average colour.
  b = Background("repeating-linear-gradient(to right, red 0, blue 0.001px)");
  g = MakeLinearGradientLayer(b, 0, Rect(0, 0, 100, 10), TLumoraWebColor::Black());
  ASSERT_TRUE(g);
  EXPECT_EQ(Points(*g), "0:800080FF 1:800080FF");
}

TEST(TLumoraGradient, RepeatingExpansionIsCapped) {
  // 0.02 px periods over a line of 10,000,000 px would need 5·10^8 copies: the points stop at 1,048,576.
  TLumoraBackground b = Background("repeating-linear-gradient(to right, red 0, blue 0.02px)");
  auto g = MakeLinearGradientLayer(b, 0, Rect(0, 0, 10000000, 10), TLumoraWebColor::Black());
  ASSERT_TRUE(g);
  EXPECT_LE(g->Stops.size(), 1048576u);
  EXPECT_GE(g->Stops.size(), 1048575u);
}

TEST(TLumoraGradient, RepeatingFarFromTheLine) {
  // A period that starts 10^7 px before a line 10^7 px long: the copies must start near the line, which
  // takes quotients beyond 32 bits (k0 = ⌊−first/span⌋ about 10^12 here).
  TLumoraGradientBase layer;
  layer.Stops = {TLumoraColorPoint::Create(-1e6f, TLumoraWebColor::Create(255, 0, 0)),
                 TLumoraColorPoint::Create(-1e6f + 1e-6f * 64, TLumoraWebColor::Create(0, 0, 255))};
  ExpandRepeating(layer, 1e7f);
  ASSERT_FALSE(layer.Stops.empty());
  // The first copy begins at or before 0 and within one period of it.
  const float span = layer.Stops[1].Offset - layer.Stops[0].Offset;
  EXPECT_LE(layer.Stops.front().Offset, 0.0f);
  EXPECT_GT(layer.Stops.front().Offset, -2 * span);
  EXPECT_LE(layer.Stops.size(), 1048576u);
}

TEST(TLumoraGradient, AverageColour) {
  // Weighted by spans and alpha: red for 3/4 of the line, blue for 1/4.
  std::vector<TLumoraColorPoint> pts = {TLumoraColorPoint::Create(0, TLumoraWebColor::Create(255, 0, 0)),
                                        TLumoraColorPoint::Create(0.75f, TLumoraWebColor::Create(255, 0, 0)),
                                        TLumoraColorPoint::Create(1, TLumoraWebColor::Create(0, 0, 255))};
  EXPECT_EQ(TLumoraWebColor::ToHex(AverageColor(pts)), "DF0020FF");
  pts = {TLumoraColorPoint::Create(0, TLumoraWebColor::Transparent()),
         TLumoraColorPoint::Create(1, TLumoraWebColor::Transparent())};
  EXPECT_EQ(TLumoraWebColor::ToHex(AverageColor(pts)), "000000");
}

}  // namespace

// Tests of transform lists and origins.
#include "render/css/transform.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Turns a list of operations into one string, so that a whole list can be compared at once. Each
// piece ends with a space, as the expected texts do, and an empty list gives an empty string.
// Units are printed as raw enum numbers, so renumbering TLumoraCssUnits breaks the expectations.
std::string Describe(const TLumoraTransformOps& Ops) {
  std::string s;
  char buf[160];
  for (const auto& op : Ops) {
    if (op.Kind == 0)
      std::snprintf(buf, sizeof buf, "T(%g u%d, %g u%d) ", op.TranslateX.GetValue(), op.TranslateX.GetUnits(),
                    op.TranslateY.GetValue(), op.TranslateY.GetUnits());
    else if (op.Kind == 1)
      std::snprintf(buf, sizeof buf, "S(%g, %g) ", op.A, op.B);
    else if (op.Kind == 2)
      std::snprintf(buf, sizeof buf, "R(%g) ", op.A);
    else if (op.Kind == 3)
      std::snprintf(buf, sizeof buf, "K(%g, %g) ", op.A, op.B);
    else
      std::snprintf(buf, sizeof buf, "M(%g %g %g %g %g %g) ", op.A, op.B, op.C, op.D, op.E, op.F);
    s += buf;
  }
  return s;
}

// Angles end up in degrees: 0.25turn is 0.25 * 360 = 90. A turn about the x axis flattens to a
// vertical scale by its cosine, so 60deg gives S(1, 0.5). A matrix with five numbers adds no
// operation.
TEST(TLumoraTransformList, Functions) {
  const struct {
    const char* Text;
    const char* Ops;
  } cases[] = {
      {"rotate(45deg) translate(10px, 20%)", "R(45) T(10 u9, 20 u1) "},
      {"ROTATE(0.25turn)", "R(90) "},
      {"scale(2)", "S(2, 2) "},
      {"scaley(3)", "S(1, 3) "},
      {"scale()", "S(1, 1) "},
      {"rotate3d(0, 0, -1, 30deg)", "R(-30) "},
      {"rotate3d(1, 0, 0, 30deg)", ""},
      {"rotatex(60deg)", "S(1, 0.5) "},
      {"matrix(1, 2, 3, 4, 5)", ""},
      {"matrix(1, 2, 3, 4, 5, 6)", "M(1 2 3 4 5 6) "},
      {"matrix3d(1,2,0,0, 3,4,0,0, 0,0,1,0, 5,6,0,1)", "M(1 2 3 4 5 6) "},
      {"perspective(100px) translatex(5px)", "T(5 u9, 0 u9) "},
      {"translate(7px", "T(7 u9, 0 u9) "},
      {"translate(1em 2em)", "T(1 u5, 0 u9) "},  // a space is not a separator here
      {"translatey(3px) skew(10deg, 20deg) skewy(5deg)", "T(0 u9, 3 u9) K(10, 20) K(0, 5) "},
      {"none", ""},
      {"rotate(abc)", "R(0) "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Describe(ParseTransformList(c.Text)), c.Ops);
  }
}

// A missing word leaves its axis at 50%. Words choose their axis by meaning, not position: "top"
// alone sets y, and "top left" gives the same as left then top would. The third length of "10px
// 2em 5px" reaches neither output.
TEST(TLumoraTransformOrigin, Words) {
  const struct {
    const char* Text;
    float X;
    TLumoraCssUnits XU;
    float Y;
    TLumoraCssUnits YU;
  } cases[] = {
      {"", 50, cssUnitsPercentage, 50, cssUnitsPercentage},
      {"top", 50, cssUnitsPercentage, 0, cssUnitsPercentage},
      {"left", 0, cssUnitsPercentage, 50, cssUnitsPercentage},
      {"right bottom", 100, cssUnitsPercentage, 100, cssUnitsPercentage},
      {"top left", 0, cssUnitsPercentage, 0, cssUnitsPercentage},
      {"center left", 0, cssUnitsPercentage, 50, cssUnitsPercentage},
      {"10px 2em 5px", 10, cssUnitsPx, 2, cssUnitsEm},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TLumoraCssLength x, y;
    ParseTransformOrigin(c.Text, x, y);
    EXPECT_FLOAT_EQ(x.GetValue(), c.X);
    EXPECT_EQ(x.GetUnits(), c.XU);
    EXPECT_FLOAT_EQ(y.GetValue(), c.Y);
    EXPECT_EQ(y.GetUnits(), c.YU);
  }
}

}  // namespace

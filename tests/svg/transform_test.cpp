// SVG transform lists.
#include "render/svg/svg_renderer.h"
#include "tests/svg/recording_renderer.h"

#include <gtest/gtest.h>

// Each case maps one point, so the order of steps shows. For "scale(2) translate(10,20)" the point
// (1, 1) moves to (11, 21) and is then doubled to (22, 42). For "rotate(90 50 50)" the point (50,
// 0) lies at (0, -50) from the centre, turns to (50, 0) and lands on (100, 50).
TEST(SvgTransform, ParseTransformMapsPoints) {
  struct {
    const char* Text;
    float X, Y;    // a point
    float TX, TY;  // where it lands
  } cases[] = {
      {"translate(10)", 1, 1, 11, 1},
      {"scale(2)", 1, 3, 2, 6},
      {"scale(2,3)", 1, 1, 2, 3},
      {"rotate(90 50 50)", 50, 0, 100, 50},
      {"rotate(90)", 1, 0, 0, 1},
      {"translate(10,20) scale(2)", 1, 1, 12, 22},  // the right-hand step applies first
      {"scale(2) translate(10,20)", 1, 1, 22, 42},
      {"matrix(1 0 0 1 5)", 3, 3, 3, 3},      // five numbers: ignored
      {"matrix(1,0,0,1,5,6,7)", 0, 0, 5, 6},  // the first six
      {"SkewX(45)", 0, 10, 10, 10},
      {"skewY(45)", 10, 0, 10, 10},
      {"scale()", 5, 5, 0, 0},
      {"translate()", 5, 5, 5, 5},
      {"foo(1) translate(5 5)", 0, 0, 5, 5},
      {"", 3, 4, 3, 4},
      {"translate(1e1,-2E-1)", 0, 0, 10, -0.2f},
      {"translate(1-2)", 0, 0, 1, -2},
      {"translate", 3, 3, 3, 3},
      {",,translate(1 2),,,scale(2)", 1, 1, 3, 4},
      {"rotate(180,1,1)translate(1)", 0, 0, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const TLumoraMatrix m = TLumoraSvgRendererBase::ParseTransform(c.Text);
    float x = 0, y = 0;
    MatrixTransformPoint(m, c.X, c.Y, x, y);
    // The tolerance leaves room for the float sines and tangents of rotations and skews.
    EXPECT_NEAR(x, c.TX, 1e-4);
    EXPECT_NEAR(y, c.TY, 1e-4);
  }
}

TEST(SvgTransform, ElementTransforms) {
  TRecordingRenderer r;
  r.Load(
      "<svg><g id='a' transform='translate(0.00001)'/><g id='b' transform=' '/><g id='c'/>"
      "<g id='d' transform='scale(2)'/></svg>");
  TLumoraMatrix m;
  // A shift of 0.00001 counts as no transform, just like a blank or absent attribute.
  EXPECT_FALSE(r.GetElementTransform(r.FindById("a"), m));
  EXPECT_FALSE(r.GetElementTransform(r.FindById("b"), m));
  EXPECT_FALSE(r.GetElementTransform(r.FindById("c"), m));
  EXPECT_TRUE(r.GetElementTransform(r.FindById("d"), m));
  // The log is compared whole, so applying the near-identity of "a" must record nothing at all.
  r.ApplyTransform(r.FindById("a"));
  r.ApplyTransform(r.FindById("d"));
  EXPECT_EQ(r.Log, std::vector<std::string>{"Transform 2 0 0 2 0 0"});
}

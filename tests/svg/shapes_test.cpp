// SVG basic shapes and path data, as the operations the renderer issues.
#include "render/svg/svg_renderer.h"
#include "tests/svg/recording_canvas.h"
#include "tests/svg/recording_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

// The operations one element issues when the document is drawn (SaveState .. RestoreState included).
std::vector<std::string> Draw(const std::string& Body, const char* ViewBox = "0 0 100 100") {
  TRecordingRenderer r;
  r.Load(std::string("<svg viewBox='") + ViewBox + "'>" + Body + "</svg>");
  r.DrawDocument();
  return r.Log;
}

// Only the path operations.
std::vector<std::string> PathOps(const std::string& Body) {
  std::vector<std::string> out;
  for (const std::string& l : Draw(Body))
    if (l.rfind("MoveTo", 0) == 0 || l.rfind("LineTo", 0) == 0 || l.rfind("CurveTo", 0) == 0 ||
        l.rfind("ClosePath", 0) == 0)
      out.push_back(l);
  return out;
}

std::vector<std::string> PathData(const std::string& D) { return PathOps("<path d='" + D + "'/>"); }

}  // namespace

TEST(SvgShapes, RectangleFrame) {
  EXPECT_EQ(Draw("<rect x='1' y='2' width='3' height='4' fill='red'/>"),
            (std::vector<std::string>{"SaveState", "MoveTo 1 2", "LineTo 4 2", "LineTo 4 6", "LineTo 1 6",
                                      "ClosePath", "PaintPath fill=#FF0000FF stroke=none", "RestoreState"}));
  EXPECT_EQ(
      Draw("<rect width='10' height='10' opacity='0.5' stroke='red' transform='scale(2)'/>"),
      (std::vector<std::string>{"SaveState", "Transform 2 0 0 2 0 0", "PushOpacity 0.5", "MoveTo 0 0",
                                "LineTo 10 0", "LineTo 10 10", "LineTo 0 10", "ClosePath",
                                "PaintPath fill=#000000FF stroke=#FF0000FF", "PopOpacity", "RestoreState"}));
  // Percentages of the viewport.
  EXPECT_EQ(PathOps("<rect x='10%' width='50%' height='25%'/>")[1], "LineTo 60 0");
}

// Group opacity on a shape that paints once (only a fill, or only a stroke, and no markers) goes into that
// paint's opacity, with no layer; a shape with both, or with markers, gets a layer.
TEST(SvgShapes, OpacityOfASinglePaint) {
  struct {
    std::string Body;
    bool Layer;
    float FillOpacity, StrokeOpacity;  // as painted
  } cases[] = {
      {"<rect width='10' height='10' opacity='0.5' fill-opacity='0.5'/>", false, 0.25f, 1},
      {"<circle r='5' fill='none' stroke='red' opacity='0.4'/>", false, 1, 0.4f},
      {"<path d='M0 0L5 5' fill='none' stroke='red' stroke-opacity='0.5' opacity='0.5'/>", false, 1, 0.25f},
      {"<polygon points='0 0 5 0 5 5' opacity='0.5' marker-end='url(#m)'/>", false, 0.5f, 1},  // no markers
      {"<rect width='10' height='10' opacity='0.5' stroke='red'/>", true, 1, 1},
      {"<path d='M0 0L5 5' fill='none' stroke='red' opacity='0.5' marker-end='url(#m)'/>", true, 1, 1},
      {"<rect width='10' height='10' opacity='0' fill='red'/>", false, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Body);
    TRecordingRenderer r;
    r.Load("<svg><marker id='m'><rect width='1' height='1'/></marker>" + c.Body + "</svg>");
    r.DrawDocument();
    EXPECT_EQ(LinesStarting(r.Log, "PushOpacity").size(), c.Layer ? 1u : 0u);
    EXPECT_EQ(LinesStarting(r.Log, "PopOpacity").size(), c.Layer ? 1u : 0u);
    ASSERT_FALSE(r.Painted.empty());
    EXPECT_FLOAT_EQ(r.Painted[0].FillOpacity, c.FillOpacity);
    EXPECT_FLOAT_EQ(r.Painted[0].StrokeOpacity, c.StrokeOpacity);
    EXPECT_FLOAT_EQ(r.Painted[0].Opacity, c.Layer ? 0.5f : 1.0f);
  }
}

TEST(SvgShapes, RoundedCorners) {
  const float k = 0.5522847771644592f;
  // rx without ry: both 5.
  std::vector<std::string> ops = PathOps("<rect width='20' height='20' rx='5'/>");
  ASSERT_EQ(ops.size(), 10u);
  EXPECT_EQ(ops[0], "MoveTo 5 0");
  EXPECT_EQ(ops[2], "CurveTo " + Num(15 + k * 5) + " 0 20 " + Num(5 - k * 5) + " 20 5");
  // ry written as 0: corners of zero height.
  ops = PathOps("<rect width='20' height='20' rx='5' ry='0'/>");
  EXPECT_EQ(ops[2], "CurveTo " + Num(15 + k * 5) + " 0 20 0 20 0");
  // ry without rx.
  EXPECT_EQ(PathOps("<rect width='20' height='20' ry='4'/>")[0], "MoveTo 4 0");
  // rx beyond half the width is cut to it.
  EXPECT_EQ(PathOps("<rect width='20' height='40' rx='30'/>")[0], "MoveTo 10 0");
}

TEST(SvgShapes, ShapesThatDrawNothing) {
  const char* bodies[] = {
      "<rect width='0' height='10'/>",
      "<rect width='10'/>",
      "<circle r='0'/>",
      "<circle cx='5'/>",
      "<ellipse rx='5'/>",
      "<line x2='10'/>",
      "<polyline points='0,0'/>",
      "<polygon points='1 2 3'/>",
      "<path/>",
      "<path d=''/>",
      "<rect width='-5' height='5'/>",
  };
  for (const char* b : bodies) {
    SCOPED_TRACE(b);
    EXPECT_TRUE(Draw(b).empty());
  }
}

TEST(SvgShapes, CirclesEllipsesLinesAndPolylines) {
  EXPECT_EQ(PathOps("<circle cx='10' cy='10' r='5'/>").front(), "MoveTo 10 5");
  EXPECT_EQ(PathOps("<circle cx='10' cy='10' r='5'/>").size(), 5u);  // no ClosePath
  // A circle's percentage radius refers to the viewport's diagonal: sqrt((100² + 50²)/2) × 10% = 7.9057.
  {
    TRecordingRenderer r;
    r.Load("<svg viewBox='0 0 100 50'><circle r='10%'/></svg>");
    r.DrawDocument();
    EXPECT_EQ(LinesStarting(r.Log, "MoveTo").at(0), "MoveTo 0 " + Num(-std::sqrt((10000.0 + 2500) / 2) / 10));
  }
  EXPECT_EQ(PathOps("<ellipse cx='10' cy='10' rx='5' ry='2'/>").front(), "MoveTo 10 8");
  EXPECT_EQ(PathOps("<line x1='1' y1='2' x2='3' y2='4' stroke='red'/>"),
            (std::vector<std::string>{"MoveTo 1 2", "LineTo 3 4"}));
  EXPECT_EQ(PathOps("<polyline points='0,0 10,10 20'/>"),
            (std::vector<std::string>{"MoveTo 0 0", "LineTo 10 10"}));
  EXPECT_EQ(PathOps("<polygon points='0,0 10,0 10,10'/>"),
            (std::vector<std::string>{"MoveTo 0 0", "LineTo 10 0", "LineTo 10 10", "ClosePath"}));
}

TEST(SvgShapes, PathGrammar) {
  struct {
    const char* D;
    std::vector<std::string> Ops;
  } cases[] = {
      {"M10-20L30.5.5", {"MoveTo 10 -20", "LineTo 30.5 0.5"}},
      {"M 10 10 20", {"MoveTo 10 10"}},
      {"M1 1 L 2 2 x 3 3 L 4 4", {"MoveTo 1 1", "LineTo 2 2", "LineTo 4 4"}},
      {"M0 0 L10 0 L10 10 Z L20 20",
       {"MoveTo 0 0", "LineTo 10 0", "LineTo 10 10", "ClosePath", "LineTo 20 20"}},
      {"M0 0 l10 0 10 10 z m5 5 h1 v1 H0 V0",
       {"MoveTo 0 0", "LineTo 10 0", "LineTo 20 10", "ClosePath", "MoveTo 5 5", "LineTo 6 5", "LineTo 6 6",
        "LineTo 0 6", "LineTo 0 0"}},
      {"M1 2 3 4 5 6", {"MoveTo 1 2", "LineTo 3 4", "LineTo 5 6"}},
      {"m1 2 3 4", {"MoveTo 1 2", "LineTo 4 6"}},
      {"L5 5", {"LineTo 5 5"}},  // no M: drawn from (0, 0) as the command says
      {"M1e1 2E+1 L.5.5", {"MoveTo 10 20", "LineTo 0.5 0.5"}},
      {"M0,0C1,1,2,2,3,3,4,4,5,5,6,6", {"MoveTo 0 0", "CurveTo 1 1 2 2 3 3", "CurveTo 4 4 5 5 6 6"}},
      {"M0 0 C0 10 10 10 10 0 S 20 -10 20 0",
       {"MoveTo 0 0", "CurveTo 0 10 10 10 10 0", "CurveTo 10 -10 20 -10 20 0"}},
      {"M0 0 S10 10 20 0", {"MoveTo 0 0", "CurveTo 0 0 10 10 20 0"}},  // no previous cubic: the current point
      {"M0 0 Q10 0 10 10 T20 20",
       {"MoveTo 0 0", "CurveTo 6.66667 0 10 3.33333 10 10", "CurveTo 10 16.6667 13.3333 20 20 20"}},
      {"M0 0 T10 10", {"MoveTo 0 0", "CurveTo 0 0 3.33333 3.33333 10 10"}},
      {"M0 0 L1 1 1", {"MoveTo 0 0", "LineTo 1 1"}},
      {"junk M1 1", {"MoveTo 1 1"}},
      {"M0 0 a10 10 0 00 0 0", {"MoveTo 0 0"}},                    // end = start: nothing
      {"M0 0 A0 10 0 0 1 10 10", {"MoveTo 0 0", "LineTo 10 10"}},  // rx 0: a line
      {"M0 0 A10 10 0 0 1 1e10 0", {"MoveTo 0 0"}},                // beyond 1e9, no finite end: nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.D);
    EXPECT_EQ(PathData(c.D), c.Ops);
  }
}

TEST(SvgShapes, ArcFlagsAreSingleDigits) {
  const TLumoraSvgPathCmdList list = TLumoraSvgRendererBase::ParsePathData("M0 0 a10 10 0 1110 10");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].Command, 'a');
  EXPECT_EQ(list[1].Numbers, (TLumoraSingleArray{10, 10, 0, 1, 1, 10, 10}));
  // A second arc in the same command reads its flags the same way.
  const TLumoraSvgPathCmdList two = TLumoraSvgRendererBase::ParsePathData("a1 1 0 015 5 1 1 0 106 6");
  EXPECT_EQ(two[0].Numbers, (TLumoraSingleArray{1, 1, 0, 0, 1, 5, 5, 1, 1, 0, 1, 0, 6, 6}));
}

// The number of curves an arc becomes, and where they end.
TEST(SvgShapes, ArcsSplitIntoQuarterTurns) {
  struct {
    const char* D;
    size_t Curves;
    const char* LastEnd;
  } cases[] = {
      {"M10 0 A10 10 0 0 1 7.0710678 7.0710678", 1, "7.07107 7.07107"},  // an eighth of a turn
      {"M10 0 A10 10 0 0 1 0 10", 1, "0 10"},                            // a quarter
      {"M10 0 A10 10 0 0 1 -10 0", 2, "-10 0"},                          // a half
      {"M10 0 A10 10 0 1 1 0 -10", 3, "0 -10"},                          // three quarters
      {"M10 0 A10 10 0 1 1 9.99 -0.447", 4, "9.99 -0.447"},              // nearly the whole circle
      {"M0 0 A1 1 0 0 1 10 0", 2, "10 0"},  // radii too small: scaled up to a half circle
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.D);
    const std::vector<std::string> ops = PathData(c.D);
    ASSERT_EQ(ops.size(), 1 + c.Curves);
    const std::string& last = ops.back();
    ASSERT_EQ(last.rfind("CurveTo", 0), 0u);
    // The last two numbers are the end point (within float rounding of the ellipse point).
    float x = 0, y = 0, ex = 0, ey = 0;
    std::sscanf(last.c_str() + last.rfind(' ', last.rfind(' ') - 1) + 1, "%f %f", &x, &y);
    std::sscanf(c.LastEnd, "%f %f", &ex, &ey);
    EXPECT_NEAR(x, ex, 2e-3);
    EXPECT_NEAR(y, ey, 2e-3);
  }
}

TEST(SvgShapes, ArcPointsLieOnTheCircle) {
  TRecordingRenderer r;
  r.Load("<svg/>");
  r.AppendArc(10, 0, 10, 10, 0, false, true, -10, 0);  // a half circle through (0, 10)
  ASSERT_EQ(r.Log.size(), 2u);
  float v[6];
  ASSERT_EQ(
      std::sscanf(r.Log[0].c_str(), "CurveTo %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]),
      6);
  const float k = 5.5228475f;  // 10 × 4/3 × tan(π/8)
  const float expected[6] = {10, k, k, 10, 0, 10};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(v[i], expected[i], 1e-4) << i;
}

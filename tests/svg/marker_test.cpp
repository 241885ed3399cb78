// SVG markers: where the ends of a path are and which way they point, and how a marker is placed.
#include "render/svg/svg_renderer.h"
#include "tests/svg/recording_canvas.h"
#include "tests/svg/recording_renderer.h"

#include <gtest/gtest.h>

namespace {

// The transforms the markers of the document's content get, in order.
std::vector<std::string> MarkerTransforms(const std::string& Body) {
  TRecordingRenderer r;
  r.Load("<svg viewBox='0 0 100 100'>" + Body + "</svg>");
  r.DrawDocument();
  return LinesStarting(r.Log, "Transform");
}

TLumoraSvgPathEnds Ends(const char* D) {
  TRecordingRenderer r;
  TLumoraSvgPathEnds e;
  r.MeasurePathEnds(TLumoraSvgRendererBase::ParsePathData(D), e);
  return e;
}

const char* kMarker = "<marker id='m' markerUnits='userSpaceOnUse'><rect width='1' height='1'/></marker>";

}  // namespace

TEST(SvgMarkers, PathEnds) {
  struct {
    const char* D;
    float SX, SY, EX, EY;
    bool Direction;
    float FX, FY, LX, LY;
  } cases[] = {
      {"M0 0 L10 0 L10 10", 0, 0, 10, 10, true, 10, 0, 10, 0},
      {"M0 0 C0 10 10 10 10 0", 0, 0, 10, 0, true, 0, 10, 10, 10},
      {"M5 5", 5, 5, 5, 5, false, 0, 0, 0, 0},
      {"M0 0 h10 v10 z", 0, 0, 0, 0, true, 10, 0, 10, 10},
      {"M0 0 L10 0 Z", 0, 0, 0, 0, true, 10, 0, 10, 0},
      {"M1 1 Q5 5 9 1", 1, 1, 9, 1, true, 5, 5, 5, 5},
      {"M0 0 A5 5 0 0 1 10 0", 0, 0, 10, 0, true, 10, 0, 0, 0},
      {"L3 4", 0, 0, 3, 4, true, 3, 4, 0, 0},
      {"M1 2 3 4", 1, 2, 3, 4, true, 3, 4, 1, 2},
      {"M0 0 L1 1 M5 5 L6 6", 0, 0, 6, 6, true, 1, 1, 5, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.D);
    const TLumoraSvgPathEnds e = Ends(c.D);
    EXPECT_EQ((std::vector<float>{e.StartX, e.StartY, e.EndX, e.EndY}),
              (std::vector<float>{c.SX, c.SY, c.EX, c.EY}));
    EXPECT_EQ(e.HasDirection, c.Direction);
    if (c.Direction) {
      EXPECT_EQ((std::vector<float>{e.FirstDirX, e.FirstDirY, e.LastDirX, e.LastDirY}),
                (std::vector<float>{c.FX, c.FY, c.LX, c.LY}));
    }
  }
}

TEST(SvgMarkers, Placement) {
  struct {
    std::string Body;
    std::vector<std::string> Transforms;
  } cases[] = {
      // Start at (0, 0) heading along +x, end at (10, 10) heading down.
      {std::string(kMarker) + "<path d='M0 0 L10 0 L10 10' marker-start='url(#m)' marker-end='url(#m)'/>",
       {"Transform 1 0 0 1 0 0", "Transform 6.12323e-17 1 -1 6.12323e-17 10 10"}},
      // A curve points towards its control points: 90 degrees at the start, -90 at the end.
      {std::string(kMarker) + "<path d='M0 0 C0 10 10 10 10 0' marker-start='url(#m)' marker-end='url(#m)'/>",
       {"Transform 6.12323e-17 1 -1 6.12323e-17 0 0", "Transform 6.12323e-17 -1 1 6.12323e-17 10 0"}},
      {std::string(kMarker) + "<path d='M5 5' marker-start='url(#m)' marker-end='url(#m)'/>",
       {"Transform 1 0 0 1 5 5", "Transform 1 0 0 1 5 5"}},
      // A fixed orient does not turn; auto-start-reverse turns only the start marker round.
      {"<marker id='m' orient='45' markerUnits='userSpaceOnUse'><rect width='1' height='1'/></marker>"
       "<path d='M0 0 L10 0' marker-end='url(#m)'/>",
       {"Transform 1 0 0 1 10 0"}},
      {"<marker id='m' orient='auto-start-reverse' markerUnits='userSpaceOnUse'><rect width='1' height='1'/>"
       "</marker><path d='M0 0 L10 0' marker-start='url(#m)' marker-end='url(#m)'/>",
       {"Transform -1 1.22465e-16 -1.22465e-16 -1 0 0", "Transform 1 0 0 1 10 0"}},
      // Stroke-width units scale the marker: 3 wide with stroke width 2 covers 6.
      {"<marker id='m' refX='1'><rect width='3' height='3'/></marker>"
       "<line x2='10' stroke='black' stroke-width='2' marker-end='url(#m)'/>",
       {"Transform 2 0 0 2 8 0"}},
      // A viewBox scales each axis on its own; refX and refY are in viewBox units.
      {"<marker id='m' viewBox='0 0 10 20' markerWidth='5' markerHeight='5' refX='10' refY='10' "
       "markerUnits='userSpaceOnUse'><rect width='1' height='1'/></marker>"
       "<polyline points='0,0 10,0 20,0' fill='none' marker-start='url(#m)'/>",
       {"Transform 0.5 0 0 0.25 -5 -2.5"}},
      // Marker mid alone makes nothing appear; a reference to a non-marker draws nothing.
      {std::string(kMarker) + "<path d='M0 0 L10 0 L20 0' marker-mid='url(#m)'/>", {}},
      {"<rect id='r' width='1' height='1'/><path d='M0 0 L10 0' marker-end='url(#r)'/>", {}},
      // A polygon and a line without stroke draw no markers.
      {std::string(kMarker) + "<polygon points='0,0 10,0 10,10' marker-start='url(#m)'/>", {}},
      {std::string(kMarker) + "<line x2='10' marker-start='url(#m)'/>", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Body);
    EXPECT_EQ(MarkerTransforms(c.Body), c.Transforms);
  }
}

TEST(SvgMarkers, ContextPaintsAndRootInheritance) {
  TRecordingRenderer r;
  r.Load(
      "<svg fill='#123456'><marker id='m' markerUnits='userSpaceOnUse'><rect width='1' height='1' "
      "fill='context-stroke' stroke='context-fill'/><rect width='1' height='1'/></marker>"
      "<g fill='red'><path d='M0 0 L10 0' fill='#00ff00' stroke='#0000ff' marker-end='url(#m)'/></g></svg>");
  r.DrawDocument();
  ASSERT_EQ(r.Painted.size(), 3u);
  EXPECT_EQ(ColorText(r.Painted[1].FillColor), "#0000FFFF");
  EXPECT_EQ(ColorText(r.Painted[1].StrokeColor), "#00FF00FF");
  EXPECT_TRUE(r.Painted[1].HasStroke);
  // Marker content inherits from the root, not from the path.
  EXPECT_EQ(ColorText(r.Painted[2].FillColor), "#123456FF");
}

// A marker whose content has shapes with markers again: drawn four markers deep.
TEST(SvgMarkers, DepthLimit) {
  TRecordingRenderer r;
  r.Load(
      "<svg><marker id='m' markerUnits='userSpaceOnUse'><path d='M0 0 L1 0' marker-end='url(#m)'/></marker>"
      "<path d='M0 0 L1 0' marker-end='url(#m)'/></svg>");
  r.DrawDocument();
  EXPECT_EQ(r.Painted.size(), 5u);  // the path and four levels of markers
}

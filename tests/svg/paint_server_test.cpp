// SVG paint servers: gradients read and resolved through href chains, patterns resolved, and both painted on
// the canvas (layers, brush transforms, spread stops, tiles).
#include "render/svg/svg_renderer_canvas.h"
#include "tests/svg/recording_canvas.h"
#include "tests/svg/recording_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct TPaint {
  TRecordingCanvas Canvas;
  TLumoraSvgCanvasRenderer Renderer{&Canvas};

  // The canvas calls that paint (gradient layers, fills, images, clips, captures).
  std::vector<std::string> Paint(const std::string& Body) {
    float w, h;
    EXPECT_TRUE(Renderer.LoadSvg("<svg width='100' height='100'>" + Body + "</svg>", w, h));
    Canvas.Log.clear();
    Renderer.RenderSvg(0, 0, 100, 100);
    EXPECT_EQ(Canvas.SaveDepth, 0);
    EXPECT_EQ(Canvas.Layers, 0);
    std::vector<std::string> out;
    for (const std::string& l : Canvas.Log)
      for (const char* p :
           {"Fill", "Stroke", "Discard", "DrawImage", "ClipToPath", "BeginImageCapture", "PushOpacity"})
        if (l.rfind(p, 0) == 0) {
          out.push_back(l);
          break;
        }
    return out;
  }
};

const char* kStops = "<stop offset='0' stop-color='#ff0000'/><stop offset='1' stop-color='#0000ff'/>";

}  // namespace

TEST(SvgPaintServers, GradientDefinitions) {
  TRecordingRenderer r;
  r.Load(std::string("<svg><defs>") + "<linearGradient id='plain'>" + kStops + "</linearGradient>" +
         "<linearGradient id='stops'><stop offset='150%' stop-color='red' stop-opacity='0.5'/>"
         "<stop offset='-0.2'/><stop stop-color='nonsense'/><stop style='stop-color:blue' stop-color='red'/>"
         "<stop style='stop-color:#00ff00;stop-opacity:0.25'/></linearGradient>" +
         "<linearGradient id='a' x1='0.1' gradientUnits='userSpaceOnUse' spreadMethod='reflect' "
         "gradientTransform='scale(2)'>" +
         kStops + "</linearGradient>" +
         "<linearGradient id='b' href='#a'/><linearGradient id='c' href='#a' x2='50%'/>" +
         "<radialGradient id='d' xlink:href='#a'/>" +
         "<linearGradient id='l1' href='#l2'/><linearGradient id='l2' href='#l1'/>" +
         "<linearGradient id='dup'><stop stop-color='lime'/></linearGradient>"
         "<linearGradient id='dup'><stop stop-color='red'/></linearGradient>" +
         "</defs><g><radialGradient id='inner' cx='20%'>" + kStops + "</radialGradient></g></svg>");
  const TLumoraSvgGradient* g = r.ResolveGradient("plain");
  ASSERT_NE(g, nullptr);
  EXPECT_FALSE(g->IsRadial);
  EXPECT_EQ((std::vector<float>{g->X1, g->Y1, g->X2, g->Y2}), (std::vector<float>{0, 0, 1, 0}));
  EXPECT_FALSE(g->UserSpaceUnits);

  g = r.ResolveGradient("stops");
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->Stops.size(), 5u);
  EXPECT_EQ(g->Stops[0].Offset, 1);
  EXPECT_EQ(ColorText(g->Stops[0].Color), "#FF000080");
  EXPECT_EQ(g->Stops[1].Offset, 0);
  EXPECT_EQ(ColorText(g->Stops[1].Color), "#000000FF");  // no stop-color: black
  EXPECT_EQ(ColorText(g->Stops[2].Color), "#000000FF");  // unreadable: black
  EXPECT_EQ(ColorText(g->Stops[3].Color), "#FF0000FF");  // the attribute beats the style attribute
  EXPECT_EQ(ColorText(g->Stops[4].Color), "#00FF0040");

  // b inherits everything from a; c keeps its own geometry whole (x1 back to its default) and takes the rest.
  g = r.ResolveGradient("b");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->X1, 0.1f);
  EXPECT_TRUE(g->UserSpaceUnits);
  EXPECT_EQ(g->Spread, 2);
  EXPECT_EQ(g->TransformText, "scale(2)");
  EXPECT_EQ(g->Stops.size(), 2u);
  g = r.ResolveGradient("c");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->X1, 0);
  EXPECT_EQ(g->X2, 0.5f);
  EXPECT_TRUE(g->UserSpaceUnits);
  // A radial gradient naming a linear one stays radial.
  g = r.ResolveGradient("d");
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->IsRadial);
  // A loop without stops resolves to nothing (after at most ten hops).
  EXPECT_EQ(r.ResolveGradient("l1"), nullptr);
  // The first definition of an id wins; gradients outside defs are found.
  EXPECT_EQ(ColorText(r.ResolveGradient("dup")->Stops[0].Color), "#00FF00FF");
  g = r.ResolveGradient("inner");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Cx, 0.2f);
  EXPECT_EQ(r.ResolveGradient("missing"), nullptr);
}

// A currentColor stop shows the colour the document is drawn with, set after loading as every caller does
// it, in gradients read at load time and in those that take the stops from another by href; the first of two
// gradients with one id stays the one used.
TEST(SvgPaintServers, CurrentColorStopsFollowTheCurrentColor) {
  TRecordingRenderer r;
  r.Load(
      "<svg><linearGradient id='g'><stop stop-color='currentColor' stop-opacity='0.5'/>"
      "<stop stop-color='blue'/></linearGradient><linearGradient id='h' href='#g'/>"
      "<linearGradient id='g'><stop stop-color='lime'/></linearGradient></svg>");
  ASSERT_NE(r.ResolveGradient("h"), nullptr);
  r.SetCurrentColor(TLumoraWebColor::Create(255, 0, 0));
  for (const char* id : {"g", "h"}) {
    SCOPED_TRACE(id);
    const TLumoraSvgGradient* g = r.ResolveGradient(id);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->Stops.size(), 2u);
    EXPECT_EQ(ColorText(g->Stops[0].Color), "#FF000080");
    EXPECT_EQ(ColorText(g->Stops[1].Color), "#0000FFFF");
  }
  r.SetCurrentColor(TLumoraWebColor::Create(0, 0, 255, 128));
  EXPECT_EQ(ColorText(r.ResolveGradient("g")->Stops[0].Color), "#0000FF40");
}

TEST(SvgPaintServers, GradientChainOfThree) {
  TRecordingRenderer r;
  r.Load(std::string("<svg><linearGradient id='A' href='#B'/><linearGradient id='B' href='#C' x1='0.3'/>") +
         "<linearGradient id='C' spreadMethod='repeat'>" + kStops + "</linearGradient></svg>");
  const TLumoraSvgGradient* g = r.ResolveGradient("A");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Stops.size(), 2u);
  EXPECT_EQ(g->X1, 0.3f);
  EXPECT_EQ(g->Spread, 1);
}

TEST(SvgPaintServers, LinearGradientLayers) {
  struct {
    std::string Body;
    std::vector<std::string> Paints;
  } cases[] = {
      // Bounding-box units: the unit vector with the box in the brush transform.
      {std::string("<linearGradient id='g'>") + kStops +
           "</linearGradient>"
           "<rect x='10' y='20' width='40' height='10' fill='url(#g)'/>",
       {"FillPathLinearGradient 0 0 1 0 brush(40 0 0 10 10 20) rule 0 stops 0:#FF0000FF 1:#0000FFFF"}},
      {std::string("<linearGradient id='g' gradientUnits='userSpaceOnUse' x1='5' x2='15'>") + kStops +
           "</linearGradient><rect width='10' height='10' fill='url(#g)' fill-opacity='0.5'/>",
       {"FillPathLinearGradient 5 0 15 0 rule 0 stops 0:#FF000080 1:#0000FF80"}},
      // A gradient transform applies in the box's units, before the box: both travel as one matrix.
      {std::string("<linearGradient id='g' gradientTransform='translate(0.5 0)'>") + kStops +
           "</linearGradient><rect width='10' height='10' fill='url(#g)'/>",
       {"FillPathLinearGradient 0 0 1 0 brush(10 0 0 10 5 0) rule 0 stops 0:#FF0000FF 1:#0000FFFF"}},
      // One stop: a plain fill.
      {"<linearGradient id='g'><stop stop-color='#00ff00' stop-opacity='0.5'/></linearGradient>"
       "<rect width='10' height='10' fill='url(#g)' fill-opacity='0.5'/>",
       {"FillPath #00FF0040 0"}},
      // No stops, a missing id, a flat box with bounding-box units: discarded.
      {"<linearGradient id='g'/><rect width='10' height='10' fill='url(#g)'/>", {"DiscardPath"}},
      {std::string("<linearGradient id='g'>") + kStops +
           "</linearGradient><line x2='10' fill='none' stroke='url(#g)'/>",
       {"DiscardPath"}},
      {std::string("<linearGradient id='g'>") + kStops +
           "</linearGradient><line x2='10' stroke='#000000' fill='url(#g)'/>",
       {"DiscardPath", "StrokePath #000000FF 1"}},
      // A stroke gradient in bounding-box units: the box travels as the layer's matrix, as for fills.
      {std::string("<linearGradient id='g'>") + kStops +
           "</linearGradient><rect x='10' y='10' width='20' height='10' fill='none' stroke='url(#g)'/>",
       {"StrokePathLinearGradient 0 0 1 0 brush(20 0 0 10 10 10) width 1 stops 0:#FF0000FF 1:#0000FFFF"}},
      // A plain fill, then the replayed path stroked with a gradient.
      {std::string("<linearGradient id='g' gradientUnits='userSpaceOnUse'>") + kStops +
           "</linearGradient><rect width='10' height='10' fill='red' stroke='url(#g)' stroke-width='2'/>",
       {"FillPath #FF0000FF 0", "StrokePathLinearGradient 0 0 1 0 width 2 stops 0:#FF0000FF 1:#0000FFFF"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Body);
    TPaint p;
    EXPECT_EQ(p.Paint(c.Body), c.Paints);
  }
}

TEST(SvgPaintServers, RadialGradientLayers) {
  // Repeat: the gradient's own circle, with the layer repeating it.
  TPaint p;
  EXPECT_EQ(
      p.Paint(std::string("<radialGradient id='g' spreadMethod='repeat'>") + kStops +
              "</radialGradient><rect x='10' y='10' width='20' height='40' fill='url(#g)'/>"),
      std::vector<std::string>{"FillPathRadialGradient 0.5 0.5 0.5 0.5 brush(20 0 0 40 10 10) repeat rule 0 "
                               "stops 0:#FF0000FF 1:#0000FFFF"});
  TPaint q;
  EXPECT_EQ(q.Paint(std::string("<radialGradient id='g' gradientUnits='userSpaceOnUse' cx='10' cy='10' r='5' "
                                "gradientTransform='scale(2 3)'>") +
                    kStops + "</radialGradient><rect width='10' height='10' fill='url(#g)'/>"),
            std::vector<std::string>{
                "FillPathRadialGradient 10 10 5 5 brush(2 0 0 3 0 0) rule 0 stops 0:#FF0000FF 1:#0000FFFF"});
  // Reflect with a focus: the focal point travels with the circle.
  TPaint f;
  EXPECT_EQ(
      f.Paint(std::string("<radialGradient id='g' gradientUnits='userSpaceOnUse' cx='0' cy='0' r='10' "
                          "fx='5' fy='0' spreadMethod='reflect'>") +
              kStops + "</radialGradient><rect width='10' height='10' fill='url(#g)'/>"),
      std::vector<std::string>{
          "FillPathRadialGradient 0 0 10 10 focus(5 0 0) reflect rule 0 stops 0:#FF0000FF 1:#0000FFFF"});
  // A rotated gradient keeps its axes: the rotation is part of the matrix, not folded into the radii.
  TPaint r;
  EXPECT_EQ(
      r.Paint(std::string("<radialGradient id='g' gradientUnits='userSpaceOnUse' r='5' fx='2' fy='1' "
                          "gradientTransform='matrix(0 1 -2 0 0 0)'>") +
              kStops + "</radialGradient><rect width='10' height='10' fill='url(#g)'/>"),
      std::vector<std::string>{"FillPathRadialGradient 0.5 0.5 5 5 focus(2 1 0) brush(0 1 -2 0 0 0) rule 0 "
                               "stops 0:#FF0000FF 1:#0000FFFF"});
}

// Repeat and reflect reach the canvas as the layer's spread over the gradient's own vector or circle, with
// its stops once, however many periods the box holds (the canvas draws every one of them); an unknown
// spread method pads.
TEST(SvgPaintServers, SpreadIsTheLayers) {
  struct TCase {
    std::string Body;
    std::string Paint;
  };
  const std::string stops = "<stop stop-color='red'/><stop offset='1' stop-color='blue'/>";
  const TCase cases[] = {
      {"<linearGradient id='g' x2='0.25' spreadMethod='repeat'>" + stops +
           "</linearGradient><rect width='37' height='9' fill='url(#g)'/>",
       "FillPathLinearGradient 0 0 0.25 0 brush(37 0 0 9 0 0) repeat rule 0 stops 0:#FF0000FF 1:#0000FFFF"},
      {"<linearGradient id='g' x1='0.375' x2='0.625' spreadMethod='reflect'>" + stops +
           "</linearGradient><rect width='10' height='10' fill='url(#g)'/>",
       "FillPathLinearGradient 0.375 0 0.625 0 brush(10 0 0 10 0 0) reflect rule 0 stops 0:#FF0000FF "
       "1:#0000FFFF"},
      // A millionth of the box: a million periods, still one vector and two stops.
      {"<linearGradient id='g' x1='0.5' x2='0.500001' spreadMethod='reflect'>" + stops +
           "</linearGradient><rect width='100' height='100' fill='url(#g)'/>",
       "FillPathLinearGradient 0.5 0 0.500001 0 brush(100 0 0 100 0 0) reflect rule 0 stops 0:#FF0000FF "
       "1:#0000FFFF"},
      {"<linearGradient id='g' gradientUnits='userSpaceOnUse' x1='1e15' x2='-1e15' spreadMethod='repeat'>" +
           stops + "</linearGradient><rect width='1e15' height='1e15' fill='url(#g)'/>",
       "FillPathLinearGradient 1e+15 0 -1e+15 0 repeat rule 0 stops 0:#FF0000FF 1:#0000FFFF"},
      {"<radialGradient id='g' gradientUnits='userSpaceOnUse' r='0.001' spreadMethod='repeat'>" + stops +
           "</radialGradient><rect x='-1e15' y='-1e15' width='2e15' height='2e15' fill='url(#g)'/>",
       "FillPathRadialGradient 0.5 0.5 0.001 0.001 repeat rule 0 stops 0:#FF0000FF 1:#0000FFFF"},
      {"<linearGradient id='g' spreadMethod='mirror'>" + stops +
           "</linearGradient><rect width='10' height='10' fill='url(#g)'/>",
       "FillPathLinearGradient 0 0 1 0 brush(10 0 0 10 0 0) rule 0 stops 0:#FF0000FF 1:#0000FFFF"},
      // A stroke keeps the spread too.
      {"<linearGradient id='g' gradientUnits='userSpaceOnUse' x2='2' spreadMethod='reflect'>" + stops +
           "</linearGradient><rect width='10' height='10' fill='none' stroke='url(#g)'/>",
       "StrokePathLinearGradient 0 0 2 0 reflect width 1 stops 0:#FF0000FF 1:#0000FFFF"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Body);
    TPaint p;
    EXPECT_EQ(p.Paint(c.Body), std::vector<std::string>{c.Paint});
  }
}

TEST(SvgPaintServers, PatternDefinitions) {
  TRecordingRenderer r;
  r.Load(
      "<svg><pattern id='base' width='10' height='10' patternUnits='userspaceonuse'><rect width='5' "
      "height='5'/></pattern>"
      "<pattern id='ref' href='#base' x='2'/><pattern id='zero' width='0' height='10'><rect/></pattern>"
      "<pattern id='bogus' width='1' height='1' patternUnits='bogus'><rect/></pattern>"
      "<pattern id='img' width='1' height='1'><use href='#pic'/></pattern>"
      "<image id='pic' href='data:,x' x='1' y='2' width='3' height='4'/>"
      "<pattern id='empty' width='1' height='1'/><rect id='notpattern'/></svg>");
  TLumoraSvgPatternInfo info;
  ASSERT_TRUE(r.GetPattern("ref", info));
  EXPECT_EQ(info.X, 2);
  EXPECT_EQ(info.Width, 10);
  EXPECT_TRUE(info.UserSpaceUnits);
  EXPECT_TRUE(info.HasContent);
  EXPECT_EQ(info.ContentElement, r.FindById("base"));
  EXPECT_FALSE(r.GetPattern("zero", info));
  ASSERT_TRUE(r.GetPattern("bogus", info));
  EXPECT_FALSE(info.UserSpaceUnits);
  ASSERT_TRUE(r.GetPattern("img", info));
  EXPECT_EQ(info.ImageHref, "data:,x");
  EXPECT_EQ((std::vector<float>{info.ImageX, info.ImageY, info.ImageWidth, info.ImageHeight}),
            (std::vector<float>{1, 2, 3, 4}));
  EXPECT_FALSE(r.GetPattern("empty", info));
  EXPECT_FALSE(r.GetPattern("notpattern", info));
  EXPECT_FALSE(r.GetPattern("missing", info));
  EXPECT_TRUE(r.IsPatternReference("empty"));
  EXPECT_FALSE(r.IsPatternReference("notpattern"));
}

TEST(SvgPaintServers, PatternTiles) {
  // 2 × 2 tiles: the content drawn tile by tile, each clipped to its tile.
  TPaint p;
  std::vector<std::string> paints = p.Paint(
      "<pattern id='p' patternUnits='userSpaceOnUse' width='10' height='10'><rect width='5' height='5' "
      "fill='red'/></pattern><rect width='20' height='20' fill='url(#p)'/>");
  EXPECT_EQ(LinesStarting(paints, "ClipToPath").size(), 1u + 4u);
  EXPECT_EQ(LinesStarting(paints, "FillPath #FF0000FF").size(), 4u);
  EXPECT_TRUE(LinesStarting(paints, "BeginImageCapture").empty());
  // 10 × 10 tiles: the content drawn once into a tile image, laid out tiled.
  TPaint q;
  paints = q.Paint(
      "<pattern id='p' patternUnits='userSpaceOnUse' width='10' height='10'><rect width='5' "
      "height='5' fill='red'/></pattern><rect width='100' height='100' fill='url(#p)'/>");
  EXPECT_EQ(LinesStarting(paints, "BeginImageCapture"), std::vector<std::string>{"BeginImageCapture 10 10"});
  EXPECT_EQ(LinesStarting(paints, "FillPath #FF0000FF").size(), 1u);
  EXPECT_EQ(LinesStarting(paints, "DrawImageTiled"),
            std::vector<std::string>{"DrawImageTiled 0 0 10 10 0 0 100 100"});
  // Bounding-box tiles of half the box, fill-opacity as a layer; an image is content like any other.
  TPaint r;
  paints = r.Paint(
      "<pattern id='p' width='0.5' height='0.5'><image href='data:,x' width='10' height='10'/>"
      "</pattern><rect width='20' height='20' fill='url(#p)' fill-opacity='0.5'/>");
  EXPECT_EQ(paints, (std::vector<std::string>{"ClipToPath 0", "PushOpacity 0.5", "ClipToPath 0",
                                              "DrawImage 0 0 10 10", "ClipToPath 0", "DrawImage 0 0 10 10",
                                              "ClipToPath 0", "DrawImage 0 0 10 10", "ClipToPath 0",
                                              "DrawImage 0 0 10 10"}));
  // When the tile image cannot be captured, the tiles are drawn one by one.
  const char* kNineRedTiles =
      "<pattern id='p' patternUnits='userSpaceOnUse' width='10' height='10'><rect width='5' "
      "height='5' fill='red'/></pattern><rect width='30' height='30' fill='url(#p)'/>";
  TPaint s;
  s.Canvas.RefuseCapture = true;
  paints = s.Paint(kNineRedTiles);
  EXPECT_EQ(LinesStarting(paints, "FillPath #FF0000FF").size(), 9u);
  // A capture that begins but yields no image: the tiles are drawn one by one as well, after the content
  // drawn into the lost capture.
  TPaint t;
  t.Canvas.RefuseCaptureImage = true;
  paints = t.Paint(kNineRedTiles);
  EXPECT_EQ(LinesStarting(paints, "BeginImageCapture").size(), 1u);
  EXPECT_EQ(LinesStarting(paints, "FillPath #FF0000FF").size(), 1u + 9u);
  EXPECT_EQ(LinesStarting(t.Canvas.Log, "EndImageCapture").size(), 1u);
  EXPECT_TRUE(LinesStarting(paints, "DrawImageTiled").empty());
}

// Three levels of pattern content deep, a pattern falls back to its image: drawn tiled when it fills the
// tile, else once per tile.
TEST(SvgPaintServers, PatternImages) {
  TPaint p;
  std::vector<std::string> paints = p.Paint(
      "<pattern id='p' patternUnits='userSpaceOnUse' width='100' height='100'>"
      "<rect width='100' height='100' fill='url(#p)'/><image href='data:,x' width='100' height='100'/>"
      "</pattern><rect width='100' height='100' fill='url(#p)'/>");
  EXPECT_EQ(LinesStarting(paints, "DrawImageTiled"),
            std::vector<std::string>{"DrawImageTiled 0 0 100 100 0 0 100 100"});
  EXPECT_EQ(LinesStarting(paints, "DrawImage ").size(), 3u);  // the image element in each level of content
  TPaint q;
  paints = q.Paint(
      "<pattern id='p' patternUnits='userSpaceOnUse' width='50' height='100'>"
      "<rect width='100' height='100' fill='url(#p)'/><image href='data:,x' x='5' y='5' width='10' "
      "height='10'/></pattern><rect width='100' height='100' fill='url(#p)'/>");
  // The innermost level: two tiles, the image drawn in each at its own place.
  const std::vector<std::string> draws = LinesStarting(paints, "DrawImage ");
  EXPECT_NE(std::find(draws.begin(), draws.end(), "DrawImage 55 5 10 10"), draws.end());
}

// A tile of a millionth over a box of 10^15: far more than 100,000 tiles. The content is drawn once into a
// tile image; without a capture nothing is drawn tile by tile; no index overflows.
TEST(SvgPaintServers, TinyTiles) {
  const char* body =
      "<pattern id='p' patternUnits='userSpaceOnUse' width='0.000001' height='0.000001'><rect width='1' "
      "height='1' fill='red'/></pattern><rect width='1e15' height='1e15' fill='url(#p)'/>";
  TPaint p;
  std::vector<std::string> paints = p.Paint(body);
  EXPECT_EQ(LinesStarting(paints, "BeginImageCapture"), std::vector<std::string>{"BeginImageCapture 1 1"});
  EXPECT_EQ(LinesStarting(paints, "FillPath #FF0000FF").size(), 1u);
  EXPECT_EQ(LinesStarting(paints, "DrawImageTiled").size(), 1u);
  TPaint q;
  q.Canvas.RefuseCapture = true;
  paints = q.Paint(body);
  EXPECT_TRUE(LinesStarting(paints, "FillPath #FF0000FF").empty());
  // An image pattern at the depth where images take over, over the same box.
  TPaint r;
  paints = r.Paint(
      "<pattern id='p' patternUnits='userSpaceOnUse' width='0.000001' height='0.000001'>"
      "<rect width='1' height='1' fill='url(#p)'/><image href='data:,x' x='0.0000002' "
      "width='0.0000001' height='0.0000001'/></pattern><rect width='1e15' height='1e15' fill='url(#p)'/>");
  EXPECT_LE(LinesStarting(paints, "DrawImage ").size(), 4u);
}

// Patterns inside pattern content nest three deep; the fourth level, without an image, is discarded.
TEST(SvgPaintServers, PatternDepth) {
  TPaint p;
  const std::vector<std::string> paints = p.Paint(
      "<pattern id='p' patternUnits='userSpaceOnUse' width='100' height='100'>"
      "<rect width='100' height='100' fill='url(#p)'/><rect width='1' height='1' fill='red'/></pattern>"
      "<rect width='100' height='100' fill='url(#p)'/>");
  // The outer fill and three levels of content: the fourth level is discarded.
  EXPECT_EQ(LinesStarting(paints, "FillPath #FF0000FF").size(), 3u);
  EXPECT_EQ(LinesStarting(paints, "DiscardPath").size(), 1u);
}

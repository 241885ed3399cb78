// The SVG back end on the canvas: paths recorded and replayed, paint order, state pairs, text, images and
// their cache, and fitting a document into a rectangle.
#include "render/svg/svg_renderer_canvas.h"
#include "tests/support/temp_dir.h"
#include "tests/svg/recording_canvas.h"
#include "tests/svg/recording_renderer.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct TFixture {
  TRecordingCanvas Canvas;
  TLumoraSvgCanvasRenderer Renderer{&Canvas};

  std::vector<std::string> Render(const std::string& Svg, float W = 100, float H = 100) {
    float w = 0, h = 0;
    EXPECT_TRUE(Renderer.LoadSvg(Svg, w, h)) << Svg;
    Canvas.Log.clear();
    Renderer.RenderSvg(0, 0, W, H);
    EXPECT_EQ(Canvas.SaveDepth, 0);
    EXPECT_EQ(Canvas.Layers, 0);
    return Canvas.Log;
  }
  // The painting calls only.
  std::vector<std::string> Paints(const std::string& Svg) {
    std::vector<std::string> out;
    for (const std::string& l : Render(Svg))
      for (const char* p : {"FillPath", "StrokePath", "FillStrokePath", "DiscardPath", "MoveTo", "ClipToPath",
                            "SetLineCapJoin", "SetDashPattern", "ClearDashPattern"})
        if (l.rfind(p, 0) == 0 && (l.size() == std::string(p).size() || l[std::string(p).size()] == ' ')) {
          out.push_back(l);
          break;
        }
    return out;
  }
};

const char* kDoc = "<svg width='100' height='100'>";

}  // namespace

TEST(SvgCanvasRenderer, PaintOrder) {
  struct {
    std::string Rect;  // attributes of a 10 × 10 rect
    std::vector<std::string> Calls;
  } cases[] = {
      {"fill='red'", {"MoveTo 0 0", "FillPath #FF0000FF 0", "SetLineCapJoin 0 0", "ClearDashPattern"}},
      {"fill='red' stroke='blue' stroke-width='2'",
       {"MoveTo 0 0", "SetLineCapJoin 0 0", "FillStrokePath #FF0000FF #0000FFFF 2 0", "SetLineCapJoin 0 0",
        "ClearDashPattern"}},
      // paint-order stroke: the stroke, then the replayed path filled.
      {"fill='red' stroke='blue' paint-order='stroke'",
       {"MoveTo 0 0", "SetLineCapJoin 0 0", "StrokePath #0000FFFF 1", "MoveTo 0 0", "FillPath #FF0000FF 0",
        "SetLineCapJoin 0 0", "ClearDashPattern"}},
      {"fill='none' stroke='blue' stroke-linecap='round' stroke-linejoin='bevel' stroke-dasharray='2 1'",
       {"MoveTo 0 0", "SetLineCapJoin 1 2", "SetDashPattern 2 1 / 0", "StrokePath #0000FFFF 1",
        "SetLineCapJoin 0 0", "ClearDashPattern"}},
      {"fill='none'", {"MoveTo 0 0", "DiscardPath", "SetLineCapJoin 0 0", "ClearDashPattern"}},
      {"fill='red' fill-opacity='0.5' fill-rule='evenodd'",
       {"MoveTo 0 0", "FillPath #FF000080 1", "SetLineCapJoin 0 0", "ClearDashPattern"}},
      {"fill='rgba(255,0,0,0.5)' fill-opacity='0.5'",
       {"MoveTo 0 0", "FillPath #FF000040 0", "SetLineCapJoin 0 0", "ClearDashPattern"}},
      // A fill through a paint server that names nothing discards the path; the stroke is replayed.
      {"fill='url(#none)' stroke='blue'",
       {"MoveTo 0 0", "SetLineCapJoin 0 0", "DiscardPath", "MoveTo 0 0", "StrokePath #0000FFFF 1",
        "SetLineCapJoin 0 0", "ClearDashPattern"}},
      // A shape with a blend mode no canvas composes keeps its fill.
      {"fill='red' style='mix-blend-mode: multiply'",
       {"MoveTo 0 0", "FillPath #FF0000FF 0", "SetLineCapJoin 0 0", "ClearDashPattern"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Rect);
    TFixture f;
    EXPECT_EQ(f.Paints(std::string(kDoc) + "<rect width='10' height='10' " + c.Rect + "/></svg>"), c.Calls);
  }
}

TEST(SvgCanvasRenderer, PathsAreRecordedForReplay) {
  TFixture f;
  f.Render(std::string(kDoc) +
           "<path d='M1 2 C3 4 5 6 7 8 Z' fill='red' stroke='blue' paint-order='stroke'/></svg>");
  EXPECT_EQ(LinesStarting(f.Canvas.Log, "CurveTo"),
            (std::vector<std::string>{"CurveTo 3 4 5 6 7 8", "CurveTo 3 4 5 6 7 8"}));
  EXPECT_EQ(LinesStarting(f.Canvas.Log, "ClosePath").size(), 2u);
  // The record and its bounds (the curves' own box, not their control points') are consumed by the paint.
  float a, b, c, d;
  EXPECT_FALSE(f.Renderer.PathBounds(a, b, c, d));
  f.Renderer.MoveTo(1, 2);
  f.Renderer.CurveTo(-3, 4, 5, 9, 7, 8);
  ASSERT_TRUE(f.Renderer.PathBounds(a, b, c, d));
  // x turns at t = 0.2 (x = -0.1046), y at t = 0.8 (y = 8.1308).
  EXPECT_NEAR(a, -0.10457f, 1e-4f);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 7);
  EXPECT_NEAR(d, 8.13077f, 1e-4f);
  f.Renderer.ClipToPath(true);
  EXPECT_FALSE(f.Renderer.PathBounds(a, b, c, d));
  EXPECT_EQ(f.Canvas.Log.back(), "ClipToPath 1");
}

TEST(SvgCanvasRenderer, FittingTheDocument) {
  TFixture f;
  std::vector<std::string> log = f.Render("<svg viewBox='0 0 100 50'/>", 200, 200);
  EXPECT_EQ(log, (std::vector<std::string>{"SaveState", "ConcatTransform 1 0 0 1 0 0",
                                           "ConcatTransform 2 0 0 2 0 50", "RestoreState"}));
  log = f.Render("<svg viewBox='-5 5 100 50' overflow='hidden'/>", 200, 200);
  EXPECT_EQ(log, (std::vector<std::string>{"SaveState", "ConcatTransform 1 0 0 1 0 0",
                                           "ConcatTransform 2 0 0 2 10 40", "PushClipRect -5 5 100 50",
                                           "RestoreState"}));
  // The root's preserveAspectRatio: aligned to the end, or sliced (clipped to the viewport), or stretched.
  log = f.Render("<svg viewBox='0 0 100 50' preserveAspectRatio='xMaxYMax'/>", 200, 200);
  EXPECT_EQ(log[2], "ConcatTransform 2 0 0 2 0 100");
  log = f.Render("<svg viewBox='0 0 100 50' preserveAspectRatio='xMinYMin slice'/>", 200, 200);
  EXPECT_EQ(log[2], "PushClipRect 0 0 200 200");
  EXPECT_EQ(log[3], "ConcatTransform 4 0 0 4 0 0");
  log = f.Render("<svg viewBox='0 0 100 50' preserveAspectRatio='none'/>", 200, 200);
  EXPECT_EQ(log[2], "ConcatTransform 2 0 0 4 0 0");
  // An empty renderer still saves and restores.
  TFixture empty;
  empty.Renderer.RenderSvg(1, 2, 3, 4);
  EXPECT_EQ(empty.Canvas.Log,
            (std::vector<std::string>{"SaveState", "ConcatTransform 1 0 0 1 1 2", "RestoreState"}));
}

TEST(SvgCanvasRenderer, StatePairsBalanceOverADocument) {
  TFixture f;
  f.Render(std::string(kDoc) +
           "<g opacity='0.5' transform='rotate(10)'><svg width='10' height='10'><rect width='5' height='5' "
           "opacity='0.2'/></svg><use href='#c'/></g><circle id='c' r='3' opacity='0.1'/>"
           "<image href='data:,x' width='2' height='2' opacity='0.5'/></svg>");
  EXPECT_EQ(LinesStarting(f.Canvas.Log, "SaveState").size(),
            LinesStarting(f.Canvas.Log, "RestoreState").size());
  // The group and the image; the shapes paint once, their opacity in their paint.
  EXPECT_EQ(LinesStarting(f.Canvas.Log, "PushOpacity").size(), 2u);
  EXPECT_EQ(LinesStarting(f.Canvas.Log, "PopOpacity").size(), 2u);
}

// Content that fails (here the creator's fetch callback) inside a marker, a mask, or the tiles of a pattern
// drawn one by one or captured once leaves the caller's canvas as it found it: every saved state restored,
// every layer popped, every capture ended.
TEST(SvgCanvasRenderer, FailingContentLeavesTheCanvasAsItWas) {
  const std::string image = "<image href='a.png' width='1' height='1'/>";
  auto pattern = [&](int Tile) {
    const std::string t = std::to_string(Tile);
    return "<pattern id='p' width='" + t + "' height='" + t + "' patternUnits='userSpaceOnUse'>" + image +
           "</pattern><rect width='100' height='100' fill='url(#p)' fill-opacity='0.5'/>";
  };
  const struct {
    const char* Name;
    std::string Body;
  } cases[] = {
      {"marker",
       "<marker id='m'>" + image + "</marker><path d='M0 0 L5 0' stroke='red' marker-end='url(#m)'/>"},
      {"mask", "<mask id='k'>" + image + "</mask><rect width='5' height='5' mask='url(#k)'/>"},
      {"pattern tiles", pattern(50)},
      {"pattern tile image", pattern(10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFixture f;
    f.Renderer.OnFetchUrl = [](const std::string&, TBytes&) -> bool { throw std::runtime_error("no fetch"); };
    float w = 0, h = 0;
    ASSERT_TRUE(f.Renderer.LoadSvg(std::string(kDoc) + c.Body + "</svg>", w, h));
    EXPECT_THROW(f.Renderer.RenderSvg(0, 0, 100, 100), std::runtime_error);
    EXPECT_EQ(f.Canvas.SaveDepth, 0);
    EXPECT_EQ(f.Canvas.Layers, 0);
    EXPECT_EQ(LinesStarting(f.Canvas.Log, "BeginImageCapture").size(),
              LinesStarting(f.Canvas.Log, "EndImageCapture").size());
    EXPECT_EQ(f.Canvas.ImagesMade, f.Canvas.ImagesFreed);
  }
}

// A layer of group opacity covers what the element paints, in device pixels: the element walked once with
// nothing drawn, its transform, strokes (half the width, times the miter limit at miter joins), text (the
// advance and the font's height with half an em around), use targets and images included.
TEST(SvgCanvasRenderer, GroupLayersCoverThePaintedArea) {
  struct {
    std::string Body;
    std::string Layer;  // the PushOpacity line
  } cases[] = {
      {"<g opacity='0.5'><rect x='10' y='20' width='30' height='5'/><rect x='50' width='1' height='1'/></g>",
       "PushOpacity 0.5 within 10 0 41 25"},
      // Miter joins reach four half widths (the default limit of 4) beyond the outline.
      {"<g opacity='0.5'><path d='M10 10 L20 10' stroke='red' stroke-width='2'/></g>",
       "PushOpacity 0.5 within 6 6 18 8"},
      {"<g opacity='0.5'><path d='M10 10 L20 10' stroke='red' stroke-width='2' stroke-linejoin='round'/></g>",
       "PushOpacity 0.5 within 9 9 12 2"},
      // The element's own transform, and one inside it, are applied.
      {"<g opacity='0.5' transform='translate(5 5) scale(2)'><rect width='10' height='10' "
       "transform='translate(1 0)'/></g>",
       "PushOpacity 0.5 within 7 5 20 20"},
      {"<defs><rect id='r' width='3' height='3'/></defs><g opacity='0.5'><use href='#r' x='7' y='8'/></g>",
       "PushOpacity 0.5 within 7 8 3 3"},
      // 20 wide, ascent 8 (less than the 10 of the size), descent 2, half an em around.
      {"<g opacity='0.5'><text x='10' y='30' font-size='10'>ab</text></g>",
       "PushOpacity 0.5 within 5 15 30 22"},
      {"<g opacity='0.5'><image href='data:,x' x='1' y='2' width='3' height='4'/></g>",
       "PushOpacity 0.5 within 1 2 3 4"},
      // A fill and a stroke on one shape: a layer of its own, its transform included.
      {"<rect opacity='0.5' stroke='red' transform='translate(10 0)' width='5' height='5'/>",
       "PushOpacity 0.5 within 8 -2 9 9"},
      // Nothing painted: an empty layer.
      {"<g opacity='0.5'><rect width='0' height='5'/><rect width='5' height='5' fill='none'/></g>",
       "PushOpacity 0.5 within 0 0 0 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Body);
    TFixture f;
    f.Canvas.Measurable = true;
    const std::vector<std::string> log = f.Render(std::string(kDoc) + c.Body + "</svg>");
    EXPECT_EQ(LinesStarting(log, "PushOpacity"), std::vector<std::string>{c.Layer});
  }
}

// Measuring draws nothing and leaves everything as it was: the drawing that follows (nested uses that spend
// the element budget, clips, masks, markers, patterns, text) is the same call for call as without it (the
// font is only made earlier).
TEST(SvgCanvasRenderer, MeasuringLeavesTheDrawingAsItWas) {
  const std::string doc =
      std::string(kDoc) +
      "<defs><rect id='a' width='2' height='2'/><g id='b'><use href='#a'/><use href='#a' x='3'/></g>"
      "<g id='c'><use href='#b'/><use href='#b' y='3'/></g>"
      "<clipPath id='k'><circle cx='5' cy='5' r='5'/></clipPath>"
      "<mask id='m'><rect width='10' height='10' fill='white'/></mask>"
      "<marker id='e'><path d='M0 0L2 1L0 2z'/></marker>"
      "<pattern id='p' width='4' height='4' patternUnits='userSpaceOnUse'><rect width='2' "
      "height='2'/></pattern>"
      "</defs>"
      "<g opacity='0.5'><use href='#c'/><use href='#c' x='10'/><rect width='9' height='9' "
      "clip-path='url(#k)' "
      "mask='url(#m)' fill='url(#p)'/><path d='M0 0L9 9' stroke='red' marker-end='url(#e)'/>"
      "<text x='1' y='9' opacity='0.5' stroke='blue'>t<tspan dy='2'>u</tspan></text></g></svg>";
  TFixture plain, measured;
  measured.Canvas.Measurable = true;
  std::vector<std::string> a, b;
  for (auto [fixture, log] : {std::pair{&plain, &a}, std::pair{&measured, &b}})
    for (std::string l : fixture->Render(doc)) {
      if (l.rfind("CreateFont", 0) == 0) continue;
      if (l.rfind("PushOpacity", 0) == 0 && l.find(" within ") != std::string::npos)
        l.erase(l.find(" within "));
      log->push_back(l);
    }
  EXPECT_EQ(a, b);
  EXPECT_EQ(LinesStarting(b, "PushOpacity").size(), 2u);  // the group and the text
  EXPECT_EQ(measured.Renderer.ElementBudget(), plain.Renderer.ElementBudget());
}

TEST(SvgCanvasRenderer, Text) {
  TFixture f;
  f.Render(std::string(kDoc) + "</svg>");
  TLumoraSvgState s;
  s.FillColor = TLumoraWebColor::Create(255, 0, 0);
  s.FontFamily = "DejaVu Sans";
  s.FontSize = 10;
  f.Canvas.Log.clear();
  f.Renderer.DrawText("abc", 1, 20, s);
  EXPECT_EQ(f.Canvas.Log, (std::vector<std::string>{"CreateFont DejaVu Sans 10 400 0",
                                                    "DrawTextBaseline 'abc' #FF0000FF 1 20"}));
  // The font is kept for the same request; central baseline: lowered by the ascent, raised by half the
  // line height; stroke first by paint-order.
  s.DominantBaseline = 3;
  s.HasStroke = true;
  s.StrokeColor = TLumoraWebColor::Create(0, 0, 255);
  s.StrokeWidth = 2;
  s.StrokeFirst = true;
  f.Canvas.Log.clear();
  f.Renderer.DrawText("a", 0, 20, s);
  EXPECT_EQ(f.Canvas.Log, (std::vector<std::string>{"StrokeText 'a' #0000FFFF 2 0 22",
                                                    "DrawTextBaseline 'a' #FF0000FF 0 22"}));
  // Letter spacing: one run per code point; decorations across the spaced width.
  TLumoraSvgState t = s;
  t.HasStroke = false;
  t.DominantBaseline = 0;
  t.LetterSpacing = 2;
  t.Decorations = sdUnderline | sdLineThrough;
  f.Canvas.Log.clear();
  f.Renderer.DrawText("x\xC3\xA9y", 0, 20, t);
  EXPECT_EQ(f.Canvas.Log,
            (std::vector<std::string>{
                "DrawTextBaseline 'x' #FF0000FF 0 20", "DrawTextBaseline '\xC3\xA9' #FF0000FF 12 20",
                "DrawTextBaseline 'y' #FF0000FF 34 20", "DrawLine 0 21.5 44 21.5 #FF0000FF 0.5 0",
                "DrawLine 0 17.5 44 17.5 #FF0000FF 0.5 0"}));
  // Measured as a whole string plus the spacing between code points: 40 + 2 × 2.
  EXPECT_EQ(f.Renderer.MeasureText("x\xC3\xA9y", t), 44);
  t.LetterSpacing = 0;
  EXPECT_EQ(f.Renderer.MeasureText("x\xC3\xA9y", t), 40);
  // A new request makes a new font and frees the old one.
  t.FontWeight = 700;
  f.Canvas.Log.clear();
  f.Renderer.MeasureText("a", t);
  EXPECT_EQ(f.Canvas.Log, (std::vector<std::string>{"FreeFont", "CreateFont DejaVu Sans 10 700 0"}));
  // Neither fill nor stroke: nothing.
  t.HasFill = false;
  f.Canvas.Log.clear();
  f.Renderer.DrawText("a", 0, 0, t);
  EXPECT_TRUE(f.Canvas.Log.empty());
}

TEST(SvgCanvasRenderer, DataImagesAreCachedIncludingFailures) {
  TFixture f;
  f.Canvas.RefuseImages = true;
  const std::string svg =
      std::string(kDoc) + "<image href='data:image/png;base64,iVBORw0KGgo=' width='5' height='5'/></svg>";
  f.Render(svg);
  f.Renderer.RenderSvg(0, 0, 10, 10);
  f.Renderer.RenderSvg(0, 0, 10, 10);
  EXPECT_EQ(LinesStarting(f.Canvas.Log, "LoadImageFromStream").size(), 1u);
  EXPECT_TRUE(LinesStarting(f.Canvas.Log, "DrawImage").empty());
  // A URI that does not decode is not decoded again either.
  TFixture g;
  g.Render(std::string(kDoc) + "<image href='data:;base64,' width='5' height='5'/></svg>");
  g.Renderer.RenderSvg(0, 0, 10, 10);
  EXPECT_TRUE(LinesStarting(g.Canvas.Log, "LoadImageFromStream").empty());
  // SVG bytes become an SVG image; the image is drawn stretched to the rectangle.
  TFixture h;
  h.Render(std::string(kDoc) +
           "<image href='data:image/svg+xml,%3Csvg/%3E' x='1' y='2' width='5' height='6'/></svg>");
  EXPECT_EQ(LinesStarting(h.Canvas.Log, "CreateSvgImage"), std::vector<std::string>{"CreateSvgImage 6"});
  EXPECT_EQ(LinesStarting(h.Canvas.Log, "DrawImage"), std::vector<std::string>{"DrawImage 1 2 5 6"});
  // Loading another document releases the images.
  EXPECT_EQ(h.Canvas.ImagesFreed, 0);
  h.Render("<svg/>");
  EXPECT_EQ(h.Canvas.ImagesFreed, 1);
}

// A reference that is not a data: URI is never read as a file; it goes to the creator's fetch callback.
TEST(SvgCanvasRenderer, FileReferencesNeedTheFetchCallback) {
  TTempDir dir;
  WriteFileText(dir.File("secret.png"), "not really a png");
  TFixture f;
  const std::string svg = std::string(kDoc) + "<image href='" + dir.File("secret.png") +
                          "' width='5' height='5'/>" + "<image href='file://" + dir.File("secret.png") +
                          "' width='5' height='5'/></svg>";
  f.Render(svg);
  EXPECT_TRUE(LinesStarting(f.Canvas.Log, "LoadImageFile").empty());
  EXPECT_TRUE(LinesStarting(f.Canvas.Log, "DrawImage").empty());
  EXPECT_EQ(f.Canvas.ImagesMade, 0);

  // With a callback: asked with the reference as written, the bytes decoded as an image.
  TFixture g;
  std::vector<std::string> asked;
  g.Renderer.OnFetchUrl = [&](const std::string& Url, TBytes& Data) {
    asked.push_back(Url);
    Data = {'P', 'N', 'G'};
    return true;
  };
  g.Render(std::string(kDoc) + "<image href='pic.png' width='5' height='5'/></svg>");
  EXPECT_EQ(asked, std::vector<std::string>{"pic.png"});
  EXPECT_EQ(LinesStarting(g.Canvas.Log, "LoadImageFromStream"),
            std::vector<std::string>{"LoadImageFromStream 3"});
  EXPECT_EQ(LinesStarting(g.Canvas.Log, "DrawImage").size(), 1u);
}

// A missing image is asked for once in SvgImageRetryMs, however many frames are drawn meanwhile.
TEST(SvgCanvasRenderer, MissingImagesAreRetriedAfterFiveSeconds) {
  TFixture f;
  int64_t now = 1000;
  int asked = 0;
  f.Renderer.ClockMs = [&] { return now; };
  f.Renderer.OnFetchUrl = [&](const std::string&, TBytes&) {
    ++asked;
    return false;
  };
  f.Render(std::string(kDoc) + "<image href='gone.png' width='5' height='5'/></svg>");
  for (int frame = 0; frame < 300; ++frame) {  // five seconds at 60 frames a second
    now += 16;
    f.Renderer.RenderSvg(0, 0, 10, 10);
  }
  EXPECT_EQ(asked, 1);
  now = 1000 + SvgImageRetryMs;
  f.Renderer.RenderSvg(0, 0, 10, 10);
  EXPECT_EQ(asked, 2);
}

TEST(SvgCanvasRenderer, ImageMasks) {
  TFixture f;
  f.Render("<svg/>");
  f.Canvas.Log.clear();
  f.Renderer.PopImageMask();  // nothing open: nothing happens
  EXPECT_TRUE(f.Canvas.Log.empty());
  f.Renderer.PushImageMask("missing.png", 0, 0, 5, 5);  // no image: no mask
  f.Renderer.PushImageMask("data:image/svg+xml,%3Csvg/%3E", 1, 2, 3, 4);
  f.Renderer.PopImageMask();
  f.Renderer.PopImageMask();
  EXPECT_EQ(LinesStarting(f.Canvas.Log, "PushImageMask"), std::vector<std::string>{"PushImageMask 1 2 3 4"});
  EXPECT_EQ(LinesStarting(f.Canvas.Log, "PopImageMask").size(), 1u);
}

TEST(SvgCanvasRenderer, DestructionFreesFontAndImages) {
  TRecordingCanvas canvas;
  {
    TLumoraSvgCanvasRenderer r(&canvas);
    float w, h;
    ASSERT_TRUE(
        r.LoadSvg("<svg><image href='data:image/svg+xml,%3Csvg/%3E' width='1' height='1'/></svg>", w, h));
    r.RenderSvg(0, 0, 1, 1);
    TLumoraSvgState s;
    r.MeasureText("a", s);
  }
  EXPECT_EQ(canvas.ImagesFreed, canvas.ImagesMade);
  EXPECT_EQ(LinesStarting(canvas.Log, "FreeFont").size(), 1u);
}

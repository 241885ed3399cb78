// Tests of element painting on the recording host: background layers and their geometry, propagation of
// the body's background, inline fragments, decoration lines, outlines and list markers.
#include "render/dom/el_image.h"
#include "render/graphics/borders.h"
#include "tests/layout/layout_tree.h"

#include <gtest/gtest.h>

namespace {

// The calls whose text starts with one of Prefixes.
std::vector<std::string> Calls(const TRecordingHost& Host, std::initializer_list<std::string_view> Prefixes) {
  std::vector<std::string> out;
  for (const std::string& c : Host.Calls)
    for (std::string_view p : Prefixes)
      if (c.compare(0, p.size(), p) == 0) {
        out.push_back(c);
        break;
      }
  return out;
}

using TLines = std::vector<std::string>;

TEST(ElementPaint, LayersFromTheBottomUp) {
  TLayoutTree t;
  t.Host.ImageSizes["a.png"] = TLumoraSize{10, 10};
  auto* html = t.Tag("html");
  t.Tag("div", html, {{"id", "d"}});
  t.Layout(
      "#d { width: 100px; height: 50px; padding: 5px; border: 2px solid black;"
      "     background: url(a.png) no-repeat, linear-gradient(red, blue) green;"
      "     background-clip: border-box, content-box }");
  t.Paint();
  // The colour first (clipped as the bottom image layer: content box), the gradient, then the image on top.
  EXPECT_EQ(
      Calls(t.Host, {"DrawSolid", "DrawLinear", "DrawImage", "DrawBorders"}),
      (TLines{"DrawSolidFill 0,0 114x64 clip 7,7 100x50 #008000FF", "DrawLinearGradient 0,0 114x64 stops 2",
              "DrawImage \"a.png\" 2,2 10x10 0", "DrawBorders 0,0 114x64 widths 2,2,2,2 -"}));
}

TEST(ElementPaint, ImageSizesAndPositions) {
  // A 100 × 50 picture in a 300 × 300 padding box.
  const struct {
    const char* Css;
    const char* Image;
  } cases[] = {
      {"background-size: cover", "0,0 600x300"},
      {"background-size: contain", "0,0 300x150"},
      {"", "0,0 100x50"},
      {"background-size: 50%", "0,0 150x75"},
      {"background-size: auto 30px", "0,0 60x30"},
      {"background-size: contain; background-position: 50% 50%", "0,75 300x150"},
      // Origin content-box, position 100% 0: the right edges meet.
      {"padding: 10px; width: 280px; height: 280px; background-origin: content-box; background-position: "
       "100% 0",
       "190,10 100x50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    TLayoutTree t;
    t.Host.ImageSizes["p.png"] = TLumoraSize{100, 50};
    auto* html = t.Tag("html");
    t.Tag("div", html, {{"id", "d"}});
    t.Layout(std::string("#d { width: 300px; height: 300px; background: url(p.png) no-repeat; ") + c.Css +
             " }");
    t.Paint();
    EXPECT_EQ(Calls(t.Host, {"DrawImage"}), (TLines{std::string("DrawImage \"p.png\" ") + c.Image + " 0"}));
  }
}

TEST(ElementPaint, GradientSizedByBackgroundSize) {
  TLayoutTree t;
  auto* html = t.Tag("html");
  t.Tag("div", html, {{"id", "d"}});
  t.Layout(
      "#d { width: 200px; height: 80px; background: linear-gradient(red, blue) no-repeat; background-size: "
      "50px auto }");
  t.Paint();
  // 50 wide and as high as the origin box (the layer's border box is the element's).
  EXPECT_EQ(Calls(t.Host, {"DrawLinear"}), (TLines{"DrawLinearGradient 0,0 200x80 stops 2"}));
}

TEST(ElementPaint, FixedRootBackgroundFollowsTheViewport) {
  TLayoutTree t;
  t.Host.ImageSizes["p.png"] = TLumoraSize{100, 50};
  t.Tag("html");
  t.Layout("html { height: 100px; background: url(p.png) no-repeat fixed 100% 100% }");
  t.Paint(TLumoraPosition::Create(0, 0, 800, 600));
  EXPECT_EQ(Calls(t.Host, {"DrawImage"}), (TLines{"DrawImage \"p.png\" 700,550 100x50 0"}));
}

TEST(ElementPaint, BodyBackgroundGoesToTheRoot) {
  {
    TLayoutTree t;
    auto* html = t.Tag("html");
    t.Kind("body", html);
    t.Layout("body { margin: 8px; height: 50px; background-color: red }");
    t.Paint(TLumoraPosition::Create(0, 0, 800, 600));
    // The root paints the body's background over the whole painted area; the body paints none itself.
    EXPECT_EQ(Calls(t.Host, {"DrawSolid"}), (TLines{"DrawSolidFill 0,0 800x600 clip 0,0 800x600 #FF0000FF"}));
  }
  {
    TLayoutTree t;
    auto* html = t.Tag("html");
    t.Kind("body", html);
    t.Layout("html { background: blue } body { margin: 8px; height: 50px; background-color: red }");
    t.Paint(TLumoraPosition::Create(0, 0, 800, 600));
    EXPECT_EQ(Calls(t.Host, {"DrawSolid"}), (TLines{"DrawSolidFill 0,0 800x600 clip 0,0 800x600 #0000FFFF",
                                                    "DrawSolidFill 8,8 784x50 clip 8,8 784x50 #FF0000FF"}));
  }
}

TEST(ElementPaint, RootPaintsEvenOutsideTheClip) {
  TLayoutTree t;
  t.Tag("html");
  t.Layout("html { height: 10px; background: blue }");
  t.Paint(TLumoraPosition::Create(0, 500, 800, 100));
  EXPECT_EQ(Calls(t.Host, {"DrawSolid"}),
            (TLines{"DrawSolidFill 0,500 800x100 clip 0,500 800x100 #0000FFFF"}));
}

TEST(ElementPaint, ClippedBoxesAreNotPainted) {
  TLayoutTree t;
  auto* html = t.Tag("html");
  t.Tag("div", html, {{"id", "a"}});
  t.Tag("div", html, {{"id", "b"}});
  t.Layout("div { height: 100px; background: red } #b { background: blue }");
  t.Paint(TLumoraPosition::Create(0, 150, 800, 10));
  EXPECT_EQ(Calls(t.Host, {"DrawSolid"}),
            (TLines{"DrawSolidFill 0,100 800x100 clip 0,100 800x100 #0000FFFF"}));
}

TEST(ElementPaint, InlineFragmentsGetSideBordersOnlyAtTheirEnds) {
  TLayoutTree t;
  auto* html = t.Tag("html");
  auto* div = t.Tag("div", html);
  auto* span = t.Tag("span", div);
  t.Words("aaa bbb ccc", span);
  // 40 px wide: one word (24 px + borders) per line.
  t.Layout("div { width: 40px } span { border: 2px solid black }");
  t.Paint();
  const TLines borders = Calls(t.Host, {"DrawBorders"});
  ASSERT_EQ(borders.size(), 3u);
  EXPECT_NE(borders[0].find("widths 2,2,0,2"), std::string::npos) << borders[0];
  EXPECT_NE(borders[1].find("widths 0,2,0,2"), std::string::npos) << borders[1];
  EXPECT_NE(borders[2].find("widths 0,2,2,2"), std::string::npos) << borders[2];
}

TEST(ElementPaint, DecorationsSkipImages) {
  TLayoutTree t;
  t.Host.ImageSizes["i.png"] = TLumoraSize{20, 10};
  auto* html = t.Tag("html");
  auto* div = t.Tag("div", html);
  auto* span = t.Tag("span", div);
  t.Words("ab ", span);
  t.Kind("img", span, {{"src", "i.png"}});
  t.Words(" cd", span);
  auto* spaces = t.Tag("span", div, {{"id", "empty"}});
  t.Words("  ", spaces);
  t.Kind("img", spaces, {{"src", "i.png"}});
  t.Layout("span { text-decoration: underline; text-decoration-color: red }");
  t.Paint();
  // ab (16) + space (8) + image (20) + space (8) + cd (16): the line breaks where the image stands. The
  // second span holds only spaces and an image: no line at all.
  const TLines lines = Calls(t.Host, {"DrawLine"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "DrawLine 0,18 24,18 #FF0000FF 1 0");
  EXPECT_EQ(lines[1], "DrawLine 44,18 68,18 #FF0000FF 1 0");
}

TEST(ElementPaint, OutlineAroundTheBorderBox) {
  const struct {
    const char* Css;
    float RadiusX, RadiusY;  // of every corner: resolved against the border box, grown by the outline's width
  } cases[] = {
      {"", 0, 0},
      {"border-radius: 4px", 6, 6},
      {"border-radius: 4px / 8px", 6, 10},
      {"border-radius: 10%", 7, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    TLayoutTree t;
    auto* html = t.Tag("html");
    t.Tag("div", html);
    t.Layout(std::string("div { width: 50px; height: 20px; margin: 10px; outline: 2px dashed red; ") + c.Css +
             " }");
    t.Paint();
    EXPECT_EQ(Calls(t.Host, {"DrawBorders"}), (TLines{"DrawBorders 8,8 54x24 widths 2,2,2,2 -"}));
    ASSERT_EQ(t.Host.Borders.size(), 1u);
    const TLumoraBorders& b = t.Host.Borders[0];
    for (const TLumoraBorderSide* side : {&b.Left, &b.Top, &b.Right, &b.Bottom}) {
      EXPECT_EQ(side->Style, bsDashed);
      EXPECT_EQ(Hex(side->Color), "FF0000FF");
    }
    for (float r : {b.Radii.TopLeftX, b.Radii.TopRightX, b.Radii.BottomRightX, b.Radii.BottomLeftX})
      EXPECT_FLOAT_EQ(r, c.RadiusX);
    for (float r : {b.Radii.TopLeftY, b.Radii.TopRightY, b.Radii.BottomRightY, b.Radii.BottomLeftY})
      EXPECT_FLOAT_EQ(r, c.RadiusY);
  }
}

TEST(ElementPaint, ListMarkers) {
  struct TCase {
    const char* Css;
    const char* Start;
    TLines Marker;
  };
  // The item's content box is at x 40 (padding), y 0, 16 px text with 20 px lines; a space is 8 px.
  const TCase cases[] = {
      // Numbered: "iii." right-aligned to a box one space wide, two spaces left of the content box.
      {"list-style-type: lower-roman", "3", {"DrawText \"iii.\" 0,0 32x20 #000000FF"}},
      {"list-style-type: lower-roman; list-style-position: inside",
       "3",
       {"DrawText \"iii.\" 13,0 32x20 #000000FF"}},
      {"list-style-type: hebrew", "12", {"DrawText \"12.\" 8,0 24x20 #000000FF"}},
      // A disc at 15 px: a 5 × 5 box centred on the first line (18.75 px), 15 px left of the content box.
      {"list-style-type: disc; font-size: 15px", "1", {"DrawListMarker 2 -1 25,6.875 5x5 #000000FF \"\""}},
      {"list-style-type: square; list-style-position: inside",
       "1",
       {"DrawListMarker 3 -1 40,7.333333 5.3333335x5.3333335 #000000FF \"\""}},
      {"list-style-type: none", "1", {}},
      {"list-style-type: none; list-style-image: url(m.png)",
       "1",
       // The image is wider than the 5.33 px marker: moved left by the difference, then 16 px out.
       {"DrawListMarker 0 -1 19.333332,7.333333 10x10 #000000FF \"m.png\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    TLayoutTree t;
    t.Host.ImageSizes["m.png"] = TLumoraSize{10, 10};
    auto* html = t.Tag("html");
    auto* ol = t.Kind("ol", html, {{"start", c.Start}});
    t.Words("x", t.Tag("li", ol));
    t.Layout(std::string("ol { padding-left: 40px } li { ") + c.Css + " }");
    t.Paint();
    TLines got = Calls(t.Host, {"DrawListMarker", "DrawText \""});
    std::erase_if(got, [](const std::string& L) { return L.find("\"x\"") != std::string::npos; });
    EXPECT_EQ(got, c.Marker);
  }
}

TEST(ElementPaint, HiddenOverflowClipsTheMarker) {
  TLayoutTree t;
  auto* html = t.Tag("html");
  auto* ol = t.Tag("ol", html);
  t.Words("x", t.Tag("li", ol));
  t.Layout("ol { padding-left: 40px } li { list-style-type: disc; overflow: hidden; border-radius: 6px }");
  t.Paint();
  const TLines got = Calls(t.Host, {"SetClip", "DrawListMarker", "DelClip"});
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0], "SetClip 40,0 760x20");
  EXPECT_EQ(got[1].compare(0, 14, "DrawListMarker"), 0);
  EXPECT_EQ(got[2], "DelClip");
}

}  // namespace

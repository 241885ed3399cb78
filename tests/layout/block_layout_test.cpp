// Tests of block layout: widths, margins and their collapsing, floats and clearance, line breaking.
#include "render/layout/block_context.h"
#include "tests/layout/layout_tree.h"

#include <gtest/gtest.h>

namespace {

// Builds small element trees in code, lays them out with a short style sheet or inline styles, and
// compares the resulting boxes, mostly written as "x,y widthxheight". The page is 800 pixels wide,
// and boxes include padding and border but not margins. Table-driven cases build a fresh tree for
// each row, so no layout state carries over, and a trace names the row that failed.
TEST(TLumoraBlockLayout, SiblingMarginsCollapse) {
  // Two positive margins give the larger, two negative ones would give the more negative, and
  // mixed signs add up: 20 and -10 leave 10.
  const struct {
    float Bottom, Top, Gap;
  } cases[] = {{20, 30, 30}, {30, 20, 30}, {20, -10, 10}, {-10, 20, 20}, {-10, -10, -20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Bottom << " " << c.Top);
    TLayoutTree t;
    TLumoraHtmlTag* html = t.Tag("html");
    TLumoraHtmlTag* a = t.Tag("div", html);
    TLumoraHtmlTag* b = t.Tag("div", html);
    t.Layout("div{height:10px} div:first-child{margin-bottom:" + std::to_string(c.Bottom) +
             "px} div+div{margin-top:" + std::to_string(c.Top) + "px}");
    // The first box is 10 pixels high, so its bottom edge is Y + 10 and the rest is the gap.
    EXPECT_FLOAT_EQ(TLayoutTree::Box(b).Y - (TLayoutTree::Box(a).Y + 10), c.Gap);
  }
}

TEST(TLumoraBlockLayout, WidthsAndAutoMargins) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* a = t.Tag("div", html, {{"id", "a"}});
  TLumoraHtmlTag* b = t.Tag("div", html, {{"id", "b"}});
  TLumoraHtmlTag* c = t.Tag("div", html, {{"id", "c"}});
  t.Layout(
      "#a{width:200px;margin:0 auto;height:5px} #b{padding:10px;border:2px solid;height:5px}"
      " #c{width:900px;margin-left:auto;height:5px}");
  // Auto margins share the free space: (800 - 200) / 2 = 300.
  EXPECT_EQ(Str(TLayoutTree::Box(a)), "300,0 200x5");
  // The height is 5 of content, 20 of padding and 4 of border, and the auto width fills the page.
  EXPECT_EQ(Str(TLayoutTree::Box(b)), "0,5 800x29");
  // At 900 pixels the box is wider than the page, so no space is left for its auto margin, which
  // becomes 0. It starts at 5 + 29 = 34.
  EXPECT_EQ(Str(TLayoutTree::Box(c)), "0,34 900x5");
}

// A legacy text-align of the parent places a block whatever its own margins; the box's position follows
// the margin it gets.
TEST(TLumoraBlockLayout, LegacyTextAlignPlacesBlocks) {
  const struct {
    const char* Align;
    const char* Margins;
    const char* Box;
  } cases[] = {
      {"-webkit-center", "", "300,0 200x10"},
      {"-webkit-center", "margin-left:30px", "300,0 200x10"},
      {"-webkit-center", "margin:0 10px 0 50px", "300,0 200x10"},
      {"-webkit-right", "", "600,0 200x10"},
      {"-webkit-right", "margin-right:30px", "600,0 200x10"},
      {"-webkit-left", "margin-left:30px", "0,0 200x10"},
      {"-webkit-left", "margin:0 auto", "0,0 200x10"},
      {"left", "margin-left:30px", "30,0 200x10"},
      {"left", "margin:0 auto", "300,0 200x10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Align << " | " << c.Margins);
    TLayoutTree t;
    TLumoraHtmlTag* html = t.Tag("html");
    TLumoraHtmlTag* parent = t.Tag("div", html);
    TLumoraHtmlTag* d = t.Tag("p", parent, {{"style", c.Margins}});
    t.Layout(std::string("div{text-align:") + c.Align + "} p{width:200px;height:10px}");
    EXPECT_EQ(Str(TLayoutTree::Box(d)), c.Box);
    // A legacy alignment or auto margins make the margin box fill the line.
    const TLumoraMargins m = static_cast<TLumoraRenderItem*>(d->GetFirstRenderItem())->Margins();
    if (std::string_view(c.Align) != "left" ||
        std::string_view(c.Margins).find("auto") != std::string::npos) {
      // With centring the margins are 300 each: 300 + 200 + 300 = 800. Plain "left" with a fixed
      // margin is left out because its margins need not fill the line.
      EXPECT_EQ(m.Left + 200 + m.Right, 800);
    }
  }
}

TEST(TLumoraBlockLayout, AspectRatioHeights) {
  // The height is width divided by ratio, 300 / 2 = 150, then limited by max-height or min-height;
  // an explicit height wins over the ratio. With padding outside the content box the result is 150
  // + 20 = 170, while border-box divides the full 300.
  const struct {
    const char* Css;
    const char* Box;
  } cases[] = {
      {"width:300px;aspect-ratio:2", "0,0 300x150"},
      {"width:300px;aspect-ratio:2;max-height:100px", "0,0 300x100"},
      {"width:300px;aspect-ratio:2;min-height:200px", "0,0 300x200"},
      {"width:300px;aspect-ratio:2;height:40px", "0,0 300x40"},
      {"width:50%;aspect-ratio:4", "0,0 400x100"},
      {"aspect-ratio:4;margin:0 100px", "100,0 600x150"},
      // The ratio is of the box that box-sizing names.
      {"width:300px;aspect-ratio:2;padding:10px", "0,0 320x170"},
      {"width:300px;aspect-ratio:2;padding:10px;box-sizing:border-box", "0,0 300x150"},
      {"aspect-ratio:4;padding:10px;box-sizing:border-box;margin:0 100px", "100,0 600x150"},
      {"width:300px;aspect-ratio:2;border:5px solid;padding:5px;box-sizing:border-box", "0,0 300x150"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    TLayoutTree t;
    TLumoraHtmlTag* html = t.Tag("html");
    TLumoraHtmlTag* d = t.Tag("div", html, {{"style", c.Css}});
    t.Layout("");
    EXPECT_EQ(Str(TLayoutTree::Box(d)), c.Box);
  }
}

TEST(TLumoraBlockLayout, ContentHeightsOfListItemsAndPercentages) {
  {
    // A list item without content is one line high; a taller marker picture makes it that tall.
    TLayoutTree t;
    // The picture's size has to be known to the host before Layout runs.
    t.Host.ImageSizes["m.png"] = TLumoraSize{10, 40};
    TLumoraHtmlTag* html = t.Tag("html");
    TLumoraHtmlTag* ul = t.Tag("ul", html);
    TLumoraHtmlTag* plain = t.Tag("li", ul);
    TLumoraHtmlTag* pictured = t.Tag("li", ul, {{"style", "list-style-image:url(m.png)"}});
    t.Layout("");
    EXPECT_EQ(TLayoutTree::Box(plain).Height, 20);
    EXPECT_EQ(TLayoutTree::Box(pictured).Height, 40);
  }
  {
    // A percentage height that resolves to 0 leaves the height the content gives; a fit-content width
    // ends at the content's width.
    TLayoutTree t;
    TLumoraHtmlTag* html = t.Tag("html");
    TLumoraHtmlTag* parent = t.Tag("div", html, {{"style", "height:100px"}});
    TLumoraHtmlTag* zero = t.Tag("div", parent, {{"style", "height:0%"}});
    t.Tag("section", zero, {{"style", "height:30px"}});
    TLumoraHtmlTag* fit = t.Tag("p", html, {{"style", "width:fit-content"}});
    t.Words("aa bb", fit);
    t.Layout("");
    // 0% of 100 pixels is 0, so the height comes from the 30 pixel child.
    EXPECT_EQ(Str(TLayoutTree::Box(zero)), "0,0 800x30");
    // Five characters of 8 pixels make 40. The box starts at 100, the parent's fixed height, not
    // at the end of the 30 pixel child.
    EXPECT_EQ(Str(TLayoutTree::Box(fit)), "0,100 40x20");
  }
}

TEST(TLumoraBlockLayout, TextBreaksIntoLines) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* p = t.Tag("p", html);
  t.Words("aaaa bbbb cccc", p);
  t.Layout("p{width:80px}");
  // Each letter is 8 px at 16 px; a line is 20 px high (the fake font's height).
  EXPECT_EQ(Str(TLayoutTree::Box(p)), "0,0 80x40");
  // Words and the spaces between them are separate children, so the third word has index 4.
  const TLumoraElement* third = p->GetChildren()[4];
  // Two words and a space take 9 × 8 = 72 of the 80 pixels; a third would need 112 and moves to
  // the second line.
  EXPECT_EQ(Str(TLayoutTree::Box(third)), "0,20 32x20");
}

TEST(TLumoraBlockLayout, FloatsAndClear) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* f = t.Tag("div", html, {{"id", "f"}});
  TLumoraHtmlTag* p = t.Tag("p", html);
  t.Words("aa", p);
  TLumoraHtmlTag* cl = t.Tag("div", html, {{"id", "c"}});
  t.Layout("#f{float:left;width:100px;height:50px} #c{clear:left;height:5px}");
  EXPECT_EQ(Str(TLayoutTree::Box(f)), "0,0 100x50");
  // The text starts right of the float, at x = 100.
  EXPECT_EQ(Str(TLayoutTree::Box(p->GetChildren()[0])), "100,0 16x20");
  // The paragraph ends at 20, but clearance pushes the block down to the float's bottom edge at
  // 50.
  EXPECT_EQ(TLayoutTree::Box(cl).Y, 50);
}

}  // namespace

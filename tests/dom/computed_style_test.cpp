// Tests of the style computation: display fix-ups, border widths, line heights, outlines, aspect ratios,
// flex and grid items, font sizes and weights, decoration propagation.
#include "render/dom/computed_style.h"

#include "tests/dom/styled_tree.h"

#include <gtest/gtest.h>

namespace {

// A root html > div > target, styled by the author text; the root's and div's styles may be given too.
struct TOne {
  TStyledTree t;
  TLumoraHtmlTag* root;
  TLumoraHtmlTag* div;
  TLumoraHtmlTag* e;
  // The steps run in a fixed order: the default size first, then the tree, the sheet and the
  // restyle, so the computed values are ready when the constructor returns. Tag sets only the
  // element with id e. As a span it is inline unless a case changes that, which makes the display
  // fix-ups visible.
  TOne(std::string_view Css, std::string_view Tag = "span", float DefaultSize = 16) {
    t.Host.DefaultFontSize = DefaultSize;
    root = t.Tag("html");
    div = t.Tag("div", root);
    e = t.Tag(Tag, div, {{"id", "e"}});
    t.SetCss("", Css);
    t.Restyle();
  }
};

// Absolute and fixed positioning drop the float, and so does display:none. Positioning, floating
// or a flex or grid parent turns an inline display into its block-level form: a fixed,
// left-floated inline-table ends as ldTable with efNone. A floated list-item keeps its display.
TEST(TLumoraComputedStyle, DisplayAndFloatFixUp) {
  const struct {
    const char* Css;
    uint8_t Display;
    uint8_t Float;
  } cases[] = {
      {"#e{position:absolute}", ldBlock, efNone},
      {"#e{position:fixed;float:left;display:inline-table}", ldTable, efNone},
      {"#e{float:left;display:table-row}", ldBlock, efLeft},
      {"#e{float:right;display:inline-table}", ldTable, efRight},
      {"#e{display:none;float:left}", ldNone, efNone},
      {"#e{display:list-item;float:left}", ldListItem, efLeft},
      {"#e{}", ldInline, efNone},
      {"div{display:flex} #e{display:inline-block}", ldBlock, efNone},
      {"div{display:flex} #e{display:inline-grid}", ldInlineGrid, efNone},
      {"div{display:grid} #e{display:inline-grid}", ldGrid, efNone},
      {"div{display:inline-flex} #e{display:inline-table}", ldTable, efNone},
  };
  // Each case builds its own tree, so no style carries over from the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    TOne o(c.Css);
    EXPECT_EQ(o.e->GetCss().Display, c.Display);
    EXPECT_EQ(o.e->GetCss().Float, c.Float);
  }
  // The root is stricter than a float: a list-item there becomes a plain block.
  TOne rootItem("html{display:list-item}");
  EXPECT_EQ(rootItem.root->GetCss().Display, ldBlock);
}

// A none or hidden style gives width 0 whatever width is declared, and a visible style without a
// width gives 3. Border widths between 0 and 1 rise to 1 and larger ones drop their fraction, so
// 2.7px gives 2. Ratios are held between 0.001 and 1000.
TEST(TLumoraComputedStyle, BorderWidthsOutlinesAndRatios) {
  const struct {
    const char* Css;
    float Left;
    float Outline;
    float Ratio;
  } cases[] = {
      {"#e{border-left:10px none}", 0, 0, 0},    {"#e{border-left:0.5px solid}", 1, 0, 0},
      {"#e{border-left:2.7px solid}", 2, 0, 0},  {"#e{border-left:1em solid}", 16, 0, 0},
      {"#e{border-left-style:solid}", 3, 0, 0},  {"#e{outline:5px hidden}", 0, 0, 0},
      {"#e{outline:5px solid}", 0, 5, 0},        {"#e{outline-style:dashed}", 0, 3, 0},
      {"#e{aspect-ratio:0.0001}", 0, 0, 0.001f}, {"#e{aspect-ratio:5000}", 0, 0, 1000},
      {"#e{aspect-ratio:16/8}", 0, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    TOne o(c.Css);
    EXPECT_FLOAT_EQ(o.e->GetCss().BorderLeftWidth.GetValue(), c.Left);
    EXPECT_FLOAT_EQ(o.e->GetCss().OutlineWidth, c.Outline);
    EXPECT_FLOAT_EQ(o.e->GetCss().AspectRatio, c.Ratio);
  }
  // Neither colour is declared, so both fall back to the element's own color.
  TOne color("#e{color:red;border-left-style:solid;outline-style:solid}");
  EXPECT_EQ(Hex(color.e->GetCss().BorderLeftColor), "FF0000FF");
  EXPECT_EQ(Hex(color.e->GetCss().OutlineColor), "FF0000FF");
}

TEST(TLumoraComputedStyle, LineHeightsInheritFactorsOrPixels) {
  // A bare number is inherited as a factor and multiplied by each element's own font size: 1.5 *
  // 20 = 30 on the div, 1.5 * 10 = 15 on the child.
  TOne factor("div{font-size:20px;line-height:1.5} #e{font-size:10px}");
  EXPECT_FLOAT_EQ(factor.div->GetCss().LineHeightPx, 30);
  EXPECT_FLOAT_EQ(factor.e->GetCss().LineHeightPx, 15);
  // A percentage is resolved where it is declared, so the child inherits 150% of 20 = 30 pixels
  // despite its smaller font.
  TOne percent("div{font-size:20px;line-height:150%} #e{font-size:10px}");
  EXPECT_FLOAT_EQ(percent.e->GetCss().LineHeightPx, 30);
  TOne normal("#e{font-size:20px}");
  EXPECT_FLOAT_EQ(normal.e->GetCss().LineHeightPx, 25);  // the fake font's height, 5/4 of its size
  EXPECT_FLOAT_EQ(normal.e->GetCss().GetLineHeight(), 25);
  TOne em("#e{font-size:20px;line-height:2em}");
  EXPECT_FLOAT_EQ(em.e->GetCss().LineHeightPx, 40);
}

TEST(TLumoraComputedStyle, OverflowFlexBasisAndGrid) {
  TOne overflow("#e{overflow:hidden}");
  EXPECT_EQ(overflow.e->GetCss().OverflowX, overflow.e->GetCss().Overflow);
  // Without this check the equality above would also hold if the declaration were ignored and both
  // fields stayed 0.
  EXPECT_NE(overflow.e->GetCss().Overflow, 0);
  // Zero is a valid length without a unit. The 5 below is not, so the basis stays a keyword.
  TOne zero("div{display:flex} #e{flex-basis:0}");
  EXPECT_FALSE(zero.e->GetCss().FlexBasis.IsKeyword());
  TOne five("div{display:flex} #e{flex-basis:5}");
  EXPECT_TRUE(five.e->GetCss().FlexBasis.IsKeyword());
  TOne grid("#e{display:grid;grid-template-columns:10px 1em 1fr}");
  // Stops the test here on null, since the next lines dereference the pointer.
  ASSERT_NE(grid.e->GetCss().GridTemplateColumns, nullptr);
  EXPECT_EQ(grid.e->GetCss().GridTemplateColumns->size(), 3u);
  EXPECT_FLOAT_EQ((*grid.e->GetCss().GridTemplateColumns)[1].GetValue(), 16);
  // A restyle without the declaration leaves no tracks behind.
  grid.t.SetCss("", "#e{display:grid}");
  // The same tree is styled again on purpose: a new TOne would start without tracks and could not
  // show leftovers.
  grid.t.Restyle();
  EXPECT_EQ(grid.e->GetCss().GridTemplateColumns, nullptr);
}

// Keyword sizes depend on both the default size and the family: medium is 16, but 13 in monospace.
// Relative sizes start from the parent, so larger gives 24 * 1.2 = 28.8 and smaller 24 / 1.2 = 20.
// In the last case the child returns to 16 instead of inheriting the div's 13.
TEST(TLumoraComputedStyle, FontSizesAtDefaults16And20) {
  const struct {
    float Default;
    const char* Css;
    float Size;
  } cases[] = {
      {16, "#e{font-size:small}", 13},
      {16, "#e{font-size:x-large}", 24},
      {16, "#e{font-size:medium}", 16},
      {16, "#e{font-family:monospace;font-size:medium}", 13},
      {16, "#e{font-family:monospace;font-size:small}", 10},
      {20, "#e{font-size:x-small}", 15},
      {20, "#e{font-size:medium}", 20},
      {20, "#e{font-size:xx-large}", 40},
      {16, "div{font-size:24px} #e{font-size:smaller}", 20},
      {16, "div{font-size:24px} #e{font-size:larger}", 28.8f},
      {16, "#e{font-size:150%}", 24},
      {16, "#e{font-size:2em}", 32},
      {16, "#e{font-size:2ex}", 32},
      {16, "#e{font-size:2ch}", 0},
      {16, "html{font-size:10px} #e{font-size:2rem}", 20},
      {16, "div{width:400px} #e{font-size:10cqw}", 40},
      {16, "#e{font-size:10cqw}", 80},  // the 800 px viewport
      {16, "#e{font-size:-5px}", 16},   // refused by the grammar: inherited
      {16, "#e{font-size:50000px}", 10000},
      {16, "#e{font-family:monospace}", 13},
      {16, "div{font-family:monospace} #e{font-family:serif}", 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    TOne o(c.Css, "span", c.Default);
    EXPECT_FLOAT_EQ(o.e->GetCss().GetFontSize(), c.Size);
  }
}

// The relative keywords step from the parent's weight, not by a fixed amount: bolder takes 300 to
// 400, 400 to 700 and 600 to 900.
TEST(TLumoraComputedStyle, BolderAndLighter) {
  const struct {
    const char* Css;
    float Weight;
  } cases[] = {
      {"div{font-weight:300} #e{font-weight:bolder}", 400},
      {"div{font-weight:400} #e{font-weight:bolder}", 700},
      {"div{font-weight:600} #e{font-weight:bolder}", 900},
      {"div{font-weight:700} #e{font-weight:lighter}", 400},
      {"div{font-weight:800} #e{font-weight:lighter}", 700},
      {"#e{font-weight:bold}", 700},
      {"#e{}", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    TOne o(c.Css);
    EXPECT_FLOAT_EQ(o.e->GetCss().FontWeight.GetValue(), c.Weight);
  }
}

TEST(TLumoraComputedStyle, DecorationsPropagateExceptIntoAtomicInlines) {
  TOne normal("div{text-decoration:underline} #e{text-decoration:overline}");
  // The lines are bits, and the parent's underline is combined with the element's own overline to
  // make 3.
  EXPECT_EQ(normal.e->GetCss().TextDecorationLine, 3);
  TOne block("div{text-decoration:underline} #e{display:inline-block}");
  EXPECT_EQ(block.e->GetCss().TextDecorationLine, 0);
  TOne colour("div{color:red;text-decoration:underline}");
  EXPECT_EQ(Hex(colour.div->GetCss().TextDecorationColor), "FF0000FF");
  EXPECT_EQ(Hex(colour.e->GetCss().TextDecorationColor), "FF0000FF");
}

// With no document there is no host to create a font, so Font stays null and the metrics are
// derived from the font size alone: height 20, x-height and ch width half of it.
TEST(TLumoraComputedStyle, WithoutDocumentMetricsAreSynthetic) {
  TLumoraHtmlTag e(nullptr);
  e.SetTagName("p");
  // The declaration goes straight into the element's own style, and ComputeStyle is called by
  // hand, because there is no tree to restyle.
  e.MutableStyle().Parse("font-size: 20px", "");
  ComputeStyle(e.MutableCss(), e, nullptr);
  const TLumoraFontMetrics& m = e.GetCss().FontMetrics;
  EXPECT_EQ(e.GetCss().Font, nullptr);
  EXPECT_FLOAT_EQ(m.FontSize, 20);
  EXPECT_FLOAT_EQ(m.Height, 20);
  EXPECT_FLOAT_EQ(m.XHeight, 10);
  EXPECT_FLOAT_EQ(m.ChWidth, 10);
  EXPECT_EQ(e.GetCss().FontFamily, "serif");
}

TEST(TLumoraComputedStyle, TransformsFromTheDeclaredText) {
  TOne o("#e{transform:rotate(45deg) translate(10px, 20%);transform-origin:right bottom}");
  // The operations keep their written order, so index 0 is the rotation. The size must be checked
  // before indexing.
  ASSERT_EQ(o.e->GetCss().TransformOps.size(), 2u);
  EXPECT_EQ(o.e->GetCss().TransformOps[0].Kind, 2);
  EXPECT_FLOAT_EQ(o.e->GetCss().TransformOriginX.GetValue(), 100);
  EXPECT_EQ(o.e->GetCss().TransformOriginY.GetUnits(), cssUnitsPercentage);
}

}  // namespace

// Tests of flex layout: flexible lengths with integer factors, freezing on limits, lines, gaps, order,
// breaks and the anonymous items of text.
#include "render/layout/flex_item.h"
#include "render/layout/render_flex.h"
#include "tests/layout/layout_tree.h"

#include <gtest/gtest.h>

namespace {

// A flex container (400 px wide unless Css says otherwise) with one div per item style.
struct TFlexPage {
  TLayoutTree T;
  TLumoraHtmlTag* Container = nullptr;
  std::vector<TLumoraHtmlTag*> Items;

  TFlexPage(std::string_view ContainerCss, std::initializer_list<std::string> ItemCss) {
    TLumoraHtmlTag* html = T.Tag("html");
    Container = T.Tag("section", html, {{"style", std::string(ContainerCss)}});
    for (const std::string& css : ItemCss) Items.push_back(T.Tag("div", Container, {{"style", css}}));
    T.Layout("section{display:flex;width:400px} div{height:10px}");
  }
  float Width(size_t I) const { return TLayoutTree::Box(Items[I]).Width; }
  float X(size_t I) const { return TLayoutTree::Box(Items[I]).X; }
  float Y(size_t I) const { return TLayoutTree::Box(Items[I]).Y; }
};

TEST(TLumoraFlex, GrowFactors) {
  const struct {
    const char* A;
    const char* B;
    float WantA, WantB;
  } cases[] = {
      // A factor sum below 1 hands out only that share of the free space.
      {"flex:0.5 0 100px", "flex:0 0 200px", 150, 200},
      {"flex:1 0 50px", "flex:2 0 50px", 150, 250},
      // The minimum freezes the first item in the next pass; the other takes the rest.
      {"flex:1 0 0;min-width:300px", "flex:1 0 0", 300, 100},
      {"flex:1 0 0;max-width:100px", "flex:1 0 0", 100, 300},
      // Factors beyond 32 bits saturate; their sum is formed in 64 bits.
      {"flex:1e10 0 0", "flex:1e10 0 0", 200, 200},
      {"flex:2000000 0 0", "flex:1000000 0 0", 800.0f / 3, 400.0f / 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.A << " | " << c.B);
    TFlexPage p("", {c.A, c.B});
    EXPECT_NEAR(p.Width(0), c.WantA, 0.01);
    EXPECT_NEAR(p.Width(1), c.WantB, 0.01);
  }
}

TEST(TLumoraFlex, ShrinkIsScaledByTheBaseSize) {
  TFlexPage p("width:240px", {"flex:0 1 200px", "flex:0 1 100px"});
  EXPECT_NEAR(p.Width(0), 160, 0.01);
  EXPECT_NEAR(p.Width(1), 80, 0.01);
}

TEST(TLumoraFlex, FactorThousandths) {
  EXPECT_EQ(FlexFactorThousandths(0.5f), 500);
  EXPECT_EQ(FlexFactorThousandths(0.25f), 250);
  EXPECT_EQ(FlexFactorThousandths(1e10f), INT32_MAX);
  EXPECT_EQ(FlexFactorThousandths(-1e10f), INT32_MIN);
}

TEST(TLumoraFlex, LinesBreakWithATolerance) {
  TFlexPage wrap("flex-wrap:wrap;width:250px", {"width:100px", "width:100px", "width:100px"});
  EXPECT_EQ(wrap.Y(2), 10);
  EXPECT_EQ(wrap.X(2), 0);
  // An item that fills the rest exactly stays on the line.
  TFlexPage exact("flex-wrap:wrap;width:300px", {"width:100.004px", "width:100px", "width:100px"});
  EXPECT_EQ(exact.Y(2), 0);
  TFlexPage nowrap("width:250px", {"width:100px", "width:100px", "width:100px"});
  EXPECT_EQ(nowrap.Y(2), 0);
  EXPECT_NEAR(nowrap.Width(2), 250.0 / 3, 0.01);
}

TEST(TLumoraFlex, GapsOrderAndAutoMargins) {
  TFlexPage p("column-gap:10px", {"width:50px;order:1", "width:50px", "width:50px;order:-1"});
  EXPECT_EQ(p.X(2), 0);
  EXPECT_EQ(p.X(1), 60);
  EXPECT_EQ(p.X(0), 120);
  TFlexPage m("", {"width:50px", "width:50px;margin-left:auto"});
  EXPECT_EQ(m.X(1), 350);
  TFlexPage both("", {"width:50px;margin:0 auto"});
  EXPECT_EQ(both.X(0), 175);
}

TEST(TLumoraFlex, CrossAlignment) {
  TFlexPage p("height:100px;align-items:flex-start",
              {"width:10px;height:40px;align-self:center", "width:10px;align-self:flex-end",
               "width:10px;height:auto"});
  EXPECT_EQ(p.Y(0), 30);
  EXPECT_EQ(p.Y(1), 90);
  EXPECT_EQ(TLayoutTree::Box(p.Items[2]).Height, 0);
  TFlexPage s("height:100px", {"width:10px;height:auto"});
  EXPECT_EQ(TLayoutTree::Box(s.Items[0]).Height, 100);  // stretched to the one line of a nowrap container
  TFlexPage r("flex-wrap:wrap-reverse;width:100px", {"width:60px", "width:60px"});
  EXPECT_EQ(r.Y(0), 10);  // the first line at the cross end
  EXPECT_EQ(r.Y(1), 0);
}

TEST(TLumoraFlex, ColumnContainers) {
  TFlexPage p("flex-direction:column;height:100px", {"flex-grow:1", "flex-grow:3"});
  EXPECT_EQ(TLayoutTree::Box(p.Items[0]).Height, 30);
  EXPECT_EQ(TLayoutTree::Box(p.Items[1]).Height, 70);
  EXPECT_EQ(p.Y(1), 30);
  // With an auto height a column never wraps, unless a max-height breaks its lines.
  TFlexPage a("flex-direction:column;flex-wrap:wrap", {"height:50px", "height:50px"});
  EXPECT_EQ(a.X(1), 0);
  EXPECT_EQ(a.Y(1), 50);
  TFlexPage m("flex-direction:column;flex-wrap:wrap;max-height:60px;align-content:flex-start",
              {"height:50px;width:20px", "height:50px;width:20px"});
  EXPECT_EQ(m.Y(1), 0);
  EXPECT_EQ(m.X(1), 20);
  TFlexPage c("flex-direction:column;align-items:center", {"width:40px"});
  EXPECT_EQ(c.X(0), 180);
}

TEST(TLumoraFlex, AlignContentFallbacks) {
  // In a 100 px wrapping container, items 60 px wide stand one to a line (20 px high); 30 px ones share one.
  const struct {
    const char* Container;
    const char* Item;
    std::vector<float> Ys;
  } cases[] = {
      // One line: space-between is flex-start (which puts the line at the cross end under wrap-reverse);
      // space-around and space-evenly are center.
      {"height:100px;align-content:space-between", "width:30px", {0, 0, 0}},
      {"height:100px;align-content:space-between;flex-wrap:wrap-reverse", "width:30px", {80, 80, 80}},
      {"height:100px;align-content:space-around", "width:30px", {40, 40, 40}},
      {"height:100px;align-content:space-evenly;flex-wrap:wrap-reverse", "width:30px", {40, 40, 40}},
      // Three lines in 30 px: 30 px too little room. space-between is flex-start, the others center.
      {"height:30px;align-content:space-between", "width:60px", {0, 20, 40}},
      {"height:30px;align-content:space-evenly", "width:60px", {-15, 5, 25}},
      {"height:30px;align-content:space-around", "width:60px", {-15, 5, 25}},
      // Room to spare: the space is shared out.
      {"height:100px;align-content:space-between", "width:60px", {0, 40, 80}},
      {"height:100px;align-content:space-evenly", "width:60px", {10, 40, 70}},
      {"height:100px;align-content:space-around", "width:60px", {20.0f / 3, 40, 220.0f / 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Container);
    std::initializer_list<std::string> items = {std::string(c.Item) + ";height:20px",
                                                std::string(c.Item) + ";height:20px",
                                                std::string(c.Item) + ";height:20px"};
    TFlexPage p(std::string("flex-wrap:wrap;width:100px;") + c.Container, items);
    for (size_t i = 0; i < c.Ys.size(); ++i) EXPECT_NEAR(p.Y(i), c.Ys[i], 0.001) << i;
  }
}

TEST(TLumoraFlex, JustifyContentFallbacks) {
  const struct {
    const char* Container;
    const char* Item;
    float X0, X1;
  } cases[] = {
      // One item: space-between is flex-start, space-around and space-evenly center.
      {"justify-content:space-between", "width:40px", 0, -1},
      {"justify-content:space-between;flex-direction:row-reverse", "width:40px", 60, -1},
      {"justify-content:space-around", "width:40px", 30, -1},
      {"justify-content:space-evenly", "width:40px", 30, -1},
      // Two items 60 px wide that do not shrink: 20 px short of room.
      {"justify-content:space-between", "width:60px;flex-shrink:0", 0, 60},
      {"justify-content:space-evenly", "width:60px;flex-shrink:0", -10, 50},
      {"justify-content:space-around", "width:60px;flex-shrink:0", -10, 50},
      // Room to spare.
      {"justify-content:space-between", "width:20px", 0, 80},
      {"justify-content:space-evenly", "width:20px", 20, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Container << " | " << c.Item);
    if (c.X1 < 0) {
      TFlexPage p(std::string("width:100px;") + c.Container, {c.Item});
      EXPECT_NEAR(p.X(0), c.X0, 0.001);
    } else {
      TFlexPage p(std::string("width:100px;") + c.Container, {c.Item, c.Item});
      EXPECT_NEAR(p.X(0), c.X0, 0.001);
      EXPECT_NEAR(p.X(1), c.X1, 0.001);
    }
  }
}

TEST(TLumoraFlex, TextBecomesAnonymousItemsAndBreaksStartLines) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* f = t.Tag("section", html);
  t.Words("  some words ", f);
  TLumoraHtmlTag* d = t.Tag("div", f);
  t.Words(" ", f);
  t.Layout("section{display:flex;flex-wrap:wrap;width:400px} div{width:20px;height:10px}");
  auto* flex = dynamic_cast<TLumoraRenderFlex*>(f->GetFirstRenderItem());
  ASSERT_TRUE(flex);
  // One anonymous block for the run (leading and trailing spaces dropped), the div; the last space is gone.
  ASSERT_EQ(flex->ChildCount(), 2u);
  EXPECT_EQ(flex->Child(0)->Element()->GetTagId(), -1);
  EXPECT_EQ(flex->Child(1)->Element(), d);
  EXPECT_EQ(TLayoutTree::Box(d).X, 80);  // "some words" is 10 letters of 8 px
}

TEST(TLumoraFlex, BreakStartsANewLine) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* f = t.Tag("section", html);
  TLumoraHtmlTag* a = t.Tag("div", f);
  t.Kind("br", f);
  TLumoraHtmlTag* b = t.Tag("div", f);
  t.Layout("section{display:flex;flex-wrap:wrap;width:400px} div{width:20px;height:10px}");
  EXPECT_EQ(TLayoutTree::Box(a).Y, 0);
  EXPECT_EQ(TLayoutTree::Box(b).Y, 10);
  EXPECT_EQ(TLayoutTree::Box(b).X, 0);
}

TEST(TLumoraFlex, DeepNestingStaysWithinTheLayoutBudget) {
  // Each level of nested flex items measures and sizes its content before its final layout; 30 levels lay
  // out within the per-layout budget of placements.
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* outer = t.Tag("section", html);
  TLumoraElement* parent = outer;
  for (int i = 0; i < 30; ++i) parent = t.Tag("section", t.Tag("div", parent));
  t.Words("deep", parent);
  t.Layout("section{display:flex} html>section{width:400px}");
  EXPECT_LT(LastLayoutPlaceCount(), kMaxPlacesPerLayout / 100);
  EXPECT_FLOAT_EQ(TLayoutTree::Box(outer).Width, 400);
}

// Levels of a flex container holding a one-cell table, a word in each cell when Words; the innermost cell
// holds a 30 x 20 div, which comes back after the layout.
TLumoraHtmlTag* LayOutFlexInTables(TLayoutTree& T, int Levels, bool Words) {
  TLumoraElement* parent = T.Tag("html");
  for (int level = 0; level < Levels; ++level) {
    TLumoraElement* flex = T.Tag("section", parent);
    TLumoraElement* table = T.Tag("table", flex);
    TLumoraElement* body = T.Tag("tbody", table);
    TLumoraElement* row = T.Tag("tr", body);
    parent = T.Tag("td", row);
    if (Words) T.Words("x", parent);
  }
  TLumoraHtmlTag* inner = T.Tag("div", parent, {{"style", "width:30px;height:20px"}});
  T.Layout(
      "section{display:flex} table{display:table} tbody{display:table-row-group} tr{display:table-row} "
      "td{display:table-cell;padding:1px}");
  return inner;
}

// Flex containers nested in table cells measure each item once per width in a layout: ten levels lay
// out well inside the placement budget (measuring afresh at every level made the count a power of the
// depth, and past the budget the innermost boxes came out empty).
TEST(TLumoraFlex, DeeplyNestedFlexAndTablesLayOutTheInnermostBox) {
  TLayoutTree t;
  const TLumoraPosition box = TLayoutTree::Box(LayOutFlexInTables(t, 10, false));
  EXPECT_EQ(box.Width, 30);
  EXPECT_EQ(box.Height, 20);
  EXPECT_EQ(box.X, 10);
  EXPECT_EQ(box.Y, 10);
}

// Sizing and stretching place a flex item, and a table its cells, more than once with the same constraints;
// the later ones only move the box. Fourteen levels with text in every cell stay inside the placement budget
// (laying each out afresh made the count a power of the depth, and the innermost box came out empty).
TEST(TLumoraFlex, RepeatedPlacementsOfNestedFlexAndTablesOnlyMoveTheBox) {
  TLayoutTree t;
  const TLumoraPosition box = TLayoutTree::Box(LayOutFlexInTables(t, 14, true));
  EXPECT_EQ(box.Width, 30);
  EXPECT_EQ(box.Height, 20);
}

// Levels of flex containers (sections styled by Css), each with a word after its one child; the innermost
// holds a 30 x 20 div, which comes back after the layout.
TLumoraHtmlTag* LayOutNestedFlex(TLayoutTree& T, int Levels, std::string_view Css) {
  TLumoraElement* parent = T.Tag("html");
  std::vector<TLumoraElement*> levels;
  for (int level = 0; level < Levels; ++level) levels.push_back(parent = T.Tag("section", parent));
  TLumoraHtmlTag* inner = T.Tag("div", parent, {{"style", "width:30px;height:20px"}});
  for (TLumoraElement* level : levels) T.Words("x", level);
  T.Layout(Css);
  return inner;
}

// A flex container sizes each item (by its content, then at its flexed size) before stretching it, and its
// own container does the same to it, so every level is laid out several times, at the widths of every
// level above (its content's and its container's) and under the heights those levels give it. The layouts
// a box keeps answer every sizing at widths and heights it was laid out at before, however deep it sits,
// so the work grows with the depth: doubling the depth about doubles the boxes laid out. (Laying out
// afresh each time made it a power of the depth; answering only the last layout, the square of it.)
TEST(TLumoraFlex, NestedFlexLayoutGrowsLinearlyWithTheDepth) {
  struct TCase {
    const char* Name;
    const char* Css;  // null: flex containers in table cells
  };
  const TCase cases[] = {
      {"rows", "section{display:flex;padding:1px;align-items:stretch}"},
      {"columns", "section{display:flex;flex-direction:column;padding:1px}"},
      {"flex in table cells", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int64_t counts[2] = {};
    for (int i = 0; i < 2; ++i) {
      const int levels = 8 << i;
      SCOPED_TRACE(levels);
      TLayoutTree t;
      TLumoraHtmlTag* inner =
          c.Css ? LayOutNestedFlex(t, levels, c.Css) : LayOutFlexInTables(t, levels, true);
      counts[i] = LastLayoutPlaceCount();
      const TLumoraPosition box = TLayoutTree::Box(inner);
      EXPECT_EQ(box.Width, 30);
      EXPECT_EQ(box.Height, 20);
      EXPECT_EQ(box.X, levels);
      if (c.Css) {
        EXPECT_EQ(box.Y, levels);
      }
    }
    EXPECT_LE(counts[1], 5 * counts[0] / 2) << counts[0] << " boxes at 8 levels, " << counts[1] << " at 16";
  }
}

}  // namespace

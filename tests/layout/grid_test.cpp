// Tests of grid layout: line codes, placement with implicit tracks and its limits, fraction solving,
// minmax, intrinsic tracks and alignment.
#include "render/layout/render_grid.h"
#include "tests/layout/layout_tree.h"

#include <gtest/gtest.h>

namespace {

struct TGridPage {
  TLayoutTree T;
  TLumoraHtmlTag* Container = nullptr;
  std::vector<TLumoraHtmlTag*> Items;

  TGridPage(std::string_view ContainerCss, std::initializer_list<std::string> ItemCss) {
    TLumoraHtmlTag* html = T.Tag("html");
    Container = T.Tag("section", html, {{"style", std::string(ContainerCss)}});
    for (const std::string& css : ItemCss) Items.push_back(T.Tag("div", Container, {{"style", css}}));
    T.Layout("section{display:grid;width:400px} div{height:10px}");
  }
  TLumoraRenderGrid* Grid() const {
    return dynamic_cast<TLumoraRenderGrid*>(Container->GetFirstRenderItem());
  }
  TLumoraPosition Box(size_t I) const { return TLayoutTree::Box(Items[I]); }
};

TEST(TLumoraGrid, LineCodes) {
  const struct {
    TLumoraCssLength Length;
    int32_t Want;
  } cases[] = {
      {TLumoraCssLength::CreateKeyword(0), -1},
      {TLumoraCssLength::Create(1, cssUnitsNone), 0},
      {TLumoraCssLength::Create(5000, cssUnitsNone), 1000},
      {TLumoraCssLength::Create(-3, cssUnitsNone), -3},  // span 3
      {TLumoraCssLength::Create(-5000, cssUnitsNone), -1000},
      {TLumoraCssLength::Create(-1, cssUnitsFr), -100001},  // the last line
      {TLumoraCssLength::Create(-9999, cssUnitsFr), -101001},
      {TLumoraCssLength::Create(0.5f, cssUnitsNone), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Want);
    EXPECT_EQ(ResolveGridLine(c.Length), c.Want);
  }
  int32_t s = -100001, e = -1;  // grid-row: -1 on three rows starts at line 4
  ResolveLinePair(s, e, 3);
  EXPECT_EQ(s, 3);
  EXPECT_EQ(e, 4);
  s = 3, e = 1;  // reversed lines are swapped
  ResolveLinePair(s, e, 3);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(e, 3);
  s = -3, e = 2;  // span 3 ending at line 3 starts at 0
  ResolveLinePair(s, e, 3);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 2);
  s = 999, e = -1000;
  ResolveLinePair(s, e, 3);
  EXPECT_EQ(s, 999);
  EXPECT_EQ(e, 1000);
}

TEST(TLumoraGrid, FractionsAndGaps) {
  TGridPage p("grid-template-columns:100px 1fr 2fr;column-gap:10px", {"", "", ""});
  const auto& cols = p.Grid()->Columns();
  ASSERT_EQ(cols.size(), 3u);
  EXPECT_NEAR(cols[1].Base, 280.0 / 3, 1e-3);
  EXPECT_NEAR(cols[2].Base, 560.0 / 3, 1e-3);
  EXPECT_NEAR(cols[2].Position, 110 + 280.0 / 3 + 10, 1e-3);
}

TEST(TLumoraGrid, MinmaxLeavesTheFlexibleSet) {
  TGridPage p("grid-template-columns:minmax(100px,1fr) minmax(100px,1fr);width:150px", {"", ""});
  EXPECT_FLOAT_EQ(p.Box(0).Width, 100);
  EXPECT_FLOAT_EQ(p.Box(1).X, 100);
}

TEST(TLumoraGrid, PlacementWithImplicitTracks) {
  TGridPage p("grid-template-columns:100px 100px",
              {"grid-column:2 / span 2", "", "grid-row:-1", "grid-column:1;grid-row:1"});
  const auto& cols = p.Grid()->Columns();
  EXPECT_EQ(cols.size(), 3u);  // a third, implicit auto column
  EXPECT_EQ(p.Box(0).X, 100);
  EXPECT_EQ(p.Box(3).X, 0);  // explicitly placed items go first
  EXPECT_EQ(p.Box(3).Y, 0);
  // Row 1 holds the explicit item and the one on line -1; the spanning item moves to row 2 and the cursor
  // with it, so the auto item goes on to row 3.
  EXPECT_EQ(p.Box(0).Y, 10);
  EXPECT_EQ(p.Box(1).Y, 20);
  // grid-row -1 on no explicit rows: line 1 (the row start), placed in the first free column.
  EXPECT_EQ(p.Grid()->Items()[2]->RowStart, 0);
}

TEST(TLumoraGrid, AutoPlacementSkipsTakenCells) {
  TGridPage p("grid-template-columns:1fr 1fr", {"grid-column:1;grid-row:1", "", "", ""});
  EXPECT_EQ(p.Box(1).X, 200);
  EXPECT_EQ(p.Box(1).Y, 0);
  EXPECT_EQ(p.Box(2).X, 0);
  EXPECT_EQ(p.Box(2).Y, 10);
}

TEST(TLumoraGrid, HugeSpansStayWithinTheLimits) {
  TGridPage p("grid-template-columns:1px",
              {"grid-column:1 / span 1000;grid-row:span 1000", "", "grid-row:span 1000"});
  const auto* g = p.Grid();
  EXPECT_LE(g->Columns().size(), 1000u);
  for (const auto& it : g->Items()) {
    EXPECT_LE(it->ColumnEnd, 1000);
    EXPECT_LE(int64_t{it->RowEnd}, 100000);
  }
}

TEST(TLumoraGrid, RowsFromContentOrMinHeight) {
  TGridPage a("grid-template-columns:100px", {"height:30px", "height:50px"});
  EXPECT_EQ(a.Box(1).Y, 30);
  EXPECT_EQ(TLayoutTree::Box(a.Container).Height, 80);
  TGridPage b("grid-template-columns:100px;grid-template-rows:1fr;min-height:300px", {"height:auto"});
  EXPECT_EQ(b.Box(0).Height, 300);
}

TEST(TLumoraGrid, AlignmentInTheArea) {
  TGridPage p("grid-template-columns:200px;grid-template-rows:100px",
              {"grid-area:1/1;margin:auto;width:50px;height:20px"});
  EXPECT_EQ(p.Box(0).X, 75);
  EXPECT_EQ(p.Box(0).Y, 40);
  TGridPage q("grid-template-columns:200px;grid-template-rows:100px",
              {"margin-top:auto;width:50px;height:20px"});
  EXPECT_EQ(q.Box(0).Y, 80);
  TGridPage r("grid-template-columns:100px 100px;justify-content:center", {"", ""});
  EXPECT_EQ(r.Box(0).X, 100);
}

TEST(TLumoraGrid, AutoColumnsGrowToTheirContent) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* g = t.Tag("section", html);
  TLumoraHtmlTag* a = t.Tag("div", g);
  t.Words("unbreakableword", a);
  TLumoraHtmlTag* b = t.Tag("div", g);
  t.Words("x", b);
  t.Layout("section{display:grid;grid-template-columns:auto auto;width:400px}");
  // 15 letters of 8 px; the rest shared by both auto columns.
  EXPECT_FLOAT_EQ(TLayoutTree::Box(a).Width, 120 + (400 - 128) / 2.0f);
}

TEST(TLumoraGrid, TextBecomesAnAnonymousItem) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* g = t.Tag("section", html);
  t.Words(" text ", g);
  t.Tag("div", g);
  t.Words("  ", g);
  t.Tag("div", g);
  t.Layout("section{display:grid;width:400px}");
  auto* grid = dynamic_cast<TLumoraRenderGrid*>(g->GetFirstRenderItem());
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->ChildCount(), 3u);
  EXPECT_EQ(grid->Child(0)->Element()->GetTagId(), -1);
}

}  // namespace

// Tests of tables: the cell grid and its limits, column and row sizing, the table elements' presentational
// attributes and links.
#include "render/dom/el_table.h"
#include "render/layout/render_table.h"
#include "tests/layout/layout_tree.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr const char* kTableMaster =
    "html,body,div,p{display:block}"
    "table{display:table;border-collapse:separate;border-spacing:2px}"
    "table[border]{border-style:outset} table[border^='0']{border-style:none}"
    "thead{display:table-header-group} tbody{display:table-row-group} tfoot{display:table-footer-group}"
    "col{display:table-column} colgroup{display:table-column-group} caption{display:table-caption}"
    "tr{display:table-row;vertical-align:inherit} "
    "td,th{display:table-cell;vertical-align:inherit;padding:1px;border-width:1px}"
    "a:link{text-decoration:underline}";

// A tree of element kinds styled with the table rules as the master sheet, laid out at 800 x 600.
class TTableTree : public TLayoutTree {
 public:
  void LayoutTables(std::string_view Css) {
    SetCss(kTableMaster, Css);
    Restyle();
    RegisterLayoutClasses();
    for (TLumoraElement* e : Doc.Elements()) e->ClearRenderItems();
    RootItem = Doc.Root()->CreateRenderItem(nullptr);
    if (auto replacement = Root()->Normalize()) RootItem = std::move(replacement);
    TLumoraBlockConstraints cb;
    cb.Init();
    cb.Width = TLumoraConstraintValue::Create(800, TLumoraConstraintValue::ckFixed);
    cb.Height = TLumoraConstraintValue::Create(600, TLumoraConstraintValue::ckFixed);
    Root()->Place(0, 0, cb, nullptr, false);
  }
  static TLumoraRenderTable* TableItem(const TLumoraElement* E) {
    return dynamic_cast<TLumoraRenderTable*>(E->GetFirstRenderItem());
  }
};

// A grid of NCols auto columns with the given minimum and maximum widths.
void SetColumns(TLumoraTableGrid& G, std::initializer_list<std::pair<float, float>> MinMax) {
  G.AddRow(nullptr, TLumoraCssLength::CreateKeyword(0));
  for (size_t i = 0; i < MinMax.size(); ++i)
    G.AddCell(nullptr, 1, 1, {}, TLumoraCssLength::CreateKeyword(0), TLumoraCssLength::CreateKeyword(0));
  G.BuildGrid();
  int32_t i = 0;
  for (const auto& [mn, mx] : MinMax) {
    G.Column(i).MinWidth = mn;
    G.Column(i).MaxWidth = mx;
    ++i;
  }
}

TEST(TLumoraTableGrid, AutoColumnsShareTheRoomAboveTheirMinima) {
  TLumoraTableGrid g;
  SetColumns(g, {{50, 100}, {50, 500}});
  float mn = 0, mx = 0;
  EXPECT_FLOAT_EQ(g.CalcColumnWidths(400, true, false, mn, mx), 400);
  EXPECT_FLOAT_EQ(g.Column(0).Width, 80);
  EXPECT_FLOAT_EQ(g.Column(1).Width, 320);
  EXPECT_FLOAT_EQ(mn, 100);
  EXPECT_FLOAT_EQ(mx, 600);
}

TEST(TLumoraTableGrid, AutoWidthTablesKeepTheirMaxima) {
  for (bool autoWidth : {true, false}) {
    SCOPED_TRACE(autoWidth);
    TLumoraTableGrid g;
    SetColumns(g, {{50, 100}, {50, 300}});
    float mn = 0, mx = 0;
    const float w = g.CalcColumnWidths(600, autoWidth, false, mn, mx);
    if (autoWidth) {
      EXPECT_FLOAT_EQ(w, 400);
      EXPECT_FLOAT_EQ(g.Column(0).Width, 100);
      EXPECT_FLOAT_EQ(g.Column(1).Width, 300);
    } else {
      EXPECT_FLOAT_EQ(w, 600);
      EXPECT_FLOAT_EQ(g.Column(0).Width, 150);
      EXPECT_FLOAT_EQ(g.Column(1).Width, 450);
    }
  }
}

TEST(TLumoraTableGrid, PercentagesScaleWhenTooNarrow) {
  TLumoraTableGrid g;
  SetColumns(g, {{120, 120}, {100, 100}});
  g.Column(0).CssWidth = TLumoraCssLength::Create(30, cssUnitsPercentage);
  g.Column(1).CssWidth = TLumoraCssLength::Create(50, cssUnitsPercentage);
  float mn = 0, mx = 0;
  // 30% and 50% read as 37.5% and 62.5%; the room grows until the first column reaches its 120 minimum.
  const float w = g.CalcColumnWidths(200, false, false, mn, mx);
  EXPECT_FLOAT_EQ(g.Column(0).Width, 120);
  EXPECT_FLOAT_EQ(g.Column(1).Width, 200);
  EXPECT_FLOAT_EQ(w, 320);
  EXPECT_TRUE(g.HasPercentColumn);
}

TEST(TLumoraTableGrid, FixedLayoutGivesAutoColumnsTheRest) {
  TLumoraTableGrid g;
  SetColumns(g, {{300, 300}, {500, 500}});
  g.Column(0).CssWidth = TLumoraCssLength::Create(100, cssUnitsPx);
  float mn = 0, mx = 0;
  EXPECT_FLOAT_EQ(g.CalcColumnWidths(500, false, true, mn, mx), 500);
  EXPECT_FLOAT_EQ(g.Column(0).Width, 100);
  EXPECT_FLOAT_EQ(g.Column(1).Width, 400);
}

TEST(TLumoraTableGrid, SpanningMinimumSpreadsByMaxima) {
  TLumoraTableGrid g;
  SetColumns(g, {{10, 10}, {10, 30}, {10, 60}});
  g.DistributeSpan(100, 0, 2, 0);
  EXPECT_FLOAT_EQ(g.Column(0).MinWidth, 20);
  EXPECT_FLOAT_EQ(g.Column(1).MinWidth, 40);
  EXPECT_FLOAT_EQ(g.Column(2).MinWidth, 70);
}

TEST(TLumoraTableGrid, RowHeightsTowardsATarget) {
  TLumoraTableGrid g;
  for (int i = 0; i < 3; ++i) g.AddRow(nullptr, TLumoraCssLength::CreateKeyword(0));
  g.BuildGrid();
  for (int i = 0; i < 3; ++i) g.Row(i).Height = 50;
  g.DistributeRowHeights(300);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(g.Row(i).Height, 100);
  g.CalcRowPositions({}, true, 2);
  EXPECT_FLOAT_EQ(g.Row(1).Top, 104);
  EXPECT_FLOAT_EQ(g.Row(2).Bottom, 306);
}

TEST(TLumoraTableGrid, RowSpansPushCellsRightAndRowsArePadded) {
  TLumoraTableGrid g;
  const TLumoraCssLength a = TLumoraCssLength::CreateKeyword(0);
  g.AddRow(nullptr, a);
  g.AddCell(nullptr, 1, 2, {}, a, a);
  g.AddCell(nullptr, 1, 1, {}, a, a);
  g.AddCell(nullptr, 1, 1, {}, a, a);
  g.AddRow(nullptr, a);
  g.AddCell(nullptr, 1, 1, {}, a, a);
  for (int i = 0; i < 4; ++i) g.AddCell(nullptr, 1, 1, {}, a, a);
  g.AddRow(nullptr, a);
  g.AddCell(nullptr, 1, 1, {}, a, a);
  g.AddCell(nullptr, 1, 1, {}, a, a);
  g.ClampRowSpans();
  g.BuildGrid();
  EXPECT_EQ(g.ColCount(), 6);  // the second row: a placeholder under the row span, then five cells
  EXPECT_EQ(g.RowSlots(1)[0], -1);
  EXPECT_EQ(g.Cells()[3].Col, 1);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(g.RowSlots(r).size(), 6u);
}

// The grid keeps only its cells: a cell is found at its first column and row, a placeholder (under a span)
// and a slot past a short row's end give none.
TEST(TLumoraTableGrid, CellsAreFoundAtTheirFirstSlot) {
  TLumoraTableGrid g;
  const TLumoraCssLength a = TLumoraCssLength::CreateKeyword(0);
  g.AddRow(nullptr, a);
  g.AddCell(nullptr, 2, 2, {}, a, a);  // columns 0-1, rows 0-1
  g.AddCell(nullptr, 1, 1, {}, a, a);  // column 2
  g.AddRow(nullptr, a);
  g.AddCell(nullptr, 1, 1, {}, a, a);  // pushed to column 2 by the span
  g.AddRow(nullptr, a);
  g.AddCell(nullptr, 1, 1, {}, a, a);  // a short row: column 0 only
  g.ClampRowSpans();
  g.BuildGrid();
  struct TCase {
    int32_t Col, Row, Cell;  // Cell: index into Cells(), -1 none
  };
  const TCase cases[] = {{0, 0, 0}, {1, 0, -1}, {2, 0, 1},  {0, 1, -1}, {1, 1, -1}, {2, 1, 2},
                         {0, 2, 3}, {1, 2, -1}, {2, 2, -1}, {3, 0, -1}, {0, 3, -1}, {-1, 0, -1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "col " << c.Col << " row " << c.Row);
    const TLumoraTableCell* cell = g.GetCell(c.Col, c.Row);
    if (c.Cell < 0) {
      EXPECT_EQ(cell, nullptr);
    } else {
      EXPECT_EQ(cell, &g.Cells()[static_cast<size_t>(c.Cell)]);
    }
  }
  EXPECT_EQ(g.Cells()[2].Col, 2);
  EXPECT_EQ(g.Cells()[0].RowSpan, 2);
  EXPECT_EQ(g.RowSlots(2), (std::vector<int32_t>{3, -1, -1}));
}

TEST(TLumoraTableGrid, TheCellBudgetHoldsWhileCellsAreAdded) {
  // One row of 1,001 cells spanning 1000 columns and 65534 rows, then 10,000 rows of one cell: without a
  // budget some 10^10 placeholders.
  TLumoraTableGrid g;
  const TLumoraCssLength a = TLumoraCssLength::CreateKeyword(0);
  g.AddRow(nullptr, a);
  for (int i = 0; i < 1001; ++i) g.AddCell(nullptr, 1000, 65534, {}, a, a);
  int32_t added = 0;
  for (int r = 0; r < 10000; ++r)
    if (g.AddRow(nullptr, a) && g.AddCell(nullptr, 1, 1, {}, a, a)) ++added;
  g.ClampRowSpans();
  g.BuildGrid();
  EXPECT_LE(g.SlotCount(), TLumoraTableGrid::kMaxCells);
  EXPECT_EQ(added, 0);
  EXPECT_LE(int64_t{g.RowCount()} * g.ColCount(), TLumoraTableGrid::kMaxCells);
}

// A row under a run of row-spanning cells passes the run in placeholders, each counted: when the budget
// runs out inside the run the walk stops there, with the budget exactly spent and no cell added.
TEST(TLumoraTableGrid, APlaceholderRunStopsExactlyAtTheBudget) {
  const TLumoraCssLength a = TLumoraCssLength::CreateKeyword(0);
  struct TCase {
    int32_t Spanning;  // cells of 1000 columns spanning two rows in the first row
    bool Added;        // the second row's cell fits after the placeholders
    int64_t Slots;
  };
  const TCase cases[] = {{3, true, 6001}, {999, false, TLumoraTableGrid::kMaxCells}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Spanning);
    TLumoraTableGrid g;
    g.AddRow(nullptr, a);
    for (int32_t i = 0; i < c.Spanning; ++i) ASSERT_TRUE(g.AddCell(nullptr, 1000, 2, {}, a, a));
    g.AddRow(nullptr, a);
    EXPECT_EQ(g.AddCell(nullptr, 1, 1, {}, a, a), c.Added);
    EXPECT_EQ(g.SlotCount(), c.Slots);
    if (c.Added) {
      EXPECT_EQ(g.Cells().back().Col, c.Spanning * 1000);
    }
  }
}

TEST(TLumoraTableGrid, NoMoreThanAMillionRows) {
  TLumoraTableGrid g;
  const TLumoraCssLength a = TLumoraCssLength::CreateKeyword(0);
  int64_t rows = 0;
  for (int64_t r = 0; r < TLumoraTableGrid::kMaxRows + 10; ++r)
    if (g.AddRow(nullptr, a)) ++rows;
  EXPECT_EQ(rows, TLumoraTableGrid::kMaxRows);
  g.BuildGrid();
  EXPECT_LE(int64_t{g.RowCount()} * std::max(1, g.ColCount()), TLumoraTableGrid::kMaxCells);
}

TEST(TLumoraTableGrid, SpanAttributes) {
  const struct {
    const char* Text;
    int32_t Limit, Want;
  } cases[] = {{"2000", 1000, 1000}, {"0", 65534, 1}, {"x", 65534, 1}, {"70000", 65534, 65534},
               {" 3", 1000, 3},      {"", 1000, 1},   {"-4", 1000, 1}, {"99999999999999999999", 1000, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TLayoutTree t;
    TLumoraHtmlTag* td = t.Tag("td", nullptr, {{"colspan", c.Text}});
    EXPECT_EQ(GetSpanAttribute(td, "colspan", c.Limit), c.Want);
  }
}

// ---- Whole tables

TEST(TLumoraTable, GroupsInTableOrderAndSpansEndWithTheirGroup) {
  TTableTree t;
  auto* html = t.Kind("html", nullptr);
  auto* table = t.Kind("table", html);
  auto* tbody = t.Kind("tbody", table);
  auto* tr1 = t.Kind("tr", tbody);
  auto* b1 = t.Kind("td", tr1, {{"rowspan", "70000"}, {"colspan", "2000"}});
  auto* tr2 = t.Kind("tr", tbody);
  auto* b2 = t.Kind("td", tr2);
  auto* thead = t.Kind("thead", table);
  auto* h1 = t.Kind("td", t.Kind("tr", thead));
  auto* tfoot = t.Kind("tfoot", table);
  auto* f1 = t.Kind("td", t.Kind("tr", tfoot));
  t.LayoutTables("td{height:10px;padding:0}");
  TLumoraTableGrid* g = TTableTree::TableItem(table)->Grid();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->RowCount(), 4);
  EXPECT_EQ(g->ColCount(), 1001);
  EXPECT_EQ(g->Cells()[0].Item->Element(), h1);
  EXPECT_EQ(g->Cells()[1].Item->Element(), b1);
  EXPECT_EQ(g->Cells()[1].RowSpan, 2);  // no further than the end of its body
  EXPECT_EQ(g->Cells()[1].ColSpan, 1000);
  EXPECT_EQ(g->Cells()[2].Item->Element(), b2);
  EXPECT_EQ(g->Cells()[2].Col, 1000);  // the row span from above takes the first 1000 columns
  EXPECT_EQ(g->Cells()[3].Item->Element(), f1);
  EXPECT_LT(TLayoutTree::Box(h1).Y, TLayoutTree::Box(b1).Y);
  EXPECT_LT(TLayoutTree::Box(b1).Y, TLayoutTree::Box(f1).Y);
}

TEST(TLumoraTable, RowSpanTallerThanItsRowsGrowsTheLastRow) {
  TTableTree t;
  auto* html = t.Kind("html", nullptr);
  auto* table = t.Kind("table", html, {{"cellspacing", "0"}});
  auto* tbody = t.Kind("tbody", table);
  auto* tr1 = t.Kind("tr", tbody);
  auto* a = t.Kind("td", tr1, {{"rowspan", "2"}});
  auto* b = t.Kind("td", tr1);
  auto* c = t.Kind("td", t.Kind("tr", tbody));
  t.LayoutTables("td{padding:0;height:20px} td[rowspan]{height:100px}");
  EXPECT_EQ(Str(TLayoutTree::Box(a)), "0,0 0x100");
  EXPECT_EQ(Str(TLayoutTree::Box(b)), "0,0 0x20");
  EXPECT_EQ(Str(TLayoutTree::Box(c)), "0,20 0x80");
}

TEST(TLumoraTable, SpecifiedCellHeightInStandardsAndQuirksMode) {
  for (bool quirks : {false, true}) {
    SCOPED_TRACE(quirks);
    TTableTree t;
    t.Doc.SetMode(quirks ? qmQuirks : qmNoQuirks);
    auto* html = t.Kind("html", nullptr);
    auto* table = t.Kind("table", html, {{"cellspacing", "0"}});
    auto* td = t.Kind("td", t.Kind("tr", t.Kind("tbody", table)));
    t.LayoutTables("td{height:40px;padding:5px}");
    EXPECT_FLOAT_EQ(TLayoutTree::Box(td).Height, quirks ? 40 : 50);
  }
}

// In a cell of a quirks or limited-quirks document a line without text takes no height, except that a last
// line holding a line break is that break's line high; in standards mode every such line is a line high.
TEST(TLumoraTable, LinesWithoutTextInCellsCollapseOutsideStandardsMode) {
  for (TLumoraQuirksMode mode : {qmNoQuirks, qmLimitedQuirks, qmQuirks}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TTableTree t;
    t.Doc.SetMode(mode);
    auto* html = t.Kind("html", nullptr);
    auto* tbody = t.Kind("tbody", t.Kind("table", html, {{"cellspacing", "0"}}));
    auto* onlyBreak = t.Kind("td", t.Kind("tr", tbody));
    t.Kind("br", onlyBreak);
    auto* breakThenText = t.Kind("td", t.Kind("tr", tbody));
    t.Kind("br", breakThenText);
    t.Words("x", breakThenText);
    t.LayoutTables("td{padding:0;border-width:0} br{display:inline-block;line-height:40px}");
    const bool collapse = mode != qmNoQuirks;
    EXPECT_FLOAT_EQ(TLayoutTree::Box(onlyBreak).Height, collapse ? 40 : 20);
    EXPECT_FLOAT_EQ(TLayoutTree::Box(breakThenText).Height, collapse ? 20 : 40);
  }
}

TEST(TLumoraTable, CollapsedBordersOverlapAndSpacingIsIgnored) {
  TTableTree t;
  auto* html = t.Kind("html", nullptr);
  auto* table = t.Kind("table", html);
  auto* tr = t.Kind("tr", t.Kind("tbody", table));
  auto* a = t.Kind("td", tr);
  auto* b = t.Kind("td", tr);
  t.LayoutTables(
      "table{border-collapse:collapse;border-spacing:10px} td{border:2px solid;padding:0;width:20px}");
  EXPECT_EQ(TTableTree::TableItem(table)->SpacingX(), 0);
  EXPECT_FLOAT_EQ(TLayoutTree::Box(b).X - TLayoutTree::Box(a).Right(), -2);
}

TEST(TLumoraTable, ColumnWidthAttributeSpansColumns) {
  TTableTree t;
  auto* html = t.Kind("html", nullptr);
  auto* table = t.Kind("table", html, {{"width", "500"}});
  auto* colgroup = t.Kind("colgroup", table);
  t.Kind("col", colgroup, {{"width", " 30% "}, {"span", "2"}});
  auto* tr = t.Kind("tr", t.Kind("tbody", table));
  t.Kind("td", tr, {{"width", "50"}});
  t.Kind("td", tr);
  t.Kind("td", tr);
  t.LayoutTables("");
  TLumoraTableGrid* g = TTableTree::TableItem(table)->Grid();
  ASSERT_EQ(g->ColCount(), 3);
  EXPECT_EQ(g->Column(0).CssWidth.GetUnits(), cssUnitsPx);  // the cell came first
  EXPECT_EQ(g->Column(1).CssWidth.GetUnits(), cssUnitsPercentage);
  EXPECT_FLOAT_EQ(g->Column(1).CssWidth.GetValue(), 30);
  EXPECT_TRUE(g->Column(2).CssWidth.IsKeyword());
}

TEST(TLumoraTable, CaptionsAboveAndBelow) {
  TTableTree t;
  auto* html = t.Kind("html", nullptr);
  auto* table = t.Kind("table", html, {{"cellspacing", "0"}});
  auto* below = t.Kind("caption", table, {{"style", "caption-side:bottom"}});
  auto* above = t.Kind("caption", table);
  auto* td = t.Kind("td", t.Kind("tr", t.Kind("tbody", table)));
  t.LayoutTables("caption{height:10px} td{padding:0;width:50px;height:20px}");
  EXPECT_EQ(Str(TLayoutTree::Box(above)), "0,0 50x10");
  EXPECT_EQ(Str(TLayoutTree::Box(td)), "0,10 50x20");
  EXPECT_EQ(Str(TLayoutTree::Box(below)), "0,30 50x10");
  EXPECT_EQ(Str(TLayoutTree::Box(table)), "0,0 50x40");
  EXPECT_FLOAT_EQ(TTableTree::TableItem(table)->GetTopCaptionsHeight(), 10);
  EXPECT_FLOAT_EQ(TTableTree::TableItem(table)->GetBottomCaptionsHeight(), 10);
}

TEST(TLumoraTable, HitTestFindsCellsAndTheirContent) {
  TTableTree t;
  auto* html = t.Kind("html", nullptr);
  auto* table = t.Kind("table", html, {{"cellspacing", "0"}});
  auto* tr = t.Kind("tr", t.Kind("tbody", table));
  auto* a = t.Kind("td", tr);
  auto* b = t.Kind("td", tr);
  auto* div = t.Kind("div", b);
  t.LayoutTables("td{padding:0;width:50px;height:20px} div{height:5px}");
  EXPECT_EQ(t.Root()->HitTest(10, 10, 10, 10, nullptr), a);
  TLumoraElement* hit = t.Root()->HitTest(60, 2, 60, 2, nullptr);
  EXPECT_EQ(hit, div) << (hit ? hit->DebugDescription() : "null") << " " << Str(TLayoutTree::Box(div));
  EXPECT_EQ(t.Root()->HitTest(60, 18, 60, 18, nullptr), b);
}

TEST(TLumoraTable, CellContentMovesToItsVerticalAlignment) {
  // The same content in cells 100 px high aligned top, middle and bottom: the words and the inline block
  // move down together (by half the free room, then all of it), a float stays at the top.
  TTableTree t;
  auto* html = t.Kind("html", nullptr);
  auto* tr = t.Kind("tr", t.Kind("tbody", t.Kind("table", html, {{"cellspacing", "0"}})));
  struct TCell {
    TLumoraElement* Word = nullptr;
    TLumoraElement* Block = nullptr;
    TLumoraElement* Float = nullptr;
  } cells[3];
  for (const char* align : {"top", "middle", "bottom"}) {
    TCell& c = cells[align[0] == 't' ? 0 : align[0] == 'm' ? 1 : 2];
    auto* td = t.Kind("td", tr, {{"style", std::string("vertical-align:") + align}});
    c.Float = t.Kind("span", td, {{"class", "f"}});
    t.Words("some words ", td);
    c.Word = td->GetChildren()[1];
    c.Block = t.Kind("span", td, {{"class", "b"}});
  }
  t.LayoutTables(
      "td{padding:0;height:100px;width:300px} span.f{float:left;width:10px;height:10px}"
      "span.b{display:inline-block;width:20px;height:30px}");
  const float free = TLayoutTree::Box(cells[2].Word).Y - TLayoutTree::Box(cells[0].Word).Y;
  EXPECT_GT(free, 0);
  for (int i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    const float dy = free * static_cast<float>(i) / 2;
    EXPECT_FLOAT_EQ(TLayoutTree::Box(cells[i].Word).Y, TLayoutTree::Box(cells[0].Word).Y + dy);
    EXPECT_FLOAT_EQ(TLayoutTree::Box(cells[i].Block).Y, TLayoutTree::Box(cells[0].Block).Y + dy);
    EXPECT_FLOAT_EQ(TLayoutTree::Box(cells[i].Float).Y, TLayoutTree::Box(cells[0].Float).Y);
  }
}

TEST(TLumoraTable, PaintOrderColumnsGroupsRowsCells) {
  TTableTree t;
  auto* html = t.Kind("html", nullptr);
  auto* table = t.Kind("table", html, {{"cellspacing", "0"}});
  t.Kind("caption", table, {{"style", "background:#010101;height:10px"}});
  auto* colgroup = t.Kind("colgroup", table, {{"style", "background:#020202"}});
  t.Kind("col", colgroup, {{"style", "background:#030303"}});
  auto* tbody = t.Kind("tbody", table, {{"style", "background:#040404"}});
  auto* tr = t.Kind("tr", tbody, {{"style", "background:#050505"}});
  auto* td = t.Kind("td", tr, {{"style", "background:#060606"}});
  t.Words("x", td);
  t.LayoutTables("td{padding:0;width:30px;height:20px}");
  t.Paint();
  std::vector<std::string> fills;
  for (const std::string& c : t.Host.Calls)
    if (c.rfind("DrawSolidFill", 0) == 0 || c.rfind("DrawText", 0) == 0) fills.push_back(c);
  ASSERT_EQ(fills.size(), 7u);
  const char* order[] = {"#010101", "#020202", "#030303", "#040404", "#050505", "#060606", "\"x\""};
  for (size_t i = 0; i < 7; ++i) EXPECT_NE(fills[i].find(order[i]), std::string::npos) << fills[i];
  // The column box spans the rows below the caption; the cell is drawn where its box is.
  EXPECT_NE(fills[2].find("0,10 30x20"), std::string::npos) << fills[2];
  EXPECT_NE(fills[5].find("0,10 30x20"), std::string::npos) << fills[5];
}

// Relative offsets of a row group, a row and a cell move each box with everything it holds, by its own
// offset and those of the boxes around it, once however often the table is laid out (an auto-width table
// placed again at its width, a stretched flex item); the table's size and baseline stay where layout put
// them, and the cell's background is painted where it moved to.
TEST(TLumoraTable, RelativeRowsAndCellsMoveWithTheirContentOnce) {
  const char* const around[] = {
      "section{display:block}",
      "section{display:flex;height:80px}",                                      // stretched to the line
      "section{display:flex;flex-direction:column} table{align-self:stretch}",  // a column's width
  };
  for (const char* css : around) {
    SCOPED_TRACE(css);
    struct TLaidOut {
      std::vector<TLumoraPosition> Boxes;  // group, rows, cells, the div in the second cell, the table
      TLumoraPosition Word;                // the word beside the table, on its baseline
      std::vector<std::string> Fills;      // the backgrounds painted
    };
    auto layOut = [&](bool Shifted) {
      TTableTree t;
      auto* at = t.Kind("section", t.Kind("html", nullptr));
      auto* p = t.Kind("p", at);
      t.Words("x ", p);
      auto* table = t.Kind("table", p);
      auto* tbody = t.Kind("tbody", table, {{"class", "g"}});
      auto* tr1 = t.Kind("tr", tbody, {{"class", "r"}});
      auto* td1 = t.Kind("td", tr1);
      auto* td2 = t.Kind("td", tr1, {{"class", "c"}});
      auto* div = t.Kind("div", td2);
      t.Words("aa", td1);
      t.Words("bb", div);
      auto* tr2 = t.Kind("tr", tbody);
      auto* td3 = t.Kind("td", tr2, {{"class", "c"}});
      t.Words("cc", td3);
      std::string sheet = std::string(css) + " table{display:inline-table} td.c{background:#0a0b0c}";
      if (Shifted)
        sheet +=
            " .g{position:relative;left:5px;top:-3px} .r{position:relative;left:10px;top:5px}"
            " .c{position:relative;right:6px;bottom:2px}";
      t.LayoutTables(sheet);
      t.Paint();
      TLaidOut out;
      for (const TLumoraElement* e : {tbody, tr1, tr2, td1, td2, td3, div, table})
        out.Boxes.push_back(TLayoutTree::Box(e));
      out.Word = TLayoutTree::Box(p->GetChildren()[0]);
      for (const std::string& c : t.Host.Calls)
        if (c.rfind("DrawSolidFill", 0) == 0) out.Fills.push_back(c);
      return out;
    };
    const TLaidOut still = layOut(false), moved = layOut(true);
    const struct {
      float DX, DY;
    } offsets[] = {{5, -3}, {15, 2}, {5, -3}, {15, 2}, {9, 0}, {-1, -5}, {9, 0}, {0, 0}};
    for (size_t i = 0; i < still.Boxes.size(); ++i) {
      TLumoraPosition want = still.Boxes[i];
      want.X += offsets[i].DX;
      want.Y += offsets[i].DY;
      EXPECT_EQ(Str(moved.Boxes[i]), Str(want)) << "box " << i;
    }
    EXPECT_EQ(Str(moved.Word), Str(still.Word));
    ASSERT_EQ(still.Fills.size(), 2u);
    ASSERT_EQ(moved.Fills.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      TLumoraPosition cell = moved.Boxes[i == 0 ? 4 : 5];
      EXPECT_NE(moved.Fills[i].find(Str(cell)), std::string::npos) << moved.Fills[i] << " " << Str(cell);
    }
  }
}

// A row or row group with no cells to put it on is set afresh at each layout too, so laying the table out
// again does not move a relatively positioned one further each time.
TEST(TLumoraTable, EmptyRelativeRowsMoveOnceHoweverOftenLaidOut) {
  TTableTree t;
  auto* table = t.Kind("table", t.Kind("html", nullptr));
  auto* tbody = t.Kind("tbody", table, {{"class", "r"}});
  auto* row = t.Kind("tr", tbody, {{"class", "r"}});
  t.LayoutTables(".r{position:relative;left:10px;top:5px}");
  const std::string first = Str(TLayoutTree::Box(row)), group = Str(TLayoutTree::Box(tbody));
  for (float width : {300.0f, 500.0f, 800.0f}) {
    SCOPED_TRACE(width);
    TLumoraBlockConstraints cb;
    cb.Init();
    cb.Width = TLumoraConstraintValue::Create(width, TLumoraConstraintValue::ckFixed);
    cb.Height = TLumoraConstraintValue::Create(600, TLumoraConstraintValue::ckFixed);
    t.Root()->Place(0, 0, cb, nullptr, false);
    EXPECT_EQ(Str(TLayoutTree::Box(row)), first);
    EXPECT_EQ(Str(TLayoutTree::Box(tbody)), group);
  }
}

// ---- Presentational attributes and links

struct TAttrCase {
  std::initializer_list<std::pair<std::string, std::string>> Table;
  float TableBorder;  // left border width of the table
  uint8_t CellStyle;  // left border style of the cell (none 0, solid 4, inset 8)
  float CellPadding;  // left padding of the cell
  bool Collapse;
  float CellTopBorder;
};

TEST(TLumoraElTable, TableAttributesBecomeDeclarations) {
  const TAttrCase cases[] = {
      {{{"border", "3"}}, 3, 8, 1, false, 1},   {{{"border", "0"}}, 0, 0, 1, false, 0},
      {{{"border", "yes"}}, 1, 8, 1, false, 1}, {{{"cellpadding", "5"}}, 0, 0, 5, false, 0},
      {{{"rules", "ROWS"}}, 0, 0, 1, true, 1},  {{{"rules", "groups"}}, 0, 0, 1, true, 0},
  };
  for (const TAttrCase& c : cases) {
    SCOPED_TRACE(c.Table.begin()->first + "=" + c.Table.begin()->second);
    TTableTree t;
    auto* html = t.Kind("html", nullptr);
    auto* table = t.Kind("table", html, c.Table);
    auto* td = t.Kind("td", t.Kind("tr", t.Kind("tbody", table)));
    t.LayoutTables("");
    const TLumoraCssProperties& tc = table->GetComputedCss();
    const TLumoraCssProperties& dc = td->GetComputedCss();
    EXPECT_FLOAT_EQ(TTableTree::TableItem(table)->Borders().Left, c.TableBorder);
    EXPECT_EQ(dc.BorderLeftStyle, c.CellStyle);
    EXPECT_FLOAT_EQ(dc.PaddingLeft.GetValue(), c.CellPadding);
    EXPECT_FLOAT_EQ(dc.PaddingBottom.GetValue(), c.CellPadding);
    EXPECT_EQ(tc.BorderCollapse == 0, c.Collapse);
    EXPECT_FLOAT_EQ(td->GetFirstRenderItem()->Borders().Top, c.CellTopBorder);
  }
}

TEST(TLumoraElTable, FrameKeepsOnlyItsSides) {
  TTableTree t;
  auto* html = t.Kind("html", nullptr);
  auto* above = t.Kind("table", html, {{"border", "2"}, {"frame", "above"}});
  auto* lhs = t.Kind("table", html, {{"border", "2"}, {"frame", "lhs"}});
  t.LayoutTables("");
  const TLumoraCssProperties& a = above->GetComputedCss();
  EXPECT_NE(a.BorderTopStyle, 0);
  EXPECT_EQ(a.BorderLeftStyle, 0);
  EXPECT_EQ(a.BorderRightStyle, 0);
  EXPECT_EQ(a.BorderBottomStyle, 0);
  const TLumoraCssProperties& l = lhs->GetComputedCss();
  EXPECT_NE(l.BorderLeftStyle, 0);
  EXPECT_NE(l.BorderBottomStyle, 0);
}

TEST(TLumoraElTable, CellAlignment) {
  TTableTree t;
  auto* html = t.Kind("html", nullptr);
  auto* tbody = t.Kind("tbody", t.Kind("table", html));
  auto* right = t.Kind("tr", tbody, {{"align", "right"}});
  auto* tdRight = t.Kind("td", right);
  auto* plain = t.Kind("tr", tbody, {{"style", "text-align:center"}});
  auto* tdPlain = t.Kind("td", plain);
  auto* th = t.Kind("th", plain);
  auto* own = t.Kind("td", plain, {{"align", "center"}});
  t.LayoutTables("");
  // text-align keywords: left 0, right 1, center 2, justify 3, -webkit-center 4, -webkit-left 5,
  // -webkit-right 6.
  EXPECT_EQ(tdRight->GetComputedCss().TextAlign, 6);
  EXPECT_EQ(tdPlain->GetComputedCss().TextAlign, 0);
  EXPECT_EQ(th->GetComputedCss().TextAlign, 2);
  EXPECT_EQ(own->GetComputedCss().TextAlign, 4);
}

TEST(TLumoraElTable, ATableRefusesRowsAndText) {
  TTableTree t;
  auto* html = t.Kind("html", nullptr);
  auto* table = t.Kind("table", html);
  auto* tr = t.Doc.AddElement(CreateElementKind("tr", {}, &t.Doc));
  EXPECT_FALSE(table->AppendChild(tr));
  EXPECT_EQ(tr->GetParent(), nullptr);
  for (const char* tag : {"tbody", "thead", "tfoot", "caption", "colgroup"})
    EXPECT_TRUE(table->AppendChild(t.Doc.AddElement(CreateElementKind(tag, {}, &t.Doc)))) << tag;
  EXPECT_EQ(table->GetChildren().size(), 5u);
}

TEST(TLumoraElAnchor, LinksMatchAndReportTheirClicks) {
  TTableTree t;
  auto* html = t.Kind("html", nullptr);
  auto* link = t.Kind<TLumoraElAnchor>("a", html, {{"href", "#top"}});
  auto* empty = t.Kind<TLumoraElAnchor>("a", html, {{"href", ""}});
  t.LayoutTables("");
  EXPECT_TRUE(link->HasPseudoClass(lsid_link));
  EXPECT_FALSE(empty->HasPseudoClass(lsid_link));
  EXPECT_NE(link->GetComputedCss().TextDecorationLine, 0);
  link->Click();
  empty->Click();
  ASSERT_EQ(t.Host.Clicks.size(), 3u);
  EXPECT_EQ(t.Host.Clicks[0], "anchor #top");
  EXPECT_EQ(t.Host.Clicks[1].rfind("element", 0), 0u);  // it bubbles on
  EXPECT_EQ(t.Host.Clicks[2].rfind("element", 0), 0u);
}

}  // namespace

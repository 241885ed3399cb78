// Tests of grid layout: line codes, placement with implicit tracks and its limits (against a plain
// track-by-track placer, and kept between layouts), fraction solving, minmax, intrinsic tracks and
// alignment.
#include "render/layout/render_grid.h"
#include "tests/layout/layout_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

struct TGridPage {
  TLayoutTree T;
  TLumoraHtmlTag* Container = nullptr;
  std::vector<TLumoraHtmlTag*> Items;

  TGridPage(std::string_view ContainerCss, const std::vector<std::string>& ItemCss) {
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

// An item's lines: line codes before placement (ResolveGridLine's), tracks after.
struct TGridLines {
  int32_t ColumnStart, ColumnEnd, RowStart, RowEnd;
  bool operator==(const TGridLines&) const = default;
};

std::string Str(const TGridLines& L) {
  return "columns " + std::to_string(L.ColumnStart) + ".." + std::to_string(L.ColumnEnd) + " rows " +
         std::to_string(L.RowStart) + ".." + std::to_string(L.RowEnd);
}

// A line code as the CSS that gives it.
std::string GridLineCss(int32_t Code) {
  if (Code >= 0) return std::to_string(Code + 1);
  if (Code <= -100001) return "-" + std::to_string(-(Code + 100000));
  if (Code <= -2) return "span " + std::to_string(-Code);
  return "auto";
}

std::string GridItemCss(const TGridLines& L) {
  return "grid-column-start:" + GridLineCss(L.ColumnStart) + ";grid-column-end:" + GridLineCss(L.ColumnEnd) +
         ";grid-row-start:" + GridLineCss(L.RowStart) + ";grid-row-end:" + GridLineCss(L.RowEnd);
}

struct TGridPlacement {
  std::vector<TGridLines> Items;
  size_t Columns = 0, Rows = 0;
};

// Placement the plain way: every candidate position tried in turn, every cell of an area looked at, no
// budget. The limits are the grid's: lines up to 1000, rows up to MaxRows, marking within 10,000,000 cells.
TGridPlacement ReferenceGridPlace(std::vector<TGridLines> Items, int32_t ExplicitColumns,
                                  int32_t ExplicitRows) {
  constexpr int64_t kCells = 10000000;
  auto spanOf = [](int32_t Start, int32_t End) {
    if (Start >= 0) return std::max(1, End - Start);
    if (Start <= -2 && Start > -100000) return -Start;
    if (End <= -2 && End > -100000) return -End;
    return 1;
  };
  std::vector<std::vector<char>> cells;  // [row][column] over the marked extent
  int32_t marked_rows = 0, marked_columns = 0;
  int32_t columns = ExplicitColumns, rows = ExplicitRows;
  auto occupied = [&](int32_t R1, int32_t C1, int32_t R2, int32_t C2) {
    for (int32_t r = std::max(R1, 0); r < std::min(R2, marked_rows); ++r)
      for (int32_t c = std::max(C1, 0); c < std::min(C2, marked_columns); ++c)
        if (cells[static_cast<size_t>(r)][static_cast<size_t>(c)]) return true;
    return false;
  };
  auto mark = [&](const TGridLines& L) {
    columns = std::max(columns, L.ColumnEnd);
    rows = std::max(rows, L.RowEnd);
    const int32_t r = std::max(marked_rows, L.RowEnd), c = std::max(marked_columns, L.ColumnEnd);
    if (int64_t{r} * c > kCells) return;
    marked_rows = r;
    marked_columns = c;
    cells.resize(static_cast<size_t>(r));
    for (auto& row : cells) row.resize(static_cast<size_t>(c), 0);
    for (int32_t y = L.RowStart; y < L.RowEnd; ++y)
      std::fill(cells[static_cast<size_t>(y)].begin() + L.ColumnStart,
                cells[static_cast<size_t>(y)].begin() + L.ColumnEnd, 1);
  };
  for (TGridLines& l : Items) {
    ResolveLinePair(l.ColumnStart, l.ColumnEnd, ExplicitColumns);
    ResolveLinePair(l.RowStart, l.RowEnd, ExplicitRows);
  }
  for (const TGridLines& l : Items)
    if (l.RowStart >= 0 && l.ColumnStart >= 0) mark(l);
  int32_t columnCount = std::max(1, columns);
  for (TGridLines& l : Items) {
    if (l.RowStart < 0 || l.ColumnStart >= 0) continue;
    const int32_t s = spanOf(l.ColumnStart, l.ColumnEnd);
    int32_t j = 0;
    while (j < columnCount && occupied(l.RowStart, j, l.RowEnd, j + s)) ++j;
    l.ColumnStart = std::max(0, std::min(j, 1000 - s));
    l.ColumnEnd = l.ColumnStart + s;
    mark(l);
    columnCount = std::max(columnCount, columns);
  }
  int32_t cursorRow = 0, cursorColumn = 0;
  for (TGridLines& l : Items) {
    if (l.RowStart >= 0) continue;
    const int32_t cs = std::min(spanOf(l.ColumnStart, l.ColumnEnd), 1000);
    const int32_t rs = spanOf(l.RowStart, l.RowEnd);
    columnCount = std::max(columnCount, cs);
    const int32_t maxRows =
        static_cast<int32_t>(std::min<int64_t>(100000, std::max<int64_t>(1000, kCells / columnCount)));
    int32_t row = cursorRow, column = 0;
    if (l.ColumnStart < 0) {
      bool found = false;
      for (int32_t c = cursorColumn;;) {
        if (c + cs > columnCount) {
          if (row + 1 + rs >= maxRows) break;
          ++row;
          c = 0;
        } else if (!occupied(row, c, row + rs, c + cs)) {
          found = true;
          column = c;
          break;
        } else {
          ++c;
        }
      }
      if (!found) column = 0;
      l.ColumnStart = column;
      l.ColumnEnd = column + cs;
    } else {
      if (l.ColumnStart < cursorColumn) ++row;
      while (row + rs < maxRows && occupied(row, l.ColumnStart, row + rs, l.ColumnEnd)) ++row;
    }
    row = std::max(0, std::min(row, maxRows - rs));
    l.RowStart = row;
    l.RowEnd = row + rs;
    mark(l);
    columnCount = std::max(columnCount, columns);
    cursorRow = row;
    cursorColumn = l.ColumnStart;
  }
  return {Items, static_cast<size_t>(columns), static_cast<size_t>(rows)};
}

// Lays out a grid of the given explicit track counts and items (line codes) and checks its placement
// against the reference placer's; returns the occupancy words the placement read and wrote.
int64_t ExpectReferencePlacement(int32_t Columns, int32_t Rows, const std::vector<TGridLines>& Items,
                                 const std::string& ExtraCss = "") {
  std::string css = ExtraCss;
  if (Columns > 0) css += ";grid-template-columns:repeat(" + std::to_string(Columns) + ",10px)";
  if (Rows > 0) css += ";grid-template-rows:repeat(" + std::to_string(Rows) + ",10px)";
  std::vector<std::string> itemCss;
  for (const TGridLines& l : Items) itemCss.push_back(GridItemCss(l));
  TGridPage p(css, itemCss);
  const TGridPlacement want = ReferenceGridPlace(Items, Columns, Rows);
  const TLumoraRenderGrid* g = p.Grid();
  if (!g || g->Items().size() != Items.size()) {
    ADD_FAILURE() << "no grid of " << Items.size() << " items";
    return 0;
  }
  for (size_t i = 0; i < Items.size(); ++i) {
    SCOPED_TRACE("item " + std::to_string(i) + ": " + itemCss[i]);
    const TLumoraGridItem& it = g->Items()[i];
    EXPECT_EQ(Str(TGridLines{it.ColumnStart, it.ColumnEnd, it.RowStart, it.RowEnd}), Str(want.Items[i]));
  }
  EXPECT_EQ(g->Columns().size(), want.Columns);
  EXPECT_EQ(g->Rows().size(), want.Rows);
  EXPECT_LT(g->PlacementWork(), 10000000);  // the budget never cut the searches short
  return g->PlacementWork();
}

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
  EXPECT_EQ(p.Grid()->Items()[2].RowStart, 0);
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
    EXPECT_LE(it.ColumnEnd, 1000);
    EXPECT_LE(int64_t{it.RowEnd}, 100000);
  }
}

// The occupancy's answers against a plain array of cells, over random marks that split bands above, below
// and inside others and widen the grid past word boundaries.
TEST(TLumoraGridOccupancy, AnswersAsAPlainArray) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](int N) { return static_cast<int32_t>(rng() % static_cast<unsigned>(N)); };
    TLumoraGridOccupancy o;
    std::vector<std::vector<char>> cells(60, std::vector<char>(200, 0));  // beyond any extent used
    int32_t rows = 0, columns = 0;
    for (int step = 0; step < 40; ++step) {
      const int32_t r1 = pick(40), c1 = pick(120), r2 = r1 + 1 + pick(15),
                    c2 = c1 + 1 + pick(step % 3 ? 5 : 70);
      o.Mark(r1, c1, r2, c2);
      rows = std::max(rows, r2);
      columns = std::max(columns, c2);
      for (int32_t r = r1; r < r2; ++r)
        for (int32_t c = c1; c < c2; ++c) cells[static_cast<size_t>(r)][static_cast<size_t>(c)] = 1;
      ASSERT_EQ(o.Rows(), rows);
      ASSERT_EQ(o.Columns(), columns);
      for (int q = 0; q < 20; ++q) {
        const int32_t qr1 = pick(58), qc1 = pick(198);
        const int32_t qr2 = std::min(60, qr1 + 1 + pick(20)), qc2 = std::min(200, qc1 + 1 + pick(80));
        int32_t lastRow = -1, lastColumn = -1, columnRow = -1;
        for (int32_t r = qr1; r < qr2; ++r)
          for (int32_t c = qc1; c < qc2; ++c)
            if (cells[static_cast<size_t>(r)][static_cast<size_t>(c)]) {
              lastRow = r;
              if (c > lastColumn || (c == lastColumn && r > columnRow)) lastColumn = c, columnRow = r;
            }
        // The first row from qr1 where one of the columns qc1..qc2 is free (before 50).
        std::vector<uint64_t> mask(4, 0);
        for (int32_t c = qc1; c < qc2; ++c) mask[static_cast<size_t>(c / 64)] |= uint64_t{1} << (c % 64);
        int32_t freeRow = 50;
        for (int32_t r = qr1; r < 50 && freeRow == 50; ++r)
          for (int32_t c = qc1; c < qc2; ++c)
            if (!cells[static_cast<size_t>(r)][static_cast<size_t>(c)]) freeRow = std::min(freeRow, r);
        int64_t work = 0;
        int32_t row = -2;
        SCOPED_TRACE(std::to_string(qr1) + ".." + std::to_string(qr2) + " x " + std::to_string(qc1) + ".." +
                     std::to_string(qc2));
        EXPECT_EQ(o.LastOccupiedRow(qr1, qc1, qr2, qc2, work), lastRow);
        EXPECT_EQ(o.LastOccupiedColumn(qr1, qc1, qr2, qc2, row, work), lastColumn);
        EXPECT_EQ(row, columnRow);
        EXPECT_EQ(o.FirstRowFreeInAny(mask, qr1, 50, work), std::max(qr1, freeRow));
      }
    }
  }
}

// Random grids against the reference placer: explicit, auto, span and from-the-end lines on small templates
// (and on none), some crowded with explicitly placed items, some with wide or tall spans that leave whole
// rows without room. grid-auto-flow is not part of the engine's grid: placement stays row-major and sparse
// whatever it says.
TEST(TLumoraGrid, PlacementMatchesTheTrackByTrackSearch) {
  const char* flows[] = {"", "grid-auto-flow:row", "grid-auto-flow:column", "grid-auto-flow:row dense",
                         "grid-auto-flow:column dense"};
  // Small templates, and wide ones whose rows take several 64-bit words (searches across word edges).
  const struct {
    int Columns, Rows, Lines, FromEnd, Span, WideSpan, Items;
  } scales[] = {{7, 5, 9, 4, 3, 11, 16}, {201, 9, 221, 61, 20, 150, 60}};
  for (const auto& scale : scales)
    for (unsigned seed = 1; seed <= 300; ++seed) {
      std::mt19937 rng(seed);
      auto pick = [&](int N) { return static_cast<int32_t>(rng() % static_cast<unsigned>(N)); };
      const int32_t columns = pick(scale.Columns), rows = pick(scale.Rows);
      const bool crowded = pick(3) == 0, wide = pick(4) == 0;
      auto line = [&](bool Start) -> int32_t {
        switch (pick(crowded && Start ? 3 : 6)) {
          case 0:
          case 1:
            return pick(scale.Lines);  // a line, past the explicit ones too
          case 2:
            return -100001 - pick(scale.FromEnd);  // from the end
          case 3:
            return -2 - pick(wide ? scale.WideSpan : scale.Span);  // span 2 and more
          default:
            return -1;
        }
      };
      std::vector<TGridLines> items(static_cast<size_t>(1 + pick(scale.Items)));
      for (TGridLines& l : items) l = TGridLines{line(true), line(false), line(true), line(false)};
      SCOPED_TRACE("columns up to " + std::to_string(scale.Columns) + ", seed " + std::to_string(seed));
      ExpectReferencePlacement(columns, rows, items, flows[pick(5)]);
    }
}

// Items a thousand tracks each way on a thousand columns, as fuzzed pages make them: every one lands
// where the track-by-track search puts it, and the searches read a small part of what the budget allows.
TEST(TLumoraGrid, HugeSpansArePlacedExactly) {
  constexpr int32_t kSpan1000 = -1000, kAuto = -1;
  const TGridLines full{-101001, 1000, kAuto, kSpan1000};  // grid-column:-9999 / 5000; grid-row:span 1000
  std::vector<TGridLines> items = {
      full,
      {kAuto, -400, kAuto, kSpan1000},  // span 400 by span 1000, auto-placed
      full,
      {kAuto, -700, 2, -500},  // a definite row, an auto column
      {199, -100, kAuto, kSpan1000},
      {kAuto, -400, kAuto, kSpan1000},
      {kAuto, kAuto, kAuto, kAuto},
      full,
      {kAuto, -600, kAuto, -3},
      {kAuto, -400, kAuto, kSpan1000},
      {kAuto, kAuto, kAuto, kAuto},
      {-101001, -1, kAuto, -300},
  };
  EXPECT_LT(ExpectReferencePlacement(1000, 0, items), 500000);
  // Rows full down to the last one the search may use: a small item after them moves past each run of
  // marked rows at once, not a column and a row at a time.
  std::vector<TGridLines> fullRows(11, full);
  fullRows.push_back({kAuto, kAuto, kAuto, kAuto});
  fullRows.push_back({kAuto, -2, kAuto, kAuto});
  EXPECT_LT(ExpectReferencePlacement(1000, 0, fullRows), 500000);
  TGridPage p("grid-template-columns:repeat(1000,1fr)",
              {GridItemCss(full), GridItemCss(full), GridItemCss(full)});
  EXPECT_EQ(p.Grid()->Items()[2].RowStart, 2000);
  EXPECT_LT(p.Grid()->PlacementWork(), 100000);
}

// Placement does not depend on widths: a layout at another width (or a parent's measurement) keeps it;
// a restyle that moves an item or changes the template places again.
TEST(TLumoraGrid, PlacementIsKeptWhileTheLinesStay) {
  TGridPage p("grid-template-columns:1fr 1fr;width:auto", {"", "grid-column:1", ""});
  ASSERT_EQ(p.Grid()->PlacementCount(), 1);
  auto layout = [&](float Width) {
    TLumoraBlockConstraints cb;
    cb.Init();
    cb.Width = TLumoraConstraintValue::Create(Width, TLumoraConstraintValue::ckFixed);
    cb.Height = TLumoraConstraintValue::Create(600, TLumoraConstraintValue::ckFixed);
    p.T.Root()->Place(0, 0, cb, nullptr, false);
  };
  layout(100);
  EXPECT_EQ(p.Grid()->PlacementCount(), 1);
  EXPECT_EQ(Str(p.Box(1)), "0,10 50x10");  // column 1 is taken in row 1 by the first item
  EXPECT_EQ(Str(p.Box(2)), "50,10 50x10");
  // Styles computed again in place (as a hover does), the render tree kept.
  const struct {
    TLumoraHtmlTag* Element;
    const char* Style;
    const char* Box1;
  } restyles[] = {
      {p.Items[1], "grid-column:2", "50,0 50x10"},  // the item's own line
      {p.Items[1], "grid-column:2", "50,0 50x10"},  // the same again: kept
      {p.Container, "grid-template-columns:1fr 1fr 1fr;width:auto", "33.3333,0 33.3333x10"},  // the template
      {p.Items[0], "grid-column:2", "33.3333,10 33.3333x10"},  // another item's line
      {p.Items[0], "display:none", "33.3333,0 33.3333x10"},    // one item fewer
  };
  int64_t placements = 1;
  for (const auto& r : restyles) {
    SCOPED_TRACE(r.Style);
    const bool same = r.Element->GetAttribute("style", "") == r.Style;
    r.Element->SetAttribute("style", r.Style);
    p.T.Restyle();
    layout(100);
    if (!same) ++placements;
    EXPECT_EQ(p.Grid()->PlacementCount(), placements);
    EXPECT_EQ(Str(p.Box(1)), r.Box1);
  }
}

// A grid keeps the implicit tracks of its last layout. Restyled through templates with more, fewer and no
// explicit tracks, it lays out as a grid built afresh with the same style: a place that held an explicit
// track and is implicit now sizes as an implicit track again.
TEST(TLumoraGrid, RestyledTemplatesLayOutAsAFreshGrid) {
  const std::vector<std::string> items = {"grid-column:6;grid-row:5;width:7px",
                                          "grid-column:span 2;width:9px", "width:11px"};
  const char* templates[] = {
      "grid-template-columns:10px 20px 30px 40px;grid-template-rows:5px 6px;width:auto",
      "grid-template-columns:15px;width:auto",
      "width:auto",
      "grid-template-columns:minmax(5px,1fr) 25px 35px 45px 55px 65px 75px;grid-template-rows:repeat(6,8px);"
      "width:auto",
      "grid-template-columns:12px 22px;grid-template-rows:3px;width:auto",
  };
  auto layout = [](TGridPage& P) {
    TLumoraBlockConstraints cb;
    cb.Init();
    cb.Width = TLumoraConstraintValue::Create(300, TLumoraConstraintValue::ckFixed);
    cb.Height = TLumoraConstraintValue::Create(600, TLumoraConstraintValue::ckFixed);
    P.T.Root()->Place(0, 0, cb, nullptr, false);
  };
  auto tracks = [](const std::vector<TLumoraGridTrack>& Tracks) {
    std::string s;
    for (const TLumoraGridTrack& t : Tracks)
      s += std::to_string(t.Position) + "+" + std::to_string(t.Base) + " ";
    return s;
  };
  TGridPage kept(templates[0], items);
  layout(kept);
  for (const char* style : templates) {
    SCOPED_TRACE(style);
    kept.Container->SetAttribute("style", style);
    kept.T.Restyle();
    layout(kept);
    TGridPage fresh(style, items);
    layout(fresh);
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(Str(kept.Box(i)), Str(fresh.Box(i))) << "item " << i;
    EXPECT_EQ(tracks(kept.Grid()->Columns()), tracks(fresh.Grid()->Columns()));
    EXPECT_EQ(tracks(kept.Grid()->Rows()), tracks(fresh.Grid()->Rows()));
  }
}

TEST(TLumoraGrid, RowsFromContentOrMinHeight) {
  TGridPage a("grid-template-columns:100px", {"height:30px", "height:50px"});
  EXPECT_EQ(a.Box(1).Y, 30);
  EXPECT_EQ(TLayoutTree::Box(a.Container).Height, 80);
  TGridPage b("grid-template-columns:100px;grid-template-rows:1fr;min-height:300px", {"height:auto"});
  EXPECT_EQ(b.Box(0).Height, 300);
}

// A flexible row fills the grid's definite height: its height held between the limits, all taken for the
// content box (the limits are not reduced twice under border-box).
TEST(TLumoraGrid, FlexibleRowsFillTheLimitedHeight) {
  const struct {
    const char* Css;
    float Row;
  } cases[] = {
      {"min-height:300px;box-sizing:border-box", 270},
      {"height:200px;box-sizing:border-box", 170},
      {"min-height:100px", 100},
      {"height:100px;min-height:150px;box-sizing:border-box", 120},
      {"height:200px;max-height:100px;box-sizing:border-box", 70},
      {"height:200px;max-height:100px", 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    TGridPage g(std::string("grid-template-rows:1fr;padding:10px;border:5px solid;") + c.Css,
                {"height:auto"});
    EXPECT_EQ(g.Box(0).Height, c.Row);
  }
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

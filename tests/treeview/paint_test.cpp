// Tree painting through the canvas into image surfaces, with pinned fonts: row colours, grid lines, the
// expand button's place, header hover and press shades, the sort glyph's slot, the empty-list message, and
// partial repaints that must equal a full one. Also the string tree's texts and filter, and expansion.
#include "tests/support/image_compare.h"
#include "tests/support/test_fonts.h"
#include "tests/treeview/fake_host.h"
#include "treeview/draw_tree.h"
#include "treeview/image_host.h"
#include "treeview/string_tree.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Runs Draw on a context over an image of the host's client area and returns the image.
TTestImage RenderWith(TArborixHost& Host, const std::function<void(cairo_t*)>& Draw) {
  const TRect area = Host.ClientArea();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area.Width(), area.Height());
  cairo_t* cr = cairo_create(s);
  Draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  TTestImage img;
  img.Width = area.Width();
  img.Height = area.Height();
  img.Rgba.resize(static_cast<size_t>(img.Width) * img.Height * 4);
  const uint8_t* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < img.Height; ++y)
    for (int x = 0; x < img.Width; ++x) {
      const uint8_t* p = data + y * stride + x * 4;
      uint8_t* q = &img.Rgba[(static_cast<size_t>(y) * img.Width + x) * 4];
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
      q[3] = p[3];
    }
  cairo_surface_destroy(s);
  return img;
}

// Paints the rectangles (client coordinates; none: the whole client area) into one image.
TTestImage Render(TArborixBaseTree& Tree, TArborixHost& Host, std::vector<TRect> Rects = {}) {
  if (Rects.empty()) Rects.push_back(Host.ClientArea());
  return RenderWith(Host, [&](cairo_t* Cr) {
    for (const TRect& r : Rects) Tree.Paint(Cr, r);
  });
}

struct TRgb {
  int R, G, B;
};
TRgb At(const TTestImage& I, int X, int Y) {
  const uint8_t* p = I.Pixel(X, Y);
  return TRgb{p[0], p[1], p[2]};
}
bool Near(TRgb A, TRgb B, int Tolerance = 2) {
  return std::abs(A.R - B.R) <= Tolerance && std::abs(A.G - B.G) <= Tolerance &&
         std::abs(A.B - B.B) <= Tolerance;
}
TRgb Of(TColor C) {
  const TLumoraWebColor w = ColorToWebColor(C, 255);
  return TRgb{w.R, w.G, w.B};
}
TRgb Blend(TRgb Under, TRgb Over, int Alpha) {
  auto ch = [&](int u, int o) {
    return static_cast<int>(std::lround((u * (255 - Alpha) + o * Alpha) / 255.0));
  };
  return TRgb{ch(Under.R, Over.R), ch(Under.G, Over.G), ch(Under.B, Over.B)};
}

class TPaintFixture : public testing::Test {
 protected:
  void SetUp() override {
    if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError();
    Host.Attach(Tree);
    Tree.OnGetText = [](TArborixBaseTree*, PArborixNode N, TColumnIndex C, TArborixTextType, std::string& S) {
      S = C <= 0 ? "Row " + std::to_string(N->Index) : "c" + std::to_string(C);
    };
  }
  void AddColumns(int N, int32_t Width = 100) {
    for (int i = 0; i < N; ++i) {
      TArborixColumn* c = Tree.Header().Columns().Add();
      c->SetWidth(Width);
      c->SetText(std::string(1, static_cast<char>('A' + i)));
    }
  }
  TArborixStringTree Tree;
  TArborixImageHost Host{300, 200};
};

TEST_F(TPaintFixture, OddRowColoursFollowTheTopLevelRow) {
  Tree.Colors().SetColor(ciOddRowColor, 0x00FFCC);
  Tree.SetRootNodeCount(3);
  PArborixNode first = Tree.GetFirst();
  Tree.SetChildCount(first, 2);
  Tree.ToggleNode(first);
  const TTestImage img = Render(Tree, Host);
  const TRgb odd{0xCC, 0xFF, 0x00}, window = Of(clWindow);
  struct TCase {
    int Row;
    TRgb Expected;
  } cases[] = {{0, odd}, {1, odd}, {2, odd}, {3, window}, {4, odd}, {5, window}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Row);
    const TRgb got = At(img, 280, c.Row * 25 + 12);
    EXPECT_TRUE(Near(got, c.Expected)) << got.R << "," << got.G << "," << got.B;
  }
  // A handler that chooses the colour itself turns the stripes off for its rows.
  Tree.OnBeforeItemErase = [](TArborixBaseTree*, TLumoraDrawingCanvas&, PArborixNode N, const TRect&,
                              TColor& C, TEraseAction&) {
    if (N->Index == 0) C = 0x0000FF;
  };
  const TTestImage red = Render(Tree, Host);
  EXPECT_TRUE(Near(At(red, 280, 12), TRgb{0xFF, 0, 0}));
}

TEST_F(TPaintFixture, VerticalGridLineSitsAtTheCellsRightEdgeMinusOne) {
  AddColumns(3);
  Tree.TreeOptions().SetPaintOptions(Tree.TreeOptions().PaintOptions() + toShowVertGridLines);
  Tree.SetRootNodeCount(2);
  const TTestImage img = Render(Tree, Host);
  const TRgb window = Of(clWindow);
  int gridPixels = 0;
  for (int y = 0; y < 25; ++y) {
    // A dotted grey line: darker than the window, grey (equal channels).
    const TRgb p = At(img, 199, y);
    if (p.R < 230 && p.R == p.G && p.G == p.B) ++gridPixels;
    EXPECT_TRUE(Near(At(img, 198, y), window)) << y;
  }
  EXPECT_GE(gridPixels, 8);
}

TEST_F(TPaintFixture, FullGridLinesBelowTheRowsFollowTheGridLineOption) {
  AddColumns(2);
  Tree.TreeOptions().SetPaintOptions(Tree.TreeOptions().PaintOptions() + toShowVertGridLines +
                                     toFullVertGridLines);
  Tree.SetRootNodeCount(2);
  const TRgb window = Of(clWindow);
  auto gridBelowRows = [&](TArborixCellPaintOptions Options) {
    const TTestImage img = RenderWith(Host, [&](cairo_t* Cr) {
      Tree.PaintTree(Cr, TRect{0, 0, 300, 200}, TPoint{0, 0}, Options);
    });
    int pixels = 0;
    for (int y = 60; y < 200; ++y)
      if (!Near(At(img, 99, y), window)) ++pixels;
    return pixels;
  };
  EXPECT_GE(gridBelowRows({cpoColumnColor, cpoFocusRect, cpoSelection, cpoDropMark, cpoGridLines}), 30);
  EXPECT_EQ(gridBelowRows({cpoColumnColor, cpoFocusRect, cpoSelection, cpoDropMark}), 0);
}

TEST_F(TPaintFixture, ExpandButtonPlaceUsesHalfToEvenRounding) {
  Tree.SetDefaultNodeHeight(24);
  Tree.TreeOptions().SetPaintOptions(Tree.TreeOptions().PaintOptions() - toShowTreeLines);
  Tree.SetRootNodeCount(1);
  Tree.SetChildCount(Tree.GetFirst(), 1);
  const TTestImage img = Render(Tree, Host);
  // VAlign = MulDiv(24 - 13, 50, 100) + 6 = 12; the button's top is 12 - 6 - 1 = 5. Its left is
  // round((18 - 13) / 2) + 1 = 2 + 1 = 3 with halves to even.
  const TRgb window = Of(clWindow);
  EXPECT_TRUE(Near(At(img, 2, 11), window));
  EXPECT_FALSE(Near(At(img, 3, 11), window));                // the border
  EXPECT_TRUE(Near(At(img, 6, 8), TRgb{240, 240, 240}, 3));  // the fill
  EXPECT_LT(At(img, 9, 11).R, 80);                           // the sign's centre
  EXPECT_TRUE(Near(At(img, 17, 11), window));
  EXPECT_TRUE(Near(At(img, 9, 4), window));   // above the button
  EXPECT_FALSE(Near(At(img, 9, 5), window));  // its top edge
}

TEST_F(TPaintFixture, HeaderHoverAndPressShades) {
  AddColumns(2);
  Tree.Header().SetOptions(Tree.Header().Options() + hoVisible);
  const TRgb face = Of(clBtnFace), highlight = Of(clHighlight);
  struct TCase {
    const char* Name;
    TColumnIndex Hover, Down;
    int Alpha;
  } cases[] = {{"plain", -1, -1, 0}, {"hot", 1, -1, 16}, {"pressed", -1, 1, 32}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Tree.Header().Columns().HoverIndex = c.Hover;
    Tree.Header().Columns().DownIndex = c.Down;
    const TTestImage img = Render(Tree, Host);
    const TRgb got = At(img, 170, 12);
    const TRgb expected = c.Alpha ? Blend(face, highlight, c.Alpha) : face;
    EXPECT_TRUE(Near(got, expected, 3)) << got.R << "," << got.G << "," << got.B;
    // The bottom line of every cell.
    EXPECT_FALSE(Near(At(img, 170, 24), got, 2));
  }
}

// A pressed header cell draws its caption one pixel right and down: the ink of the caption, weighed against
// the cell's own face, has its centre moved by (1, 1).
TEST_F(TPaintFixture, APressedHeaderCellMovesItsCaption) {
  AddColumns(2);
  Tree.Header().Columns()[1]->SetText("Caption");
  Tree.Header().SetOptions(Tree.Header().Options() + hoVisible);
  struct TInk {
    double Weight = 0, X = 0, Y = 0;
  };
  // Cell 1 spans x 100..200; its bottom line is at y 24 and its separator at x 199.
  auto ink = [](const TTestImage& Img) {
    auto luma = [](TRgb P) { return (P.R + P.G + P.B) / 3.0; };
    const double face = luma(At(Img, 190, 12));
    TInk r;
    for (int y = 1; y < 23; ++y)
      for (int x = 101; x < 195; ++x) {
        const double d = std::max(0.0, face - luma(At(Img, x, y)));
        r.Weight += d;
        r.X += d * x;
        r.Y += d * y;
      }
    r.X /= r.Weight;
    r.Y /= r.Weight;
    return r;
  };
  Tree.Header().Columns().DownIndex = -1;
  const TInk up = ink(Render(Tree, Host));
  Tree.Header().Columns().DownIndex = 1;
  const TInk down = ink(Render(Tree, Host));
  ASSERT_GT(up.Weight, 2000.0) << "no caption drawn";
  EXPECT_NEAR(down.Weight, up.Weight, up.Weight * 0.1);
  EXPECT_NEAR(down.X - up.X, 1.0, 0.2);
  EXPECT_NEAR(down.Y - up.Y, 1.0, 0.2);
}

// The advanced owner-draw mode: the application picks elements per cell and draws just those; the tree draws
// the rest. The simple mode's event is not used while the advanced one is on.
TEST_F(TPaintFixture, AdvancedHeaderOwnerDrawDrawsTheChosenElements) {
  AddColumns(2);
  Tree.Header().SetOptions(Tree.Header().Options() + hoVisible + hoOwnerDraw + hoShowSortGlyphs);
  Tree.Header().Columns()[1]->SetStyle(vsOwnerDraw);
  Tree.Header().SetSortColumn(1);
  Tree.Header().SetSortDirection(sdDescending);
  struct TCall {
    TColumnIndex Column;
    THeaderPaintElements Elements;
    TRect Text;
    bool SortGlyph;
  };
  std::vector<TCall> calls;
  int simple = 0;
  Tree.OnHeaderDraw = [&](TArborixHeader*, TLumoraDrawingCanvas&, TArborixColumn*, const TRect&, bool, bool,
                          TArborixDropMarkMode) { ++simple; };
  Tree.OnHeaderDrawQueryElements = [](TArborixHeader*, THeaderPaintInfo& P, THeaderPaintElements& E) {
    if (!P.Column || P.Column->Index() == 0)
      E = {hpeBackground};
    else
      E = {hpeText, hpeSortGlyph};
  };
  Tree.OnAdvancedHeaderDraw = [&](TArborixHeader*, THeaderPaintInfo& P, const THeaderPaintElements& E) {
    calls.push_back({P.Column ? P.Column->Index() : NoColumn, E, P.TextRectangle, P.ShowSortGlyph});
    if (E.Contains(hpeBackground)) {
      const TRect& r = P.PaintRectangle;
      P.TargetCanvas->SetFillColor(ColorToWebColor(0x00FF00, 255));
      P.TargetCanvas->FillRect(static_cast<float>(r.Left), static_cast<float>(r.Top),
                               static_cast<float>(r.Width()), static_cast<float>(r.Height()));
    }
  };
  const TTestImage img = Render(Tree, Host);
  EXPECT_EQ(simple, 0);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].Column, NoColumn);  // the row's own background first
  EXPECT_EQ(calls[0].Elements, THeaderPaintElements{hpeBackground});
  EXPECT_EQ(calls[1].Column, 0);
  EXPECT_EQ(calls[1].Elements, THeaderPaintElements{hpeBackground});
  EXPECT_EQ(calls[2].Column, 1);
  EXPECT_EQ(calls[2].Elements, (THeaderPaintElements{hpeSortGlyph, hpeText}));
  EXPECT_FALSE(IsRectEmpty(calls[2].Text));
  EXPECT_TRUE(calls[2].SortGlyph);
  // Column 0's cell and the row beyond the columns are the application's green; column 1 keeps the face.
  EXPECT_TRUE(Near(At(img, 50, 12), TRgb{0, 0xFF, 0}));
  EXPECT_TRUE(Near(At(img, 250, 12), TRgb{0, 0xFF, 0}));
  EXPECT_TRUE(Near(At(img, 150, 3), Of(clBtnFace), 3));
  // Column 1 draws neither caption nor sort glyph: its face is plain from its left to its right margin.
  for (int x = 104; x < 196; x += 3) ASSERT_TRUE(Near(At(img, x, 12), Of(clBtnFace), 3)) << "x " << x;
  // Without the query event the simple mode draws the owner-drawn column.
  Tree.OnHeaderDrawQueryElements = nullptr;
  Render(Tree, Host);
  EXPECT_EQ(simple, 1);
}

TEST_F(TPaintFixture, SortGlyphTakesItsSlotAtTheRightMargin) {
  AddColumns(2);
  Tree.Header().SetOptions(Tree.Header().Options() + hoVisible);
  Tree.Header().SetSortColumn(1);
  const TTestImage img = Render(Tree, Host);
  // Cell 100..200 shrunk by 2; the slot (29 × 9) ends at the margin: x = 102 + 96 - 4 - 29 = 165,
  // y = 2 + (21 - 9) div 2 = 8; the glyph box is 11 wide.
  EXPECT_TRUE(Near(At(img, 170, 13), TRgb{128, 128, 128}, 40));
  EXPECT_TRUE(Near(At(img, 185, 12), Of(clBtnFace)));
  EXPECT_TRUE(Near(At(img, 160, 12), Of(clBtnFace)));
}

// The message says that the list has no rows: rows that a filter hides still exist, and show no message.
TEST_F(TPaintFixture, EmptyListMessageShowsOnlyWithoutRows) {
  Tree.SetEmptyListMessage("Nothing to show here");
  auto greyPixels = [&](const TTestImage& Img) {
    int n = 0;
    for (int y = 0; y < Img.Height; ++y)
      for (int x = 0; x < Img.Width; ++x)
        if (!Near(At(Img, x, y), Of(clWindow), 10)) ++n;
    return n;
  };
  EXPECT_GT(greyPixels(Render(Tree, Host)), 50);
  Tree.SetRootNodeCount(2);
  // Rows are shown: their texts but no message in the middle of the window.
  const TTestImage rows = Render(Tree, Host);
  for (int x = 0; x < 300; ++x) EXPECT_TRUE(Near(At(rows, x, 100), Of(clWindow), 10));
  // A filter that hides every row: an empty window.
  Tree.FilterByText("no such row");
  ASSERT_EQ(Tree.GetFirstVisible(), nullptr);
  EXPECT_EQ(greyPixels(Render(Tree, Host)), 0);
  // The rows deleted: the message again.
  Tree.Clear();
  EXPECT_GT(greyPixels(Render(Tree, Host)), 50);
}

TEST_F(TPaintFixture, PartialRepaintsEqualAFullOne) {
  AddColumns(4, 90);
  Tree.Header().Columns()[0]->SetFixed(true);
  Tree.Header().SetOptions(Tree.Header().Options() + hoVisible);
  Tree.TreeOptions().SetPaintOptions(Tree.TreeOptions().PaintOptions() + toShowHorzGridLines +
                                     toShowVertGridLines);
  Tree.TreeOptions().SetSelectionOptions(Tree.TreeOptions().SelectionOptions() + toMultiSelect);
  Tree.SetRootNodeCount(30);
  Tree.SetChildCount(Tree.GetFirst(), 3);
  Tree.ToggleNode(Tree.GetFirst());
  Tree.SetSelected(Tree.GetNext(Tree.GetFirst()), true);
  Tree.SetOffsetX(-40);
  Tree.SetOffsetY(-60);
  const TTestImage full = Render(Tree, Host);
  std::vector<TRect> strips;
  for (int y = 0; y < 200; y += 17) strips.push_back(TRect{0, y, 300, std::min(200, y + 17)});
  const TTestImage pieces = Render(Tree, Host, strips);
  std::string message;
  EXPECT_TRUE(ImagesMatch(pieces, full, 1, "tree_strips", message)) << message;
  std::vector<TRect> tiles;
  for (int x = 0; x < 300; x += 70)
    for (int y = 0; y < 200; y += 50)
      tiles.push_back(TRect{x, y, std::min(300, x + 70), std::min(200, y + 50)});
  EXPECT_TRUE(ImagesMatch(Render(Tree, Host, tiles), full, 1, "tree_tiles", message)) << message;
}

// ---- The string tree.

// A disabled row's text is drawn in the disabled colour whatever OnPaintText chose; other rows keep it.
TEST_F(TPaintFixture, DisabledRowsDrawTheirTextInTheDisabledColour) {
  Tree.TreeOptions().SetSelectionOptions(Tree.TreeOptions().SelectionOptions() + toMultiSelect);
  Tree.SetRootNodeCount(3);
  PArborixNode first = Tree.GetFirst(), second = Tree.GetNext(first), third = Tree.GetNext(second);
  Tree.SetSelected(second, true);
  Tree.SetDisabled(second, true);
  Tree.SetDisabled(third, true);
  Tree.OnPaintText = [](TArborixBaseTree*, TLumoraDrawingCanvas& C, PArborixNode, TColumnIndex,
                        TArborixTextType) { C.Font().Color = ColorToWebColor(0x0000FF, 255); };
  std::map<uint32_t, TLumoraWebColor> drawn;
  Tree.OnDrawText = [&](TArborixBaseTree*, TLumoraDrawingCanvas& C, PArborixNode N, TColumnIndex,
                        const std::string&, const TRect&, bool&) { drawn[N->Index] = C.Font().Color; };
  Render(Tree, Host);
  const TLumoraWebColor red = ColorToWebColor(0x0000FF, 255);
  const TLumoraWebColor disabled = ColorToWebColor(Tree.Colors().DisabledColor(), 255);
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[0], red);
  EXPECT_EQ(drawn[1], disabled);  // selected and disabled
  EXPECT_EQ(drawn[2], disabled);
  EXPECT_FALSE(red == disabled);
}

// The draw tree hands every cell to OnDrawNode with the cell's rectangles.
TEST(TArborixDrawTree, PaintsEachCellThroughOnDrawNode) {
  if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError();
  TArborixDrawTree tree;
  TArborixImageHost host{300, 200};
  host.Attach(tree);
  for (int i = 0; i < 2; ++i) tree.Header().Columns().Add()->SetWidth(120);
  tree.SetRootNodeCount(2);
  std::vector<std::pair<uint32_t, TColumnIndex>> cells;
  tree.OnDrawNode = [&](TArborixBaseTree*, const TArborixCellPaintInfo& P) {
    cells.emplace_back(P.Node->Index, P.Column);
    EXPECT_FALSE(IsRectEmpty(P.ContentRect));
    // The handler paints the cell's content itself.
    const TRect& r = P.ContentRect;
    P.Canvas->SetFillColor(ColorToWebColor(0x00FF00, 255));
    P.Canvas->FillRect(static_cast<float>(r.Left), static_cast<float>(r.Top), static_cast<float>(r.Width()),
                       static_cast<float>(r.Height()));
  };
  const TTestImage img = Render(tree, host);
  std::sort(cells.begin(), cells.end());
  EXPECT_EQ(cells, (std::vector<std::pair<uint32_t, TColumnIndex>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  EXPECT_TRUE(Near(At(img, 180, 12), TRgb{0, 0xFF, 0}));
}

TEST(TArborixStringTree, ShortensTextsInColumnsThroughTheEvent) {
  if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError();
  TArborixStringTree t;
  TArborixImageHost host(300, 100);
  host.Attach(t);
  const std::string longText = "a rather long text that does not fit into its cell at all";
  t.OnGetText = [&](TArborixBaseTree*, PArborixNode, TColumnIndex, TArborixTextType, std::string& S) {
    S = longText;
  };
  std::vector<int32_t> spaces;
  t.OnShortenString = [&](TArborixBaseTree*, TLumoraDrawingCanvas&, PArborixNode, TColumnIndex,
                          const std::string&, int32_t Space, std::string&,
                          bool&) { spaces.push_back(Space); };
  t.SetRootNodeCount(1);
  Render(t, host);
  EXPECT_TRUE(spaces.empty());  // without columns the canvas shortens by itself
  t.TreeOptions().SetPaintOptions(t.TreeOptions().PaintOptions() - toShowRoot);
  TArborixColumn* c = t.Header().Columns().Add();
  c->SetWidth(120);
  t.Header().Columns().Add()->SetWidth(120);
  Render(t, host);
  ASSERT_FALSE(spaces.empty());
  // The second column's cell: 120 wide, less the cell margin, less two text margins.
  EXPECT_EQ(spaces.back(), 120 - 1 * 0 - t.Margin() - 2 * t.TextMargin());
}

TEST(TArborixStringTree, FilterByTextShowsMatchesAndTheirAncestors) {
  TArborixStringTree t;
  std::map<PArborixNode, std::string> texts;
  t.OnGetText = [&](TArborixBaseTree*, PArborixNode N, TColumnIndex, TArborixTextType, std::string& S) {
    S = texts[N];
  };
  t.SetRootNodeCount(3);
  PArborixNode parent = t.GetFirst(), zz = t.GetNext(parent), third = t.GetNext(zz);
  t.SetChildCount(parent, 1);
  PArborixNode child = parent->FirstChild;
  texts = {{parent, "Parent"}, {child, "xAbx"}, {zz, "zz"}, {third, "\xC3\x84pfel"}};
  struct TCase {
    const char* Filter;
    bool ParentShown, ChildShown, ZzShown, ThirdShown;
  } cases[] = {
      {"ab", true, true, false, false},
      {"", true, true, true, true},
      {"ZZ", false, false, true, false},
      {"\xC3\xA4pf", false, false, false, true},  // case folding beyond ASCII
      {"parent", true, false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filter);
    t.FilterByText(c.Filter);
    EXPECT_EQ(!parent->Has(vsFiltered), c.ParentShown);
    EXPECT_EQ(!child->Has(vsFiltered), c.ChildShown);
    EXPECT_EQ(!zz->Has(vsFiltered), c.ZzShown);
    EXPECT_EQ(!third->Has(vsFiltered), c.ThirdShown);
  }
}

TEST(TArborixStringTree, CellTextsArePlainText) {
  if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError();
  TArborixStringTree t;
  std::string text;
  t.OnGetText = [&](TArborixBaseTree*, PArborixNode, TColumnIndex, TArborixTextType, std::string& S) {
    S = text;
  };
  t.SetRootNodeCount(1);
  PArborixNode n = t.GetFirst();
  text = "bold";
  const int32_t plain = t.MeasureCellWidth(n, NoColumn);
  t.InvalidateNode(n);
  text = "<b>bold</b>";
  // The tags are measured (and drawn) as characters.
  EXPECT_GT(t.MeasureCellWidth(n, NoColumn), plain + 20);
}

TEST(TArborixStringTree, MeasuredHeightsAreClampedToTheRecord) {
  TArborixStringTree t;
  t.TreeOptions().SetMiscOptions(t.TreeOptions().MiscOptions() + toVariableNodeHeight);
  t.OnMeasureItem = [](TArborixBaseTree*, TLumoraDrawingCanvas&, PArborixNode, int32_t& H) { H = 100000; };
  t.SetRootNodeCount(1);
  EXPECT_EQ(t.NodeHeight(t.GetFirst()), 65535u);
  t.SetNodeHeight(t.GetFirst(), 70000);
  EXPECT_EQ(t.GetFirst()->NodeHeight, 65535);
}

TEST(TArborixStringTree, RestoreSelectionSelectsRebuiltRowsAgain) {
  TArborixStringTree t;
  TFakeHost host;
  host.Attach(t);
  auto& o = t.StringTreeOptions();
  o.SetSelectionOptions(o.SelectionOptions() + toMultiSelect + toRestoreSelection);
  t.SetNodeDataSize(sizeof(void*));
  t.OnGetText = [](TArborixBaseTree* T, PArborixNode N, TColumnIndex, TArborixTextType, std::string& S) {
    S = static_cast<const char*>(*T->GetNodeData<void*>(N));
  };
  static const char* kNames[] = {"a", "b", "c"};
  PArborixNode a = t.AddChild(nullptr, const_cast<char*>(kNames[0]));
  PArborixNode b = t.AddChild(nullptr, const_cast<char*>(kNames[1]));
  t.SetSelected(a, true);
  t.SetSelected(b, true);
  t.Clear();
  PArborixNode nb = t.AddChild(nullptr, const_cast<char*>(kNames[1]));
  PArborixNode nc = t.AddChild(nullptr, const_cast<char*>(kNames[2]));
  EXPECT_TRUE(nb->Has(vsSelected));
  EXPECT_FALSE(nc->Has(vsSelected));
}

// ---- Expansion.

TEST(TArborixExpansion, TotalsAndScrolling) {
  TArborixBaseTree t;
  TFakeHost host(300, 200);
  host.Attach(t);
  t.SetRootNodeCount(20);
  PArborixNode last = t.RootNode()->LastChild;
  t.SetChildCount(last, 3);
  t.SetOffsetY(-1000);
  const int32_t before = t.OffsetY();
  // With toAutoScrollOnExpand (default) a subtree that fits is scrolled into view to its last child.
  t.ToggleNode(last);
  EXPECT_EQ(t.RangeY(), 23u * 25);
  const TRect lastChild = t.GetDisplayRect(last->LastChild, NoColumn, false);
  EXPECT_LE(lastChild.Bottom, 200);
  EXPECT_LT(t.OffsetY(), before);
  // Collapsing gives the rows back.
  t.ToggleNode(last);
  EXPECT_EQ(t.RangeY(), 20u * 25);
  EXPECT_GE(t.OffsetY(), 200 - 20 * 25);
}

// With toAnimatedToggle expanding slides the rows below the node down a step per frame, waiting between
// frames (never spinning); without it nothing slides.
TEST(TArborixExpansion, TheToggleAnimationSlidesTheRowsBelow) {
  for (const bool animated : {true, false}) {
    SCOPED_TRACE(animated ? "animated" : "not animated");
    TArborixBaseTree tree;
    TFakeHost host{300, 200};
    host.Attach(tree);
    tree.SetAnimationDuration(100);  // also turns the animation on
    TArborixAnimationOptions anim = tree.TreeOptions().AnimationOptions();
    tree.TreeOptions().SetAnimationOptions(animated ? anim + toAnimatedToggle : anim - toAnimatedToggle);
    tree.SetRootNodeCount(6);
    PArborixNode row1 = tree.GetFirst()->NextSibling;
    tree.SetChildCount(row1, 3);
    const uint32_t before = host.Now;
    tree.ToggleNode(row1);
    ASSERT_TRUE(row1->Has(vsExpanded));
    if (!animated) {
      EXPECT_TRUE(host.Scrolls.empty());
      EXPECT_EQ(host.Slept, 0u);
      continue;
    }
    // The band under row 1 (from y 50 to the bottom) slides down by the children's 75 pixels in steps.
    ASSERT_GT(host.Scrolls.size(), 1u);
    int32_t moved = 0;
    for (const TFakeHost::TScroll& s : host.Scrolls) {
      EXPECT_EQ(s.Band, (TRect{0, 50, 300, 200}));
      EXPECT_EQ(s.DX, 0);
      EXPECT_GT(s.DY, 0);
      moved += s.DY;
    }
    EXPECT_EQ(moved, 75);
    EXPECT_GT(host.Slept, 0u);
    EXPECT_LE(host.Now - before, 100u);
    EXPECT_FALSE(tree.TreeStates().Contains(tsInAnimation));
  }
}

// The strip a sliding band uncovers is filled once, in the first step: column by column with each column's
// colour (the control's for a column that takes its parent's), up to the first column that starts beyond the
// client area; without columns with the control's colour.
TEST(TArborixExpansion, TheToggleAnimationFillsTheUncoveredStripWithTheColumnColours) {
  const TColor red = 0x0000FF, green = 0x00FF00, blue = 0xFF0000, grey = 0x808080;
  for (const bool columns : {true, false}) {
    SCOPED_TRACE(columns ? "columns" : "no columns");
    TArborixBaseTree tree;
    TFakeHost host{300, 200};
    host.Attach(tree);
    tree.SetColor(green);
    tree.SetAnimationDuration(100);
    if (columns) {
      TArborixColumns& cols = tree.Header().Columns();
      const struct {
        int32_t Width;
        TColor Color;  // clNone: the control's colour
      } specs[] = {{100, red}, {100, clNone}, {150, blue}, {100, grey}, {100, red}};
      for (const auto& c : specs) {
        TArborixColumn* col = cols.Add();
        col->SetWidth(c.Width);
        if (c.Color != clNone) col->SetColor(c.Color);
      }
      ASSERT_TRUE(cols[1]->Options().Contains(coParentColor));
    }
    tree.SetRootNodeCount(6);
    PArborixNode row1 = tree.GetFirst()->NextSibling;
    tree.SetChildCount(row1, 3);
    tree.ToggleNode(row1);
    ASSERT_GT(host.Scrolls.size(), 1u);
    // The band under row 1 moves down: its first step uncovers a strip at its top.
    const int32_t first = host.Scrolls[0].DY;
    const int32_t right = host.Scrolls[0].Band.Right;
    const std::vector<std::pair<TRect, TColor>> expected =
        columns ? std::vector<std::pair<TRect, TColor>>{{{0, 50, 100, 51 + first}, red},
                                                        {{100, 50, 200, 51 + first}, green},
                                                        {{200, 50, 350, 51 + first}, blue},
                                                        {{350, 50, 450, 51 + first}, grey}}
                : std::vector<std::pair<TRect, TColor>>{{{0, 50, right, 51 + first}, green}};
    if (columns) {
      EXPECT_EQ(right, 550);  // the row is as wide as the columns
    }
    ASSERT_EQ(host.Fills.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(host.Fills[i].R, expected[i].first);
      EXPECT_EQ(host.Fills[i].Color, expected[i].second);
    }
  }
}

// An animation stops at once when the application ends: no further step and no closing call.
TEST(TArborixExpansion, AnAnimationStopsWhenTheApplicationEnds) {
  TArborixBaseTree tree;
  TFakeHost host{300, 200};
  host.Attach(tree);
  for (const int endAfter : {0, 1, 3}) {
    SCOPED_TRACE(endAfter);
    host.Ending = endAfter == 0;
    std::vector<uint32_t> stepSizes;
    tree.Animate(
        100, 100,
        [&](uint32_t, uint32_t StepSize, void*) {
          stepSizes.push_back(StepSize);
          if (static_cast<int>(stepSizes.size()) == endAfter) host.Ending = true;
          return true;
        },
        nullptr);
    EXPECT_EQ(stepSizes.size(), static_cast<size_t>(endAfter));
    for (uint32_t s : stepSizes) EXPECT_GT(s, 0u);
    EXPECT_FALSE(tree.TreeStates().Contains(tsInAnimation));
  }
  // Otherwise it runs its steps and ends with a call of step size 0.
  host.Ending = false;
  std::vector<uint32_t> stepSizes;
  tree.Animate(
      100, 100,
      [&](uint32_t, uint32_t StepSize, void*) {
        stepSizes.push_back(StepSize);
        return true;
      },
      nullptr);
  ASSERT_GT(stepSizes.size(), 3u);
  EXPECT_EQ(stepSizes.back(), 0u);
}

TEST(TArborixExpansion, ANodeWithoutChildrenStaysCollapsed) {
  TArborixBaseTree t;
  int expanded = 0;
  t.OnExpanded = [&](TArborixBaseTree*, PArborixNode) { ++expanded; };
  t.OnInitChildren = [](TArborixBaseTree*, PArborixNode, uint32_t& Count) { Count = 0; };
  t.SetRootNodeCount(1);
  PArborixNode n = t.GetFirst();
  t.SetHasChildren(n, true);
  t.ToggleNode(n);
  EXPECT_FALSE(n->Has(vsExpanded));
  EXPECT_EQ(expanded, 0);
}

TEST(TArborixExpansion, FullExpandAndCollapse) {
  TArborixBaseTree t;
  t.OnInitChildren = [](TArborixBaseTree* T, PArborixNode N, uint32_t& Count) {
    Count = T->GetNodeLevel(N) < 2 ? 2 : 0;
  };
  t.OnInitNode = [](TArborixBaseTree* T, PArborixNode, PArborixNode N, TArborixNodeInitStates& S) {
    if (T->GetNodeLevel(N) < 2) S.Include(ivsHasChildren);
  };
  t.SetRootNodeCount(2);
  PArborixNode a = t.GetFirst(), b = t.GetNextSibling(a);
  t.FullExpand(a);
  EXPECT_TRUE(a->Has(vsExpanded));
  EXPECT_TRUE(a->FirstChild->Has(vsExpanded));
  EXPECT_FALSE(b->Has(vsExpanded));
  EXPECT_EQ(t.VisibleCount(), 2u + 2 + 4);
  t.FullCollapse(nullptr);
  for (PArborixNode n = t.GetFirstNoInit(); n; n = t.GetNextNoInit(n)) EXPECT_FALSE(n->Has(vsExpanded));
  EXPECT_EQ(t.VisibleCount(), 2u);
}

TEST(TArborixExpansion, RefusedTogglesChangeNothingAndFreedChildrenAreAskedForAgain) {
  TArborixBaseTree t;
  int asked = 0, collapsed = 0;
  bool allowCollapse = false;
  t.OnInitChildren = [&](TArborixBaseTree*, PArborixNode, uint32_t& Count) {
    ++asked;
    Count = 3;
  };
  t.OnCollapsing = [&](TArborixBaseTree*, PArborixNode, bool& Allowed) { Allowed = allowCollapse; };
  t.OnCollapsed = [&](TArborixBaseTree*, PArborixNode) { ++collapsed; };
  t.SetRootNodeCount(2);
  PArborixNode a = t.GetFirst();
  t.SetHasChildren(a, true);
  t.ToggleNode(a);
  ASSERT_TRUE(a->Has(vsExpanded));
  const uint32_t height = a->TotalHeight, visible = t.VisibleCount();
  t.ToggleNode(a);
  EXPECT_TRUE(a->Has(vsExpanded));
  EXPECT_EQ(a->TotalHeight, height);
  EXPECT_EQ(t.VisibleCount(), visible);
  EXPECT_EQ(collapsed, 0);

  auto& o = t.TreeOptions();
  o.SetAutoOptions(o.AutoOptions() + toAutoFreeOnCollapse);
  allowCollapse = true;
  t.ToggleNode(a);
  EXPECT_EQ(collapsed, 1);
  EXPECT_EQ(a->ChildCount, 0u);
  EXPECT_TRUE(a->Has(vsHasChildren));
  EXPECT_EQ(t.TotalCount(), 3u);
  EXPECT_EQ(t.VisibleCount(), 2u);
  t.ToggleNode(a);
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(a->Has(vsExpanded));
  EXPECT_EQ(t.VisibleCount(), 5u);
}

TEST(TArborixExpansion, ChildrenAboveCollapseKeepsTheRowInPlace) {
  TArborixBaseTree t;
  TFakeHost host(300, 100);
  host.Attach(t);
  auto& o = t.TreeOptions();
  o.SetPaintOptions(o.PaintOptions() + toChildrenAbove);
  o.SetAutoOptions(o.AutoOptions() - toAutoScrollOnExpand);
  t.SetRootNodeCount(10);
  PArborixNode n = t.RootNode()->LastChild;
  t.SetChildCount(n, 4);
  t.ToggleNode(n);
  t.SetOffsetY(-(14 * 25 - 100));
  const int32_t top = t.GetDisplayRect(n, NoColumn, false).Top;
  t.ToggleNode(n);
  EXPECT_EQ(t.GetDisplayRect(n, NoColumn, false).Top, top);
}

}  // namespace

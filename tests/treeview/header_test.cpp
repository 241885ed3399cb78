// Columns and the header: widths and limits, display order, fixed runs, index upkeep, clicks that sort,
// resize zones, column dragging, width distribution and springs.
#include "tests/treeview/fake_host.h"
#include "treeview/string_tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class THeaderFixture : public testing::Test {
 protected:
  void SetUp() override {
    Host.Width = 1000;
    Host.Attach(Tree);
    Header().SetOptions(Header().Options() + hoVisible);
  }
  TArborixHeader& Header() { return Tree.Header(); }
  TArborixColumns& Columns() { return Tree.Header().Columns(); }
  void AddColumns(int N, int32_t Width = 100) {
    for (int i = 0; i < N; ++i) Columns().Add()->SetWidth(Width);
  }
  TArborixMouseMessage At(int32_t X, int32_t Y) {
    TArborixMouseMessage m;
    m.X = X;
    m.Y = Y;
    m.Keys = {ssLeft};
    return m;
  }

  TArborixStringTree Tree;
  TFakeHost Host;
};

TEST_F(THeaderFixture, NewColumnDefaultsAndWidthLimits) {
  TArborixColumn* c = Columns().Add();
  EXPECT_EQ(c->Width(), 50);
  EXPECT_EQ(c->MinWidth(), 10);
  EXPECT_EQ(c->MaxWidth(), 10000);
  EXPECT_EQ(c->Options().Bits(), 0x48FFu);
  EXPECT_EQ(c->LastWidth(), c->Width());
  c->SetWidth(5);
  EXPECT_EQ(c->Width(), 10);
  c->SetMaxWidth(200);
  c->SetMinWidth(300);
  EXPECT_EQ(c->MinWidth(), 200);
  AddColumns(2);
  EXPECT_EQ(Columns()[2]->GetDisplayName(), "Column 2");
}

TEST_F(THeaderFixture, FixedAreaPercentLimitsAColumn) {
  AddColumns(2);
  Columns()[0]->SetFixed(true);
  Header().FixedAreaConstraints().SetMaxWidthPercent(30);
  Columns()[0]->SetWidth(900);
  EXPECT_EQ(Columns()[0]->Width(), 300);
}

TEST_F(THeaderFixture, HiddenColumnsTakeNoWidth) {
  AddColumns(3);
  Columns()[1]->SetVisible(false);
  EXPECT_EQ(Columns()[1]->Left(), Columns()[2]->Left());
  EXPECT_EQ(Columns()[2]->Left(), 100);
  EXPECT_EQ(Columns().TotalWidth(), 200);
}

TEST_F(THeaderFixture, FixedColumnsStayAContiguousRun) {
  AddColumns(4);
  Columns()[0]->SetFixed(true);
  Columns()[1]->SetFixed(true);
  // A scrolling column moved between two fixed ones becomes fixed.
  Columns()[3]->SetPosition(1);
  EXPECT_TRUE(Columns()[3]->Fixed());
  // A fixed column moved to the end becomes scrolling.
  Columns()[0]->SetPosition(3);
  EXPECT_FALSE(Columns()[0]->Fixed());
  EXPECT_EQ(Columns().PositionToIndex(), (std::vector<TColumnIndex>{3, 1, 2, 0}));
}

TEST_F(THeaderFixture, DestroyingColumnsKeepsIndicesConsistent) {
  struct TCase {
    TColumnIndex Main, Sort, Destroy;
    TColumnIndex MainAfter, SortAfter;
  } cases[] = {
      {0, 1, 1, 0, -1},  // the sort column goes: no sort column
      {0, 2, 0, 0, 1},   // an earlier column goes: the sort column moves down
      {2, -1, 0, 1, -1},
      {0, -1, 0, 0, -1},  // the main column goes: the remaining first column
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "destroy " << c.Destroy);
    Columns().Clear();
    AddColumns(3);
    Header().SetMainColumn(c.Main);
    Header().SetSortColumn(c.Sort);
    Columns().Delete(c.Destroy);
    EXPECT_EQ(Header().MainColumn(), c.MainAfter);
    EXPECT_EQ(Header().SortColumn(), c.SortAfter);
    EXPECT_EQ(Columns().PositionToIndex(), (std::vector<TColumnIndex>{0, 1}));
  }
}

TEST_F(THeaderFixture, ClicksSortWithHeaderClickAutoSort) {
  AddColumns(3);
  Header().SetOptions(Header().Options() + hoHeaderClickAutoSort);
  Columns()[2]->DefaultSortDirection = sdDescending;
  int clicks = 0;
  Tree.OnHeaderClick = [&](TArborixHeader*, const TArborixHeaderHitInfo& H) {
    ++clicks;
    EXPECT_TRUE(H.HitPosition.Contains(hhiOnColumn));
  };
  auto click = [&](int32_t X) {
    Tree.LButtonDown(At(X, 10));
    Tree.LButtonUp(At(X, 10));
  };
  click(150);
  EXPECT_EQ(Header().SortColumn(), 1);
  EXPECT_EQ(Header().SortDirection(), sdAscending);
  click(150);
  EXPECT_EQ(Header().SortDirection(), sdDescending);
  click(150);
  EXPECT_EQ(Header().SortDirection(), sdAscending);
  click(250);
  EXPECT_EQ(Header().SortColumn(), 2);
  EXPECT_EQ(Header().SortDirection(), sdDescending);
  EXPECT_EQ(clicks, 4);
  // A right click never sorts.
  TArborixMouseMessage r = At(50, 10);
  r.Keys = {ssRight};
  Tree.RButtonDown(r);
  Tree.RButtonUp(r);
  EXPECT_EQ(Header().SortColumn(), 2);
}

TEST_F(THeaderFixture, GroupViewDoublesAndHalvesTheHeight) {
  EXPECT_EQ(Header().Height(), 25);
  Header().SetOptions(Header().Options() + hoGroupView);
  EXPECT_EQ(Header().Height(), 50);
  Header().SetOptions(Header().Options() - hoGroupView);
  EXPECT_EQ(Header().Height(), 25);
}

TEST_F(THeaderFixture, HeightPercentLimit) {
  Host.Height = 225;  // a 200-pixel client area below a 25-pixel header
  Header().FixedAreaConstraints().SetMaxHeightPercent(50);
  Header().SetHeight(300);
  EXPECT_EQ(Header().Height(), 112);
}

TEST_F(THeaderFixture, ColumnResizeZones) {
  AddColumns(3);
  Tree.SetRootNodeCount(10);
  struct TCase {
    int32_t X, Y;
    bool Tracks;
  } cases[] = {
      {198, 10, true},   // 2 pixels left of the first column's right edge
      {196, 10, false},  // 4 pixels left
      {204, 10, true},   // 4 pixels right
      {200, 80, false},  // below the header: no fixed columns, no zone
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.X << "," << c.Y);
    Tree.LButtonDown(At(c.X, c.Y));
    EXPECT_EQ(Header().States.Contains(hsWidthTrackWait), c.Tracks);
    Tree.LButtonUp(At(c.X, c.Y));
  }
  // Dragging the edge resizes the column.
  Tree.LButtonDown(At(199, 10));
  Tree.MouseMove({ssLeft}, 230, 10);
  Tree.MouseMove({ssLeft}, 260, 10);
  Tree.LButtonUp(At(260, 10));
  EXPECT_EQ(Columns()[1]->Width(), 160);
  // Below the header the edge between the fixed and the first scrolling column can be dragged.
  Columns()[0]->SetFixed(true);
  Tree.LButtonDown(At(100, 80));
  EXPECT_TRUE(Header().States.Contains(hsWidthTrackWait));
  Tree.LButtonUp(At(100, 80));
}

TEST_F(THeaderFixture, ColumnDragMovesOrCancels) {
  AddColumns(3);
  // Escape during a drag drops it.
  Tree.LButtonDown(At(50, 10));
  Tree.MouseMove({ssLeft}, 60, 10);
  Tree.MouseMove({ssLeft}, 250, 10);
  ASSERT_TRUE(Header().States.Contains(hsColumnDrag));
  Tree.KeyDown(VK_ESCAPE, {});
  EXPECT_FALSE(Header().States.Contains(hsColumnDrag));
  EXPECT_EQ(Host.Cursor, crDefault);
  Tree.LButtonUp(At(250, 10));
  EXPECT_EQ(Columns().PositionToIndex(), (std::vector<TColumnIndex>{0, 1, 2}));
  // Dropped after the column to its right: it takes that column's position.
  TColumnIndex dragged = -1;
  Tree.OnHeaderDragged = [&](TArborixHeader*, TColumnIndex C, TColumnPosition) { dragged = C; };
  Tree.LButtonDown(At(50, 10));
  Tree.MouseMove({ssLeft}, 60, 10);
  Tree.MouseMove({ssLeft}, 180, 10);  // right half of column 1
  Tree.LButtonUp(At(180, 10));
  EXPECT_EQ(dragged, 0);
  EXPECT_EQ(Columns()[0]->Position(), 1u);
  // Onto its own position: nothing.
  dragged = -1;
  Tree.LButtonDown(At(150, 10));
  Tree.MouseMove({ssLeft}, 160, 10);
  Tree.MouseMove({ssLeft}, 140, 10);
  Tree.LButtonUp(At(140, 10));
  EXPECT_EQ(dragged, -1);
  EXPECT_EQ(Columns()[0]->Position(), 1u);
}

TEST_F(THeaderFixture, APressThatLeavesTheHeaderIsNoClick) {
  AddColumns(3);
  int clicks = 0;
  Tree.OnHeaderClick = [&](TArborixHeader*, const TArborixHeaderHitInfo&) { ++clicks; };
  Tree.OnHeaderDragging = [](TArborixHeader*, TColumnIndex, bool& Allowed) { Allowed = false; };
  Tree.LButtonDown(At(50, 10));
  Tree.LButtonUp(At(50, 10));
  EXPECT_EQ(clicks, 1);
  // Pressed, then moved below the header (the refused drag keeps waiting) and released there.
  Tree.LButtonDown(At(50, 10));
  Tree.MouseMove({ssLeft}, 50, 60);
  Tree.LButtonUp(At(50, 60));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(Columns().DownIndex, NoColumn);
}

TEST_F(THeaderFixture, HeaderImagesFollowTheirList) {
  AddColumns(2);
  Header().SetOptions(Header().Options() + hoShowImages);
  Columns()[0]->SetImageIndex(0);
  auto list = std::make_unique<TArborixImageList>(16, 16);
  const std::vector<uint8_t> pixels(16 * 16 * 4, 0xFF);
  list->Add(pixels.data(), 16 * 4);
  Header().SetImages(list.get());
  // A change of the list repaints the header.
  const int before = Host.Invalidations;
  list->Add(pixels.data(), 16 * 4);
  EXPECT_GT(Host.Invalidations, before);
  // A list that goes away is no longer the header's.
  list.reset();
  EXPECT_EQ(Header().Images(), nullptr);
}

TEST_F(THeaderFixture, ResizeColumnsRotatesTheExtraPixels) {
  AddColumns(3);
  EXPECT_EQ(Header().ResizeColumns(3, 0, 2), 3);
  EXPECT_EQ(Columns()[0]->Width(), 101);
  EXPECT_EQ(Columns()[1]->Width(), 101);
  EXPECT_EQ(Columns()[2]->Width(), 101);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Header().ResizeColumns(1, 0, 2);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(Columns()[c]->Width(), c <= i ? 102 : 101);
  }
  // Shrinking respects the minimum widths.
  Columns()[0]->SetMinWidth(100);
  EXPECT_EQ(Header().ResizeColumns(-30, 0, 2), -30);
  EXPECT_EQ(Columns()[0]->Width(), 100);
}

TEST_F(THeaderFixture, AutoResizeColumnTakesTheFreeWidth) {
  AddColumns(3);
  Header().SetAutoSizeIndex(2);
  Header().SetOptions(Header().Options() + hoAutoResize);
  const int32_t free = Tree.ClientWidth() - 200;
  EXPECT_EQ(Columns()[2]->Width(), free);
  Columns()[2]->SetWidth(50);
  EXPECT_EQ(Columns()[2]->Width(), free);
}

TEST_F(THeaderFixture, SpringsShareAGrowth) {
  AddColumns(3);
  Header().SetOptions(Header().Options() + hoAutoSpring);
  for (int i = 0; i < 3; ++i) Columns()[i]->SetOptions(Columns()[i]->Options() + coAutoSpring);
  Header().AutoSpring();
  Host.Width += 10;
  Header().AutoSpring();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Columns()[i]->Width(), 103);
    EXPECT_NEAR(Columns()[i]->SpringRest, 1.0 / 3, 1e-3);
  }
}

TEST_F(THeaderFixture, MaxColumnWidthAddsAPixelForGridLines) {
  AddColumns(2);
  Tree.OnGetText = [](TArborixBaseTree*, PArborixNode N, TColumnIndex, TArborixTextType, std::string& S) {
    S = N->Index == 1 ? "a much longer text" : "short";
  };
  Tree.SetRootNodeCount(3);
  const int32_t w = Tree.GetMaxColumnWidth(1);
  EXPECT_GT(w, 0);
  Tree.TreeOptions().SetPaintOptions(Tree.TreeOptions().PaintOptions() + toShowVertGridLines);
  EXPECT_EQ(Tree.GetMaxColumnWidth(1), w + 1);
}

}  // namespace

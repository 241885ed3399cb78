// Where rows are: scroll offsets and ranges, point lookups with and without the position cache (built by
// the worker thread), display rectangles, hit zones; the selection, focus and check states.
#include "tests/treeview/fake_host.h"
#include "treeview/internal/worker_thread.h"
#include "treeview/string_tree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

namespace {

// The node at an absolute position by summing the visible rows one by one.
PArborixNode ReferenceNodeAt(TArborixBaseTree& Tree, int32_t Y, int32_t& Top) {
  Top = 0;
  for (PArborixNode n = Tree.GetFirstVisibleNoInit(); n; n = Tree.GetNextVisibleNoInit(n)) {
    if (Y < Top + n->NodeHeight) return n;
    Top += n->NodeHeight;
  }
  return nullptr;
}

// A tree of Count top-level rows with varied heights, some expanded children and some filtered rows.
void Populate(TArborixBaseTree& Tree, uint32_t Count, uint32_t Seed) {
  std::mt19937 rng(Seed);
  Tree.BeginUpdate();
  Tree.SetRootNodeCount(Count);
  for (PArborixNode n = Tree.GetFirstNoInit(); n; n = n->NextSibling) {
    Tree.SetNodeHeight(n, 12 + rng() % 30);
    if (rng() % 50 == 0) {
      Tree.SetChildCount(n, 3);
      if (rng() % 2) Tree.ToggleNode(n);
    }
    if (rng() % 97 == 0) Tree.SetFiltered(n, true);
  }
  Tree.EndUpdate();
}

TEST(TArborixGeometry, CacheIsBuiltOnlyAboveTwoThousandVisibleRows) {
  for (uint32_t count : {2000u, 2001u}) {
    SCOPED_TRACE(count);
    TArborixBaseTree t;
    TFakeHost host;
    host.Attach(t);
    t.SetRootNodeCount(count);
    if (count == 2000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_EQ(host.Queued(), 0u);
      EXPECT_TRUE(t.PositionCache().empty());
      continue;
    }
    ASSERT_TRUE(WaitForCache(host, t));
    // An entry every 256 rows: rows 0, 256, ..., 1792.
    ASSERT_EQ(t.PositionCache().size(), 8u);
    for (uint32_t i = 0; i < 8; ++i) {
      EXPECT_EQ(t.PositionCache()[i].Node->Index, i * 256);
      EXPECT_EQ(t.PositionCache()[i].AbsoluteTop, i * 256 * 25);
    }
  }
}

TEST(TArborixGeometry, PointLookupsMatchTheReferenceWithAndWithoutTheCache) {
  TArborixBaseTree t;
  TFakeHost host;
  host.Attach(t);
  Populate(t, 5000, 7);
  ASSERT_TRUE(WaitForCache(host, t));
  std::mt19937 rng(3);
  const int32_t total = static_cast<int32_t>(t.RootNode()->TotalHeight - t.RootNode()->NodeHeight);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "with the cache" : "without the cache");
    if (pass == 1) {
      t.InvalidateCache();
      ASSERT_FALSE(t.TreeStates().Contains(tsUseCache));
      ASSERT_TRUE(t.PositionCache().empty());
    }
    for (int i = 0; i < 302; ++i) {
      const int32_t y = i >= 300 ? total + (i - 300) * 50
                                 : static_cast<int32_t>(rng() % static_cast<uint32_t>(total + 100));
      int32_t refTop, top;
      PArborixNode expected = ReferenceNodeAt(t, y, refTop);
      PArborixNode got = t.GetNodeAt(0, y, false, top);
      ASSERT_EQ(got, expected) << "y " << y;
      // Past the last row the top is the bottom of the rows.
      ASSERT_EQ(top, refTop) << "y " << y;
      if (got) {
        const TRect r = t.GetDisplayRect(got, NoColumn, false);
        ASSERT_EQ(r.Top, refTop);
        ASSERT_EQ(r.Height(), got->NodeHeight);
      }
    }
  }
}

// Without the cache a row's top and the row at a position come from the subtree heights, summed from the
// nearer end of each sibling list: nested, collapsed and filtered rows, children above or below.
TEST(TArborixGeometry, PositionsFromSubtreeHeightsMatchTheRowByRowWalk) {
  for (const bool above : {false, true}) {
    SCOPED_TRACE(above ? "children above" : "children below");
    TArborixBaseTree t;
    if (above) t.TreeOptions().SetPaintOptions(t.TreeOptions().PaintOptions() + toChildrenAbove);
    std::mt19937 rng(11);
    t.BeginUpdate();
    t.SetRootNodeCount(300);
    for (PArborixNode n = t.GetFirstNoInit(); n; n = n->NextSibling) {
      t.SetNodeHeight(n, 10 + rng() % 20);
      if (rng() % 5 == 0) {
        t.SetChildCount(n, 1 + rng() % 6);
        for (PArborixNode c = n->FirstChild; c; c = c->NextSibling) {
          t.SetNodeHeight(c, 10 + rng() % 20);
          if (rng() % 4 == 0) t.SetChildCount(c, 1 + rng() % 3);
          if (rng() % 2) t.ToggleNode(c);
          if (rng() % 9 == 0) t.SetFiltered(c, true);
        }
        if (rng() % 3) t.ToggleNode(n);
      }
      if (rng() % 23 == 0) t.SetFiltered(n, true);
    }
    t.EndUpdate();
    t.InvalidateCache();
    ASSERT_FALSE(t.TreeStates().Contains(tsUseCache));
    uint32_t top = 0;
    for (PArborixNode n = t.GetFirstVisibleNoInit(nullptr, true); n; n = t.GetNextVisibleNoInit(n, true)) {
      ASSERT_EQ(t.AbsoluteNodeTop(n), top);
      for (const uint32_t y : {top, top + n->NodeHeight / 2, top + n->NodeHeight - 1}) {
        uint32_t found = 0;
        ASSERT_EQ(t.NodeAtAbsolutePosition(y, found), n) << "y " << y;
        ASSERT_EQ(found, top);
      }
      top += n->NodeHeight;
    }
    uint32_t found = 0;
    EXPECT_EQ(t.NodeAtAbsolutePosition(top, found), nullptr);
    EXPECT_EQ(t.NodeAtAbsolutePosition(-1, found), nullptr);
  }
}

// Expanding with auto scroll: a subtree that fits is scrolled into view up to its last row; one that does not
// fit puts the expanded node at the top.
TEST(TArborixGeometry, ExpandingScrollsTheSubtreeIntoViewOrTheNodeToTheTop) {
  struct TCase {
    uint32_t Children;
    int32_t OffsetY;  // after expanding row 6 in a 100-pixel window (4 rows)
    uint32_t TopRow;
  } cases[] = {
      {2, -125, 5},      // rows 6, 6.1, 6.2 end at 225: scrolled just so that 6.2 ends at the bottom
      {10, -6 * 25, 6},  // 11 rows do not fit: row 6 at the top
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Children);
    TArborixBaseTree t;
    TFakeHost host(300, 100);
    host.Attach(t);
    t.TreeOptions().SetAutoOptions(t.TreeOptions().AutoOptions() + toAutoScrollOnExpand);
    t.SetRootNodeCount(20);
    PArborixNode row6 = t.GetFirst();
    for (int i = 0; i < 6; ++i) row6 = row6->NextSibling;
    t.SetChildCount(row6, c.Children);
    t.SetOffsetY(-4 * 25);  // row 6 is the third row on screen
    ASSERT_EQ(t.OffsetY(), -100);
    t.ToggleNode(row6);
    ASSERT_TRUE(row6->Has(vsExpanded));
    EXPECT_EQ(t.OffsetY(), c.OffsetY);
    ASSERT_TRUE(t.TopNode());
    EXPECT_EQ(t.TopNode()->Index, c.TopRow);
    EXPECT_EQ(t.TopNode()->Parent, t.RootNode());
  }
}

// Turns toAutoChangeScale on or off, leaving the other automatic options.
void SetAutoChangeScale(TArborixBaseTree& T, bool On) {
  const TArborixAutoOptions opts = T.TreeOptions().AutoOptions();
  T.TreeOptions().SetAutoOptions(On ? opts + toAutoChangeScale : opts - toAutoChangeScale);
}

// A move to twice the pixel density doubles rows, indent, margins, drag image, selection corners, header and
// columns, with or without toAutoChangeScale; an unchanged density changes nothing.
TEST(TArborixGeometry, ADensityChangeRescalesRowsHeaderAndColumns) {
  for (const bool autoScale : {true, false}) {
    SCOPED_TRACE(autoScale ? "auto change scale" : "fixed");
    TArborixBaseTree t;
    TFakeHost host(300, 200);
    host.Attach(t);
    SetAutoChangeScale(t, autoScale);
    t.Header().Columns().Add()->SetWidth(100);
    t.Header().Columns().Add()->SetWidth(80);
    t.SetRootNodeCount(3);
    PArborixNode tall = t.GetFirst()->NextSibling;
    t.SetNodeHeight(tall, 30);
    t.SetSelectionCurveRadius(3);
    t.ScaleForDpi(96, 96);
    EXPECT_EQ(t.DefaultNodeHeight(), 25u);
    const uint32_t header = static_cast<uint32_t>(t.Header().Height());
    t.ScaleForDpi(192, 96);
    EXPECT_EQ(t.Font().PixelsPerInch, 192);
    EXPECT_EQ(t.Indent(), 36u);
    EXPECT_EQ(t.Margin(), 8);
    EXPECT_EQ(t.TextMargin(), 8);
    EXPECT_EQ(t.DragWidth, 400);
    EXPECT_EQ(t.DragHeight, 700);
    EXPECT_EQ(t.SelectionCurveRadius(), 6u);
    EXPECT_EQ(t.DefaultNodeHeight(), 50u);
    EXPECT_EQ(t.GetFirst()->NodeHeight, 50u);
    EXPECT_EQ(tall->NodeHeight, 60u);
    EXPECT_EQ(t.RootNode()->TotalHeight - t.DefaultNodeHeight(), (25u + 30 + 25) * 2);
    EXPECT_EQ(static_cast<uint32_t>(t.Header().Height()), header * 2);
    EXPECT_EQ(t.Header().Columns()[0]->Width(), 200);
    EXPECT_EQ(t.Header().Columns()[1]->Width(), 160);
    int32_t top;
    EXPECT_EQ(t.GetNodeAt(0, 51, false, top), tall);
    // And back: every value returns to what it was.
    t.ScaleForDpi(96, 192);
    EXPECT_EQ(t.DefaultNodeHeight(), 25u);
    EXPECT_EQ(tall->NodeHeight, 30u);
    EXPECT_EQ(t.RootNode()->TotalHeight - t.DefaultNodeHeight(), 25u + 30 + 25);
    EXPECT_EQ(t.Indent(), 18u);
    EXPECT_EQ(static_cast<uint32_t>(t.Header().Height()), header);
  }
}

// Values that already hold the new density's default are taken as that default and stay: rows of a tree whose
// default row height is 25 at the new density keep their heights, a margin of 8 stays 8. A header font of its
// own follows the density.
TEST(TArborixGeometry, ADensityChangeLeavesValuesAtTheNewDefault) {
  TArborixBaseTree t;
  TFakeHost host(300, 200);
  host.Attach(t);
  t.SetDefaultNodeHeight(50);
  t.SetRootNodeCount(2);
  t.SetNodeHeight(t.GetLast(), 70);
  t.SetMargin(8);
  t.Header().SetParentFont(false);
  const int32_t points = t.Header().Font().Size;
  t.ScaleForDpi(192, 96);
  // A header font of its own keeps its size in points and renders at the new density.
  EXPECT_EQ(t.Header().Font().PixelsPerInch, 192);
  EXPECT_EQ(t.Header().Font().Size, points);
  EXPECT_EQ(t.DefaultNodeHeight(), 50u);
  EXPECT_EQ(t.GetFirst()->NodeHeight, 50u);
  EXPECT_EQ(t.GetLast()->NodeHeight, 70u);
  EXPECT_EQ(t.RootNode()->TotalHeight - t.DefaultNodeHeight(), 120u);
  EXPECT_EQ(t.Margin(), 8);
  EXPECT_EQ(t.Indent(), 36u);
}

// The widget library's own scale change: equal factors change nothing; without toAutoChangeScale the row
// height keeps its value; with it the default row height and the header scale.
TEST(TArborixGeometry, AScaleChangeFollowsTheAutoChangeScaleOption) {
  for (const bool autoScale : {true, false}) {
    SCOPED_TRACE(autoScale ? "auto change scale" : "fixed");
    TArborixBaseTree t;
    TFakeHost host(300, 200);
    host.Attach(t);
    SetAutoChangeScale(t, autoScale);
    t.Header().Columns().Add()->SetWidth(100);
    const int32_t header = t.Header().Height();
    t.ChangeScale(3, 3);
    EXPECT_EQ(t.DefaultNodeHeight(), 25u);
    EXPECT_EQ(t.Header().Height(), header);
    t.ChangeScale(3, 2);
    const int32_t f2 = autoScale ? 3 : 2;
    EXPECT_EQ(t.DefaultNodeHeight(), static_cast<uint32_t>(MulDiv(25, f2, 2)));
    EXPECT_EQ(t.Header().Height(), MulDiv(header, f2, 2));
    EXPECT_EQ(t.Header().Columns()[0]->Width(), MulDiv(100, f2, 2));
  }
}

TEST(TArborixGeometry, OffsetsAreClampedAndTheHeaderShiftsRows) {
  TArborixBaseTree t;
  TFakeHost host(300, 200);
  host.Attach(t);
  EXPECT_EQ(t.RangeY(), 0u);
  t.SetRootNodeCount(100);
  t.SetOffsetY(10);
  EXPECT_EQ(t.OffsetY(), 0);
  t.SetOffsetY(-1000000);
  EXPECT_EQ(t.OffsetY(), 200 - 100 * 25);
  t.SetOffsetY(0);
  EXPECT_EQ(t.GetNodeAt(5, -5), t.GetFirst());
  t.Header().SetOptions(t.Header().Options() + hoVisible);
  t.Header().SetHeight(24);
  EXPECT_EQ(t.GetDisplayRect(t.GetFirst(), NoColumn, false).Top, 24);
  EXPECT_EQ(t.GetNodeAt(5, 24), t.GetFirst());
  EXPECT_EQ(t.GetNodeAt(5, 49), t.GetNext(t.GetFirst()));
  // The scroll bar follows the range and the page.
  EXPECT_TRUE(host.Shown[sbVertical]);
  EXPECT_EQ(host.Bars[sbVertical].Max, 100 * 25);
  EXPECT_EQ(host.Bars[sbVertical].Page, 200 - 24);
}

TEST(TArborixGeometry, ScrollIntoViewExpandsCollapsedAncestors) {
  TArborixBaseTree t;
  TFakeHost host(300, 100);
  host.Attach(t);
  t.SetRootNodeCount(20);
  PArborixNode last = t.RootNode()->LastChild;
  t.SetChildCount(last, 2);
  PArborixNode child = last->LastChild;
  t.ScrollIntoView(child, false);
  EXPECT_TRUE(last->Has(vsExpanded));
  const TRect r = t.GetDisplayRect(child, NoColumn, false);
  EXPECT_GE(r.Top, 0);
  EXPECT_LE(r.Bottom, 100);
  // Scrolling back up to the first row.
  EXPECT_TRUE(t.ScrollIntoView(t.GetFirst(), false));
  EXPECT_EQ(t.GetDisplayRect(t.GetFirst(), NoColumn, false).Top, 0);
}

TEST(TArborixGeometry, SplitterZonesOfRows) {
  TArborixStringTree t;
  TFakeHost host;
  host.Attach(t);
  t.TreeOptions().SetMiscOptions(t.TreeOptions().MiscOptions() + toNodeHeightResize);
  t.SetRootNodeCount(3);
  struct TCase {
    int32_t Y;
    THitPosition Expected;
  } cases[] = {
      {25, hiUpperSplitter},  // top 2 pixels of the second row
      {26, hiUpperSplitter}, {27, hiOnItem}, {46, hiOnItem}, {47, hiLowerSplitter},  // bottom 4 pixels
      {49, hiLowerSplitter},
  };
  // The same zones below a visible header: they belong to the rows, not to the window's top.
  for (const int32_t header : {0, 24}) {
    if (header > 0) {
      t.Header().SetOptions(t.Header().Options() + hoVisible);
      t.Header().SetHeight(header);
    }
    for (const TCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "header " << header << ", y " << c.Y);
      THitInfo hit;
      t.GetHitTestInfoAt(40, header + c.Y, true, hit);
      EXPECT_EQ(hit.HitNode, t.GetNext(t.GetFirst()));
      EXPECT_TRUE(hit.HitPositions.Contains(c.Expected));
      if (c.Expected == hiOnItem) {
        EXPECT_FALSE(hit.HitPositions.Contains(hiUpperSplitter));
        EXPECT_FALSE(hit.HitPositions.Contains(hiLowerSplitter));
      }
    }
  }
  THitInfo below;
  t.GetHitTestInfoAt(40, 500, true, below);
  EXPECT_TRUE(below.HitPositions.Contains(hiBelow));
  EXPECT_EQ(below.HitNode, nullptr);
}

// ---- The worker.

TEST(TArborixWorker, InterruptedBuildsLeaveNoStaleStateAndTwoTreesShareTheThread) {
  auto a = std::make_unique<TArborixBaseTree>();
  auto b = std::make_unique<TArborixBaseTree>();
  TFakeHost ha, hb;
  ha.Attach(*a);
  hb.Attach(*b);
  EXPECT_TRUE(TWorkerThread::Exists());
  Populate(*a, 150000, 1);
  Populate(*b, 5000, 2);
  // Interrupt a's build while it runs: the change waits for the worker to leave the tree.
  for (int i = 0; i < 20; ++i) {
    a->SetNodeHeight(a->GetFirstNoInit(), 20 + i);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // Messages of interrupted builds carry an old generation and change nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(WaitForCache(hb, *b));
  ASSERT_TRUE(WaitForCache(ha, *a));
  std::mt19937 rng(9);
  for (TArborixBaseTree* t : {a.get(), b.get()}) {
    const int32_t total = static_cast<int32_t>(t->RootNode()->TotalHeight - t->RootNode()->NodeHeight);
    for (int i = 0; i < 100; ++i) {
      const int32_t y = static_cast<int32_t>(rng() % static_cast<uint32_t>(total));
      int32_t refTop, top;
      ASSERT_EQ(t->GetNodeAt(0, y, false, top), ReferenceNodeAt(*t, y, refTop));
      ASSERT_EQ(top, refTop);
    }
  }
  // Destroying one tree while the other is being built keeps the thread.
  b->SetNodeHeight(b->GetFirstNoInit(), 13);
  hb.Pump();
  a->SetNodeHeight(a->GetFirstNoInit(), 11);
  hb.Detach();
  b.reset();
  EXPECT_TRUE(TWorkerThread::Exists());
  ASSERT_TRUE(WaitForCache(ha, *a));
  ha.Detach();
}

TEST(TArborixWorker, QueuingATreeTwiceLeavesOneEntry) {
  TArborixBaseTree t;
  TFakeHost host;
  host.Attach(t);
  Populate(t, 3000, 4);
  WaitForCache(host, t);
  t.InvalidateCache();
  TWorkerThread::AddTree(&t);
  TWorkerThread::AddTree(&t);
  EXPECT_LE(TWorkerThread::QueuedCount(), 1u);
  t.InterruptValidation();
  EXPECT_EQ(TWorkerThread::QueuedCount(), 0u);
}

// A tree whose first cache build waits at a gate until the test opens it.
class TGatedTree : public TArborixBaseTree {
 public:
  bool DoValidateCache() override {
    {
      std::unique_lock<std::mutex> lock(Lock_);
      Entered_ = true;
      Changed_.notify_all();
      Changed_.wait(lock, [this] { return Open_; });
    }
    return TArborixBaseTree::DoValidateCache();
  }
  bool WaitUntilEntered() {
    std::unique_lock<std::mutex> lock(Lock_);
    return Changed_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return Entered_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(Lock_);
    Open_ = true;
    Changed_.notify_all();
  }

 private:
  std::mutex Lock_;
  std::condition_variable Changed_;
  bool Entered_ = false, Open_ = false;
};

// Two trees that queue while the worker is held by a third wait for it together; each wake-up of the worker
// takes one tree, so it must wake itself again for the second: both get their caches.
TEST(TArborixWorker, TwoTreesQueuedTogetherBothGetTheirCaches) {
  TGatedTree gated;
  TArborixBaseTree b, c;
  TFakeHost hg, hb, hc;
  hg.Attach(gated);
  hb.Attach(b);
  hc.Attach(c);
  // Opened also when an assertion below ends the test early: the trees cannot go while the worker waits.
  struct TOpener {
    TGatedTree& Tree;
    ~TOpener() { Tree.Open(); }
  } opener{gated};
  Populate(gated, 3000, 5);
  ASSERT_TRUE(gated.WaitUntilEntered());
  Populate(b, 3000, 6);
  Populate(c, 3000, 7);
  EXPECT_EQ(TWorkerThread::QueuedCount(), 2u);
  gated.Open();
  EXPECT_TRUE(WaitForCache(hg, gated));
  EXPECT_TRUE(WaitForCache(hb, b));
  EXPECT_TRUE(WaitForCache(hc, c));
}

// ---- Selection.

TEST(TArborixSelection, RandomOperationsKeepTheSelectionArrayExact) {
  TArborixBaseTree t;
  TFakeHost host;
  host.Attach(t);
  t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() + toMultiSelect);
  t.SetRootNodeCount(40);
  for (PArborixNode n = t.GetFirst(); n; n = t.GetNextSibling(n))
    if (n->Index % 5 == 0) t.SetChildCount(n, 3);
  std::vector<PArborixNode> all;
  for (PArborixNode n = t.GetFirst(); n; n = t.GetNext(n)) all.push_back(n);
  std::mt19937 rng(5);
  auto any = [&] { return all[rng() % all.size()]; };
  for (int step = 0; step < 2000; ++step) {
    SCOPED_TRACE(step);
    const bool bracket = rng() % 4 == 0;
    if (bracket) t.BeginUpdate();
    switch (rng() % 9) {
      case 0:
        t.SetSelected(any(), true);
        break;
      case 1:
        t.SetSelected(any(), false);
        break;
      case 2:
        t.SelectNodes(any(), any(), rng() % 2);
        break;
      case 3:
        t.ToggleSelection(any(), any());
        break;
      case 4:
        t.UnselectNodes(any(), any());
        break;
      case 5:
        t.InternalRemoveFromSelection(any());
        break;
      case 6: {
        PArborixNode nodes[3] = {any(), any(), any()};
        t.AddToSelection(nodes, 3, false);
        break;
      }
      case 7:
        if (rng() % 10 == 0) t.ClearSelection();
        break;
      case 8:
        t.ToggleNode(any());
        break;
    }
    if (bracket) t.EndUpdate();
    std::vector<PArborixNode> selected;
    for (PArborixNode n : all)
      if (n->Has(vsSelected)) selected.push_back(n);
    std::sort(selected.begin(), selected.end());
    ASSERT_EQ(t.SelectionArray(), selected);
    ASSERT_EQ(t.SelectedCount(), static_cast<int32_t>(selected.size()));
  }
}

TEST(TArborixSelection, SingleSelectionReplacesAndLockedSelectionIgnores) {
  TArborixBaseTree t;
  std::vector<std::string> log;
  t.OnAddToSelection = [&](TArborixBaseTree*, PArborixNode) { log.push_back("add"); };
  t.OnRemoveFromSelection = [&](TArborixBaseTree*, PArborixNode) { log.push_back("remove"); };
  t.SetRootNodeCount(2);
  PArborixNode a = t.GetFirst(), b = t.GetNext(a);
  t.SetSelected(a, true);
  log.clear();
  t.SetSelected(b, true);
  EXPECT_EQ(log, (std::vector<std::string>{"remove", "add"}));
  t.SelectionLocked = true;
  log.clear();
  t.SetSelected(a, true);
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(a->Has(vsSelected));
}

TEST(TArborixSelection, LevelConstraint) {
  TArborixBaseTree t;
  t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() + toMultiSelect +
                                      toLevelSelectConstraint);
  t.SetRootNodeCount(2);
  PArborixNode a = t.GetFirst();
  t.SetChildCount(a, 1);
  t.SetSelected(a, true);
  EXPECT_EQ(t.SelectedLevel(), 0);
  t.SetSelected(a->FirstChild, true);
  EXPECT_FALSE(a->FirstChild->Has(vsSelected));
  t.SetSelected(a, false);
  EXPECT_EQ(t.SelectedLevel(), -1);
}

TEST(TArborixChecks, TriStateParentsFollowTheirChildren) {
  TArborixBaseTree t;
  t.SetRootNodeCount(1);
  PArborixNode p = t.GetFirst();
  t.SetChildCount(p, 2);
  t.SetCheckType(p, ctTriStateCheckBox);
  PArborixNode c1 = p->FirstChild, c2 = p->LastChild;
  t.SetCheckType(c1, ctCheckBox);
  t.SetCheckType(c2, ctCheckBox);
  t.SetCheckState(c1, csCheckedNormal);
  EXPECT_EQ(p->CheckState, csMixedNormal);
  t.SetCheckState(c2, csCheckedNormal);
  EXPECT_EQ(p->CheckState, csCheckedNormal);
  t.SetCheckState(p, csUncheckedNormal);
  EXPECT_EQ(c1->CheckState, csUncheckedNormal);
  EXPECT_EQ(c2->CheckState, csUncheckedNormal);
  // Read-only trees refuse check changes.
  t.TreeOptions().SetMiscOptions(t.TreeOptions().MiscOptions() + toReadOnly);
  t.SetCheckState(c1, csCheckedNormal);
  EXPECT_EQ(c1->CheckState, csUncheckedNormal);
}

TEST(TArborixChecks, RadioButtonsUncheckTheirSiblingsWithoutAsking) {
  TArborixBaseTree t;
  int asked = 0;
  t.OnChecking = [&](TArborixBaseTree*, PArborixNode, TCheckState&, bool&) { ++asked; };
  t.SetRootNodeCount(3);
  for (PArborixNode n = t.GetFirst(); n; n = t.GetNext(n)) t.SetCheckType(n, ctRadioButton);
  PArborixNode a = t.GetFirst(), b = t.GetNext(a);
  t.SetCheckState(a, csCheckedNormal);
  asked = 0;
  t.SetCheckState(b, csCheckedNormal);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(a->CheckState, csUncheckedNormal);
  EXPECT_EQ(b->CheckState, csCheckedNormal);
}

TEST(TArborixChecks, NextStates) {
  TArborixBaseTree t;
  struct TCase {
    TCheckType Type;
    TCheckState From, To;
  } cases[] = {
      {ctCheckBox, csUncheckedNormal, csCheckedNormal},
      {ctCheckBox, csCheckedPressed, csUncheckedNormal},
      {ctTriStateCheckBox, csUncheckedNormal, csCheckedNormal},
      {ctTriStateCheckBox, csCheckedNormal, csMixedNormal},
      {ctTriStateCheckBox, csMixedNormal, csUncheckedNormal},
      {ctRadioButton, csCheckedNormal, csCheckedNormal},
  };
  for (const TCase& c : cases) EXPECT_EQ(t.DetermineNextCheckState(c.Type, c.From), c.To);
}

TEST(TArborixFocus, FocusingInsideACollapsedBranchWithAutoExpand) {
  TArborixBaseTree t;
  TFakeHost host(300, 100);
  host.Attach(t);
  t.TreeOptions().SetAutoOptions(t.TreeOptions().AutoOptions() + toAutoExpand);
  t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() + toCenterScrollIntoView);
  t.SetRootNodeCount(30);
  PArborixNode n = t.RootNode()->LastChild;
  t.SetChildCount(n, 2);
  PArborixNode child = n->FirstChild;
  t.SetChildCount(child, 2);
  t.SetFocusedNode(child);
  EXPECT_TRUE(n->Has(vsExpanded));
  EXPECT_TRUE(child->Has(vsExpanded));
  const TRect r = t.GetDisplayRect(child, NoColumn, false);
  // Centred: the row's top sits at half the client height (or the view ends at the last row).
  EXPECT_TRUE(r.Top <= 50 && r.Bottom >= 0);
}

}  // namespace

namespace {

struct TCacheCopy {
  PArborixNode Node;
  uint32_t AbsoluteTop;
  bool operator==(const TCacheCopy&) const = default;
};

std::vector<TCacheCopy> CopyCache(const TArborixBaseTree& Tree) {
  std::vector<TCacheCopy> r;
  for (const auto& e : Tree.PositionCache()) r.push_back({e.Node, e.AbsoluteTop});
  return r;
}

}  // namespace

// A sort of a long list leaves the position cache ready, the same one the worker builds (also when a row is
// filtered out), and lookups through it find the rows where they are.
TEST(TArborixGeometry, ASortOfALongFlatListLeavesTheCacheTheWorkerWouldBuild) {
  for (bool hideOne : {false, true}) {
    SCOPED_TRACE(hideOne ? "one row filtered out" : "all rows shown");
    TArborixBaseTree t;
    TFakeHost host;
    host.Attach(t);
    t.SetNodeDataSize(sizeof(uint32_t));
    t.OnCompareNodes = [](TArborixBaseTree* T, PArborixNode A, PArborixNode B, TColumnIndex, int32_t& R) {
      const uint32_t a = *T->GetNodeData<uint32_t>(A), b = *T->GetNodeData<uint32_t>(B);
      R = a < b ? -1 : a > b ? 1 : 0;
    };
    std::mt19937 rng(11);
    t.BeginUpdate();
    t.SetRootNodeCount(5000);
    for (PArborixNode n = t.GetFirstNoInit(); n; n = n->NextSibling) {
      n->Include(vsInitialized);
      *t.GetNodeData<uint32_t>(n) = rng() % 1000;
      t.SetNodeHeight(n, 12 + rng() % 30);
    }
    if (hideOne) t.SetFiltered(t.RootNode()->FirstChild->NextSibling, true);
    t.EndUpdate();
    ASSERT_TRUE(WaitForCache(host, t));
    t.Sort(nullptr, 0, sdDescending, false);
    ASSERT_TRUE(t.TreeStates().Contains(tsUseCache));
    ExpectCacheMatchesAWalk(t);
    const std::vector<TCacheCopy> afterSort = CopyCache(t);
    for (int i = 0; i < 200; ++i) {
      const int32_t y = static_cast<int32_t>(rng() % 120000);
      int32_t refTop, top;
      PArborixNode expected = ReferenceNodeAt(t, y, refTop);
      ASSERT_EQ(t.GetNodeAt(0, y, false, top), expected) << "y " << y;
      if (expected) {
        ASSERT_EQ(top, refTop);
      }
    }
    t.InvalidateCache();
    t.ValidateCache();
    ASSERT_TRUE(WaitForCache(host, t));
    EXPECT_EQ(CopyCache(t), afterSort);
    EXPECT_EQ(afterSort.size(), 20u);
  }
}

// Rows added (into a sorted list and elsewhere), deleted, expanded and collapsed at random: whenever the
// cache is in use it is the cache a fresh walk gives, and point lookups agree with the walk; most single-row
// changes keep it in use.
TEST(TArborixGeometry, TheCacheKeptInPlaceMatchesAFreshWalk) {
  for (const bool above : {false, true}) {
    SCOPED_TRACE(above ? "children above" : "children below");
    TArborixBaseTree t;
    TFakeHost host;
    host.Attach(t);
    if (above) t.TreeOptions().SetPaintOptions(t.TreeOptions().PaintOptions() + toChildrenAbove);
    t.SetNodeDataSize(sizeof(uint32_t));
    t.OnCompareNodes = [](TArborixBaseTree* T, PArborixNode A, PArborixNode B, TColumnIndex, int32_t& R) {
      const uint32_t a = *T->GetNodeData<uint32_t>(A), b = *T->GetNodeData<uint32_t>(B);
      R = a < b ? -1 : a > b ? 1 : 0;
    };
    std::mt19937 rng(21);
    t.OnInitNode = [&rng, &t](TArborixBaseTree*, PArborixNode, PArborixNode N, TArborixNodeInitStates&) {
      *t.GetNodeData<uint32_t>(N) = rng() % 5000;
    };
    t.Header().Columns().Add();
    t.BeginUpdate();
    t.SetRootNodeCount(4000);
    for (PArborixNode n = t.GetFirstNoInit(); n; n = n->NextSibling) {
      t.InitNode(n);
      t.SetNodeHeight(n, 12 + rng() % 30);
      if (rng() % 40 == 0) t.SetChildCount(n, 1 + rng() % 5);
    }
    t.EndUpdate();
    t.Header().SetSortColumn(0);
    ASSERT_TRUE(WaitForCache(host, t));
    auto randomTopLevel = [&] {
      PArborixNode n = t.RootNode()->FirstChild;
      for (uint32_t i = rng() % t.RootNode()->ChildCount; i > 0; --i) n = n->NextSibling;
      return n;
    };
    int kept = 0;
    for (int step = 0; step < 400; ++step) {
      SCOPED_TRACE(step);
      const uint32_t what = rng() % 10;
      if (what < 5) {
        t.AddChild(nullptr);
      } else if (what < 8) {
        PArborixNode n = randomTopLevel();
        if (n->Has(vsExpanded) && rng() % 2) n = n->FirstChild;
        t.DeleteNode(n);
      } else if (what == 8) {
        t.AddChild(randomTopLevel());
      } else {
        PArborixNode n = randomTopLevel();
        if (n->ChildCount > 0) t.ToggleNode(n);
      }
      if (t.TreeStates().Contains(tsUseCache)) {
        ++kept;
        ExpectCacheMatchesAWalk(t);
        if (testing::Test::HasFatalFailure()) return;
        const int32_t total = static_cast<int32_t>(t.RootNode()->TotalHeight);
        for (int i = 0; i < 5; ++i) {
          const int32_t y = static_cast<int32_t>(rng() % static_cast<uint32_t>(total));
          int32_t refTop, top;
          PArborixNode expected = ReferenceNodeAt(t, y, refTop);
          ASSERT_EQ(t.GetNodeAt(0, y, false, top), expected) << "y " << y;
          if (expected) {
            ASSERT_EQ(top, refTop);
          }
        }
      } else {
        ASSERT_TRUE(WaitForCache(host, t)) << "after change " << what;
      }
    }
    EXPECT_GT(kept, 250);
  }
}

// Keyboard and mouse handling without a window: key × modifier × option tables on the handlers, scripted
// mouse sequences (hit zones in both reading orders, rubber band, row-height splitter, drag threshold,
// check boxes), incremental search with typed characters, hints.
#include "tests/support/test_fonts.h"
#include "tests/treeview/fake_host.h"
#include "treeview/draw_tree.h"
#include "treeview/string_tree.h"

#include <gtest/gtest.h>

namespace {

class TInputFixture : public testing::Test {
 protected:
  void SetUp() override {
    Host.Attach(Tree);
    Tree.OnGetText = [this](TArborixBaseTree*, PArborixNode N, TColumnIndex, TArborixTextType,
                            std::string& S) {
      auto it = Texts.find(N);
      S = it != Texts.end() ? it->second : "Row " + std::to_string(N->Index);
    };
    Tree.SetRootNodeCount(20);
  }
  PArborixNode Row(uint32_t I) {
    PArborixNode n = Tree.GetFirst();
    while (n && I--) n = Tree.GetNextVisible(n);
    return n;
  }
  void Options(TArborixSelectionOptions Add, TArborixSelectionOptions Remove = {}) {
    Tree.TreeOptions().SetSelectionOptions((Tree.TreeOptions().SelectionOptions() + Add) - Remove);
  }
  void Click(int32_t X, int32_t Y, TShiftState Keys = {}) {
    TArborixMouseMessage m;
    m.X = X;
    m.Y = Y;
    m.Keys = Keys + ssLeft;
    Tree.LButtonDown(m);
    m.Keys = Keys;
    Tree.LButtonUp(m);
  }
  // The selected rows' indexes in tree order.
  std::vector<uint32_t> Selected() {
    std::vector<uint32_t> v;
    for (PArborixNode n : Tree.GetSortedSelection(false)) v.push_back(n->Index);
    return v;
  }

  TArborixStringTree Tree;
  TFakeHost Host{300, 200};
  std::map<PArborixNode, std::string> Texts;
};

TEST_F(TInputFixture, NavigationKeysMoveFocusAndSelection) {
  Options({toMultiSelect});
  struct TStep {
    const char* Name;
    uint16_t Key;
    TShiftState Shift;
    uint32_t Focused;
    std::vector<uint32_t> Selected;
  } steps[] = {
      {"down without focus: the first row", VK_DOWN, {}, 0, {0}},
      {"down", VK_DOWN, {}, 1, {1}},
      {"shift+down", VK_DOWN, {ssShift}, 2, {1, 2}},
      {"shift+down", VK_DOWN, {ssShift}, 3, {1, 2, 3}},
      {"shift+down", VK_DOWN, {ssShift}, 4, {1, 2, 3, 4}},
      {"shift+up drops the last", VK_UP, {ssShift}, 3, {1, 2, 3}},
      {"ctrl+down scrolls only", VK_DOWN, {ssCtrl}, 3, {1, 2, 3}},
      {"page down: a page of rows", VK_NEXT, {}, 10, {10}},
      {"end", VK_END, {}, 19, {19}},
      {"home", VK_HOME, {}, 0, {0}},
      {"shift+end extends", VK_END, {ssShift}, 19, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                    10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
      {"up alone replaces", VK_UP, {}, 18, {18}},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.Name);
    const int32_t offset = Tree.OffsetY();
    Tree.KeyDown(s.Key, s.Shift);
    ASSERT_NE(Tree.FocusedNode(), nullptr);
    EXPECT_EQ(Tree.FocusedNode()->Index, s.Focused);
    EXPECT_EQ(Selected(), s.Selected);
    if (s.Shift == TShiftState{ssCtrl}) {
      EXPECT_EQ(Tree.OffsetY(), offset - 25);
    }
  }
}

// Shift+Left climbs to the parent: from a first child below the anchor the child leaves the range; from a
// later child the range shrinks to end at the parent.
TEST_F(TInputFixture, ShiftLeftToTheParentShrinksTheRange) {
  Options({toMultiSelect});
  PArborixNode parent = Row(1);
  Tree.SetChildCount(parent, 2);
  Tree.ToggleNode(parent);
  struct TCase {
    const char* Name;
    int ShiftDowns;  // from row 0, the anchor
    std::vector<PArborixNode> Selected;
  } cases[] = {
      {"from the first child", 2, {Row(0), parent}},
      {"from the second child", 3, {Row(0), parent}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Tree.SetFocusedNode(Row(0));
    Tree.KeyDown(VK_DOWN, {});
    Tree.KeyDown(VK_UP, {});
    ASSERT_EQ(Tree.GetSortedSelection(false), std::vector<PArborixNode>{Row(0)});
    for (int i = 0; i < c.ShiftDowns; ++i) Tree.KeyDown(VK_DOWN, {ssShift});
    ASSERT_EQ(Tree.FocusedNode()->Parent, parent);
    Tree.KeyDown(VK_LEFT, {ssShift});
    EXPECT_EQ(Tree.FocusedNode(), parent);
    EXPECT_EQ(Tree.GetSortedSelection(false), c.Selected);
  }
}

TEST_F(TInputFixture, ModifiersDependOnTheSelectionOptions) {
  struct TCase {
    const char* Name;
    TArborixSelectionOptions Options;
    uint16_t Key;
    TShiftState Shift;
    std::vector<uint32_t> Selected;
  } cases[] = {
      {"shift without multi-selection moves the single selection", {}, VK_DOWN, {ssShift}, {3}},
      {"shift with multi-selection extends", {toMultiSelect}, VK_DOWN, {ssShift}, {2, 3}},
      {"ctrl scrolls and keeps the selection", {toMultiSelect}, VK_DOWN, {ssCtrl}, {2}},
      {"ctrl+shift scrolls as well", {toMultiSelect}, VK_DOWN, {ssCtrl, ssShift}, {2}},
      {"shift+page down extends a page", {toMultiSelect}, VK_NEXT, {ssShift}, {2, 3, 4, 5, 6, 7, 8, 9}},
      {"shift+home extends to the top", {toMultiSelect}, VK_HOME, {ssShift}, {0, 1, 2}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Tree.TreeOptions().SetSelectionOptions(TArborixSelectionOptions{toFullRowSelect, toRightClickSelect} +
                                           c.Options);
    Tree.ClearSelection();
    Tree.SetOffsetY(0);
    Tree.SetFocusedNode(Row(2));
    Tree.KeyDown(VK_LEFT, {});  // a plain move resets the anchor and selects the focused row
    Tree.KeyDown(VK_RIGHT, {});
    ASSERT_EQ(Selected(), (std::vector<uint32_t>{2}));
    Tree.KeyDown(c.Key, c.Shift);
    EXPECT_EQ(Selected(), c.Selected);
  }
}

TEST_F(TInputFixture, CtrlAAndSignKeys) {
  PArborixNode first = Row(0);
  Tree.SetChildCount(first, 2);
  Tree.KeyDown('A', {ssCtrl});
  EXPECT_EQ(Tree.SelectedCount(), 0);  // only with multi-selection
  Options({toMultiSelect});
  Tree.KeyDown('A', {ssCtrl});
  EXPECT_EQ(Tree.SelectedCount(), 20);
  Tree.SetFocusedNode(first);
  // The plus sign of the main keyboard works like the numeric pad's.
  Tree.KeyDown('+', {ssShift});
  EXPECT_TRUE(first->Has(vsExpanded));
  Tree.KeyDown(VK_SUBTRACT, {});
  EXPECT_FALSE(first->Has(vsExpanded));
  Tree.KeyDown(VK_RIGHT, {});
  EXPECT_TRUE(first->Has(vsExpanded));
  Tree.KeyDown(VK_LEFT, {});
  EXPECT_FALSE(first->Has(vsExpanded));
  // In right-to-left reading too: Right opens, Left closes.
  Tree.SetBiDiMode(bdRightToLeft);
  Tree.KeyDown(VK_RIGHT, {});
  EXPECT_TRUE(first->Has(vsExpanded));
  Tree.KeyDown(VK_LEFT, {});
  EXPECT_FALSE(first->Has(vsExpanded));
  Tree.SetBiDiMode(bdLeftToRight);
  // During an incremental search the sign is a search character instead.
  Tree.SetIncrementalSearch(isAll);
  Tree.KeyDown('x', {});
  Tree.KeyChar('x');
  EXPECT_TRUE(Tree.TreeStates().Contains(tsIncrementalSearching));
  Tree.KeyDown('+', {ssShift});
  EXPECT_FALSE(first->Has(vsExpanded));
}

// Ctrl with the sign keys works on the header or on every node: Ctrl+Add auto-fits the columns and
// Ctrl+Subtract restores their widths, unless Shift is held without the option that reverses the hot keys;
// then they expand or collapse every node.
TEST_F(TInputFixture, CtrlSignKeysFitColumnsOrExpandEverything) {
  for (int i = 0; i < 2; ++i) Tree.Header().Columns().Add();
  const PArborixNode parents[] = {Row(0), Row(2), Row(4)};
  for (PArborixNode p : parents) Tree.SetChildCount(p, 2);
  int fits = 0;
  Tree.OnStartOperation = [&](TArborixBaseTree*, TArborixOperationKind K) { fits += K == okAutoFitColumns; };
  auto expanded = [&] {
    int n = 0;
    for (PArborixNode r = Tree.GetFirst(); r; r = r->NextSibling) n += r->Has(vsExpanded);
    return n;
  };
  enum TEffect { ceFit, ceExpandAll, ceRestore, ceCollapseAll };
  struct TCase {
    const char* Name;
    uint16_t Key;
    TShiftState Shift;
    bool Reverse;  // toReverseFullExpandHotKey
    TEffect Effect;
  } cases[] = {
      {"ctrl+add", VK_ADD, {ssCtrl}, false, ceFit},
      {"ctrl+shift+add", VK_ADD, {ssCtrl, ssShift}, false, ceExpandAll},
      {"ctrl+add, reversed", VK_ADD, {ssCtrl}, true, ceFit},
      {"ctrl+shift+add, reversed", VK_ADD, {ssCtrl, ssShift}, true, ceFit},
      {"ctrl+subtract", VK_SUBTRACT, {ssCtrl}, false, ceRestore},
      {"ctrl+shift+subtract", VK_SUBTRACT, {ssCtrl, ssShift}, false, ceCollapseAll},
      {"ctrl+subtract, reversed", VK_SUBTRACT, {ssCtrl}, true, ceRestore},
      {"ctrl+shift+subtract, reversed", VK_SUBTRACT, {ssCtrl, ssShift}, true, ceRestore},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TArborixMiscOptions misc = Tree.TreeOptions().MiscOptions();
    Tree.TreeOptions().SetMiscOptions(c.Reverse ? misc + toReverseFullExpandHotKey
                                                : misc - TArborixMiscOptions{toReverseFullExpandHotKey});
    // Two of the three parents expanded, the first column widened from 100 to 170.
    Tree.FullCollapse(nullptr);
    Tree.ToggleNode(parents[0]);
    Tree.ToggleNode(parents[1]);
    ASSERT_EQ(expanded(), 2);
    TArborixColumn* first = Tree.Header().Columns()[0];
    first->SetWidth(100);
    first->SetWidth(170);
    fits = 0;
    Tree.KeyDown(c.Key, c.Shift);
    EXPECT_EQ(fits, c.Effect == ceFit ? 1 : 0);
    if (c.Effect != ceFit) {
      EXPECT_EQ(first->Width(), c.Effect == ceRestore ? 100 : 170);
    }
    EXPECT_EQ(expanded(), c.Effect == ceExpandAll ? 3 : c.Effect == ceCollapseAll ? 0 : 2);
  }
}

TEST_F(TInputFixture, SpaceChecksOnKeyUpAndAnotherKeyCancels) {
  Tree.TreeOptions().SetMiscOptions(Tree.TreeOptions().MiscOptions() + toCheckSupport);
  PArborixNode n = Row(0);
  Tree.SetCheckType(n, ctCheckBox);
  Tree.SetFocusedNode(n);
  Tree.KeyDown(VK_SPACE, {});
  EXPECT_EQ(n->CheckState, csUncheckedPressed);
  Tree.KeyUp(VK_SPACE, {});
  EXPECT_EQ(n->CheckState, csCheckedNormal);
  Tree.KeyDown(VK_SPACE, {});
  EXPECT_EQ(n->CheckState, csCheckedPressed);
  Tree.KeyDown(VK_DOWN, {});  // cancels
  EXPECT_EQ(n->CheckState, csCheckedNormal);
  Tree.KeyUp(VK_SPACE, {});
  EXPECT_EQ(n->CheckState, csCheckedNormal);
}

TEST_F(TInputFixture, WheelScrollsRowsOrColumns) {
  Tree.MouseWheel(-120, {});
  EXPECT_EQ(Tree.OffsetY(), -3 * 25);
  Tree.MouseWheel(120, {});
  EXPECT_EQ(Tree.OffsetY(), 0);
  Host.WheelLines = -1;  // a page per notch
  Tree.MouseWheel(-120, {});
  EXPECT_EQ(Tree.OffsetY(), -200);
  // With Shift the wheel scrolls sideways.
  Host.WheelLines = 3;
  for (int i = 0; i < 3; ++i) Tree.Header().Columns().Add()->SetWidth(200);
  Tree.MouseWheel(-120, {ssShift});
  EXPECT_EQ(Tree.OffsetY(), -200);
  EXPECT_LT(Tree.OffsetX(), 0);
  // The application hears of every notch first; one it handles scrolls nothing.
  std::vector<int32_t> heard;
  bool take = true;
  Tree.OnMouseWheel = [&](TArborixBaseTree*, TShiftState, int32_t Delta, TPoint, bool& Handled) {
    heard.push_back(Delta);
    Handled = take;
  };
  Tree.MouseWheel(120, {});
  EXPECT_EQ(Tree.OffsetY(), -200);
  take = false;
  Tree.MouseWheel(120, {});
  EXPECT_EQ(Tree.OffsetY(), -125);
  EXPECT_EQ(heard, (std::vector<int32_t>{120, 120}));
}

// Right and middle buttons: the button's state is held from press to release, the application hears of the
// press and the release either way, and only the button's select option makes a click select a row or a
// double click toggle it.
TEST_F(TInputFixture, RightAndMiddleButtonsFollowTheirSelectOptions) {
  PArborixNode parent = Row(2);
  Tree.SetChildCount(parent, 2);
  using TMessage = void (TArborixBaseTree::*)(const TArborixMouseMessage&);
  struct TCase {
    const char* Name;
    TMouseButton Button;
    TShiftState Keys;
    TArborixTreeState Down, Double;
    TMessage Press, Release, DoubleClick;
    TArborixSelectionOptions Option;
  } cases[] = {
      {"right",
       mbRight,
       {ssRight},
       tsRightButtonDown,
       tsRightDblClick,
       &TArborixBaseTree::RButtonDown,
       &TArborixBaseTree::RButtonUp,
       &TArborixBaseTree::RButtonDblClk,
       {toRightClickSelect}},
      {"middle",
       mbMiddle,
       {ssMiddle},
       tsMiddleButtonDown,
       tsMiddleDblClick,
       &TArborixBaseTree::MButtonDown,
       &TArborixBaseTree::MButtonUp,
       &TArborixBaseTree::MButtonDblClk,
       {toMiddleClickSelect}},
  };
  TArborixPopupMenu* none = nullptr;
  for (const TCase& c : cases) {
    for (const bool selects : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (selects ? " with its select option" : " without"));
      Options({}, {toRightClickSelect, toMiddleClickSelect});
      if (selects) Options(c.Option);
      Tree.ClearSelection();
      Tree.PopupMenu = none;
      std::vector<std::string> heard;
      bool heldWhilePressed = false, doubleWhileHandled = false;
      Tree.OnMouseDown = [&](TArborixBaseTree*, TMouseButton B, TShiftState, int32_t, int32_t) {
        heard.push_back(B == c.Button ? "down" : "down of another button");
        heldWhilePressed = Tree.TreeStates().Contains(c.Down);
      };
      Tree.OnMouseUp = [&](TArborixBaseTree*, TMouseButton B, TShiftState, int32_t, int32_t) {
        heard.push_back(B == c.Button ? "up" : "up of another button");
      };
      Tree.OnExpanding = [&](TArborixBaseTree*, PArborixNode, bool&) {
        doubleWhileHandled = Tree.TreeStates().Contains(c.Double);
      };
      TArborixMouseMessage m;
      m.X = 40;
      m.Y = 2 * 25 + 10;
      m.Keys = c.Keys;
      (Tree.*c.Press)(m);
      EXPECT_TRUE(Tree.TreeStates().Contains(c.Down));
      m.Keys = {};
      (Tree.*c.Release)(m);
      EXPECT_FALSE(Tree.TreeStates().Contains(c.Down));
      EXPECT_EQ(heard, (std::vector<std::string>{"down", "up"}));
      EXPECT_TRUE(heldWhilePressed);
      EXPECT_EQ(Tree.Selected(parent), selects);
      m.Keys = c.Keys;
      (Tree.*c.DoubleClick)(m);
      EXPECT_EQ(parent->Has(vsExpanded), selects);
      EXPECT_EQ(doubleWhileHandled, selects);
      EXPECT_FALSE(Tree.TreeStates().Contains(c.Double));
      if (parent->Has(vsExpanded)) Tree.ToggleNode(parent);
      Tree.OnMouseDown = nullptr;
      Tree.OnMouseUp = nullptr;
      Tree.OnExpanding = nullptr;
    }
  }
}

TEST_F(TInputFixture, ClicksSelectAndShiftClicksSelectRanges) {
  Options({toMultiSelect});
  Click(40, 2 * 25 + 10);
  EXPECT_EQ(Selected(), (std::vector<uint32_t>{2}));
  Click(40, 5 * 25 + 10, {ssShift});
  EXPECT_EQ(Selected(), (std::vector<uint32_t>{2, 3, 4, 5}));
  // Ctrl-click toggles a row; a Ctrl-click on a selected row deselects it.
  Click(40, 7 * 25 + 10, {ssCtrl});
  EXPECT_EQ(Selected(), (std::vector<uint32_t>{2, 3, 4, 5, 7}));
  Click(40, 3 * 25 + 10, {ssCtrl});
  EXPECT_EQ(Selected(), (std::vector<uint32_t>{2, 4, 5, 7}));
  // A plain click replaces the selection.
  Click(40, 1 * 25 + 10);
  EXPECT_EQ(Selected(), (std::vector<uint32_t>{1}));
}

TEST_F(TInputFixture, HitZonesInBothReadingOrders) {
  if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError();
  PArborixNode parent = Row(0);
  Tree.SetChildCount(parent, 1);
  Tree.TreeOptions().SetMiscOptions(Tree.TreeOptions().MiscOptions() + toCheckSupport);
  Tree.SetCheckType(parent, ctCheckBox);
  const int32_t textWidth = Tree.MeasureCellWidth(parent, NoColumn);
  // Left to right: margin 4, indent 18 (toShowRoot), check box 16 + 2, then the text.
  struct TCase {
    int32_t X;
    THitPosition Expected;
  } ltr[] = {
      {1, hiOnItemButton},        // within the last Indent pixels before the content
      {10, hiOnItemButtonExact},  // on the button itself
      {20, hiOnItemButtonExact},
      {25, hiOnItemCheckbox},  // margin 4 + indent 18, then the check box
      {38, hiOnItemCheckbox},
      {41, hiOnItemLabel},  // the text
      {40 + textWidth + 5, hiOnItemRight},
  };
  for (const TCase& c : ltr) {
    SCOPED_TRACE(c.X);
    THitInfo hit;
    Tree.GetHitTestInfoAt(c.X, 10, true, hit);
    EXPECT_EQ(hit.HitNode, parent);
    EXPECT_TRUE(hit.HitPositions.Contains(c.Expected)) << hit.HitPositions.Bits();
  }
  // Right to left mirrors the zones from the right edge.
  Tree.SetBiDiMode(bdRightToLeft);
  const int32_t w = 300;
  struct TCase rtl[] = {
      {w - 10, hiOnItemButtonExact},
      {w - 30, hiOnItemCheckbox},
      {w - 41 - 2, hiOnItemLabel},             // the text now ends at the check box
      {w - 40 - textWidth - 5, hiOnItemLeft},  // and starts textWidth further left
  };
  for (const TCase& c : rtl) {
    SCOPED_TRACE(c.X);
    THitInfo hit;
    Tree.GetHitTestInfoAt(c.X, 10, true, hit);
    EXPECT_TRUE(hit.HitPositions.Contains(c.Expected)) << hit.HitPositions.Bits();
  }
}

TEST_F(TInputFixture, ExpandButtonAndCheckBoxClicks) {
  PArborixNode parent = Row(0);
  Tree.SetChildCount(parent, 2);
  Click(10, 10);
  EXPECT_TRUE(parent->Has(vsExpanded));
  Tree.TreeOptions().SetMiscOptions(Tree.TreeOptions().MiscOptions() + toCheckSupport);
  Tree.SetCheckType(parent, ctTriStateCheckBox);
  const TCheckState order[] = {csCheckedNormal, csMixedNormal, csUncheckedNormal, csCheckedNormal};
  for (TCheckState expected : order) {
    Click(30, 10);
    EXPECT_EQ(parent->CheckState, expected);
  }
  // Pressed on one row, released over another: nothing changes, the box shows unpressed again.
  TArborixMouseMessage m;
  m.X = 30;
  m.Y = 10;
  m.Keys = {ssLeft};
  Tree.LButtonDown(m);
  EXPECT_EQ(parent->CheckState, csCheckedPressed);
  m.Y = 4 * 25 + 10;
  m.Keys = {};
  Tree.LButtonUp(m);
  EXPECT_EQ(parent->CheckState, csCheckedNormal);
}

TEST_F(TInputFixture, RubberBandSelectsRowsItCrosses) {
  Options({toMultiSelect}, {toSimpleDrawSelection});
  Options({toSimpleDrawSelection});
  TArborixMouseMessage m;
  m.X = 250;  // right of the texts: no label hit starts a rubber band
  m.Y = 2 * 25 + 5;
  m.Keys = {ssLeft};
  Tree.LButtonDown(m);
  EXPECT_TRUE(Tree.TreeStates().Contains(tsDrawSelPending));
  Tree.MouseMove({ssLeft}, 252, 2 * 25 + 7);  // inside the drag threshold
  EXPECT_TRUE(Tree.TreeStates().Contains(tsDrawSelPending));
  Tree.MouseMove({ssLeft}, 20, 5 * 25 + 5);
  EXPECT_TRUE(Tree.TreeStates().Contains(tsDrawSelecting));
  EXPECT_EQ(Selected(), (std::vector<uint32_t>{2, 3, 4, 5}));
  Tree.MouseMove({ssLeft}, 20, 3 * 25 + 5);
  EXPECT_EQ(Selected(), (std::vector<uint32_t>{2, 3}));
  m.Keys = {};
  m.Y = 3 * 25 + 5;
  Tree.LButtonUp(m);
  EXPECT_FALSE(Tree.IsMouseSelecting());
}

// A band over the part of a long text that flows into the empty cells after it selects the row, as a click
// there hits the label; a filled cell after the text, the option off or a right-to-left column stop the flow.
TEST_F(TInputFixture, RubberBandOverTextFlowingIntoEmptyCells) {
  if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError();
  TArborixColumns& cols = Tree.Header().Columns();
  for (int i = 0; i < 3; ++i) cols.Add()->SetWidth(100);
  Tree.SetRootNodeCount(5);
  std::string second;  // the text of every row's second cell
  Tree.OnGetText = [&](TArborixBaseTree*, PArborixNode N, TColumnIndex Column, TArborixTextType,
                       std::string& S) {
    S = Column == 1 ? second : Column == 2 ? "" : N->Index == 0 ? "A" : "Row " + std::string(60, 'W');
  };
  Options({toMultiSelect}, {toFullRowSelect, toSimpleDrawSelection});  // the band follows the texts
  ASSERT_GT(Tree.MeasureCellWidth(Row(1), 0), 300);  // the long texts run past the third column
  struct TCase {
    const char* Name;
    bool Span;
    const char* Second;
    TBiDiMode Reading;
    std::vector<uint32_t> Selected;
  } cases[] = {
      {"the texts flow over both empty cells", true, "", bdLeftToRight, {1, 2, 3}},
      {"without the option the texts end at their cells", false, "", bdLeftToRight, {}},
      {"a filled second cell stops the flow", true, "x", bdLeftToRight, {}},
      {"a right-to-left text never flows", true, "", bdRightToLeft, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TArborixAutoOptions autoOpts = Tree.TreeOptions().AutoOptions();
    Tree.TreeOptions().SetAutoOptions(c.Span ? autoOpts + toAutoSpanColumns : autoOpts - toAutoSpanColumns);
    second = c.Second;
    cols[0]->SetBiDiMode(c.Reading);
    Tree.ClearSelection();
    if (c.Reading == bdLeftToRight) {
      THitInfo hit;
      Tree.GetHitTestInfoAt(245, 2 * 25 + 10, true, hit);
      EXPECT_EQ(hit.HitPositions.Contains(hiOnItemLabel), !c.Selected.empty()) << hit.HitPositions.Bits();
    }
    // From the third cell of the short first row (no label there) down to the fourth row.
    TArborixMouseMessage m;
    m.X = 250;
    m.Y = 10;
    m.Keys = {ssLeft};
    Tree.LButtonDown(m);
    ASSERT_TRUE(Tree.TreeStates().Contains(tsDrawSelPending));
    Tree.MouseMove({ssLeft}, 240, 3 * 25 + 10);
    ASSERT_TRUE(Tree.TreeStates().Contains(tsDrawSelecting));
    EXPECT_EQ(Selected(), c.Selected);
    m.Keys = {};
    m.X = 240;
    m.Y = 3 * 25 + 10;
    Tree.LButtonUp(m);
  }
}

TEST_F(TInputFixture, RowSplitterResizesRowsInFixedColumns) {
  auto& misc = Tree.TreeOptions();
  misc.SetMiscOptions(misc.MiscOptions() + toNodeHeightResize);
  TArborixColumn* c = Tree.Header().Columns().Add();
  c->SetWidth(150);
  c->SetFixed(true);
  Tree.Header().Columns().Add()->SetWidth(150);
  TArborixMouseMessage m;
  m.X = 40;
  m.Y = 25 - 2;  // the lower splitter of row 0
  m.Keys = {ssLeft};
  Tree.LButtonDown(m);
  EXPECT_TRUE(Tree.TreeStates().Contains(tsNodeHeightTrackPending));
  Tree.MouseMove({ssLeft}, 40, 40);
  EXPECT_EQ(Row(0)->NodeHeight, 40);
  Tree.MouseMove({ssLeft}, 40, -30);  // never below one pixel
  EXPECT_EQ(Row(0)->NodeHeight, 1);
  m.Keys = {};
  Tree.LButtonUp(m);
  // In a scrolling column the splitter does nothing.
  m.X = 200;
  m.Y = 1 + 2 * 25 - 2;
  m.Keys = {ssLeft};
  Tree.LButtonDown(m);
  EXPECT_FALSE(Tree.TreeStates().Contains(tsNodeHeightTrackPending));
}

TEST_F(TInputFixture, RowDragStartsBeyondTheThresholdAndDrops) {
  Tree.DragMode = dmAutomatic;
  // Full-row selection drags rows only with full-row dragging (as the program's drag-reorder tables set).
  Tree.TreeOptions().SetMiscOptions(Tree.TreeOptions().MiscOptions() + toFullRowDrag);
  Tree.TreeOptions().SetPaintOptions(Tree.TreeOptions().PaintOptions() - toShowDropmark);
  PArborixNode dragged = nullptr, target = nullptr;
  TDropMode mode = dmNowhere;
  Tree.OnDragOver = [](TArborixBaseTree*, void*, TShiftState, int32_t, TPoint, TDropMode, bool& Accept) {
    Accept = true;
  };
  Tree.OnDragDrop = [&](TArborixBaseTree* T, void*, TShiftState, TPoint, TDropMode Mode) {
    dragged = T->FocusedNode();
    target = T->DropTargetNode();
    mode = Mode;
  };
  TArborixMouseMessage m;
  m.X = 40;
  m.Y = 25 + 10;
  m.Keys = {ssLeft};
  Tree.LButtonDown(m);
  EXPECT_TRUE(Tree.TreeStates().Contains(tsDragPending));
  Tree.MouseMove({ssLeft}, 42, 25 + 12);  // inside the threshold
  EXPECT_FALSE(Tree.TreeStates().Contains(tsDragging));
  Tree.MouseMove({ssLeft}, 40, 4 * 25 + 10);
  EXPECT_TRUE(Tree.TreeStates().Contains(tsDragging));
  EXPECT_EQ(Tree.DropTargetNode(), Row(4));
  m.Y = 4 * 25 + 10;
  m.Keys = {};
  Tree.LButtonUp(m);
  EXPECT_EQ(dragged, Row(1));
  EXPECT_EQ(target, Row(4));
  EXPECT_EQ(mode, dmOnNode);
  EXPECT_FALSE(Tree.TreeStates().Contains(tsDragging));
}

TEST_F(TInputFixture, ADropEndsThePressLikeAnyRelease) {
  Options({toMultiSelect});
  Tree.DragMode = dmAutomatic;
  Tree.TreeOptions().SetMiscOptions(Tree.TreeOptions().MiscOptions() + toFullRowDrag);
  int clicks = 0;
  Tree.OnNodeClick = [&](TArborixBaseTree*, const THitInfo&) { ++clicks; };
  Click(40, 10);
  ASSERT_EQ(Selected(), std::vector<uint32_t>{0});
  clicks = 0;
  // Ctrl+press on a row that may become a drag: the toggle waits for the release.
  TArborixMouseMessage m;
  m.X = 40;
  m.Y = 25 + 10;
  m.Keys = {ssLeft, ssCtrl};
  Tree.LButtonDown(m);
  ASSERT_TRUE(Tree.TreeStates().Contains(tsToggleFocusedSelection));
  Tree.MouseMove({ssLeft, ssCtrl}, 40, 4 * 25 + 10);
  ASSERT_TRUE(Tree.TreeStates().Contains(tsDragging));
  m.Y = 4 * 25 + 10;
  m.Keys = {ssCtrl};
  Tree.LButtonUp(m);
  EXPECT_FALSE(Tree.TreeStates().Contains(tsDragging));
  EXPECT_FALSE(Tree.TreeStates().Contains(tsToggleFocusedSelection));
  EXPECT_EQ(clicks, 1);
  // The next plain click on the dragged row selects it alone (no toggle left over from the drag).
  Click(40, 25 + 10);
  EXPECT_EQ(Selected(), std::vector<uint32_t>{1});
}

TEST_F(TInputFixture, IncrementalSearchUsesTheTypedCharacter) {
  Tree.SetIncrementalSearch(isAll);
  Texts = {{Row(0), "Alpha"},
           {Row(1), "alpha"},
           {Row(2), "XAlpha"},
           {Row(3), "Ärger"},
           {Row(4), "\xC3\x84pfel"},
           {Row(5), "Alpine"},
           {Row(6), "\xD0\x96\xD1\x83\xD0\xBA"}};  // Жук
  auto type = [&](char32_t C) {
    // Letters arrive as their upper-case virtual keys.
    const char32_t key = C >= 'a' && C <= 'z' ? C - 32 : C;
    Tree.KeyDown(static_cast<uint16_t>(key < 128 ? key : 0x41), {});
    Tree.KeyChar(C);
  };
  type('A');
  type('l');
  EXPECT_EQ(Tree.FocusedNode(), Row(0));
  EXPECT_EQ(Tree.SearchBuffer(), "Al");
  type('p');
  type('i');
  EXPECT_EQ(Tree.FocusedNode(), Row(5));
  // A letter no row starts with beeps and changes nothing.
  const int beeps = Host.Beeps;
  type('q');
  EXPECT_EQ(Host.Beeps, beeps + 1);
  EXPECT_EQ(Tree.FocusedNode(), Row(5));
  EXPECT_EQ(Tree.SearchBuffer(), "Alpi");
  // The search ends with its timer; a Cyrillic letter is searched as itself, not as a byte of it.
  ASSERT_TRUE(Host.FireTimer(SearchTimer));
  EXPECT_TRUE(Tree.SearchBuffer().empty());
  type(U'\u0416');
  EXPECT_EQ(Tree.FocusedNode(), Row(6));
  Host.FireTimer(SearchTimer);
  type(U'\u00C4');
  EXPECT_EQ(Tree.FocusedNode(), Row(3));
  type(U'p');
  EXPECT_EQ(Tree.FocusedNode(), Row(4));
  // Backspace shortens the buffer and searches backwards.
  type(8);
  EXPECT_EQ(Tree.SearchBuffer(), "\xC3\x84");
}

TEST_F(TInputFixture, TooltipShowsOnlyOverACutOffText) {
  if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError();
  Tree.TreeOptions().SetPaintOptions(Tree.TreeOptions().PaintOptions() - toShowRoot);
  Tree.Header().Columns().Add()->SetWidth(120);
  Tree.Header().Columns().Add()->SetWidth(150);
  Texts = {{Row(1), "a rather long host name that is cut off"}};
  Tree.InvalidateNode(Row(1));  // the text changed: its measured width goes
  TArborixHintInfo info;
  info.CursorPos = TPoint{30, 25 + 10};
  Tree.HintShow(info);
  EXPECT_TRUE(info.Show);
  EXPECT_EQ(info.HintText, "a rather long host name that is cut off");
  EXPECT_TRUE(Tree.TreeStates().Contains(tsHint));
  // While another program is active no hint shows, unless the tree has the focus.
  Host.AppActive = false;
  for (const bool focused : {false, true}) {
    SCOPED_TRACE(focused ? "focused" : "not focused");
    Host.HasFocus = focused;
    Tree.LastHintRect = TRect{};
    TArborixHintInfo inactive;
    inactive.CursorPos = info.CursorPos;
    Tree.HintShow(inactive);
    EXPECT_EQ(inactive.Show, focused);
  }
  Host.AppActive = true;
  Tree.LastHintRect = TRect{};
  TArborixHintInfo plain;
  plain.CursorPos = TPoint{30, 2 * 25 + 10};  // "Row 2" fits
  Tree.HintShow(plain);
  EXPECT_FALSE(plain.Show);
}

// Asks the tree for a hint at a client point, forgetting the previous hint area first.
TArborixHintInfo HintAt(TArborixBaseTree& Tree, int32_t X, int32_t Y) {
  Tree.LastHintRect = TRect{};
  TArborixHintInfo info;
  info.CursorPos = TPoint{X, Y};
  Tree.HintShow(info);
  return info;
}

// A tree of three rows in a 300 × 200 window with its own hint, in a hint mode.
template <typename TTree>
struct THintTree {
  THintTree(TArborixHintMode Mode, const std::string& Hint) {
    Host.Attach(Tree);
    Tree.SetRootNodeCount(3);
    Tree.Hint = Hint;
    Tree.HintMode = Mode;
  }
  TTree Tree;
  TFakeHost Host{300, 200};
};

// Which text each hint mode shows over a row and over the empty area below the rows.
TEST(TArborixHints, EachModeShowsItsOwnText) {
  struct TCase {
    TArborixHintMode Mode;
    bool OverRow;
    bool Show;
    const char* Text;
  } cases[] = {
      {hmDefault, true, true, "Ping tree"},  // the short form, wherever asked
      {hmDefault, false, true, "Ping tree"},
      {hmHint, true, true, "Ping tree|Shows every monitor"},
      {hmHint, false, false, ""},
      {hmHintAndDefault, true, true, "Ping tree|Shows every monitor"},
      {hmHintAndDefault, false, true, "Ping tree|Shows every monitor"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.Mode) << (c.OverRow ? " over a row" : " below"));
    THintTree<TArborixBaseTree> h(c.Mode, "Ping tree|Shows every monitor");
    TArborixBaseTree& tree = h.Tree;
    const TArborixHintInfo info = HintAt(tree, 30, c.OverRow ? 25 + 10 : 190);
    EXPECT_EQ(info.Show, c.Show);
    if (c.Show) {
      EXPECT_EQ(info.HintText, c.Text);
    }
    EXPECT_EQ(tree.TreeStates().Contains(tsHint), c.Show);
  }
  // Without a hint of its own the default mode shows nothing.
  THintTree<TArborixBaseTree> none(hmDefault, "");
  EXPECT_FALSE(HintAt(none.Tree, 30, 35).Show);
}

// Right of the last column a row has no cell: that is no node for the hint, so only the control's own hint of
// hmHintAndDefault shows there, for the whole client area.
TEST(TArborixHints, RightOfTheColumnsIsNoNode) {
  for (const TArborixHintMode mode : {hmHint, hmHintAndDefault}) {
    SCOPED_TRACE(int(mode));
    THintTree<TArborixBaseTree> h(mode, "Ping tree");
    TArborixBaseTree& tree = h.Tree;
    tree.Header().Columns().Add()->SetWidth(100);
    tree.Header().Columns().Add()->SetWidth(80);
    ASSERT_TRUE(HintAt(tree, 30, 25 + 10).Show);
    const TArborixHintInfo info = HintAt(tree, 250, 25 + 10);
    EXPECT_EQ(info.Show, mode == hmHintAndDefault);
    if (info.Show) {
      EXPECT_EQ(info.HintText, "Ping tree");
      EXPECT_EQ(info.CursorRect, tree.GetClientRect());
    }
  }
}

// A string tree's OnGetHint gives the text of a node's hint and may force it onto several lines.
TEST(TArborixHints, TheStringTreeAsksOnGetHint) {
  THintTree<TArborixStringTree> h(hmHint, "Ping tree");
  TArborixStringTree& tree = h.Tree;
  tree.OnGetHint = [](TArborixBaseTree*, PArborixNode N, TColumnIndex, TArborixTooltipLineBreakStyle& Style,
                      std::string& Text) {
    Text = "row " + std::to_string(N->Index) + " of " + Text;
    if (N->Index == 2) Style = hlbForceMultiLine;
  };
  TArborixHintInfo info = HintAt(tree, 30, 25 + 10);
  ASSERT_TRUE(info.Show);
  EXPECT_EQ(info.HintText, "row 1 of Ping tree");
  EXPECT_EQ(info.Data.LineBreakStyle, hlbDefault);
  info = HintAt(tree, 30, 2 * 25 + 10);
  EXPECT_EQ(info.HintText, "row 2 of Ping tree");
  EXPECT_EQ(info.Data.LineBreakStyle, hlbForceMultiLine);
  EXPECT_GT(info.HintMaxWidth, 0);
}

// A draw tree's hints are owner-drawn: they need a size, and OnGetHint is asked only for a text hint.
TEST(TArborixHints, TheDrawTreeOwnerDrawsItsHints) {
  THintTree<TArborixDrawTree> h(hmHint, "Ping tree");
  TArborixDrawTree& tree = h.Tree;
  int asked = 0;
  tree.OnGetHint = [&](TArborixBaseTree*, PArborixNode, TColumnIndex, TArborixTooltipLineBreakStyle&,
                       std::string& Text) {
    ++asked;
    Text = "text hint";
  };
  EXPECT_FALSE(HintAt(tree, 30, 35).Show);  // no size: no owner-drawn hint
  tree.OnGetHintSize = [](TArborixBaseTree*, PArborixNode, TColumnIndex, TRect& R) {
    R = TRect{0, 0, 80, 30};
  };
  TArborixHintInfo info = HintAt(tree, 30, 35);
  EXPECT_TRUE(info.Show);
  EXPECT_EQ(info.Data.HintKind, vhkOwnerDraw);
  EXPECT_EQ(info.Data.HintRect, (TRect{0, 0, 80, 30}));
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(info.HintText, "Ping tree");
  tree.OnGetHintKind = [](TArborixBaseTree*, PArborixNode, TColumnIndex, TArborixHintKind& K) {
    K = vhkText;
  };
  info = HintAt(tree, 30, 35);
  EXPECT_TRUE(info.Show);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(info.HintText, "text hint");
}

// The draw tree paints each cell through OnDrawNode and takes widths and margins from its own events.
TEST(TArborixDrawTree, CellsWidthsAndMarginsComeFromItsEvents) {
  TArborixDrawTree tree;
  EXPECT_EQ(tree.MeasureCellWidth(nullptr, NoColumn), 2 * tree.TextMargin());
  EXPECT_EQ(tree.GetCellContentMargin(nullptr, NoColumn, MarginAllSides), TPoint{});
  tree.OnGetNodeWidth = [](TArborixBaseTree*, TLumoraDrawingCanvas&, PArborixNode, TColumnIndex C,
                           int32_t& W) { W = 40 + C; };
  tree.OnGetCellContentMargin = [](TArborixBaseTree*, TLumoraDrawingCanvas&, PArborixNode, TColumnIndex,
                                   TArborixCellContentMarginType Type, TPoint& M) {
    M = Type == MarginTopLeft ? TPoint{3, 2} : TPoint{6, 4};
  };
  EXPECT_EQ(tree.MeasureCellWidth(nullptr, 2), 42);
  EXPECT_EQ(tree.GetCellContentMargin(nullptr, 0, MarginTopLeft), (TPoint{3, 2}));
  EXPECT_EQ(tree.GetCellContentMargin(nullptr, 0, MarginAllSides), (TPoint{6, 4}));
}

}  // namespace

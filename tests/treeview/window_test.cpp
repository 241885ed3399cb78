// The tree in a real window of the widget library under Xvfb, driven by XTest like a person would: arrow
// keys, Page Down, Home and End, clicks and a shift-click range, a header drag that resizes a column, a wheel
// notch, a hint over a cut-off cell, and a Ctrl-double-click (GTK's extra press must not toggle twice).
#ifdef PULSARIN_HAVE_WX
#include "tests/support/gui/gui_session.h"
#include "tests/support/test_fonts.h"
#include "treeview/string_tree.h"
#include "treeview/wx/tree_window.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <functional>
#include <map>

// Xlib's macros (None, Bool, Status …) come last, after everything that uses those names.
#include <X11/keysym.h>

namespace {

const char* kLongText = "a-very-long-host-name-that-does-not-fit.example.test";

std::string Rgb(const wxColour& C) {
  return std::to_string(C.Red()) + "," + std::to_string(C.Green()) + "," + std::to_string(C.Blue());
}

// Real input on the tree window through the GUI test session, with the pauses a person's input has.
class TDriver {
 public:
  explicit TDriver(TArborixTreeWindow* Window) : Window_(Window) {}

  // Lets the toolkit handle what is pending for a while.
  void Pump(int Milliseconds = 60) { TGuiSession::Get().Pump(Milliseconds); }
  void Move(int X, int Y) {
    TGuiSession::Get().MoveTo(Window_, X, Y);
    Pump(40);
  }
  void Button(int B, bool Down) {
    if (Down)
      TGuiSession::Get().Press(B);
    else
      TGuiSession::Get().Release(B);
    Pump(40);
  }
  void Click(int X, int Y) {
    Move(X, Y);
    Button(1, true);
    Button(1, false);
    Pump(60);
  }
  void Key(unsigned long Sym, bool Down) {
    if (Down)
      TGuiSession::Get().KeyDown(Sym);
    else
      TGuiSession::Get().KeyUp(Sym);
    Pump(30);
  }
  void Press(unsigned long Sym) {
    Key(Sym, true);
    Key(Sym, false);
    Pump(30);
  }
  // The window's pixel at a client point, read back from the X server.
  wxColour Pixel(int X, int Y) {
    Pump(120);
    const TTestImage shot = TGuiSession::Get().Grab(Window_);
    if (X < 0 || Y < 0 || X >= shot.Width || Y >= shot.Height) return wxColour();
    const uint8_t* p = shot.Pixel(X, Y);
    return wxColour(p[0], p[1], p[2]);
  }

 private:
  wxWindow* Window_;
};

// A frame holding a string tree in its window, filling it (the frame is not shown yet).
struct TTreeFrame {
  TTreeFrame(const char* Title, const wxPoint& Pos, const wxSize& Size) {
    Frame = new wxFrame(nullptr, wxID_ANY, Title, Pos, Size);
    Window = new TArborixTreeWindow(Frame, std::make_unique<TArborixStringTree>());
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(Window, 1, wxEXPAND);
    Frame->SetSizer(sizer);
  }
  TArborixStringTree& Tree() { return static_cast<TArborixStringTree&>(Window->Tree()); }
  wxFrame* Frame;
  TArborixTreeWindow* Window;
};

}  // namespace

TEST(TArborixTreeWindow, APersonCanUseTheTree) {
  if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError();
  TGuiSession& session = TGuiSession::Get();
  if (!session.Ok()) GTEST_SKIP() << session.Error();
  {
    TTreeFrame made("tree", wxPoint(0, 0), wxSize(420, 320));
    wxFrame* frame = made.Frame;
    TArborixTreeWindow* window = made.Window;
    TArborixStringTree& tree = made.Tree();
    for (const char* caption : {"Host", "Address"}) {
      TArborixColumn* c = tree.Header().Columns().Add();
      c->SetText(caption);
      c->SetWidth(150);
    }
    tree.Header().SetOptions(tree.Header().Options() + hoVisible);
    tree.StringTreeOptions().SetSelectionOptions(tree.StringTreeOptions().SelectionOptions() + toMultiSelect);
    tree.OnGetText = [](TArborixBaseTree*, PArborixNode N, TColumnIndex C, TArborixTextType, std::string& S) {
      if (C == 1)
        S = "10.0.0." + std::to_string(N->Index);
      else
        S = N->Index == 3 ? kLongText : "Row " + std::to_string(N->Index);
    };
    tree.SetRootNodeCount(40);
    ASSERT_TRUE(session.ShowAndWait(frame));
    window->SetFocus();
    TDriver d(window);
    d.Pump(400);
    const int header = tree.Header().Height();
    auto rowY = [&](int Row) { return header + Row * 25 + 12 + tree.OffsetY(); };
    auto focused = [&] { return tree.FocusedNode() ? static_cast<int>(tree.FocusedNode()->Index) : -1; };
    auto selected = [&] {
      std::vector<uint32_t> v;
      for (PArborixNode n : tree.GetSortedSelection(false)) v.push_back(n->Index);
      return v;
    };

    // A click selects and focuses the row, painted in the highlight colour.
    d.Click(60, rowY(2));
    EXPECT_EQ(focused(), 2);
    EXPECT_EQ(selected(), (std::vector<uint32_t>{2}));
    const std::string highlight = Rgb(d.Pixel(250, rowY(2)));
    EXPECT_EQ(highlight, "0,120,215");
    EXPECT_EQ(Rgb(d.Pixel(250, rowY(5))), "255,255,255");

    // Arrow keys, Page Down, End and Home.
    d.Press(XK_Down);
    d.Press(XK_Down);
    EXPECT_EQ(focused(), 4);
    EXPECT_EQ(selected(), (std::vector<uint32_t>{4}));
    EXPECT_EQ(Rgb(d.Pixel(250, rowY(4))), highlight);
    d.Press(XK_Page_Down);
    EXPECT_GT(focused(), 10);
    const TRect pageRow = tree.GetDisplayRect(tree.FocusedNode(), NoColumn, false);
    EXPECT_LE(pageRow.Bottom, tree.ClientHeight() + header);
    d.Press(XK_End);
    EXPECT_EQ(focused(), 39);
    EXPECT_LT(tree.OffsetY(), 0);
    EXPECT_EQ(tree.GetDisplayRect(tree.FocusedNode(), NoColumn, false).Bottom, tree.ClientHeight() + header);
    d.Press(XK_Home);
    EXPECT_EQ(focused(), 0);
    EXPECT_EQ(tree.OffsetY(), 0);

    // Click and shift-click: a range.
    d.Click(60, rowY(1));
    d.Key(XK_Shift_L, true);
    d.Click(60, rowY(4));
    d.Key(XK_Shift_L, false);
    EXPECT_EQ(selected(), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(Rgb(d.Pixel(250, rowY(3))), highlight);

    // A header drag resizes the first column.
    d.Move(149, 12);
    d.Button(1, true);
    d.Move(170, 12);
    d.Move(200, 12);
    d.Button(1, false);
    d.Pump(100);
    EXPECT_EQ(tree.Header().Columns()[0]->Width(), 200);

    // A wheel notch scrolls three rows.
    d.Move(100, rowY(6));
    d.Button(5, true);
    d.Button(5, false);
    EXPECT_EQ(tree.OffsetY(), -75);
    d.Button(4, true);
    d.Button(4, false);
    EXPECT_EQ(tree.OffsetY(), 0);

    // A hint over the cut-off host name shows the whole text.
    tree.Header().Columns()[0]->SetWidth(150);
    d.Move(40, rowY(3));
    d.Move(42, rowY(3));
    d.Pump(900);
    EXPECT_NE(window->ShownHint(), nullptr);
    if (window->ShownHint()) {
      EXPECT_EQ(window->ShownHint()->HintData().HintText, kLongText);
    }
    d.Move(40, rowY(8));
    d.Pump(100);
    EXPECT_EQ(window->ShownHint(), nullptr);

    // Ctrl and a double click on an unselected row: it is toggled once, not twice.
    d.Click(60, rowY(1));
    d.Key(XK_Control_L, true);
    d.Move(60, rowY(6));
    d.Button(1, true);
    d.Button(1, false);
    d.Button(1, true);
    d.Button(1, false);
    d.Key(XK_Control_L, false);
    d.Pump(100);
    EXPECT_TRUE(tree.Selected(tree.GetFirst() ? [&] {
      PArborixNode n = tree.GetFirst();
      for (int i = 0; i < 6; ++i) n = tree.GetNext(n);
      return n;
    }()
                                              : nullptr));
    frame->Destroy();
    d.Pump(100);
  }
}

// The hint's rectangle and place: measured in the hinted column's alignment and reading order (the tree's
// without a column), in the cell's own font for a tooltip (as OnPaintText leaves it) and the desktop's hint
// font otherwise. A left-to-right hint never starts left of the tree; a right-to-left tooltip ends at the
// hinted area's right edge and another right-to-left hint opens to the left; a tooltip as wide as the tree
// stays where it is.
TEST(TArborixTreeWindow, TheHintRectangleFollowsTheColumnAndTheFont) {
  if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError();
  TGuiSession& session = TGuiSession::Get();
  if (!session.Ok()) GTEST_SKIP() << session.Error();
  TTreeFrame made("tree hints", wxPoint(60, 50), wxSize(420, 240));
  wxFrame* frame = made.Frame;
  TArborixTreeWindow* window = made.Window;
  TArborixStringTree& tree = made.Tree();
  TArborixColumns& columns = tree.Header().Columns();
  for (int i = 0; i < 3; ++i) columns.Add()->SetWidth(130);
  columns[1]->SetAlignment(taRightJustify);
  columns[2]->SetBiDiMode(bdRightToLeft);
  tree.OnGetText = [](TArborixBaseTree*, PArborixNode, TColumnIndex, TArborixTextType, std::string& S) {
    S = "cell";
  };
  // The application draws column 2 in a bold font twice the size.
  tree.OnPaintText = [](TArborixBaseTree*, TLumoraDrawingCanvas& Canvas, PArborixNode, TColumnIndex Column,
                        TArborixTextType) {
    if (Column != 2) return;
    Canvas.Font().Size *= 2;
    Canvas.Font().Style |= dfsBold;
  };
  tree.SetRootNodeCount(3);
  ASSERT_TRUE(session.ShowAndWait(frame));
  auto* hint = new TArborixHintWindow(window);
  const TPoint origin = window->ClientToScreen(TPoint{0, 0});
  ASSERT_GT(origin.X, 40);

  EXPECT_EQ(hint->CalcHintRect(0, nullptr), TRect{});
  TArborixHintData data;
  data.Tree = &tree;
  data.Node = tree.GetFirst();
  data.HintKind = vhkOwnerDraw;
  data.HintRect = TRect{0, 0, 77, 33};
  EXPECT_EQ(hint->CalcHintRect(0, &data), data.HintRect);
  data.HintKind = vhkText;
  data.HintText = "some hint";

  // The rectangle and the chosen text settings per column and mode; Info's x as given and as placed.
  struct TCase {
    const char* Name;
    TColumnIndex Column;
    TArborixHintMode Mode;
    TAlignment Alignment;
    TBiDiMode BiDiMode;
    int32_t X;                                       // the hint's x, from the tree's client origin
    std::function<int32_t(const TRect& R)> PlacedX;  // where it goes
  };
  const TRect cursor{260, 30, 330, 55};
  const TCase cases[] = {
      {"left to right, left of the tree", 0, hmTooltip, taLeftJustify, bdLeftToRight, -50,
       [](const TRect&) { return 0; }},
      {"right-aligned column", 1, hmTooltip, taRightJustify, bdLeftToRight, 10,
       [](const TRect&) { return 10; }},
      {"right to left tooltip: ends at the cell's right", 2, hmTooltip, taLeftJustify, bdRightToLeft, 0,
       [&](const TRect& R) { return cursor.Right - R.Width(); }},
      {"right to left hint: opens to the left", 2, hmHint, taLeftJustify, bdRightToLeft, 300,
       [](const TRect& R) { return 300 - (R.Width() - 20); }},
      {"without a column: the tree's settings", NoColumn, hmHint, taLeftJustify, bdLeftToRight, 5,
       [](const TRect&) { return 5; }},
  };
  std::map<std::string, TRect> rects;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    tree.HintMode = c.Mode;
    data.Column = c.Column;
    TArborixHintInfo info;
    info.CursorRect = cursor;
    info.HintPos = TPoint{origin.X + c.X, origin.Y + 40};
    const TRect r = hint->CalcHintRect(0, &data, &info);
    rects[c.Name] = r;
    EXPECT_EQ(hint->TextAlignment(), c.Alignment);
    EXPECT_EQ(hint->TextBiDiMode(), c.BiDiMode);
    EXPECT_EQ(hint->TextFont().Color, clInfoText);
    EXPECT_EQ(info.HintPos.X - origin.X, c.PlacedX(r));
    EXPECT_EQ(info.HintPos.Y, origin.Y + 40);
  }
  // The tooltip of column 2 is measured in the application's larger font; a hint of the same column in the
  // desktop's hint font, as any other hint.
  const TRect plain = rects["right-aligned column"];
  const TRect big = rects["right to left tooltip: ends at the cell's right"];
  ASSERT_LT(big.Width(), cursor.Right);
  EXPECT_GT(big.Width(), plain.Width() * 3 / 2);
  EXPECT_GT(big.Height(), plain.Height() * 3 / 2);
  EXPECT_EQ(rects["right to left hint: opens to the left"], rects["without a column: the tree's settings"]);
  tree.HintMode = hmHint;
  data.Column = 0;
  hint->CalcHintRect(0, &data);
  EXPECT_EQ(hint->TextFont().Name,
            wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetFaceName().utf8_string());

  // A tooltip at least as wide as the tree stays where it was asked for, even left of the tree.
  tree.HintMode = hmTooltip;
  data.HintText = std::string(200, 'W');
  TArborixHintInfo wide;
  wide.HintPos = TPoint{origin.X - 30, origin.Y};
  const TRect r = hint->CalcHintRect(0, &data, &wide);
  ASSERT_GE(r.Width(), window->ControlWidth());
  EXPECT_EQ(wide.HintPos.X, origin.X - 30);
  hint->Destroy();
  frame->Destroy();
  session.Pump(100);
}

TEST(TArborixTreeWindow, ShiftEqualsOnTheMainKeyboardExpandsLikePlus) {
  if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError();
  TGuiSession& session = TGuiSession::Get();
  if (!session.Ok()) GTEST_SKIP() << session.Error();
  ASSERT_TRUE(session.SetLayout("us"));
  TTreeFrame made("tree keys", wxPoint(0, 0), wxSize(320, 240));
  wxFrame* frame = made.Frame;
  TArborixTreeWindow* window = made.Window;
  TArborixStringTree& tree = made.Tree();
  tree.OnGetText = [](TArborixBaseTree*, PArborixNode N, TColumnIndex, TArborixTextType, std::string& S) {
    S = "Row " + std::to_string(N->Index);
  };
  tree.SetRootNodeCount(3);
  PArborixNode first = tree.GetFirst();
  ASSERT_NE(first, nullptr);
  tree.SetChildCount(first, 2);
  tree.SetChildCount(tree.GetNext(first, false), 2);
  ASSERT_TRUE(session.ShowAndWait(frame));
  window->SetFocus();
  tree.SetFocusedNode(first);
  TDriver d(window);
  d.Pump(200);
  // Shift+= types "+": the focused node opens (and no incremental search for "+" begins).
  d.Key(XK_Shift_L, true);
  d.Press(XK_equal);
  d.Key(XK_Shift_L, false);
  EXPECT_TRUE(session.WaitUntil([&] { return tree.Expanded(first); }));
  EXPECT_EQ(tree.FocusedNode(), first);
  // "-" on the main keyboard closes it again.
  d.Press(XK_minus);
  EXPECT_TRUE(session.WaitUntil([&] { return !tree.Expanded(first); }));
  frame->Destroy();
  d.Pump(100);
}

// A tree window that keeps what the screen showed after the first frame of a toggle animation.
class TFirstFrameWindow : public TArborixTreeWindow {
 public:
  using TArborixTreeWindow::TArborixTreeWindow;
  void UpdateWindow() override {
    TArborixTreeWindow::UpdateWindow();
    if (!Grabbed && Tree().TreeStates().Contains(tsInAnimation)) {
      Shot = TGuiSession::Get().Grab(this);
      Grabbed = true;
    }
  }
  bool Grabbed = false;
  TTestImage Shot;
};

// The strip an expanding node's animation uncovers shows each column's colour (the tree's for a column that
// takes its parent's) from the first frame on.
TEST(TArborixTreeWindow, TheToggleAnimationUncoversTheColumnColours) {
  if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError();
  TGuiSession& session = TGuiSession::Get();
  if (!session.Ok()) GTEST_SKIP() << session.Error();
  wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "tree animation", wxPoint(0, 0), wxSize(320, 300));
  auto* window = new TFirstFrameWindow(frame, std::make_unique<TArborixStringTree>());
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(window, 1, wxEXPAND);
  frame->SetSizer(sizer);
  auto& tree = static_cast<TArborixStringTree&>(window->Tree());
  tree.SetColor(0x00FF00);  // green
  TArborixColumn* first = tree.Header().Columns().Add();
  first->SetWidth(120);
  first->SetColor(0x0000FF);  // red
  tree.Header().Columns().Add()->SetWidth(120);
  tree.OnGetText = [](TArborixBaseTree*, PArborixNode, TColumnIndex, TArborixTextType, std::string& S) {
    S.clear();
  };
  tree.SetAnimationDuration(400);
  tree.SetRootNodeCount(8);
  PArborixNode second = tree.GetFirst()->NextSibling;
  tree.SetChildCount(second, 3);
  ASSERT_TRUE(session.ShowAndWait(frame));
  TDriver d(window);
  d.Pump(200);
  tree.ToggleNode(second);
  ASSERT_TRUE(window->Grabbed);
  // The rows below the expanded one slid down: the top line of their band is the uncovered strip.
  const int y = 2 * 25;
  auto rgb = [&](int X) {
    const uint8_t* p = window->Shot.Pixel(X, y);
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
  };
  EXPECT_EQ(rgb(60), "255,0,0");
  EXPECT_EQ(rgb(180), "0,255,0");
  frame->Destroy();
  d.Pump(100);
}
#endif

// The state switch in a real window under Xvfb, clicked through XTest and read back from the X server.
#include "gui/state_switch.h"

#include "render/view/wx/actions.h"
#include "tests/gui/wx_test_app.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/settings.h>

#include <stdexcept>

namespace {

// A window that counts the left clicks it gets. Events reach the application in the order they were sent,
// so once a click on it has arrived, every click sent before has been handled too.
class TSentinel : public wxWindow {
 public:
  explicit TSentinel(wxWindow* Parent) : wxWindow(Parent, wxID_ANY, wxPoint(10, 100), wxSize(50, 30)) {
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { ++Clicks; });
  }
  int Clicks = 0;
};

bool Near(const wxColour& A, const wxColour& B, int Tol = 8) {
  return std::abs(A.Red() - B.Red()) <= Tol && std::abs(A.Green() - B.Green()) <= Tol &&
         std::abs(A.Blue() - B.Blue()) <= Tol;
}

std::string Text(const wxColour& C) { return C.GetAsString(wxC2S_HTML_SYNTAX).ToStdString(); }

class TStateSwitchTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (!StartWxApp(error)) GTEST_SKIP() << error;
    Frame_ = new wxFrame(nullptr, wxID_ANY, "switch", wxPoint(0, 0), wxSize(300, 200));
    Switch_ = new TStateSwitch(Frame_, wxID_ANY, wxPoint(10, 10), wxSize(100, 24));
    Sentinel_ = new TSentinel(Frame_);
    Switch_->OnClick = [this](TStateSwitch& Sender) {
      EXPECT_EQ(&Sender, Switch_);
      ++Clicks_;
    };
    Frame_->Show();
    // The window manager maps and places the frame in its own time: until a click on the sentinel arrives,
    // clicks sent at the frame's screen position may land nowhere.
    bool mapped = false;
    for (int attempt = 0; attempt < 30 && !mapped; ++attempt) {
      const int before = Sentinel_->Clicks;
      ClickAt(Sentinel_, 25, 15);
      mapped = PumpUntil([&] { return Sentinel_->Clicks > before; }, 1000);
    }
    ASSERT_TRUE(mapped) << "the frame never took a click";
  }
  void TearDown() override {
    if (Frame_) Frame_->Destroy();
    PumpFor(10);
  }
  // Shows three items and waits for the paint that lays out their segments.
  void ShowItems(std::vector<std::string> Items) {
    Switch_->SetItems(std::move(Items));
    ASSERT_TRUE(PumpUntil([&] { return Switch_->SegmentRects().size() == Switch_->Items().size(); }))
        << "the switch was never painted";
  }
  // Clicks the sentinel and waits for it: every earlier click has then been handled.
  void Settle() {
    const int before = Sentinel_->Clicks;
    ClickAt(Sentinel_, 25, 15);
    ASSERT_TRUE(PumpUntil([&] { return Sentinel_->Clicks > before; })) << "the sentinel click never arrived";
  }
  wxColour PixelOf(int X, int Y) {
    const wxImage img = GrabClient(Switch_);
    return wxColour(img.GetRed(X, Y), img.GetGreen(X, Y), img.GetBlue(X, Y));
  }
  // Waits for the repaint that shows Expected at (X, Y); the colour last seen when it does not come.
  ::testing::AssertionResult Shows(int X, int Y, const wxColour& Expected) {
    wxColour seen;
    if (PumpUntil([&] { return Near(seen = PixelOf(X, Y), Expected); }, 3000))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << X << ", " << Y << ") shows " << Text(seen) << ", expected " << Text(Expected);
  }

  wxFrame* Frame_ = nullptr;
  TStateSwitch* Switch_ = nullptr;
  TSentinel* Sentinel_ = nullptr;
  int Clicks_ = 0;
};

}  // namespace

TEST_F(TStateSwitchTest, ThreeSegmentsOf31_31_33) {
  ShowItems({"Small", "Medium", "Large"});
  // 100 wide with a border of 2: the segments span x 3 .. 98, 95 px cut into 31, 31 and the remaining 33.
  const std::vector<wxRect>& r = Switch_->SegmentRects();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0], wxRect(3, 3, 31, 19));
  EXPECT_EQ(r[1], wxRect(34, 3, 31, 19));
  EXPECT_EQ(r[2], wxRect(65, 3, 33, 19));

  // Clicks at the segments' edges select them.
  const struct {
    int X;
    int Index;
  } clicks[] = {{97, 2}, {33, 0}, {34, 1}, {64, 1}, {65, 2}, {3, 0}};
  int expectedClicks = 0;
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.X);
    const bool change = Switch_->ItemIndex() != c.Index;
    ClickAt(Switch_, c.X, 12);
    Settle();
    EXPECT_EQ(Switch_->ItemIndex(), c.Index);
    if (change) ++expectedClicks;
    EXPECT_EQ(Clicks_, expectedClicks);
  }
}

TEST_F(TStateSwitchTest, ClickOnTheSelectedSegmentFiresNothing) {
  ShowItems({"5m", "1h", "24h"});
  Switch_->SetItemIndex(1);
  ClickAt(Switch_, 50, 12);                // segment 1, selected
  ClickAt(Switch_, 50, 1);                 // the border, outside every segment
  ClickAt(Switch_, 80, 12, /*Button=*/3);  // another segment, but with the right button
  Settle();
  EXPECT_EQ(Switch_->ItemIndex(), 1);
  EXPECT_EQ(Clicks_, 0);
  ClickAt(Switch_, 80, 12);
  ASSERT_TRUE(PumpUntil([&] { return Clicks_ == 1; }));
  EXPECT_EQ(Switch_->ItemIndex(), 2);
}

TEST_F(TStateSwitchTest, DisabledSwitchIgnoresClicksAndPaintsButtonColours) {
  ShowItems({"Add", "Remove"});
  Switch_->Enable(false);
  ClickAt(Switch_, 80, 12);
  Settle();
  EXPECT_EQ(Switch_->ItemIndex(), 0);
  EXPECT_EQ(Clicks_, 0);
  // Selected: the button-shadow colour; the other: the button face. Probed beside the texts.
  const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
  const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  EXPECT_TRUE(Shows(5, 5, shadow));
  EXPECT_TRUE(Shows(95, 5, face));

  Switch_->Enable(true);
  const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
  EXPECT_TRUE(Shows(5, 5, highlight));
  ClickAt(Switch_, 80, 12);
  ASSERT_TRUE(PumpUntil([&] { return Clicks_ == 1; }));
  EXPECT_EQ(Switch_->ItemIndex(), 1);
  EXPECT_TRUE(Shows(95, 5, highlight));
}

TEST_F(TStateSwitchTest, BorderColourAndWidth) {
  ShowItems({"A", "B"});
  Switch_->SetBorderColor(0x0000FF);  // red ($00BBGGRR)
  EXPECT_TRUE(Shows(1, 12, *wxRED));
  EXPECT_TRUE(Shows(99, 12, *wxRED));
  Switch_->Enable(false);
  const wxColour grey = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
  EXPECT_TRUE(Shows(1, 12, grey));
  Switch_->Enable(true);
  // A wider border moves the segments inwards: 100 − 1 − 2 × 5 = 89 px for two items, 44 and 45.
  Switch_->SetBorderWidth(5);
  ASSERT_TRUE(
      PumpUntil([&] { return !Switch_->SegmentRects().empty() && Switch_->SegmentRects()[0].x == 6; }));
  EXPECT_EQ(Switch_->SegmentRects()[0], wxRect(6, 6, 44, 13));
  EXPECT_EQ(Switch_->SegmentRects()[1], wxRect(50, 6, 45, 13));
}

TEST_F(TStateSwitchTest, InvalidItemIndexKeepsTheOldOne) {
  ShowItems({"Small", "Medium", "Large"});
  Switch_->SetItemIndex(2);
  for (int bad : {3, -1, 100}) {
    SCOPED_TRACE(bad);
    try {
      Switch_->SetItemIndex(bad);
      ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "Invalid item index");
    }
    EXPECT_EQ(Switch_->ItemIndex(), 2);
  }
  Switch_->SetItemIndex(2);  // unchanged: nothing happens
  EXPECT_EQ(Clicks_, 0);     // setting the index is no click
}

TEST_F(TStateSwitchTest, WithoutItemsOnlyTheBorder) {
  Switch_->Refresh();
  PumpFor(100);
  EXPECT_TRUE(Switch_->SegmentRects().empty());
  EXPECT_EQ(Switch_->ItemIndex(), 0);  // 0 with no items, and setting it again is allowed
  Switch_->SetItemIndex(0);
  EXPECT_THROW(Switch_->SetItemIndex(1), std::out_of_range);
  ClickAt(Switch_, 50, 12);
  Settle();
  EXPECT_EQ(Clicks_, 0);
  const wxColour border = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
  EXPECT_TRUE(Shows(1, 12, border));
  const wxColour inside = PixelOf(50, 12), background = Switch_->GetBackgroundColour();
  EXPECT_TRUE(Near(inside, background)) << Text(inside) << " expected " << Text(background);
}

TEST_F(TStateSwitchTest, ItemChangesRepaintAndLongTextsAreCut) {
  ShowItems({"A", "B"});
  Switch_->AddItem("A rather long third label that does not fit");
  ASSERT_TRUE(PumpUntil([&] { return Switch_->SegmentRects().size() == 3; }));
  Switch_->SetItem(5, "ignored");  // no such item
  EXPECT_EQ(Switch_->Items().size(), 3u);
  // The long label is cut to its segment (x 65 .. 98): left of it, beside "B" (centred at x 49), segment 1
  // shows no text.
  ASSERT_TRUE(Shows(5, 5, wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
  const wxImage img = GrabClient(Switch_);
  const wxColour background = Switch_->GetBackgroundColour();
  int ink = 0;
  for (int y = 4; y < 21; ++y)
    for (int x = 57; x < 65; ++x)
      ink += Near(wxColour(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y)), background, 24) ? 0 : 1;
  EXPECT_EQ(ink, 0);
  Switch_->ClearItems();
  ASSERT_TRUE(PumpUntil([&] { return Switch_->SegmentRects().empty(); }));
  // A click where a segment was: no item, nothing selected.
  ClickAt(Switch_, 80, 12);
  Settle();
  EXPECT_EQ(Clicks_, 0);
}

TEST_F(TStateSwitchTest, ALinkedActionsCheckedStateSelectsTheSegment) {
  ShowItems({"Off", "On"});
  TLumoraActionList actions(Frame_);
  TLumoraAction& action = actions.Add("acOn", "On");
  action.SetAutoCheck(true);
  int executed = 0;
  action.OnExecute = [&](TLumoraAction&) { ++executed; };
  Switch_->LinkAction(action);
  // The state arrives with the update the toolkit asks for when idle; asked here directly.
  action.SetChecked(true);
  Switch_->UpdateWindowUI();
  EXPECT_EQ(Switch_->ItemIndex(), 1);
  action.SetChecked(false);
  Switch_->UpdateWindowUI();
  EXPECT_EQ(Switch_->ItemIndex(), 0);
  action.SetEnabled(false);
  Switch_->UpdateWindowUI();
  EXPECT_FALSE(Switch_->IsEnabled());
  action.SetEnabled(true);
  Switch_->UpdateWindowUI();
  EXPECT_TRUE(Switch_->IsEnabled());

  // Without an OnClick of its own, a click on the other segment runs the action, which checks itself.
  Switch_->OnClick = nullptr;
  ClickAt(Switch_, 80, 12);
  ASSERT_TRUE(PumpUntil([&] { return executed == 1; }));
  EXPECT_TRUE(action.Checked());
  Switch_->UpdateWindowUI();
  EXPECT_EQ(Switch_->ItemIndex(), 1);
  // With an OnClick, the click is the switch's own.
  Switch_->OnClick = [this](TStateSwitch&) { ++Clicks_; };
  ClickAt(Switch_, 20, 12);
  ASSERT_TRUE(PumpUntil([&] { return Clicks_ == 1; }));
  EXPECT_EQ(executed, 1);
}

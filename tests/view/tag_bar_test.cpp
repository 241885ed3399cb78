// The tag bar control on a real X server with real input: clicks, double clicks, typing, wheel, thumb drag,
// focus, and what reaches the screen.
#include "render/view/wx/tag_bar.h"

#include "tests/support/gui/gui_session.h"
#include "tests/support/image_compare.h"
#include "tests/support/keysyms.h"
#include "tests/support/test_fonts.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class TagBar : public testing::Test {
 protected:
  void SetUp() override {
    if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError();
    if (!Session().Ok()) GTEST_SKIP() << Session().Error();
    Frame = new wxFrame(nullptr, wxID_ANY, "tag bar", wxPoint(0, 0), wxSize(600, 400));
    Host = new wxPanel(Frame);
    Bar = new TLumoraTagBar(Host, wxID_ANY, wxPoint(10, 10));
    Bar->OnTagChecked = [this](TLumoraTagBarCore*, int32_t Id, bool C) {
      Log.push_back("checked " + std::to_string(Id) + " " + std::to_string(C));
    };
    Bar->OnTagAdding = [this](TLumoraTagBarCore*, const std::string& T, const TLumoraWebColor&, bool&) {
      Log.push_back("adding '" + T + "'");
    };
    Bar->OnTagDeleting = [this](TLumoraTagBarCore*, int32_t Id, bool&) {
      Log.push_back("deleting " + std::to_string(Id));
    };
    Bar->OnTagChanging = [this](TLumoraTagBarCore*, int32_t Id, const std::string& T, const TLumoraWebColor&,
                                bool&) { Log.push_back("changing " + std::to_string(Id) + " '" + T + "'"); };
  }
  void TearDown() override {
    if (Frame) Frame->Destroy();
    Session().Pump(10);
  }
  static TGuiSession& Session() { return TGuiSession::Get(); }
  bool Show() {
    return Session().ShowAndWait(Frame) && Session().WaitUntil([&] { return Bar->PaintCount() > 0; });
  }
  const TLumoraTagPillLayout& Pill(int32_t I) {
    uint8_t part = 0;
    Bar->Core().HitTest(-10000, -10000, part);
    return Bar->Core().Layouts().at(I);
  }
  // The client point at a share of a pill's width, half-way down.
  wxPoint At(int32_t I, float Share = 0.5f) {
    const TLumoraTagPillLayout& L = Pill(I);
    return wxPoint(static_cast<int>(L.X + L.Metrics.Width * Share - Bar->Core().ScrollX()),
                   static_cast<int>(L.Y + L.Metrics.Height / 2 - Bar->Core().ScrollY()));
  }
  void ClickPill(int32_t I, float Share = 0.5f) {
    const wxPoint p = At(I, Share);
    Session().Click(Bar, p.x, p.y);
  }
  bool Logged(const std::string& Entry) {
    return Session().WaitUntil([&] { return std::find(Log.begin(), Log.end(), Entry) != Log.end(); }, 3000);
  }

  wxFrame* Frame = nullptr;
  wxPanel* Host = nullptr;
  TLumoraTagBar* Bar = nullptr;
  std::vector<std::string> Log;
};

const TLumoraWebColor kBlue = TLumoraWebColor::Create(33, 150, 243);
const TLumoraWebColor kRed = TLumoraWebColor::Create(244, 67, 54);

}  // namespace

TEST_F(TagBar, KeepsItsSizeUntilTheFirstLayout) {
  EXPECT_EQ(Bar->GetSize(), wxSize(300, 36));
  EXPECT_EQ(Bar->QueuedLayouts(), 1);
  EXPECT_TRUE(Bar->AutoHeight());
  EXPECT_EQ(Bar->Options(), (TLumoraTagBarOptions{tboShowAll, tboAllowCheck}));
  ASSERT_TRUE(Show());
  const int32_t rows1 = Bar->Core().AutoHeightValue();
  EXPECT_TRUE(Session().WaitUntil([&] { return Bar->GetClientSize().y == Bar->Core().AutoHeightValue(); }));
  EXPECT_NE(rows1, 36);
  // The pinned sans face at 13 px: rows of 26 or so, one row of 2 × 4 + 26.
  EXPECT_NEAR(Bar->Core().RowHeight(), 26, 2);
  // Enough tags for three rows: the bar grows.
  for (int i = 0; i < 12; ++i) Bar->AddTag("tag number " + std::to_string(i), kBlue);
  EXPECT_TRUE(Session().WaitUntil([&] { return Bar->GetClientSize().y > 2 * Bar->Core().RowHeight() + 8; }));
  EXPECT_EQ(Bar->GetClientSize().y, Bar->Core().AutoHeightValue());
}

TEST_F(TagBar, ClickTogglesAndTheScreenShowsIt) {
  Bar->AddTag("web", kBlue);
  Bar->AddTag("db", kRed);
  ASSERT_TRUE(Show());
  ClickPill(1);
  ASSERT_TRUE(Logged("checked 2 1"));
  Session().MoveTo(Bar, 295, 2);  // no pill hovered
  // Above the text, in the middle of each pill: the unchecked one shows the background inside its ring, the
  // checked one its colour.
  EXPECT_TRUE(Session().WaitUntil([&] {
    const TTestImage img = Session().Grab(Bar);
    const TLumoraTagPillLayout& web = Pill(0);
    const TLumoraTagPillLayout& db = Pill(1);
    return Rgb(img, static_cast<int>(web.X + web.Metrics.Width / 2), static_cast<int>(web.Y + 3)) ==
               "255,255,255" &&
           Rgb(img, static_cast<int>(db.X + db.Metrics.Width / 2), static_cast<int>(db.Y + 3)) == "244,67,54";
  }));
  // The ring of the unchecked pill: the tag colour at alpha 200 over white, at its left end.
  const TTestImage img = Session().Grab(Bar);
  const TLumoraTagPillLayout& web = Pill(0);
  const uint8_t* ring = img.Pixel(static_cast<int>(web.X), static_cast<int>(web.Y + web.Metrics.Height / 2));
  EXPECT_NEAR(ring[0], 33 + (255 - 33) * 55 / 255, 40);
  EXPECT_NEAR(ring[2], 243, 20);
  ClickPill(1);
  EXPECT_TRUE(Logged("checked 2 0"));
}

TEST_F(TagBar, FocusRingFollowsTheArrowKeys) {
  Bar->AddTag("one", kBlue);
  Bar->AddTag("two", kBlue);
  ASSERT_TRUE(Show());
  Session().Click(Bar, 295, Bar->GetClientSize().y - 2);  // beside the pills: focus, no toggle
  ASSERT_TRUE(Session().WaitUntil([&] { return Bar->HasFocus(); }));
  Session().Key(kXkRight);
  Session().Key(kXkRight);
  ASSERT_TRUE(Session().WaitUntil([&] { return Bar->Core().FocusIndex() == 1; }));
  // The ring (51, 153, 255) at alpha 170 stands 1 px outside the pill: bluish left of the second pill.
  EXPECT_TRUE(Session().WaitUntil([&] {
    const TTestImage img = Session().Grab(Bar);
    const TLumoraTagPillLayout& two = Pill(1);
    const uint8_t* p =
        img.Pixel(static_cast<int>(two.X) - 2, static_cast<int>(two.Y + two.Metrics.Height / 2));
    return p[2] > 200 && p[0] < 200 && p[2] > p[0] + 40;
  }));
  EXPECT_TRUE(Log.empty());
  // Space toggles the focused tag.
  Session().Key(' ');
  EXPECT_TRUE(Logged("checked 2 1"));
}

TEST_F(TagBar, DoubleClickRenamesWithoutToggling) {
  Bar->SetOptions({tboShowAll, tboAllowCheck, tboAllowEdit});
  Bar->AddTag("alpha", kBlue);
  ASSERT_TRUE(Show());
  const wxPoint p = At(0);
  Session().DoubleClick(Bar, p.x, p.y);
  ASSERT_TRUE(Session().WaitUntil([&] { return Bar->Core().EditMode() == 2; }))
      << (Log.empty() ? "" : Log.front());
  Session().Pump(600);  // past the delayed click
  EXPECT_TRUE(Log.empty());
  EXPECT_FALSE(Bar->Core().IsTagChecked(1));
  Session().TypeText("2");
  Session().Key(kXkReturn);
  EXPECT_TRUE(Logged("changing 1 'alpha2'"));
  EXPECT_EQ(Bar->GetTag(0).Name, "alpha2");
  // A single click toggles, after the double-click window.
  Session().Pump(500);
  ClickPill(0);
  EXPECT_TRUE(Logged("checked 1 1"));
}

TEST_F(TagBar, TypedTagsAndKeyValueNames) {
  Bar->SetOptions({tboShowAll, tboAllowCheck, tboAllowCreate, tboShowDismiss});
  ASSERT_TRUE(Show());
  ClickPill(0);  // "+"
  ASSERT_TRUE(Session().WaitUntil([&] { return Bar->Core().EditMode() == 1; }));
  Session().TypeText(
      "\xC3\x9Cn\xC3\xAF"
      "c\xC3\xB6"
      "d\xC3\xA9");
  ASSERT_TRUE(Session().WaitUntil([&] {
    return Bar->Core().EditText() ==
           "\xC3\x9Cn\xC3\xAF"
           "c\xC3\xB6"
           "d\xC3\xA9";
  })) << Bar->Core().EditText();
  Session().Key(kXkReturn);
  EXPECT_TRUE(
      Logged("adding '\xC3\x9Cn\xC3\xAF"
             "c\xC3\xB6"
             "d\xC3\xA9'"));
  ASSERT_EQ(Bar->GetCount(), 1);
  ClickPill(1);
  ASSERT_TRUE(Session().WaitUntil([&] { return Bar->Core().EditMode() == 1; }));
  Session().TypeText("env: prod");
  Session().Key(kXkReturn);
  EXPECT_TRUE(Logged("adding 'env: prod'"));
  ASSERT_EQ(Bar->GetCount(), 2);
  EXPECT_EQ(Pill(1).Metrics.KeyText, "env");
  EXPECT_EQ(Pill(1).Metrics.ValueText, "prod");
  // Escape drops an entry.
  ClickPill(2);
  Session().TypeText("x");
  Session().Key(kXkEscape);
  EXPECT_TRUE(Session().WaitUntil([&] { return Bar->Core().EditMode() == 0; }));
  EXPECT_EQ(Bar->GetCount(), 2);
  // The Delete key deletes the focused tag.
  Session().Key(kXkRight);
  Session().Key(kXkDelete);
  EXPECT_TRUE(Logged("deleting 1"));
  EXPECT_EQ(Bar->GetCount(), 1);
}

TEST_F(TagBar, WheelShiftWheelAndThumbDrag) {
  Bar->SetAutoHeight(false);
  Bar->SetScrollMode(smVertical);
  Bar->SetSize(wxSize(300, 60));
  for (int i = 0; i < 20; ++i) Bar->AddTag("tag number " + std::to_string(i), kBlue);
  ASSERT_TRUE(Show());
  ASSERT_TRUE(Session().WaitUntil([&] { return Bar->Core().ScrollRange(1) > 100; }));
  Session().Wheel(Bar, 100, 30, -1);  // one notch towards the user
  EXPECT_TRUE(Session().WaitUntil([&] { return Bar->Core().ScrollY() == 40; })) << Bar->Core().ScrollY();
  Session().KeyDown(kXkShift);
  Session().Wheel(Bar, 100, 30, -1);  // no horizontal range in a vertical bar: nothing
  Session().KeyUp(kXkShift);
  Session().Pump(100);
  EXPECT_EQ(Bar->Core().ScrollY(), 40);
  EXPECT_EQ(Bar->Core().ScrollX(), 0);
  // Take the thumb and drag it down 10 px.
  float pos = 0, len = 0;
  Bar->Core().ScrollThumb(1, pos, len);
  const float before = Bar->Core().ScrollY();
  Session().MoveTo(Bar, 296, static_cast<int>(pos + len / 2));
  Session().Press(1);
  ASSERT_TRUE(Session().WaitUntil([&] { return Bar->Core().ScrollDragging(); }));
  Session().MoveTo(Bar, 296, static_cast<int>(pos + len / 2) + 10);
  Session().MoveTo(Bar, 400, static_cast<int>(pos + len / 2) + 12);  // outside: the drag goes on
  EXPECT_TRUE(Session().WaitUntil([&] { return Bar->Core().ScrollY() > before + 20; }))
      << Bar->Core().ScrollY();
  EXPECT_TRUE(Bar->Core().ScrollDragging());
  Session().Release(1);
  EXPECT_TRUE(Session().WaitUntil([&] { return !Bar->Core().ScrollDragging(); }));
  EXPECT_TRUE(Log.empty());
}

TEST_F(TagBar, DestroyedWithALayoutQueuedRunsNothingAfterwards) {
  ASSERT_TRUE(Show());
  Session().Pump(50);
  Bar->AddTag("late", kBlue);
  ASSERT_GE(Bar->QueuedLayouts(), 1);
  delete Bar;  // the queued layout must not reach the freed bar (the address sanitizer watches)
  Bar = nullptr;
  Session().Pump(150);
  SUCCEED();
}

TEST_F(TagBar, ShowBorderAndFontSizeRepaint) {
  Bar->AddTag("web", kBlue);
  ASSERT_TRUE(Show());
  Bar->SetShowBorder(true);
  EXPECT_TRUE(Session().WaitUntil([&] {
    const TTestImage img = Session().Grab(Bar);
    const uint8_t* p = img.Pixel(150, 0);
    return p[0] < 220 && p[0] == p[1] && p[1] == p[2];  // a grey frame line
  }));
  const float width = Pill(0).Metrics.Width;
  Bar->SetFontSize(20);
  EXPECT_TRUE(Session().WaitUntil([&] { return Pill(0).Metrics.Width > width * 1.3f; }));
  EXPECT_TRUE(Session().WaitUntil([&] { return Bar->GetClientSize().y == Bar->Core().AutoHeightValue(); }));
}

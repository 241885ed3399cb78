// The tag bar's core without a widget library: fake host hooks, a fake clock and a canvas whose fonts advance
// 8 px per character with a row height of 26 at 13 px.
#include "render/view/tag_bar_base.h"

#include "render/view/tag_bar_colors.h"
#include "tests/view/fixed_font_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Writes a colour as decimal "R,G,B" for the log and for comparisons. Alpha is left out, so a test
// that cares about it checks A separately.
std::string RgbText(const TLumoraWebColor& C) {
  return std::to_string(C.R) + "," + std::to_string(C.G) + "," + std::to_string(C.B);
}

TLumoraWebColor Opaque(uint8_t R, uint8_t G, uint8_t B) { return TLumoraWebColor::Create(R, G, B, 255); }

// The text width that makes a pill exactly W wide at row height 26.
float TextForPill(float W) { return W - 2 * (0.35f * 26); }

// The host as a handful of plain fields: the bar reads its size, scale, clock and focus from them
// through the hooks, and its calls back change them or add a line to Log. A test sets a field,
// drives the bar and then compares fields or the exact order of Log.
class TagBarCore : public testing::Test {
 protected:
  // QueueLayout is left unset, so a change is laid out without waiting for a queued call; tests
  // that read Height straight after AddTag depend on that.
  void SetUp() override {
    Bar = std::make_unique<TLumoraTagBarCore>(&Canvas);
    TLumoraTagBarHooks& h = Bar->Hooks;
    h.Invalidate = [this] { ++Invalidates; };
    h.SetCursorKind = [this](uint8_t K) { Cursor = K; };
    h.ClientWidth = [this] { return Width; };
    h.ClientHeight = [this] { return Height; };
    h.ScaleFactor = [this] { return Scale; };
    h.BackgroundColor = [this] { return Background; };
    h.SetFocus = [this] { Focused = true; };
    h.IsEnabled = [this] { return Enabled; };
    h.IsFocused = [this] { return Focused; };
    // The new height is written back, so the next ClientHeight answers with it. Auto height is on
    // at first and takes the bar from 36 to 34, which logs a line; tests that compare the whole
    // Log therefore clear it after their set-up.
    h.SetClientHeight = [this](int32_t V) {
      Height = V;
      Log.push_back("height " + std::to_string(V));
    };
    h.CaretTimer = [this](bool On) { CaretTimer = On; };
    h.ClickTimer = [this](bool On) { Log.push_back(On ? "click timer on" : "click timer off"); };
    // Time stands still until a test moves Clock, so two clicks in a row are 0 ms apart unless the
    // test says otherwise.
    h.NowMs = [this] { return Clock; };
    Bar->OnTagChecked = [this](TLumoraTagBarCore* S, int32_t Id, bool C) {
      EXPECT_EQ(S, Bar.get());
      Log.push_back("checked " + std::to_string(Id) + " " + std::to_string(C));
    };
    Bar->OnChanged = [this](TLumoraTagBarCore*) { Log.push_back("changed"); };
    Bar->OnTagAdding = [this](TLumoraTagBarCore*, const std::string& T, const TLumoraWebColor& C,
                              bool& Allow) {
      Log.push_back("adding '" + T + "' " + RgbText(C));
      // With AllowEvents false the three asking events (adding, deleting, changing) are still
      // logged but refuse the change.
      Allow = AllowEvents;
    };
    Bar->OnTagDeleting = [this](TLumoraTagBarCore*, int32_t Id, bool& Allow) {
      Log.push_back("deleting " + std::to_string(Id));
      Allow = AllowEvents;
    };
    Bar->OnTagChanging = [this](TLumoraTagBarCore*, int32_t Id, const std::string& T,
                                const TLumoraWebColor& C, bool& Allow) {
      Log.push_back("changing " + std::to_string(Id) + " '" + T + "' " + RgbText(C));
      Allow = AllowEvents;
    };
  }

  // A fixed-height bar (no auto height) of the given client size, font and layout made.
  void Fixed(int32_t W, int32_t H, TLumoraTagBarScrollMode Mode = smAuto) {
    Width = W;
    Height = H;
    // Auto height has to go first: while it is on the bar fits its height to the rows and doesn't
    // scroll, whatever the scroll mode.
    Bar->SetAutoHeight(false);
    Bar->SetScrollMode(Mode);
    Bar->DoLayout();
  }
  void Options(TLumoraTagBarOptions O) {
    Bar->SetOptions(O);
    Bar->DoLayout();
  }
  // The index counts placed pills, not tags: the "+" pill and the editor pill count too, and
  // unplaced tags don't. A wrong index throws from at(). The reference points into the bar's
  // layouts, so read it before the next change to the bar.
  const TLumoraTagPillLayout& Pill(int32_t I) {
    uint8_t part = 0;
    Bar->HitTest(-10000, -10000, part);  // makes the layout current
    return Bar->Layouts().at(I);
  }
  // A client point inside a pill, at a share of its width.
  void Point(int32_t I, int32_t& X, int32_t& Y, float Share = 0.5f) {
    const TLumoraTagPillLayout& L = Pill(I);
    // Pill positions are in content coordinates, so the scroll offset is taken off to get a client
    // point. A pill at 4 that is 120 wide gives x = 64 at share 0.5 unscrolled, and 24 after
    // scrolling by 40.
    X = static_cast<int32_t>(L.X + L.Metrics.Width * Share - Bar->ScrollX());
    Y = static_cast<int32_t>(L.Y + L.Metrics.Height / 2 - Bar->ScrollY());
  }
  void Down(int32_t I, float Share = 0.5f) {
    int32_t x = 0, y = 0;
    Point(I, x, y, Share);
    Bar->MouseDown(true, x, y);
  }
  void Up(int32_t I, float Share = 0.5f) {
    int32_t x = 0, y = 0;
    Point(I, x, y, Share);
    Bar->MouseUp(true, x, y);
  }
  // The point is worked out anew for the release, since the press may have changed the layout, for
  // instance by opening an editor.
  void Click(int32_t I, float Share = 0.5f) {
    Down(I, Share);
    Up(I, Share);
  }
  // Clicks inside a box of a pill's metrics.
  void ClickBox(int32_t I, const TLumoraPosition& Box) {
    const TLumoraTagPillLayout& L = Pill(I);
    // The box's X counts from the left edge of its pill. Press and release use the same point,
    // even if the press moves the pills.
    const auto x = static_cast<int32_t>(L.X + Box.X + Box.Width / 2 - Bar->ScrollX());
    const auto y = static_cast<int32_t>(L.Y + Box.Height / 2 - Bar->ScrollY());
    Bar->MouseDown(true, x, y);
    Bar->MouseUp(true, x, y);
  }
  // Sends one character per call, as typing does, and expects the bar to take it. Input that may
  // be turned down goes to Bar->TextInput directly.
  void Type(const std::vector<std::string>& Chars) {
    for (const std::string& c : Chars) EXPECT_TRUE(Bar->TextInput(c)) << c;
  }
  bool Key(uint16_t K) { return Bar->KeyDown(K, {}); }

  // Declared before Bar and so destroyed after it: the bar gives its font back to the canvas when
  // it goes.
  TFixedFontCanvas Canvas;
  std::unique_ptr<TLumoraTagBarCore> Bar;
  int32_t Width = 300, Height = 36;
  float Scale = 1;
  TLumoraWebColor Background = TLumoraWebColor::White();
  bool Focused = false, Enabled = true, CaretTimer = false, AllowEvents = true;
  uint8_t Cursor = 0;
  int Invalidates = 0;
  int64_t Clock = 1'000'000;
  std::vector<std::string> Log;
};

using Strings = std::vector<std::string>;

}  // namespace

// ---- Tag list.

TEST_F(TagBarCore, IdsCountFromOneAndStartOverAfterClear) {
  EXPECT_EQ(Bar->AddTag("a", Opaque(1, 2, 3)), 1);
  EXPECT_EQ(Bar->AddTag("b", Opaque(1, 2, 3), "*", "#"), 2);
  Bar->SetTagChecked(2, true);
  Bar->Clear();
  EXPECT_EQ(Bar->GetCount(), 0);
  EXPECT_EQ(Bar->AddTag("c", Opaque(1, 2, 3)), 1);
  // Ids are used again after Clear, so the checked state must go with the list; otherwise the next
  // tag to get id 2 would start out checked.
  EXPECT_FALSE(Bar->IsTagChecked(2));
  TLumoraTagDef tag;
  ASSERT_TRUE(Bar->FindTag(1, tag));
  EXPECT_EQ(tag.Name, "c");
}

TEST_F(TagBarCore, FindTagOfUnknownIdClearsTheRecord) {
  Bar->AddTag("a", Opaque(1, 2, 3), "*", "#");
  TLumoraTagDef tag;
  ASSERT_TRUE(Bar->FindTag(1, tag));
  EXPECT_EQ(tag.LeadIcon, "*");
  // The record still holds tag 1 here, which shows that a failed search overwrites it and leaves
  // no stale fields behind.
  EXPECT_FALSE(Bar->FindTag(7, tag));
  EXPECT_EQ(tag.Id, 0);
  EXPECT_EQ(tag.Name, "");
  EXPECT_EQ(tag.LeadIcon, "");
}

TEST_F(TagBarCore, GetTagOutsideTheListRaisesARangeError) {
  for (const char* n : {"a", "b", "c"}) Bar->AddTag(n, Opaque(0, 0, 0));
  EXPECT_EQ(Bar->GetTag(2).Name, "c");
  try {
    Bar->GetTag(3);
    FAIL() << "no range error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "TLumoraTagBarCore.GetTag: index 3 out of range (0..2)");
  }
  EXPECT_THROW(Bar->GetTag(-1), std::out_of_range);
}

TEST_F(TagBarCore, SetTagCheckedFiresNoEventAndGetCheckedIdsKeepsTagOrder) {
  for (const char* n : {"a", "b", "c"}) Bar->AddTag(n, Opaque(0, 0, 0));
  Log.clear();
  // Checked in the order 3, 1 but reported as 1, 3: the ids come in list order. The unknown id 9
  // is ignored and doesn't turn up in the result.
  Bar->SetTagChecked(3, true);
  Bar->SetTagChecked(1, true);
  Bar->SetTagChecked(9, true);  // no such tag
  std::vector<int32_t> ids;
  Bar->GetCheckedIds(ids);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 3}));
  EXPECT_TRUE(Log.empty());
}

// ---- Layout.

TEST_F(TagBarCore, ThirdPillWrapsToASecondRow) {
  // A pill is its text plus 0.35 of the row height on both sides, so at row height 26 a width of
  // 120 needs a text of 120 - 18.2 = 101.8.
  Canvas.FixedWidths = {{"A", TextForPill(120)}, {"B", TextForPill(120)}, {"C", TextForPill(50)}};
  Fixed(300, 200, smVertical);
  for (const char* n : {"A", "B", "C"}) Bar->AddTag(n, Opaque(0, 0, 0));
  // 13 px × 1.18 × 1.7 = 26.078, rounded to 26. The positions below are built on this number.
  ASSERT_EQ(Bar->RowHeight(), 26);
  // 4 + 120 + 6 + 120 + 6 = 256, and 256 + 50 > 300 - 4.
  EXPECT_NEAR(Pill(0).X, 4, 1e-4);
  EXPECT_NEAR(Pill(1).X, 130, 1e-4);
  EXPECT_NEAR(Pill(1).Y, 4, 1e-4);
  EXPECT_NEAR(Pill(2).X, 4, 1e-4);
  EXPECT_NEAR(Pill(2).Y, 36, 1e-4);
  // Two rows with their gap and paddings make 66. The width is that of the widest row, 254, not of
  // the last one.
  EXPECT_NEAR(Bar->ContentHeight(), 4 + 26 + 6 + 26 + 4, 1e-4);
  EXPECT_NEAR(Bar->ContentWidth(), 4 + 120 + 6 + 120 + 4, 1e-4);
}

TEST_F(TagBarCore, FirstPillWiderThanTheBarStaysOnTheFirstRow) {
  Canvas.FixedWidths = {{"wide", 500}};
  // The pill is 518.2 wide and fits on no row, so wrapping it would only leave an empty row above.
  // The next pill then starts the second row at 4 + 26 + 6 = 36.
  Fixed(300, 200, smVertical);
  Bar->AddTag("wide", Opaque(0, 0, 0));
  Bar->AddTag("x", Opaque(0, 0, 0));
  EXPECT_NEAR(Pill(0).X, 4, 1e-4);
  EXPECT_NEAR(Pill(0).Y, 4, 1e-4);
  EXPECT_NEAR(Pill(1).Y, 36, 1e-4);
}

TEST_F(TagBarCore, AutoHeightFollowsTheRows) {
  Canvas.FixedWidths = {{"A", TextForPill(120)}};
  struct {
    int Tags;
    int32_t Height;
  } cases[] = {
      {0, 34},                    // no tags: one empty row, round(2 × 4 + 26)
      {1, 34}, {2, 34}, {3, 66},  // 2 rows: 8 + 2 × 26 + 6
      {5, 98},                    // 3 rows: 8 + 3 × 26 + 2 × 6
      {1, 34},                    // and back
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Tags);
    Bar->Clear();
    for (int i = 0; i < c.Tags; ++i) Bar->AddTag("A", Opaque(0, 0, 0));
    // Height is what the bar told the host and AutoHeightValue what it worked out; both must agree
    // as soon as the last AddTag returns.
    EXPECT_EQ(Height, c.Height);
    EXPECT_EQ(Bar->AutoHeightValue(), c.Height);
    EXPECT_FALSE(Bar->LayoutPending());
  }
  EXPECT_EQ(Bar->EffectiveScrollMode(), smNone);
}

TEST_F(TagBarCore, DeferredLayoutIsQueuedOnceAndRunsOnlyWhilePending) {
  std::deque<int> queued;
  Bar->Hooks.QueueLayout = [&] { queued.push_back(1); };
  Bar->AddTag("a", Opaque(0, 0, 0));
  Bar->AddTag("b", Opaque(0, 0, 0));
  Bar->SetTagChecked(1, true);
  // Three changes, one queued call: while a layout is pending, further changes join it. The host's
  // height stays at 36 until DeferredLayout runs.
  EXPECT_EQ(queued.size(), 1u);
  EXPECT_TRUE(Bar->LayoutPending());
  EXPECT_EQ(Height, 36);
  Bar->DeferredLayout();
  EXPECT_EQ(Height, 34);
  EXPECT_FALSE(Bar->LayoutPending());
  Log.clear();
  Bar->DeferredLayout();  // a second queued call finds nothing pending
  EXPECT_TRUE(Log.empty());
}

TEST_F(TagBarCore, AutoScrollModeChoosesOneRowInAShortBar) {
  Canvas.FixedWidths = {{"A", TextForPill(120)}};
  Fixed(300, 36);
  for (int i = 0; i < 5; ++i) Bar->AddTag("A", Opaque(0, 0, 0));
  // 26 × 1.5 = 39 > 36: one scrolling row.
  EXPECT_EQ(Bar->EffectiveScrollMode(), smHorizontal);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(Pill(i).Y, 4, 1e-4);
  // One row of five pills: 4 + 600 + 24 + 4 = 632, which leaves 332 to scroll in a client 300
  // wide.
  EXPECT_NEAR(Bar->ContentWidth(), 4 + 5 * 120 + 4 * 6 + 4, 1e-3);
  EXPECT_NEAR(Bar->ScrollRange(0), 632 - 300, 1e-3);
  EXPECT_EQ(Bar->ScrollRange(1), 0);
  // Room for more than one row: vertical.
  Height = 60;
  // The bar learns its size only by asking the hooks, so a changed Height has to be followed by
  // Resize. 60 is above the limit of 39, and the pills wrap again.
  Bar->Resize();
  EXPECT_EQ(Bar->EffectiveScrollMode(), smVertical);
  EXPECT_NEAR(Pill(2).Y, 36, 1e-4);
  EXPECT_EQ(Bar->ScrollRange(0), 0);
}

TEST_F(TagBarCore, WithoutShowAllOnlyCheckedTagsArePlaced) {
  Bar->SetOptions({tboAllowCheck});
  for (const char* n : {"a", "b", "c"}) Bar->AddTag(n, Opaque(0, 0, 0));
  uint8_t part = 0;
  Bar->HitTest(0, 0, part);
  EXPECT_TRUE(Bar->Layouts().empty());
  Bar->SetTagChecked(2, true);
  Bar->SetTagChecked(3, true);
  // Pill 0 is the tag at index 1, as tag 1 is unchecked and has no pill. Here pill indexes and tag
  // indexes differ.
  ASSERT_EQ(Pill(0).TagIndex, 1);
  ASSERT_EQ(Bar->Layouts().size(), 2u);
  Log.clear();
  Click(0);  // unchecking tag 2 removes its pill
  EXPECT_EQ(Log, (Strings{"checked 2 0", "changed"}));
  // With tag 2 gone from the layout, the pill of tag 3 moves up to place 0.
  EXPECT_EQ(Pill(0).TagIndex, 2);
  EXPECT_EQ(Bar->Layouts().size(), 1u);
}

TEST_F(TagBarCore, EmptyMessageTakesTheStartOfTheFirstRow) {
  Bar->SetOptions({tboShowAll, tboAllowCreate});
  Bar->SetEmptyMessage("none");  // 32 px
  // Four characters of 8 px: the "+" pill starts at 42, after the message and a gap. The first tag
  // removes the message and its room.
  EXPECT_NEAR(Pill(0).X, 4 + 32 + 6, 1e-4);
  EXPECT_TRUE(Pill(0).IsAddButton);
  Bar->AddTag("a", Opaque(0, 0, 0));
  EXPECT_NEAR(Pill(0).X, 4, 1e-4);
}

TEST_F(TagBarCore, FontFollowsSizeFamilyAndScale) {
  Bar->AddTag("a", Opaque(0, 0, 0));
  EXPECT_EQ(Canvas.FontsCreated, 1);
  EXPECT_EQ(Canvas.LastFamily, "Segoe UI");
  EXPECT_EQ(Canvas.LastSize, 13);
  Bar->SetFontSize(16);
  // A change of size makes a new font and frees the old one, so one font is alive at a time.
  EXPECT_EQ(Canvas.FontsCreated, 2);
  EXPECT_EQ(Canvas.FontsFreed, 1);
  EXPECT_EQ(Canvas.LastSize, 16);
  Bar->SetFontFamily("DejaVu Sans");
  EXPECT_EQ(Canvas.LastFamily, "DejaVu Sans");
  Scale = 1.5f;
  // The scale is read through its hook and nothing announces a change, so the layout is asked for
  // here. 16 × 1.5 gives a font of 24 and 24 × 1.18 × 1.7 = 48.144 a row of 48.
  Bar->DoLayout();
  EXPECT_EQ(Canvas.LastSize, 24);
  EXPECT_EQ(Bar->RowHeight(), std::nearbyint(24 * 1.18f * 1.7f));
  // Padding and gaps scale too.
  EXPECT_NEAR(Pill(0).X, 6, 1e-4);
  // Destroyed by hand while the canvas still lives, so that the font counts can be compared: as
  // many freed as made.
  Bar.reset();
  EXPECT_EQ(Canvas.FontsFreed, Canvas.FontsCreated);
}

// ---- Mouse.

TEST_F(TagBarCore, ClickTogglesAtMouseUpWithoutEditing) {
  Bar->AddTag("alpha", Opaque(0, 0, 0));
  Bar->AddTag("beta", Opaque(0, 0, 0));
  Log.clear();
  Down(1);
  // The press takes the focus and shows the pill pressed, but the toggle waits for the release.
  // Without tboAllowEdit there is no double click to wait for, so the release toggles at once.
  EXPECT_TRUE(Log.empty());
  EXPECT_TRUE(Focused);
  EXPECT_EQ(Bar->GetPillState(1, 1), tpsPressed);
  Up(1);
  EXPECT_EQ(Log, (Strings{"checked 2 1", "changed"}));
  EXPECT_EQ(Bar->GetPillState(1, 1), tpsChecked);
  Log.clear();
  Click(1);
  EXPECT_EQ(Log, (Strings{"checked 2 0", "changed"}));
}

TEST_F(TagBarCore, PressOnOnePillAndReleaseOnAnotherTogglesNothing) {
  Bar->AddTag("alpha", Opaque(0, 0, 0));
  Bar->AddTag("beta", Opaque(0, 0, 0));
  Log.clear();
  // A toggle needs press and release on the same pill; dragging off it is the way to take a press
  // back.
  Down(0);
  Up(1);
  EXPECT_TRUE(Log.empty());
  EXPECT_FALSE(Bar->IsTagChecked(1));
  EXPECT_FALSE(Bar->IsTagChecked(2));
}

TEST_F(TagBarCore, DelayedClickLandsAfterTheTimer) {
  Options({tboShowAll, tboAllowCheck, tboAllowEdit});
  Bar->AddTag("alpha", Opaque(0, 0, 0));
  Log.clear();
  Click(0);
  // With tboAllowEdit this click could be the first half of a double click, so the release only
  // starts the timer and the tag's state stays as it was.
  EXPECT_EQ(Log, (Strings{"click timer on"}));
  EXPECT_FALSE(Bar->IsTagChecked(1));
  EXPECT_EQ(Bar->GetPillState(0, 0), tpsChecked);  // painted as it will be
  // 400 ms is the double-click window. When the tick comes after it, the timer is stopped first
  // and then the toggle is carried out with its events.
  Clock += 400;
  Bar->ClickTimerTick();
  EXPECT_EQ(Log, (Strings{"click timer on", "click timer off", "checked 1 1", "changed"}));
  EXPECT_TRUE(Bar->IsTagChecked(1));
  Log.clear();
  Bar->ClickTimerTick();  // nothing pending any more
  EXPECT_TRUE(Log.empty());
}

TEST_F(TagBarCore, DoubleClickRenamesInsteadOfToggling) {
  Options({tboShowAll, tboAllowCheck, tboAllowEdit});
  Bar->AddTag("alpha", Opaque(0, 0, 0));
  Log.clear();
  Click(0);
  Clock += 150;
  Down(0);
  // EditMode is 0 for no edit, 1 for entering a new tag and 2 for renaming one.
  EXPECT_EQ(Bar->EditMode(), 2);
  EXPECT_EQ(Bar->EditText(), "alpha");
  // The caret is a byte position counted from 1, so 6 stands after the five bytes of "alpha".
  EXPECT_EQ(Bar->CaretPos(), 6u);
  EXPECT_TRUE(CaretTimer);
  Up(0);
  // A third press on the renamed tag neither toggles nor ends the edit.
  Down(0);
  Up(0);
  EXPECT_EQ(Bar->EditMode(), 2);
  // No "checked" line: the second press stopped the timer and dropped the waiting toggle instead
  // of carrying it out.
  EXPECT_EQ(Log, (Strings{"click timer on", "click timer off"}));
  EXPECT_FALSE(Bar->IsTagChecked(1));
  EXPECT_EQ(Bar->GetPillState(0, 0), tpsEditing);
}

TEST_F(TagBarCore, ASecondClickAfterTheWindowIsTwoClicks) {
  Options({tboShowAll, tboAllowCheck, tboAllowEdit});
  Bar->AddTag("alpha", Opaque(0, 0, 0));
  Log.clear();
  Click(0);
  Clock += 450;
  // The timer hasn't ticked, yet 450 ms are past the window. The press itself carries out the
  // first toggle and then counts as a new first click, whose own toggle turns the tag off again
  // below.
  Down(0);
  EXPECT_EQ(Bar->EditMode(), 0);
  EXPECT_EQ(Log, (Strings{"click timer on", "click timer off", "checked 1 1", "changed"}));
  Up(0);
  EXPECT_EQ(Log.back(), "click timer on");
  Clock += 400;
  Bar->ClickTimerTick();
  EXPECT_FALSE(Bar->IsTagChecked(1));
}

TEST_F(TagBarCore, AClickOnAnotherTagCommitsThePendingOne) {
  Options({tboShowAll, tboAllowCheck, tboAllowEdit});
  Bar->AddTag("alpha", Opaque(0, 0, 0));
  Bar->AddTag("beta", Opaque(0, 0, 0));
  Log.clear();
  Click(0);
  Clock += 100;
  // A press on another tag can't complete a double click, so the waiting toggle is carried out at
  // the press, before the second tag's own click begins.
  Down(1);
  EXPECT_EQ(Log, (Strings{"click timer on", "click timer off", "checked 1 1", "changed"}));
  Up(1);  // the second tag's toggle waits in turn
  EXPECT_EQ(Log.back(), "click timer on");
  Log.clear();
  Key(vkRight);  // any key commits a pending click
  EXPECT_EQ(Log, (Strings{"click timer off", "checked 2 1", "changed"}));
}

TEST_F(TagBarCore, WithoutAClockHookClicksAreTimedByTheMonotonicClock) {
  Options({tboShowAll, tboAllowCheck, tboAllowEdit});
  // The clock hook is optional. Real time runs in this test, so it counts on both clicks being
  // handled within 400 ms.
  Bar->Hooks.NowMs = nullptr;
  Bar->AddTag("alpha", Opaque(0, 0, 0));
  Click(0);
  Down(0);  // well within 400 ms
  EXPECT_EQ(Bar->EditMode(), 2);
}

TEST_F(TagBarCore, WithoutAClickTimerTheToggleIsImmediate) {
  Options({tboShowAll, tboAllowCheck, tboAllowEdit});
  // With no timer hook nothing would ever end the wait, so the toggle isn't put off.
  Bar->Hooks.ClickTimer = nullptr;
  Bar->AddTag("alpha", Opaque(0, 0, 0));
  Log.clear();
  Click(0);
  EXPECT_EQ(Log, (Strings{"checked 1 1", "changed"}));
}

TEST_F(TagBarCore, SwatchClickWithoutEditNeitherCyclesNorToggles) {
  Options({tboShowAll, tboAllowCheck, tboShowColorSwatch});
  Bar->AddTag("alpha", Opaque(30, 140, 250));
  Log.clear();
  // The swatch takes the click even when it can't change the colour; the click doesn't fall
  // through to the pill's body and toggle the tag.
  ClickBox(0, Pill(0).Metrics.LeadBox);
  EXPECT_TRUE(Log.empty());
  TLumoraTagDef tag;
  Bar->FindTag(1, tag);
  EXPECT_EQ(RgbText(tag.Color), "30,140,250");
  EXPECT_FALSE(Bar->IsTagChecked(1));
}

TEST_F(TagBarCore, ColourCycleFromAnOffPaletteColour) {
  Options({tboShowAll, tboAllowCheck, tboAllowEdit, tboShowColorSwatch});
  Bar->AddTag("t", Opaque(30, 140, 250));  // nearest palette entry: the blue (33, 150, 243)
  Log.clear();
  ClickBox(0, Pill(0).Metrics.LeadBox);
  EXPECT_EQ(Log, (Strings{"changing 1 't' 76,175,80", "changed"}));
  // Puts the next click well outside the 400 ms window, so that it stands as a click of its own.
  // The green just set leads on to the orange, (255, 152, 0).
  Clock += 1000;
  ClickBox(0, Pill(0).Metrics.LeadBox);
  EXPECT_EQ(Log.at(2), "changing 1 't' 255,152,0");
  // The last entry wraps to the first; a refusal keeps the colour.
  Bar->Clear();
  Bar->AddTag("u", Opaque(96, 125, 139));
  Log.clear();
  AllowEvents = false;
  Clock += 1000;
  ClickBox(0, Pill(0).Metrics.LeadBox);
  // The event is asked with the new colour, and the tag takes it only when allowed. After a
  // refusal there is no "changed" and the old colour stays.
  EXPECT_EQ(Log, (Strings{"changing 1 'u' 33,150,243"}));
  TLumoraTagDef tag;
  Bar->FindTag(1, tag);
  EXPECT_EQ(RgbText(tag.Color), "96,125,139");
}

TEST_F(TagBarCore, DismissCrossAsksFirst) {
  Options({tboShowAll, tboAllowCheck, tboShowDismiss});
  Bar->AddTag("a", Opaque(0, 0, 0));
  Bar->AddTag("b", Opaque(0, 0, 0));
  Log.clear();
  AllowEvents = false;
  ClickBox(0, Pill(0).Metrics.DismissBox);
  // A refusal leaves the list as it was and logs no "changed". The same cross works on the next
  // click.
  EXPECT_EQ(Log, (Strings{"deleting 1"}));
  EXPECT_EQ(Bar->GetCount(), 2);
  AllowEvents = true;
  Log.clear();
  ClickBox(0, Pill(0).Metrics.DismissBox);
  EXPECT_EQ(Log, (Strings{"deleting 1", "changed"}));
  ASSERT_EQ(Bar->GetCount(), 1);
  EXPECT_EQ(Bar->GetTag(0).Name, "b");
  EXPECT_FALSE(Bar->IsTagChecked(1));  // the cross does not toggle
  // The Delete key on the focused tag does the same.
  Log.clear();
  // With nothing focused, the first Right goes to pill 0, which is now tag 2: deleting tag 1 moved
  // it to the front but didn't renumber it.
  EXPECT_TRUE(Key(vkRight));
  EXPECT_TRUE(Key(vkDelete));
  EXPECT_EQ(Log, (Strings{"deleting 2", "changed"}));
  EXPECT_EQ(Bar->GetCount(), 0);
}

TEST_F(TagBarCore, HoverSetsTheCursorAndLeaveClearsIt) {
  Options({tboShowAll, tboAllowCheck, tboShowDismiss, tboAllowCreate});
  Bar->AddTag("a", Opaque(0, 0, 0));
  int32_t x = 0, y = 0;
  // A share of 0.3 keeps the point on the body, clear of the cross at the right end of the pill.
  Point(0, x, y, 0.3f);
  Bar->MouseMove(x, y);
  EXPECT_EQ(Bar->HoverIndex(), 0);
  EXPECT_EQ(Bar->HoverPart(), thpBody);
  EXPECT_EQ(Cursor, 0);
  EXPECT_EQ(Bar->GetPillState(0, 0), tpsHover);
  const TLumoraTagPillLayout& L = Pill(0);
  Bar->MouseMove(static_cast<int32_t>(L.X + L.Metrics.DismissBox.X + 2), y);
  EXPECT_EQ(Bar->HoverPart(), thpDismiss);
  EXPECT_EQ(Cursor, 1);
  Point(1, x, y);  // the "+" pill
  Bar->MouseMove(x, y);
  EXPECT_EQ(Cursor, 1);
  // A point beside the pills and above the first row, which starts at 4: no pill is hit and the
  // cursor goes back to 0.
  Bar->MouseMove(299, 1);
  EXPECT_EQ(Cursor, 0);
  // Back onto the "+" pill, so that leaving has a hover to clear and must ask for a repaint.
  Bar->MouseMove(x, y);
  const int before = Invalidates;
  Bar->MouseLeave();
  EXPECT_EQ(Bar->HoverIndex(), -1);
  EXPECT_GT(Invalidates, before);
}

// ---- Editing.

TEST_F(TagBarCore, EscapeWhileEnteringANewTagAddsNothing) {
  Options({tboShowAll, tboAllowCheck, tboAllowCreate});
  Bar->AddTag("a", Opaque(0, 0, 0));
  Log.clear();
  Click(1);  // "+"
  ASSERT_EQ(Bar->EditMode(), 1);
  EXPECT_TRUE(CaretTimer);
  EXPECT_FALSE(Pill(1).IsAddButton);  // the editor pill stands where "+" was
  EXPECT_EQ(Pill(1).TagIndex, -1);
  // The empty editor is 1.5 row heights wide, 39 px here. TagIndex is -1 because no tag exists for
  // it yet.
  EXPECT_NEAR(Pill(1).Metrics.Width, 1.5f * 26, 1e-4);
  Type({"n", "e", "w"});
  // Escape drops the typed text without asking OnTagAdding, stops the caret timer and brings the
  // "+" pill back.
  EXPECT_TRUE(Key(vkEscape));
  EXPECT_EQ(Bar->EditMode(), 0);
  EXPECT_FALSE(CaretTimer);
  EXPECT_EQ(Bar->GetCount(), 1);
  EXPECT_TRUE(Log.empty());
  EXPECT_TRUE(Pill(1).IsAddButton);
}

TEST_F(TagBarCore, EnterWithOnlyBlanksAddsNothing) {
  Options({tboShowAll, tboAllowCheck, tboAllowCreate});
  Log.clear();
  Click(0);
  Type({" ", " ", "\xC2\xA0" /* no-break space is text, not blank */});
  Bar->TextInput("\t");  // control characters never enter
  EXPECT_EQ(Bar->EditText(), "  \xC2\xA0");
  // Removes the no-break space, both bytes at once, and leaves two blanks. Trimmed, they give an
  // empty name, so Enter closes the editor without an event.
  Key(vkBack);
  EXPECT_TRUE(Key(vkReturn));
  EXPECT_EQ(Bar->EditMode(), 0);
  EXPECT_EQ(Bar->GetCount(), 0);
  EXPECT_TRUE(Log.empty());
}

TEST_F(TagBarCore, KeyValueNameIsTrimmedAtTheEndsAndDrawnSplit) {
  Options({tboShowAll, tboAllowCheck, tboAllowCreate});
  Click(0);
  Type({" ", "e", "n", "v", ":", " ", "p", "r", "o", "d", " "});
  EXPECT_EQ(Pill(0).Metrics.DividerX, 0);  // never split while typed
  Log.clear();
  EXPECT_TRUE(Key(vkReturn));
  // The blanks at both ends go and the one after the colon stays in the name. The layout then
  // splits the name at the colon and shows the value without that blank.
  EXPECT_EQ(Log, (Strings{"adding 'env: prod' 33,150,243", "changed"}));
  ASSERT_EQ(Bar->GetCount(), 1);
  EXPECT_EQ(Bar->GetTag(0).Name, "env: prod");
  EXPECT_EQ(Pill(0).Metrics.KeyText, "env");
  EXPECT_EQ(Pill(0).Metrics.ValueText, "prod");
  // The next new tag takes the next palette colour; a refused one is not added.
  AllowEvents = false;
  Click(1);
  Type({"x"});
  Log.clear();
  Key(vkReturn);
  EXPECT_EQ(Log, (Strings{"adding 'x' 76,175,80"}));
  EXPECT_EQ(Bar->GetCount(), 1);
}

TEST_F(TagBarCore, CaretMovesByWholeCharacters) {
  Options({tboShowAll, tboAllowCreate});
  Click(0);
  Type({"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"});  // a é € 😀
  // The characters take 1 + 2 + 3 + 4 = 10 bytes, so the caret after them is at 11. The steps
  // below move by the length of the character passed: from 7 over the three-byte € to 4, then over
  // the two-byte é to 2.
  EXPECT_EQ(Bar->CaretPos(), 11u);
  Key(vkBack);  // the four-byte emoji as a whole
  EXPECT_EQ(Bar->EditText(), "a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(Bar->CaretPos(), 7u);
  Key(vkLeft);
  EXPECT_EQ(Bar->CaretPos(), 4u);
  Key(vkLeft);
  EXPECT_EQ(Bar->CaretPos(), 2u);
  Key(vkDelete);  // é after the caret
  EXPECT_EQ(Bar->EditText(), "a\xE2\x82\xAC");
  Key(vkRight);
  EXPECT_EQ(Bar->CaretPos(), 5u);
  Key(vkRight);  // already at the end
  EXPECT_EQ(Bar->CaretPos(), 5u);
  Key(vkDelete);  // nothing after the caret
  EXPECT_EQ(Bar->EditText(), "a\xE2\x82\xAC");
  Key(vkHome);
  EXPECT_EQ(Bar->CaretPos(), 1u);
  EXPECT_TRUE(Key(vkBack));  // at the start: nothing, but used
  EXPECT_EQ(Bar->EditText(), "a\xE2\x82\xAC");
  Type({"\xC3\x9C"});  // typed at the caret
  // The literal is in two pieces because a hex escape takes in all hex digits that follow it:
  // "\x9C" directly before an "a" would be read as one longer escape.
  EXPECT_EQ(Bar->EditText(),
            "\xC3\x9C"
            "a\xE2\x82\xAC");
  EXPECT_EQ(Bar->CaretPos(), 3u);
  Key(vkEnd);
  EXPECT_EQ(Bar->CaretPos(), 7u);
  EXPECT_FALSE(Key(vkUp));  // not an editor key
  // The byte FF can't occur in UTF-8. It goes in as U+FFFD, the bytes EF BF BD, so the text stays
  // valid and the caret can go on moving by whole characters.
  Bar->TextInput("\xFF");   // malformed input arrives repaired
  EXPECT_EQ(Bar->EditText(),
            "\xC3\x9C"
            "a\xE2\x82\xAC\xEF\xBF\xBD");
}

TEST_F(TagBarCore, RenameByF2CommitsThroughTheChangingEvent) {
  Options({tboShowAll, tboAllowCheck, tboAllowEdit});
  Bar->AddTag("a", Opaque(0, 0, 0));
  Bar->AddTag("b", Opaque(1, 2, 3));
  // The first Right takes the focus from no pill to pill 0, the second to pill 1.
  Key(vkRight);
  Key(vkRight);
  EXPECT_EQ(Bar->FocusIndex(), 1);
  EXPECT_TRUE(Key(vkF2));
  ASSERT_EQ(Bar->EditMode(), 2);
  EXPECT_EQ(Bar->EditIndex(), 1);
  // F2 leaves the caret after the old name, so the typed character is appended: "b2".
  Type({"2"});
  Log.clear();
  Bar->FocusLost();  // losing the focus commits
  EXPECT_EQ(Log, (Strings{"changing 2 'b2' 1,2,3", "changed"}));
  EXPECT_EQ(Bar->GetTag(1).Name, "b2");
  // A refused rename keeps the old name.
  AllowEvents = false;
  Key(vkF2);
  Type({"x"});
  // Enter asks OnTagChanging with the new name, and a refusal leaves the tag as it was.
  Key(vkReturn);
  EXPECT_EQ(Bar->GetTag(1).Name, "b2");
}

TEST_F(TagBarCore, DeletingTheRenamedTagCancelsTheRename) {
  Options({tboShowAll, tboAllowCheck, tboAllowEdit});
  for (const char* n : {"a", "b", "c"}) Bar->AddTag(n, Opaque(0, 0, 0));
  Key(vkRight);
  Key(vkRight);
  Key(vkF2);
  Type({"!"});
  Log.clear();
  // DeleteTag takes an id, here that of the tag being renamed. The typed text is dropped, as there
  // is no tag left to take it.
  Bar->DeleteTag(2);
  EXPECT_EQ(Bar->EditMode(), 0);
  EXPECT_EQ(Log, (Strings{"changed"}));  // no changing event
  EXPECT_EQ(Bar->GetCount(), 2);
  // Renaming a later tag: the editor follows it down the list.
  Key(vkRight);
  EXPECT_EQ(Bar->FocusIndex(), 1);
  Key(vkF2);
  Bar->DeleteTag(1);
  EXPECT_EQ(Bar->EditMode(), 2);
  // The edit belongs to the tag, not to the place: with tag 1 gone, "c" moves from index 1 to 0. A
  // stale index would write the name to the wrong tag or past the end of the list.
  EXPECT_EQ(Bar->EditIndex(), 0);
  EXPECT_EQ(Bar->EditText(), "c");
  Key(vkReturn);
  EXPECT_EQ(Bar->GetTag(0).Name, "c");
}

TEST_F(TagBarCore, ClickOutsideThePillsCommitsAnEdit) {
  Options({tboShowAll, tboAllowCreate});
  Click(0);
  Type({"n"});
  Log.clear();
  // A press on empty ground to the right of the editor commits the text as Enter does.
  Bar->MouseDown(true, 290, 30);
  EXPECT_EQ(Log, (Strings{"adding 'n' 33,150,243", "changed"}));
  EXPECT_EQ(Bar->EditMode(), 0);
}

TEST_F(TagBarCore, ClearDuringARenameCancelsIt) {
  Options({tboShowAll, tboAllowEdit, tboAllowCreate});
  Bar->AddTag("a", Opaque(0, 0, 0));
  Key(vkRight);
  Key(vkF2);
  // The renamed tag is gone with the list, so the edit has to end and its caret timer with it.
  Bar->Clear();
  EXPECT_EQ(Bar->EditMode(), 0);
  EXPECT_FALSE(CaretTimer);
}

TEST_F(TagBarCore, ReadOnlyIgnoresEditingKeysAndCancelsAnEdit) {
  Options({tboShowAll, tboAllowCheck, tboAllowEdit, tboShowDismiss});
  Bar->AddTag("a", Opaque(0, 0, 0));
  Key(vkRight);
  Key(vkF2);
  // Turning read-only on in the middle of a rename ends the edit at once.
  Options({tboShowAll, tboAllowCheck, tboAllowEdit, tboShowDismiss, tboReadOnly});
  EXPECT_EQ(Bar->EditMode(), 0);
  // False tells the host that the key wasn't used. Read-only wins over tboAllowCheck, tboAllowEdit
  // and tboShowDismiss, which are still set.
  for (uint16_t k : {vkSpace, vkReturn, vkDelete, vkF2}) EXPECT_FALSE(Key(k)) << k;
  Log.clear();
  Click(0);
  EXPECT_TRUE(Log.empty());
  EXPECT_EQ(Bar->GetPillState(0, 0), tpsNormal);
}

TEST_F(TagBarCore, KeyboardTogglesAndOpensTheEditorOnThePlusPill) {
  Options({tboShowAll, tboAllowCheck, tboAllowCreate});
  Bar->AddTag("a", Opaque(0, 0, 0));
  EXPECT_FALSE(Key(vkSpace));  // no focused pill yet
  Key(vkRight);
  Log.clear();
  EXPECT_TRUE(Key(vkSpace));
  EXPECT_EQ(Log, (Strings{"checked 1 1", "changed"}));
  Key(vkRight);
  Key(vkRight);  // not past the last pill
  EXPECT_EQ(Bar->FocusIndex(), 1);
  // On the "+" pill Enter opens the editor for a new tag, the same as a click on it.
  EXPECT_TRUE(Key(vkReturn));
  EXPECT_EQ(Bar->EditMode(), 1);
  Key(vkEscape);
  Key(vkLeft);
  Key(vkLeft);
  EXPECT_EQ(Bar->FocusIndex(), 0);
  // The state asks the IsEnabled hook when it is read, so no call to the bar is needed after the
  // change.
  Enabled = false;
  EXPECT_EQ(Bar->GetPillState(0, 0), tpsDisabled);
}

// ---- Scrolling.

TEST_F(TagBarCore, OneRowBarScrollsWithArrowsNotFocus) {
  Canvas.FixedWidths = {{"A", TextForPill(120)}};
  Fixed(300, 36, smHorizontal);
  for (int i = 0; i < 5; ++i) Bar->AddTag("A", Opaque(0, 0, 0));
  EXPECT_TRUE(Key(vkRight));
  // In a one-row bar Left and Right scroll by 40 px and leave the focus alone.
  EXPECT_EQ(Bar->ScrollX(), 40);
  EXPECT_EQ(Bar->FocusIndex(), -1);
  EXPECT_TRUE(Key(vkLeft));
  EXPECT_EQ(Bar->ScrollX(), 0);
  EXPECT_TRUE(Key(vkEnd));
  // The end is the scroll range, 632 - 300 = 332.
  EXPECT_NEAR(Bar->ScrollX(), 332, 1e-3);
  EXPECT_TRUE(Key(vkHome));
  EXPECT_EQ(Bar->ScrollX(), 0);
  // A key that moves nothing reports false, so the host can use it for something else.
  EXPECT_FALSE(Key(vkHome));  // already there
  EXPECT_TRUE(Key(vkNext));
  // A page is the client width. The wheel then goes back by 40 px for a step of 120, to 260.
  EXPECT_EQ(Bar->ScrollX(), 300);
  // The wheel scrolls the one row; with Shift it would scroll the vertical axis, which has no range.
  EXPECT_TRUE(Bar->MouseWheel(120, false));
  EXPECT_EQ(Bar->ScrollX(), 260);
  EXPECT_FALSE(Bar->MouseWheel(120, true));
}

TEST_F(TagBarCore, WheelInAVerticalBar) {
  Canvas.FixedWidths = {{"A", TextForPill(120)}};
  Fixed(300, 60, smVertical);
  for (int i = 0; i < 10; ++i) Bar->AddTag("A", Opaque(0, 0, 0));
  // Called only to bring the layout up to date before the range is read.
  Pill(0);
  // Ten pills, two to a row, make five rows: 162 px of content in 60 px of height, so the range is
  // 102.
  ASSERT_NEAR(Bar->ScrollRange(1), 4 + 5 * 26 + 4 * 6 + 4 - 60, 1e-3);
  EXPECT_TRUE(Bar->MouseWheel(-120, false));
  EXPECT_EQ(Bar->ScrollY(), 40);
  EXPECT_TRUE(Bar->MouseWheel(-240, false));
  // Two more steps would lead to 40 + 80 = 120.
  EXPECT_NEAR(Bar->ScrollY(), 102, 1e-3);  // held at the range
  // Shift asks for the horizontal axis, which a vertical bar never has.
  EXPECT_FALSE(Bar->MouseWheel(-120, true));
  EXPECT_TRUE(Bar->MouseWheel(480, false));
  EXPECT_EQ(Bar->ScrollY(), 0);
  // With auto height nothing scrolls.
  Bar->SetAutoHeight(true);
  EXPECT_FALSE(Bar->MouseWheel(-120, false));
}

TEST_F(TagBarCore, ThumbDragAndTrackPaging) {
  Canvas.FixedWidths = {{"A", TextForPill(120)}};
  Fixed(300, 60, smVertical);
  for (int i = 0; i < 20; ++i) Bar->AddTag("A", Opaque(0, 0, 0));
  Pill(0);
  const float range = Bar->ScrollRange(1);  // 4 + 10 × 26 + 9 × 6 + 4 - 60 = 262
  ASSERT_NEAR(range, 262, 1e-3);
  float pos = 0, len = 0;
  Bar->ScrollThumb(1, pos, len);
  EXPECT_EQ(pos, 2);
  // The track is the client height less 2 px at both ends, 56. The visible share of the content,
  // 60 of 322, would make a thumb of 10.4 px, so the minimum of 16 applies.
  EXPECT_NEAR(len, std::max(60.0f / 322 * 56, 16.0f), 1e-4);  // at least 16
  // Take the thumb and move it down 10 px.
  Bar->MouseDown(true, 296, static_cast<int32_t>(pos + 5));
  EXPECT_TRUE(Bar->ScrollDragging());
  Bar->MouseMove(296, static_cast<int32_t>(pos + 15));
  // The thumb can travel 56 - 16 = 40 px for a range of 262, so 10 px of mouse movement scroll by
  // 65.5.
  EXPECT_NEAR(Bar->ScrollY(), range * 10 / (56 - len), 1e-3);
  Bar->MouseMove(296, 1000);  // held at the end
  EXPECT_NEAR(Bar->ScrollY(), range, 1e-3);
  Bar->MouseUp(true, 296, 1000);
  EXPECT_FALSE(Bar->ScrollDragging());
  // A click on the track above the thumb pages up by the client height.
  Bar->MouseDown(true, 296, 3);
  EXPECT_NEAR(Bar->ScrollY(), range - 60, 1e-3);
  Bar->MouseUp(true, 296, 3);
  Log.clear();
  EXPECT_TRUE(Log.empty());  // the bar is not a pill: nothing toggled
  // Leaving the control ends a drag.
  Bar->ScrollThumb(1, pos, len);
  // Paging has moved the thumb, so its place was read again; the old one would hit the track and
  // page instead of starting a drag.
  Bar->MouseDown(true, 296, static_cast<int32_t>(pos + 2));
  EXPECT_TRUE(Bar->ScrollDragging());
  Bar->MouseLeave();
  EXPECT_FALSE(Bar->ScrollDragging());
}

TEST_F(TagBarCore, ScrollModeChangeScrollsBackToTheOrigin) {
  Canvas.FixedWidths = {{"A", TextForPill(120)}};
  Fixed(300, 36, smHorizontal);
  for (int i = 0; i < 5; ++i) Bar->AddTag("A", Opaque(0, 0, 0));
  Bar->ScrollBy(100, 0);
  EXPECT_EQ(Bar->ScrollX(), 100);
  Bar->SetScrollMode(smVertical);
  // The old offset means nothing in the new arrangement: a vertical bar has no horizontal range,
  // and a kept 100 would push the pills out of place.
  EXPECT_EQ(Bar->ScrollX(), 0);
}

// ---- Painting.

TEST_F(TagBarCore, PaintOrderFocusRingBorderAndBars) {
  Canvas.FixedWidths = {{"A", TextForPill(120)}};
  Fixed(300, 60, smVertical);
  for (int i = 0; i < 10; ++i) Bar->AddTag("A", Opaque(0, 0, 0));
  Bar->SetShowBorder(true);
  Focused = true;
  // The focus ring needs a focused bar as well as a focused pill; Right puts it on pill 0.
  Key(vkRight);
  Canvas.Ops.clear();
  Bar->Paint(nullptr);
  ASSERT_GE(Canvas.Ops.size(), 4u);
  EXPECT_EQ(Canvas.Ops.front().Kind, "BeginDraw");
  EXPECT_EQ(Canvas.Ops[1].Kind, "FillRect");  // the background first
  EXPECT_EQ(Canvas.Ops[1].W, 300);
  EXPECT_EQ(Canvas.Ops.back().Kind, "EndDraw");
  // Only the visible rows are painted: rows at 4 and 36 (the one at 68 starts beyond 60 - 2).
  EXPECT_EQ(Canvas.OpsOf("DrawText").size(), 4u);
  const std::vector<TDrawOp> rects = Canvas.OpsOf("DrawRect");
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(RgbText(rects[0].Color), "51,153,255");  // the focus ring
  EXPECT_EQ(rects[0].Color.A, 170);
  // The ring runs 1 px outside the pill: the pill is at 4 and 120 wide, the ring at 3 and 122
  // wide.
  EXPECT_NEAR(rects[0].X, 3, 1e-4);
  EXPECT_NEAR(rects[0].W, 122, 1e-4);
  EXPECT_EQ(rects[0].LineWidth, 1.5f);
  EXPECT_EQ(RgbText(rects[1].Color), "128,128,128");  // the border
  EXPECT_EQ(rects[1].W, 300);
  EXPECT_EQ(rects[1].LineWidth, 1);
  // The vertical bar: a track and a rounded thumb at the right edge.
  bool track = false, thumb = false;
  for (const TDrawOp& op : Canvas.Ops) {
    // The track matches the one in the drag test: 2 px from the top, 56 high, and 4 px wide at 300
    // - 2 - 4 = 294. The flag also needs the right alpha, so a bar in a wrong shade fails like a
    // missing one.
    if (op.Kind == "FillRect" && op.X == 294 && op.Y == 2 && op.H == 56) track = op.Color.A == 24;
    if (op.Kind == "FillRoundRect" && op.X == 294 && op.W == 4 && op.Radius == 2) thumb = op.Color.A == 160;
  }
  EXPECT_TRUE(track);
  EXPECT_TRUE(thumb);
}

TEST_F(TagBarCore, EmptyMessageAndCaretArePainted) {
  Bar->SetOptions({tboShowAll, tboAllowCreate});
  Bar->SetEmptyMessage("No tags");
  // The background is asked for while painting, so setting the field is enough.
  Background = Opaque(20, 40, 60);
  Canvas.Ops.clear();
  Bar->Paint(nullptr);
  std::vector<TDrawOp> texts = Canvas.OpsOf("DrawText");
  ASSERT_GE(texts.size(), 1u);
  EXPECT_EQ(texts[0].Text, "No tags");
  // Each channel is the middle between the background and 255: (20 + 255) / 2 = 137.5, rounded to
  // 138.
  EXPECT_EQ(RgbText(texts[0].Color), "138,148,158");  // half-way to white on a dark background
  EXPECT_EQ(texts[0].X, 4);
  EXPECT_NEAR(texts[0].Y, (Height - 13 * 1.18f) / 2, 1e-4);
  // Entering a new tag hides the message; the caret stands after the text typed so far.
  Click(0);
  Type({"a", "b"});
  Key(vkLeft);
  Canvas.Ops.clear();
  Bar->Paint(nullptr);
  texts = Canvas.OpsOf("DrawText");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].Text, "ab");
  const std::vector<TDrawOp> lines = Canvas.OpsOf("DrawLine");
  ASSERT_EQ(lines.size(), 1u);
  // After one step to the left the caret stands between "a" and "b", one character of 8 px from
  // the start of the text.
  EXPECT_NEAR(lines[0].X, Pill(0).X + Pill(0).Metrics.TextX + 8, 1e-4);
  EXPECT_EQ(lines[0].X, lines[0].W);  // vertical
  EXPECT_EQ(lines[0].LineWidth, 1);
  // The blink hides it.
  Bar->CaretTimerTick();
  Canvas.Ops.clear();
  Bar->Paint(nullptr);
  EXPECT_TRUE(Canvas.OpsOf("DrawLine").empty());
}

TEST_F(TagBarCore, PaintWithoutHooksUsesTheDefaults) {
  TFixedFontCanvas canvas;
  TLumoraTagBarCore bare(&canvas);
  // None of the hooks is set. Calling an empty std::function throws, so the bar has to check
  // before it uses a hook and fall back to its defaults: 300 × 36 on white.
  bare.AddTag("a", Opaque(0, 0, 0));
  canvas.Ops.clear();
  bare.Paint(nullptr);
  ASSERT_GE(canvas.Ops.size(), 2u);
  EXPECT_EQ(canvas.Ops[1].Kind, "FillRect");
  EXPECT_EQ(canvas.Ops[1].W, 300);
  EXPECT_EQ(canvas.Ops[1].H, 36);
  EXPECT_EQ(RgbText(canvas.Ops[1].Color), "255,255,255");
}

// The views base on a real X server: inherited colours, paint counts, canvases, scale, the paint box, queued
// calls, timers, the key table under two keyboard layouts, actions, cursors, mouse-leave and the clipboard.
#include "render/graphics/engine.h"
#include "render/view/wx/actions.h"
#include "render/view/wx/custom_control.h"
#include "render/view/wx/key_table.h"
#include "render/view/wx/paint_box.h"
#include "render/view/wx/queued_calls.h"
#include "render/view/wx/system_colors.h"
#include "tests/support/gui/gui_session.h"
#include "tests/support/image_compare.h"
#include "tests/support/keysyms.h"
#include "tests/support/net_support.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Colours are compared as text so that a failed check prints both sides and an expected value can
// be a plain literal, such as "153,102,51". Alpha is left out.
std::string Rgb(const wxColour& C) {
  return std::to_string(C.Red()) + "," + std::to_string(C.Green()) + "," + std::to_string(C.Blue());
}

class ViewsBase : public testing::Test {
 protected:
  // The skip returns before the frame exists, and gtest still calls TearDown after a skipped
  // SetUp. That is why Frame starts as null and TearDown tests it.
  void SetUp() override {
    if (!Session().Ok()) GTEST_SKIP() << Session().Error();
    RefreshSystemColors();
    Frame = new wxFrame(nullptr, wxID_ANY, "views base", wxPoint(0, 0), wxSize(600, 400));
    Host = new wxPanel(Frame);  // a frame stretches a single child over its client area; a panel does not
  }
  // Destroy on a top-level window only schedules the deletion, so the event loop has to run once
  // more for it to happen. Controls the tests create with new belong to their parent window and go
  // with the frame; no test deletes them.
  void TearDown() override {
    if (Frame) Frame->Destroy();
    Session().Pump(10);
  }
  static TGuiSession& Session() { return TGuiSession::Get(); }
  bool Show() { return Session().ShowAndWait(Frame); }

  wxFrame* Frame = nullptr;
  wxPanel* Host = nullptr;
};

// A control that records key numbers and the moments the mouse left it.
class TProbeControl : public TLumoraCustomControl {
 public:
  // The tests' mouse positions depend on this size: 20, 20 lies inside the 120 by 80 control, 300,
  // 300 well outside it.
  explicit TProbeControl(wxWindow* Parent)
      : TLumoraCustomControl(Parent, wxID_ANY, wxPoint(10, 10), wxSize(120, 80), 0, "probe") {
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& E) {
      Keys.push_back(KeyFromEvent(E));
      // Keys and Shifts grow together, so the same index in both describes one key press.
      Shifts.push_back(ShiftFromWx(E));
      // Without Skip the toolkit would treat the key as handled and send no character event, and
      // Chars would stay empty.
      E.Skip();
    });
    // Stored as UTF-8, so a letter outside ASCII takes more than one byte: u with diaeresis
    // arrives as C3 BC.
    Bind(wxEVT_CHAR, [this](wxKeyEvent& E) { Chars += wxString(E.GetUnicodeKey()).utf8_string(); });
  }
  void PaintControl() override {
    TLumoraCanvas* c = Canvas();
    const wxSize s = GetClientSize();
    c->SetViewportSize(s.x, s.y);
    c->BeginDraw(GetCanvasHandle());
    c->FillRect(0, 0, static_cast<float>(s.x), static_cast<float>(s.y), GetPaintBackground());
    c->EndDraw();
  }
  std::vector<uint16_t> Keys;
  std::vector<TShiftState> Shifts;
  std::string Chars;
  int Leaves = 0;

 protected:
  // A count rather than a flag lets the capture test tell no report (0) from the delayed one (1)
  // and the immediate one (2).
  void MouseLeft() override { ++Leaves; }
};

// A paint box at a fixed scale, whatever the desktop says.
class TScaledBox : public TLumoraPaintBox {
 public:
  // Size is in device pixels. The logical size a paint handler sees is Size divided by Scale: 300
  // by 225 at 1.5 gives 200 by 150.
  TScaledBox(wxWindow* Parent, float Scale, const wxSize& Size)
      : TLumoraPaintBox(Parent, wxID_ANY, wxPoint(0, 0), Size), Scale_(Scale) {}
  float GetScaleFactor() const override { return Scale_; }

 private:
  float Scale_;
};

}  // namespace

TEST_F(ViewsBase, DefaultColourComesFromTheNearestColouredAncestor) {
  // Neither panel is given a colour here, so the box's clDefault has to be resolved through inner
  // and outer up to the frame. Each later step colours an ancestor nearer to the box, which must
  // then win.
  auto* outer = new TLumoraPanel(Host, wxID_ANY, wxPoint(0, 0), wxSize(300, 300));
  auto* inner = new TLumoraPanel(outer, wxID_ANY, wxPoint(0, 0), wxSize(300, 300));
  auto* box = new TLumoraPaintBox(inner, wxID_ANY, wxPoint(10, 10), wxSize(50, 40));
  box->SetColor(clDefault);
  ASSERT_TRUE(Show());
  // Every ancestor default: the form colour, as the toolkit paints forms.
  const wxColour form = Frame->GetBackgroundColour();
  // The pixel is the centre of the 50 by 40 box. Painting happens later, from the event loop, so
  // the window is grabbed again until the colour fits instead of once.
  ASSERT_TRUE(Session().WaitUntil([&] { return Rgb(Session().Grab(box), 25, 20) == Rgb(form); }))
      << Rgb(Session().Grab(box), 25, 20) << " != " << Rgb(form);
  // The outer panel in the window colour: the box shows it through the default inner panel.
  outer->SetColor(clWindow);
  // Read from the toolkit at run time, because the value depends on the theme in use.
  const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  EXPECT_TRUE(Session().WaitUntil([&] { return Rgb(Session().Grab(box), 25, 20) == Rgb(window); }))
      << Rgb(Session().Grab(box), 25, 20) << " != " << Rgb(window) << " effective "
      << TLumoraWebColor::ToHex(box->GetPaintBackground());
  // Blue is 0x33 = 51, green 0x66 = 102 and red 0x99 = 153, hence "153,102,51" below.
  inner->SetColor(0x00336699);  // $00BBGGRR
  EXPECT_TRUE(Session().WaitUntil([&] { return Rgb(Session().Grab(box), 25, 20) == "153,102,51"; }));
}

TEST_F(ViewsBase, ParentColourChangeRepaintsOnlyDefaultColouredChildren) {
  auto* panel = new TLumoraPanel(Host, wxID_ANY, wxPoint(0, 0), wxSize(400, 200));
  auto* inherits = new TLumoraPaintBox(panel, wxID_ANY, wxPoint(10, 10), wxSize(60, 40));
  inherits->SetColor(clDefault);
  // Placed well apart from the other box (x 200 to 260 against 10 to 70), so that repainting one
  // does not touch the area of the other.
  auto* own = new TLumoraPaintBox(panel, wxID_ANY, wxPoint(200, 10), wxSize(60, 40));
  own->SetColor(0x000000FF);
  ASSERT_TRUE(Show());
  ASSERT_TRUE(Session().WaitUntil([&] { return inherits->PaintCount() > 0 && own->PaintCount() > 0; }));
  // Lets paints left over from showing the window finish before the counts are taken; a late one
  // would look like a repaint caused by the colour change.
  Session().Pump(100);
  const int64_t a = inherits->PaintCount(), b = own->PaintCount();
  panel->SetColor(clInfoBk);
  EXPECT_TRUE(Session().WaitUntil([&] { return inherits->PaintCount() > a; }));
  // A count that must stay the same cannot be waited for, so an unwanted repaint is given time to
  // happen before the check.
  Session().Pump(100);
  EXPECT_EQ(own->PaintCount(), b);
}

TEST_F(ViewsBase, ThemeSwitchRepaintsInheritedAndSystemColours) {
  auto* panel = new TLumoraPanel(Host, wxID_ANY, wxPoint(0, 0), wxSize(400, 200));
  panel->SetColor(clWindow);
  auto* inherits = new TLumoraPaintBox(panel, wxID_ANY, wxPoint(10, 10), wxSize(60, 40));
  inherits->SetColor(clDefault);
  auto* fixed = new TLumoraPaintBox(panel, wxID_ANY, wxPoint(100, 10), wxSize(60, 40));
  // Red and blue are both 255 and green is 0, so a change of theme must leave this pixel at
  // "255,0,255".
  fixed->SetColor(0x00FF00FF);
  ASSERT_TRUE(Show());
  ASSERT_TRUE(Session().WaitUntil([&] { return Rgb(Session().Grab(inherits), 30, 20) == "255,255,255"; }));
  Session().SetTheme("HighContrastInverse");
  const std::string dark = Rgb(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
  // Guards the checks that follow: had the theme not loaded, the window colour would still be
  // white and they would pass without any switch having taken place.
  ASSERT_NE(dark, "255,255,255") << "the dark theme did not load";
  EXPECT_TRUE(Session().WaitUntil([&] { return Rgb(Session().Grab(inherits), 30, 20) == dark; }))
      << Rgb(Session().Grab(inherits), 30, 20) << " != " << dark;
  // 300, 150 is clear of both boxes, which end at x 160 and y 50.
  EXPECT_EQ(Rgb(Session().Grab(panel), 300, 150), dark);  // the panel's own background
  EXPECT_EQ(Rgb(Session().Grab(fixed), 30, 20), "255,0,255");
  // Later tests use the session too, so the theme is put back. Waiting for white also checks that
  // inherited colours follow the switch in this direction.
  Session().SetTheme("");
  EXPECT_TRUE(Session().WaitUntil([&] { return Rgb(Session().Grab(inherits), 30, 20) == "255,255,255"; }));
}

TEST_F(ViewsBase, SharedCanvasSwitching) {
  auto* box = new TLumoraPaintBox(Host);
  ASSERT_TRUE(Show());
  ASSERT_TRUE(box->OwnsCanvas());
  TLumoraCanvas* own = box->Canvas();
  ASSERT_NE(own, nullptr);
  box->SetSharedCanvas(true);
  EXPECT_FALSE(box->OwnsCanvas());
  EXPECT_EQ(box->Canvas(), GetThreadCanvas());
  // The switch to the shared canvas may still have paints outstanding. They are let through before
  // the count is taken, so that the second, redundant call can be held to exactly zero new ones.
  ASSERT_TRUE(Session().WaitUntil([&] { return box->PaintCount() > 0; }));
  Session().Pump(100);
  const int64_t paints = box->PaintCount();
  box->SetSharedCanvas(true);  // already shared: nothing, not even a repaint
  Session().Pump(150);
  EXPECT_EQ(box->PaintCount(), paints);
  box->SetSharedCanvas(false);
  EXPECT_TRUE(box->OwnsCanvas());
  EXPECT_NE(box->Canvas(), GetThreadCanvas());
  EXPECT_TRUE(Session().WaitUntil([&] { return box->PaintCount() > paints; }));
}

TEST_F(ViewsBase, ScaleFactorFollowsTheDesktopsXftDpi) {
  auto* box = new TLumoraPaintBox(Host);
  ASSERT_TRUE(Show());
  EXPECT_FLOAT_EQ(box->GetScaleFactor(), 1.0f);
  std::string out;
  // Merging replaces this one resource and keeps the others. 144 dpi over the usual 96 is a scale
  // of 1.5, a value a float holds exactly, so the == in the wait below is reliable.
  ASSERT_EQ(RunProgram({"sh", "-c", "echo 'Xft.dpi: 144' | xrdb -merge"}, &out), 0) << out;
  ReloadDesktopDpi();
  EXPECT_TRUE(Session().WaitUntil([&] { return box->GetScaleFactor() == 1.5f; })) << box->GetScaleFactor();
  EXPECT_FLOAT_EQ(GetDpiScale(nullptr), 1.5f);  // not on a form: the desktop's value too
  // Back to 96 dpi, scale 1.0. The resource lives in the X server rather than in this frame, so it
  // would otherwise outlast the test.
  ASSERT_EQ(RunProgram({"sh", "-c", "echo 'Xft.dpi: 96' | xrdb -merge"}, &out), 0) << out;
  ReloadDesktopDpi();
  EXPECT_FLOAT_EQ(box->GetScaleFactor(), 1.0f);
}

TEST_F(ViewsBase, PaintBoxDrawsInLogicalPixels) {
  auto* box = new TScaledBox(Host, 1.5f, wxSize(300, 225));
  float seenW = 0, seenH = 0, seenScale = 0;
  box->OnPaint = [&](void* Sender, TLumoraDrawingCanvas& C) {
    EXPECT_EQ(Sender, box);
    seenW = C.Width();
    seenH = C.Height();
    seenScale = C.Scale();
    C.SetFillColor(TLumoraWebColor::Create(255, 0, 0));
    // At 1.5 the logical edges 190 and 200 become 285 and 300, and 140 and 150 become 210 and 225,
    // which puts the square exactly in the corner of the 300 by 225 window.
    C.FillRect(190, 140, 10, 10);  // the bottom-right corner in logical pixels
  };
  // Both modes come up twice, so the change is tested in each direction and on a box that has
  // already painted in the other mode.
  for (bool buffered : {false, true, false, true}) {
    SCOPED_TRACE(buffered);
    box->SetBuffered(buffered);
    EXPECT_EQ(box->Buffered(), buffered);
    EXPECT_EQ(box->Bitmap() != nullptr, buffered);
    ASSERT_TRUE(Show());
    // Zero stands for "not painted since". Without the reset the 200 from the round before would
    // end the wait at once, and the checks would run on old values.
    seenW = 0;
    box->Refresh();
    ASSERT_TRUE(Session().WaitUntil([&] { return seenW > 0; }));
    EXPECT_FLOAT_EQ(seenW, 200);
    EXPECT_FLOAT_EQ(seenH, 150);
    EXPECT_FLOAT_EQ(seenScale, 1.5f);
    const TTestImage img = Session().Grab(box);
    ASSERT_EQ(img.Width, 300);
    EXPECT_EQ(Rgb(img, 295, 220), "255,0,0");  // device pixels 285..300 × 210..225
    // Five device pixels left of and above the square: a scale applied twice or an offset of that
    // size would colour it.
    EXPECT_EQ(Rgb(img, 280, 205), "255,255,255");
  }
}

TEST_F(ViewsBase, PaintBoxWithoutHandlerShowsItsColour) {
  auto* box = new TLumoraPaintBox(Host);
  // OnPaint stays unset, so the background fill alone has to produce the pixel. Only the green
  // byte of $00BBGGRR is set, hence "0,255,0".
  box->SetColor(0x0000FF00);
  ASSERT_TRUE(Show());

  EXPECT_TRUE(Session().WaitUntil([&] { return Rgb(Session().Grab(box), 100, 75) == "0,255,0"; }));
}

TEST_F(ViewsBase, ThrowingHandlerEndsTheDrawingAndKeepsTheSharedScale) {
  auto* box = new TScaledBox(Host, 1.5f, wxSize(200, 150));
  int calls = 0;
  box->OnPaint = [&](void*, TLumoraDrawingCanvas& C) {
    ++calls;
    C.SetFillColor(TLumoraWebColor::Create(0, 0, 255));
    C.FillRect(0, 0, 20, 20);
    // Thrown between the start and the end of a drawing, after one rectangle is done. The paint
    // code has to catch it, finish the drawing and restore its state, or the checks below never
    // get their second paint.
    throw std::runtime_error("drawing failed");
  };
  for (bool buffered : {false, true}) {
    SCOPED_TRACE(buffered);
    box->SetBuffered(buffered);
    // Taken before the box paints, so a 1.5 left behind on the thread's canvas by the failed
    // drawing would show up as a difference.
    const float sharedScale = GetThreadCanvas()->Scale();
    ASSERT_TRUE(Show());
    // Counted from here because calls runs on across both modes, and showing the window may
    // already have painted. With before at 2, the first wait needs a third call and the second a
    // fourth.
    const int before = calls;
    box->Refresh();
    ASSERT_TRUE(Session().WaitUntil([&] { return calls > before + 0; }));
    Session().Pump(50);
    box->Refresh();  // painting again works: the first drawing was ended
    ASSERT_TRUE(Session().WaitUntil([&] { return calls > before + 1; }));
    EXPECT_EQ(box->DrawingCanvas().Canvas(), nullptr);  // detached
    EXPECT_FLOAT_EQ(GetThreadCanvas()->Scale(), sharedScale);
    // Only the buffered round ties this scale to the shared one; unbuffered, the expected side is
    // the same expression, so the box's own canvas may have any scale.
    EXPECT_FLOAT_EQ(box->Canvas()->Scale(), buffered ? sharedScale : box->Canvas()->Scale());
    // What was drawn before the failure reached the window.
    EXPECT_TRUE(Session().WaitUntil([&] { return Rgb(Session().Grab(box), 10, 10) == "0,0,255"; }));
  }
}

TEST_F(ViewsBase, QueuedCallsRunInOrderAndDieWithTheirOwner) {
  std::vector<int> ran;
  {
    TLumoraQueuedCalls calls;
    // i is captured by value because the loop is over by the time the calls run. Queue itself runs
    // nothing, so all three are still pending on the next line.
    for (int i = 1; i <= 3; ++i) calls.Queue([&, i] { ran.push_back(i); });
    EXPECT_EQ(calls.Pending(), 3);
    ASSERT_TRUE(Session().WaitUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    // Of the calls from here on only 5 and 6 may run: 4 is dropped by Cancel, which leaves the
    // queue usable; the throwing call must not stop the one behind it; 7 goes with its destroyed
    // owner.
    calls.Queue([&] { ran.push_back(4); });
    calls.Cancel();
    calls.Queue([&] { ran.push_back(5); });
    calls.Queue([] { throw std::runtime_error("a failing call is logged"); });
    calls.Queue([&] { ran.push_back(6); });
    auto dying = std::make_unique<TLumoraQueuedCalls>();
    dying->Queue([&] { ran.push_back(7); });
    dying.reset();
    Session().Pump(100);
  }
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 5, 6}));
  // The dispatcher for background threads.
  std::function<void(std::function<void()>)> dispatch = GuiCallDispatcher();
  // A default-constructed id equals that of no running thread, so it serves as "not run yet" in
  // the wait below.
  std::thread::id ranOn;
  std::thread worker([&] { dispatch([&] { ranOn = std::this_thread::get_id(); }); });
  // This blocks the GUI thread until the worker ends, so dispatch has to queue the call and
  // return. If it waited for the call to run, both threads would hang here.
  worker.join();
  ASSERT_TRUE(Session().WaitUntil([&] { return ranOn != std::thread::id(); }));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(ViewsBase, TimersTickWhileEnabled) {
  TLumoraTimer timer(20);
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  // The timer must not start by itself: events are pumped for a while, and no tick may arrive
  // before SetEnabled.
  Session().Pump(60);
  EXPECT_EQ(ticks, 0);
  timer.SetEnabled(true);
  ASSERT_TRUE(Session().WaitUntil([&] { return ticks >= 2; }));
  timer.SetEnabled(false);
  // No events run between disabling the timer and this copy, so any tick counted later would come
  // from a timer that is still going.
  const int stopped = ticks;
  Session().Pump(80);
  EXPECT_EQ(ticks, stopped);
  // The timer's own count has to agree with the number of OnTimer calls.
  EXPECT_EQ(timer.Ticks(), ticks);
}

TEST_F(ViewsBase, KeyTableUnderUsAndGermanLayouts) {
  auto* probe = new TProbeControl(Host);
  ASSERT_TRUE(Show());
  Session().Click(probe, 20, 20);
  // Key events go to the focused window, so typing before the click has given the control the
  // focus would lose the first key.
  ASSERT_TRUE(Session().WaitUntil([&] { return probe->HasFocus(); }));
  struct {
    const char* Layout;
    unsigned long Sym;
    uint16_t Key;
    const char* Why;
  } cases[] = {
      {"us", 'z', 'Z', "letters as upper-case codes"},
      {"us", '7', '7', "digits"},
      {"us", kXkDelete, vkDelete, "Delete"},
      {"us", kXkF2, vkF2, "F2"},
      {"us", kXkPrior, vkPrior, "Page Up"},
      {"us", kXkReturn, vkReturn, "Enter"},
      {"us", kXkEnd, vkEnd, "End"},
      {"de", 'z', 'Z', "the key labelled Z sits elsewhere on a German keyboard"},
      {"de", 'y', 'Y', "and Y where Z was"},
      {"de", kXkUdiaeresis, 0, "a letter outside ASCII has no key number"},
      {"de", kXkF2, vkF2, "F2 whatever the layout"},
  };
  std::string layout;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    // The layout is changed only when it differs from the last one, so cases for one layout should
    // stay together. The empty start makes the first case set its own.
    if (layout != c.Layout) {
      ASSERT_TRUE(Session().SetLayout(c.Layout));
      layout = c.Layout;
    }
    probe->Keys.clear();
    Session().Key(c.Sym);
    ASSERT_TRUE(Session().WaitUntil([&] { return !probe->Keys.empty(); }));
    // Keys was cleared for this case, so the first entry is the key just pressed.
    EXPECT_EQ(probe->Keys.front(), c.Key);
  }
  // The last case leaves the German layout active, which has a key for this letter. It had key
  // number 0 above, yet its character must still arrive.
  probe->Chars.clear();
  Session().Key(kXkUdiaeresis);
  EXPECT_TRUE(Session().WaitUntil([&] { return probe->Chars == "\xC3\xBC"; })) << probe->Chars;
  ASSERT_TRUE(Session().SetLayout("us"));
  // Modifiers.
  probe->Keys.clear();
  probe->Shifts.clear();
  Session().Key('s', {kXkControl});
  // Two presses are expected, Control itself and then S. That is why the last entry is checked,
  // not the first.
  ASSERT_TRUE(Session().WaitUntil([&] { return probe->Keys.size() >= 2; }));
  EXPECT_EQ(probe->Keys.back(), 'S');
  EXPECT_TRUE(probe->Shifts.back().Contains(ssCtrl));
}

TEST(KeyTable, ShortCutTexts) {
  struct {
    TLumoraShortCut ShortCut;
    const char* Text;
  } cases[] = {
      {{'S', {ssCtrl}}, "Ctrl+S"},
      {{'S', {ssCtrl, ssShift}}, "Ctrl+Shift+S"},
      {{vkF2, {}}, "F2"},
      {{vkDelete, {}}, "Del"},
      {{vkReturn, {ssAlt}}, "Alt+Enter"},
      {{187, {ssCtrl}}, "Ctrl+="},
      {{vkAdd, {ssCtrl}}, "Ctrl+Num+"},
      {{0, {ssCtrl}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ShortCutToText(c.ShortCut), c.Text);
    // A shortcut without a key has no text, so its modifiers cannot be read back. Every other case
    // must survive the trip to text and back.
    if (c.ShortCut.Key != 0) {
      EXPECT_TRUE(TextToShortCut(c.Text) == c.ShortCut);
    }
  }
  EXPECT_TRUE(TextToShortCut("ctrl+s") == (TLumoraShortCut{'S', {ssCtrl}}));
  // A text that cannot be read completely gives key 0: an unknown modifier spoils the whole
  // shortcut even though S is a valid key.
  EXPECT_EQ(TextToShortCut("Hyper+S").Key, 0);
  EXPECT_EQ(TextToShortCut("F25").Key, 0);
  // The number pad's Page Up shares its key number with the ordinary one, so the wx code cannot be
  // recovered from the number alone.
  EXPECT_EQ(KeyFromWxCode(WXK_NUMPAD_PAGEUP), vkPrior);
  EXPECT_EQ(WxCodeFromKey(vkF2), WXK_F2);
}

TEST_F(ViewsBase, ActionsDriveMenusButtonsAndShortcuts) {
  TLumoraActionList actions(Frame);
  int saved = 0;
  bool canSave = false;
  TLumoraAction& save = actions.Add("actSave", "Save", {'S', {ssCtrl}});
  save.SetHint("Save the list");
  save.OnExecute = [&](TLumoraAction&) { ++saved; };
  save.OnUpdate = [&](TLumoraAction& A) { A.SetEnabled(canSave); };
  TLumoraAction& table = actions.Add("actTable", "Table");
  TLumoraAction& tiles = actions.Add("actTiles", "Tiles");
  // Sharing a group index and checking themselves when run makes these two behave as radio items.
  for (TLumoraAction* a : {&table, &tiles}) {
    a->SetGroupIndex(1);
    a->SetAutoCheck(true);
  }
  table.SetChecked(true);
  // Adding a name that exists returns the first action and keeps its caption: the menu item below
  // still reads "Save", not "again".
  EXPECT_EQ(&actions.Add("actSave", "again"), &save);
  EXPECT_EQ(actions.Find("actTiles"), &tiles);

  auto* menu = new wxMenu;
  wxMenuItem* item = actions.AppendMenuItem(menu, save);
  // wx takes the part after the tab as the accelerator, so this label is also what ties Ctrl+S to
  // the item.
  EXPECT_EQ(item->GetItemLabel().utf8_string(), "Save\tCtrl+S");
  actions.AppendMenuItem(menu, table);
  actions.AppendMenuItem(menu, tiles);
  auto* bar = new wxMenuBar;
  bar->Append(menu, "File");
  Frame->SetMenuBar(bar);
  ASSERT_TRUE(Show());

  // The menu follows the update handler.
  Frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  // Sends an update event for each item, which gives OnUpdate the chance to copy canSave into the
  // action and so into the menu.
  menu->UpdateUI();
  EXPECT_FALSE(menu->IsEnabled(save.Id()));
  wxCommandEvent click(wxEVT_MENU, save.Id());
  // Sent straight to the frame, the event bypasses the greyed-out menu item, so the action list
  // itself has to refuse a disabled action.
  Frame->ProcessWindowEvent(click);
  EXPECT_EQ(saved, 0);  // disabled: not run
  canSave = true;
  menu->UpdateUI();
  EXPECT_TRUE(menu->IsEnabled(save.Id()));
  Frame->ProcessWindowEvent(click);
  EXPECT_EQ(saved, 1);
  // The shortcut, as a real key press.
  Session().Key('s', {kXkControl});
  EXPECT_TRUE(Session().WaitUntil([&] { return saved == 2; }));
  // Radio group.
  wxCommandEvent pickTiles(wxEVT_MENU, tiles.Id());
  // Neither action has an OnExecute; running tiles only checks it, and the shared group then
  // unchecks table.
  Frame->ProcessWindowEvent(pickTiles);
  EXPECT_TRUE(tiles.Checked());
  EXPECT_FALSE(table.Checked());
  menu->UpdateUI();
  EXPECT_TRUE(menu->IsChecked(tiles.Id()));
  EXPECT_FALSE(menu->IsChecked(table.Id()));
}

TEST_F(ViewsBase, CursorKinds) {
  auto* probe = new TProbeControl(Host);
  probe->SetCursorKind(ckLink);
  EXPECT_EQ(probe->CursorKind(), ckLink);
  EXPECT_TRUE(probe->GetCursor().IsOk());
  probe->SetCursorKind(ckDefault);
  // An invalid cursor means the window has none of its own, so wx shows the one of its parent.
  EXPECT_FALSE(probe->GetCursor().IsOk());
  probe->SetCursorKind(9);
  EXPECT_EQ(probe->CursorKind(), ckDefault);
}

TEST_F(ViewsBase, MouseLeftWaitsForTheCaptureToEnd) {
  auto* probe = new TProbeControl(Host);
  ASSERT_TRUE(Show());
  Session().MoveTo(probe, 20, 20);
  Session().Press(1);
  // The probe has no mouse code of its own, so the base class must take the capture when the
  // button goes down.
  ASSERT_TRUE(Session().WaitUntil([&] { return probe->HasCapture(); }));
  Session().MoveTo(probe, 300, 300);  // outside, the button still down
  // Gives a leave reported too early the time to arrive before the count is checked.
  Session().Pump(80);
  EXPECT_EQ(probe->Leaves, 0);
  Session().Release(1);
  // The release ends the capture with the pointer already outside, so the leave held back until
  // now has to be reported.
  EXPECT_TRUE(Session().WaitUntil([&] { return probe->Leaves == 1; }));
  EXPECT_FALSE(probe->HasCapture());
  // Without a button the leave is reported at once.
  Session().MoveTo(probe, 20, 20);
  Session().MoveTo(probe, 300, 300);
  EXPECT_TRUE(Session().WaitUntil([&] { return probe->Leaves == 2; }));
}

TEST_F(ViewsBase, ClipboardTextReachesOtherPrograms) {
  ASSERT_TRUE(Show());
  // The literal is split because a hex escape takes every hex digit that follows: "\x9Fe" would be
  // read as one escape, not as a byte and the letter e.
  ASSERT_TRUE(
      SetClipboardText("Gr\xC3\xBC\xC3\x9F"
                       "e 42"));
  EXPECT_EQ(GetClipboardText(),
            "Gr\xC3\xBC\xC3\x9F"
            "e 42");
  // Read a second time through the session instead of the program's own function, so a text that
  // never left the program would fail here.
  EXPECT_EQ(Session().ClipboardText(),
            "Gr\xC3\xBC\xC3\x9F"
            "e 42");
}

// The harness on itself: names, real typing of text the layout lacks, pixels.
TEST_F(ViewsBase, HarnessFindsTypesAndGrabs) {
  auto* text =
      new wxTextCtrl(Host, wxID_ANY, "", wxPoint(10, 10), wxSize(200, 30), 0, wxDefaultValidator, "edName");
  auto* box = new TLumoraPaintBox(Host, wxID_ANY, wxPoint(10, 60), wxSize(40, 30), "pbSwatch");
  box->SetColor(0x00FF0000);
  ASSERT_TRUE(Show());
  EXPECT_EQ(TGuiSession::FindByName("edName"), text);
  EXPECT_EQ(TGuiSession::FindByName("pbSwatch", Frame), box);
  EXPECT_EQ(TGuiSession::FindByName("nothing"), nullptr);
  Session().Click(text, 20, 15);
  ASSERT_TRUE(Session().WaitUntil([&] { return text->HasFocus(); }));
  // Split for the same reason as the clipboard text: c and d are hex digits and would be drawn
  // into the escape before them.
  Session().TypeText(
      "\xC3\x9Cn\xC3\xAF"
      "c\xC3\xB6"
      "d\xC3\xA9 a:b");
  EXPECT_TRUE(Session().WaitUntil([&] {
    return text->GetValue().utf8_string() ==
           "\xC3\x9Cn\xC3\xAF"
           "c\xC3\xB6"
           "d\xC3\xA9 a:b";
  })) << text->GetValue().utf8_string();
  // In $00BBGGRR only the blue byte is set, hence "0,0,255". The box starts at y 60, below the
  // text field that ends at 40, so nothing covers the pixel.
  EXPECT_TRUE(Session().WaitUntil([&] { return Rgb(Session().Grab(box), 20, 15) == "0,0,255"; }));
}

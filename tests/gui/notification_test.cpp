// The alert notification: its texts, its place beside the panel, its life, and that it never takes the focus.
#include "gui/notification.h"

#include "core/lang.h"
#include "tests/core/db_test_util.h"
#include "tests/support/display.h"
#include "tests/support/gui/gui_session.h"
#include "tests/support/x_client.h"
#include "tests/support/x_fakes.h"

#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include <algorithm>

namespace {

// Only sckCheckFailed entries receive Detail, the same text for each of them; entries of other
// kinds get "", so one call can build a list of mixed kinds.
std::vector<TStatusChangeInfo> Changes(std::initializer_list<std::pair<const char*, TStatusChangeKind>> List,
                                       const char* Detail = "") {
  std::vector<TStatusChangeInfo> r;
  for (const auto& [name, kind] : List) r.push_back({name, kind, kind == sckCheckFailed ? Detail : ""});
  return r;
}

// Answers 0 while the widget has no GDK window yet, which lets a wait loop ask again before the
// window is realized.
TXWindow XidOf(wxWindow* W) {
  GdkWindow* gdk = gtk_widget_get_window(static_cast<GtkWidget*>(W->GetHandle()));
  return gdk ? gdk_x11_window_get_xid(gdk) : 0;
}

// The English and German language for one test.
class TLanguageScope {
 public:
  // The language is global state. The destructor sets English, not the language found at the
  // start, so a test using this scope must begin in English.
  explicit TLanguageScope(const char* Name) { GetLanguage().SetLanguage(Name); }
  ~TLanguageScope() { GetLanguage().SetLanguage("English"); }
};

class TNotificationWindowTest : public TCoreDBTest {
 protected:
  void SetUp() override {
    TCoreDBTest::SetUp();
    // A skip here returns before X_ is made. The test body then does not run, but TearDown still
    // does, which is why it asks Ok() again before pumping.
    if (!TGuiSession::Get().Ok()) GTEST_SKIP() << TGuiSession::Get().Error();
    X_ = std::make_unique<TXClient>();
  }
  void TearDown() override {
    // CurrentNotification outlives a test, so a window left open would still be current in the
    // next one. The pump lets the close be processed before the base class tears down.
    if (CurrentNotification) CurrentNotification->ClickClose();
    if (TGuiSession::Get().Ok()) TGuiSession::Get().Pump(30);
    TCoreDBTest::TearDown();
  }
  // Shows the changes and waits until the notification is on the screen where it placed itself.
  TfmNotification* ShowAndWait(const std::vector<TStatusChangeInfo>& C) {
    // ShowNotification's window is picked up from CurrentNotification. The wait then compares the
    // X server's rectangle with PlacedAt(), because the window manager has its own say in where
    // and when a window appears.
    TfmNotification::ShowNotification(C);
    TfmNotification* n = CurrentNotification;
    if (!n) return nullptr;
    const bool shown = TGuiSession::Get().WaitUntil([&] {
      const TXWindow w = XidOf(n);
      const std::optional<TXRect> r = w ? X_->Rect(w) : std::nullopt;
      const wxPoint p = n->PlacedAt();
      return w && X_->Viewable(w) && r && r->X == p.x && r->Y == p.y;
    });
    // The values are read afresh for the message. The failure recorded here does not stop the
    // test; the nullptr returned does, through the caller's ASSERT_NE.
    if (!shown) {
      const TXWindow w = XidOf(n);
      const std::optional<TXRect> r = w ? X_->Rect(w) : std::nullopt;
      ADD_FAILURE() << "not shown where placed: window " << w << " viewable " << (w && X_->Viewable(w))
                    << " at " << (r ? *r : TXRect{}) << ", placed at " << n->PlacedAt().x << ","
                    << n->PlacedAt().y;
    }
    return shown ? n : nullptr;
  }
  // If the server reports no rectangle, a default one is returned, so the caller's comparisons
  // fail instead of reading an empty optional.
  TXRect ScreenRect(TfmNotification* N) { return X_->Rect(XidOf(N)).value_or(TXRect{}); }
  std::unique_ptr<TXClient> X_;
};

}  // namespace

TEST(TNotificationText, HostNamesOfAKind) {
  // Six entries, five of them high latency: three names are written out and 5 - 3 = 2 become "and
  // 2 more". The packet loss entry in between must not take one of the three places.
  const auto five = Changes({{"a", sckHighLatency},
                             {"b", sckHighLatency},
                             {"x", sckPacketLoss},
                             {"c", sckHighLatency},
                             {"a", sckHighLatency},
                             {"e", sckHighLatency}});
  // Each call overwrites count rather than adding to it: 5, then 1, then 0 for a kind that is
  // absent.
  int count = 0;
  EXPECT_EQ(KindHostNames(five, sckHighLatency, count), "a, b, c... and 2 more");
  EXPECT_EQ(count, 5);  // a host with two changes counts twice
  EXPECT_EQ(KindHostNames(five, sckPacketLoss, count), "x");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(KindHostNames(five, sckCheckFailed, count), "");
  EXPECT_EQ(count, 0);
  EXPECT_EQ(FirstProbeDetail(five), "");
  EXPECT_EQ(FirstProbeDetail(Changes({{"w", sckCheckFailed}, {"v", sckCheckFailed}}, "HTTP 503")),
            "HTTP 503");
}

TEST(TNotificationText, MessageLinesInEnglishAndGerman) {
  const struct {
    std::vector<TStatusChangeInfo> Changes;
    const char* English;
    const char* German;
  } cases[] = {
      {Changes({{"h1", sckHighLatency},
                {"h2", sckHighLatency},
                {"h3", sckHighLatency},
                {"h4", sckHighLatency},
                {"h5", sckHighLatency}}),
       "5 hosts: high latency: h1, h2, h3... and 2 more\n",
       "5 Hosts: hohe Latenz: h1, h2, h3... und 2 weitere\n"},
      {Changes({{"web", sckCheckFailed}}), "web: probe failed\n", "web: Prüfung fehlgeschlagen\n"},
      {Changes({{"web", sckCheckFailed}}, "HTTP 503"), "web: HTTP 503\n", "web: HTTP 503\n"},
      // Kinds in their fixed order, whatever the order of the list.
      {Changes({{"b", sckPacketLoss}, {"a", sckHighLatency}, {"c", sckHighLatency}}),
       "2 hosts: high latency: a, c\nb: packet loss\n", "2 Hosts: hohe Latenz: a, c\nb: Paketverlust\n"},
      {Changes({{"x", sckCheckFailed}, {"y", sckCheckFailed}, {"z", sckPacketLoss}, {"q", sckPacketLoss}},
               "d"),
       "2 hosts: packet loss: z, q\n2 hosts: probe failed: x, y\n",
       "2 Hosts: Paketverlust: z, q\n2 Hosts: Prüfung fehlgeschlagen: x, y\n"},
      {Changes({{"solo", sckHighLatency}}), "solo: high latency\n", "solo: hohe Latenz\n"},
      {{}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.English);
    EXPECT_EQ(NotificationMessage(c.Changes), c.English);
    // Declared after the English check and destroyed at the end of each pass, so the next row's
    // English text is built in English again.
    TLanguageScope german("German");
    EXPECT_EQ(NotificationMessage(c.Changes), c.German);
  }
}

TEST(TNotificationText, DotIsOfflineWithPacketLossElseDegraded) {
  // The packet loss entry stands second, so a colour taken simply from the first entry would fail
  // here.
  EXPECT_EQ(NotificationDotColor(Changes({{"a", sckHighLatency}, {"b", sckPacketLoss}})), 0x2953E7);
  EXPECT_EQ(NotificationDotColor(Changes({{"a", sckHighLatency}, {"b", sckCheckFailed}})), 0x1AC6FF);
}

TEST(TNotificationText, PositionBesideEachEdge) {
  // The work area ends at 1000 but the vertical bars at 1024, which tells the two apart: teLeft
  // expects a top of 1024 - 80 - 8 = 936, while teNone expects 1000 - 80 - 8 = 912.
  const TNotifyRect work{0, 0, 1280, 1000};
  const struct {
    TTaskbarEdge Edge;
    TNotifyRect Bar;
    int Left, Top;
  } cases[] = {
      {teBottom, {0, 992, 1280, 1024}, 1280 - 320 - 8, 992 - 80 - 8},
      {teTop, {0, 0, 1280, 30}, 1280 - 320 - 8, 30 + 8},
      {teLeft, {0, 0, 40, 1024}, 40 + 8, 1024 - 80 - 8},
      {teRight, {1240, 0, 1280, 1024}, 1240 - 320 - 8, 1024 - 80 - 8},
      {teNone, {}, 1280 - 320 - 8, 1000 - 80 - 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Edge);
    int left = 0, top = 0;
    NotificationPosition(c.Edge, c.Bar, work, 320, 80, left, top);
    EXPECT_EQ(left, c.Left);
    EXPECT_EQ(top, c.Top);
  }
}

TEST_F(TNotificationWindowTest, SitsBesideThePanelOnEachEdge) {
  // The panels and the tray live for one pass, so each edge starts on a desktop without those of
  // the edge before.
  for (const TPanelEdge edge : {peBottom, peTop, peLeft, peRight}) {
    SCOPED_TRACE(static_cast<int>(edge));
    TFakePanel panel({.Edge = edge, .Thickness = 36});
    ASSERT_TRUE(panel.Ok()) << panel.Error();
    TFakeTray tray(TFakeTray::InPanel(panel, 96));
    ASSERT_TRUE(tray.Ok()) << tray.Error();
    // A second panel without the tray (on the opposite edge) does not count.
    const TPanelEdge opposite = edge == peBottom ? peTop
                                : edge == peTop  ? peBottom
                                : edge == peLeft ? peRight
                                                 : peLeft;
    // Its thickness of 20 against 36, and its opposite edge, make a notification placed by the
    // wrong panel land at different coordinates.
    TFakePanel other({.Edge = opposite, .Thickness = 20, .Title = "other"});
    ASSERT_TRUE(other.Ok()) << other.Error();
    TfmNotification* n = ShowAndWait(Changes({{"router", sckHighLatency}}));
    ASSERT_NE(n, nullptr);
    const TXRect p = *panel.Rect();
    const TXRect r = ScreenRect(n);
    int left = 0, top = 0;
    // The window goes to the right end of a horizontal panel and the lower end of a vertical one.
    // The gap is 8 plain pixels, while the window's size is checked in scaled units through
    // FromDIP.
    switch (edge) {
      case peBottom:
        left = p.Right() - r.W - 8, top = p.Y - r.H - 8;
        break;
      case peTop:
        left = p.Right() - r.W - 8, top = p.Bottom() + 8;
        break;
      case peLeft:
        left = p.Right() + 8, top = p.Bottom() - r.H - 8;
        break;
      case peRight:
        left = p.X - r.W - 8, top = p.Bottom() - r.H - 8;
        break;
    }
    EXPECT_EQ(r.X, left);
    EXPECT_EQ(r.Y, top);
    EXPECT_EQ(r.W, n->FromDIP(320));
    EXPECT_EQ(r.H, n->FromDIP(80));
    // Closed while its panel still exists, so that the next edge opens a window of its own.
    n->ClickClose();
    TGuiSession::Get().Pump(30);
  }
}

TEST_F(TNotificationWindowTest, WithoutAPanelInTheWorkAreaCorner) {
  TfmNotification* n = ShowAndWait(Changes({{"router", sckPacketLoss}}));
  ASSERT_NE(n, nullptr);
  // wxRect's GetRight and GetBottom name the last pixel inside, hence the + 1 below: an area 1280
  // wide from 0 gives 1279, and its edge is 1280.
  const wxRect work = wxDisplay().GetClientArea();
  const TXRect r = ScreenRect(n);
  EXPECT_EQ(r.X, work.GetRight() + 1 - r.W - 8);
  EXPECT_EQ(r.Y, work.GetBottom() + 1 - r.H - 8);
}

TEST_F(TNotificationWindowTest, IsANotificationKeptAboveAndOutOfTaskLists) {
  TfmNotification* n = ShowAndWait(Changes({{"router", sckPacketLoss}}));
  ASSERT_NE(n, nullptr);
  const TXWindow w = XidOf(n);
  EXPECT_EQ(X_->AtomNames(w, "_NET_WM_WINDOW_TYPE"),
            std::vector<std::string>{"_NET_WM_WINDOW_TYPE_NOTIFICATION"});
  // Searched rather than compared as a whole, since the window manager may add states of its own
  // or list them in another order.
  const std::vector<std::string> state = X_->AtomNames(w, "_NET_WM_STATE");
  for (const char* s : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
    EXPECT_NE(std::find(state.begin(), state.end(), s), state.end()) << s;
  // No compositing manager: drawn opaque, in a window without alpha.
  EXPECT_EQ(X_->Depth(w), 24);
}

TEST_F(TNotificationWindowTest, SlightlyTransparentWithACompositor) {
  TFakeCompositor compositor;
  ASSERT_TRUE(compositor.Ok()) << compositor.Error();
  // GDK must have noticed the compositor before the notification is made, because an X window's
  // depth is fixed at its creation.
  ASSERT_TRUE(
      TGuiSession::Get().WaitUntil([] { return gdk_screen_is_composited(gdk_screen_get_default()); }));
  TfmNotification* n = ShowAndWait(Changes({{"router", sckPacketLoss}}));
  ASSERT_NE(n, nullptr);
  // The toolkit draws the window at 230/255 into a window with alpha, which the compositor blends. This
  // stand-in compositor blends nothing, so the screen shows the colour as it was drawn, premultiplied.
  EXPECT_EQ(X_->Depth(XidOf(n)), 32);
  TGuiSession::Get().Pump(100);
  const TXRect r = ScreenRect(n);
  // Sampled 4 pixels in from the lower right corner, where plain background is expected rather
  // than text.
  const uint32_t pixel = X_->PixelAt(r.X + r.W - 4, r.Y + r.H - 4);
  const wxColour back = n->GetBackgroundColour();
  // The tolerance absorbs rounding: a channel of 200 is expected as 200 * 230 / 255 = 180, and 177
  // to 183 pass.
  const auto near = [](int Actual, int Expected) { return std::abs(Actual - Expected) <= 3; };
  EXPECT_TRUE(near((pixel >> 16) & 0xFF, back.Red() * 230 / 255)) << std::hex << pixel;
  EXPECT_TRUE(near((pixel >> 8) & 0xFF, back.Green() * 230 / 255)) << std::hex << pixel;
  EXPECT_TRUE(near(pixel & 0xFF, back.Blue() * 230 / 255)) << std::hex << pixel;
}

TEST_F(TNotificationWindowTest, TheActiveWindowKeepsTheFocus) {
  TGuiSession& s = TGuiSession::Get();
  auto* frame = new wxFrame(nullptr, wxID_ANY, "user's window", wxPoint(100, 100), wxSize(300, 200));
  ASSERT_TRUE(s.ShowAndWait(frame));
  std::string before;
  ASSERT_EQ(RunOnDisplay({"xdotool", "getactivewindow"}, &before), 0);
  // Without this precondition the later check would prove nothing: the frame must really hold the
  // focus before the alert comes.
  ASSERT_EQ(std::stoul(before), XidOf(frame));
  TfmNotification* n = ShowAndWait(Changes({{"router", sckHighLatency}}));
  ASSERT_NE(n, nullptr);
  // Leaves time for a late focus change to arrive, which an immediate look would miss.
  s.Pump(200);
  std::string after;
  ASSERT_EQ(RunOnDisplay({"xdotool", "getactivewindow"}, &after), 0);
  EXPECT_EQ(std::stoul(after), XidOf(frame));
  EXPECT_TRUE(frame->IsActive());
  EXPECT_FALSE(n->IsActive());
  frame->Destroy();
}

TEST_F(TNotificationWindowTest, ASecondAlertReplacesTheWindow) {
  TfmNotification* first = ShowAndWait(Changes({{"a", sckHighLatency}}));
  ASSERT_NE(first, nullptr);
  // Taken while the first window exists; after the second alert its object may be gone, so only
  // this id and the bare pointer value are used.
  const TXWindow firstX = XidOf(first);
  TfmNotification* second = ShowAndWait(Changes({{"b", sckPacketLoss}}));
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(CurrentNotification, second);
  auto count = [] {
    int n = 0;
    for (wxWindow* w : wxTopLevelWindows)
      if (w->GetName() == "fmNotification") ++n;
    return n;
  };
  // The old window may leave the list only after some events have run, so the count is waited for.
  // On the X side, being either destroyed or unmapped is enough.
  EXPECT_TRUE(TGuiSession::Get().WaitUntil([&] { return count() == 1; }));
  EXPECT_TRUE(TGuiSession::Get().WaitUntil([&] { return !X_->Exists(firstX) || !X_->Viewable(firstX); }));
  EXPECT_EQ(second->MessageLabel()->GetLabelText(), "b: packet loss");
}

TEST_F(TNotificationWindowTest, ClosesAfterTheFifthTick) {
  TfmNotification* n = ShowAndWait(Changes({{"a", sckHighLatency}}));
  ASSERT_NE(n, nullptr);
  // Ticks are delivered by direct calls, so the test need not wait out the display time: four
  // leave the window open, the fifth closes it.
  for (int i = 0; i < 4; ++i) n->TimerTick();
  EXPECT_EQ(CurrentNotification, n);
  EXPECT_TRUE(n->IsShown());
  n->TimerTick();
  // The pointer is cleared within the tick itself, while the window object may stay listed until
  // the event loop deletes it.
  EXPECT_EQ(CurrentNotification, nullptr);
  EXPECT_TRUE(TGuiSession::Get().WaitUntil([] {
    return std::none_of(wxTopLevelWindows.begin(), wxTopLevelWindows.end(),
                        [](wxWindow* w) { return w->GetName() == "fmNotification"; });
  }));
}

TEST_F(TNotificationWindowTest, AClickClosesIt) {
  TfmNotification* n = ShowAndWait(Changes({{"a", sckHighLatency}}));
  ASSERT_NE(n, nullptr);
  // Clicks the label, not the bare window: wxWidgets does not pass mouse events from a child up to
  // its parent, so the label needs handling of its own.
  TGuiSession::Get().Click(n->MessageLabel(), 3, 3);
  EXPECT_TRUE(TGuiSession::Get().WaitUntil([] { return CurrentNotification == nullptr; }));
}

TEST_F(TNotificationWindowTest, NamesAreShownLiterallyAndLongTextsGrowTheWindow) {
  TFakePanel panel;
  ASSERT_TRUE(panel.Ok()) << panel.Error();
  TFakeTray tray(TFakeTray::InPanel(panel, 96));
  ASSERT_TRUE(tray.Ok()) << tray.Error();
  // In a wxWidgets label a single & marks a shortcut key and GetLabelText drops it, so the name
  // survives only if it was escaped.
  TfmNotification* n = ShowAndWait(Changes({{"R&D router", sckHighLatency}}));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->TitleLabel()->GetLabelText(), "Host Status Change");
  EXPECT_EQ(n->MessageLabel()->GetLabelText(), "R&D router: high latency");
  EXPECT_EQ(ScreenRect(n).H, n->FromDIP(80));

  // Three kinds give three message lines, and the long names add width, so the text needs more
  // than the minimum height.
  const std::string longName(60, 'w');
  TfmNotification* big = ShowAndWait(Changes({{"lat-a", sckHighLatency},
                                              {"lat-b", sckHighLatency},
                                              {"loss-very-long-host-name.example.org", sckPacketLoss},
                                              {longName.c_str(), sckCheckFailed}},
                                             "HTTP 503"));
  ASSERT_NE(big, nullptr);
  const TXRect r = ScreenRect(big);
  EXPECT_GT(r.H, big->FromDIP(80));
  const wxRect label = big->MessageLabel()->GetRect();
  // The height is the label's lower edge plus a margin of 12, but at least 80. Unscaled, a label
  // whose last row is 99 gives 99 + 1 + 12 = 112.
  EXPECT_EQ(r.H, std::max(label.GetBottom() + 1 + big->FromDIP(12), big->FromDIP(80)));
  // With a panel at 992 and a height of 112 the top is 872; a top worked out for a height of 80
  // would be 904, and the window would reach 1016, over the panel.
  EXPECT_EQ(r.Y, panel.Rect()->Y - r.H - 8);  // placed with the final height
}

// Panels and the panel widget on the test desktop, with the harness's fake panels and tray managers.
#include "desktop/taskbar.h"

#include "core/settings.h"
#include "desktop/taskbar_form.h"
#include "desktop/taskbar_widget.h"
#include "tests/support/display.h"
#include "tests/support/wx_app.h"
#include "tests/support/x_client.h"
#include "tests/support/x_fakes.h"

#include <gtest/gtest.h>
#include <wx/menu.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

std::string MonitorName(TXClient& X, int Index) {
  // The harness names the monitors it sets PULSARIN-1, PULSARIN-2; Xvfb's own one is read from RandR.
  TX11Screen screen;
  const std::vector<TMonitorInfo> m = screen.Monitors();
  return Index < static_cast<int>(m.size()) ? m[Index].Name : std::string();
  (void)X;
}

// The widget's top-level window on the X server (its client window), found by our process id.
TXWindow WidgetWindow(TXClient& X) {
  return X.FindWindow([&](TXWindow W) {
    if (X.Pid(W) != getpid()) return false;
    const std::vector<std::string> types = X.AtomNames(W, "_NET_WM_WINDOW_TYPE");
    return std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_DOCK") != types.end() && X.Viewable(W);
  });
}

class TTaskbarWidgetTest : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_WX_APP();
    TAutomation::PanelWaitSteps = 30;
    // Every test starts from the widget's defaults, whatever an earlier test in this process stored.
    TSettingsManager& settings = GetSettingsManager();
    settings.WriteInteger("TASKBAR_WIDTH", 100);
    settings.WriteInteger("TASKBAR_HEIGHT", 100);
    settings.WriteInteger("TASKBAR_ANCHOR", 1);
    settings.WriteString("TASKBAR_MONITOR", "");
    Client_ = std::make_unique<TXClient>();
  }
  // Waits until the element's window shows where the element placed it.
  bool WaitPlaced(TTaskbarElement& E) {
    return WaitUntil(
        [&] {
          if (!E.Form()) return false;
          const TXWindow w = WidgetWindow(X());
          const std::optional<TXRect> r = w ? X().Rect(w) : std::nullopt;
          const TScreenRect p = E.PlacedRect();
          return r && r->X == p.Left && r->Y == p.Top && r->W == p.Width() && r->H == p.Height();
        },
        8000);
  }
  TXClient& X() { return *Client_; }
  std::unique_ptr<TXClient> Client_;
};

// The window manager lists a window once it has taken it in, which can come after the window's own program
// reports it ready: the panels are read again until Count of them are there.
bool WaitForPanels(int Count) {
  return WaitUntil([Count] {
    TMultimonTray list;
    TMultimonTrayReadLock lock(list);
    return list.Count() == Count;
  });
}

}  // namespace

TEST(TMultimonTray, NoPanelNoItems) {
  REQUIRE_TEST_DESKTOP();
  TMultimonTray tray;
  TMultimonTrayReadLock lock(tray);
  EXPECT_EQ(tray.Count(), 0);
  EXPECT_EQ(tray.FindByName(""), nullptr);
}

TEST(TMultimonTray, APanelWithTheTrayIsThePrimaryOne) {
  REQUIRE_TEST_DESKTOP();
  TXClient x;
  TFakePanel panel;
  ASSERT_TRUE(panel.Ok()) << panel.Error();
  TFakeTray tray(TFakeTray::InPanel(panel, 96));
  ASSERT_TRUE(tray.Ok()) << tray.Error();
  TFakePanel top({.Edge = peTop, .Thickness = 24, .Title = "top panel"});
  ASSERT_TRUE(top.Ok()) << top.Error();
  ASSERT_TRUE(WaitForPanels(2));
  TMultimonTray list;
  TMultimonTrayReadLock lock(list);
  ASSERT_EQ(list.Count(), 2);
  // Both on Xvfb's one monitor: the one holding the tray first, and primary.
  const TTaskbarLayoutItem* first = list.GetItem(0);
  EXPECT_EQ(first->Window, panel.Window());
  EXPECT_TRUE(first->Primary);
  EXPECT_EQ(first->TrayWindow, tray.Window());
  EXPECT_EQ(first->Rect, (TScreenRect{0, 992, 1280, 1024}));
  EXPECT_EQ(first->TrayRect, (TScreenRect{1184, 992, 1280, 1024}));
  EXPECT_EQ(first->DeviceName, MonitorName(x, 0));
  EXPECT_FALSE(list.GetItem(1)->Primary);
  EXPECT_EQ(list.GetItem(1)->TrayWindow, 0u);
  EXPECT_EQ(list.FindByName(""), first);
  EXPECT_EQ(list.FindByName("no such monitor"), first);
}

TEST(TMultimonTray, TwoMonitorsSortedByNameWithoutATray) {
  REQUIRE_TEST_DESKTOP();
  TXClient x;
  ASSERT_TRUE(x.SetMonitors({{0, 0, 640, 1024}, {640, 0, 640, 1024}}));
  struct TReset {
    TXClient& X;
    ~TReset() { X.ResetMonitors(); }
  } reset{x};
  TFakePanel right({.Rect = {640, 994, 640, 30}, .Title = "right"});
  TFakePanel left({.Rect = {0, 994, 640, 30}, .Title = "left"});
  ASSERT_TRUE(right.Ok() && left.Ok());
  ASSERT_TRUE(WaitForPanels(2));
  TMultimonTray list;
  TMultimonTrayReadLock lock(list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetItem(0)->DeviceName, "PULSARIN-1");
  EXPECT_EQ(list.GetItem(0)->Window, left.Window());
  EXPECT_EQ(list.GetItem(1)->DeviceName, "PULSARIN-2");
  // No tray anywhere: the panel of the primary monitor is the primary one.
  EXPECT_TRUE(list.GetItem(0)->Primary);
  EXPECT_FALSE(list.GetItem(1)->Primary);
  EXPECT_EQ(list.FindByName("PULSARIN-2"), list.GetItem(1));
  EXPECT_EQ(list.FindByName("PULSARIN-9"), list.GetItem(0));
}

TEST(TMultimonTray, APanelOnNoMonitorIsLeftOut) {
  REQUIRE_TEST_DESKTOP();
  TXClient x;
  ASSERT_TRUE(x.SetMonitors({{0, 0, 640, 1024}}));
  struct TReset {
    TXClient& X;
    ~TReset() { X.ResetMonitors(); }
  } reset{x};
  TFakePanel outside({.Rect = {700, 994, 500, 30}});
  ASSERT_TRUE(outside.Ok());
  TMultimonTray list;
  TMultimonTrayReadLock lock(list);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.FindByName(""), nullptr);
}

TEST_F(TTaskbarWidgetTest, SitsBesideTheTrayAndFollowsAMovedPanel) {
  TFakePanel panel;
  ASSERT_TRUE(panel.Ok()) << panel.Error();
  TFakeTray tray(TFakeTray::InPanel(panel, 96));
  ASSERT_TRUE(tray.Ok()) << tray.Error();
  int ready = 0;
  TTaskbarElement element([&](TTaskbarElement&) { ++ready; });
  ASSERT_TRUE(WaitUntil([&] { return ready == 1; }));
  ASSERT_NE(element.Form(), nullptr);
  EXPECT_FALSE(element.Vertical());
  EXPECT_TRUE(element.IsPrimary());
  EXPECT_FALSE(element.AutomationReady());
  EXPECT_FALSE(element.CanAnchorLeft());
  EXPECT_FALSE(element.CanAnchorRight());
  // 100 pixels wide, directly before the tray, 2 pixels inside the panel's height.
  EXPECT_EQ(element.PlacedRect(), (TScreenRect{1084, 994, 1184, 1022}));
  ASSERT_TRUE(WaitPlaced(element)) << X().SaveScreenshot("widget-not-placed");
  const TXWindow w = WidgetWindow(X());
  EXPECT_EQ(X().AtomNames(w, "_NET_WM_WINDOW_TYPE"), std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DOCK"});
  const std::vector<std::string> state = X().AtomNames(w, "_NET_WM_STATE");
  EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_SKIP_TASKBAR"), state.end());
  // Not a panel of its own.
  {
    TMultimonTray list;
    TMultimonTrayReadLock lock(list);
    EXPECT_EQ(list.Count(), 1);
  }

  // The snapshots show: an opaque dark fill without a compositing manager, a green dot for a host online.
  THostSnapshotList hosts(1);
  hosts[0].DisplayName = "router";
  hosts[0].Status = hsOnline;
  hosts[0].LastLatency = 3;
  element.UpdateSnapshots(hosts);
  EXPECT_FALSE(element.Form()->Translucent());
  ASSERT_TRUE(WaitUntil([&] { return X().PixelAt(1084 + 50, 994 + 2) == 0x202020; }))
      << X().SaveScreenshot("widget-fill");
  // The host's dot, green, 11 pixels into the content (which starts after the 10-pixel grip).
  ASSERT_TRUE(WaitUntil([&] { return X().PixelAt(1084 + 10 + 11, 994 + 14) == 0x63be1e; }))
      << std::hex << X().PixelAt(1084 + 10 + 11, 994 + 14) << " " << X().SaveScreenshot("widget-dot");

  // The panel moves to the top of the screen: the widget follows.
  ASSERT_TRUE(panel.MoveTo({0, 0, 1280, 40}, peTop));
  // The widget is as high as the tray less 4 (the tray kept its 32 pixels in the 40-pixel panel).
  ASSERT_TRUE(WaitUntil([&] {
    return element.PlacedRect() == TScreenRect{1084, 2, 1184, 30};
  })) << element.PlacedRect().Top
      << " " << element.PlacedRect().Bottom;
  ASSERT_TRUE(WaitPlaced(element));

  // The panel turns vertical on the right edge: the widget is rebuilt above the tray.
  ASSERT_TRUE(panel.MoveTo({1240, 0, 40, 1024}, peRight));
  ASSERT_TRUE(tray.Command("move 0 928 40 96"));
  ASSERT_TRUE(WaitUntil([&] {
    return element.Vertical() && element.PlacedRect() == TScreenRect{1242, 828, 1278, 928};
  })) << element.PlacedRect().Left
      << "," << element.PlacedRect().Top;
  ASSERT_TRUE(WaitPlaced(element));
}

TEST_F(TTaskbarWidgetTest, RebuildsWhenThePanelIsDestroyedAndComesBack) {
  TFakePanel panel;
  ASSERT_TRUE(panel.Ok());
  TFakeTray tray(TFakeTray::InPanel(panel, 96));
  ASSERT_TRUE(tray.Ok());
  bool ready = false;
  TTaskbarElement element([&](TTaskbarElement&) { ready = true; });
  ASSERT_TRUE(WaitUntil([&] { return ready && element.Form(); }));
  ASSERT_TRUE(WaitPlaced(element));
  panel.Kill();
  tray.Kill();
  ASSERT_TRUE(WaitUntil([&] { return element.Form() == nullptr; }));
  ASSERT_TRUE(WaitUntil([&] { return WidgetWindow(X()) == 0; }));
  ASSERT_TRUE(panel.Restart());
  TFakeTray tray2(TFakeTray::InPanel(panel, 120));
  ASSERT_TRUE(tray2.Ok());
  ASSERT_TRUE(WaitUntil([&] {
    return element.Form() && element.PlacedRect() == TScreenRect{1060, 994, 1160, 1022};
  })) << element.PlacedRect().Left;
  ASSERT_TRUE(WaitPlaced(element));
}

TEST_F(TTaskbarWidgetTest, APanelThatAppearsLaterIsUsed) {
  TAutomation::PanelWaitSteps = 1;  // the thread gives up waiting at once
  int ready = 0, failed = 0;
  TTaskbarElement element([&](TTaskbarElement&) { ++ready; });
  element.OnFailure = [&](TTaskbarElement*) { ++failed; };
  ASSERT_TRUE(WaitUntil([&] { return ready == 1; }));
  EXPECT_EQ(element.Form(), nullptr);  // "Taskbar not found": waiting, not switched off
  PumpFor(200);
  EXPECT_EQ(failed, 0);
  TFakePanel panel;
  ASSERT_TRUE(panel.Ok());
  TFakeTray tray(TFakeTray::InPanel(panel, 96));
  ASSERT_TRUE(tray.Ok());
  ASSERT_TRUE(WaitUntil([&] { return element.Form() != nullptr; }));
  ASSERT_TRUE(WaitPlaced(element));
  EXPECT_EQ(element.PlacedRect(), (TScreenRect{1084, 994, 1184, 1022}));
  EXPECT_EQ(failed, 0);
}

TEST_F(TTaskbarWidgetTest, AGripDragSavesTheWidth) {
  TFakePanel panel;
  ASSERT_TRUE(panel.Ok());
  TFakeTray tray(TFakeTray::InPanel(panel, 96));
  ASSERT_TRUE(tray.Ok());
  GetSettingsManager().WriteInteger("TASKBAR_ANCHOR", 1);  // the grip on the left
  TTaskbarElement element(nullptr);
  ASSERT_TRUE(WaitUntil([&] { return element.Form() != nullptr; }));
  ASSERT_TRUE(WaitPlaced(element));
  const TScreenRect before = element.PlacedRect();
  ASSERT_TRUE(WaitUntil([&] { return X().PixelAt(before.Left + 50, before.Top + 2) == 0x202020; }));
  // Drag the grip 60 pixels to the left.
  X().Drag(before.Left + 4, before.Top + 10, before.Left + 4 - 60, before.Top + 10);
  ASSERT_TRUE(WaitUntil([&] { return GetSettingsManager().ReadInteger("TASKBAR_WIDTH", 100) == 160; }))
      << GetSettingsManager().ReadInteger("TASKBAR_WIDTH", 100);
  EXPECT_EQ(element.WidgetWidth(), 160);
  EXPECT_EQ(element.PlacedRect(), (TScreenRect{1024, 994, 1184, 1022}));  // still against the tray
  ASSERT_TRUE(WaitPlaced(element));
  // A layout-caused resize is not saved.
  GetSettingsManager().WriteInteger("TASKBAR_WIDTH", 100);
  ASSERT_TRUE(panel.MoveTo({0, 990, 1280, 34}));
  PumpFor(300);
  EXPECT_EQ(GetSettingsManager().ReadInteger("TASKBAR_WIDTH", 0), 100);
}

TEST_F(TTaskbarWidgetTest, AGripDragGoesByTheScreenWhenTheWindowMovedMeanwhile) {
  // The left grip's drag moves the window, and the window manager places it whenever it gets to it: the
  // events of the drag were made with the window elsewhere than where it is when the toolkit hands them out.
  TFakePanel panel;
  ASSERT_TRUE(panel.Ok());
  TFakeTray tray(TFakeTray::InPanel(panel, 96));
  ASSERT_TRUE(tray.Ok());
  GetSettingsManager().WriteInteger("TASKBAR_ANCHOR", 1);  // the grip on the left
  TTaskbarElement element(nullptr);
  ASSERT_TRUE(WaitUntil([&] { return element.Form() != nullptr; }));
  ASSERT_TRUE(WaitPlaced(element));
  const TScreenRect before = element.PlacedRect();
  ASSERT_TRUE(WaitUntil([&] { return X().PixelAt(before.Left + 50, before.Top + 2) == 0x202020; }));
  const TXWindow w = WidgetWindow(X());
  ASSERT_NE(w, 0u);
  X().MoveMouse(before.Left + 4, before.Top + 10);
  X().ButtonDown();
  ASSERT_TRUE(WaitUntil([&] { return wxWindow::GetCapture() == element.Form(); }));
  // 60 pixels to the left and let go; the window is moved 30 pixels before the toolkit reads those events.
  X().MoveMouse(before.Left + 4 - 60, before.Top + 10);
  X().ButtonUp();
  X().MoveResize(w, {before.Left - 30, before.Top, before.Width(), before.Height()});
  X().Sync();
  ASSERT_TRUE(PollUntil([&] {
    const std::optional<TXRect> r = X().Rect(w);
    return r && r->X == before.Left - 30;
  })) << X().SaveScreenshot("widget-not-moved");
  ASSERT_TRUE(WaitUntil([&] { return wxWindow::GetCapture() == nullptr; }));
  EXPECT_EQ(GetSettingsManager().ReadInteger("TASKBAR_WIDTH", 100), 160);
  EXPECT_EQ(element.PlacedRect(), (TScreenRect{1024, 994, 1184, 1022}));
  ASSERT_TRUE(WaitPlaced(element));
}

TEST_F(TTaskbarWidgetTest, ClickAndContextMenu) {
  TFakePanel panel;
  ASSERT_TRUE(panel.Ok());
  TFakeTray tray(TFakeTray::InPanel(panel, 96));
  ASSERT_TRUE(tray.Ok());
  int shown = 0;
  wxMenu menu;
  menu.Append(wxID_ANY, "Show");
  TTaskbarElement element(nullptr);
  element.OnShowMainWindow = [&] { ++shown; };
  element.PopupMenu = &menu;
  ASSERT_TRUE(WaitUntil([&] { return element.Form() != nullptr; }));
  ASSERT_TRUE(WaitPlaced(element));
  const TScreenRect r = element.PlacedRect();
  // Painted: the toolkit has the window on the screen.
  ASSERT_TRUE(WaitUntil([&] { return X().PixelAt(r.Left + 50, r.Top + 2) == 0x202020; }));
  X().Click(r.Left + 50, r.Top + 14);
  ASSERT_TRUE(WaitUntil([&] { return shown == 1; })) << X().SaveScreenshot("widget-click");
  std::atomic<bool> menuSeen{false};
  TXBackground closer([&](TXClient& X) {
    menuSeen = PollUntil([&] {
      return X.FindWindow([&](TXWindow W) {
        const std::vector<std::string> t = X.AtomNames(W, "_NET_WM_WINDOW_TYPE");
        return X.Viewable(W) && std::find(t.begin(), t.end(), "_NET_WM_WINDOW_TYPE_POPUP_MENU") != t.end();
      }) != 0;
    });
    X.KeyTap("Escape");
  });
  X().Click(r.Left + 50, r.Top + 14, 3);
  ASSERT_TRUE(WaitUntil([&] { return closer.Done(); }));
  closer.Join();
  EXPECT_TRUE(menuSeen);
  EXPECT_EQ(shown, 1);
}

TEST_F(TTaskbarWidgetTest, TheChosenMonitorsPanel) {
  ASSERT_TRUE(X().SetMonitors({{0, 0, 640, 1024}, {640, 0, 640, 1024}}));
  struct TReset {
    TXClient& X;
    ~TReset() { X.ResetMonitors(); }
  } reset{X()};
  TFakePanel left({.Rect = {0, 994, 640, 30}});
  TFakeTray tray(TFakeTray::InPanel(left, 96));
  TFakePanel right({.Rect = {640, 994, 640, 30}});
  ASSERT_TRUE(left.Ok() && tray.Ok() && right.Ok());
  GetSettingsManager().WriteString("TASKBAR_MONITOR", "PULSARIN-2");
  TTaskbarElement element(nullptr);
  ASSERT_TRUE(WaitUntil([&] { return element.Form() != nullptr; }));
  // A panel without the tray: the widget takes its far end.
  EXPECT_FALSE(element.IsPrimary());
  EXPECT_EQ(element.PlacedRect(), (TScreenRect{1180, 996, 1280, 1022}));
  ASSERT_TRUE(WaitPlaced(element));
  GetSettingsManager().WriteString("TASKBAR_MONITOR", "");
}

TEST_F(TTaskbarWidgetTest, NoRoomBesideTheTrayIsAFailure) {
  TFakePanel panel({.Rect = {0, 994, 200, 30}});
  ASSERT_TRUE(panel.Ok());
  TFakeTray tray({.Parent = panel.Window(), .Rect = {40, 0, 160, 30}});
  ASSERT_TRUE(tray.Ok());
  TTaskbarElement* failedWith = nullptr;
  TTaskbarElement element(nullptr);
  element.OnFailure = [&](TTaskbarElement* E) { failedWith = E; };
  ASSERT_TRUE(WaitUntil([&] { return failedWith != nullptr; }));
  EXPECT_EQ(failedWith, &element);
}

TEST_F(TTaskbarWidgetTest, PerPixelAlphaWhereACompositingManagerRuns) {
  TFakePanel panel;
  TFakeTray tray(TFakeTray::InPanel(panel, 96));
  ASSERT_TRUE(panel.Ok() && tray.Ok());
  TFakeCompositor compositor;
  ASSERT_TRUE(compositor.Ok()) << compositor.Error();
  TTaskbarElement element(nullptr);
  ASSERT_TRUE(WaitUntil([&] { return element.Form() != nullptr; }));
  ASSERT_TRUE(WaitUntil([&] { return element.Form()->Translucent(); }));
  ASSERT_TRUE(WaitPlaced(element));
  EXPECT_EQ(X().Depth(WidgetWindow(X())), 32);  // a visual with alpha
  // The compositing manager goes: the widget is made again, opaque.
  compositor.Kill();
  ASSERT_TRUE(WaitUntil([&] { return element.Form() && !element.Form()->Translucent(); }));
  ASSERT_TRUE(WaitPlaced(element));
  EXPECT_EQ(X().Depth(WidgetWindow(X())), 24);
}

TEST_F(TTaskbarWidgetTest, DestroyingTheElementTakesTheWindowAway) {
  TFakePanel panel;
  TFakeTray tray(TFakeTray::InPanel(panel, 96));
  ASSERT_TRUE(panel.Ok() && tray.Ok());
  {
    TTaskbarElement element(nullptr);
    ASSERT_TRUE(WaitUntil([&] { return element.Form() != nullptr; }));
    ASSERT_TRUE(WaitPlaced(element));
  }
  ASSERT_TRUE(WaitUntil([&] { return WidgetWindow(X()) == 0; }));
  // An element destroyed before its thread's start arrives leaves nothing behind either.
  { TTaskbarElement early(nullptr); }
  PumpFor(300);
  EXPECT_EQ(WidgetWindow(X()), 0u);
}

TEST_F(TTaskbarWidgetTest, StaysAboveItsPanelWhenThePanelIsClicked) {
  TFakePanel panel;
  ASSERT_TRUE(panel.Ok()) << panel.Error();
  TFakeTray tray(TFakeTray::InPanel(panel, 96));
  ASSERT_TRUE(tray.Ok()) << tray.Error();
  int ready = 0;
  TTaskbarElement element([&](TTaskbarElement&) { ++ready; });
  ASSERT_TRUE(WaitUntil([&] { return ready == 1; }));
  ASSERT_TRUE(WaitPlaced(element));
  const TXWindow widget = WidgetWindow(X());
  ASSERT_NE(widget, 0u);
  // Where the widget and the panel are in the window manager's stacking order (bottom to top).
  auto widgetAbovePanel = [&] {
    const std::vector<long> order = X().Longs(X().Root(), "_NET_CLIENT_LIST_STACKING");
    const auto w = std::find(order.begin(), order.end(), static_cast<long>(widget));
    const auto p = std::find(order.begin(), order.end(), static_cast<long>(panel.Window()));
    return w != order.end() && p != order.end() && w > p;
  };
  ASSERT_TRUE(WaitUntil(widgetAbovePanel));
  // A click on the panel, left of the widget, raises that dock over the widget; the widget comes back on top
  // and stays there.
  const std::optional<TXRect> r = panel.Rect();
  ASSERT_TRUE(r.has_value());
  for (int click = 1; click <= 2; ++click) {
    SCOPED_TRACE(click);
    X().Click(r->X + 20, r->Y + r->H / 2);
    EXPECT_TRUE(WaitUntil([&] { return element.Restacks() >= click && widgetAbovePanel(); }))
        << element.Restacks() << " " << X().SaveScreenshot("widget-under-panel");
  }
}

// The desktop harness itself: the test desktop, XTest input, screenshots, monitors, the fake panel, tray
// manager and compositor, and private D-Bus buses with fake services.
#include "tests/support/dbus_fake.h"
#include "tests/support/display.h"
#include "tests/support/net_support.h"
#include "tests/support/x_client.h"
#include "tests/support/x_fakes.h"
#include "tests/support/xlib.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// A plain top-level window of the test's own, for input and stacking checks.
class TTestWindow {
 public:
  // The event mask is part of the creation request, so no event between creation and mapping can
  // be missed.
  TTestWindow(TXClient& X, const TXRect& R, unsigned long Pixel) : X_(X) {
    Display* d = X.Dpy();
    XSetWindowAttributes a{};
    a.background_pixel = Pixel;
    a.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | StructureNotifyMask;
    W_ = XCreateWindow(d, X.Root(), R.X, R.Y, static_cast<unsigned>(R.W), static_cast<unsigned>(R.H), 0,
                       CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
    XSizeHints hints{};
    // These flags mark the position and size as the user's choice, which asks a window manager to
    // keep them instead of placing the window itself.
    hints.flags = USPosition | USSize;
    hints.x = R.X;
    hints.y = R.Y;
    hints.width = R.W;
    hints.height = R.H;
    XSetWMNormalHints(d, W_, &hints);
    XStoreName(d, W_, "harness window");
    XMapRaised(d, W_);
    // The window manager may map the window later than this, so tests still wait for Viewable
    // before they click or read pixels.
    X.Sync();
  }
  ~TTestWindow() {
    XDestroyWindow(X_.Dpy(), W_);
    X_.Sync();
  }
  TXWindow Window() const { return W_; }
  // The events of this window that arrived so far, of one type.
  std::vector<XEvent> Take(int Type) {
    // XCheckTypedWindowEvent removes what it returns and does not block, so a second call yields
    // new events alone. Callers that poll must therefore add the results up; events of other types
    // stay queued.
    std::vector<XEvent> out;
    XEvent e;
    while (XCheckTypedWindowEvent(X_.Dpy(), W_, Type, &e)) out.push_back(e);
    return out;
  }

 private:
  // Held by reference and used in the destructor, so the client must be declared before the window
  // and outlive it.
  TXClient& X_;
  TXWindow W_ = 0;
};

// An XEmbed tray icon as a toolkit makes one: a window with _XEMBED_INFO, docked by a request to the tray
// manager.
TXWindow MakeTrayIcon(TXClient& X) {
  Display* d = X.Dpy();
  XSetWindowAttributes a{};
  // The tray test looks for this green on the screen to know that the icon is shown.
  a.background_pixel = 0x00ff00;
  // Delivers the ConfigureNotify events by which the icon learns the size its embedder gives it.
  a.event_mask = StructureNotifyMask;
  const Window w = XCreateWindow(d, X.Root(), 0, 0, 16, 16, 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWBackPixel | CWEventMask, &a);
  // Xlib takes format 32 data as an array of long, even where long has 64 bits; an array of 32-bit
  // integers would be misread.
  const long info[2] = {0, 1};  // XEmbed version 0, mapped
  XChangeProperty(d, w, X.InternAtom("_XEMBED_INFO"), X.InternAtom("_XEMBED_INFO"), 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(info), 2);
  X.Sync();
  // The icon is not mapped here: the flag in its info asks the embedder to do that after docking.
  return w;
}

// Looks the owner up on each call, so a request made after the tray restarts reaches the new
// window. A tray must own the selection by then.
void RequestDock(TXClient& X, TXWindow Icon) {
  const TXWindow manager = X.SelectionOwner("_NET_SYSTEM_TRAY_S0");
  XClientMessageEvent m{};
  m.type = ClientMessage;
  m.window = manager;
  m.message_type = X.InternAtom("_NET_SYSTEM_TRAY_OPCODE");
  m.format = 32;
  // The order is fixed by the tray protocol: time, opcode, then the window to dock.
  m.data.l[0] = CurrentTime;
  m.data.l[1] = 0;  // SYSTEM_TRAY_REQUEST_DOCK
  m.data.l[2] = static_cast<long>(Icon);
  // With an empty event mask the server delivers the message to the client that created the
  // manager window, whatever events that client selected.
  XSendEvent(X.Dpy(), manager, False, NoEventMask, reinterpret_cast<XEvent*>(&m));
  X.Sync();
}

// Puts red in the top byte and drops alpha, so bytes cc 33 11 compare directly with the 0xcc3311
// given as a window's background.
uint32_t PackedRgb(const TTestImage& Img, int X, int Y) {
  const uint8_t* p = Img.Pixel(X, Y);
  return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

}  // namespace

TEST(TTestDesktop, RunsXvfbWithAWindowManager) {
  REQUIRE_TEST_DESKTOP();
  TTestDesktop& desktop = TTestDesktop::Get();
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  EXPECT_EQ(std::string(std::getenv("DISPLAY")), desktop.Display());
  EXPECT_TRUE(desktop.WindowManagerRunning());
  TXClient x;
  ASSERT_TRUE(x.Ok());
  EXPECT_EQ(x.ScreenWidth(), 1280);
  EXPECT_EQ(x.ScreenHeight(), 1024);
  // 96 dots per inch: 1280 pixels are 338.67 mm.
  EXPECT_NEAR(DisplayWidthMM(x.Dpy(), 0), 339, 1);
  // This root property holds the id of a small window that the window manager keeps, and the
  // manager's name is read from there.
  const std::vector<long> check = x.Longs(x.Root(), "_NET_SUPPORTING_WM_CHECK");
  ASSERT_EQ(check.size(), 1u);
  EXPECT_EQ(x.Title(static_cast<TXWindow>(check[0])), "Openbox");
  // A key held while a busy program takes its time over the press is never pressed again by the server.
  XKeyboardState keyboard{};
  XGetKeyboardControl(x.Dpy(), &keyboard);
  EXPECT_EQ(keyboard.global_auto_repeat, AutoRepeatModeOff);
}

TEST(TTestDesktop, StopsAndRestartsTheWindowManager) {
  REQUIRE_TEST_DESKTOP();
  TTestDesktop& desktop = TTestDesktop::Get();
  // The desktop is shared by the whole process, so the manager stopped here has to be started
  // again for the tests that follow.
  ASSERT_TRUE(desktop.StopWindowManager());
  EXPECT_FALSE(desktop.WindowManagerRunning());
  TXClient x;
  // A window manager holds WM_S0 while it manages screen 0, so the server confirms from outside
  // what the desktop object reports.
  EXPECT_EQ(x.SelectionOwner("WM_S0"), 0u);
  ASSERT_TRUE(desktop.StartWindowManager());
  EXPECT_TRUE(desktop.WindowManagerRunning());
  EXPECT_NE(x.SelectionOwner("WM_S0"), 0u);
}

TEST(TXClient, ClicksAndKeysReachAWindow) {
  REQUIRE_TEST_DESKTOP();
  TXClient x;
  TTestWindow win(x, {200, 200, 300, 200}, 0x3366cc);
  ASSERT_TRUE(WaitUntil([&] { return x.Viewable(win.Window()); }));
  // The geometry is read back instead of assumed, since a window manager may shift a window when
  // it adds a frame. The clicks below are relative to this result.
  const std::optional<TXRect> r = x.Rect(win.Window());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->W, 300);
  EXPECT_EQ(r->H, 200);

  x.Click(r->X + 10, r->Y + 20, 3);
  std::vector<XEvent> presses;
  // Take empties the queue, so presses collect in a vector outside the predicate and survive from
  // one poll to the next.
  ASSERT_TRUE(WaitUntil([&] {
    for (const XEvent& e : win.Take(ButtonPress)) presses.push_back(e);
    return !presses.empty();
  }));
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses[0].xbutton.button, 3u);
  // The event carries window coordinates: a click at the window's corner plus (10, 20) arrives as
  // 10 and 20.
  EXPECT_EQ(presses[0].xbutton.x, 10);
  EXPECT_EQ(presses[0].xbutton.y, 20);
  int mx = 0, my = 0;
  x.MousePosition(mx, my);
  EXPECT_EQ(mx, r->X + 10);
  EXPECT_EQ(my, r->Y + 20);

  // Keys go to the focused window, not the one under the pointer. The server rejects focus on a
  // window that is not viewable, hence the wait at the start.
  XSetInputFocus(x.Dpy(), win.Window(), RevertToParent, CurrentTime);
  x.TypeText("aB");
  x.KeyTap("Return", {"Control_L"});
  std::vector<XEvent> keys;
  ASSERT_TRUE(WaitUntil([&] {
    for (const XEvent& e : win.Take(KeyPress)) keys.push_back(e);
    return keys.size() >= 4;  // a, Shift, B, Control + Return
  }));
  std::string typed;
  for (XEvent& e : keys) {
    char buf[8] = {};
    KeySym sym = 0;
    // Modifier keys alone give no character and Return gives a control code below 'A', so just the
    // letters are gathered. The lookup applies the Shift state stored in the event, which makes
    // the second one a capital.
    if (XLookupString(&e.xkey, buf, sizeof buf, &sym, nullptr) == 1 && buf[0] >= 'A') typed += buf[0];
    if (sym == XK_Return) {
      EXPECT_TRUE(e.xkey.state & ControlMask);
    }
  }
  EXPECT_EQ(typed, "aB");
}

TEST(TXBackground, ActsFromItsOwnThreadAndConnection) {
  REQUIRE_TEST_DESKTOP();
  TXClient x;
  TTestWindow win(x, {300, 300, 100, 100}, 0x22aa22);
  ASSERT_TRUE(WaitUntil([&] { return x.Viewable(win.Window()); }));
  // Read before the thread starts, so that the thread needs the main connection for nothing but
  // the pointer comparison.
  const TXRect r = *x.Rect(win.Window());
  TXBackground clicker([&](TXClient& X) {
    EXPECT_NE(X.Dpy(), x.Dpy());
    // WaitUntil would run the test's event pump on this thread, so the wait here uses PollUntil.
    ASSERT_TRUE(PollUntil([&] { return X.Viewable(win.Window()); }));
    X.Click(r.CenterX(), r.CenterY());
  });
  // The callback refers to locals of this test, so the thread has to end before they go out of
  // scope.
  clicker.Join();
  EXPECT_TRUE(clicker.Done());
  std::vector<XEvent> presses;
  ASSERT_TRUE(WaitUntil([&] {
    for (const XEvent& e : win.Take(ButtonPress)) presses.push_back(e);
    return !presses.empty();
  }));
  // The click at the centre of a window 100 pixels wide lands at x = 50.
  EXPECT_EQ(presses[0].xbutton.x, 50);
}

TEST(TXClient, CapturesTheScreenAndSavesScreenshots) {
  REQUIRE_TEST_DESKTOP();
  TXClient x;
  TTestWindow win(x, {100, 100, 64, 48}, 0xcc3311);
  // Viewable does not yet mean painted, so the wait also needs the background colour at an inner
  // pixel. The && keeps Rect from being read before the window is viewable.
  ASSERT_TRUE(WaitUntil([&] {
    return x.Viewable(win.Window()) &&
           x.PixelAt(x.Rect(win.Window())->X + 5, x.Rect(win.Window())->Y + 5) == 0xcc3311;
  }));
  const std::optional<TTestImage> img = x.CaptureWindow(win.Window());
  ASSERT_TRUE(img);
  EXPECT_EQ(img->Width, 64);
  EXPECT_EQ(img->Height, 48);
  EXPECT_EQ(PackedRgb(*img, 0, 0), 0xcc3311u);
  // The last pixel of a 64 × 48 image is (63, 47); together with the first it shows that no frame
  // or neighbour got into the capture.
  EXPECT_EQ(PackedRgb(*img, 63, 47), 0xcc3311u);
  // A rectangle reaching past the screen is clipped; one wholly outside gives nothing.
  const std::optional<TTestImage> corner = x.Capture({1270, 1020, 50, 50});
  ASSERT_TRUE(corner);
  // From x = 1270 to the edge at 1280 there are 10 columns, and from y = 1020 to 1024 there are 4
  // rows.
  EXPECT_EQ(corner->Width, 10);
  EXPECT_EQ(corner->Height, 4);
  EXPECT_FALSE(x.Capture({2000, 0, 10, 10}));

  const std::string path = x.SaveScreenshot("harness-screenshot");
  ASSERT_FALSE(path.empty());
  TTestImage saved;
  std::string error;
  ASSERT_TRUE(ReadPng(path, saved, error)) << error;
  EXPECT_EQ(saved.Width, 1280);
  // The saved picture covers the whole screen, so the window's root coordinates serve directly as
  // pixel indexes.
  const std::optional<TXRect> r = x.Rect(win.Window());
  EXPECT_EQ(PackedRgb(saved, r->X + 1, r->Y + 1), 0xcc3311u);
  std::filesystem::remove(path);
}

TEST(TXClient, SetsAndResetsMonitors) {
  REQUIRE_TEST_DESKTOP();
  TXClient x;
  ASSERT_EQ(x.Monitors().size(), 1u);
  // Two halves of 640 pixels side by side cover the 1280 pixel screen without gap or overlap.
  ASSERT_TRUE(x.SetMonitors({{0, 0, 640, 1024}, {640, 0, 640, 1024}}));
  const std::vector<TXRect> two = x.Monitors();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], (TXRect{0, 0, 640, 1024}));
  EXPECT_EQ(two[1], (TXRect{640, 0, 640, 1024}));
  // The layout belongs to the shared server, so it must go back to one monitor; this test itself
  // starts by expecting exactly one.
  ASSERT_TRUE(x.ResetMonitors());
  const std::vector<TXRect> one = x.Monitors();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (TXRect{0, 0, 1280, 1024}));
}

TEST(TFakePanel, IsADockWithStrutsThatTheWindowManagerHonours) {
  REQUIRE_TEST_DESKTOP();
  TXClient x;
  TFakePanel panel;
  ASSERT_TRUE(panel.Ok()) << panel.Error();
  // With no options the panel lies along the bottom, 32 pixels thick: 1024 - 32 = 992.
  EXPECT_EQ(x.Rect(panel.Window()), (TXRect{0, 992, 1280, 32}));
  EXPECT_TRUE(x.Viewable(panel.Window()));
  EXPECT_EQ(x.AtomNames(panel.Window(), "_NET_WM_WINDOW_TYPE"),
            std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DOCK"});
  const std::vector<long> strut = x.Longs(panel.Window(), "_NET_WM_STRUT_PARTIAL");
  // The property has four widths (left, right, top, bottom) and then a start and end for each
  // side, so the bottom has index 3 and its range 10 and 11. The end is inclusive: 1279 on a 1280
  // pixel screen.
  ASSERT_EQ(strut.size(), 12u);
  EXPECT_EQ(strut[3], 32);  // bottom
  EXPECT_EQ(strut[10], 0);  // bottom start x
  EXPECT_EQ(strut[11], 1279);
  // The window manager lists the dock and leaves its strip out of the work area.
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<long> area = x.Longs(x.Root(), "_NET_WORKAREA");
    // Each desktop contributes x, y, width and height. The window manager recomputes them in its
    // own time, so the test polls until the height is 1024 - 32.
    return area.size() >= 4 && area[3] == 992;
  }));
  const std::vector<TXWindow> clients = x.ClientList();
  EXPECT_NE(std::find(clients.begin(), clients.end(), panel.Window()), clients.end());
  EXPECT_EQ(x.PixelAt(640, 1000), 0x303030u);

  // A panel moved to the left edge takes its struts along.
  ASSERT_TRUE(panel.MoveTo({0, 0, 40, 1024}, peLeft)) << panel.Error();
  EXPECT_EQ(x.Rect(panel.Window()), (TXRect{0, 0, 40, 1024}));
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<long> area = x.Longs(x.Root(), "_NET_WORKAREA");
    // The x of 40 shows the new left strut, and the full height of 1024 shows that the old bottom
    // strut is gone.
    return area.size() >= 4 && area[0] == 40 && area[3] == 1024;
  }));
  EXPECT_TRUE(panel.Vertical());
}

TEST(TFakePanel, KillAndRestartGiveANewWindow) {
  REQUIRE_TEST_DESKTOP();
  TXClient x;
  TFakePanel panel({.Edge = peTop, .Thickness = 28, .Color = 0x112233});
  ASSERT_TRUE(panel.Ok()) << panel.Error();
  const TXWindow first = panel.Window();
  EXPECT_EQ(x.Rect(first), (TXRect{0, 0, 1280, 28}));
  panel.Kill();
  // Checked without a wait, so Kill has to return only after the server has dropped the window.
  EXPECT_FALSE(x.Exists(first));
  EXPECT_FALSE(panel.Running());
  ASSERT_TRUE(panel.Restart()) << panel.Error();
  // The id must be asked for again after Restart, as the one saved in first belonged to the killed
  // panel. Edge and thickness carry over.
  EXPECT_TRUE(x.Exists(panel.Window()));
  EXPECT_EQ(x.Rect(panel.Window()), (TXRect{0, 0, 1280, 28}));
}

TEST(TFakeTray, OwnsTheSelectionAndDocksIcons) {
  REQUIRE_TEST_DESKTOP();
  TXClient x;
  TFakePanel panel;
  ASSERT_TRUE(panel.Ok()) << panel.Error();
  TFakeTray tray(TFakeTray::InPanel(panel, 96));
  ASSERT_TRUE(tray.Ok()) << tray.Error();
  EXPECT_EQ(x.SelectionOwner("_NET_SYSTEM_TRAY_S0"), tray.Window());
  // The tray is a child inside the panel, not a top-level window of its own, so both lead to the
  // same top-level window.
  EXPECT_EQ(x.TopLevelOf(tray.Window()), x.TopLevelOf(panel.Window()));
  // The 96 pixels are taken from the panel's right end: 1280 - 96 = 1184.
  EXPECT_EQ(x.Rect(tray.Window()), (TXRect{1184, 992, 96, 32}));
  // Zero means a horizontal tray, matching the bottom panel.
  EXPECT_EQ(x.Longs(tray.Window(), "_NET_SYSTEM_TRAY_ORIENTATION"), std::vector<long>{0});

  const TXWindow a = MakeTrayIcon(x), b = MakeTrayIcon(x);
  // Slots are handed out in the order of the requests, which the positions below rely on.
  RequestDock(x, a);
  RequestDock(x, b);
  ASSERT_TRUE(tray.WaitForIcons(2));
  const std::vector<TFakeTray::TIcon> icons = tray.Icons();
  EXPECT_EQ(icons[0].Window, a);
  // Icons are 24 pixels square and centred in the 32 pixel strip: 992 + (32 - 24) / 2 = 996. The
  // second starts one slot further, at 1184 + 24 = 1208.
  EXPECT_EQ(icons[0].Rect, (TXRect{1184, 996, 24, 24}));
  EXPECT_EQ(icons[1].Rect, (TXRect{1208, 996, 24, 24}));
  EXPECT_EQ(x.Parent(a), tray.Window());
  ASSERT_TRUE(WaitUntil([&] { return x.PixelAt(1190, 1000) == 0x00ff00; }));

  // An icon that resizes itself (as a toolkit does to fit its image) is held in its slot, as an embedder
  // holds it, and told so.
  XEvent e;
  // Empties the queue of notices left from docking, so that a match further down can only come
  // from the resize.
  while (XCheckTypedWindowEvent(x.Dpy(), a, ConfigureNotify, &e)) {
  }
  XResizeWindow(x.Dpy(), a, 16, 16);
  x.Sync();
  // The server's own notices have send_event unset and are discarded; a set flag marks one sent by
  // another client, here the tray. The matching event stays in e for the size checks.
  ASSERT_TRUE(WaitUntil(
      [&] { return XCheckTypedWindowEvent(x.Dpy(), a, ConfigureNotify, &e) && e.xconfigure.send_event; }));
  EXPECT_EQ(e.xconfigure.width, 24);
  EXPECT_EQ(e.xconfigure.height, 24);
  EXPECT_EQ(x.Rect(a), (TXRect{1184, 996, 24, 24}));

  // A destroyed icon leaves the tray.
  XDestroyWindow(x.Dpy(), b);
  x.Sync();
  ASSERT_TRUE(tray.WaitForIcons(1));

  // When the tray host dies its icons survive (save set) in the closest window that is not the host's, and
  // the selection is free; a new host owns it again and docks what asks.
  tray.Kill();
  EXPECT_EQ(x.SelectionOwner("_NET_SYSTEM_TRAY_S0"), 0u);
  EXPECT_TRUE(x.Exists(a));
  // The server moves saved windows to the nearest ancestor that the dead client did not create.
  // That is the panel here, because the tray sat inside it and runs as a separate client.
  EXPECT_EQ(x.Parent(a), panel.Window());
  ASSERT_TRUE(tray.Restart()) << tray.Error();
  EXPECT_EQ(x.SelectionOwner("_NET_SYSTEM_TRAY_S0"), tray.Window());
  // The surviving icon does not dock by itself; it has to ask the new owner again.
  RequestDock(x, a);
  ASSERT_TRUE(tray.WaitForIcons(1));
  XDestroyWindow(x.Dpy(), a);
  x.Sync();
}

TEST(TFakeTray, GrowsTowardsThePanelStartAndRecordsBalloons) {
  REQUIRE_TEST_DESKTOP();
  TXClient x;
  TFakeTray tray({.Rect = {1000, 0, 24, 24}});
  ASSERT_TRUE(tray.Ok()) << tray.Error();
  const TXWindow a = MakeTrayIcon(x), b = MakeTrayIcon(x);
  RequestDock(x, a);
  RequestDock(x, b);
  ASSERT_TRUE(tray.WaitForIcons(2));
  // Two slots of 24 pixels make 48, and 1024 - 48 = 976.
  EXPECT_EQ(tray.Rect(), (TXRect{976, 0, 48, 24}));  // the right edge stays at 1024

  // A balloon: SYSTEM_TRAY_BEGIN_MESSAGE, then the text in 20-byte pieces.
  const std::string text = "Host down: a rather long message text";
  const TXWindow manager = tray.Window();
  XClientMessageEvent m{};
  m.type = ClientMessage;
  // The message names the icon here although it is sent to the manager's window, which is how the
  // tray knows whose balloon it is.
  m.window = a;
  m.message_type = x.InternAtom("_NET_SYSTEM_TRAY_OPCODE");
  m.format = 32;
  m.data.l[1] = 1;
  // The three values are the timeout in milliseconds, the text's length in bytes and an id chosen
  // by the icon. The length tells the tray when the text is complete.
  m.data.l[2] = 4000;
  m.data.l[3] = static_cast<long>(text.size());
  m.data.l[4] = 7;
  XSendEvent(x.Dpy(), manager, False, NoEventMask, reinterpret_cast<XEvent*>(&m));
  // The 37 bytes go out as pieces of 20 and 17. The copy stops at the end of the text, and the
  // zeroed event leaves the rest of the last piece empty.
  for (size_t off = 0; off < text.size(); off += 20) {
    XClientMessageEvent d{};
    d.type = ClientMessage;
    d.window = a;
    d.message_type = x.InternAtom("_NET_SYSTEM_TRAY_MESSAGE_DATA");
    d.format = 8;
    text.copy(d.data.b, 20, off);
    XSendEvent(x.Dpy(), manager, False, NoEventMask, reinterpret_cast<XEvent*>(&d));
  }
  x.Sync();
  std::vector<TFakeTray::TMessage> messages;
  // The tray receives the pieces in its own time. Assigning inside the predicate keeps the list
  // that ended the wait for the checks below.
  ASSERT_TRUE(WaitUntil([&] { return !(messages = tray.Messages()).empty(); }));
  EXPECT_EQ(messages[0].Icon, a);
  EXPECT_EQ(messages[0].Id, 7);
  EXPECT_EQ(messages[0].Timeout, 4000);
  EXPECT_EQ(messages[0].Text, text);
  XDestroyWindow(x.Dpy(), a);
  XDestroyWindow(x.Dpy(), b);
  x.Sync();
}

TEST(TFakeCompositor, OwnsTheCompositingSelectionWhileItRuns) {
  REQUIRE_TEST_DESKTOP();
  TXClient x;
  // A compositor already running on the display would make every later check meaningless, so its
  // absence comes first.
  EXPECT_EQ(x.SelectionOwner("_NET_WM_CM_S0"), 0u);
  {
    TFakeCompositor compositor;
    ASSERT_TRUE(compositor.Ok()) << compositor.Error();
    EXPECT_EQ(x.SelectionOwner("_NET_WM_CM_S0"), compositor.Window());
    compositor.Kill();
    EXPECT_EQ(x.SelectionOwner("_NET_WM_CM_S0"), 0u);
    ASSERT_TRUE(compositor.Restart());
    EXPECT_NE(x.SelectionOwner("_NET_WM_CM_S0"), 0u);
  }
  // Leaving the scope destroys the compositor. The release is polled for here, whereas after Kill
  // it is expected at once.
  ASSERT_TRUE(WaitUntil([&] { return x.SelectionOwner("_NET_WM_CM_S0") == 0; }));
}

TEST(TDBusSession, GivesAPrivateBusWithFakeServices) {
  EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);  // the test main removed the real one
  TDBusSession bus;
  ASSERT_TRUE(bus.Ok()) << bus.Error();
  EXPECT_EQ(std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS")), bus.Address());
  // The map gives replies in GVariant text form, where "(uint32 42,)" is a tuple of one. Show
  // returns nothing and needs no entry; Broken promises a number but has none, so a call to it
  // fails.
  TFakeDBusService service("org.example.Fake", "/org/example/Fake",
                           R"(<node><interface name="org.example.Fake">
                                <method name="Show"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
                                <method name="Count"><arg type="s" direction="in"/><arg type="u" direction="out"/></method>
                                <method name="Broken"><arg type="u" direction="out"/></method>
                              </interface></node>)",
                           {{"Count", "(uint32 42,)"}});
  ASSERT_TRUE(service.Ok()) << service.Error();

  GError* error = nullptr;
  // A connection of its own is opened to this bus address, independent of the process-wide one
  // GLib caches. The message bus flag makes it register with the bus, without which calls by
  // service name would not work.
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      bus.Address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  // The streamed part is evaluated on failure alone, so error is not dereferenced while it is
  // still null.
  ASSERT_NE(c, nullptr) << error->message;
  const char* items[] = {"file:///a%20b", nullptr};
  // The format "(^ass)" turns a null-terminated C array into a string array and adds one more
  // string.
  GVariant* r = g_dbus_connection_call_sync(c, "org.example.Fake", "/org/example/Fake", "org.example.Fake",
                                            "Show", g_variant_new("(^ass)", items, "x"), nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  ASSERT_NE(r, nullptr) << error->message;
  g_variant_unref(r);
  // Naming the reply type turns an answer of another shape into an error instead of a bad read in
  // g_variant_get.
  r = g_dbus_connection_call_sync(c, "org.example.Fake", "/org/example/Fake", "org.example.Fake", "Count",
                                  g_variant_new("(s)", "q"), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                                  5000, nullptr, &error);
  ASSERT_NE(r, nullptr) << error->message;
  guint32 n = 0;
  g_variant_get(r, "(u)", &n);
  g_variant_unref(r);
  EXPECT_EQ(n, 42u);
  r = g_dbus_connection_call_sync(c, "org.example.Fake", "/org/example/Fake", "org.example.Fake", "Broken",
                                  nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  EXPECT_EQ(r, nullptr);
  ASSERT_NE(error, nullptr);
  // Frees the error and sets the pointer back to null, which GLib requires before it can be passed
  // to another call.
  g_clear_error(&error);
  g_dbus_connection_close_sync(c, nullptr, nullptr);
  g_object_unref(c);

  // The failed call counts as well: the service records what arrived, not what succeeded.
  ASSERT_TRUE(service.WaitForCalls(3));
  const std::vector<TFakeDBusService::TCall> calls = service.Calls();
  EXPECT_EQ(calls[0].Interface, "org.example.Fake");
  EXPECT_EQ(calls[0].Method, "Show");
  // Arguments are kept as printed GVariants. The %20 shows that the address passes through
  // undecoded, and a tuple of one keeps its trailing comma.
  EXPECT_EQ(calls[0].Args, "(['file:///a%20b'], 'x')");
  EXPECT_EQ(calls[1].Args, "('q',)");
}

TEST(TDBusSession, ASecondServiceCannotTakeATakenName) {
  TDBusSession bus;
  ASSERT_TRUE(bus.Ok()) << bus.Error();
  const char* xml = R"(<node><interface name="org.example.Fake"><method name="Ping"/></interface></node>)";
  TFakeDBusService first("org.example.Fake", "/a", xml);
  ASSERT_TRUE(first.Ok()) << first.Error();
  TFakeDBusService second("org.example.Fake", "/a", xml);
  // The first service is still alive and owns the name, so the second must report failure instead
  // of waiting in a queue for it.
  EXPECT_FALSE(second.Ok());
  EXPECT_NE(second.Error().find("taken"), std::string::npos) << second.Error();
}

TEST(TPeerProcess, AnswersLineByLineThroughAPipe) {
  // The loop keeps the shell alive until its input closes, so the peer can be questioned several
  // times. The two echoes before it go to different streams.
  TPeerProcess peer({"sh", "-c", "echo first; echo oops >&2; while read l; do echo got:$l; done"}, {},
                    /*KeepStdin=*/true, /*PipeStdout=*/true);
  std::string line;
  ASSERT_TRUE(peer.ReadLine(line));
  EXPECT_EQ(line, "first");
  // Both lines go out in one write but must come back one per ReadLine, so text after the first
  // newline may not be lost.
  ASSERT_TRUE(peer.WriteStdin("a\nb\n"));
  ASSERT_TRUE(peer.ReadLine(line));
  EXPECT_EQ(line, "got:a");
  ASSERT_TRUE(peer.ReadLine(line));
  EXPECT_EQ(line, "got:b");
  // The peer is still running and silent, so a short limit of 100 ms keeps the expected failure
  // quick.
  EXPECT_FALSE(peer.ReadLine(line, 100));   // nothing more yet
  EXPECT_TRUE(peer.WaitForOutput("oops"));  // standard error still goes to the log
}

TEST(WaitUntil, PumpsTheTestsEventLoopBetweenPolls) {
  int pumped = 0;
  // The pump refers to a local counter, so it has to be removed before the test returns.
  SetTestEventPump([&] { ++pumped; });
  // The condition depends on the pump alone: it can hold only if waiting runs the pump at least
  // three times.
  EXPECT_TRUE(WaitUntil([&] { return pumped >= 3; }));
  EXPECT_FALSE(WaitUntil([] { return false; }, 30));
  // An empty function removes the pump; PumpFor must then pass its time without touching the
  // counter.
  SetTestEventPump({});
  const int before = pumped;
  PumpFor(20);
  EXPECT_EQ(pumped, before);
}

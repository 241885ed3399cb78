// The test's own connection to the X server: window queries, properties, XTest input, screenshots and
// RandR monitors.
//
// Every call is made on the thread that made the object (the test's main thread, where the toolkit runs
// too). X errors caused by a call (a window that has just gone, say) are caught and turn into an empty
// answer or false; they never end the test process.
#pragma once

#include "tests/support/display.h"
#include "tests/support/image_compare.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

struct _XDisplay;

// An X window id (the same type as Xlib's Window).
using TXWindow = unsigned long;

// A rectangle in pixels: root coordinates unless said otherwise.
struct TXRect {
  int X = 0, Y = 0, W = 0, H = 0;

  int Right() const { return X + W; }
  int Bottom() const { return Y + H; }
  bool Empty() const { return W <= 0 || H <= 0; }
  bool Contains(int Px, int Py) const { return Px >= X && Px < Right() && Py >= Y && Py < Bottom(); }
  bool Contains(const TXRect& R) const {
    return R.X >= X && R.Y >= Y && R.Right() <= Right() && R.Bottom() <= Bottom();
  }
  int CenterX() const { return X + W / 2; }
  int CenterY() const { return Y + H / 2; }
  bool operator==(const TXRect&) const = default;
};
std::ostream& operator<<(std::ostream& Out, const TXRect& R);

class TXClient {
 public:
  // Connects to $DISPLAY (on the test desktop: takes its shared connection); Ok() is false when that fails.
  TXClient() : TXClient(false) {}
  // OwnConnection: a connection of its own, for use on another thread (TXBackground).
  explicit TXClient(bool OwnConnection);
  ~TXClient();
  TXClient(const TXClient&) = delete;
  TXClient& operator=(const TXClient&) = delete;

  bool Ok() const { return Dpy_ != nullptr; }
  _XDisplay* Dpy() const { return Dpy_; }
  TXWindow Root() const { return Root_; }
  int ScreenWidth() const;
  int ScreenHeight() const;
  unsigned long InternAtom(const std::string& Name);
  std::string AtomName(unsigned long Atom);
  // Waits until the server has handled every request of this connection.
  void Sync();

  // --- windows
  bool Exists(TXWindow W);
  // Mapped, and every ancestor mapped.
  bool Viewable(TXWindow W);
  // The window's depth in bits (32 for a visual with alpha); 0 when it is gone.
  int Depth(TXWindow W);
  // The window's outer rectangle (without its window-manager frame) in root coordinates.
  std::optional<TXRect> Rect(TXWindow W);
  TXWindow Parent(TXWindow W);
  std::vector<TXWindow> Children(TXWindow W);
  // The ancestor of W that is a child of the root (a window manager's frame where there is one).
  TXWindow TopLevelOf(TXWindow W);
  // The top-level window that holds W as the window manager sees it (the one carrying WM_STATE); W itself
  // when W carries it; 0 when none does.
  TXWindow ClientOf(TXWindow W);
  // _NET_WM_NAME, else WM_NAME.
  std::string Title(TXWindow W);
  // The two parts of WM_CLASS.
  std::string ClassName(TXWindow W);
  std::string InstanceName(TXWindow W);
  // _NET_WM_PID, or 0.
  int Pid(TXWindow W);
  // The names of the atoms in an ATOM-list property, such as _NET_WM_WINDOW_TYPE or _NET_WM_STATE.
  std::vector<std::string> AtomNames(TXWindow W, const std::string& Property);
  // The 32-bit items of a property of format 32 (CARDINAL, WINDOW, ATOM...), empty when it is missing.
  std::vector<long> Longs(TXWindow W, const std::string& Property);
  // A text property (UTF8_STRING or STRING); empty when missing.
  std::string Text(TXWindow W, const std::string& Property);
  // The window manager's _NET_CLIENT_LIST (empty without a window manager).
  std::vector<TXWindow> ClientList();
  // Every window of the screen, parents before their children.
  std::vector<TXWindow> AllWindows();
  // The first window of AllWindows that matches; 0 when none does.
  TXWindow FindWindow(const std::function<bool(TXWindow)>& Match);
  TXWindow FindByTitle(const std::string& Title);
  // FindWindow repeated (pumping the test's events, or only polling on a TXBackground thread) until a window
  // matches or TimeoutMs passes.
  TXWindow WaitForWindow(const std::function<bool(TXWindow)>& Match, int TimeoutMs = kWaitMs);
  // The owner of a selection such as "_NET_SYSTEM_TRAY_S0"; 0 when none.
  TXWindow SelectionOwner(const std::string& Selection);
  // Makes a top-level window the active one with the keyboard focus: asked of the window manager as a pager
  // would ask (which a window manager grants, unlike an application's own request), or set directly without
  // one.
  void Activate(TXWindow W);
  // Asks the window manager to move and resize a top-level window (or moves it directly without one).
  void MoveResize(TXWindow W, const TXRect& R);

  // --- input through XTest (root coordinates, buttons 1 left, 2 middle, 3 right)
  void MoveMouse(int X, int Y);
  void ButtonDown(int Button = 1);
  void ButtonUp(int Button = 1);
  void Click(int X, int Y, int Button = 1);
  // Press at From, move in Steps to To, release.
  void Drag(int FromX, int FromY, int ToX, int ToY, int Button = 1, int Steps = 10);
  // A key by its keysym name ("Return", "Escape", "a", "F10"), with modifiers held ("Control_L", "Shift_L").
  void KeyTap(const std::string& Key, const std::vector<std::string>& Modifiers = {});
  // A key by its X key symbol (XK_Return, 'a', XK_F2), pressed or released.
  void KeyDown(unsigned long KeySym);
  void KeyUp(unsigned long KeySym);
  // Types UTF-8 text key by key; a character the keyboard layout lacks is typed through a spare key code
  // mapped to it for the moment. Pump, when given, runs after every key so that the toolkit sees changed key
  // maps and handles the keys in order.
  void TypeText(std::string_view Utf8, const std::function<void()>& Pump = {});
  // Takes in a keyboard mapping the server changed (after setxkbmap): the keyboard connection is opened anew.
  void ReloadKeyboard();
  void MousePosition(int& X, int& Y);

  // --- the screen
  // What the screen shows in R (clipped to the screen); nothing when R lies outside it.
  std::optional<TTestImage> Capture(const TXRect& R);
  std::optional<TTestImage> CaptureWindow(TXWindow W);
  // The colour at a point as 0xRRGGBB.
  uint32_t PixelAt(int X, int Y);
  // Writes the whole screen as PNG to the build tree's test-artefacts folder and returns the path (empty on
  // failure). For looking at what a test saw: call it before a failing check.
  std::string SaveScreenshot(const std::string& Name);

  // --- monitors (RandR 1.5)
  std::vector<TXRect> Monitors();
  // Replaces the screen's monitors with these (the first becomes the primary one); false when the server
  // refuses. Undo with ResetMonitors.
  bool SetMonitors(const std::vector<TXRect>& Monitors);
  // One monitor covering the whole screen again.
  bool ResetMonitors();

 private:
  void Flush();
  // The connection for keys: one of its own, so that a changed layout can be read afresh by opening it again
  // (it makes no windows, so closing it gives no id back to the server while windows may still use it).
  _XDisplay* KeyDpy();
  _XDisplay* Dpy_ = nullptr;
  _XDisplay* KeyDpy_ = nullptr;
  bool Owned_ = false;
  TXWindow Root_ = 0;
};

// Input and checks from a thread of their own, for while the test's thread is held in a modal loop of the
// toolkit (a popup menu, a modal dialog): the action gets a TXClient with its own connection and must not
// touch the toolkit; wait there with PollUntil, which does not pump.
//
//   TXBackground closer([](TXClient& X) {
//     if (PollUntil([&] { return MenuShown(X); })) X.KeyTap("Escape");
//   });
//   x.Click(iconX, iconY, 3);                      // the toolkit pops the menu up and waits in it
//   ASSERT_TRUE(WaitUntil([&] { return closer.Done(); }));
class TXBackground {
 public:
  explicit TXBackground(std::function<void(TXClient& X)> Action);
  // Waits for the action to end.
  ~TXBackground();
  TXBackground(const TXBackground&) = delete;
  TXBackground& operator=(const TXBackground&) = delete;
  bool Done() const;
  void Join();

 private:
  struct TState;
  std::unique_ptr<TState> S_;
};

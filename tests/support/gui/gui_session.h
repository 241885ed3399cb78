// In-process GUI tests: the widget library's application on the test desktop (tests/support/display.h: Xvfb
// with a window manager), real input through the XTest extension, waiting with a deadline while events are
// pumped, finding windows by name, reading a window's pixels back from the X server and the clipboard through
// xclip.
//
// One session per test process: TGuiSession::Get() starts the test desktop and the application on first use
// (StartTestWxApp, tests/support/wx_app.h, so tests that use REQUIRE_TEST_WX_APP share them); the windows a
// test left open are destroyed when the binary's tests are over. Tests skip when Get() answers a session
// that is not Ok(). Everything here runs on the test's thread, which is the GUI thread.
#pragma once

#include "tests/support/display.h"
#include "tests/support/image_compare.h"

#include <wx/window.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TXClient;

class TGuiSession {
 public:
  static TGuiSession& Get();
  ~TGuiSession();

  bool Ok() const { return Ok_; }
  const std::string& Error() const { return Error_; }
  const std::string& DisplayName() const;

  // Handles pending events (window system, queued calls, idle processing) for at least Ms milliseconds.
  void Pump(int Ms = 0);
  // Pumps until Condition holds or TimeoutMs passed (by default the generous limit of display.h's
  // WaitUntil); answers the last Condition().
  bool WaitUntil(const std::function<bool()>& Condition, int TimeoutMs = kWaitMs);
  // Shows the top-level window, raises it, gives it the input focus and waits until it is mapped and painted.
  bool ShowAndWait(wxWindow* TopLevel);

  // The window named Name (wxWindow::GetName) under Parent, or among all top-level windows; nullptr if none.
  static wxWindow* FindByName(std::string_view Name, wxWindow* Parent = nullptr);

  // The client area of a window as the X server shows it.
  TTestImage Grab(wxWindow* Window);

  // ---- Real input. Points are client coordinates of Window; buttons 1 left, 2 middle, 3 right. Each call
  // returns when the toolkit has taken in and handled the events it caused (a click that goes to a window of
  // another program only when the server has sent it there).
  void MoveTo(wxWindow* Window, int X, int Y);
  void Press(int Button = 1);
  void Release(int Button = 1);
  void Click(wxWindow* Window, int X, int Y, int Button = 1);
  void DoubleClick(wxWindow* Window, int X, int Y);
  // Notches > 0 turn the wheel away from the user (up); Horizontal uses the tilt buttons.
  void Wheel(wxWindow* Window, int X, int Y, int Notches, bool Horizontal = false);
  // X key symbols (XK_Return, XK_F2, 'a'): pressed, or pressed and released with modifiers held.
  void KeyDown(unsigned long KeySym);
  void KeyUp(unsigned long KeySym);
  void Key(unsigned long KeySym, const std::vector<unsigned long>& Modifiers = {});
  // Types UTF-8 text key by key; characters the layout lacks are typed through a spare key code mapped to
  // them for the moment.
  void TypeText(std::string_view Utf8);
  // Switches the X server's keyboard layout (setxkbmap LAYOUT); false when it failed.
  bool SetLayout(const std::string& Layout);

  // Switches the toolkit's theme as a desktop's settings daemon would ("HighContrastInverse" is a dark
  // theme built into the toolkit, "Adwaita" its default); the widget library then reports a system-colour
  // change to every window. Empty Name restores the theme the session started with.
  void SetTheme(const std::string& Name);

  // The CLIPBOARD selection's text as another program sees it (xclip); empty when xclip is missing.
  std::string ClipboardText();

 private:
  TGuiSession();
  void Start();
  // Waits until every event our input caused so far has reached the toolkit and been handled, as far as a
  // round trip tells: events that another client holds back (a window manager's grab) come later.
  void Settle();
  // Settle, then, when the buttons went to a window of ours, waits until the toolkit has seen Presses
  // presses and Releases releases in all (the window manager lets a click in a client window through only
  // once it has handled it).
  void SettleButtons(bool Ours, uint64_t Presses, uint64_t Releases);
  // Whether pointer buttons pressed now go to this process: the pointer is over one of its windows, or it
  // holds a pointer grab.
  static bool PointerInputIsOurs();

  std::unique_ptr<TXClient> Input_;
  bool Ok_ = false;
  bool AppStarted_ = false;
  std::string StartTheme_;
  std::string Error_;
};

// Runs a program against the session's X server (xdotool, import) and answers its exit code; Output gets
// what it wrote. For driving and photographing whole programs from outside.
int RunOnDisplay(const std::vector<std::string>& Argv, std::string* Output = nullptr);

// X servers, a window manager and message buses for tests that open real windows.
//
// Most desktop and GUI tests use the process-wide desktop:
//
//   TEST(TTrayIcon, OneClickGivesOneOnClick) {
//     REQUIRE_TEST_DESKTOP();           // Xvfb + openbox, started once per test process
//     TXClient x;                       // the test's own connection: input, screenshots, window queries
//     TFakeTray tray;                   // tests/support/x_fakes.h: tray manager, panel, compositor
//     ...
//     ASSERT_TRUE(WaitUntil([&] { return tray.Icons().size() == 1; }));
//   }
//
// CTest runs every test in a process of its own, so each test gets a fresh desktop; a binary run by hand
// shares one desktop between its tests. The server, the window manager and the buses end with the test
// process, even when it crashes. WaitUntil pumps the test's event loop (SetTestEventPump; tests/support/
// wx_app.h sets the widget library's) while it polls.
#pragma once

#include <functional>
#include <memory>
#include <string>

class TPeerProcess;
class TTempDir;
struct _XDisplay;

// Starts Xvfb on a display number that the server picks itself (1280x1024x24, 96 dots per inch) and points
// DISPLAY at it for its lifetime; the previous DISPLAY comes back afterwards. Ok() is false, with the reason
// in Error(), when Xvfb is missing or fails. For a test that needs a server of its own; most tests use
// TTestDesktop.
class TXvfb {
 public:
  TXvfb();
  ~TXvfb();
  TXvfb(const TXvfb&) = delete;
  TXvfb& operator=(const TXvfb&) = delete;

  bool Ok() const { return Ok_; }
  const std::string& Error() const { return Error_; }
  const std::string& Display() const { return Display_; }

  // The screen size every test server has.
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 1024;

 private:
  std::unique_ptr<TPeerProcess> Server_;
  bool Ok_ = false;
  std::string Error_;
  std::string Display_;
  bool HadDisplay_ = false;
  std::string OldDisplay_;
};

// The test process's desktop: one Xvfb (as TXvfb) with the openbox window manager, started by the first
// Get() and kept until the process ends; DISPLAY points at it from then on. NO_AT_BRIDGE is set so that the
// toolkit looks for no accessibility bus.
class TTestDesktop {
 public:
  static TTestDesktop& Get();
  // The desktop when Get() has started it, else null (starts nothing).
  static TTestDesktop* Current();

  // Xvfb and openbox are installed (a test without them skips; see REQUIRE_TEST_DESKTOP).
  bool Installed() const { return Installed_; }
  bool Ok() const { return Ok_; }
  const std::string& Error() const { return Error_; }
  const std::string& Display() const { return Display_; }

  // Whether a window manager runs (it announces itself through _NET_SUPPORTING_WM_CHECK on the root).
  bool WindowManagerRunning() const;
  // Stops openbox and waits until it has gone (for tests of behaviour without a window manager).
  bool StopWindowManager();
  // Starts openbox again and waits until it manages the screen; true when one already runs.
  bool StartWindowManager();

  // The harness's own connection to the desktop, shared by every TXClient and kept open until the process
  // ends: the server hands the id range of a closed connection to the next one, and a window manager that
  // has not yet let go of a window would take a new window with a reused id for the old one.
  _XDisplay* Connection() const { return Connection_; }

 private:
  TTestDesktop();
  bool WindowManagerManages();
  _XDisplay* Connection_ = nullptr;
  std::unique_ptr<TPeerProcess> Server_;
  std::unique_ptr<TPeerProcess> WindowManager_;
  bool Installed_ = false;
  bool Ok_ = false;
  std::string Error_;
  std::string Display_;
};

// In a test body: makes sure the process's desktop runs. Skips the test when Xvfb or openbox is not
// installed; fails it when they are but the desktop does not start.
#define REQUIRE_TEST_DESKTOP()                                                   \
  do {                                                                           \
    TTestDesktop& requiredDesktop_ = TTestDesktop::Get();                        \
    if (!requiredDesktop_.Installed()) GTEST_SKIP() << requiredDesktop_.Error(); \
    ASSERT_TRUE(requiredDesktop_.Ok()) << requiredDesktop_.Error();              \
  } while (0)

// A private D-Bus session bus for one test: DBUS_SESSION_BUS_ADDRESS points at it for the object's lifetime
// (and is restored afterwards); the daemon stops with the object. The test main removes the developer's own
// session bus address, so without one of these no test reaches a real bus.
class TDBusSession {
 public:
  TDBusSession();
  ~TDBusSession();
  TDBusSession(const TDBusSession&) = delete;
  TDBusSession& operator=(const TDBusSession&) = delete;

  bool Ok() const { return Ok_; }
  const std::string& Error() const { return Error_; }
  const std::string& Address() const { return Address_; }

 private:
  std::unique_ptr<TTempDir> Folder_;
  std::unique_ptr<TPeerProcess> Daemon_;
  bool Ok_ = false;
  std::string Error_;
  std::string Address_;
  bool HadAddress_ = false;
  std::string OldAddress_;
};

// The test's event loop, run by WaitUntil between two polls: a widget-library test sets the toolkit's
// Yield here (tests/support/wx_app.h does); without one WaitUntil only sleeps. Set an empty function to
// remove it.
void SetTestEventPump(std::function<void()> Pump);
// Runs the pump once (nothing when none is set).
void PumpTestEvents();
// Polls Condition, pumping events and sleeping a few milliseconds between polls, until it holds or TimeoutMs
// has passed; returns its last value. Waits in tests go through here rather than fixed sleeps. The default
// limit, which the other waits of the test support share, is generous: a two-core machine running the whole
// suite in parallel can take many seconds to start a peer or paint a window.
constexpr int kWaitMs = 30000;
bool WaitUntil(const std::function<bool()>& Condition, int TimeoutMs = kWaitMs);
// WaitUntil without the pump, for threads other than the test's own (TXBackground). A condition that starts a
// program (a screenshot, xdotool, sqlite3) is looked at less often: PaceMs apart.
bool PollUntil(const std::function<bool()>& Condition, int TimeoutMs = kWaitMs, int PaceMs = 5);
// Pumps events for about Ms milliseconds (for "nothing more happens" checks).
void PumpFor(int Ms);

// Xvfb, openbox and private D-Bus session buses for tests.
#include "tests/support/display.h"

#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Argv for a program that must end with the test process whatever happens to it (a crash included): it
// runs under setpriv with a parent-death signal, so that no server outlives its test.
std::vector<std::string> DieWithTest(std::vector<std::string> Argv) {
  const std::string setpriv = SystemTool("setpriv");
  if (setpriv.empty()) return Argv;
  std::vector<std::string> v{setpriv, "--pdeathsig", "TERM", "--"};
  v.insert(v.end(), Argv.begin(), Argv.end());
  return v;
}

// Starts Xvfb on a display it chooses itself (-displayfd), so that test processes running side by side never
// race for a number. Returns the server, or null with the reason in Error. Key repeat is off (-r): a test
// presses a key and waits until the program has handled the press before it releases the key, and on a busy
// machine that can take longer than the repeat delay; the server then sent more presses, and a shortcut
// that opens a dialog opened it again and again.
std::unique_ptr<TPeerProcess> StartXvfb(std::string& Display, std::string& Error) {
  const std::string xvfb = SystemTool("Xvfb");
  if (xvfb.empty()) {
    Error = "Xvfb is not installed";
    return nullptr;
  }
  const std::string screen = std::to_string(TXvfb::kWidth) + "x" + std::to_string(TXvfb::kHeight) + "x24";
  std::unique_ptr<TPeerProcess> server;
  try {
    server = std::make_unique<TPeerProcess>(
        DieWithTest({xvfb, "-displayfd", "1", "-screen", "0", screen, "-dpi", "96", "-nolisten", "tcp", "-ac",
                     "-noreset", "-r", "+extension", "RANDR", "+extension", "XTEST"}),
        std::map<std::string, std::string>{}, /*KeepStdin=*/false, /*PipeStdout=*/true);
  } catch (const std::exception& e) {
    Error = e.what();
    return nullptr;
  }
  std::string line;
  while (server->ReadLine(line, 15000)) {
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
      Display = ":" + line;
      return server;
    }
  }
  Error = "Xvfb did not start: " + server->Output();
  return nullptr;
}

Display* OpenDisplay(const std::string& Name) { return XOpenDisplay(Name.c_str()); }

// Whether a window manager owns the screen's WM_S0 selection and has announced itself on the root.
bool WindowManagerOn(const std::string& Name) {
  Display* d = OpenDisplay(Name);
  if (!d) return false;
  const Atom wmS0 = XInternAtom(d, "WM_S0", False);
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  bool on = XGetSelectionOwner(d, wmS0) != None;
  if (on) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    on = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                            &after, &data) == Success &&
         type == XA_WINDOW && count == 1;
    if (data) XFree(data);
  }
  XCloseDisplay(d);
  return on;
}

std::function<void()>& Pump() {
  static std::function<void()> pump;
  return pump;
}

}  // namespace

TXvfb::TXvfb() {
  Server_ = StartXvfb(Display_, Error_);
  if (!Server_) return;
  Ok_ = true;
  const char* old = std::getenv("DISPLAY");
  HadDisplay_ = old != nullptr;
  OldDisplay_ = old ? old : "";
  setenv("DISPLAY", Display_.c_str(), 1);
}

TXvfb::~TXvfb() {
  if (Ok_) {
    if (HadDisplay_)
      setenv("DISPLAY", OldDisplay_.c_str(), 1);
    else
      unsetenv("DISPLAY");
  }
  Server_.reset();
}

namespace {
TTestDesktop* gDesktop = nullptr;
}

TTestDesktop& TTestDesktop::Get() {
  // Never freed: the server and the window manager end with the process (parent-death signal), after every
  // toolkit connection to them has gone.
  if (!gDesktop) gDesktop = new TTestDesktop();
  return *gDesktop;
}

TTestDesktop* TTestDesktop::Current() { return gDesktop; }

TTestDesktop::TTestDesktop() {
  Installed_ = !SystemTool("Xvfb").empty() && !SystemTool("openbox").empty();
  if (!Installed_) {
    Error_ = "Xvfb or openbox is not installed (scripts/install-deps)";
    return;
  }
  Server_ = StartXvfb(Display_, Error_);
  if (!Server_) return;
  setenv("DISPLAY", Display_.c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  Connection_ = XOpenDisplay(Display_.c_str());
  if (!Connection_) {
    Error_ = "cannot connect to the test display " + Display_;
    return;
  }
  Ok_ = StartWindowManager();
}

// Whether the window manager maps a new window: it announces itself some time before it handles map requests,
// and a request that comes in between is lost. Maps a small probe window until it shows.
bool TTestDesktop::WindowManagerManages() {
  ::Display* d = Connection_;
  XSetWindowAttributes a{};
  const Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, 0, &a);
  bool shown = false;
  for (int attempt = 0; attempt < 50 && !shown; ++attempt) {
    XMapWindow(d, w);
    XSync(d, False);
    for (int i = 0; i < 20 && !shown; ++i) {
      XWindowAttributes attrs{};
      shown = XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable;
      if (!shown) usleep(5000);
    }
  }
  XDestroyWindow(d, w);
  XSync(d, False);
  return shown;
}

bool TTestDesktop::WindowManagerRunning() const { return Server_ && WindowManagerOn(Display_); }

bool TTestDesktop::StopWindowManager() {
  if (!WindowManager_) return !WindowManagerRunning();
  WindowManager_->Stop();
  WindowManager_.reset();
  return WaitUntil([&] { return !WindowManagerRunning(); }, 10000);
}

bool TTestDesktop::StartWindowManager() {
  if (!Server_ || !Connection_) return false;
  if (WindowManagerRunning()) return true;
  WindowManager_.reset();
  try {
    WindowManager_ =
        std::make_unique<TPeerProcess>(DieWithTest({SystemTool("openbox"), "--sm-disable"}),
                                       std::map<std::string, std::string>{{"DISPLAY", Display_}});
  } catch (const std::exception& e) {
    Error_ = e.what();
    return false;
  }
  if (!WaitUntil([&] { return WindowManagerRunning() || !WindowManager_->Running(); }, 15000) ||
      !WindowManagerRunning() || !WindowManagerManages()) {
    Error_ = "openbox did not start: " + WindowManager_->Output();
    WindowManager_.reset();
    return false;
  }
  return true;
}

TDBusSession::TDBusSession() {
  const std::string daemon = SystemTool("dbus-daemon");
  if (daemon.empty()) {
    Error_ = "dbus-daemon is not installed";
    return;
  }
  try {
    Folder_ = std::make_unique<TTempDir>("pulsarin-dbus");
    // A bus of its own rules: no service is started on demand, so no real desktop service of this machine
    // answers in place of a test's fake one.
    WriteFileText(Folder_->File("bus.conf"),
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig>\n"
                  "  <type>session</type>\n"
                  "  <listen>unix:dir=" +
                      Folder_->Path() +
                      "</listen>\n"
                      "  <auth>EXTERNAL</auth>\n"
                      "  <policy context=\"default\">\n"
                      "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                      "    <allow eavesdrop=\"true\"/>\n"
                      "    <allow own=\"*\"/>\n"
                      "  </policy>\n"
                      "</busconfig>\n");
    Daemon_ = std::make_unique<TPeerProcess>(
        DieWithTest({daemon, "--config-file=" + Folder_->File("bus.conf"), "--nofork", "--nopidfile",
                     "--print-address=1"}),
        std::map<std::string, std::string>{}, /*KeepStdin=*/false, /*PipeStdout=*/true);
  } catch (const std::exception& e) {
    Error_ = e.what();
    return;
  }
  std::string line;
  if (!Daemon_->ReadLine(line, 10000) || line.find("unix:") != 0) {
    Error_ = "dbus-daemon did not start: " + Daemon_->Output();
    Daemon_.reset();
    return;
  }
  Address_ = line;
  const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  HadAddress_ = old != nullptr;
  OldAddress_ = old ? old : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", Address_.c_str(), 1);
  Ok_ = true;
}

TDBusSession::~TDBusSession() {
  if (Ok_) {
    if (HadAddress_)
      setenv("DBUS_SESSION_BUS_ADDRESS", OldAddress_.c_str(), 1);
    else
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  Daemon_.reset();
  Folder_.reset();
}

void SetTestEventPump(std::function<void()> Fn) { Pump() = std::move(Fn); }

void PumpTestEvents() {
  if (Pump()) Pump()();
}

bool WaitUntil(const std::function<bool()>& Condition, int TimeoutMs) {
  return PollUntil(
      [&] {
        PumpTestEvents();
        return Condition();
      },
      TimeoutMs);
}

bool PollUntil(const std::function<bool()>& Condition, int TimeoutMs, int PaceMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    if (Condition()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(PaceMs));
  }
}

void PumpFor(int Ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  do {
    PumpTestEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < until);
}

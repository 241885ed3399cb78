// The GUI test session.
#include "tests/support/gui/gui_session.h"

#include "tests/support/display.h"
#include "tests/support/net_support.h"
#include "tests/support/wx_app.h"
#include "tests/support/x_client.h"

#include <X11/Xlib.h>
#include <X11/extensions/XI2.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

TGuiSession* gSession = nullptr;

// Ends the session after the last test of the binary.
class TSessionEnvironment : public testing::Environment {
 public:
  void TearDown() override {
    delete gSession;
    gSession = nullptr;
  }
};
[[maybe_unused]] testing::Environment* const gEnv =
    testing::AddGlobalTestEnvironment(new TSessionEnvironment);

using TClock = std::chrono::steady_clock;

// The pointer-button and key events the toolkit's connection has taken in (core or XInput 2), counted as GDK
// reads them off the connection, before it translates and hands them out.
struct TInputSeen {
  uint64_t Presses = 0, Releases = 0, Keys = 0;
};
TInputSeen gSeen;
int gXiOpcode = -1;

GdkFilterReturn CountInput(GdkXEvent* Native, GdkEvent*, gpointer) {
  const XEvent* e = static_cast<const XEvent*>(Native);
  int type = e->type;
  if (type == GenericEvent) {
    if (e->xcookie.extension != gXiOpcode) return GDK_FILTER_CONTINUE;
    type = e->xcookie.evtype == XI_ButtonPress     ? ButtonPress
           : e->xcookie.evtype == XI_ButtonRelease ? ButtonRelease
           : e->xcookie.evtype == XI_KeyPress      ? KeyPress
           : e->xcookie.evtype == XI_KeyRelease    ? KeyRelease
                                                   : 0;
  }
  if (type == ButtonPress) ++gSeen.Presses;
  if (type == ButtonRelease) ++gSeen.Releases;
  if (type == KeyPress || type == KeyRelease) ++gSeen.Keys;
  return GDK_FILTER_CONTINUE;
}

}  // namespace

TGuiSession& TGuiSession::Get() {
  if (!gSession) {
    gSession = new TGuiSession();
    gSession->Start();
  }
  return *gSession;
}

TGuiSession::TGuiSession() = default;

TGuiSession::~TGuiSession() {
  // The application itself stays until the process ends (StartTestWxApp).
  if (AppStarted_) {
    for (wxWindow* w : wxTopLevelWindows) w->Destroy();
    Pump(20);
  }
}

const std::string& TGuiSession::DisplayName() const {
  static const std::string none;
  const TTestDesktop* desktop = TTestDesktop::Current();
  return desktop ? desktop->Display() : none;
}

void TGuiSession::Start() {
  TTestDesktop& desktop = TTestDesktop::Get();
  if (!desktop.Ok()) {
    Error_ = "no test desktop: " + desktop.Error();
    return;
  }
  if (!StartTestWxApp()) {
    Error_ = "the widget library did not start on " + desktop.Display();
    return;
  }
  Input_ = std::make_unique<TXClient>();
  if (!Input_->Ok()) {
    Error_ = "cannot connect to the test desktop " + desktop.Display();
    return;
  }
  int event = 0, error = 0;
  if (!XQueryExtension(gdk_x11_display_get_xdisplay(gdk_display_get_default()), "XInputExtension", &gXiOpcode,
                       &event, &error))
    gXiOpcode = -1;
  gdk_window_add_filter(nullptr, CountInput, nullptr);
  AppStarted_ = true;
  Ok_ = true;
}

void TGuiSession::Pump(int Ms) {
  if (!AppStarted_) return;
  const auto until = TClock::now() + std::chrono::milliseconds(Ms);
  do {
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    if (Ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (TClock::now() < until);
}

bool TGuiSession::WaitUntil(const std::function<bool()>& Condition, int TimeoutMs) {
  const auto until = TClock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    Pump();
    if (Condition()) return true;
    if (TClock::now() >= until) return Condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
}

bool TGuiSession::ShowAndWait(wxWindow* TopLevel) {
  TopLevel->Show();
  TopLevel->Raise();
  const bool shown = WaitUntil([&] { return TopLevel->IsShownOnScreen(); });
  // The window becomes the active one, with the keyboard; the pointer rests inside it.
  if (shown) {
    if (GdkWindow* gdk = gtk_widget_get_window(static_cast<GtkWidget*>(TopLevel->GetHandle())))
      Input_->Activate(gdk_x11_window_get_xid(gdk));
    if (auto* frame = dynamic_cast<wxTopLevelWindow*>(TopLevel))
      WaitUntil([&] { return frame->IsActive(); });  // however long a busy window manager takes
    const wxPoint p = TopLevel->ClientToScreen(wxPoint(1, 1));
    Input_->MoveMouse(p.x, p.y);
    Input_->Sync();
  }
  Pump(60);  // let the first paints reach the X server
  return shown;
}

wxWindow* TGuiSession::FindByName(std::string_view Name, wxWindow* Parent) {
  const wxString name = wxString::FromUTF8(Name.data(), Name.size());
  if (Parent) return wxWindow::FindWindowByName(name, Parent);
  for (wxWindow* top : wxTopLevelWindows) {
    if (top->GetName() == name) return top;
    if (wxWindow* w = wxWindow::FindWindowByName(name, top)) return w;
  }
  return nullptr;
}

TTestImage TGuiSession::Grab(wxWindow* Window) {
  // Straight from the X server: the widget library's screen device context may answer an older picture.
  Pump(30);
  TTestImage image;
  const wxSize size = Window->GetClientSize();
  const wxPoint origin = Window->ClientToScreen(wxPoint(0, 0));
  if (std::optional<TTestImage> shot = Input_->Capture(TXRect{origin.x, origin.y, size.x, size.y});
      shot && shot->Width == size.x && shot->Height == size.y)
    image = std::move(*shot);
  return image;
}

void TGuiSession::Settle() {
  // Our requests are handled by the server; a round trip on the toolkit's own connection then brings every
  // event the server made for it so far into its queue, and the pump hands them out.
  Input_->Sync();
  gdk_display_sync(gdk_display_get_default());
  Pump(15);
}

bool TGuiSession::PointerInputIsOurs() {
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  return gdk_display_device_is_grabbed(display, pointer) ||
         gdk_device_get_window_at_position(pointer, nullptr, nullptr) != nullptr;
}

void TGuiSession::SettleButtons(bool Ours, uint64_t Presses, uint64_t Releases) {
  Settle();
  // A window manager holds a click in a client window until it has focused and raised that window, which
  // takes a while on a busy machine.
  if (Ours && !WaitUntil([&] { return gSeen.Presses >= Presses && gSeen.Releases >= Releases; }))
    ADD_FAILURE() << "a click on a window of the test never reached the widget library";
  Pump(15);
}

void TGuiSession::MoveTo(wxWindow* Window, int X, int Y) {
  const wxPoint p = Window->ClientToScreen(wxPoint(X, Y));
  Input_->MoveMouse(p.x, p.y);
  Settle();
}

void TGuiSession::Press(int Button) {
  const bool ours = PointerInputIsOurs();
  const uint64_t presses = gSeen.Presses + 1;
  Input_->ButtonDown(Button);
  SettleButtons(ours, presses, 0);
}

void TGuiSession::Release(int Button) {
  // (A release outside our windows still comes to the window that had the press while that window lives,
  // but nothing here tells whether it still does: such a release is only settled.)
  const bool ours = PointerInputIsOurs();
  const uint64_t releases = gSeen.Releases + 1;
  Input_->ButtonUp(Button);
  SettleButtons(ours, 0, releases);
}

void TGuiSession::Click(wxWindow* Window, int X, int Y, int Button) {
  MoveTo(Window, X, Y);
  Press(Button);
  Release(Button);
}

void TGuiSession::DoubleClick(wxWindow* Window, int X, int Y) {
  MoveTo(Window, X, Y);
  // The second click goes out once the toolkit has the first, as a person's would. Sent at once, the second
  // press came while the window manager still held the first one in its click grab, and on a busy machine
  // the window manager then kept the whole second click: the program saw a single click.
  const bool ours = PointerInputIsOurs();
  const uint64_t presses = gSeen.Presses, releases = gSeen.Releases;
  for (uint64_t i = 1; i <= 2; ++i) {
    Input_->ButtonDown(1);
    Input_->ButtonUp(1);
    SettleButtons(ours, presses + i, releases + i);
  }
}

void TGuiSession::Wheel(wxWindow* Window, int X, int Y, int Notches, bool Horizontal) {
  MoveTo(Window, X, Y);
  const int button = Horizontal ? (Notches > 0 ? 6 : 7) : (Notches > 0 ? 4 : 5);
  const bool ours = PointerInputIsOurs();
  const uint64_t count = static_cast<uint64_t>(std::abs(Notches));
  const uint64_t presses = gSeen.Presses + count, releases = gSeen.Releases + count;
  for (uint64_t i = 0; i < count; ++i) {
    Input_->ButtonDown(button);
    Input_->ButtonUp(button);
  }
  SettleButtons(ours, presses, releases);
}

void TGuiSession::KeyDown(unsigned long KeySym) {
  Input_->KeyDown(KeySym);
  Settle();
}

void TGuiSession::KeyUp(unsigned long KeySym) {
  Input_->KeyUp(KeySym);
  Settle();
}

void TGuiSession::Key(unsigned long KeySym, const std::vector<unsigned long>& Modifiers) {
  for (unsigned long m : Modifiers) KeyDown(m);
  KeyDown(KeySym);
  KeyUp(KeySym);
  for (auto it = Modifiers.rbegin(); it != Modifiers.rend(); ++it) KeyUp(*it);
}

void TGuiSession::TypeText(std::string_view Utf8) {
  // Each key reaches the toolkit before the next one goes out: a character typed through a spare key code
  // must be read while that code still means it.
  Input_->TypeText(Utf8, [this] { Settle(); });
  Pump(10);
}

bool TGuiSession::SetLayout(const std::string& Layout) {
  const int rc = RunOnDisplay({"setxkbmap", "-layout", Layout});
  Input_->ReloadKeyboard();
  Pump(50);
  return rc == 0;
}

std::string TGuiSession::ClipboardText() {
  // xclip asks the clipboard's owner, which is this process: it must go on handling events meanwhile.
  TPeerProcess xclip({"xclip", "-o", "-selection", "clipboard"});
  WaitUntil([&] { return !xclip.Running(); }, 5000);
  const std::string text = xclip.Output();
  return xclip.Stop() == 0 ? text : std::string();
}

int RunOnDisplay(const std::vector<std::string>& Argv, std::string* Output) {
  return RunProgram(Argv, Output);
}

void TGuiSession::SetTheme(const std::string& Name) {
  if (!AppStarted_) return;
  GtkSettings* settings = gtk_settings_get_default();
  if (StartTheme_.empty()) {
    gchar* current = nullptr;
    g_object_get(settings, "gtk-theme-name", &current, nullptr);
    StartTheme_ = current ? current : "Adwaita";
    g_free(current);
  }
  g_object_set(settings, "gtk-theme-name", Name.empty() ? StartTheme_.c_str() : Name.c_str(), nullptr);
  Pump(60);
}

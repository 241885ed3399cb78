// The GUI test session.
#include "tests/support/gui/gui_session.h"

#include "tests/support/display.h"
#include "tests/support/net_support.h"
#include "tests/support/wx_app.h"
#include "tests/support/x_client.h"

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
      WaitUntil([&] { return frame->IsActive(); }, 2000);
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
  Input_->Sync();
  Pump(15);
}

void TGuiSession::MoveTo(wxWindow* Window, int X, int Y) {
  const wxPoint p = Window->ClientToScreen(wxPoint(X, Y));
  Input_->MoveMouse(p.x, p.y);
  Settle();
}

void TGuiSession::Press(int Button) {
  Input_->ButtonDown(Button);
  Settle();
}

void TGuiSession::Release(int Button) {
  Input_->ButtonUp(Button);
  Settle();
}

void TGuiSession::Click(wxWindow* Window, int X, int Y, int Button) {
  MoveTo(Window, X, Y);
  Press(Button);
  Release(Button);
}

void TGuiSession::DoubleClick(wxWindow* Window, int X, int Y) {
  MoveTo(Window, X, Y);
  for (int i = 0; i < 2; ++i) {
    Input_->ButtonDown(1);
    Input_->ButtonUp(1);
  }
  Settle();
}

void TGuiSession::Wheel(wxWindow* Window, int X, int Y, int Notches, bool Horizontal) {
  MoveTo(Window, X, Y);
  const int button = Horizontal ? (Notches > 0 ? 6 : 7) : (Notches > 0 ? 4 : 5);
  for (int i = 0; i < std::abs(Notches); ++i) {
    Input_->ButtonDown(button);
    Input_->ButtonUp(button);
  }
  Settle();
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
  Input_->TypeText(Utf8, [this] { Pump(25); });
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

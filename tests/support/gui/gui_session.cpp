// The GUI test session.
#include "tests/support/gui/gui_session.h"

#include "tests/support/display.h"
#include "tests/support/gui/x_input.h"
#include "tests/support/net_support.h"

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

// The toolkit keeps process-wide allocations (its display connection, font configuration, message bus) that a
// leak checker reports at exit; they are not the program's, so leak checking stays off while it runs. Some
// are made on the toolkit's own threads (the font map is loaded on one), which that switch does not cover:
// the leak checker is told to look away from those libraries.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpangoft2\nleak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\n";
}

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

TGuiSession::TGuiSession() : Input_(std::make_unique<TXInput>()) {}

TGuiSession::~TGuiSession() {
  if (AppStarted_) {
    for (wxWindow* w : wxTopLevelWindows) w->Destroy();
    Pump(20);
    wxEntryCleanup();
  }
}

const std::string& TGuiSession::DisplayName() const {
  static const std::string none;
  return Xvfb_ ? Xvfb_->Display() : none;
}

void TGuiSession::Start() {
  Xvfb_ = std::make_unique<TXvfb>();
  if (!Xvfb_->Ok()) {
    Error_ = "no X server for the test: " + Xvfb_->Error();
    return;
  }
  if (!Input_->Open(Xvfb_->Display(), Error_)) return;
  if (__lsan_disable) __lsan_disable();
  static int argc = 1;
  static char name[] = "gui_tests";
  static char* argv[] = {name, nullptr};
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(argc, argv)) {
    Error_ = "the widget library did not start";
    return;
  }
  wxTheApp->CallOnInit();
  // Without a window manager the keyboard follows the pointer: keys go to the window under it.
  Input_->FocusFollowsPointer();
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
  // The pointer rests inside the window, so that it has the keyboard.
  if (shown) {
    const wxPoint p = TopLevel->ClientToScreen(wxPoint(1, 1));
    Input_->Move(p.x, p.y);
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
  if (Input_->Grab(origin.x, origin.y, size.x, size.y, image.Rgba)) {
    image.Width = size.x;
    image.Height = size.y;
  }
  return image;
}

void TGuiSession::Settle() {
  Input_->Sync();
  Pump(15);
}

void TGuiSession::MoveTo(wxWindow* Window, int X, int Y) {
  const wxPoint p = Window->ClientToScreen(wxPoint(X, Y));
  Input_->Move(p.x, p.y);
  Settle();
}

void TGuiSession::Press(int Button) {
  Input_->Button(static_cast<unsigned>(Button), true);
  Settle();
}

void TGuiSession::Release(int Button) {
  Input_->Button(static_cast<unsigned>(Button), false);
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
    Input_->Button(1, true);
    Input_->Button(1, false);
  }
  Settle();
}

void TGuiSession::Wheel(wxWindow* Window, int X, int Y, int Notches, bool Horizontal) {
  MoveTo(Window, X, Y);
  const unsigned button = Horizontal ? (Notches > 0 ? 6 : 7) : (Notches > 0 ? 4 : 5);
  for (int i = 0; i < std::abs(Notches); ++i) {
    Input_->Button(button, true);
    Input_->Button(button, false);
  }
  Settle();
}

void TGuiSession::KeyDown(unsigned long KeySym) {
  Input_->Key(KeySym, true);
  Settle();
}

void TGuiSession::KeyUp(unsigned long KeySym) {
  Input_->Key(KeySym, false);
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

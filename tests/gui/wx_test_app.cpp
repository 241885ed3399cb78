// The widget library under Xvfb for the GUI tests.
#include "tests/gui/wx_test_app.h"

#include "tests/gui/x11_grab.h"
#include "tests/support/display.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/uiaction.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

// The toolkit keeps process-wide allocations (its display connection, font configuration, message bus) that
// a leak checker reports at exit; they are not the program's, so the leak checker looks away while it runs.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));
// The toolkit's text stack also loads fonts on threads of its own, where disabling the leak checker on this
// thread does not reach: fontconfig's process-wide font sets are left to the process's end.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

class TWxEnvironment : public testing::Environment {
 public:
  bool Start(std::string& Error) {
    if (Started_) return true;
    if (!Error_.empty()) {
      Error = Error_;
      return false;
    }
    Xvfb_ = std::make_unique<TXvfb>();
    if (!Xvfb_->Ok()) {
      Error = Error_ = "no X server for the test: " + Xvfb_->Error();
      Xvfb_.reset();
      return false;
    }
    if (__lsan_disable) __lsan_disable();
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv)) {
      Error = Error_ = "the widget library did not start on " + Xvfb_->Display();
      if (__lsan_enable) __lsan_enable();
      return false;
    }
    Started_ = true;
    return true;
  }
  void TearDown() override {
    if (Started_) {
      wxEntryCleanup();
      if (__lsan_enable) __lsan_enable();
      Started_ = false;
    }
    Xvfb_.reset();
  }

 private:
  std::unique_ptr<TXvfb> Xvfb_;
  bool Started_ = false;
  std::string Error_;
};

TWxEnvironment* const gWx =
    static_cast<TWxEnvironment*>(testing::AddGlobalTestEnvironment(new TWxEnvironment));

}  // namespace

bool StartWxApp(std::string& Error) { return gWx->Start(Error); }

bool PumpUntil(const std::function<bool()>& Cond, int TimeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (!Cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return Cond();
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void PumpFor(int Ms) {
  PumpUntil([] { return false; }, Ms);
}

void ClickAt(wxWindow* Window, int X, int Y, int Button) {
  wxUIActionSimulator sim;
  sim.MouseMove(Window->ClientToScreen(wxPoint(X, Y)));
  PumpFor(20);
  sim.MouseClick(Button == 3 ? wxMOUSE_BTN_RIGHT : wxMOUSE_BTN_LEFT);
}

wxImage GrabClient(wxWindow* Window) {
  const wxSize size = Window->GetClientSize();
  const wxPoint origin = Window->ClientToScreen(wxPoint(0, 0));
  wxImage image(size.x, size.y);
  const std::vector<uint8_t> rgb = GrabScreen(origin.x, origin.y, size.x, size.y);
  if (rgb.size() == static_cast<size_t>(size.x) * size.y * 3)
    std::copy(rgb.begin(), rgb.end(), image.GetData());
  return image;
}

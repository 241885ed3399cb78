// The widget library for tests that open real windows: started once per test process on the test desktop.
//
//   TEST(TTrayIcon, ...) {
//     REQUIRE_TEST_WX_APP();            // the test desktop, then the widget library on it
//     auto* frame = new wxFrame(...);   // windows as the program makes them
//     ASSERT_TRUE(WaitUntil([&] { return frame->IsShownOnScreen(); }));   // pumps the widget library
//   }
//
// Header only: the support library itself does not link the widget library; binaries that include this do.
#pragma once

#include "tests/support/display.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/debug.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <memory>

// The toolkit keeps process-wide allocations (its display connection, font configuration, message bus) that
// a leak checker reports at exit; they are not the program's, so the leak checker looks away from them.
extern "C" void __lsan_disable() __attribute__((weak));

// Starts the widget library on the test desktop once per process, with an active event loop, and makes its
// Yield the pump of WaitUntil. It stays up until the process ends. False when it could not start.
inline bool StartTestWxApp() {
  static const bool started = [] {
    if (!TTestDesktop::Get().Ok()) return false;
    if (__lsan_disable) __lsan_disable();
    static int argc = 1;
    static char name[] = "pulsarin-test";
    static char* argv[] = {name, nullptr};
    // A failed assertion of the widget library fails the test instead of waiting in a dialog.
    wxSetAssertHandler(
        [](const wxString& File, int Line, const wxString& Func, const wxString& Cond, const wxString& Msg) {
          ADD_FAILURE_AT(File.utf8_string().c_str(), Line)
              << "widget library assertion " << Cond.utf8_string() << " in " << Func.utf8_string() << ": "
              << Msg.utf8_string();
        });
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv)) return false;
    if (!wxTheApp->CallOnInit()) return false;
    static std::unique_ptr<wxEventLoopBase> loop(wxTheApp->GetTraits()->CreateEventLoop());
    wxEventLoopBase::SetActive(loop.get());
    SetTestEventPump([] {
      if (wxTheApp) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
      }
    });
    return true;
  }();
  return started;
}

// In a test body: the test desktop and the widget library on it (skipped or failed as REQUIRE_TEST_DESKTOP).
#define REQUIRE_TEST_WX_APP()                                            \
  do {                                                                   \
    REQUIRE_TEST_DESKTOP();                                              \
    ASSERT_TRUE(StartTestWxApp()) << "the widget library did not start"; \
  } while (0)

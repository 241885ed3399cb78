// The widget library on the test desktop for the GUI tests: the shared desktop and application (one per test
// process), event pumping with a deadline, real input through XTest and windows read back from the X server.
#pragma once

#include "tests/support/display.h"

#include <wx/image.h>
#include <wx/window.h>

#include <functional>
#include <string>

// Starts Xvfb and the widget library on the first call and keeps both until the process ends. False, with
// the reason in Error, when there is no X server for the tests.
bool StartWxApp(std::string& Error);

// Processes the application's events until Cond holds or TimeoutMs pass; returns Cond's last answer.
bool PumpUntil(const std::function<bool()>& Cond, int TimeoutMs = kWaitMs);
// PumpFor (processing events for a while) is the shared harness's (tests/support/display.h).

// A real click (XTest) at a point of the window's client area. Button 1 left, 3 right.
void ClickAt(wxWindow* Window, int X, int Y, int Button = 1);

// The window's client area as the X server shows it.
wxImage GrabClient(wxWindow* Window);

#define REQUIRE_WX_APP()                               \
  do {                                                 \
    std::string wxError;                               \
    if (!StartWxApp(wxError)) GTEST_SKIP() << wxError; \
  } while (0)

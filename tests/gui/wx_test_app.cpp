// The widget library on the test desktop for the GUI tests (tests/support/display.h, wx_app.h, x_client.h).
#include "tests/gui/wx_test_app.h"

#include "tests/support/display.h"
#include "tests/support/wx_app.h"
#include "tests/support/x_client.h"

#include <gtest/gtest.h>

// Links the GUI tests to one shared desktop and one toolkit application. The desktop has to be up
// before the application starts on it, and the two failures give different reasons. Clicks and
// screen grabs then use short-lived X connections of their own, with window points first turned
// into screen points by the toolkit.
bool StartWxApp(std::string& Error) {
  TTestDesktop& desktop = TTestDesktop::Get();
  if (!desktop.Ok()) {
    Error = "no X server for the test: " + desktop.Error();
    return false;
  }
  if (!StartTestWxApp()) {
    Error = "the widget library did not start on " + desktop.Display();
    return false;
  }
  return true;
}

bool PumpUntil(const std::function<bool()>& Cond, int TimeoutMs) { return WaitUntil(Cond, TimeoutMs); }

void ClickAt(wxWindow* Window, int X, int Y, int Button) {
  const wxPoint p = Window->ClientToScreen(wxPoint(X, Y));
  TXClient x;
  x.MoveMouse(p.x, p.y);
  // Gives the application 20 ms to handle the pointer's arrival before the button goes down.
  PumpFor(20);
  x.Click(p.x, p.y, Button);
  x.Sync();
}

wxImage GrabClient(wxWindow* Window) {
  const wxSize size = Window->GetClientSize();
  const wxPoint origin = Window->ClientToScreen(wxPoint(0, 0));
  wxImage image(size.x, size.y);
  TXClient x;
  const std::optional<TTestImage> shot = x.Capture(TXRect{origin.x, origin.y, size.x, size.y});
  // A capture clipped at the screen edge has another size and its rows would not line up, so the
  // blank image is returned.
  if (!shot || shot->Width != size.x || shot->Height != size.y) return image;
  unsigned char* rgb = image.GetData();
  for (size_t i = 0; i < static_cast<size_t>(size.x) * size.y; ++i)
    for (int k = 0; k < 3; ++k) rgb[i * 3 + k] = shot->Rgba[i * 4 + k];
  return image;
}

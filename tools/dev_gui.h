// The widget library's application for the pulsarin-dev windows (paint-box-demo, tag-bar-demo): a person
// uses them; tests drive them from outside (xdotool, screenshots).
#pragma once

#include <functional>
#include <span>
#include <string>

class wxFrame;

// Starts the application, shows the frame Build makes and runs the event loop until the frame is closed.
// Options in Args: --quit-after MS closes the frame after that long. Returns 0, or 2 for bad arguments
// (with the usage on standard error), 1 when there is no display.
int RunGuiDemo(std::span<char*> Args, const char* Usage, const std::function<wxFrame*()>& Build);

// Starts the application without a window of its own, runs Show (which opens modal dialogs) and ends the
// application; answers Show's result, or 1 when there is no display.
int RunGuiDialogs(const std::function<int()>& Show);

// Switches the toolkit's theme between the one it started with and a dark one (as a desktop would); the
// windows then get the widget library's system-colour event.
void ToggleDarkTheme();

// A temporary data and configuration home (XDG_DATA_HOME, XDG_CONFIG_HOME) for the lifetime of the object, so
// that the program's database, settings and autostart entry made by a demo go away with it; the keyring is
// not reached either (no session bus), so no password of a demo stays behind. The folder is removed at the
// end.
class TDevTempHome {
 public:
  TDevTempHome();
  ~TDevTempHome();
  TDevTempHome(const TDevTempHome&) = delete;
  TDevTempHome& operator=(const TDevTempHome&) = delete;
  const std::string& Path() const { return Path_; }

 private:
  std::string Path_;
};

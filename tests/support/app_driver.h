// Whole-program walks from outside: a program started on the test desktop (display.h), found by its window
// title and driven like a person would drive it (xdotool for keys, clicks and the pointer), photographed from
// the server (ImageMagick's import). For the in-process harness see gui/gui_session.h.
#pragma once

#include "tests/support/display.h"
#include "tests/support/image_compare.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TPeerProcess;

class TAppDriver {
 public:
  // Starts the test desktop; Ok() is false (with Error()) when it or xdotool is missing.
  TAppDriver();
  ~TAppDriver();
  TAppDriver(const TAppDriver&) = delete;
  TAppDriver& operator=(const TAppDriver&) = delete;

  bool Ok() const { return Ok_; }
  const std::string& Error() const { return Error_; }

  // Starts the program on the server, with Env added to its environment; it is stopped when the driver ends.
  void Launch(const std::vector<std::string>& Argv, const std::map<std::string, std::string>& Env = {});
  // Waits for a window whose title is Title, then until the program has drawn it (a picture that is not one
  // plain colour and holds still); false after TimeoutMs or when the program ended.
  bool WaitForWindow(const std::string& Title, int TimeoutMs = kWaitMs);
  // The program's output so far, and whether it still runs.
  std::string Output() const;
  // Waits up to TimeoutMs for Text to show in the output (a program writing to a pipe may print only when it
  // ends).
  bool WaitForOutput(const std::string& Text, int TimeoutMs = kWaitMs);
  bool Running();
  // The program's process id (-1 before Launch).
  int Pid() const;
  // Waits up to TimeoutMs for the program to end; its exit code, or -1 when it still runs (it is then
  // stopped) or ended by a signal.
  int WaitForExit(int TimeoutMs = kWaitMs);

  // xdotool: "key ctrl+t", "mousemove 10 20 click 1", "type hello"; false when it failed.
  bool Xdo(const std::vector<std::string>& Args);
  // The screen as the server shows it, or a rectangle of it; the rectangle is in the coordinates of the
  // window WaitForWindow found (its top left inside the window manager's frame), of the screen before that.
  bool Screenshot(TTestImage& Image, int X = 0, int Y = 0, int W = 0, int H = 0);
  // Photographs the rectangle (as Screenshot) into Shot until Done says yes; false after TimeoutMs or when a
  // picture cannot be taken. Each look starts a program, so the looks are paced.
  bool WatchUntil(TTestImage& Shot, int X, int Y, int W, int H,
                  const std::function<bool(const TTestImage&)>& Done, int TimeoutMs = kWaitMs);
  // Where the found window's client area starts on the screen; false before a window was found.
  bool WindowOrigin(int& X, int& Y);

 private:
  // After the window is found: until the program has drawn it.
  void WaitForFirstPaint();
  // The found window's client area on the screen.
  bool WindowGeometry(int& X, int& Y, int& W, int& H);

  std::unique_ptr<TPeerProcess> App_;
  std::string Dir_;
  std::string Window_;
  bool Ok_ = false;
  std::string Error_;
};

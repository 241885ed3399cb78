// Whole-program walks from outside: a program started on a private X server, found by its window title and
// driven like a person would drive it (xdotool for keys, clicks and the pointer), photographed from the
// server (ImageMagick's import). For the in-process harness see gui/gui_session.h.
#pragma once

#include "tests/support/image_compare.h"

#include <memory>
#include <string>
#include <vector>

class TPeerProcess;
class TXvfb;

class TAppDriver {
 public:
  // Starts Xvfb; Ok() is false (with Error()) when it or xdotool is missing.
  TAppDriver();
  ~TAppDriver();
  TAppDriver(const TAppDriver&) = delete;
  TAppDriver& operator=(const TAppDriver&) = delete;

  bool Ok() const { return Ok_; }
  const std::string& Error() const { return Error_; }

  // Starts the program on the server; it is stopped when the driver ends.
  void Launch(const std::vector<std::string>& Argv);
  // Waits for a window whose title is Title; false after TimeoutMs or when the program ended.
  bool WaitForWindow(const std::string& Title, int TimeoutMs = 10000);
  // The program's output so far, and whether it still runs.
  std::string Output() const;
  bool Running();

  // xdotool: "key ctrl+t", "mousemove 10 20 click 1", "type hello"; false when it failed.
  bool Xdo(const std::vector<std::string>& Args);
  // The screen (or a rectangle of it) as the server shows it.
  bool Screenshot(TTestImage& Image, int X = 0, int Y = 0, int W = 0, int H = 0);

 private:
  std::unique_ptr<TXvfb> Xvfb_;
  std::unique_ptr<TPeerProcess> App_;
  std::string Dir_;
  bool Ok_ = false;
  std::string Error_;
};

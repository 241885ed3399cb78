// Driving whole programs on a private X server.
#include "tests/support/app_driver.h"

#include "tests/support/display.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>

// Drives a program from outside by running command line tools against the test display: xdotool
// finds the window and sends input, import takes pictures. The constructor checks that the desktop
// and xdotool are there, Launch starts the program, and WaitForWindow stores the window's id in
// Window_. The geometry and picture methods read that id, so rectangles are relative to the window
// only after WaitForWindow has found it. Waiting is done by polling, and the waits for a window
// and for its first paint also end when the program does.
TAppDriver::TAppDriver() {
  TTestDesktop& desktop = TTestDesktop::Get();
  if (!desktop.Ok()) {
    Error_ = desktop.Error();
    return;
  }
  if (RunProgram({"xdotool", "version"}) != 0) {
    Error_ = "xdotool is not installed (scripts/install-deps installs it)";
    return;
  }
  Ok_ = true;
}

TAppDriver::~TAppDriver() {
  if (App_) App_->Stop();
}

void TAppDriver::Launch(const std::vector<std::string>& Argv, const std::map<std::string, std::string>& Env) {
  std::map<std::string, std::string> env = Env;
  // Set after the copy, so the test display wins over a DISPLAY passed in Env.
  env["DISPLAY"] = TTestDesktop::Get().Display();
  App_ = std::make_unique<TPeerProcess>(Argv, std::move(env));
}

// The title is matched as a regular expression anchored at both ends: "Notes" does not find "Notes
// - draft".
bool TAppDriver::WaitForWindow(const std::string& Title, int TimeoutMs) {
  bool ended = false;
  std::string out;
  const bool found = PollUntil(
      [&] {
        // Returning true here only stops the polling early; the check of ended below turns it into
        // a failure.
        if ((ended = !Running())) return true;
        return RunProgram({"xdotool", "search", "--onlyvisible", "--name", "^" + Title + "$"}, &out) == 0 &&
               !out.empty();
      },
      TimeoutMs, 50);
  if (!found || ended) return false;
  // xdotool prints one id per line, and the first match is kept.
  Window_ = out.substr(0, out.find('\n'));
  WaitForFirstPaint();
  return true;
}

void TAppDriver::WaitForFirstPaint() {
  // Drawn: the window is no longer one plain colour, and then holds still between two looks (or has kept
  // changing for two seconds: an animation). How long the first paint takes depends on the machine (an
  // emulated program paints many times slower), so it is watched for, not assumed.
  using namespace std::chrono;
  std::this_thread::sleep_for(milliseconds(300));
  int x = 0, y = 0, w = 0, h = 0;
  if (!WindowGeometry(x, y, w, h) || w <= 0 || h <= 0) return;
  // This wait has its own limit on top of WaitForWindow's TimeoutMs, and running out of it is not
  // reported: WaitForWindow still returns true.
  const auto until = steady_clock::now() + milliseconds(kWaitMs);
  std::optional<steady_clock::time_point> drawnAt;
  TTestImage last;
  while (steady_clock::now() < until && Running()) {
    TTestImage shot;
    if (!Screenshot(shot, 0, 0, w, h) || shot.Rgba.size() < 4) return;
    bool plain = true;
    for (size_t i = 4; i < shot.Rgba.size() && plain; i += 4)
      plain = std::equal(&shot.Rgba[i], &shot.Rgba[i + 4], &shot.Rgba[0]);
    if (!plain) {
      // last starts empty, so at least two looks are needed before a picture counts as still.
      if (shot.Rgba == last.Rgba) return;
      if (!drawnAt) drawnAt = steady_clock::now();
      if (steady_clock::now() - *drawnAt > seconds(2)) return;
    }
    last = std::move(shot);
    std::this_thread::sleep_for(milliseconds(100));
  }
}

std::string TAppDriver::Output() const { return App_ ? App_->Output() : std::string(); }

// Searches everything printed so far, so text that came before the call counts too.
bool TAppDriver::WaitForOutput(const std::string& Text, int TimeoutMs) {
  return WaitUntil([&] { return Output().find(Text) != std::string::npos; }, TimeoutMs);
}

bool TAppDriver::Running() { return App_ && App_->Running(); }

int TAppDriver::Pid() const { return App_ ? static_cast<int>(App_->Pid()) : -1; }

int TAppDriver::WaitForExit(int TimeoutMs) {
  const int status = App_ ? App_->WaitForExit(TimeoutMs) : -1;
  // The status is in the form waitpid gives, not an exit code: on Linux exit code 3 arrives as
  // 768, and a program killed by signal 9 gives -1 here.
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each word is an argument of its own, as in {"key", "ctrl+t"}. A plain mousemove takes screen
// coordinates, so add WindowOrigin to reach a point in the window.
bool TAppDriver::Xdo(const std::vector<std::string>& Args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), Args.begin(), Args.end());
  const bool ok = RunProgram(argv) == 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // let the program answer
  return ok;
}

bool TAppDriver::WatchUntil(TTestImage& Shot, int X, int Y, int W, int H,
                            const std::function<bool(const TTestImage&)>& Done, int TimeoutMs) {
  bool failed = false;
  // A failed picture ends the polling at once without asking Done, and failed then makes the
  // result false. Shot keeps the last picture taken.
  const bool done =
      PollUntil([&] { return (failed = !Screenshot(Shot, X, Y, W, H)) || Done(Shot); }, TimeoutMs, 100);
  return done && !failed;
}

bool TAppDriver::WindowOrigin(int& X, int& Y) {
  int w = 0, h = 0;
  return WindowGeometry(X, Y, w, h);
}

bool TAppDriver::WindowGeometry(int& X, int& Y, int& W, int& H) {
  X = Y = W = H = 0;
  if (Window_.empty()) return false;
  std::string out;
  if (RunProgram({"xdotool", "getwindowgeometry", "--shell", Window_}, &out) != 0) return false;
  // Reads one KEY=value line of the --shell output: "WIDTH=640" gives 640, as atoi stops at the
  // line end. A missing key gives 0.
  auto value = [&](const std::string& Key) {
    const size_t at = out.find(Key + "=");
    return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + Key.size() + 1);
  };
  X = value("X");
  Y = value("Y");
  W = value("WIDTH");
  H = value("HEIGHT");
  return true;
}

bool TAppDriver::Screenshot(TTestImage& Image, int X, int Y, int W, int H) {
  int originX = 0, originY = 0;
  // With the window at 100,50, a 30x40 rectangle at 10,20 is cropped as 30x40+110+70. Before a
  // window is found the numbers stay screen coordinates.
  if (WindowOrigin(originX, originY)) X += originX, Y += originY;
  // Without a positive width and height no crop is passed, and the whole screen is taken.
  if (W <= 0 || H <= 0) X = Y = 0;
  TTempDir dir;
  const std::string file = dir.File("screen.png");
  std::vector<std::string> argv{"import", "-display", TTestDesktop::Get().Display(), "-window", "root"};
  if (W > 0 && H > 0)
    argv.insert(argv.end(), {"-crop", std::to_string(W) + "x" + std::to_string(H) + "+" + std::to_string(X) +
                                          "+" + std::to_string(Y)});
  argv.push_back(file);
  std::string err;
  return RunProgram(argv) == 0 && ReadPng(file, Image, err);
}

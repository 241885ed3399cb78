// Driving whole programs on a private X server.
#include "tests/support/app_driver.h"

#include "tests/support/display.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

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

void TAppDriver::Launch(const std::vector<std::string>& Argv) {
  App_ = std::make_unique<TPeerProcess>(
      Argv, std::map<std::string, std::string>{{"DISPLAY", TTestDesktop::Get().Display()}});
}

bool TAppDriver::WaitForWindow(const std::string& Title, int TimeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (std::chrono::steady_clock::now() < until) {
    if (!Running()) return false;
    std::string out;
    if (RunProgram({"xdotool", "search", "--onlyvisible", "--name", "^" + Title + "$"}, &out) == 0 &&
        !out.empty()) {
      Window_ = out.substr(0, out.find('\n'));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the first paints
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string TAppDriver::Output() const { return App_ ? App_->Output() : std::string(); }

bool TAppDriver::Running() { return App_ && App_->Running(); }

bool TAppDriver::Xdo(const std::vector<std::string>& Args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), Args.begin(), Args.end());
  const bool ok = RunProgram(argv) == 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // let the program answer
  return ok;
}

bool TAppDriver::WindowOrigin(int& X, int& Y) {
  X = Y = 0;
  if (Window_.empty()) return false;
  std::string out;
  if (RunProgram({"xdotool", "getwindowgeometry", "--shell", Window_}, &out) != 0) return false;
  auto value = [&](const std::string& Key) {
    const size_t at = out.find(Key + "=");
    return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + Key.size() + 1);
  };
  X = value("X");
  Y = value("Y");
  return true;
}

bool TAppDriver::Screenshot(TTestImage& Image, int X, int Y, int W, int H) {
  int originX = 0, originY = 0;
  if (WindowOrigin(originX, originY)) X += originX, Y += originY;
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

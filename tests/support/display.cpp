// Xvfb for tests.
#include "tests/support/display.h"

#include "tests/support/net_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

TXvfb::TXvfb() {
  const std::string xvfb = SystemTool("Xvfb");
  if (xvfb.empty()) {
    Error_ = "Xvfb is not installed";
    return;
  }
  // Display numbers from a per-process range, skipping ones whose lock file exists.
  for (int attempt = 0; attempt < 50 && !Ok_; ++attempt) {
    const int number = 100 + static_cast<int>((getpid() * 7 + attempt) % 800);
    if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
    const std::string display = ":" + std::to_string(number);
    Server_ = std::make_unique<TPeerProcess>(
        std::vector<std::string>{xvfb, display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-ac"});
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    for (int i = 0; i < 250 && Server_->Running(); ++i) {
      if (std::filesystem::exists(socket)) {
        Ok_ = true;
        Display_ = display;
        break;
      }
      usleep(20000);
    }
    if (!Ok_) {
      Error_ = "Xvfb did not start: " + Server_->Output();
      Server_.reset();
    }
  }
  if (!Ok_) return;
  const char* old = std::getenv("DISPLAY");
  HadDisplay_ = old != nullptr;
  OldDisplay_ = old ? old : "";
  setenv("DISPLAY", Display_.c_str(), 1);
}

TXvfb::~TXvfb() {
  if (Ok_) {
    if (HadDisplay_)
      setenv("DISPLAY", OldDisplay_.c_str(), 1);
    else
      unsetenv("DISPLAY");
  }
  Server_.reset();
}

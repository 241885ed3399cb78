// An X server for tests that open real windows.
#pragma once

#include <memory>
#include <string>

class TPeerProcess;

// Starts Xvfb on a free display (1280x1024x24) and points DISPLAY at it for its lifetime; the previous
// DISPLAY comes back afterwards. Ok() is false, with the reason in Error(), when Xvfb is missing or fails.
class TXvfb {
 public:
  TXvfb();
  ~TXvfb();
  TXvfb(const TXvfb&) = delete;
  TXvfb& operator=(const TXvfb&) = delete;

  bool Ok() const { return Ok_; }
  const std::string& Error() const { return Error_; }
  const std::string& Display() const { return Display_; }

 private:
  std::unique_ptr<TPeerProcess> Server_;
  bool Ok_ = false;
  std::string Error_;
  std::string Display_;
  bool HadDisplay_ = false;
  std::string OldDisplay_;
};

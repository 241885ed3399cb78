// TAutomation: the panel widget's background thread.
//
// Where the desktop could tell where a panel's own buttons are, this thread would follow them; an X11
// desktop publishes no such thing, so the thread only waits, in one-second steps and for a bounded time, for
// a panel to appear (a desktop that starts its panel after the program), then queues the widget's start
// handler to the GUI thread once and ends. Ready stays false and both free spans stay invalid, so the widget
// always places itself beside the panel's system tray.
//
// States: created running; start handler queued (once) -> ended. Terminate wakes every wait at once.
#pragma once

#include "core/thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// A span of screen x coordinates; valid when Lo and Hi are not 0 and Lo < Hi.
struct TTaskbarSpan {
  int32_t Lo = 0;
  int32_t Hi = 0;
  bool Valid() const { return Lo != 0 && Hi != 0 && Lo < Hi; }
};

class TAutomation : public TSignalledThread {
 public:
  // How long the thread waits for a panel: this many one-second steps (30; tests shorten it).
  static inline std::atomic<int> PanelWaitSteps{30};

  // OnStart is queued to the GUI thread once. The creator sets MonitorName and OnChange, then calls Start().
  explicit TAutomation(std::function<void()> OnStart);
  ~TAutomation() override;

  std::string MonitorName;
  std::function<void(TAutomation& Sender)> OnChange;

  bool Ready() const { return Ready_; }
  bool StartQueued() const { return StartQueued_; }
  TTaskbarSpan LeftSpace() const { return {}; }
  TTaskbarSpan RightSpace() const { return {}; }
  bool CanLeft() const { return Ready_ && LeftSpace().Valid(); }
  bool CanRight() const { return Ready_ && RightSpace().Valid(); }

 protected:
  void Run() override;

 private:
  void NotifyStarted();
  std::function<void()> OnStart_;
  std::atomic<bool> Ready_{false};
  std::atomic<bool> StartQueued_{false};
};

// Runs Fn on the GUI thread later (the widget library's queue); nothing when the toolkit does not run.
void QueueToGuiThread(std::function<void()> Fn);

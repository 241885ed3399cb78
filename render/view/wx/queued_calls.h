// Calls run on the GUI thread after the current event: owner-bound queued calls, the dispatcher that hands
// background threads' calls to the GUI thread, and timers.
//
// A TLumoraQueuedCalls belongs to one owner (a control, a form). Calls queued through it run later on the GUI
// thread, in order, each only while the owner still lives: Cancel (or destroying the object) drops every call
// still waiting, so a queued call never reaches a destroyed owner.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class wxTimer;

class TLumoraQueuedCalls {
 public:
  TLumoraQueuedCalls();
  ~TLumoraQueuedCalls();
  TLumoraQueuedCalls(const TLumoraQueuedCalls&) = delete;
  TLumoraQueuedCalls& operator=(const TLumoraQueuedCalls&) = delete;

  // Runs Call on the GUI thread after the current event (safe from any thread). Nothing happens when there is
  // no application object; exceptions from the call are logged, never passed on.
  void Queue(std::function<void()> Call);
  // Drops every call queued so far; calls queued afterwards run as usual.
  void Cancel();
  // Calls queued and neither run nor dropped yet.
  int32_t Pending() const;

 private:
  struct TState {
    std::atomic<bool> Alive{true};
    std::atomic<int32_t> Pending{0};
  };
  std::shared_ptr<TState> State_;
};

// The dispatcher that the program installs with the core's SetGuiDispatcher: each call goes to the widget
// library's queue and runs on the GUI thread; without an application object the call is dropped.
std::function<void(std::function<void()>)> GuiCallDispatcher();

// A widget-library timer on the GUI thread. Enabling starts it with the interval; changing the interval of a
// running timer starts it again with the new one. OnTimer never lets an exception out (it is logged).
class TLumoraTimer {
 public:
  explicit TLumoraTimer(uint32_t IntervalMs = 1000);
  ~TLumoraTimer();
  TLumoraTimer(const TLumoraTimer&) = delete;
  TLumoraTimer& operator=(const TLumoraTimer&) = delete;

  std::function<void()> OnTimer;

  uint32_t Interval() const { return Interval_; }
  void SetInterval(uint32_t Ms);
  bool Enabled() const { return Enabled_; }
  void SetEnabled(bool Value);
  // The number of ticks so far (for diagnosis and tests).
  int64_t Ticks() const { return Ticks_; }

 private:
  class TImpl;
  void Tick();
  std::unique_ptr<TImpl> Impl_;
  uint32_t Interval_;
  bool Enabled_ = false;
  int64_t Ticks_ = 0;
};

// Calls handed to the GUI thread: the dispatcher a background thread posts through, and a queue that a
// thread without a widget library (a test, a command-line tool) runs by hand.
//
// A background thread never calls into the GUI directly. It packs the work into a TQueuedCall and gives it
// to a TCallDispatcher, which must return at once and run the call later on the GUI thread (the GUI installs
// one built on the widget library's queued calls with SetGuiDispatcher). A dispatcher may also drop a call
// without running it (the program is closing); the call's captured state is then simply destroyed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

using TQueuedCall = std::function<void()>;
// Queues a call and returns without waiting for it; throws when the call cannot be queued.
using TCallDispatcher = std::function<void(TQueuedCall Call)>;

// The process-wide dispatcher to the GUI thread; empty until the GUI installs one. Safe from any thread.
void SetGuiDispatcher(TCallDispatcher Dispatcher);
TCallDispatcher GuiDispatcher();

// A first-in first-out queue of calls that its owner's thread runs with RunPending. Dispatcher() gives a
// dispatcher that appends to it from any thread. Calls still queued when the queue is freed are destroyed
// without running. The queue must outlive every dispatcher taken from it.
class TCallPump {
 public:
  TCallPump() = default;
  TCallPump(const TCallPump&) = delete;
  TCallPump& operator=(const TCallPump&) = delete;

  TCallDispatcher Dispatcher();
  void Post(TQueuedCall Call);

  // Waits up to TimeoutMs (0: not at all) for at least one call, then runs every call queued at that moment,
  // in order, with no lock held. Returns how many ran.
  size_t RunPending(int64_t TimeoutMs = 0);
  // Destroys every queued call without running it; returns how many there were.
  size_t Discard();
  size_t Pending() const;

 private:
  mutable std::mutex M_;
  std::condition_variable Cv_;
  std::deque<TQueuedCall> Calls_;
};

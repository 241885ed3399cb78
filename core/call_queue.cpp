// The GUI dispatcher slot and the hand-run call queue.
#include "core/call_queue.h"

#include <chrono>
#include <utility>

namespace {

// Two independent parts: a mutex-guarded global slot that hands out copies of the installed
// dispatcher, and a queue whose producers append under its lock while the running thread takes the
// whole batch out and executes it unlocked.
std::mutex& DispatcherLock() {
  static std::mutex m;
  return m;
}

TCallDispatcher& DispatcherSlot() {
  static TCallDispatcher d;
  return d;
}

}  // namespace

void SetGuiDispatcher(TCallDispatcher Dispatcher) {
  std::lock_guard g(DispatcherLock());
  DispatcherSlot() = std::move(Dispatcher);
}

TCallDispatcher GuiDispatcher() {
  std::lock_guard g(DispatcherLock());
  return DispatcherSlot();
}

TCallDispatcher TCallPump::Dispatcher() {
  return [this](TQueuedCall Call) { Post(std::move(Call)); };
}

void TCallPump::Post(TQueuedCall Call) {
  {
    std::lock_guard g(M_);
    Calls_.push_back(std::move(Call));
  }
  Cv_.notify_all();
}

size_t TCallPump::RunPending(int64_t TimeoutMs) {
  std::deque<TQueuedCall> batch;
  {
    std::unique_lock g(M_);
    if (TimeoutMs > 0) Cv_.wait_for(g, std::chrono::milliseconds(TimeoutMs), [&] { return !Calls_.empty(); });
    // Swapping empties the queue in one step, so a call that posts another neither deadlocks on M_
    // nor extends this batch; the new call waits for the next RunPending.
    batch.swap(Calls_);
  }
  for (TQueuedCall& c : batch) {
    c();
    c = nullptr;  // what the call captured dies now, before the next one runs
  }
  return batch.size();
}

size_t TCallPump::Discard() {
  std::deque<TQueuedCall> batch;
  {
    std::lock_guard g(M_);
    batch.swap(Calls_);
  }
  return batch.size();
}

size_t TCallPump::Pending() const {
  std::lock_guard g(M_);
  return Calls_.size();
}

// Owner-bound queued calls, the GUI dispatcher and timers on the widget library.
#include "render/view/wx/queued_calls.h"

#include "base/log.h"

#include <wx/app.h>
#include <wx/timer.h>

#include <exception>

namespace {

// Runs calls from the wxWidgets event queue and timers, catching and logging exceptions so that
// they do not reach the event loop. Owner-bound calls share a small state with their queue object;
// it outlives that object, and its flag tells a late call whether to run. A timer's notifications
// go through the same logging.
void RunLogged(const std::function<void()>& Call, const char* Context) {
  try {
    Call();
  } catch (const std::exception& e) {
    LogError(Context, e.what());
  } catch (...) {
    LogError(Context, "unknown exception");
  }
}

}  // namespace

TLumoraQueuedCalls::TLumoraQueuedCalls() : State_(std::make_shared<TState>()) {}

TLumoraQueuedCalls::~TLumoraQueuedCalls() { Cancel(); }

void TLumoraQueuedCalls::Queue(std::function<void()> Call) {
  wxAppConsole* app = wxAppConsole::GetInstance();
  if (!app || !Call) return;
  std::shared_ptr<TState> state = State_;
  // Counted before posting: from another thread, the call could otherwise run and count down
  // first.
  state->Pending.fetch_add(1);
  app->CallAfter([state, call = std::move(Call)] {
    // Dropped calls count down too, and a running call no longer counts itself.
    state->Pending.fetch_sub(1);
    if (state->Alive.load()) RunLogged(call, "queued call");
  });
}

void TLumoraQueuedCalls::Cancel() {
  // Calls already queued keep the old state, which now says they are dropped.
  State_->Alive.store(false);
  State_ = std::make_shared<TState>();
}

// After Cancel this reads the fresh state, so dropped calls still in the event queue no longer
// count.
int32_t TLumoraQueuedCalls::Pending() const { return State_->Pending.load(); }

std::function<void(std::function<void()>)> GuiCallDispatcher() {
  return [](std::function<void()> Call) {
    wxAppConsole* app = wxAppConsole::GetInstance();
    if (!app || !Call) return;  // the program is closing: the call is dropped
    app->CallAfter([call = std::move(Call)] { RunLogged(call, "GUI call"); });
  };
}

class TLumoraTimer::TImpl : public wxTimer {
 public:
  explicit TImpl(TLumoraTimer* Owner) : Owner_(Owner) {}
  void Notify() override { Owner_->Tick(); }

 private:
  TLumoraTimer* Owner_;
};

TLumoraTimer::TLumoraTimer(uint32_t IntervalMs)
    : Impl_(std::make_unique<TImpl>(this)), Interval_(IntervalMs) {}

TLumoraTimer::~TLumoraTimer() { Impl_->Stop(); }

void TLumoraTimer::SetInterval(uint32_t Ms) {
  if (Ms == Interval_) return;
  Interval_ = Ms;
  if (Enabled_) Impl_->Start(static_cast<int>(Interval_));
}

void TLumoraTimer::SetEnabled(bool Value) {
  if (Value == Enabled_) return;
  Enabled_ = Value;
  // With interval 0 the timer is enabled but not started; a later SetInterval starts it.
  if (Value && Interval_ > 0)
    Impl_->Start(static_cast<int>(Interval_));
  else
    Impl_->Stop();
}

void TLumoraTimer::Tick() {
  ++Ticks_;
  if (OnTimer) RunLogged(OnTimer, "timer");
}

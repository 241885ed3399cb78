// Thread, event and lock implementations on pthreads and the standard library.
#include "base/threads.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <exception>

namespace {

// Sleeps while Word holds Expected, at most Ns nanoseconds (negative: for ever); wakes early when Word
// changes or on a wake.
void FutexWait(std::atomic<uint32_t>& Word, uint32_t Expected, int64_t Ns) {
  timespec ts{static_cast<time_t>(Ns / 1000000000), static_cast<long>(Ns % 1000000000)};
  syscall(SYS_futex, &Word, FUTEX_WAIT_PRIVATE, Expected, Ns < 0 ? nullptr : &ts, nullptr, 0);
}

}  // namespace

void TEvent::SetEvent() {
  // One atomic step: the event may be gone once a waiter sees it set, and a private wake only names the
  // address. An auto-reset event wakes one sleeper: every sleeper that wakes, also one whose time has just
  // run out, tries to take the flag before it leaves, so the wake is never lost.
  const uint32_t old = Word_.fetch_or(kSet, std::memory_order_acq_rel);
  if (!(old & kSet) && old >= kWaiter)
    syscall(SYS_futex, &Word_, FUTEX_WAKE_PRIVATE, ManualReset_ ? INT_MAX : 1, nullptr, nullptr, 0);
}

void TEvent::ResetEvent() { Word_.fetch_and(~kSet, std::memory_order_acq_rel); }

bool TEvent::IsSet() const { return Word_.load(std::memory_order_acquire) & kSet; }

bool TEvent::TryTake() {
  uint32_t v = Word_.load(std::memory_order_acquire);
  if (ManualReset_) return v & kSet;
  while (v & kSet)
    if (Word_.compare_exchange_weak(v, v & ~kSet, std::memory_order_acq_rel)) return true;
  return false;
}

TWaitResult TEvent::WaitFor(int64_t TimeoutMs) {
  if (TryTake()) return wrSignaled;
  using TSteady = std::chrono::steady_clock;
  // Beyond this the wait is for ever in all but name, and the deadline stays far from overflowing.
  constexpr int64_t kLongestMs = int64_t{1} << 40;
  const bool forever = TimeoutMs < 0 || TimeoutMs > kLongestMs;
  const auto deadline =
      forever ? TSteady::time_point::max() : TSteady::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    int64_t ns = -1;
    if (!forever) {
      ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - TSteady::now()).count();
      if (ns <= 0) return wrTimeout;
    }
    const uint32_t expected = Word_.fetch_add(kWaiter, std::memory_order_acq_rel) + kWaiter;
    if (!(expected & kSet)) FutexWait(Word_, expected, ns);
    Word_.fetch_sub(kWaiter, std::memory_order_acq_rel);
    if (TryTake()) return wrSignaled;
  }
}

void TReentrantLock::Enter() {
  const auto me = std::this_thread::get_id();
  if (Owner_.load(std::memory_order_relaxed) == me) {
    ++Count_;
    return;
  }
  M_.lock();
  Owner_.store(me, std::memory_order_relaxed);
  Count_ = 1;
}

bool TReentrantLock::TryEnter() {
  const auto me = std::this_thread::get_id();
  if (Owner_.load(std::memory_order_relaxed) == me) {
    ++Count_;
    return true;
  }
  if (!M_.try_lock()) return false;
  Owner_.store(me, std::memory_order_relaxed);
  Count_ = 1;
  return true;
}

void TReentrantLock::Leave() {
  if (--Count_ == 0) {
    Owner_.store(std::thread::id(), std::memory_order_relaxed);
    M_.unlock();
  }
}

bool TReentrantLock::HeldByCurrentThread() const {
  return Owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

int TReentrantLock::EnterCount() const { return HeldByCurrentThread() ? Count_ : 0; }

int TReentrantLock::LeaveAll() {
  if (!HeldByCurrentThread()) return 0;
  const int n = Count_;
  Count_ = 0;
  Owner_.store(std::thread::id(), std::memory_order_relaxed);
  M_.unlock();
  return n;
}

void TReentrantLock::Reenter(int Count) {
  if (Count <= 0) return;
  Enter();
  Count_ += Count - 1;
}

TThread::TThread(size_t StackSize, std::string Name) : StackSize_(StackSize), Name_(std::move(Name)) {}

TThread::~TThread() {
  Terminate();
  WaitFor();
}

int TThread::TryStart() {
  if (Started_) return 0;
  pthread_attr_t attr;
  if (const int rc = pthread_attr_init(&attr); rc != 0) return rc;
  if (StackSize_ > 0) pthread_attr_setstacksize(&attr, StackSize_);
  // The pthread functions return their error; errno is whatever the calls inside them left there.
  const int rc = pthread_create(&Handle_, &attr, &TThread::Entry, this);
  pthread_attr_destroy(&attr);
  if (rc != 0) return rc;
  Started_ = true;
  if (!Name_.empty()) pthread_setname_np(Handle_, Name_.substr(0, 15).c_str());
  return 0;
}

void TThread::Terminate() {
  Terminated_.store(true, std::memory_order_release);
  TerminateRequested();
}

void TThread::WaitFor() {
  if (!Started_ || Joined_) return;
  if (IsCurrentThread()) return;
  pthread_join(Handle_, nullptr);
  Joined_ = true;
}

bool TThread::IsCurrentThread() const { return Started_ && pthread_equal(Handle_, pthread_self()); }

void* TThread::Entry(void* Self) {
  auto* t = static_cast<TThread*>(Self);
  try {
    t->Execute();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread %s: unhandled exception: %s\n", t->Name_.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "thread %s: unhandled exception\n", t->Name_.c_str());
  }
  t->Finished_.store(true, std::memory_order_release);
  return nullptr;
}

// Thread, event and lock implementations on pthreads and the standard library.
#include "base/threads.h"

#include <chrono>
#include <cstdio>
#include <exception>

void TEvent::SetEvent() {
  {
    std::lock_guard g(M_);
    Signaled_ = true;
  }
  if (ManualReset_)
    Cv_.notify_all();
  else
    Cv_.notify_one();
}

void TEvent::ResetEvent() {
  std::lock_guard g(M_);
  Signaled_ = false;
}

bool TEvent::IsSet() const {
  std::lock_guard g(M_);
  return Signaled_;
}

TWaitResult TEvent::WaitFor(int64_t TimeoutMs) {
  std::unique_lock g(M_);
  auto ready = [this] { return Signaled_; };
  if (TimeoutMs < 0) {
    Cv_.wait(g, ready);
  } else if (!Cv_.wait_for(g, std::chrono::milliseconds(TimeoutMs), ready)) {
    return wrTimeout;
  }
  if (!ManualReset_) Signaled_ = false;
  return wrSignaled;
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

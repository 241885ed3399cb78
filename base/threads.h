// Threads with a chosen stack size, auto- and manual-reset events, and the locks of the program: a plain and
// a shared mutex and a re-entrant lock, each a capability of clang's thread-safety analysis
// (base/thread_annotations.h), with the scoped guards that take them.
#pragma once

#include "base/thread_annotations.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

// The stack size every worker thread of the monitoring core and the network library uses.
constexpr size_t kWorkerStackSize = 4194304;

enum TWaitResult : uint8_t { wrSignaled, wrTimeout };

// An event: a flag threads wait on. An auto-reset event releases one waiter and clears
// itself; a manual-reset event stays set, releasing every waiter, until ResetEvent. It is one futex word:
// setting an event nobody waits on, and waiting on one that is set, stay in user space.
class TEvent {
 public:
  explicit TEvent(bool ManualReset = false, bool InitialState = false)
      : ManualReset_(ManualReset), Word_(InitialState ? kSet : 0) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // Waits up to TimeoutMs milliseconds (negative: for ever). An auto-reset event is cleared by the wait
  // that sees it set.
  TWaitResult WaitFor(int64_t TimeoutMs = -1);
  bool IsSet() const;

 private:
  // The word: the flag in the lowest bit, the number of sleeping waiters above it.
  static constexpr uint32_t kSet = 1, kWaiter = 2;
  // Takes the flag as the wait that sees it set (clearing it on an auto-reset event).
  bool TryTake();

  const bool ManualReset_;
  std::atomic<uint32_t> Word_;
};

// A mutex the thread-safety analysis knows (std::mutex carries no attributes in this C++ library).
class CAPABILITY("mutex") TMutex {
 public:
  TMutex() = default;
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  void lock() ACQUIRE() { M_.lock(); }
  bool try_lock() TRY_ACQUIRE(true) { return M_.try_lock(); }
  void unlock() RELEASE() { M_.unlock(); }

 private:
  std::mutex M_;
};

// A reader-writer mutex the analysis knows: many readers (lock_shared) or one writer (lock).
class CAPABILITY("mutex") TSharedMutex {
 public:
  TSharedMutex() = default;
  TSharedMutex(const TSharedMutex&) = delete;
  TSharedMutex& operator=(const TSharedMutex&) = delete;

  void lock() ACQUIRE() { M_.lock(); }
  void unlock() RELEASE() { M_.unlock(); }
  void lock_shared() ACQUIRE_SHARED() { M_.lock_shared(); }
  void unlock_shared() RELEASE_SHARED() { M_.unlock_shared(); }

 private:
  std::shared_mutex M_;
};

// A lock the owning thread may enter again; each Enter needs its Leave. For the analysis it is one
// capability: a function holding it may not take it once more in the same body (call a function that takes
// it instead).
class CAPABILITY("mutex") TReentrantLock {
 public:
  TReentrantLock() = default;
  TReentrantLock(const TReentrantLock&) = delete;
  TReentrantLock& operator=(const TReentrantLock&) = delete;

  // (The lock's own bodies are outside the analysis, which cannot follow a re-entrant count.)
  void Enter() ACQUIRE() NO_THREAD_SAFETY_ANALYSIS;
  bool TryEnter() TRY_ACQUIRE(true) NO_THREAD_SAFETY_ANALYSIS;
  void Leave() RELEASE() NO_THREAD_SAFETY_ANALYSIS;

  // True when the calling thread holds the lock.
  bool HeldByCurrentThread() const;
  // How often the calling thread has entered the lock (0 when it does not hold it).
  int EnterCount() const;
  // Leaves the lock completely, whatever the calling thread's count, and returns that count, so that the
  // caller can wait for another thread that needs the lock and then take it back with Reenter(count). The
  // analysis follows both: between them the guarded fields are out of reach.
  int LeaveAll() RELEASE() NO_THREAD_SAFETY_ANALYSIS;
  void Reenter(int Count) ACQUIRE() NO_THREAD_SAFETY_ANALYSIS;

  void lock() ACQUIRE() { Enter(); }
  bool try_lock() TRY_ACQUIRE(true) { return TryEnter(); }
  void unlock() RELEASE() { Leave(); }

 private:
  std::mutex M_;
  std::atomic<std::thread::id> Owner_{};
  int Count_ = 0;
};

// Holds a TMutex, TSharedMutex (exclusively) or TReentrantLock for its scope.
template <typename TLockable>
class SCOPED_CAPABILITY TLockGuard {
 public:
  explicit TLockGuard(TLockable& Lock) ACQUIRE(Lock) : Lock_(Lock) { Lock_.lock(); }
  ~TLockGuard() RELEASE() { Lock_.unlock(); }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

 private:
  TLockable& Lock_;
};

// Holds a TSharedMutex shared (as a reader) for its scope.
class SCOPED_CAPABILITY TSharedLockGuard {
 public:
  explicit TSharedLockGuard(TSharedMutex& Lock) ACQUIRE_SHARED(Lock) : Lock_(Lock) { Lock_.lock_shared(); }
  ~TSharedLockGuard() RELEASE() { Lock_.unlock_shared(); }
  TSharedLockGuard(const TSharedLockGuard&) = delete;
  TSharedLockGuard& operator=(const TSharedLockGuard&) = delete;

 private:
  TSharedMutex& Lock_;
};

// A thread running the virtual Execute with a given stack size, in the manner of the widget library's thread
// class. Life cycle: created -> Start() -> running -> Execute returns -> finished; Terminate() only raises
// the flag that Execute polls (and calls TerminateRequested so that a derived class can wake its thread). A
// derived class whose Execute touches its own members must call TerminateAndWait() in its destructor: by the
// time this base destructor runs, the derived part is gone. An exception leaving Execute is caught and
// written to standard error; it never ends the process.
class TThread {
 public:
  explicit TThread(size_t StackSize = kWorkerStackSize, std::string Name = {});
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  virtual ~TThread();

  // Starts the thread; false when the system refuses (the thread then never runs).
  bool Start() { return TryStart() == 0; }
  // Starts the thread; 0, or the system's error code when it refuses (the thread then never runs).
  int TryStart();
  void Terminate();
  bool Terminated() const { return Terminated_.load(std::memory_order_acquire); }
  // Waits until Execute has returned; returns at once for a thread never started. Must not be called from
  // the thread itself.
  void WaitFor();
  void TerminateAndWait() {
    Terminate();
    WaitFor();
  }
  bool Started() const { return Started_; }
  bool Finished() const { return Finished_.load(std::memory_order_acquire); }
  // True when called on this thread.
  bool IsCurrentThread() const;

 protected:
  virtual void Execute() = 0;
  // Called by Terminate after the flag is raised, on the terminating thread.
  virtual void TerminateRequested() {}

 private:
  static void* Entry(void* Self);

  size_t StackSize_;
  std::string Name_;
  pthread_t Handle_{};
  bool Started_ = false;
  bool Joined_ = false;
  std::atomic<bool> Terminated_{false};
  std::atomic<bool> Finished_{false};
};

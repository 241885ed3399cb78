/*
 * Checks the thread base class, the event and the reentrant lock with real threads. Two small
 * thread classes override Execute, one looping until it is told to stop and one throwing. Results
 * come back mostly through atomics, and the tests poll or join before they judge them. Several
 * checks depend on elapsed time, so their margins allow for slow scheduling.
 */
#include "base/threads.h"

#include "base/date_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

class TCountingThread : public TThread {
 public:
  using TThread::TThread;
  // The thread must be stopped here, in the derived destructor: after it the members used by
  // Execute are destroyed, while the thread could still be running.
  ~TCountingThread() override { TerminateAndWait(); }
  std::atomic<int> Loops{0};
  TEvent Wake;
  // Needs no atomic: Execute writes it before its loop, and the test reads it only after
  // TerminateAndWait.
  size_t SeenStack = 0;

 protected:
  void Execute() override {
    pthread_attr_t attr;
    // Asks the running thread itself, so the test sees the stack it really has and not the size
    // requested.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &SeenStack);
    pthread_attr_destroy(&attr);
    while (!Terminated()) {
      ++Loops;
      Wake.WaitFor(1000);
    }
  }
  // Without this signal the loop would notice a stop request only when its 1000 ms wait runs out.
  void TerminateRequested() override { Wake.SetEvent(); }
};

class TThrowingThread : public TThread {
 public:
  ~TThrowingThread() override { TerminateAndWait(); }

 protected:
  // An exception that also left the thread's entry function would end the whole process through
  // std::terminate, so the base class has to catch it.
  void Execute() override { throw std::runtime_error("boom"); }
};

}  // namespace

TEST(TThread, RunsWithTheRequestedStackAndStopsWhenWoken) {
  TCountingThread t(kWorkerStackSize, "counter");
  ASSERT_TRUE(t.Start());
  while (t.Loops == 0) std::this_thread::yield();
  const uint64_t start = GetTickCount64();
  t.TerminateAndWait();
  // The 1 s wait was cut short by TerminateRequested.
  EXPECT_LT(GetTickCount64() - start, 900u);
  EXPECT_TRUE(t.Finished());
  EXPECT_GE(t.SeenStack, kWorkerStackSize);
}

TEST(TThread, AnEscapingExceptionEndsOnlyTheThread) {
  TThrowingThread t;
  ASSERT_TRUE(t.Start());
  t.WaitFor();
  EXPECT_TRUE(t.Finished());
}

TEST(TThread, WaitingForAThreadNeverStartedReturns) {
  // This thread never runs, so the TerminateAndWait in its destructor has to cope with that too.
  TCountingThread t;
  t.WaitFor();
  EXPECT_FALSE(t.Started());
}

TEST(TEvent, AutoResetReleasesOneWaiterPerSignal) {
  TEvent e(/*ManualReset=*/false);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (e.WaitFor(2000) == wrSignaled) ++released;
    });
  for (int expected = 1; expected <= 3; ++expected) {
    e.SetEvent();
    // Polls for up to about 2 s (200 times 10 ms) until the signal has released its waiter.
    for (int i = 0; i < 200 && released.load() < expected; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Gives a second waiter time to slip through; if one signal released two, the count would
    // exceed expected.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(released.load(), expected);
  }
  for (auto& w : waiters) w.join();
  EXPECT_EQ(released.load(), 3);
  EXPECT_FALSE(e.IsSet());
}

TEST(TEvent, ManualResetStaysSet) {
  TEvent e(/*ManualReset=*/true);
  EXPECT_EQ(e.WaitFor(0), wrTimeout);
  e.SetEvent();
  EXPECT_EQ(e.WaitFor(0), wrSignaled);
  EXPECT_EQ(e.WaitFor(0), wrSignaled);
  e.ResetEvent();
  EXPECT_EQ(e.WaitFor(10), wrTimeout);
}

// Threads waiting for ever on a set event come back: a manual-reset event releases them all, an auto-reset
// event one per signal; a timed wait nobody signals lasts its whole time-out.
TEST(TEvent, SleepersWaitingForEverAreReleased) {
  for (const bool manual : {true, false}) {
    SCOPED_TRACE(manual ? "manual reset" : "auto reset");
    TEvent e(manual);
    constexpr int kWaiters = 4;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i)
      waiters.emplace_back([&] {
        if (e.WaitFor(-1) == wrSignaled) ++released;
      });
    // One signal per waiter on an auto-reset event, each once the previous one has released its waiter.
    for (int i = 0; i < (manual ? 1 : kWaiters); ++i) {
      e.SetEvent();
      // On an auto-reset event, round i ends once released exceeds i: round 0 waits for 1, round 3
      // for 4. A manual-reset event has a single round that waits for all 4. A round gives up
      // after about 5 s.
      for (int t = 0; t < 500 && released.load() <= (manual ? kWaiters - 1 : i); ++t)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Taken before the loop below, which drives the count to 4 in any case and would hide a waiter
    // that had not woken.
    const int seen = released.load();
    // Whoever still sleeps is let go, so that a failure ends here and not in a hang.
    while (released.load() < kWaiters) {
      e.ResetEvent();
      e.SetEvent();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (auto& w : waiters) w.join();
    EXPECT_EQ(seen, kWaiters);
    // The loop above may have left the event set, so its state tells something only when all
    // waiters came back without that help.
    if (seen == kWaiters) {
      EXPECT_EQ(e.IsSet(), manual);
    }
  }
  TEvent e;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(e.WaitFor(50), wrTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(TReentrantLock, NestsAndCounts) {
  TReentrantLock l;
  EXPECT_EQ(l.EnterCount(), 0);
  l.Enter();
  l.Enter();
  EXPECT_EQ(l.EnterCount(), 2);
  std::atomic<bool> other{false};
  // Has to run on another thread, since the owner would simply nest one level deeper.
  std::thread t([&] { other = l.TryEnter(); });
  t.join();
  EXPECT_FALSE(other.load());
  l.Leave();
  l.Leave();
  std::thread t2([&] {
    other = l.TryEnter();
    // Only the thread that entered can leave, so the lock is given back before this thread ends.
    if (other) l.Leave();
  });
  t2.join();
  EXPECT_TRUE(other.load());
}

TEST(TReentrantLock, LeaveAllLetsAnotherThreadInAndReenterRestores) {
  TReentrantLock l;
  l.Enter();
  l.Enter();
  l.Enter();
  std::atomic<bool> entered{false};
  std::thread t([&] {
    std::lock_guard g(l);
    entered = true;
  });
  const int n = l.LeaveAll();
  EXPECT_EQ(n, 3);
  // This join returns only because LeaveAll gave up all three levels; with one still held, the
  // other thread would wait for the lock for ever.
  t.join();
  EXPECT_TRUE(entered.load());
  l.Reenter(n);
  EXPECT_EQ(l.EnterCount(), 3);
  for (int i = 0; i < 3; ++i) l.Leave();
  EXPECT_FALSE(l.HeldByCurrentThread());
}

TEST(TReentrantLock, GuardsACounter) {
  TReentrantLock l;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 10000; ++k) {
        std::lock_guard g(l);
        // Nests on the same thread, so the inner guard's release must not let another thread in
        // before the outer one ends.
        std::lock_guard again(l);
        ++counter;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}

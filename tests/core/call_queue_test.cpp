// The hand-run call queue and the process-wide GUI dispatcher slot.
#include "core/call_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

// Calls posted to a pump wait in its queue until the owning thread runs or discards them. A
// dispatcher taken from the pump feeds that same queue, whether another thread holds it or the
// process-wide slot does.
TEST(TCallPump, RunsCallsInOrderOnTheOwnersThreadAndDropsTheRest) {
  TCallPump pump;
  std::vector<int> ran;
  const auto owner = std::this_thread::get_id();
  std::thread poster([&, d = pump.Dispatcher()] {
    for (int i = 0; i < 3; ++i)
      d([&, i] {
        EXPECT_EQ(std::this_thread::get_id(), owner);
        ran.push_back(i);
      });
  });
  // Joining first makes the count exactly 3; ran needs no lock because only this thread runs the
  // calls.
  poster.join();
  EXPECT_EQ(pump.Pending(), 3u);
  EXPECT_EQ(pump.RunPending(), 3u);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(pump.RunPending(10), 0u) << "nothing came within the wait";

  // A call that is dropped frees what it captured without running.
  auto token = std::make_shared<int>(7);
  std::weak_ptr<int> watch = token;
  // The move leaves the queued closure as sole owner, so watch expires exactly when the closure is
  // destroyed.
  pump.Post([token = std::move(token), &ran] { ran.push_back(99); });
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(pump.Discard(), 1u);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(ran.size(), 3u);
}

TEST(TCallPump, RunPendingWakesForACallPostedWhileWaiting) {
  TCallPump pump;
  bool ran = false;
  std::thread poster([&] { pump.Post([&] { ran = true; }); });
  size_t n = 0;
  // A slow-starting poster can outlast one wait, so a zero result is retried, up to 100 times.
  for (int i = 0; i < 100 && n == 0; ++i) n = pump.RunPending(100);
  poster.join();
  EXPECT_EQ(n, 1u);
  EXPECT_TRUE(ran);
}

TEST(GuiDispatcher, EmptyUntilInstalled) {
  EXPECT_FALSE(GuiDispatcher());
  TCallPump pump;
  SetGuiDispatcher(pump.Dispatcher());
  ASSERT_TRUE(GuiDispatcher());
  GuiDispatcher()([] {});
  EXPECT_EQ(pump.Pending(), 1u);
  // The slot outlives this test, so it is emptied before pump is destroyed.
  SetGuiDispatcher(nullptr);
  EXPECT_FALSE(GuiDispatcher());
}

}  // namespace

// Tests of the ping provider and the per-host ping threads, with a scripted echo and resolver.
#include "core/ping_worker.h"

#include "core/host_manager.h"
#include "core/ping_provider.h"
#include "core/settings.h"
#include "core/thread.h"
#include "tests/core/db_test_util.h"
#include "tests/core/fake_net.h"
#include "tests/core/ip_text.h"
#include "tests/support/display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

// Runs the ping provider and the host manager's ping threads against TFakeNet, which holds the
// scripted names and replies and records the echoes. The provider built here shares that object
// with the test, so a test can change names while threads run and inspect the calls afterwards.
// The thread tests install this provider through ProviderFactory before Start, then poll for
// progress instead of counting on timing. They call Stop before they read Net->Calls directly,
// because the ping threads add to it while they run.
std::unique_ptr<TPingProvider> FakeProvider(const std::shared_ptr<TFakeNet>& Net) {
  return std::make_unique<TPingProvider>(std::make_unique<TFakePing>(Net),
                                         std::make_unique<TFakeHostInfo>(Net));
}

TEST(TPingProvider, ResolveLiteralsThenIPv4ThenIPv6) {
  auto net = std::make_shared<TFakeNet>();
  net->V4["both.test"] = {Addr("10.0.0.1"), Addr("10.0.0.2")};
  net->V6["both.test"] = {Addr("fd00::1")};
  net->V6["six.test"] = {Addr("fd00::6"), Addr("fd00::7")};
  auto p = FakeProvider(net);
  TIPAddr a;
  ASSERT_TRUE(p->Resolve("fe80::1%3", a));
  EXPECT_EQ(IPAddrToStr(a), "FE80::1%3");
  // The blanks around the literal must not turn it into a host name: the look-up count below stays
  // 0.
  ASSERT_TRUE(p->Resolve(" 192.168.0.1 ", a));
  EXPECT_EQ(net->Lookups, 0) << "a literal is never looked up";
  ASSERT_TRUE(p->Resolve("both.test", a));
  EXPECT_EQ(IPAddrToStr(a), "10.0.0.1");
  EXPECT_EQ(net->Lookups, 1);
  // six.test has no IPv4 entry, so it costs two look-ups; with the one for both.test that makes 3.
  ASSERT_TRUE(p->Resolve("six.test", a));
  EXPECT_EQ(IPAddrToStr(a), "FD00::6");
  EXPECT_EQ(net->Lookups, 3) << "the second look-up asks for IPv6";
  EXPECT_FALSE(p->Resolve("none.test", a));
  // The address still held FD00::6 from the call before, so this shows that a failed resolve
  // clears it.
  EXPECT_TRUE(a == TIPAddr{});
}

TEST(TPingProvider, PingResults) {
  auto net = std::make_shared<TFakeNet>();
  net->Script = [](const TIPAddr& T, uint32_t, int I) {
    if (I == 1) return TPingReply{kPingNoReply, 0, 0};
    return TPingReply{kPingReply, 12.6, T.Family == atIPv4 ? 57 : 0};
  };
  auto p = FakeProvider(net);
  TPingProviderResult r;
  // Old text is planted here to prove that a success clears it.
  r.ErrorText = "stale";
  p->PingAddress(r, Addr("10.0.0.1"), 700);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(r.Latency, 13) << "rounded to whole milliseconds";
  EXPECT_EQ(r.TTL, 57);
  EXPECT_EQ(r.ErrorText, "");
  p->PingHost(r, "10.0.0.1", 700);
  EXPECT_FALSE(r.Success);
  // The result still held 13 and 57 from the success; a failure has to overwrite both.
  EXPECT_EQ(r.Latency, -1);
  EXPECT_EQ(r.TTL, 0);
  EXPECT_EQ(r.ErrorText, "Request timed out");
  p->PingHost(r, "nowhere.test", 700);
  EXPECT_EQ(r.ErrorText, "Could not resolve hostname");
  // Three pings were asked for but only two echoes sent: the unresolved name never reached the
  // sender.
  EXPECT_EQ(net->CallCount(), 2u);
  EXPECT_EQ(net->Calls[0].TimeoutMs, 700u);
}

TEST(PingCycle, IntervalAndTimeOutArithmetic) {
  EXPECT_EQ(PingTimeoutFor(500, 1000), 500) << "the echo never waits longer than the interval";
  EXPECT_EQ(PingTimeoutFor(1000, 300), 300);
  // A negative setting is clamped to 0, which keeps it from becoming a huge value once unsigned.
  EXPECT_EQ(PingTimeoutFor(1000, -5), 0);
  // The arguments are interval, start and current time: 5000 + 1000 - 5300 = 700.
  EXPECT_EQ(PingWaitFor(1000, 5000, 5300), 700) << "a 300 ms echo leaves 700 ms of sleep";
  EXPECT_LE(PingWaitFor(1000, 5000, 6000), 0) << "an echo of the whole interval: no pause";
  EXPECT_LE(PingWaitFor(1000, 5000, 6400), 0);
}

class TPingThreadTest : public TCoreDBTest {
 protected:
  void SetUp() override {
    TCoreDBTest::SetUp();
    // The interval is far below the time-out, so it is the interval that limits each echo, and
    // several cycles pass quickly.
    GetSettingsManager().WriteInteger("PING_INTERVAL", 40);
    GetSettingsManager().WriteInteger("TIMEOUT", 1000);
    Manager = std::make_unique<THostManager>();
    Manager->ProviderFactory = [this] { return FakeProvider(Net); };
  }
  void TearDown() override {
    // The reverse of SetUp: the manager goes before the base fixture takes down what was there
    // first.
    Manager.reset();
    TCoreDBTest::TearDown();
  }
  // A copy of a host field read under the lock.
  template <typename F>
  auto Read(int32_t ID, F Fn) {
    std::lock_guard g(Manager->LockObject());
    // The pointer is not checked, so ID must belong to a host that still exists. The result is
    // returned by value and stays valid after the lock is gone.
    return Fn(*Manager->FindByID(ID));
  }
  // Polls Cond (under the lock) until it holds or the common limit has passed.
  bool WaitUntil(int32_t ID, const std::function<bool(THost&)>& Cond) {
    // The lock is taken anew for each poll, so the ping threads can update the host in between.
    return PollUntil([&] { return Read(ID, Cond); });
  }

  std::shared_ptr<TFakeNet> Net = std::make_shared<TFakeNet>();
  std::unique_ptr<THostManager> Manager;
};

TEST_F(TPingThreadTest, ResolvesOnceAndPingsWithTheShorterTimeOut) {
  Net->V4["dual.test"] = {Addr("10.1.2.3")};
  Net->V6["dual.test"] = {Addr("fd00::1")};
  const int32_t id = Manager->AddHost("dual.test", "")->ID;
  Manager->Start();
  ASSERT_TRUE(Net->WaitForCalls(4));
  // An echo is recorded when it begins and its result reaches the host later, so the call count
  // alone is not enough.
  ASSERT_TRUE(WaitUntil(id, [](THost& h) { return h.ResultCount() >= 4; }));
  Manager->Stop();
  EXPECT_EQ(Net->Lookups, 1) << "the resolved address is kept";
  for (const auto& c : Net->Calls) {
    EXPECT_EQ(c.Target, "10.1.2.3") << "IPv4 before IPv6";
    // The smaller of the 40 ms interval and the 1000 ms time-out.
    EXPECT_EQ(c.TimeoutMs, 40u) << "the time-out never exceeds the interval";
  }
  Read(id, [](THost& h) {
    EXPECT_EQ(h.ResolvedAddress, "10.1.2.3");
    EXPECT_GT(h.ResolvedAt, 0);
    EXPECT_FALSE(h.Unresolved);
    EXPECT_EQ(h.Status, hsOnline);
    EXPECT_EQ(h.LastLatency, 10);
    EXPECT_EQ(h.Result(0).TTL, 64);
    return 0;
  });
}

TEST_F(TPingThreadTest, IPv6LiteralIsNeverLookedUp) {
  const int32_t id = Manager->AddHost("fd00:0::00ab", "")->ID;
  Manager->Start();
  ASSERT_TRUE(Net->WaitForCalls(2));
  Manager->Stop();
  EXPECT_EQ(Net->Lookups, 0);
  // The text is normalised: leading zeros dropped, zero groups joined, letters in upper case.
  EXPECT_EQ(Net->Calls[0].Target, "FD00::AB");
  EXPECT_EQ(Read(id, [](THost& h) { return h.ResolvedAddress; }), "FD00::AB");
}

TEST_F(TPingThreadTest, UnresolvedHostGetsLostResultsUntilItResolves) {
  const int32_t id = Manager->AddHost("later.test", "")->ID;
  Manager->Start();
  ASSERT_TRUE(WaitUntil(id, [](THost& h) { return h.ResultCount() >= 3; }));
  // The three results so far come from failed look-ups alone.
  EXPECT_EQ(Net->CallCount(), 0u) << "no echo without an address";
  Read(id, [](THost& h) {
    EXPECT_TRUE(h.Unresolved);
    EXPECT_EQ(h.Status, hsOffline);
    EXPECT_FALSE(h.Result(0).Success);
    EXPECT_EQ(h.Result(0).Latency, -1);
    return 0;
  });
  {
    // The ping thread is already looking names up, so the table may change only under the fake's
    // mutex.
    std::lock_guard g(Net->M);
    Net->V6["later.test"] = {Addr("fd00::9")};
  }
  ASSERT_TRUE(Net->WaitForCalls(1));
  ASSERT_TRUE(WaitUntil(id, [](THost& h) { return !h.Unresolved && !h.ResolvedAddress.empty(); }));
  Manager->Stop();
  EXPECT_EQ(Read(id, [](THost& h) { return h.ResolvedAddress; }), "FD00::9");
}

TEST_F(TPingThreadTest, AnAddressEditedDuringTheFirstEchoIsResolvedAgain) {
  Net->V4["old.test"] = {Addr("10.0.0.1")};
  Net->V4["new.test"] = {Addr("10.0.0.2")};
  std::atomic<bool> release{false};
  Net->Script = [&](const TIPAddr&, uint32_t, int I) {
    while (I == 0 && !release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return TPingReply{kPingReply, 4, 64};
  };
  const int32_t id = Manager->AddHost("old.test", "")->ID;
  Manager->Start();
  ASSERT_TRUE(Net->WaitForCalls(1));
  {
    // What the host dialog does when the address changes.
    std::lock_guard g(Manager->LockObject());
    // The pointer is used only while the lock is held.
    THost* h = Manager->FindByID(id);
    h->Address = "new.test";
    h->ResolvedAddress.clear();
    h->Unresolved = false;
  }
  release = true;
  // The edit emptied the field, so any text seen here was stored after it.
  ASSERT_TRUE(WaitUntil(id, [](THost& h) { return !h.ResolvedAddress.empty(); }));
  Manager->Stop();
  EXPECT_EQ(Read(id, [](THost& h) { return h.ResolvedAddress; }), "10.0.0.2")
      << "the old name's address is not stored for the new name";
  EXPECT_EQ(Net->Calls[0].Target, "10.0.0.1");
  // Echo 0 had already gone to the old address; the next cycle looks up new.test and sends echo 1
  // to its address.
  EXPECT_EQ(Net->Calls[1].Target, "10.0.0.2");
}

TEST_F(TPingThreadTest, PausingEndsTheLoopByItself) {
  THost* h = Manager->AddHost("10.0.0.1", "");
  const int32_t id = h->ID;
  Manager->Start();
  ASSERT_TRUE(Net->WaitForCalls(1));
  {
    std::lock_guard g(Manager->LockObject());
    Manager->FindByID(id)->Paused = true;
  }
  // The loop ends within an interval: the echoes stop. A loop that went on would make ten in a window of
  // 400 ms; a window with some is looked at again (a busy machine may still be finishing the last cycle).
  size_t calls = 0;
  EXPECT_TRUE(PollUntil([&] {
    const size_t before = Net->CallCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return (calls = Net->CallCount()) == before;
  })) << "the paused host's echoes go on";
  // Resuming starts a fresh thread although the finished one was never reaped.
  {
    std::lock_guard g(Manager->LockObject());
    THost* host = Manager->FindByID(id);
    // Paused is cleared before the start, or the new loop would end itself at once.
    host->Paused = false;
    Manager->StartHostThread(*host);
  }
  // Two echoes beyond the settled count show a loop that repeats, not a single late echo.
  ASSERT_TRUE(Net->WaitForCalls(calls + 2));
  Manager->Stop();
}

TEST_F(TPingThreadTest, AFailureInACycleIsReportedAndTheLoopGoesOn) {
  // The first echo after the two failures clears the error: it waits until the test has seen the error,
  // which would otherwise be there for two short intervals only.
  auto seen = std::make_shared<std::atomic<bool>>(false);
  // The script holds its own share of the flag, so the flag outlives this function if a thread
  // still reads it.
  Net->Script = [seen](const TIPAddr&, uint32_t, int I) -> TPingReply {
    if (I == 1 || I == 2) throw std::runtime_error("echo sender broke");
    while (I == 3 && !*seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return TPingReply{kPingReply, 5, 64};
  };
  const int32_t id = Manager->AddHost("10.0.0.1", "")->ID;
  Manager->Start();
  const bool reported = WaitUntil(id, [](THost& h) { return h.LastError == "echo sender broke"; });
  *seen = true;
  // Checked only after the flag is set: a failed assertion must not leave echo 3 waiting for it.
  ASSERT_TRUE(reported);
  // Five calls are echoes 0 to 4, so the loop got past the throws in 1 and 2.
  ASSERT_TRUE(Net->WaitForCalls(5)) << "monitoring never stops silently";
  ASSERT_TRUE(WaitUntil(id, [](THost& h) { return h.LastError.empty(); })) << "cleared once a cycle succeeds";
  Manager->Stop();
}

TEST_F(TPingThreadTest, StopReleasesAThreadBlockedInALongEcho) {
  // A plain pointer: a shared one held by the script that Net owns would keep Net alive forever.
  TFakeNet* net = Net.get();
  Net->Script = [net](const TIPAddr&, uint32_t, int) {
    net->Block(60000);
    return TPingReply{kPingNoReply, 0, 0};
  };
  // A minute-long echo: however busy the machine, a Stop that waited for it would be told apart.
  GetSettingsManager().WriteInteger("PING_INTERVAL", 120000);
  // The interval is raised along with the time-out; the fixture's 40 ms would cut the echo down to
  // 40 ms.
  GetSettingsManager().WriteInteger("TIMEOUT", 60000);
  const int32_t id = Manager->AddHost("10.0.0.1", "")->ID;
  Manager->Start();
  ASSERT_TRUE(Net->WaitForCalls(1));
  const auto start = std::chrono::steady_clock::now();
  Manager->Stop();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(ms, 30000) << "returned after the cancellation, not after the echo";
  EXPECT_EQ(Net->Calls[0].TimeoutMs, 60000u);
  // The cancelled echo still counts as a lost result.
  EXPECT_EQ(Read(id, [](THost& h) { return h.ResultCount(); }), 1);
}

TEST(TWaitableThread, TerminateWakesTheLoopAndExceptionsEndIt) {
  class TLoop : public TWaitableThread {
   public:
    // The thread has to end here, while Rounds, Throw and this Run still exist; the base
    // destructor would be too late.
    ~TLoop() override { TerminateAndWait(); }
    std::atomic<int> Rounds{0};
    bool Throw = false;

   protected:
    void Run() override {
      while (!Terminated()) {
        // Counted before the throw, so a count of 1 below means that Run was entered once and not
        // restarted.
        ++Rounds;
        if (Throw) throw std::runtime_error("loop failure");
        WakeEvent.WaitFor(60000);
      }
    }
  };
  TLoop loop;
  // The spin that follows makes sure the loop was entered; a termination before the first round
  // would not test the wake-up.
  ASSERT_TRUE(loop.Start());
  while (loop.Rounds == 0) std::this_thread::yield();
  loop.TerminateAndWait();  // would take a minute without the wake-up
  EXPECT_TRUE(loop.Finished());

  TLoop failing;
  // A plain bool, so it is set before the thread starts.
  failing.Throw = true;
  ASSERT_TRUE(failing.Start());
  // Nobody asks this thread to terminate: the wait returns because the exception ended Run.
  failing.WaitFor();
  EXPECT_EQ(failing.Rounds, 1);
}

}  // namespace

// The route tracer: its rules with a scripted hop probe, then real routes through namespaces.
#include "core/route_tracer.h"

#include "core/call_queue.h"
#include "core/dns_cache.h"
#include "core/net_util.h"
#include "tests/core/ip_text.h"
#include "tests/support/call_pump.h"
#include "tests/support/display.h"
#include "tests/support/route_chain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A hop probe that follows a script and records what it was asked.
struct TProbeScript {
  // Answers probe number Call (0-based) for Ttl; may block with Block().
  std::function<bool(uint8_t Ttl, int Call, TTraceHop& Hop)> Answer;

  // M guards the fields below it. Answer is not guarded: a test sets it before Start, and after
  // that the tracer's thread calls it.
  std::mutex M;
  // Shared by three kinds of waiter (WaitForCalls, Block and WaitForBlocked), so a change wakes
  // them all and each checks its own condition again.
  std::condition_variable Cv;
  // One entry per probe in the order asked. The size before an entry is added is the Call number
  // passed to Answer, so the first probe is call 0.
  std::vector<uint8_t> Ttls;
  // Cancelled and Released are latches: nothing sets them back, so once either is true a later
  // Block returns at once.
  bool Cancelled = false;
  bool Released = false;
  int Blocked = 0;  // probes that entered Block

  // Counts probes begun, not answered, because Probe records the TTL before it runs the script.
  // With one probe at a time, N calls mean that at least N - 1 have returned.
  bool WaitForCalls(size_t N, int TimeoutMs = kWaitMs) {
    std::unique_lock g(M);
    return Cv.wait_for(g, std::chrono::milliseconds(TimeoutMs), [&] { return Ttls.size() >= N; });
  }
  std::vector<uint8_t> Calls() {
    std::lock_guard g(M);
    return Ttls;
  }
  // For a script: waits until Release or Cancel; true when cancelled.
  bool Block() {
    // The wait gives up M while it sleeps, so Cancel and Release can get in. If kWaitMs passes
    // with neither, the result is false, the same as after a Release.
    std::unique_lock g(M);
    ++Blocked;
    Cv.notify_all();
    Cv.wait_for(g, std::chrono::milliseconds(kWaitMs), [&] { return Cancelled || Released; });
    return Cancelled;
  }
  bool WaitForBlocked(int N = 1) {
    std::unique_lock g(M);
    return Cv.wait_for(g, std::chrono::milliseconds(kWaitMs), [&] { return Blocked >= N; });
  }
  void Release() {
    std::lock_guard g(M);
    Released = true;
    Cv.notify_all();
  }
};

// The tracer owns this probe, but the script behind it is shared with the rig, so a test can still
// read the recorded calls after the tracer and its probe are gone.
class TScriptedTraceroute : public TTraceroute {
 public:
  explicit TScriptedTraceroute(std::shared_ptr<TProbeScript> S) : S_(std::move(S)) {}
  bool Probe(const TIPAddr& Target, uint8_t TTL, uint32_t, TTraceHop& Hop) override {
    int call;
    {
      // The lock covers only the numbering and the record. Answer must run without it, because a
      // script may call Block, which locks the same non-recursive mutex.
      std::lock_guard g(S_->M);
      call = static_cast<int>(S_->Ttls.size());
      S_->Ttls.push_back(TTL);
      S_->Cv.notify_all();
    }
    // Starts from an empty hop, so a script that returns false after setting only the status
    // leaves no address or round trip from an earlier probe.
    Hop = TTraceHop{};
    Hop.TTL = TTL;
    Hop.Address.Family = Target.Family;
    return S_->Answer(TTL, call, Hop);
  }
  void Cancel() override {
    // The flag changes under the mutex, so a Block that has just tested its condition but is not
    // yet asleep cannot miss the wake-up.
    std::lock_guard g(S_->M);
    S_->Cancelled = true;
    S_->Cv.notify_all();
  }

 private:
  std::shared_ptr<TProbeScript> S_;
};

// Fills a hop answer.
bool Answer(TTraceHop& Hop, const char* From, uint8_t Status, uint32_t Rtt) {
  // The result is true in every case, so a script can end with "return Answer(...)". A silent hop
  // sets kHopTimedOut and returns false instead.
  Hop.Address = Addr(From);
  Hop.Status = Status;
  Hop.RoundTrip = Rtt;
  return true;
}

// A name look-up that only records the addresses asked for.
struct TNameLog {
  std::mutex M;
  std::vector<std::string> Asked;
};

class TRecordingHostInfo : public THostInfo {
 public:
  explicit TRecordingHostInfo(std::shared_ptr<TNameLog> Log) : Log_(std::move(Log)) {}
  bool ReverseLookup(const TIPAddr& A, std::string& Name, bool) override {
    std::lock_guard g(Log_->M);
    Log_->Asked.push_back(IPAddrToStr(A));
    Name = "name-of-" + IPAddrToStr(A);
    return true;
  }
  bool Resolve(const std::string&, TAddrType, TIPAddrList& List) override {
    List.clear();
    return false;
  }

 private:
  std::shared_ptr<TNameLog> Log_;
};

// A tracer with a scripted probe, a private name cache and a hand-run queue, as the route view drives one.
struct TTracerRig {
  explicit TTracerRig(const char* Target, std::function<bool(uint8_t, int, TTraceHop&)> Answer = {},
                      bool RealProbe = false)
      : Script(std::make_shared<TProbeScript>()),
        Names(std::make_shared<TNameLog>()),
        Cache(std::make_unique<TDnsCache>([n = Names] { return std::make_unique<TRecordingHostInfo>(n); })) {
    // Inside this constructor, Answer is the parameter, not the helper function above. If it is
    // left empty with a scripted probe, the test must set Script->Answer before Start, since
    // calling an empty std::function throws.
    Script->Answer = std::move(Answer);
    TTracerouteFactory factory;
    // For real probes the factory stays empty, and the route chain tests rely on the tracer
    // supplying its own probe.
    if (!RealProbe) factory = [s = Script] { return std::make_unique<TScriptedTraceroute>(s); };
    Tracer = std::make_unique<TRouteTracerThread>(Addr(Target), std::string("target ") + Target, factory);
    Tracer->SetDispatcher(Pump.Dispatcher());
    // The tracer gets a bare pointer, so the cache has to outlive it.
    Tracer->SetNameCache(Cache.get());
    // Runs where the test runs the pump, not on the tracer's thread, so Snapshots and the test's
    // own counters need no lock.
    Tracer->OnUpdate = [this](TRouteTracerThread& Sender, std::unique_ptr<TRouteSnapshot> S) {
      EXPECT_EQ(&Sender, Tracer.get());
      Snapshots.push_back(std::move(S));
    };
  }
  ~TTracerRig() {
    // The tracer goes first: while its thread runs it could still queue deliveries after the
    // Discard. Its handler and its cache pointer also refer to members that are destroyed after
    // this body.
    Tracer.reset();
    Pump.Discard();
  }

  // Runs queued deliveries until Done holds for the newest snapshot; false after TimeoutMs.
  bool PumpUntil(const std::function<bool(const TRouteSnapshot&)>& Done, int TimeoutMs = kWaitMs) {
    // The empty check protects back(). Done sees only the newest snapshot, so a condition should
    // either stay true as passes go on (>=) or describe a state in which the script or a long
    // pause holds the tracer.
    return RunCallsUntil(
        Pump, [&] { return !Snapshots.empty() && Done(*Snapshots.back()); }, TimeoutMs);
  }
  // Needs at least one delivery. The reference stays valid while more arrive, because the vector
  // moves the owning pointers and not the snapshots.
  const TRouteSnapshot& Last() const { return *Snapshots.back(); }
  // The addresses the name cache looked up, once at least N were (the look-ups run on the cache's thread).
  std::vector<std::string> AskedNames(size_t N) {
    std::vector<std::string> asked;
    // The poll's result is not used: if the time runs out, the caller gets the names logged so far
    // and its comparison fails with them shown.
    PollUntil([&] {
      std::lock_guard g(Names->M);
      asked = Names->Asked;
      return asked.size() >= N;
    });
    return asked;
  }

  std::shared_ptr<TProbeScript> Script;
  // Must stay declared before Cache: members are initialised in declaration order, and the cache's
  // factory copies this pointer.
  std::shared_ptr<TNameLog> Names;
  std::unique_ptr<TDnsCache> Cache;
  TCallPump Pump;
  // Every delivery in order, none replaced, so the discovery's snapshots can be read by index
  // after monitoring has added more.
  std::vector<std::unique_ptr<TRouteSnapshot>> Snapshots;
  std::unique_ptr<TRouteTracerThread> Tracer;
};

TEST(RouteHopStateOf, FromTheProbeStatus) {
  EXPECT_EQ(RouteHopStateOf(kHopTarget), rhsTarget);
  EXPECT_EQ(RouteHopStateOf(kHopTimeExceeded), rhsRouter);
  EXPECT_EQ(RouteHopStateOf(kHopTimedOut), rhsNoAnswer);
  EXPECT_EQ(RouteHopStateOf(kHopUnreachable), rhsUnreachable);
  EXPECT_EQ(RouteHopStateOf(kHopOther), rhsNoAnswer);
  // A status without a state of its own, such as kHopOther or this bare 200, counts as no answer.
  EXPECT_EQ(RouteHopStateOf(200), rhsNoAnswer);
}

TEST(TRouteTracerThread, DefaultsAndLimits) {
  // The tracer is never started here, so the factory that yields no probe does not matter; only
  // the settings are tested.
  TRouteTracerThread t(Addr("10.0.0.1"), "x", [] { return std::unique_ptr<TTraceroute>(); });
  EXPECT_EQ(t.MaxHops(), 30);
  EXPECT_EQ(t.ProbeTimeout(), 3000u);
  EXPECT_EQ(t.Pause(), 2000u);
  // One step past each end of the range: 31 is cut to 30 and 0 is raised to 1.
  t.SetMaxHops(31);
  EXPECT_EQ(t.MaxHops(), 30) << "the hop tables hold 30 hops";
  t.SetMaxHops(0);
  EXPECT_EQ(t.MaxHops(), 1);
}

TEST(TRouteTracerThread, TargetOneHopAway) {
  TTracerRig rig("10.9.0.1", [](uint8_t, int, TTraceHop& h) { return Answer(h, "10.9.0.1", kHopTarget, 7); });
  rig.Tracer->SetPause(100);
  rig.Tracer->Start();
  // The discovery's snapshot, then monitoring passes.
  ASSERT_TRUE(rig.PumpUntil(
      [](const TRouteSnapshot& s) { return s.Hops.size() == 1 && s.Hops[0].Latencies.size() >= 3; }));
  // The wait above needed three latencies to prove that monitoring runs. The front snapshot is the
  // discovery's own, so it holds the single latency 7.
  const TRouteSnapshot& first = *rig.Snapshots.front();
  EXPECT_EQ(first.TargetName, "target 10.9.0.1");
  EXPECT_EQ(first.TargetAddress, "10.9.0.1");
  EXPECT_TRUE(first.Complete);
  EXPECT_GT(first.Time, 40000.0);
  ASSERT_EQ(first.Hops.size(), 1u);
  EXPECT_EQ(first.Hops[0].Hop, 1);
  EXPECT_EQ(first.Hops[0].Address, "10.9.0.1");
  EXPECT_EQ(first.Hops[0].State, rhsTarget);
  EXPECT_TRUE(first.Hops[0].IsDestination);
  EXPECT_EQ(first.Hops[0].LastLatency, 7);
  EXPECT_EQ(first.Hops[0].Latencies, std::vector<int32_t>{7});
  for (uint8_t ttl : rig.Script->Calls()) EXPECT_EQ(ttl, 1) << "nothing beyond the target is probed";
  rig.Tracer.reset();
  // Exactly one entry is expected, although the hop answered at least three times by then.
  EXPECT_EQ(rig.AskedNames(1), std::vector<std::string>{"10.9.0.1"}) << "the hop's name was requested";
  EXPECT_EQ(rig.Cache->Lookup("10.9.0.1"), "name-of-10.9.0.1");
}

TEST(TRouteTracerThread, SilentHopsAndATargetThatNeverAnswers) {
  // Hop 1 answers, hop 2 is silent, hop 3 reports unreachable, the rest time out.
  TTracerRig rig("10.9.0.9", [](uint8_t ttl, int, TTraceHop& h) {
    if (ttl == 1) return Answer(h, "10.1.0.1", kHopTimeExceeded, 1);
    if (ttl == 3) return Answer(h, "10.3.0.1", kHopUnreachable, 3);
    h.Status = kHopTimedOut;
    return false;
  });
  // With no target answering, this limit is what ends the discovery: TTLs 1 to 5, then monitoring
  // starts again at 1.
  rig.Tracer->SetMaxHops(5);
  rig.Tracer->SetPause(0);
  rig.Tracer->Start();
  ASSERT_TRUE(rig.PumpUntil(
      [](const TRouteSnapshot& s) { return s.Hops.size() == 5 && s.Hops[4].Latencies.size() >= 2; }));
  // Discovery published hop by hop: 1, 2, 3, 4, 5.
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(rig.Snapshots[i]->Hops.size(), i + 1);
  // The fifth delivery is the end of the discovery. Later ones hold more latencies, and their
  // number depends on timing.
  const TRouteSnapshot& s = *rig.Snapshots[4];
  EXPECT_FALSE(s.Complete);
  const struct {
    const char* Address;
    TRouteHopState State;
    int32_t Latency;
  } want[] = {{"10.1.0.1", rhsRouter, 1},
              {"", rhsNoAnswer, -1},
              {"10.3.0.1", rhsUnreachable, 3},  // unreachable does not end the discovery
              {"", rhsNoAnswer, -1},
              {"", rhsNoAnswer, -1}};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(s.Hops[i].Hop, static_cast<int32_t>(i + 1));
    EXPECT_EQ(s.Hops[i].Address, want[i].Address);
    EXPECT_EQ(s.Hops[i].State, want[i].State);
    EXPECT_EQ(s.Hops[i].LastLatency, want[i].Latency);
    EXPECT_FALSE(s.Hops[i].IsDestination);
  }
  const std::vector<uint8_t> calls = rig.Script->Calls();
  ASSERT_GE(calls.size(), 10u);
  // With no pause the tracer goes on probing while the test reads, so only the first ten calls are
  // fixed. Two latencies at hop 5 mean that two rounds of five were made.
  const std::vector<uint8_t> firstTen(calls.begin(), calls.begin() + 10);
  EXPECT_EQ(firstTen, (std::vector<uint8_t>{1, 2, 3, 4, 5, 1, 2, 3, 4, 5}))
      << "discovery, then every hop monitored";
  rig.Tracer.reset();
  // The silent hops 2, 4 and 5 have no address to look up; the unreachable hop 3 has one and is
  // asked for.
  EXPECT_EQ(rig.AskedNames(2), (std::vector<std::string>{"10.1.0.1", "10.3.0.1"}));
}

TEST(TRouteTracerThread, UnspecifiedReplyAddressGivesNoAddressAndNoName) {
  TTracerRig rig("FD00::9", [](uint8_t ttl, int, TTraceHop& h) {
    if (ttl == 1) return Answer(h, "::", kHopTimeExceeded, 5);
    return Answer(h, "FD00::9", kHopTarget, 6);
  });
  rig.Tracer->SetPause(0);
  rig.Tracer->Start();
  ASSERT_TRUE(rig.PumpUntil(
      [](const TRouteSnapshot& s) { return s.Hops.size() == 2 && s.Hops[0].Latencies.size() >= 2; }));
  const TRouteSnapshot& s = rig.Last();
  EXPECT_EQ(s.TargetAddress, "FD00::9");
  EXPECT_EQ(s.Hops[0].Address, "");
  EXPECT_EQ(s.Hops[0].State, rhsRouter);
  // The probe reported 5 ms, but a reply without a usable address is recorded as -1, while the
  // state still follows the status.
  for (int32_t l : s.Hops[0].Latencies) EXPECT_EQ(l, -1);
  EXPECT_TRUE(s.Hops[1].IsDestination);
  EXPECT_EQ(s.Hops[1].LastLatency, 6);
  rig.Tracer.reset();
  EXPECT_EQ(rig.AskedNames(1), std::vector<std::string>{"FD00::9"});
}

TEST(TRouteTracerThread, LatencyHistoryKeepsTheNewestThirty) {
  // Probe n answers in n ms; after the discovery and 31 passes the probe blocks until the tracer stops.
  TTracerRig rig("10.9.0.1");
  TProbeScript* script = rig.Script.get();  // the rig outlives the tracer; no ownership cycle
  rig.Script->Answer = [script](uint8_t, int call, TTraceHop& h) {
    // Call 0 is the discovery and calls 1 to 31 are the passes. Holding call 32 keeps latency 31
    // the newest, so the exact comparison in the wait below cannot be overtaken.
    if (call == 32) script->Block();
    return Answer(h, "10.9.0.1", kHopTarget, static_cast<uint32_t>(call));
  };
  rig.Tracer->SetPause(0);
  rig.Tracer->Start();
  ASSERT_TRUE(rig.PumpUntil([](const TRouteSnapshot& s) { return s.Hops[0].LastLatency == 31; }));
  std::vector<int32_t> want;
  // The calls gave 0 to 31, which is 32 values; with room for 30, 0 and 1 drop out and 2 to 31
  // remain.
  for (int i = 2; i <= 31; ++i) want.push_back(i);
  EXPECT_EQ(rig.Last().Hops[0].Latencies, want) << "30 entries, the two oldest dropped";
}

TEST(TRouteTracerThread, RetraceLetsTheProbeFinishThenStartsAFreshDiscovery) {
  std::atomic<bool> blockNext{false};
  std::atomic<bool> cancelledWhileBlocked{false};
  TTracerRig rig("10.9.0.2");
  TProbeScript* script = rig.Script.get();  // the rig outlives the tracer; no ownership cycle
  rig.Script->Answer = [&, script](uint8_t ttl, int, TTraceHop& h) {
    // The exchange lets just one probe block for each time the flag is set. Block is reached only
    // then, and its true result means cancelled rather than released.
    if (blockNext.exchange(false) && script->Block()) cancelledWhileBlocked = true;
    if (ttl == 1) return Answer(h, "10.1.0.1", kHopTimeExceeded, 2);
    return Answer(h, "10.9.0.2", kHopTarget, 4);
  };
  rig.Tracer->SetPause(100);
  rig.Tracer->Start();
  ASSERT_TRUE(rig.PumpUntil(
      [](const TRouteSnapshot& s) { return s.Hops.size() == 2 && s.Hops[1].Latencies.size() >= 2; }));
  blockNext = true;
  ASSERT_TRUE(rig.Script->WaitForBlocked());
  rig.Tracer->Retrace();
  // Delivers what was queued before the retrace. The probe in flight is held, so no new snapshot
  // can come in between and "seen" is the index of the first one after the Release.
  rig.Pump.RunPending();
  const size_t seen = rig.Snapshots.size();
  rig.Script->Release();
  // The size check is needed because the newest snapshot from before the retrace already has two
  // hops and would end the wait at once.
  ASSERT_TRUE(rig.PumpUntil(
      [&](const TRouteSnapshot& s) { return rig.Snapshots.size() > seen && s.Hops.size() == 2; }));
  EXPECT_FALSE(cancelledWhileBlocked) << "a retrace does not cancel the probe in flight";
  // The first snapshot after the retrace comes from the new discovery: one hop, one latency.
  const TRouteSnapshot& fresh = *rig.Snapshots[seen];
  // One hop also shows that the released probe's answer was not added to the old route, which
  // would have given two hops here.
  ASSERT_EQ(fresh.Hops.size(), 1u);
  EXPECT_EQ(fresh.Hops[0].Latencies.size(), 1u);
  EXPECT_FALSE(fresh.Complete);
  EXPECT_EQ(rig.Snapshots[seen + 1]->Hops[1].Latencies.size(), 1u);
  EXPECT_TRUE(rig.Snapshots[seen + 1]->Complete);
}

TEST(TRouteTracerThread, StopsPromptlyDuringAProbeAndDuringThePause) {
  for (bool inPause : {false, true}) {
    SCOPED_TRACE(inPause ? "pause" : "probe");
    TTracerRig rig("10.9.0.1");
    TProbeScript* script = rig.Script.get();  // the rig outlives the tracer; no ownership cycle
    rig.Script->Answer = [script, inPause](uint8_t, int, TTraceHop& h) {
      if (!inPause) script->Block();  // as long as the probe's time-out allows
      return Answer(h, "10.9.0.1", kHopTarget, 1);
    };
    // A stop that sat out this minute would overrun the 30 seconds allowed below.
    rig.Tracer->SetPause(60000);
    rig.Tracer->SetProbeTimeout(60000);
    rig.Tracer->Start();
    // Two latencies are the discovery and one pass, so the tracer is in its long pause or about to
    // enter it.
    if (inPause)
      ASSERT_TRUE(rig.PumpUntil([](const TRouteSnapshot& s) { return s.Hops[0].Latencies.size() == 2; }));
    else
      ASSERT_TRUE(rig.Script->WaitForBlocked());
    const auto start = std::chrono::steady_clock::now();
    rig.Tracer.reset();
    // Well short of the minute, with room for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // The thread has ended, so the count is final: discovery plus one pass in the pause case, only
    // the blocked probe in the other. No probe may follow the stop.
    EXPECT_EQ(rig.Script->Calls().size(), inPause ? 2u : 1u);
  }
}

TEST(TRouteTracerThread, NoHandlerBuildsNoSnapshot) {
  TTracerRig rig("10.9.0.1", [](uint8_t, int, TTraceHop& h) { return Answer(h, "10.9.0.1", kHopTarget, 1); });
  std::atomic<int> posted{0};
  rig.Tracer->OnUpdate = nullptr;
  rig.Tracer->SetDispatcher([&](TQueuedCall) { ++posted; });
  rig.Tracer->SetPause(0);
  rig.Tracer->Start();
  // The fifth probe starts only after four have been dealt with, so there were hops to report and
  // a posted call would have been counted.
  ASSERT_TRUE(rig.Script->WaitForCalls(5));
  rig.Tracer.reset();
  EXPECT_EQ(posted, 0);
}

TEST(TRouteTracerThread, DeliveriesOfAFreedTracerAreDropped) {
  TTracerRig rig("10.9.0.1", [](uint8_t, int, TTraceHop& h) { return Answer(h, "10.9.0.1", kHopTarget, 1); });
  rig.Tracer->SetPause(0);
  rig.Tracer->Start();
  ASSERT_TRUE(rig.Script->WaitForCalls(5));
  rig.Tracer.reset();
  // Nothing ran the pump before the reset, so deliveries must be waiting; without this check the
  // test could pass with nothing to drop.
  ASSERT_GT(rig.Pump.Pending(), 0u);
  rig.Pump.RunPending();
  EXPECT_TRUE(rig.Snapshots.empty()) << "the handler never ran";
}

TEST(TRouteTracerThread, AHandlerMayFreeItsTracer) {
  TTracerRig rig("10.9.0.1", [](uint8_t, int, TTraceHop& h) { return Answer(h, "10.9.0.1", kHopTarget, 1); });
  int delivered = 0;
  // Replaces the rig's handler. The tracer is destroyed inside its own delivery, so the delivering
  // code may not touch it once the handler returns.
  rig.Tracer->OnUpdate = [&](TRouteTracerThread&, std::unique_ptr<TRouteSnapshot>) {
    ++delivered;
    rig.Tracer.reset();
  };
  rig.Tracer->SetPause(0);
  rig.Tracer->Start();
  ASSERT_TRUE(rig.Script->WaitForCalls(3));
  // Stops as soon as the handler has freed the tracer, or after 100 rounds. The extra run below
  // gives any deliveries still queued their chance to be wrongly counted.
  for (int i = 0; i < 100 && rig.Tracer; ++i) rig.Pump.RunPending(50);
  rig.Pump.RunPending();
  EXPECT_EQ(delivered, 1) << "later deliveries of the freed tracer are dropped";
}

TEST(TRouteTracerThread, TheGuiDispatcherIsUsedWhenNoneIsSet) {
  TTracerRig rig("10.9.0.1", [](uint8_t, int, TTraceHop& h) { return Answer(h, "10.9.0.1", kHopTarget, 1); });
  TCallPump gui;
  SetGuiDispatcher(gui.Dispatcher());
  // Takes back the dispatcher the rig has set. The rig's own pump is never run in this test, so a
  // snapshot can arrive only through gui.
  rig.Tracer->SetDispatcher(nullptr);
  rig.Tracer->SetPause(0);
  rig.Tracer->Start();
  for (int i = 0; i < 200 && rig.Snapshots.empty(); ++i) gui.RunPending(50);
  // The order matters: gui is declared after the rig and so destroyed before it. The tracer must
  // stop posting, and the global dispatcher must be cleared, while gui still exists.
  rig.Tracer.reset();
  SetGuiDispatcher(nullptr);
  gui.Discard();
  EXPECT_FALSE(rig.Snapshots.empty());
}

// Real routes: A traces B through R1 and R2.
class TRouteChainTest : public ::testing::TestWithParam<TAddrType> {
 protected:
  void SetUp() override { PULSARIN_REQUIRE_ROUTE_CHAIN(Chain); }
  bool V6() const { return GetParam() == atIPv6; }
  // Compared as text with the addresses in the snapshots, so the IPv6 ones must be written in the
  // same capitals and short form.
  const char* Hop1() const { return V6() ? "FD02:1::FE" : "10.202.1.254"; }
  const char* Hop2() const { return V6() ? "FD02:2::FE" : "10.202.2.254"; }
  const char* Target() const { return V6() ? "FD02:3::1" : "10.202.3.1"; }

  TRouteChain Chain;
};

TEST_P(TRouteChainTest, EveryHopThenMonitoringPasses) {
  // The rig is made and freed inside the lambda, because on Linux a new thread takes the network
  // namespace of the thread that starts it. A failed ASSERT leaves only the lambda, not the test.
  Chain.A.RunInside([&] {
    TTracerRig rig(Target(), {}, /*RealProbe=*/true);
    rig.Tracer->SetProbeTimeout(2000);
    rig.Tracer->SetPause(100);
    rig.Tracer->Start();
    ASSERT_TRUE(rig.PumpUntil([](const TRouteSnapshot& s) {
      return s.Hops.size() == 3 && s.Hops[0].Latencies.size() >= 3;
    })) << "snapshots: "
        << rig.Snapshots.size();
    ASSERT_GE(rig.Snapshots.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ(rig.Snapshots[i]->Hops.size(), i + 1) << "one snapshot per hop found";
    const TRouteSnapshot& s = rig.Last();
    EXPECT_TRUE(s.Complete);
    EXPECT_EQ(s.TargetAddress, Target());
    const char* addresses[] = {Hop1(), Hop2(), Target()};
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i + 1);
      EXPECT_EQ(s.Hops[i].Address, addresses[i]);
      EXPECT_EQ(s.Hops[i].State, i < 2 ? rhsRouter : rhsTarget);
      EXPECT_EQ(s.Hops[i].IsDestination, i == 2);
      EXPECT_GE(s.Hops[i].LastLatency, 0);
      for (int32_t l : s.Hops[i].Latencies) EXPECT_GE(l, 0) << "every probe was answered";
    }
    rig.Tracer.reset();
    EXPECT_EQ(rig.AskedNames(3), (std::vector<std::string>{Hop1(), Hop2(), Target()}));
  });
}

TEST_P(TRouteChainTest, ASilentRouterIsShownAsSuch) {
  ASSERT_TRUE(Chain.Silence(Chain.R1)) << Chain.Error();
  Chain.A.RunInside([&] {
    TTracerRig rig(Target(), {}, /*RealProbe=*/true);
    // Hop 1 uses up the whole time-out in every round, so the two rounds waited for take at least
    // 600 ms; a longer time-out would slow the test directly.
    rig.Tracer->SetProbeTimeout(300);
    rig.Tracer->SetPause(0);
    rig.Tracer->Start();
    ASSERT_TRUE(rig.PumpUntil(
        [](const TRouteSnapshot& s) { return s.Hops.size() == 3 && s.Hops[0].Latencies.size() >= 2; }));
    const TRouteSnapshot& s = rig.Last();
    EXPECT_TRUE(s.Complete) << "the silent router still forwards";
    EXPECT_EQ(s.Hops[0].Address, "");
    EXPECT_EQ(s.Hops[0].State, rhsNoAnswer);
    for (int32_t l : s.Hops[0].Latencies) EXPECT_EQ(l, -1);
    EXPECT_EQ(s.Hops[1].Address, Hop2());
    EXPECT_EQ(s.Hops[1].State, rhsRouter);
    EXPECT_EQ(s.Hops[2].Address, Target());
    EXPECT_TRUE(s.Hops[2].IsDestination);
  });
}

TEST_P(TRouteChainTest, StopDuringDiscoveryReturnsPromptly) {
  ASSERT_TRUE(Chain.IgnoreEcho(Chain.B)) << Chain.Error();
  Chain.A.RunInside([&] {
    TTracerRig rig(Target(), {}, /*RealProbe=*/true);
    // Long enough that the probe of hop 3 is still waiting when the tracer is freed, and twice the
    // limit checked below.
    rig.Tracer->SetProbeTimeout(60000);
    rig.Tracer->Start();
    // Hops 1 and 2 answer; the probe of hop 3 waits for a target that never answers.
    ASSERT_TRUE(rig.PumpUntil([](const TRouteSnapshot& s) { return s.Hops.size() == 2; }));
    const auto start = std::chrono::steady_clock::now();
    rig.Tracer.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30))
        << "the probe in flight is cancelled, not waited for";
    EXPECT_EQ(rig.Last().Hops[1].Address, Hop2());
    EXPECT_FALSE(rig.Last().Complete);
  });
}

TEST_P(TRouteChainTest, ATargetThatNeverAnswersFillsEveryHop) {
  ASSERT_TRUE(Chain.IgnoreEcho(Chain.B)) << Chain.Error();
  Chain.A.RunInside([&] {
    TTracerRig rig(Target(), {}, /*RealProbe=*/true);
    // One more than the three hops of the route: TTL 4 also gets as far as B, which ignores it, so
    // hops 3 and 4 both stay silent.
    rig.Tracer->SetMaxHops(4);
    // Two silent hops over a discovery and one pass make four time-outs, about 800 ms in all.
    rig.Tracer->SetProbeTimeout(200);
    rig.Tracer->SetPause(0);
    rig.Tracer->Start();
    ASSERT_TRUE(rig.PumpUntil(
        [](const TRouteSnapshot& s) { return s.Hops.size() == 4 && s.Hops[3].Latencies.size() >= 2; }));
    const TRouteSnapshot& s = rig.Last();
    EXPECT_FALSE(s.Complete);
    EXPECT_EQ(s.Hops[0].Address, Hop1());
    EXPECT_EQ(s.Hops[1].Address, Hop2());
    for (size_t i = 2; i < 4; ++i) {
      EXPECT_EQ(s.Hops[i].Address, "");
      EXPECT_EQ(s.Hops[i].State, rhsNoAnswer);
      EXPECT_FALSE(s.Hops[i].IsDestination);
    }
  });
}

// Runs each route test once per address family. The suffix shows in the test's name, as in
// Families/TRouteChainTest.ASilentRouterIsShownAsSuch/IPv6, and must be unique and free of
// punctuation.
INSTANTIATE_TEST_SUITE_P(Families, TRouteChainTest, ::testing::Values(atIPv4, atIPv6),
                         [](const auto& I) { return I.param == atIPv4 ? "IPv4" : "IPv6"; });

}  // namespace

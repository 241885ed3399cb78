/*
 * Checks the alert rules and the engine that turns them into batches of status changes. A rule
 * judges the samples of a host inside a time window; Evaluate compares the outcome with the state
 * remembered for that host and reports the kinds that have just become active. While a cooldown
 * runs, such kinds are held as pending instead. States and the time of the last batch persist
 * between calls, so the order of the calls and the times passed in decide what each test sees.
 */
#include "core/alert_engine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Times count days, so the half is noon. A fixed value keeps the results independent of the clock.
constexpr TDateTime kNow = 46000.5;

// A series of samples one second apart ending at End (newest last).
struct TSeries {
  // Both lists run in parallel, oldest first; a latency of -1 stands for a lost sample.
  std::vector<int32_t> Latencies;
  std::vector<TDateTime> Times;

  TSeries(const std::vector<int32_t>& L, TDateTime End = kNow, double StepSecs = 1) : Latencies(L) {
    // With three samples and a step of 1 s, index 0 gives End minus 2 s and index 2 gives End
    // itself; 86400 turns seconds into days. An empty list never enters the loop, so size() - 1 is
    // not computed for it.
    for (size_t i = 0; i < L.size(); ++i) Times.push_back(End - (L.size() - 1 - i) * StepSecs / 86400.0);
  }
  TAlertHost Host(int32_t Id, const std::string& Name) const {
    TAlertHost h;
    h.HostID = Id;
    h.Name = Name;
    h.Latencies = Latencies;
    h.Times = Times;
    return h;
  }
};

// The other settings keep their defaults, and the tests lean on them: three samples of 300 fire,
// the desktop channel is on and the cooldown lasts 15 minutes.
TAlertSettings LatencyOnly() {
  TAlertSettings s;
  s.LatEnabled = true;
  return s;
}

// A day has 1440 minutes, so 15 minutes become 15 / 1440 of a day.
TDateTime Minutes(double M) { return M / 1440.0; }

}  // namespace

TEST(MinSamplesFor, ClampsToOneToThree) {
  struct {
    int32_t Window, Interval;
    int Expected;
  } cases[] = {
      {60, 1, 3}, {10, 5, 2}, {1, 5, 1},  // never below 1
      {60, 0, 3},                         // an interval of 0 counts as 1
      {2, 1, 2},  {0, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Window << "/" << c.Interval);
    // The expected values are the window divided by the interval, held between 1 and 3: 60 / 1 is
    // cut to 3, 10 / 5 stays 2 and 1 / 5 is raised to 1.
    EXPECT_EQ(MinSamplesFor(c.Window, c.Interval), c.Expected);
  }
}

TEST(RuleFires, CountsTheWindowFromTheNewestSample) {
  // Two samples in a 60 s window are fewer than the 3 needed.
  TSeries two({500, 500});
  // After the time come the window in seconds, the percentage of bad samples that fires the rule,
  // the fewest samples needed, true for latency or false for loss, and the latency limit.
  EXPECT_FALSE(RuleFires(two.Latencies, two.Times, kNow, 60, 50, 3, true, 200));

  // 60 samples, 30 above the limit: 50 * 60 <= 30 * 100.
  std::vector<int32_t> l(60, 10);
  for (int i = 0; i < 30; ++i) l[i * 2] = 300;
  TSeries half(l);
  EXPECT_TRUE(RuleFires(half.Latencies, half.Times, kNow, 60, 50, 3, true, 200));
  // One percentage point more is too much: 51 * 60 = 3060 exceeds 30 * 100 = 3000.
  EXPECT_FALSE(RuleFires(half.Latencies, half.Times, kNow, 60, 51, 3, true, 200));

  // Lost samples count toward the latency rule's total but are never bad for it.
  TSeries lost({-1, -1, -1, 300});
  // One slow sample in four is 25 percent, short of the 50 asked for.
  EXPECT_FALSE(RuleFires(lost.Latencies, lost.Times, kNow, 60, 50, 3, true, 200));
  // Judged for loss, the same list has three bad samples in four. That is exactly 75 percent, and
  // reaching the threshold is enough.
  EXPECT_TRUE(RuleFires(lost.Latencies, lost.Times, kNow, 60, 75, 3, false, 200));

  // Missing lists never fire.
  EXPECT_FALSE(RuleFires({}, {}, kNow, 60, 0, 1, true, 200));
}

TEST(RuleFires, ASampleExactlyAtTheWindowStartIsInside) {
  const std::vector<int32_t> l = {300, 300, 300};
  // Seconds are mostly not exact as fractions of a day, so the comparison at the window's edge
  // must not lose the first sample to rounding.
  const std::vector<TDateTime> t = {kNow - 60 / 86400.0, kNow - 59 / 86400.0, kNow};
  EXPECT_TRUE(RuleFires(l, t, kNow, 60, 100, 3, true, 200));
  // One second older drops it out, and three samples are no longer there.
  const std::vector<TDateTime> older = {kNow - 61 / 86400.0, kNow - 59 / 86400.0, kNow};
  EXPECT_FALSE(RuleFires(l, older, kNow, 60, 100, 3, true, 200));
}

TEST(RuleFires, ListsOfDifferentLengthsArePairedAtTheNewestEnd) {
  const std::vector<int32_t> l = {10, 300, 300, 300};
  const std::vector<TDateTime> t = {kNow - 2 / 86400.0, kNow - 1 / 86400.0, kNow};
  // Pairing from the newest end leaves out the 10, so all three samples are bad. Pairing from the
  // front would take 10, 300, 300 and reach only 67 of the 100 percent required.
  EXPECT_TRUE(RuleFires(l, t, kNow, 60, 100, 3, true, 200));
}

TEST(TAlertEngine, RaisesOnBecomingActiveNotWhileActive) {
  TAlertEngine engine;
  TAlertSettings s = LatencyOnly();
  s.CooldownMins = 0;  // every newly active rule raises at once
  std::vector<TStatusChangeInfo> changes;

  TSeries bad({300, 300, 300});
  TAlertHost h = bad.Host(1, "router");
  TAlertActions a = engine.Evaluate({&h, 1}, kNow, s, changes);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].HostName, "router");
  EXPECT_EQ(changes[0].Kind, sckHighLatency);
  EXPECT_TRUE(a.Desktop);

  a = engine.Evaluate({&h, 1}, kNow, s, changes);
  // The rule is still active, so nothing is new. The entry from the previous call is gone as well:
  // Evaluate starts the list afresh.
  EXPECT_TRUE(changes.empty());
  EXPECT_FALSE(a.Desktop);

  TSeries good({10, 10, 10});
  TAlertHost g = good.Host(1, "router");
  // Good samples end the active state without reporting anything, and that makes the next bad
  // series count as new.
  engine.Evaluate({&g, 1}, kNow, s, changes);
  EXPECT_TRUE(changes.empty());
  engine.Evaluate({&h, 1}, kNow, s, changes);
  EXPECT_EQ(changes.size(), 1u);  // inactive, then active again
}

TEST(TAlertEngine, TwoHostsInOneTickGiveOneBatch) {
  TAlertEngine engine;
  const TAlertSettings s = LatencyOnly();
  TSeries bad({300, 300, 300});
  const TAlertHost hosts[2] = {bad.Host(1, "a"), bad.Host(2, "b")};
  std::vector<TStatusChangeInfo> changes;
  // Both rules become active in the same call, so the cooldown that starts with this batch must
  // not hold back the second host. The changes follow the order of the hosts.
  const TAlertActions a = engine.Evaluate(hosts, kNow, s, changes);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].HostName, "a");
  EXPECT_EQ(changes[1].HostName, "b");
  EXPECT_TRUE(a.Desktop);
  EXPECT_EQ(engine.LastAlertTime(), kNow);
  EXPECT_DOUBLE_EQ(engine.CooldownEnd(kNow, s), kNow + Minutes(15));
}

TEST(TAlertEngine, RuleActiveDuringCooldownIsRaisedAfterIt) {
  TAlertEngine engine;
  TAlertSettings s = LatencyOnly();
  s.LossEnabled = true;
  std::vector<TStatusChangeInfo> changes;

  // A latency alert opens a 15-minute cooldown.
  TSeries slow({300, 300, 300});
  TAlertHost first = slow.Host(1, "a");
  engine.Evaluate({&first, 1}, kNow, s, changes);
  ASSERT_EQ(changes.size(), 1u);

  // Two minutes in, host b starts losing packets: pending, nothing raised.
  const TDateTime t2 = kNow + Minutes(2);
  TSeries lossy({-1, -1, -1}, t2);
  TAlertHost b = lossy.Host(2, "b");
  // The cooldown runs until kNow + 15 minutes, so the loss is remembered but not reported. Host a
  // is not in this call; its earlier alert still holds b back.
  TAlertActions a = engine.Evaluate({&b, 1}, t2, s, changes);
  EXPECT_TRUE(changes.empty());
  EXPECT_FALSE(a.Desktop);

  // Still lossy at the first evaluation after the cooldown: raised then.
  const TDateTime t3 = kNow + Minutes(15) + 1 / 86400.0;
  // The extra second in t3 puts this call clearly past the end of the cooldown. The samples are
  // made anew because the old ones, some 13 minutes back, would lie outside the window.
  TSeries still({-1, -1, -1}, t3);
  TAlertHost b3 = still.Host(2, "b");
  a = engine.Evaluate({&b3, 1}, t3, s, changes);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Kind, sckPacketLoss);
  EXPECT_TRUE(a.Desktop);

  // Pending kinds count once only.
  const TDateTime t4 = t3 + Minutes(16);
  TSeries later({-1, -1, -1}, t4);
  TAlertHost b4 = later.Host(2, "b");
  // The batch at t3 opened another cooldown, and t4 lies 16 minutes later, beyond it. The list is
  // therefore empty because the loss was already reported, not because it is held back.
  engine.Evaluate({&b4, 1}, t4, s, changes);
  EXPECT_TRUE(changes.empty());
}

TEST(TAlertEngine, RuleThatClearsDuringCooldownIsNeverRaised) {
  TAlertEngine engine;
  TAlertSettings s = LatencyOnly();
  s.LossEnabled = true;
  std::vector<TStatusChangeInfo> changes;
  TSeries slow({300, 300, 300});
  TAlertHost a = slow.Host(1, "a");
  engine.Evaluate({&a, 1}, kNow, s, changes);

  const TDateTime t2 = kNow + Minutes(2);
  TSeries lossy({-1, -1, -1}, t2);
  TAlertHost b = lossy.Host(2, "b");
  engine.Evaluate({&b, 1}, t2, s, changes);

  const TDateTime t3 = kNow + Minutes(5);
  TSeries fine({10, 10, 10}, t3);
  TAlertHost bFine = fine.Host(2, "b");
  // The loss clears five minutes in, while the cooldown still runs, and its pending kind has to go
  // with it. Otherwise the call at 16 minutes would report a host that has recovered.
  engine.Evaluate({&bFine, 1}, t3, s, changes);

  const TDateTime t4 = kNow + Minutes(16);
  TSeries fineLater({10, 10, 10}, t4);
  TAlertHost bLater = fineLater.Host(2, "b");
  engine.Evaluate({&bLater, 1}, t4, s, changes);
  EXPECT_TRUE(changes.empty());
}

TEST(TAlertEngine, SoundAloneIsNoChannelButStatesAreTracked) {
  TAlertEngine engine;
  TAlertSettings s = LatencyOnly();
  s.Desktop = false;
  s.Sound = true;
  // Sound counts only together with the desktop window, so with Desktop off no channel is left.
  EXPECT_FALSE(s.HasChannel());
  EXPECT_FALSE(s.IsActive());
  std::vector<TStatusChangeInfo> changes;
  TSeries slow({300, 300, 300});
  TAlertHost h = slow.Host(1, "a");
  const TAlertActions a = engine.Evaluate({&h, 1}, kNow, s, changes);
  EXPECT_TRUE(changes.empty());
  EXPECT_FALSE(a.Sound);
  // Nothing was reported, so no cooldown starts. The empty list after the next call must therefore
  // come from the remembered active state.
  EXPECT_EQ(engine.LastAlertTime(), 0);

  // Once a channel is configured, the rule has been active all along: nothing new to raise.
  s.Desktop = true;
  engine.Evaluate({&h, 1}, kNow, s, changes);
  EXPECT_TRUE(changes.empty());
}

TEST(TAlertEngine, ChannelsFollowTheSettings) {
  struct {
    bool Desktop, Sound, Email, Exec;
    TAlertActions Expected;
  } cases[] = {
      {true, true, false, false, {true, true, false, false}},
      {false, true, true, false, {false, false, true, false}},  // sound only with the desktop window
      {false, false, false, true, {false, false, false, true}},
  };
  for (const auto& c : cases) {
    // Each row needs a new engine: in a shared one the rule would still be active from the row
    // before, and no action would be returned.
    TAlertEngine engine;
    TAlertSettings s = LatencyOnly();
    s.Desktop = c.Desktop;
    s.Sound = c.Sound;
    s.Email = c.Email;
    s.Exec = c.Exec;
    std::vector<TStatusChangeInfo> changes;
    TSeries slow({300, 300, 300});
    TAlertHost h = slow.Host(1, "a");
    const TAlertActions a = engine.Evaluate({&h, 1}, kNow, s, changes);
    EXPECT_EQ(a.Desktop, c.Expected.Desktop);
    EXPECT_EQ(a.Sound, c.Expected.Sound);
    EXPECT_EQ(a.Email, c.Expected.Email);
    EXPECT_EQ(a.Exec, c.Expected.Exec);
  }
}

TEST(TAlertEngine, FailingProbeCarriesItsText) {
  TAlertEngine engine;
  TAlertSettings s;
  s.CheckEnabled = true;
  TAlertHost h;
  h.HostID = 3;
  h.Name = "web";
  // The host has no samples, so the failing check alone has to raise the change, and its text
  // travels along as Detail.
  h.CheckFailing = true;
  h.CheckText = "HTTP 503";
  std::vector<TStatusChangeInfo> changes;
  engine.Evaluate({&h, 1}, kNow, s, changes);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Kind, sckCheckFailed);
  EXPECT_EQ(changes[0].Detail, "HTTP 503");
}

TEST(TAlertEngine, RemoveHostAndResetForgetStates) {
  TAlertEngine engine;
  TAlertSettings s = LatencyOnly();
  s.CooldownMins = 0;
  std::vector<TStatusChangeInfo> changes;
  TSeries slow({300, 300, 300});
  TAlertHost h = slow.Host(1, "a");
  engine.Evaluate({&h, 1}, kNow, s, changes);
  // With a cooldown of 0 nothing delays a repeat, so whether the next call reports the host
  // depends only on its state having been dropped.
  engine.RemoveHost(1);
  engine.Evaluate({&h, 1}, kNow, s, changes);
  EXPECT_EQ(changes.size(), 1u);  // newly active again after being forgotten
  engine.Reset();
  EXPECT_EQ(engine.LastAlertTime(), 0);
  engine.Evaluate({&h, 1}, kNow, s, changes);
  EXPECT_EQ(changes.size(), 1u);
}

TEST(TAlertEngine, HostStatesAreWhatTheNextEvaluationJudgesAgainst) {
  TAlertEngine engine;
  TAlertSettings s = LatencyOnly();
  s.LossEnabled = true;
  std::vector<TStatusChangeInfo> changes;
  TSeries slow({300, 300, 300}), lossy({-1, -1, -1});
  TAlertHost a = slow.Host(1, "a"), b = lossy.Host(2, "b");
  const TAlertHost both[] = {a, b};
  engine.Evaluate(both, kNow, s, changes);
  ASSERT_EQ(changes.size(), 2u);
  // b's loss rule clears; a's latency rule stays.
  TSeries fine({10, 10, 10});
  const TAlertHost next[] = {a, fine.Host(2, "b")};
  // This call falls one second into the cooldown opened at kNow. Clearing is not held back by it:
  // b ends up with no active or pending kinds and drops out of HostStates.
  engine.Evaluate(next, kNow + 1 / 86400.0, s, changes);
  std::vector<TAlertHostState> states = engine.HostStates();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].HostID, 1);
  EXPECT_EQ(states[0].Active, TStatusChangeKinds({sckHighLatency}));
  EXPECT_TRUE(states[0].Pending.Empty());
  // Asking for a host that is not listed gives an empty state.
  EXPECT_TRUE(engine.HostState(2).Active.Empty());

  // A second engine given those states (and the time of the last batch) raises nothing for a, which stays
  // active, and holds b's new loss as pending in the running cooldown.
  TAlertEngine other;
  // The time has to be handed over with the states: without it no cooldown would run in the second
  // engine, and b's loss would be reported at once.
  other.SetLastAlertTime(engine.LastAlertTime());
  for (const TAlertHostState& st : states) other.SetHostState(st);
  other.Evaluate(both, kNow + 2 / 86400.0, s, changes);
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(other.HostState(2).Pending, TStatusChangeKinds({sckPacketLoss}));
  EXPECT_EQ(other.HostStates().size(), 2u);
  // Replacing a state with an empty one forgets it.
  other.SetHostState({2, {}, {}});
  EXPECT_EQ(other.HostStates().size(), 1u);
}

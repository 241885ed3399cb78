// Alert rule evaluation with edge detection and a cooldown.
#include "core/alert_engine.h"

#include <algorithm>
#include <unordered_set>

namespace {
// Turns the hosts' recent samples into alert events, once per call of Evaluate. Evaluate asks
// RuleFires about the latency and loss windows, compares the answers with the flags kept from the
// last call, and reports a rule that has just become active. Events that arrive during a cooldown
// wait in Pending_ instead. The cooldown is judged once before the hosts are walked and restarted
// only after them, so all hosts of one call are treated alike.
bool Lookup(const std::unordered_map<int32_t, bool>& Map, int32_t Id) {
  const auto it = Map.find(Id);
  return it != Map.end() && it->second;
}
}  // namespace

int MinSamplesFor(int32_t WindowSecs, int32_t IntervalSecs) {
  const int32_t interval = IntervalSecs < 2 ? 1 : IntervalSecs;
  // 60 s at an interval of 30 s needs 2 samples, at 1 s it needs 3 (60 limited), and 10 s at 60 s
  // needs 1 (0 raised). The lower limit matters: with a minimum of 0, RuleFires would fire on an
  // empty window, since 0 <= 0 holds.
  return std::clamp(WindowSecs / interval, 1, 3);
}

bool RuleFires(std::span<const int32_t> Latencies, std::span<const TDateTime> Times, TDateTime Now,
               int32_t WindowSecs, int32_t Pct, int MinSamples, bool IsLatencyRule, int32_t LatMs) {
  if (Latencies.empty() || Times.empty()) return false;
  // Two lists of different lengths are paired from their newest ends, never read past either.
  const size_t count = std::min(Latencies.size(), Times.size());
  // With 5 latencies and 3 times, count is 3, latBase 2 and timeBase 0, so Latencies[2] is paired
  // with Times[0].
  const size_t latBase = Latencies.size() - count;
  const size_t timeBase = Times.size() - count;
  const TDateTime cutoff = Now - WindowSecs / 86400.0;
  int64_t n = 0;
  int64_t bad = 0;
  for (size_t i = count; i-- > 0;) {
    // Stopping here relies on Times being in ascending order.
    if (Times[timeBase + i] < cutoff) break;
    ++n;
    const int32_t latency = Latencies[latBase + i];
    if (IsLatencyRule ? latency > LatMs : latency < 0) ++bad;
  }
  // Cross-multiplied to avoid rounding: at 50 percent, 3 samples need 2 bad ones (150 <= 200), as
  // 1 gives only 100.
  return n >= MinSamples && int64_t{Pct} * n <= bad * 100;
}

void TAlertEngine::Reset() {
  LatActive_.clear();
  LossActive_.clear();
  CheckActive_.clear();
  Pending_.clear();
  LastAlertTime_ = 0;
}

void TAlertEngine::RemoveHost(int32_t HostID) {
  LatActive_.erase(HostID);
  LossActive_.erase(HostID);
  CheckActive_.erase(HostID);
  Pending_.erase(HostID);
}

TAlertHostState TAlertEngine::HostState(int32_t HostID) const {
  TAlertHostState state;
  state.HostID = HostID;
  if (Lookup(LatActive_, HostID)) state.Active.Include(sckHighLatency);
  if (Lookup(LossActive_, HostID)) state.Active.Include(sckPacketLoss);
  if (Lookup(CheckActive_, HostID)) state.Active.Include(sckCheckFailed);
  if (const auto it = Pending_.find(HostID); it != Pending_.end()) state.Pending = it->second;
  return state;
}

std::vector<TAlertHostState> TAlertEngine::HostStates() const {
  std::unordered_set<int32_t> ids;
  // Evaluate also stores false for quiet hosts, so an entry alone does not mean an active rule.
  // The set keeps a host with several rules from being listed twice.
  for (const auto* map : {&LatActive_, &LossActive_, &CheckActive_})
    for (const auto& [id, active] : *map)
      if (active) ids.insert(id);
  for (const auto& [id, kinds] : Pending_)
    if (!kinds.Empty()) ids.insert(id);
  std::vector<TAlertHostState> states;
  states.reserve(ids.size());
  for (int32_t id : ids) states.push_back(HostState(id));
  return states;
}

void TAlertEngine::SetHostState(const TAlertHostState& State) {
  LatActive_[State.HostID] = State.Active.Contains(sckHighLatency);
  LossActive_[State.HostID] = State.Active.Contains(sckPacketLoss);
  CheckActive_[State.HostID] = State.Active.Contains(sckCheckFailed);
  if (State.Pending.Empty())
    Pending_.erase(State.HostID);
  else
    Pending_[State.HostID] = State.Pending;
}

// Times are in days, so minutes are divided by 1440. The end is computed from the current
// settings, so changing CooldownMins also moves a cooldown already running.
TDateTime TAlertEngine::CooldownEnd(TDateTime Now, const TAlertSettings& Settings) const {
  if (Settings.HasChannel() && LastAlertTime_ > 0 && Settings.CooldownMins > 0 &&
      Now - LastAlertTime_ < Settings.CooldownMins / 1440.0)
    return LastAlertTime_ + Settings.CooldownMins / 1440.0;
  return 0;
}

TAlertActions TAlertEngine::Evaluate(std::span<const TAlertHost> Hosts, TDateTime Now,
                                     const TAlertSettings& Settings,
                                     std::vector<TStatusChangeInfo>& Changes) {
  Changes.clear();
  TAlertActions result;
  const bool hasChannel = Settings.HasChannel();
  const bool inCooldown = CooldownEnd(Now, Settings) > 0;
  const int latMin = MinSamplesFor(Settings.LatSecs, Settings.IntervalSecs);
  const int lossMin = MinSamplesFor(Settings.LossSecs, Settings.IntervalSecs);

  for (const TAlertHost& host : Hosts) {
    const bool latNow = RuleFires(host.Latencies, host.Times, Now, Settings.LatSecs, Settings.LatPct, latMin,
                                  /*IsLatencyRule=*/true, Settings.LatMs);
    const bool lossNow =
        RuleFires(host.Latencies, host.Times, Now, Settings.LossSecs, Settings.LossPct, lossMin,
                  /*IsLatencyRule=*/false, Settings.LatMs);
    const bool checkNow = host.CheckFailing;
    const auto pendingIt = Pending_.find(host.HostID);
    // Copied by value, because the insertion into Pending_ below may rehash the map and invalidate
    // the iterator.
    const TStatusChangeKinds pendingKinds =
        pendingIt != Pending_.end() ? pendingIt->second : TStatusChangeKinds{};

    struct TRule {
      TStatusChangeKind Kind;
      bool Enabled;
      bool Now;
      bool Was;
    };
    const TRule rules[3] = {
        {sckHighLatency, Settings.LatEnabled, latNow, Lookup(LatActive_, host.HostID)},
        {sckPacketLoss, Settings.LossEnabled, lossNow, Lookup(LossActive_, host.HostID)},
        {sckCheckFailed, Settings.CheckEnabled, checkNow, Lookup(CheckActive_, host.HostID)},
    };
    for (const TRule& rule : rules) {
      if (!rule.Enabled || !hasChannel || !rule.Now) continue;
      bool raise = false;
      // A rule that was already active is raised only if it became active during the cooldown and
      // is still pending when that ends.
      if (rule.Was)
        raise = !inCooldown && pendingKinds.Contains(rule.Kind);
      else if (inCooldown)
        Pending_[host.HostID].Include(rule.Kind);
      else
        raise = true;
      if (raise) Changes.push_back({host.Name, rule.Kind, rule.Kind == sckCheckFailed ? host.CheckText : ""});
    }
    // Stored even for disabled rules or without a channel, and only after the old flags were read,
    // or no change would be seen.
    LatActive_[host.HostID] = latNow;
    LossActive_[host.HostID] = lossNow;
    CheckActive_[host.HostID] = checkNow;
  }

  if (hasChannel && !inCooldown) {
    // Pending kinds whose rule has cleared meanwhile are dropped here without an event.
    Pending_.clear();
    if (!Changes.empty()) {
      result.Desktop = Settings.Desktop;
      result.Sound = Settings.Sound && Settings.Desktop;
      result.Email = Settings.Email;
      result.Exec = Settings.Exec;
      // Only a call that raised something starts a new cooldown.
      LastAlertTime_ = Now;
    }
  }
  return result;
}

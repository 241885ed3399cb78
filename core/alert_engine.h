// The alert engine: which alert events to raise on a refresh tick, and through which channels.
#pragma once

#include "base/date_time.h"
#include "base/enum_set.h"

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

enum TStatusChangeKind : uint8_t { sckHighLatency, sckPacketLoss, sckCheckFailed };
using TStatusChangeKinds = TEnumSet<TStatusChangeKind, 3>;

// One raised event.
struct TStatusChangeInfo {
  std::string HostName;
  TStatusChangeKind Kind = sckHighLatency;
  std::string Detail;  // the failing probe's text for sckCheckFailed, else empty
};

// One input row per monitored host, built from the tick's snapshots. The lists are not owned: they point into
// snapshots the caller keeps alive during the evaluation. Latencies are oldest first, -1 for a lost sample;
// Times are the matching sample times.
struct TAlertHost {
  int32_t HostID = 0;
  std::string Name;
  std::span<const int32_t> Latencies;
  std::span<const TDateTime> Times;
  bool CheckFailing = false;
  std::string CheckText;
};

// The alert configuration, filled from the settings by the main window.
struct TAlertSettings {
  bool Desktop = true;
  bool Sound = false;
  bool Email = false;
  bool Exec = false;
  bool LatEnabled = false;
  int32_t LatMs = 200;
  int32_t LatPct = 50;
  int32_t LatSecs = 60;
  bool LossEnabled = false;
  int32_t LossPct = 10;
  int32_t LossSecs = 60;
  bool CheckEnabled = false;
  int32_t CooldownMins = 15;
  int32_t IntervalSecs = 1;

  // Desktop, e-mail or program: sound alone is no channel.
  bool HasChannel() const { return Desktop || Email || Exec; }
  // A channel and at least one rule: the main window shows this as the alert-state icon.
  bool IsActive() const { return HasChannel() && (LatEnabled || LossEnabled || CheckEnabled); }
};

// The channels one evaluation asks for.
struct TAlertActions {
  bool Desktop = false;
  bool Sound = false;
  bool Email = false;
  bool Exec = false;
};

// The fewest samples a rule's window must hold: WindowSecs divided by the interval (1 below 2 seconds),
// limited to 1..3.
int MinSamplesFor(int32_t WindowSecs, int32_t IntervalSecs);

// True when at least MinSamples samples lie in the window [Now - WindowSecs, Now] and Pct percent of them
// or more are bad: above LatMs for the latency rule, lost for the loss rule. A lost sample counts toward the
// latency rule's total but is never bad for it. Samples are walked from the newest back to the first one
// older than the window.
bool RuleFires(std::span<const int32_t> Latencies, std::span<const TDateTime> Times, TDateTime Now,
               int32_t WindowSecs, int32_t Pct, int MinSamples, bool IsLatencyRule, int32_t LatMs);

// One host's remembered state: the rules that were active at the last evaluation, and the kinds that became
// active during a cooldown and wait for its end.
struct TAlertHostState {
  int32_t HostID = 0;
  TStatusChangeKinds Active;
  TStatusChangeKinds Pending;
};

// Decides once per refresh tick which events to raise. Per host and rule it remembers whether the rule was
// active at the previous evaluation, so an event is raised when a rule becomes active, not while it stays
// active. After a batch of events, a cooldown of CooldownMins minutes follows; rules that become active
// during it are kept pending and raised at the first evaluation after it if they are still active. States:
// LastAlertTime is 0 until the first batch; Reset returns to the initial state. GUI thread only.
class TAlertEngine {
 public:
  void Reset();
  // Forgets a host (paused, of unknown status, or deleted).
  void RemoveHost(int32_t HostID);
  // The end of the running cooldown, or 0 when there is none.
  TDateTime CooldownEnd(TDateTime Now, const TAlertSettings& Settings) const;
  // Changes is cleared and receives the raised events; the result names the channels to run.
  TAlertActions Evaluate(std::span<const TAlertHost> Hosts, TDateTime Now, const TAlertSettings& Settings,
                         std::vector<TStatusChangeInfo>& Changes);
  TDateTime LastAlertTime() const { return LastAlertTime_; }

  // The remembered state, for a copy of the program that goes on where this one ends: every host with an
  // active rule or a pending kind, in no particular order, and the time of the last batch.
  std::vector<TAlertHostState> HostStates() const;
  TAlertHostState HostState(int32_t HostID) const;
  // Replaces the host's state: its next evaluation judges its rules against these.
  void SetHostState(const TAlertHostState& State);
  // The time of the last batch, which the cooldown counts from (0: none).
  void SetLastAlertTime(TDateTime Value) { LastAlertTime_ = Value; }

 private:
  std::unordered_map<int32_t, bool> LatActive_;
  std::unordered_map<int32_t, bool> LossActive_;
  std::unordered_map<int32_t, bool> CheckActive_;
  std::unordered_map<int32_t, TStatusChangeKinds> Pending_;
  TDateTime LastAlertTime_ = 0;
};

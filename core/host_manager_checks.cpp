// The host manager's side of the probe hand-over: collecting due probes as jobs and storing their results.
#include "core/host_manager.h"

#include <algorithm>
#include <mutex>

void THostManager::CollectDueChecks(uint64_t NowTick, const TCheckPending& Pending,
                                    std::vector<TCheckJob>& Jobs, int32_t& NextWait) {
  NextWait = 2147483647;
  TLockGuard g(Lock_);
  for (const auto& hp : Hosts_) {
    THost& h = *hp;
    if (!h.Enabled || h.Paused) continue;
    const uint64_t interval = static_cast<uint64_t>(std::max(h.Checks.Interval, 1)) * 1000;
    for (const auto& cp : h.Checks.Items) {
      THostCheck& c = *cp;
      if (NowTick < c.NextDue) {
        NextWait =
            static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(NextWait), c.NextDue - NowTick));
        continue;
      }
      // A probe of the same identity is still running: it is collected again once its result is in.
      if (Pending.contains(CheckJobKey(h.ID, c.ID))) continue;
      if (!h.ResolvedAddress.empty()) {
        TCheckJob job;
        job.HostID = h.ID;
        job.CheckID = c.ID;
        job.Kind = c.Kind;
        job.Address = h.ResolvedAddress;
        job.HostName = h.Address;
        job.Port = c.Port;
        job.Scheme = c.Scheme;
        job.Path = c.Path;
        job.Method = c.Method;
        job.ExpectedStatus = c.ExpectedStatus;
        job.Contains = c.Contains;
        job.TimeoutMs = c.TimeoutMs(h.Checks.Interval);
        Jobs.push_back(std::move(job));
        c.NextDue = NowTick + interval;
      } else if (h.Unresolved) {
        h.UpdateCheckResult({h.ID, c.ID, coUnresolved, 0});
        c.NextDue = NowTick + interval;
      } else {
        // The ping thread has not resolved the host yet: try again in a second.
        c.NextDue = NowTick + 1000;
      }
    }
  }
}

void THostManager::ApplyCheckResults(const std::vector<TCheckProbeResult>& Results) {
  TLockGuard g(Lock_);
  for (const TCheckProbeResult& r : Results)
    if (THost* h = FindByID(r.HostID)) h->UpdateCheckResult(r);
}

// Host snapshots and the host manager's refresh copy of every host.
#include "core/snapshot.h"

#include "core/host.h"
#include "core/host_manager.h"
#include "core/tag_manager.h"

#include <mutex>

THostSnapshot::THostSnapshot(const THost& Host) {
  const TTagManager& tags = GetTagManager();
  TagColors.reserve(Host.TagIDs.size());
  for (int32_t id : Host.TagIDs)
    if (const TTag* t = tags.FindByID(id)) TagColors.push_back(t->Color);
  ID = Host.ID;
  Address = Host.Address;
  DisplayName = Host.DisplayName;
  Enabled = Host.Enabled;
  Paused = Host.Paused;
  SortOrder = Host.SortOrder;
  Status = Host.Status;
  ResolvedAddress = Host.ResolvedAddress;
  LastLatency = Host.LastLatency;
  PacketLoss = Host.PacketLoss;
  Jitter = Host.Jitter;
  Host.Checks.GetSummary(CheckSummary);
  Host.GetHistory(kDefaultMaxResults, Latencies, Times);
  GoodThreshold = Host.GetGoodThreshold();
  DegradedThreshold = Host.GetDegradedThreshold();
  CriticalThreshold = Host.GetCriticalThreshold();
  Quality =
      ConnectionQualityOf(Host.AvgLatency, PacketLoss, GoodThreshold, DegradedThreshold, CriticalThreshold);
}

THostSnapshotList THostManager::GetSnapshots(bool FilterByTags, TStatusGroup Group) {
  THostSnapshotList list;
  std::lock_guard g(Lock_);
  list.reserve(Hosts_.size());
  for (const auto& h : Hosts_) {
    if (FilterByTags && !MatchesTagFilter(*h)) continue;
    if (Group != sgAll) {
      const TStatusGroup group = StatusGroupOf(*h);
      if (group != Group && group != sgAll) continue;
    }
    list.emplace_back(*h);
  }
  return list;
}

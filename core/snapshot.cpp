// Host snapshots and the host manager's refresh copy of every host.
#include "core/snapshot.h"

#include "core/host.h"
#include "core/host_manager.h"
#include "core/tag_manager.h"

#include <mutex>

THostSnapshot::THostSnapshot(const THost& Host) { Assign(Host); }

void THostSnapshot::Assign(const THost& Host) {
  const TTagManager& tags = GetTagManager();
  TagColors.clear();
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

bool THostManager::PassesSnapshotFilter(const THost& Host, bool FilterByTags, TStatusGroup Group) const {
  if (FilterByTags && !MatchesTagFilter(Host)) return false;
  if (Group == sgAll) return true;
  // Hosts of unknown status belong to every group.
  const TStatusGroup group = StatusGroupOf(Host);
  return group == Group || group == sgAll;
}

THostSnapshotList THostManager::GetSnapshots(bool FilterByTags, TStatusGroup Group) {
  // The histories are most of a snapshot (up to 3,600 latencies and times per host). Their memory is
  // allocated and touched before the lock is taken for the copy, sized from a quick first look at the hosts,
  // so that the ping threads wait only for the copying. Whatever changes between the two looks only costs
  // a buffer that grows or shrinks.
  std::vector<int32_t> sizes;
  {
    TLockGuard g(Lock_);
    sizes.reserve(Hosts_.size());
    for (const auto& h : Hosts_)
      if (PassesSnapshotFilter(*h, FilterByTags, Group)) sizes.push_back(h->ResultCount());
  }
  THostSnapshotList list(sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    list[i].Latencies.resize(static_cast<size_t>(sizes[i]));
    list[i].Times.resize(static_cast<size_t>(sizes[i]));
  }
  size_t used = 0;
  {
    TLockGuard g(Lock_);
    for (const auto& h : Hosts_) {
      if (!PassesSnapshotFilter(*h, FilterByTags, Group)) continue;
      if (used < list.size())
        list[used].Assign(*h);
      else
        list.emplace_back(*h);
      ++used;
    }
  }
  list.resize(used);
  return list;
}

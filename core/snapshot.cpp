// Host snapshots and the host manager's refresh copy of every host.
#include "core/snapshot.h"

#include "core/host.h"
#include "core/host_manager.h"
#include "core/tag_manager.h"

#include <mutex>

THostSnapshot::THostSnapshot(const THost& Host) { Assign(Host); }

void THostSnapshot::Assign(const THost& Host, const TThresholdSettings* Settings) {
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
  History = Host.HistoryView();
  // A host may keep a longer history than a snapshot carries.
  History.KeepNewest(kSnapshotHistoryCount);
  const TThresholdSettings read = Settings ? *Settings : TThresholdSettings::Read();
  GoodThreshold = Host.GoodThresholdWith(read);
  DegradedThreshold = Host.DegradedThresholdWith(read);
  CriticalThreshold = Host.CriticalThresholdWith(read);
  LastError = Host.LastError;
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

std::vector<int32_t> THostSnapshot::Latencies() const {
  std::vector<int32_t> v;
  History.Copy(0, History.Count(), &v, nullptr);
  return v;
}

std::vector<TDateTime> THostSnapshot::Times() const {
  std::vector<TDateTime> v;
  History.Copy(0, History.Count(), nullptr, &v);
  return v;
}

THostSnapshotList THostManager::GetSnapshots(bool FilterByTags, TStatusGroup Group) {
  // The settings once for the tick, before the lock: every snapshot of the tick sees the same thresholds.
  const TThresholdSettings settings = TThresholdSettings::Read();
  THostSnapshotList list;
  TLockGuard g(Lock_);
  list.reserve(Hosts_.size());
  for (const auto& h : Hosts_) {
    if (!PassesSnapshotFilter(*h, FilterByTags, Group)) continue;
    list.emplace_back().Assign(*h, &settings);
  }
  return list;
}

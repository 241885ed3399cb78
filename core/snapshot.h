// THostSnapshot: the copy of one host that the views, the status line, the alert evaluation and the panel
// widget read without any lock.
//
// The host manager makes one per host on every refresh tick (THostManager::GetSnapshots) while it holds its
// lock; afterwards a snapshot is immutable and belongs to its receiver. The result history is not copied:
// the snapshot shares the host's completed history chunks and copies only the newest (at most 127)
// results, so a tick costs little whatever the histories hold. A view that draws or evaluates a range
// copies that range out of History (Copy, ForEach).
#pragma once

#include "base/date_time.h"
#include "core/host_check.h"
#include "core/host_history.h"
#include "core/types.h"

#include <cstdint>
#include <string>
#include <vector>

class THost;
struct TThresholdSettings;

// The most results a snapshot carries, the newest.
constexpr int32_t kSnapshotHistoryCount = 3600;

class THostSnapshot {
 public:
  THostSnapshot() = default;
  // Copies the host; the caller holds the host-manager lock for the whole call. Tag colours come from the
  // tag manager (tags that no longer exist are skipped); the thresholds are the host's effective ones, read
  // afresh.
  explicit THostSnapshot(const THost& Host);
  // The same copy into this snapshot, reusing the memory its lists hold; with Settings, the threshold
  // settings as the caller read them for a whole tick (else they are read here).
  void Assign(const THost& Host, const TThresholdSettings* Settings = nullptr);

  // DisplayName when it is not empty, else Address.
  const std::string& DisplayText() const { return DisplayName.empty() ? Address : DisplayName; }

  int32_t ID = 0;
  std::string Address;
  std::string DisplayName;
  bool Enabled = true;
  bool Paused = false;
  int32_t SortOrder = 0;
  THostStatus Status = hsUnknown;
  std::string ResolvedAddress;
  int32_t LastLatency = -1;
  double PacketLoss = 0;
  int32_t Jitter = 0;
  TCheckSummary CheckSummary;
  // The newest results (at most kSnapshotHistoryCount), oldest first, shared with the host.
  THistoryView History;
  // The history's latencies (-1 for a failed result) and times as lists, index for index (made on each
  // call).
  std::vector<int32_t> Latencies() const;
  std::vector<TDateTime> Times() const;
  // Of the host's average latency, its loss and the three thresholds below.
  TConnectionQuality Quality = cqBad;
  int32_t GoodThreshold = 0;
  int32_t DegradedThreshold = 0;
  int32_t CriticalThreshold = 0;
  std::vector<TColor> TagColors;  // in the order of the host's tags
  // Why the host's ping thread could not ping it, when it could not (a cause on this machine: no
  // descriptor, no permission, no route, a link-local address without a zone); empty otherwise.
  std::string LastError;
};

using THostSnapshotList = std::vector<THostSnapshot>;

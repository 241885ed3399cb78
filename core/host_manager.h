// THostManager: the registry of hosts, their database rows, their ping threads and the views' tag filter.
//
// Its lock (re-entrant) guards every live host field, the host list, the thread table and the tag filter.
// Lock order: the manager lock may be held while the database lock is taken, never the reverse; tag changes
// and reordering release the manager lock before they touch the database. Waiting for a thread to end is
// never done with the manager lock held, not even when the caller holds it several times over: the lock is
// released completely for the wait and taken back to the caller's depth afterwards.
//
// States: stopped (Running() false, no threads started) -> Start -> running (one ping thread per enabled,
// unpaused host; AddHost starts the new host's thread) -> Stop -> stopped. Threads whose host is disabled,
// paused or deleted end by themselves and stay in the table until StopHostThread or Stop reaps them.
#pragma once

#include "base/threads.h"
#include "core/host.h"
#include "core/types.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class THostPingThread;
class TPingProvider;

using TStatusGroupCounts = std::array<int32_t, kStatusGroupCount>;

class THostManager {
 public:
  THostManager();
  // Stops monitoring; the hosts are freed.
  ~THostManager();
  THostManager(const THostManager&) = delete;
  THostManager& operator=(const THostManager&) = delete;

  void Lock() { Lock_.Enter(); }
  void Unlock() { Lock_.Leave(); }
  TReentrantLock& LockObject() { return Lock_; }

  // Caller holds the lock for these and for the host pointers they return.
  int Count() const { return static_cast<int>(Hosts_.size()); }
  THost* GetHost(int Index) { return Hosts_[static_cast<size_t>(Index)].get(); }
  THost* FindByID(int32_t HostID);
  // Exact, case-sensitive comparison.
  THost* FindByAddress(const std::string& Address);
  bool MatchesTagFilter(const THost& Host) const;
  TStatusGroup StatusGroupOf(const THost& Host) const;
  // INSERT (which gives the host its ID) or UPDATE; raises ESQLiteException.
  void SaveHost(THost& Host);
  void DeleteHostRow(THost& Host);
  // Starts the host's ping thread unless one is running for its ID (a finished one is reaped and replaced).
  void StartHostThread(THost& Host);
  // Stops and reaps the thread of the host; the lock is released completely while waiting.
  void StopHostThread(int32_t HostID);

  // These take the lock themselves.
  // Appends a new host at the end, saves it and starts its thread when running. Raises ESQLiteException
  // (the host stays in the list with ID 0).
  THost* AddHost(const std::string& Address, const std::string& DisplayName);
  void UpdateHost(THost& Host);
  // Stops the host's thread, deletes its row (its statistics and tag links go with it) and frees it.
  void DeleteHost(int32_t HostID);
  // Replaces the list by the hosts of the database in their sort order, with their tags. Monitoring must be
  // stopped first.
  void LoadHosts();
  // Replaces the host's tags in memory and in the database (one transaction); null or empty clears them.
  void SetHostTags(int32_t HostID, const std::vector<int32_t>* TagIDs);
  // Adds tags to hosts, at most 8 per host; returns the number of hosts that reached the limit.
  int AddTags(const std::vector<int32_t>& HostIDs, const std::vector<int32_t>& TagIDs);
  void RemoveTags(const std::vector<int32_t>& HostIDs, const std::vector<int32_t>& TagIDs);
  // The listed hosts first, in the given order, then the others in their current order; every host gets
  // its position as its sort order, so the order survives a restart.
  void Reorder(const std::vector<int32_t>& HostIDs);
  void SetTagFilter(const std::vector<int32_t>* TagIDs);
  std::vector<int32_t> GetTagFilter();
  bool HasTagFilter();
  // Per group, the hosts that pass the tag filter; Counts[sgAll] is all of them.
  void CountByGroup(TStatusGroupCounts& Counts);
  void Start();
  void Stop();
  bool Running();
  // Adds a result to the host with that ID; a result for a host that no longer exists is dropped.
  void AddResult(int32_t HostID, const TPingResult& R);

  // Makes the ping provider of each new thread; the platform's by default. Set before Start.
  std::function<std::unique_ptr<TPingProvider>()> ProviderFactory;

 private:
  void RebuildIndex();
  void ReapThread(std::unique_ptr<THostPingThread> Thread);

  TReentrantLock Lock_;
  std::vector<std::unique_ptr<THost>> Hosts_;
  std::unordered_map<int32_t, THost*> ByID_;  // the first host of each non-zero ID
  std::unordered_map<int32_t, std::unique_ptr<THostPingThread>> Threads_;
  bool Running_ = false;
  std::vector<int32_t> TagFilter_;
};

// The maximum number of tags of one host.
constexpr size_t kMaxHostTags = 8;

// The process-wide manager, made on first use; FreeHostManager stops and frees it.
THostManager& GetHostManager();
void FreeHostManager();

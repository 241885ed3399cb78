// THostManager: the registry of hosts, their database rows, their ping threads and the views' tag filter.
//
// Its lock (re-entrant) guards every live host field, the host list, the thread table and the tag filter;
// the fields and the functions that need it held say so (GUARDED_BY, REQUIRES), and clang checks them.
// Lock order: the manager lock may be held while the database lock is taken, never the reverse; tag changes
// and reordering release the manager lock before they touch the database. Waiting for a thread to end is
// never done with the manager lock held, not even when the caller holds it several times over: the lock is
// released completely for the wait and taken back to the caller's depth afterwards.
//
// States: stopped (Running() false, no threads started) -> Start -> running (one ping thread per enabled,
// unpaused host, and the probe scheduler; AddHost starts the new host's thread) -> Stop -> stopped. Threads
// whose host is disabled, paused or deleted end by themselves and stay in the table until StopHostThread or
// Stop reaps them.
#pragma once

#include "base/threads.h"
#include "core/check_scheduler.h"
#include "core/host.h"
#include "core/host_stats.h"
#include "core/snapshot.h"
#include "core/types.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class THostPingThread;
class TStatsWriterThread;
class TPingProvider;

using TStatusGroupCounts = std::array<int32_t, kStatusGroupCount>;

class THostManager : public TCheckHandOver {
 public:
  THostManager();
  // Stops monitoring; the hosts are freed.
  ~THostManager() override;
  THostManager(const THostManager&) = delete;
  THostManager& operator=(const THostManager&) = delete;

  void Lock() ACQUIRE(Lock_) { Lock_.Enter(); }
  void Unlock() RELEASE(Lock_) { Lock_.Leave(); }
  TReentrantLock& LockObject() RETURN_CAPABILITY(Lock_) { return Lock_; }

  // Caller holds the lock for these and for the host pointers they return.
  int Count() const REQUIRES(Lock_) { return static_cast<int>(Hosts_.size()); }
  THost* GetHost(int Index) REQUIRES(Lock_) { return Hosts_[static_cast<size_t>(Index)].get(); }
  THost* FindByID(int32_t HostID) REQUIRES(Lock_);
  // Exact, case-sensitive comparison.
  THost* FindByAddress(const std::string& Address) REQUIRES(Lock_);
  bool MatchesTagFilter(const THost& Host) const REQUIRES(Lock_);
  TStatusGroup StatusGroupOf(const THost& Host) const REQUIRES(Lock_);
  // INSERT (which gives the host its ID) or UPDATE; raises ESQLiteException.
  void SaveHost(THost& Host) REQUIRES(Lock_);
  void DeleteHostRow(THost& Host) REQUIRES(Lock_);
  // Starts the host's ping thread unless one is running for its ID (a finished one is reaped and replaced).
  // (These two take the lock again themselves, so that a caller that forgot it does no harm.)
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
  // stopped first. A host already in the list whose row has the same ID and address stays the same host:
  // it keeps its results, status and statistics buckets (and its probes' results while its probes are
  // unchanged) and takes the row's settings. Returns the IDs of the hosts that were dropped or replaced, in
  // ascending order.
  std::vector<int32_t> LoadHosts();
  // Replaces the host's tags in memory and in the database (one transaction, or the caller's when the
  // caller holds the database lock inside a transaction); null or empty clears them.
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

  // The probe hand-over, called by the scheduler thread; both take the lock and do no input or output.
  // Collects every due probe of an enabled, unpaused host (a job when the host's address is resolved, an
  // "unresolved" result at once when the host failed to resolve, a retry in a second otherwise) and moves
  // the probe's due time on; probes whose key is in Pending are skipped and keep their due time.
  void CollectDueChecks(uint64_t NowTick, const TCheckPending& Pending, std::vector<TCheckJob>& Jobs,
                        int32_t& NextWait) override;
  void ApplyCheckResults(const std::vector<TCheckProbeResult>& Results) override;
  // The probe scheduler while monitoring runs (null otherwise); for diagnosis and tests.
  TCheckSchedulerThread* Scheduler() {
    TLockGuard g(Lock_);
    return Scheduler_.get();
  }

  // One snapshot per host in list order, taken under the lock: only hosts that pass the tag filter when
  // FilterByTags, and only hosts of Group (or of unknown status, which belong to every group) unless Group
  // is sgAll.
  THostSnapshotList GetSnapshots(bool FilterByTags, TStatusGroup Group);

  // Statistics. The hosts' buckets are copied and reset under the lock, then added to the rows of
  // PING_STATS_HOURLY and PING_STATS_MINUTE in one transaction without it. When the database refuses the
  // write (busy, failing), the copies are kept and written with the next flush, and ESQLiteException is
  // raised. Copies of hosts deleted meanwhile are dropped.
  void FlushStats();
  // Deletes hourly rows older than DATA_RETENTION_DAYS (default 7; 0 or less keeps them for ever) and minute
  // rows older than that or 7 days, whichever is less. Not a transaction. Raises ESQLiteException.
  void RunRetention();
  // FlushStats, then RunRetention when it has not run yet or ran an hour ago or longer.
  void FlushAndPrune();
  // FlushAndPrune on the statistics writer thread (made on first use), so that the caller (the main
  // window's 60-second timer) never waits for the database, which another process may hold for the whole
  // busy time-out. Returns at once. A refused write is written to standard error and its bucket copies are
  // kept for the next flush. Take the lock neither for this nor while waiting for the writer.
  void FlushInBackground();
  // Waits until every flush asked of the writer so far has ended (shutdown, tests).
  void WaitForStatsWriter();
  // The rows of HostID with From <= start < To, oldest first, as parallel lists: the average (halves
  // rounded to even; -1 without a successful sample), the start, the loss (%), the minimum and maximum (-1
  // without a successful sample). True when there was at least one row. Raises ESQLiteException.
  bool QueryHourlyStats(int32_t HostID, TDateTime From, TDateTime To, std::vector<int32_t>& Avg,
                        std::vector<TDateTime>& Times, std::vector<double>& Loss, std::vector<int32_t>& Min,
                        std::vector<int32_t>& Max);
  bool QueryMinuteStats(int32_t HostID, TDateTime From, TDateTime To, std::vector<int32_t>& Avg,
                        std::vector<TDateTime>& Times, std::vector<double>& Loss, std::vector<int32_t>& Min,
                        std::vector<int32_t>& Max);
  // When retention last ran; 0 when never.
  TDateTime LastRetentionRun();

  // Makes the ping provider of each new thread; the platform's by default. Set before Start.
  std::function<std::unique_ptr<TPingProvider>()> ProviderFactory;
  // The clock of retention (its cut-offs and its hourly turn); Now() when empty.
  std::function<TDateTime()> Clock;

 private:
  void RebuildIndex() REQUIRES(Lock_);
  // Waits for the thread with the lock released completely (whatever the caller's depth), then takes it back.
  void ReapThread(std::unique_ptr<THostPingThread> Thread) REQUIRES(Lock_);
  TDateTime CurrentTime() const { return Clock ? Clock() : Now(); }
  // The host goes into GetSnapshots' list. Caller holds the lock.
  bool PassesSnapshotFilter(const THost& Host, bool FilterByTags, TStatusGroup Group) const REQUIRES(Lock_);
  // The caller holds the database lock and the transaction.
  void UpsertBuckets(const char* Table, const char* StartColumn, const std::vector<TBucketCopy>& List);
  bool QueryStats(const char* Table, const char* StartColumn, int32_t HostID, TDateTime From, TDateTime To,
                  std::vector<int32_t>& Avg, std::vector<TDateTime>& Times, std::vector<double>& Loss,
                  std::vector<int32_t>& Min, std::vector<int32_t>& Max);

  // The statistics writer; made on first use, freed before anything else in the destructor.
  std::unique_ptr<TStatsWriterThread> StatsWriter_ GUARDED_BY(StatsWriterLock_);
  TMutex StatsWriterLock_;
  TReentrantLock Lock_;
  std::vector<std::unique_ptr<THost>> Hosts_ GUARDED_BY(Lock_);
  std::unordered_map<int32_t, THost*> ByID_ GUARDED_BY(Lock_);  // the first host of each non-zero ID
  std::unordered_map<int32_t, std::unique_ptr<THostPingThread>> Threads_ GUARDED_BY(Lock_);
  std::unique_ptr<TCheckSchedulerThread> Scheduler_ GUARDED_BY(Lock_);
  bool Running_ GUARDED_BY(Lock_) = false;
  std::vector<int32_t> TagFilter_ GUARDED_BY(Lock_);
  TDateTime LastRetentionRun_ GUARDED_BY(Lock_) = 0;
  // Bucket copies of flushes the database refused, written with the next flush.
  std::vector<TBucketCopy> UnwrittenHours_ GUARDED_BY(Lock_);
  std::vector<TBucketCopy> UnwrittenMinutes_ GUARDED_BY(Lock_);
};

// The maximum number of tags of one host.
constexpr size_t kMaxHostTags = 8;

// The process-wide manager, made on first use; FreeHostManager stops and frees it.
THostManager& GetHostManager();
void FreeHostManager();

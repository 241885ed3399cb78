// The statistics rows of the hosts: bucket copies on their way to the database and the series read back.
//
// Every minute the host manager copies the hosts' hour and minute buckets under its lock and adds them to
// the rows of PING_STATS_HOURLY and PING_STATS_MINUTE (one row per host and start; each flush adds its piece
// to the row). A flush the database refuses keeps its copies and adds them with the next flush.
#pragma once

#include "base/date_time.h"
#include "core/host.h"
#include "core/thread.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

class THostManager;

struct TBucketCopy {
  int32_t HostID = 0;
  THourlyBucket Bucket;
};

// Adds the samples of From to Into (counts and sum added, smaller minimum, larger maximum).
void MergeBucket(THourlyBucket& Into, const THourlyBucket& From);

// Adds List to Into, one entry per host and bucket start: a bucket of a host and start already in Into is
// merged into that entry.
void MergeBucketCopies(std::vector<TBucketCopy>& Into, const std::vector<TBucketCopy>& List);

// The thread that runs THostManager::FlushAndPrune when asked (THostManager::FlushInBackground), off the
// caller's path. Requests that come while a flush runs are served by one more flush after it.
class TStatsWriterThread : public TWaitableThread {
 public:
  explicit TStatsWriterThread(THostManager& Manager);
  ~TStatsWriterThread() override;

  // Asks for one more flush; returns at once.
  void Request();
  // Waits until every flush asked so far has ended.
  void WaitIdle();

 protected:
  void Run() override;

 private:
  THostManager& Manager_;
  std::mutex M_;
  std::condition_variable Cv_;
  uint64_t Requested_ = 0;  // guarded by M_
  uint64_t Done_ = 0;       // guarded by M_
};

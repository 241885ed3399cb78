// The statistics of the hosts: flushing their buckets, retention and the history queries.
#include "core/host_stats.h"

#include "base/log.h"
#include "core/host_manager.h"
#include "core/settings.h"
#include "core/storage.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <utility>

// Moves the hosts' in-memory sample buckets into the hourly and minute tables, prunes old rows and
// reads ranges back as series. A background thread counts requests and runs flush and retention
// together, so several requests made during one flush cost one more. A flush copies buckets under
// the manager lock, releases it, then writes all copies in one transaction; if that fails, the
// copies are merged into the unwritten lists that the next flush takes first. Rows grow by
// addition, so each copied piece must reach the database exactly once.
void MergeBucket(THourlyBucket& Into, const THourlyBucket& From) {
  Into.SampleCount += From.SampleCount;
  Into.SuccessCount += From.SuccessCount;
  Into.LatencySum += From.LatencySum;
  Into.LatencyMin = std::min(Into.LatencyMin, From.LatencyMin);
  Into.LatencyMax = std::max(Into.LatencyMax, From.LatencyMax);
  Into.HasData = Into.HasData || From.HasData;
}

void MergeBucketCopies(std::vector<TBucketCopy>& Into, const std::vector<TBucketCopy>& List) {
  if (List.empty()) return;
  // Holds positions rather than pointers, because push_back may move the elements of Into.
  std::map<std::pair<int32_t, TDateTime>, size_t> index;
  for (size_t i = 0; i < Into.size(); ++i)
    index.emplace(std::make_pair(Into[i].HostID, Into[i].Bucket.BucketStart), i);
  for (const TBucketCopy& c : List) {
    // Into.size() is where a new entry lands, so later duplicates within List find it too: 5 and 7
    // samples of one host and start become one entry of 12.
    const auto [it, added] = index.emplace(std::make_pair(c.HostID, c.Bucket.BucketStart), Into.size());
    if (added)
      Into.push_back(c);
    else
      MergeBucket(Into[it->second].Bucket, c.Bucket);
  }
}

void THostManager::FlushStats() {
  std::vector<TBucketCopy> hours;
  std::vector<TBucketCopy> minutes;
  {
    TLockGuard g(Lock_);
    // The locals start empty, so the swap leaves the kept lists empty and a concurrent flush
    // cannot write the same pieces again.
    hours.swap(UnwrittenHours_);
    minutes.swap(UnwrittenMinutes_);
    // The rows of a deleted host went with it; its kept pieces have nowhere to go.
    const auto gone = [this](const TBucketCopy& c) REQUIRES(Lock_) { return FindByID(c.HostID) == nullptr; };
    std::erase_if(hours, gone);
    std::erase_if(minutes, gone);
    for (const auto& p : Hosts_) {
      THost& h = *p;
      // A host without a row (its save failed) cannot own statistics rows yet; its buckets wait.
      if (h.ID == 0 || !h.HasPendingStats()) continue;
      THourlyBucket b;
      // A host adds up to two pieces per table: the bucket still filling and a completed one.
      // Writing a partial hour is fine, since later pieces add to the same row.
      if (h.HourBucket.HasData) hours.push_back({h.ID, h.HourBucket});
      if (h.GetCompletedHour(b)) hours.push_back({h.ID, b});
      if (h.MinuteBucket.HasData) minutes.push_back({h.ID, h.MinuteBucket});
      if (h.GetCompletedMinute(b)) minutes.push_back({h.ID, b});
      // Must stay under the same lock hold as the copying: a count left in a bucket after its copy
      // was taken would be added to the row twice.
      h.ResetBuckets();
    }
  }
  if (hours.empty() && minutes.empty()) return;
  try {
    TPulsarinDB& db = GetDatabase();
    TSQLiteLockGuard dbLock(db);
    // Both tables share one transaction because the handler keeps both lists: hours committed
    // before a failure in the minutes would be added again by the next flush.
    TSQLiteTransaction transaction(db);
    UpsertBuckets("PING_STATS_HOURLY", "HOUR_START", hours);
    UpsertBuckets("PING_STATS_MINUTE", "MINUTE_START", minutes);
    transaction.Commit();
  } catch (...) {
    // Rolled back and the database lock released by now: keep the pieces for the next flush, one entry per
    // host and start however long the database stays unwritable. They are merged before the manager lock
    // is taken again; another flush may have kept pieces of its own meanwhile.
    std::vector<TBucketCopy> keepHours;
    std::vector<TBucketCopy> keepMinutes;
    MergeBucketCopies(keepHours, hours);
    MergeBucketCopies(keepMinutes, minutes);
    TLockGuard g(Lock_);
    MergeBucketCopies(keepHours, UnwrittenHours_);
    MergeBucketCopies(keepMinutes, UnwrittenMinutes_);
    // The kept lists are already merged into the new ones, so the old contents can go with the
    // locals.
    UnwrittenHours_.swap(keepHours);
    UnwrittenMinutes_.swap(keepMinutes);
    // The caller must see the failure: FlushAndPrune then skips retention, and the writer thread
    // logs it.
    throw;
  }
}

// Adds each piece to its row or creates the row. The caller holds the database lock and the
// transaction. Table and column names are joined into the SQL, as names cannot be bound, so pass
// only fixed literals.
void THostManager::UpsertBuckets(const char* Table, const char* StartColumn,
                                 const std::vector<TBucketCopy>& List) {
  if (List.empty()) return;
  const std::string table = Table;
  const std::string column = StartColumn;
  TPulsarinDB& db = GetDatabase();
  // SQLite's two-argument MIN and MAX return null if either side is null, hence each side falls
  // back to the other. A row with 60 samples and minimum 12 that gets 10 samples with minimum 9
  // becomes 70 and 9.
  db.Prepare("INSERT INTO " + table + " (HOST_ID, " + column +
             ", SAMPLE_COUNT, SUCCESS_COUNT, LATENCY_SUM, LATENCY_MIN, LATENCY_MAX) VALUES (:HOST_ID, "
             ":BUCKET_START, :SAMPLE_COUNT, :SUCCESS_COUNT, :LATENCY_SUM, :LATENCY_MIN, :LATENCY_MAX) ON "
             "CONFLICT(HOST_ID, " +
             column +
             ") DO UPDATE SET SAMPLE_COUNT = SAMPLE_COUNT + :SAMPLE_COUNT, SUCCESS_COUNT = SUCCESS_COUNT + "
             ":SUCCESS_COUNT, LATENCY_SUM = COALESCE(LATENCY_SUM, 0) + COALESCE(:LATENCY_SUM, 0), "
             "LATENCY_MIN = MIN(COALESCE(LATENCY_MIN, :LATENCY_MIN), COALESCE(:LATENCY_MIN, LATENCY_MIN)), "
             "LATENCY_MAX = MAX(COALESCE(LATENCY_MAX, :LATENCY_MAX), COALESCE(:LATENCY_MAX, LATENCY_MAX))");
  TSQLiteQueryGuard query(db);
  for (const TBucketCopy& c : List) {
    const THourlyBucket& b = c.Bucket;
    db.BindInt("HOST_ID", c.HostID);
    db.BindText("BUCKET_START", DateTimeToText(b.BucketStart));
    db.BindInt("SAMPLE_COUNT", b.SampleCount);
    db.BindInt("SUCCESS_COUNT", b.SuccessCount);
    // Without a success there is no latency to store; null keeps the bucket's initial minimum and
    // maximum out of the row.
    if (b.SuccessCount < 1) {
      db.BindNull("LATENCY_SUM");
      db.BindNull("LATENCY_MIN");
      db.BindNull("LATENCY_MAX");
    } else {
      db.BindInt64("LATENCY_SUM", b.LatencySum);
      db.BindInt("LATENCY_MIN", b.LatencyMin);
      db.BindInt("LATENCY_MAX", b.LatencyMax);
    }
    db.Execute();
  }
}

void THostManager::RunRetention() {
  const int days = GetSettingsManager().ReadInteger(ksDataRetentionDays);
  // Minute rows stay at most a week: a setting of 30 gives 7 days, 3 gives 3, and 0, which keeps
  // hourly rows without limit, still gives 7.
  const int minuteDays = days < 1 ? 7 : std::min(days, 7);
  const TDateTime now = CurrentTime();
  // Nothing is older than the first year a date text can hold.
  const TDateTime earliest = EncodeDateTime(1, 1, 1);
  TPulsarinDB& db = GetDatabase();
  TSQLiteLockGuard dbLock(db);
  if (days >= 1 && now - days >= earliest) {
    db.Prepare("DELETE FROM PING_STATS_HOURLY WHERE HOUR_START < :CUTOFF");
    TSQLiteQueryGuard query(db);
    db.BindText("CUTOFF", DateTimeToText(now - days));
    db.Execute();
  }
  db.Prepare("DELETE FROM PING_STATS_MINUTE WHERE MINUTE_START < :CUTOFF");
  TSQLiteQueryGuard query(db);
  db.BindText("CUTOFF", DateTimeToText(now - minuteDays));
  db.Execute();
}

void THostManager::FlushAndPrune() {
  FlushStats();
  const TDateTime now = CurrentTime();
  const TDateTime last = LastRetentionRun();
  // Half a millisecond of slack, so that a run exactly one hour later is not lost to rounding; a clock set
  // back runs it at once rather than hours late.
  if (last == 0 || now - last >= kOneHour - 0.5 / kMSecsPerDay || now < last) {
    // Runs without the manager lock, which is taken only to record the time. If it throws, the
    // time is not recorded and the next flush tries again.
    RunRetention();
    TLockGuard g(Lock_);
    LastRetentionRun_ = now;
  }
}

void THostManager::FlushInBackground() {
  TStatsWriterThread* writer;
  {
    TLockGuard g(StatsWriterLock_);
    if (!StatsWriter_) {
      auto w = std::make_unique<TStatsWriterThread>(*this);
      if (!w->Start()) {
        // No thread to be had: the flush runs here rather than not at all.
        LogError("statistics", "the statistics writer thread could not be started");
        // Runs under StatsWriterLock_, so other callers wait, and an exception goes to the caller.
        // StatsWriter_ stays empty, so the next call tries to start a thread again.
        FlushAndPrune();
        return;
      }
      StatsWriter_ = std::move(w);
    }
    writer = StatsWriter_.get();
  }
  writer->Request();
}

// Keeps StatsWriterLock_ while waiting, so FlushInBackground blocks until the writer is idle.
void THostManager::WaitForStatsWriter() {
  TLockGuard g(StatsWriterLock_);
  if (StatsWriter_) StatsWriter_->WaitIdle();
}

TStatsWriterThread::TStatsWriterThread(THostManager& Manager)
    : TWaitableThread("statistics"), Manager_(Manager) {}

// The thread has to end here, before M_ and Cv_, which Run uses, are destroyed.
TStatsWriterThread::~TStatsWriterThread() { TerminateAndWait(); }

void TStatsWriterThread::Request() {
  {
    std::lock_guard g(M_);
    ++Requested_;
  }
  WakeEvent.SetEvent();
}

void TStatsWriterThread::WaitIdle() {
  std::unique_lock g(M_);
  // Requested_ is read anew at each wake-up, so requests made meanwhile prolong the wait;
  // Finished() ends it when the thread is gone.
  Cv_.wait(g, [this] { return Done_ >= Requested_ || Finished(); });
}

void TStatsWriterThread::Run() {
  while (!Terminated()) {
    uint64_t target;
    {
      std::lock_guard g(M_);
      // Taken before the flush: if two requests arrive while the first is served, Done_ becomes 1
      // and the next round covers both with target 3.
      target = Requested_;
    }
    if (target > Done_) {
      try {
        Manager_.FlushAndPrune();
      } catch (const std::exception& e) {
        // The copies are kept by the manager and go with the next flush.
        LogError("statistics", std::string("the statistics could not be stored: ") + e.what());
      } catch (...) {
        LogError("statistics", "the statistics could not be stored");
      }
      {
        std::lock_guard g(M_);
        // Advances after a failed flush too, otherwise WaitIdle would hang while the database
        // refuses writes.
        Done_ = target;
      }
      Cv_.notify_all();
      continue;  // requests that came meanwhile
    }
    WakeEvent.WaitFor(-1);
  }
  std::lock_guard g(M_);
  // Releases waiters at termination, even for requests that no flush has served.
  Done_ = Requested_;
  Cv_.notify_all();
}

TDateTime THostManager::LastRetentionRun() {
  TLockGuard g(Lock_);
  return LastRetentionRun_;
}

bool THostManager::QueryHourlyStats(int32_t HostID, TDateTime From, TDateTime To, std::vector<int32_t>& Avg,
                                    std::vector<TDateTime>& Times, std::vector<double>& Loss,
                                    std::vector<int32_t>& Min, std::vector<int32_t>& Max) {
  return QueryStats("PING_STATS_HOURLY", "HOUR_START", HostID, From, To, Avg, Times, Loss, Min, Max);
}

bool THostManager::QueryMinuteStats(int32_t HostID, TDateTime From, TDateTime To, std::vector<int32_t>& Avg,
                                    std::vector<TDateTime>& Times, std::vector<double>& Loss,
                                    std::vector<int32_t>& Min, std::vector<int32_t>& Max) {
  return QueryStats("PING_STATS_MINUTE", "MINUTE_START", HostID, From, To, Avg, Times, Loss, Min, Max);
}

// Fills five parallel series, one entry per stored row, so a period without a row leaves a gap.
// The range includes From but not To, so adjoining ranges share no bucket. False means no rows.
bool THostManager::QueryStats(const char* Table, const char* StartColumn, int32_t HostID, TDateTime From,
                              TDateTime To, std::vector<int32_t>& Avg, std::vector<TDateTime>& Times,
                              std::vector<double>& Loss, std::vector<int32_t>& Min,
                              std::vector<int32_t>& Max) {
  Avg.clear();
  Times.clear();
  Loss.clear();
  Min.clear();
  Max.clear();
  const std::string column = StartColumn;
  TPulsarinDB& db = GetDatabase();
  TSQLiteLockGuard dbLock(db);
  db.Prepare("SELECT " + column +
             ", SAMPLE_COUNT, SUCCESS_COUNT, LATENCY_SUM, COALESCE(LATENCY_MIN, -1) AS LATENCY_MIN, "
             "COALESCE(LATENCY_MAX, -1) AS LATENCY_MAX FROM " +
             std::string(Table) + " WHERE HOST_ID = :HOST_ID AND " + column + " >= :START AND " + column +
             " < :END ORDER BY " + column);
  TSQLiteQueryGuard query(db);
  db.BindInt("HOST_ID", HostID);
  db.BindText("START", DateTimeToText(From));
  db.BindText("END", DateTimeToText(To));
  const int startIndex = db.ColumnIndex(column);
  const int sampleIndex = db.ColumnIndex("SAMPLE_COUNT");
  const int successIndex = db.ColumnIndex("SUCCESS_COUNT");
  const int sumIndex = db.ColumnIndex("LATENCY_SUM");
  const int minIndex = db.ColumnIndex("LATENCY_MIN");
  const int maxIndex = db.ColumnIndex("LATENCY_MAX");
  while (db.Step()) {
    Times.push_back(db.GetDateTime(startIndex));
    const int64_t samples = db.GetInt64(sampleIndex);
    const int64_t successes = db.GetInt64(successIndex);
    // The sum may be null here; -1 marks a missing average, as it does for minimum and maximum.
    if (successes < 1) {
      Avg.push_back(-1);
    } else {
      // Halves go to the even neighbour (the default rounding mode).
      const double avg =
          std::nearbyint(static_cast<double>(db.GetInt64(sumIndex)) / static_cast<double>(successes));
      // Clamped first, because converting an out-of-range double to an integer is undefined.
      Avg.push_back(static_cast<int32_t>(std::clamp(avg, -2147483648.0, 2147483647.0)));
    }
    Min.push_back(db.GetInt(minIndex));
    Max.push_back(db.GetInt(maxIndex));
    // Loss in percent: 57 successes of 60 samples give 5.0, and a row without samples counts as
    // fully lost.
    Loss.push_back(samples < 1
                       ? 100.0
                       : static_cast<double>(samples - successes) / static_cast<double>(samples) * 100.0);
  }
  return !Times.empty();
}

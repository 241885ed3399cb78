// THost: one monitored target, its live ping results, rolling statistics, status and statistics buckets.
//
// Hosts are owned by the host manager; every field of a live host is read and written only while the caller
// holds the host-manager lock. The live history keeps at most MaxResults compact samples in chunks that
// snapshots share (core/host_history.h); adding a result and recomputing the statistics of the newest 30
// results cost O(30), whatever the history holds.
//
// Invariants after every AddResult: ResultCount() <= MaxResults; AvgLatency, PacketLoss, Jitter and Status
// describe the newest 30 results (the window). A threshold of 0 or below means the global setting applies.
#pragma once

#include "base/date_time.h"
#include "core/host_check.h"
#include "core/host_history.h"
#include "core/types.h"

#include <cstdint>
#include <string>
#include <vector>

// One echo result.
struct TPingResult {
  // Time is the local time at which the result was made.
  TPingResult(int32_t Latency, bool Success, int32_t TTL, TDateTime Time = Now())
      : Time(Time), Latency(Latency), Success(Success), TTL(TTL) {}
  TDateTime Time;
  int32_t Latency;  // whole milliseconds; -1 for a lost or unresolved probe
  bool Success;
  int32_t TTL;  // 0 when there was no reply
};

// The aggregate of the samples of one hour or one minute.
struct THourlyBucket {
  TDateTime BucketStart = 0;
  int32_t SampleCount = 0;
  int32_t SuccessCount = 0;
  int64_t LatencySum = 0;  // over the successful samples
  int32_t LatencyMin = 2147483647;
  int32_t LatencyMax = 0;
  bool HasData = false;
};

void InitBucket(THourlyBucket& Bucket, TDateTime Start);
void AddBucketSample(THourlyBucket& Bucket, bool Success, int32_t Latency);

// The start of the hour and of the minute that a time lies in.
TDateTime HourStartOf(TDateTime Time);
TDateTime MinuteStartOf(TDateTime Time);

// The number of newest results the statistics and the status describe.
constexpr int kStatsWindow = 30;
constexpr int kDefaultMaxResults = 3600;
// The longest target and display name of a host, in characters: what the host dialog accepts and what a
// host import or a configuration import takes.
constexpr size_t kMaxHostAddressLength = 255;
constexpr size_t kMaxHostNameLength = 255;

// The three threshold settings, read once for many hosts.
struct TThresholdSettings {
  int32_t Good = 50;       // THRESHOLD_GOOD
  int32_t Degraded = 200;  // THRESHOLD_DEGRADED
  int32_t Critical = 500;  // THRESHOLD_CRITICAL
  static TThresholdSettings Read();
};

class THost {
 public:
  // The buckets start at the hour and minute of CreatedAt.
  explicit THost(TDateTime CreatedAt = Now());

  // Configuration, as stored in table HOST.
  int32_t ID = 0;
  std::string Address;
  std::string DisplayName;
  bool Enabled = true;
  int32_t SortOrder = 0;
  TDateTime CreatedAt = 0;
  bool UseCustomSettings = false;
  int32_t ThresholdGood = 0;
  int32_t ThresholdDegraded = 0;
  int32_t ThresholdCritical = 0;

  // Derived state.
  THostStatus Status = hsUnknown;
  std::string ResolvedAddress;  // kept by the ping thread; empty until resolved
  TDateTime ResolvedAt = 0;
  bool Unresolved = false;
  TDateTime LastPingTime = 0;
  int32_t LastLatency = -1;
  int32_t AvgLatency = -1;
  double PacketLoss = 0;
  int32_t Jitter = 0;
  bool Paused = false;
  THostChecks Checks;  // the extra probes, stored as EXTRA_CHECKS
  // The last failure of this host's ping thread that was not a network condition (empty when none); the
  // thread reports it and carries on.
  std::string LastError;

  int32_t MaxResults = kDefaultMaxResults;

  THourlyBucket HourBucket;
  THourlyBucket CompletedHour;
  bool HourPending = false;
  THourlyBucket MinuteBucket;
  THourlyBucket CompletedMinute;
  bool MinutePending = false;

  std::vector<int32_t> TagIDs;  // at most 8 (the host manager keeps the limit)

  // The effective thresholds: the host's own when UseCustomSettings and above 0, else the settings
  // THRESHOLD_GOOD (50), THRESHOLD_DEGRADED (200), THRESHOLD_CRITICAL (500), read on every call.
  int32_t GetGoodThreshold() const;
  int32_t GetDegradedThreshold() const;
  int32_t GetCriticalThreshold() const;
  // The same with the settings as read by the caller.
  int32_t GoodThresholdWith(const TThresholdSettings& S) const;
  int32_t DegradedThresholdWith(const TThresholdSettings& S) const;
  int32_t CriticalThresholdWith(const TThresholdSettings& S) const;

  // Appends a result (the oldest drops out beyond MaxResults), feeds the buckets and recalculates.
  // With Settings, the good threshold comes from the settings as the caller read them (the ping threads
  // read them once per cycle, outside the manager lock); else it is read here.
  void AddResult(const TPingResult& R, const TThresholdSettings* Settings = nullptr);
  // Average, loss, jitter, then status.
  void Recalc(const TThresholdSettings* Settings = nullptr);
  // Results decide (loss, then the average against the good threshold); a confirmed failing probe makes a
  // host degraded, never offline: degraded in place of online, and in place of unknown before any result.
  void UpdateStatus(const TThresholdSettings* Settings = nullptr);
  // Stores a probe's result in the probe it names (nothing when there is none), counts its consecutive
  // failures and decides the status again.
  void UpdateCheckResult(const TCheckProbeResult& R);

  int32_t ResultCount() const { return History_.Count(); }
  // Result I, 0 being the oldest held.
  TPingResult Result(int32_t I) const;
  // The newest min(MaxCount, ResultCount()) results, oldest first; a failed result gives latency -1.
  void GetHistory(int32_t MaxCount, std::vector<int32_t>& Latencies, std::vector<TDateTime>& Times) const;
  // The history as a snapshot keeps it: shares what is already complete, copies the rest.
  THistoryView HistoryView() const { return History_.View(); }

  bool HasPendingStats() const;
  void GetHourBucket(THourlyBucket& B) const { B = HourBucket; }
  void GetMinuteBucket(THourlyBucket& B) const { B = MinuteBucket; }
  // Copies the completed bucket and returns true when it is pending; else leaves B untouched.
  bool GetCompletedHour(THourlyBucket& B) const;
  bool GetCompletedMinute(THourlyBucket& B) const;
  // Both current buckets start again at their own BucketStart; both pending flags are cleared.
  void ResetBuckets();

  // Bytes held by the result history (for measurements).
  size_t HistoryBytes() const { return History_.Bytes(); }
  // Results added since the host was made, and how many of them failed (for measurements).
  int64_t TotalResults() const { return TotalResults_; }
  int64_t TotalLost() const { return TotalLost_; }

 private:
  THostHistory History_{kDefaultMaxResults};
  int64_t TotalResults_ = 0;
  int64_t TotalLost_ = 0;
};

// Host results, rolling statistics, status decision and statistics buckets.
#include "core/host.h"

#include "core/settings.h"

#include <algorithm>
#include <cstdlib>

void InitBucket(THourlyBucket& Bucket, TDateTime Start) {
  Bucket = THourlyBucket{};
  Bucket.BucketStart = Start;
}

void AddBucketSample(THourlyBucket& Bucket, bool Success, int32_t Latency) {
  ++Bucket.SampleCount;
  if (Success) {
    ++Bucket.SuccessCount;
    Bucket.LatencySum += Latency;
    Bucket.LatencyMin = std::min(Bucket.LatencyMin, Latency);
    Bucket.LatencyMax = std::max(Bucket.LatencyMax, Latency);
  }
  Bucket.HasData = true;
}

namespace {

// Adds a result to the open bucket; a result of a later period first closes the open bucket (it waits as the
// completed one when it holds samples) and opens a new one at Start.
void AddToBucket(THourlyBucket& Open, THourlyBucket& Completed, bool& Pending, TDateTime Start,
                 const TPingResult& R) {
  if (Start != Open.BucketStart) {
    Completed = Open;
    Pending = Open.HasData;
    InitBucket(Open, Start);
  }
  AddBucketSample(Open, R.Success, R.Latency);
}

}  // namespace

// Both starts come from one decoding of the time, so that a time rounded up to the next hour (or day) gives
// that hour on that day.
TDateTime HourStartOf(TDateTime Time) {
  const TDateTimeParts p = DecodeDateTime(Time);
  return EncodeDateTime(p.Year, p.Month, p.Day) + p.Hour / 24.0;
}

TDateTime MinuteStartOf(TDateTime Time) {
  const TDateTimeParts p = DecodeDateTime(Time);
  return EncodeDateTime(p.Year, p.Month, p.Day) + (p.Hour * 60 + p.Minute) / 1440.0;
}

THost::THost(TDateTime CreatedAt) : CreatedAt(CreatedAt) {
  InitBucket(HourBucket, HourStartOf(CreatedAt));
  InitBucket(MinuteBucket, MinuteStartOf(CreatedAt));
}

namespace {

int32_t Effective(bool Custom, int32_t Own, const char* Setting, int Default) {
  if (Custom && Own > 0) return Own;
  return GetSettingsManager().ReadInteger(Setting, Default);
}

}  // namespace

int32_t THost::GetGoodThreshold() const {
  return Effective(UseCustomSettings, ThresholdGood, "THRESHOLD_GOOD", 50);
}
int32_t THost::GetDegradedThreshold() const {
  return Effective(UseCustomSettings, ThresholdDegraded, "THRESHOLD_DEGRADED", 200);
}
int32_t THost::GetCriticalThreshold() const {
  return Effective(UseCustomSettings, ThresholdCritical, "THRESHOLD_CRITICAL", 500);
}

const THost::TSample& THost::At(int32_t I) const { return Ring_[static_cast<size_t>((Head_ + I) % Count_)]; }

TPingResult THost::Result(int32_t I) const {
  const TSample& s = At(I);
  return TPingResult(s.Latency, s.Success, s.TTL, s.Time);
}

void THost::TrimToMax() {
  const int32_t max = std::max(MaxResults, 0);
  const bool shrunk = Count_ > max;
  const bool grownAfterWrap = Head_ != 0 && Count_ < max;
  if (!shrunk && !grownAfterWrap) return;
  // Lay the newest samples out oldest first again, so that the ring can grow or wrap at the new size.
  const int32_t keep = std::min(Count_, max);
  std::vector<TSample> r;
  r.reserve(static_cast<size_t>(keep));
  for (int32_t i = Count_ - keep; i < Count_; ++i) r.push_back(At(i));
  Ring_ = std::move(r);
  Head_ = 0;
  Count_ = keep;
}

void THost::Append(const TPingResult& R) {
  TrimToMax();
  if (MaxResults <= 0) return;
  const TSample s{R.Time, R.Latency, static_cast<uint8_t>(std::clamp(R.TTL, 0, 255)), R.Success};
  if (Count_ < MaxResults) {
    if (Ring_.capacity() == Ring_.size())
      Ring_.reserve(
          std::min<size_t>(static_cast<size_t>(MaxResults), std::max<size_t>(64, Ring_.size() * 2)));
    Ring_.push_back(s);
    ++Count_;
  } else {
    Ring_[static_cast<size_t>(Head_)] = s;
    Head_ = (Head_ + 1) % Count_;
  }
}

void THost::AddResult(const TPingResult& R) {
  Append(R);
  LastPingTime = R.Time;
  LastLatency = R.Latency;

  AddToBucket(HourBucket, CompletedHour, HourPending, HourStartOf(R.Time), R);
  AddToBucket(MinuteBucket, CompletedMinute, MinutePending, MinuteStartOf(R.Time), R);

  Recalc();
}

void THost::Recalc() {
  const int32_t n = std::min(Count_, kStatsWindow);
  const int32_t first = Count_ - n;
  int64_t sum = 0;
  int32_t ok = 0, failed = 0;
  int64_t jitterSum = 0;
  int32_t jitterCount = 0;
  bool havePrev = false;
  int32_t prev = 0;
  for (int32_t i = first; i < Count_; ++i) {
    const TSample& s = At(i);
    if (s.Success) {
      sum += s.Latency;
      ++ok;
    } else {
      ++failed;
    }
    // Failed results between two successes do not break the chain.
    if (s.Success && s.Latency >= 0) {
      if (havePrev) {
        jitterSum += std::llabs(static_cast<int64_t>(s.Latency) - prev);
        ++jitterCount;
      }
      prev = s.Latency;
      havePrev = true;
    }
  }
  AvgLatency = ok > 0 ? static_cast<int32_t>(sum / ok) : -1;
  PacketLoss = n > 0 ? static_cast<double>(failed) / n * 100 : 0;
  Jitter = Count_ >= 2 && jitterCount > 0 ? static_cast<int32_t>(jitterSum / jitterCount) : 0;
  UpdateStatus();
}

void THost::UpdateStatus() {
  const bool checksFailing = Checks.AnyConfirmedFailing();
  if (Count_ == 0) {
    Status = checksFailing ? hsDegraded : hsUnknown;
    return;
  }
  THostStatus s;
  if (PacketLoss >= 10)
    s = hsOffline;
  else if (PacketLoss >= 2)
    s = hsDegraded;
  else if (AvgLatency > GetGoodThreshold())
    s = hsDegraded;
  else
    s = hsOnline;
  if (s == hsOnline && checksFailing) s = hsDegraded;
  Status = s;
}

void THost::UpdateCheckResult(const TCheckProbeResult& R) {
  THostCheck* c = Checks.Find(R.CheckID);
  if (!c) return;
  c->LastOutcome = R.Outcome;
  c->LastStatusCode = R.StatusCode;
  c->ConsecutiveFailures = c->IsFailing() ? c->ConsecutiveFailures + 1 : 0;
  UpdateStatus();
}

void THost::GetHistory(int32_t MaxCount, std::vector<int32_t>& Latencies,
                       std::vector<TDateTime>& Times) const {
  const int32_t n = std::clamp(MaxCount, 0, Count_);
  // Written in place, so that lists that already have the size (the refresh tick sizes them before it takes
  // the manager lock) are neither reallocated nor cleared first.
  Latencies.resize(static_cast<size_t>(n));
  Times.resize(static_cast<size_t>(n));
  if (n == 0) return;
  int32_t pos = (Head_ + Count_ - n) % Count_;  // the ring slot of the oldest result wanted
  for (size_t k = 0; k < static_cast<size_t>(n); ++k) {
    const TSample& s = Ring_[static_cast<size_t>(pos)];
    Latencies[k] = s.Success ? s.Latency : -1;
    Times[k] = s.Time;
    if (++pos == Count_) pos = 0;
  }
}

bool THost::HasPendingStats() const {
  return HourBucket.HasData || HourPending || MinuteBucket.HasData || MinutePending;
}

bool THost::GetCompletedHour(THourlyBucket& B) const {
  if (!HourPending) return false;
  B = CompletedHour;
  return true;
}

bool THost::GetCompletedMinute(THourlyBucket& B) const {
  if (!MinutePending) return false;
  B = CompletedMinute;
  return true;
}

void THost::ResetBuckets() {
  InitBucket(HourBucket, HourBucket.BucketStart);
  InitBucket(MinuteBucket, MinuteBucket.BucketStart);
  HourPending = false;
  MinutePending = false;
}

// Host results, rolling statistics, status decision and statistics buckets.
#include "core/host.h"

#include "core/settings.h"

#include <algorithm>
#include <cstdlib>

// Turns ping results into a host's history, rolling figures, status and hour and minute buckets.
// AddResult is the way in: it appends to the history, feeds both buckets, then calls Recalc, which
// works out the figures from the newest results and ends in UpdateStatus. Probe outcomes enter
// through UpdateCheckResult and affect the status but no ping figure. Finished buckets wait to be
// read until ResetBuckets clears them.
void InitBucket(THourlyBucket& Bucket, TDateTime Start) {
  Bucket = THourlyBucket{};
  Bucket.BucketStart = Start;
}

// A failure counts as a sample but leaves the latency fields alone, so LatencySum goes with
// SuccessCount, not with SampleCount.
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
  // Comparing floating-point times exactly works because both sides come from the same HourStartOf
  // or MinuteStartOf arithmetic.
  if (Start != Open.BucketStart) {
    // There is one completed slot: closing a period overwrites it, and closing an empty one clears
    // Pending, so a completed bucket must be read before the next period closes.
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
  // The time is a fraction of a day: 14:37 adds (14 * 60 + 37) / 1440 = 877 / 1440.
  return EncodeDateTime(p.Year, p.Month, p.Day) + (p.Hour * 60 + p.Minute) / 1440.0;
}

THost::THost(TDateTime CreatedAt) : CreatedAt(CreatedAt) {
  InitBucket(HourBucket, HourStartOf(CreatedAt));
  InitBucket(MinuteBucket, MinuteStartOf(CreatedAt));
}

namespace {

// A host's own value of zero or less counts as not set and falls back to the global setting, even
// with custom settings on.
int32_t Effective(bool Custom, int32_t Own, TSettingKey Setting) {
  if (Custom && Own > 0) return Own;
  return GetSettingsManager().ReadInteger(Setting);
}

}  // namespace

// A snapshot of the global thresholds; given to AddResult, it spares UpdateStatus the settings
// read.
TThresholdSettings TThresholdSettings::Read() {
  TSettingsManager& s = GetSettingsManager();
  TThresholdSettings t;
  t.Good = s.ReadInteger(ksThresholdGood);
  t.Degraded = s.ReadInteger(ksThresholdDegraded);
  t.Critical = s.ReadInteger(ksThresholdCritical);
  return t;
}

int32_t THost::GetGoodThreshold() const {
  return Effective(UseCustomSettings, ThresholdGood, ksThresholdGood);
}
int32_t THost::GetDegradedThreshold() const {
  return Effective(UseCustomSettings, ThresholdDegraded, ksThresholdDegraded);
}
int32_t THost::GetCriticalThreshold() const {
  return Effective(UseCustomSettings, ThresholdCritical, ksThresholdCritical);
}
// The three With variants follow the same rule as Effective, with the fallback taken from S; the
// two must stay in step.
int32_t THost::GoodThresholdWith(const TThresholdSettings& S) const {
  return UseCustomSettings && ThresholdGood > 0 ? ThresholdGood : S.Good;
}
int32_t THost::DegradedThresholdWith(const TThresholdSettings& S) const {
  return UseCustomSettings && ThresholdDegraded > 0 ? ThresholdDegraded : S.Degraded;
}
int32_t THost::CriticalThresholdWith(const TThresholdSettings& S) const {
  return UseCustomSettings && ThresholdCritical > 0 ? ThresholdCritical : S.Critical;
}

TPingResult THost::Result(int32_t I) const {
  const THistorySample s = History_.At(I);
  return TPingResult(s.Latency, s.Success, s.TTL, s.Time);
}

void THost::AddResult(const TPingResult& R, const TThresholdSettings* Settings) {
  // MaxResults is a plain field: a changed value applies from the next result on.
  if (History_.Capacity() != MaxResults) History_.SetCapacity(MaxResults);
  History_.Append(R.Time, R.Latency, R.Success, R.TTL);
  // These totals keep counting when the history drops old results, so they can exceed its count.
  ++TotalResults_;
  if (!R.Success) ++TotalLost_;
  LastPingTime = R.Time;
  LastLatency = R.Latency;

  AddToBucket(HourBucket, CompletedHour, HourPending, HourStartOf(R.Time), R);
  AddToBucket(MinuteBucket, CompletedMinute, MinutePending, MinuteStartOf(R.Time), R);

  Recalc(Settings);
}

// Worked example for a window of 10, lost, 30, 20: the average is 60 / 3 = 20, the loss 1 / 4 = 25
// % and the jitter (20 + 10) / 2 = 15.
void THost::Recalc(const TThresholdSettings* Settings) {
  const int32_t count = History_.Count();
  const int32_t n = std::min(count, kStatsWindow);
  int64_t sum = 0;
  int32_t ok = 0, failed = 0;
  int64_t jitterSum = 0;
  int32_t jitterCount = 0;
  bool havePrev = false;
  int32_t prev = 0;
  History_.ForNewest(n, [&](int32_t Latency, bool Success) {
    if (Success) {
      sum += Latency;
      ++ok;
    } else {
      ++failed;
    }
    // Failed results between two successes do not break the chain.
    if (Success && Latency >= 0) {
      if (havePrev) {
        // Widened to 64 bits before subtracting, so that two distant values cannot overflow.
        jitterSum += std::llabs(static_cast<int64_t>(Latency) - prev);
        ++jitterCount;
      }
      prev = Latency;
      havePrev = true;
    }
  });
  // -1 marks a window without a success; its loss is then 100 %, so the status never depends on
  // this value.
  AvgLatency = ok > 0 ? static_cast<int32_t>(sum / ok) : -1;
  PacketLoss = n > 0 ? static_cast<double>(failed) / n * 100 : 0;
  Jitter = count >= 2 && jitterCount > 0 ? static_cast<int32_t>(jitterSum / jitterCount) : 0;
  UpdateStatus(Settings);
}

void THost::UpdateStatus(const TThresholdSettings* Settings) {
  const bool checksFailing = Checks.AnyConfirmedFailing();
  if (History_.Count() == 0) {
    Status = checksFailing ? hsDegraded : hsUnknown;
    return;
  }
  THostStatus s;
  // Loss is judged before latency: of 20 results, one lost is 5 % and degraded, two lost are 10 %
  // and offline, however fast the rest were.
  if (PacketLoss >= 10)
    s = hsOffline;
  else if (PacketLoss >= 2)
    s = hsDegraded;
  else if (AvgLatency > (Settings ? GoodThresholdWith(*Settings) : GetGoodThreshold()))
    s = hsDegraded;
  else
    s = hsOnline;
  // Failing checks only lower an online host to degraded; they never make it offline.
  if (s == hsOnline && checksFailing) s = hsDegraded;
  Status = s;
}

void THost::UpdateCheckResult(const TCheckProbeResult& R) {
  THostCheck* c = Checks.Find(R.CheckID);
  if (!c) return;
  c->LastOutcome = R.Outcome;
  c->LastStatusCode = R.StatusCode;
  // Counts failures in a row; one outcome that is not failing starts again from zero.
  c->ConsecutiveFailures = c->IsFailing() ? c->ConsecutiveFailures + 1 : 0;
  UpdateStatus();
}

void THost::GetHistory(int32_t MaxCount, std::vector<int32_t>& Latencies,
                       std::vector<TDateTime>& Times) const {
  const int32_t count = History_.Count();
  // A negative MaxCount gives nothing and a large one the whole history; with 100 held and 30
  // asked for, the copy starts at index 70.
  const int32_t n = std::clamp(MaxCount, 0, count);
  History_.View().Copy(count - n, n, &Latencies, &Times);
}

bool THost::HasPendingStats() const {
  return HourBucket.HasData || HourPending || MinuteBucket.HasData || MinutePending;
}

// Leaves B untouched when nothing is pending. Reading does not clear the flag, so the same bucket
// is returned until ResetBuckets or a later close.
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
  // The start is kept, so further results of the same period go into this bucket without closing
  // it first.
  InitBucket(HourBucket, HourBucket.BucketStart);
  InitBucket(MinuteBucket, MinuteBucket.BucketStart);
  HourPending = false;
  MinutePending = false;
}

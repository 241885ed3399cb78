// Tests of the host model: rolling statistics, status, history ring and statistics buckets.
#include "core/host.h"

#include "core/settings.h"
#include "tests/core/db_test_util.h"

#include <gtest/gtest.h>

namespace {

// Fixture for THost alone, without a manager. T moves on with each result and is never set back,
// so times rise strictly across all hosts of a test and T is always the time of the newest result.
class THostTest : public TCoreDBTest {
 protected:
  // A clock the test moves: every result is one second after the previous one.
  TDateTime T = EncodeDateTime(2026, 3, 14, 10, 0, 0);
  // A lost result gets latency -1 and TTL 0 whatever Latency says. Each call advances T, even if
  // the result is not used.
  TPingResult Next(int32_t Latency, bool Success = true) {
    T += kOneSecond;
    return TPingResult(Success ? Latency : -1, Success, Success ? 64 : 0, T);
  }
  // Adds results given as latencies, -1 meaning a lost one.
  void Feed(THost& H, std::initializer_list<int32_t> Latencies) {
    for (int32_t l : Latencies) H.AddResult(Next(l, l >= 0));
  }
};

TEST_F(THostTest, NewHost) {
  // Not on a full hour or minute, so the bucket starts below show the rounding down: 10:42:17
  // gives 10:00 for the hour and 10:42 for the minute.
  const TDateTime created = EncodeDateTime(2026, 3, 14, 10, 42, 17);
  THost h(created);
  EXPECT_EQ(h.Status, hsUnknown);
  EXPECT_EQ(h.AvgLatency, -1);
  EXPECT_EQ(h.LastLatency, -1);
  EXPECT_EQ(h.PacketLoss, 0);
  EXPECT_EQ(h.Jitter, 0);
  EXPECT_TRUE(h.Enabled);
  EXPECT_EQ(h.MaxResults, 3600);
  EXPECT_EQ(h.HourBucket.BucketStart, EncodeDateTime(2026, 3, 14, 10));
  EXPECT_EQ(h.MinuteBucket.BucketStart, EncodeDateTime(2026, 3, 14, 10, 42));
  // The largest 32-bit value marks a minimum not yet set, so the first success replaces it.
  EXPECT_EQ(h.HourBucket.LatencyMin, 2147483647);
  EXPECT_FALSE(h.HasPendingStats());
}

TEST_F(THostTest, StatisticsTable) {
  struct TCase {
    const char* Name;
    std::vector<int32_t> Latencies;  // -1: lost
    // Taken over the successes only, in whole numbers: 21 / 2 = 10, and 10 and 20 around a loss
    // give 15.
    int32_t Avg;
    double Loss;
    // Compares each success with the success before it, skipping losses: 10, lost, 20 gives 10.
    // With a single success there is no pair, and it stays 0.
    int32_t Jitter;
    THostStatus Status;
  } cases[] = {
      {"integer division", {10, 11}, 10, 0, 1, hsOnline},
      {"failures do not break the jitter chain", {10, -1, 20}, 15, 100.0 / 3, 10, hsOffline},
      {"one of five lost is 20 %", {5, 5, -1, 5, 5}, 5, 20, 0, hsOffline},
      {"single result has no jitter", {40}, 40, 0, 0, hsOnline},
      {"above the good threshold", {60, 60, 60}, 60, 0, 0, hsDegraded},
      {"at the good threshold", {50, 50}, 50, 0, 0, hsOnline},
      {"all lost", {-1, -1}, -1, 100, 0, hsOffline},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts with a new host, so no window or jitter carries over.
    THost h(T);
    for (int32_t l : c.Latencies) h.AddResult(Next(l, l >= 0));
    EXPECT_EQ(h.AvgLatency, c.Avg);
    EXPECT_DOUBLE_EQ(h.PacketLoss, c.Loss);
    EXPECT_EQ(h.Jitter, c.Jitter);
    EXPECT_EQ(h.Status, c.Status);
    // Unlike the average, this follows losses too and is -1 after one.
    EXPECT_EQ(h.LastLatency, c.Latencies.back());
    EXPECT_EQ(h.LastPingTime, T);
  }
}

TEST_F(THostTest, WindowOfThirtyDecidesTheStatus) {
  THost h(T);
  // 27 good, then 3 lost within the newest 30: 10 % loss, offline.
  for (int i = 0; i < 100; ++i) Feed(h, {20});
  for (int i = 0; i < 3; ++i) Feed(h, {-1});
  for (int i = 0; i < 27; ++i) Feed(h, {20});
  EXPECT_DOUBLE_EQ(h.PacketLoss, 10);
  EXPECT_EQ(h.Status, hsOffline);
  // One more good result pushes one failure out: 2 of 30 is 6.67 %, degraded.
  Feed(h, {20});
  EXPECT_EQ(h.Status, hsDegraded);
  // Two more results push out the last two losses.
  Feed(h, {20, 20});
  EXPECT_DOUBLE_EQ(h.PacketLoss, 0);
  EXPECT_EQ(h.Status, hsOnline);
  // One failure in 30 (3.33 %) is degraded.
  Feed(h, {-1});
  EXPECT_NEAR(h.PacketLoss, 100.0 / 30, 1e-9);
  EXPECT_EQ(h.Status, hsDegraded);
}

TEST_F(THostTest, ThresholdsFollowTheSettingsUnlessCustom) {
  THost h(T);
  EXPECT_EQ(h.GetGoodThreshold(), 50);
  EXPECT_EQ(h.GetDegradedThreshold(), 200);
  EXPECT_EQ(h.GetCriticalThreshold(), 500);
  // Changed after the host was created, to show that the host keeps no copy of the setting.
  GetSettingsManager().WriteInteger("THRESHOLD_GOOD", 80);
  EXPECT_EQ(h.GetGoodThreshold(), 80) << "read afresh on every call";
  h.UseCustomSettings = true;
  h.ThresholdGood = 0;
  EXPECT_EQ(h.GetGoodThreshold(), 80) << "0 means the setting applies";
  h.ThresholdGood = 30;
  // A negative threshold is treated like 0, so the setting's 200 applies although custom settings
  // are on.
  h.ThresholdDegraded = -5;
  h.ThresholdCritical = 900;
  EXPECT_EQ(h.GetGoodThreshold(), 30);
  EXPECT_EQ(h.GetDegradedThreshold(), 200);
  EXPECT_EQ(h.GetCriticalThreshold(), 900);
  // ThresholdGood still holds 30 but is ignored while the flag is off.
  h.UseCustomSettings = false;
  EXPECT_EQ(h.GetGoodThreshold(), 80);
  // A changed threshold applies at the next recalculation.
  Feed(h, {60, 60});
  EXPECT_EQ(h.Status, hsOnline);
  GetSettingsManager().WriteInteger("THRESHOLD_GOOD", 50);
  Feed(h, {60});
  EXPECT_EQ(h.Status, hsDegraded);
}

TEST_F(THostTest, HistoryRingKeepsTheNewest3600) {
  THost h(T);
  // Even numbers are lost and odd ones have latency i % 1000, so a position in the ring can be
  // told from its value. Of 5000 results the first 1400 drop out, leaving 1400 (lost), 1401
  // (latency 401) and so on up to 4999 (latency 999).
  for (int i = 0; i < 5000; ++i) h.AddResult(Next(i % 2 ? i % 1000 : -1, i % 2 == 1));
  EXPECT_EQ(h.ResultCount(), 3600);
  // Limits the history to 16 bytes a result, 57600 for a full ring; a larger stored entry would
  // fail here.
  EXPECT_LE(h.HistoryBytes(), 3600u * 16u);
  std::vector<int32_t> lat;
  std::vector<TDateTime> times;
  h.GetHistory(3600, lat, times);
  ASSERT_EQ(lat.size(), 3600u);
  ASSERT_EQ(times.size(), 3600u);
  // Oldest first: result 1400 is the oldest kept.
  EXPECT_EQ(lat.front(), -1);
  EXPECT_EQ(lat[1], 401);
  EXPECT_EQ(lat.back(), 4999 % 1000);
  EXPECT_EQ(times.back(), T);
  for (size_t i = 1; i < times.size(); ++i) ASSERT_LT(times[i - 1], times[i]);
  // Result counts from the oldest, in the same order as GetHistory.
  EXPECT_EQ(h.Result(0).Time, times.front());
  EXPECT_FALSE(h.Result(0).Success);
  EXPECT_EQ(h.Result(3599).Latency, 999);
  EXPECT_EQ(h.Result(3599).TTL, 64);

  // A smaller capacity keeps the newest; a larger one lets the history grow again.
  h.MaxResults = 10;
  Feed(h, {7});
  EXPECT_EQ(h.ResultCount(), 10);
  EXPECT_EQ(h.Result(9).Latency, 7);
  EXPECT_EQ(h.Result(8).Latency, 999);
  h.MaxResults = 12;
  // Ten kept results plus three make 13, one more than fits. Number 4991 drops out, and 4992, a
  // lost one, becomes the oldest.
  Feed(h, {8, 9, 10});
  EXPECT_EQ(h.ResultCount(), 12);
  EXPECT_EQ(h.Result(11).Latency, 10);
  EXPECT_EQ(h.Result(0).Latency, -1);
}

TEST_F(THostTest, HistoryOfFewResults) {
  THost h(T);
  Feed(h, {10, -1, 30, -1, 50});
  std::vector<int32_t> lat;
  std::vector<TDateTime> times;
  h.GetHistory(3600, lat, times);
  EXPECT_EQ(lat, (std::vector<int32_t>{10, -1, 30, -1, 50}));
  // Takes the newest two, counting losses as results, and still returns them oldest first.
  h.GetHistory(2, lat, times);
  EXPECT_EQ(lat, (std::vector<int32_t>{-1, 50}));
  EXPECT_EQ(times.back(), T);
  // Asking for none also clears what the previous call left in the lists.
  h.GetHistory(0, lat, times);
  EXPECT_TRUE(lat.empty());
}

TEST_F(THostTest, BucketsRollOverAtTheHourAndMinute) {
  THost h(EncodeDateTime(2026, 3, 14, 10, 59, 0));
  h.AddResult(TPingResult(12, true, 64, EncodeDateTime(2026, 3, 14, 10, 59, 58)));
  h.AddResult(TPingResult(-1, false, 0, EncodeDateTime(2026, 3, 14, 10, 59, 59)));
  THourlyBucket b;
  EXPECT_FALSE(h.GetCompletedHour(b));
  // Exactly on the hour counts as the new hour, and this one result completes both the hour and
  // the minute before it.
  h.AddResult(TPingResult(20, true, 64, EncodeDateTime(2026, 3, 14, 11, 0, 0)));
  ASSERT_TRUE(h.GetCompletedHour(b));
  EXPECT_EQ(b.BucketStart, EncodeDateTime(2026, 3, 14, 10));
  EXPECT_EQ(b.SampleCount, 2);
  EXPECT_EQ(b.SuccessCount, 1);
  // The loss at 10:59:59 raises only the sample count; sum, minimum and maximum come from the 12
  // alone.
  EXPECT_EQ(b.LatencySum, 12);
  EXPECT_EQ(b.LatencyMin, 12);
  EXPECT_EQ(b.LatencyMax, 12);
  EXPECT_TRUE(b.HasData);
  EXPECT_EQ(h.HourBucket.BucketStart, EncodeDateTime(2026, 3, 14, 11));
  EXPECT_EQ(h.HourBucket.SampleCount, 1);
  ASSERT_TRUE(h.GetCompletedMinute(b));
  EXPECT_EQ(b.BucketStart, EncodeDateTime(2026, 3, 14, 10, 59));
  EXPECT_EQ(h.MinuteBucket.BucketStart, EncodeDateTime(2026, 3, 14, 11, 0));
  EXPECT_TRUE(h.HasPendingStats());

  // Reset keeps the starts and clears the counts and flags.
  h.ResetBuckets();
  EXPECT_FALSE(h.GetCompletedHour(b));
  EXPECT_FALSE(h.GetCompletedMinute(b));
  EXPECT_EQ(h.HourBucket.BucketStart, EncodeDateTime(2026, 3, 14, 11));
  EXPECT_EQ(h.MinuteBucket.BucketStart, EncodeDateTime(2026, 3, 14, 11, 0));
  EXPECT_EQ(h.HourBucket.SampleCount, 0);
  EXPECT_FALSE(h.HasPendingStats());

  // A bucket without samples that finishes is not pending; an earlier hour also starts a new bucket.
  h.AddResult(TPingResult(5, true, 64, EncodeDateTime(2026, 3, 14, 9, 30, 0)));
  EXPECT_FALSE(h.GetCompletedHour(b)) << "the 11:00 bucket had no samples after the reset";
  EXPECT_EQ(h.HourBucket.BucketStart, EncodeDateTime(2026, 3, 14, 9));
}

TEST(THourlyBucket, Samples) {
  THourlyBucket b;
  // A start that is no round hour comes back unchanged at the end: neither InitBucket nor the
  // samples alter it.
  InitBucket(b, 1234.5);
  EXPECT_EQ(b.LatencyMin, 2147483647);
  // A failed sample sets HasData and is counted, but its -1 must not become the minimum.
  AddBucketSample(b, false, -1);
  EXPECT_TRUE(b.HasData);
  EXPECT_EQ(b.SampleCount, 1);
  EXPECT_EQ(b.LatencyMin, 2147483647);
  AddBucketSample(b, true, 30);
  AddBucketSample(b, true, 10);
  EXPECT_EQ(b.SuccessCount, 2);
  EXPECT_EQ(b.LatencySum, 40);
  EXPECT_EQ(b.LatencyMin, 10);
  EXPECT_EQ(b.LatencyMax, 30);
  EXPECT_EQ(b.BucketStart, 1234.5);
}

}  // namespace

namespace {

// Adds probe results to the ping results of THostTest, since the status of a host depends on both.
class THostChecksStatusTest : public THostTest {
 protected:
  TCheckProbeResult Probe(int32_t CheckID, TCheckOutcome Outcome, int32_t Code = 0) {
    TCheckProbeResult r;
    r.CheckID = CheckID;
    r.Outcome = Outcome;
    r.StatusCode = Code;
    return r;
  }
};

// Follows one host through a series of probe and ping results. Each step builds on the failure
// count and the ping window left by the previous ones, so the order matters.
TEST_F(THostChecksStatusTest, AConfirmedFailingProbeMakesAHostDegradedNeverOffline) {
  THost h(T);
  const int32_t tcp = h.Checks.Add(ckTcp)->ID;
  h.UpdateCheckResult(Probe(tcp, coRefused));
  EXPECT_EQ(h.Status, hsUnknown) << "one failure is not confirmed";
  EXPECT_EQ(h.Checks.Find(tcp)->ConsecutiveFailures, 1);
  // A different kind of failure than the first, yet it counts as the second in a row, and two
  // confirm the probe as failing.
  h.UpdateCheckResult(Probe(tcp, coTimedOut));
  EXPECT_EQ(h.Status, hsDegraded) << "no results and a confirmed failing probe";
  EXPECT_EQ(h.Checks.Find(tcp)->LastOutcome, coTimedOut);
  Feed(h, {10, 10});
  EXPECT_EQ(h.Status, hsDegraded) << "online results, but the probe fails";
  // One success is enough to clear the count, and the status is worked out again at once, without
  // waiting for a ping.
  h.UpdateCheckResult(Probe(tcp, coOk));
  EXPECT_EQ(h.Checks.Find(tcp)->ConsecutiveFailures, 0);
  EXPECT_EQ(h.Status, hsOnline);
  h.UpdateCheckResult(Probe(tcp, coFailed));
  h.UpdateCheckResult(Probe(tcp, coFailed));
  // One loss in three results is 33 %, so the host is offline even though the confirmed failing
  // probe alone would only make it degraded.
  Feed(h, {-1});
  EXPECT_EQ(h.Status, hsOffline) << "the results decide offline, the probe never does";
  // A result for a probe the host does not have changes nothing.
  const THostStatus before = h.Status;
  // An unknown ID must be ignored: its coOk may not clear the two failures of the real probe.
  h.UpdateCheckResult(Probe(tcp + 100, coOk));
  EXPECT_EQ(h.Status, before);
  EXPECT_EQ(h.Checks.Find(tcp)->ConsecutiveFailures, 2);
}

}  // namespace

// The compact history against a plain list of results: every sample, time and statistic comes back as it
// went in, through chunk boundaries, escapes, TTL changes, time jumps and capacity changes.
#include "core/host_history.h"

#include "core/host.h"
#include "core/settings.h"
#include "tests/core/db_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <random>

namespace {

// The reference: the newest MaxResults results in a deque, and the window statistics computed the plain way.
struct TReference {
  std::deque<TPingResult> Results;
  int32_t Max = kDefaultMaxResults;

  void Add(const TPingResult& R) {
    Results.push_back(R);
    while (static_cast<int32_t>(Results.size()) > std::max(Max, 0)) Results.pop_front();
  }
};

void ExpectSame(const THost& H, const TReference& Ref) {
  ASSERT_EQ(H.ResultCount(), static_cast<int32_t>(Ref.Results.size()));
  const int32_t n = H.ResultCount();
  std::vector<int32_t> lat;
  std::vector<TDateTime> times;
  H.GetHistory(kDefaultMaxResults, lat, times);
  ASSERT_EQ(lat.size(), static_cast<size_t>(n));
  const THistoryView view = H.HistoryView();
  ASSERT_EQ(view.Count(), n);
  for (int32_t i = 0; i < n; ++i) {
    const TPingResult& want = Ref.Results[static_cast<size_t>(i)];
    const TPingResult got = H.Result(i);
    ASSERT_EQ(std::bit_cast<uint64_t>(got.Time), std::bit_cast<uint64_t>(want.Time)) << "result " << i;
    ASSERT_EQ(got.Latency, want.Latency) << "result " << i;
    ASSERT_EQ(got.Success, want.Success) << "result " << i;
    ASSERT_EQ(got.TTL, std::clamp(want.TTL, 0, 255)) << "result " << i;
    ASSERT_EQ(lat[static_cast<size_t>(i)], want.Success ? want.Latency : -1) << "result " << i;
    ASSERT_EQ(std::bit_cast<uint64_t>(times[static_cast<size_t>(i)]), std::bit_cast<uint64_t>(want.Time));
    ASSERT_EQ(view.At(i).Latency, want.Latency) << "result " << i;
  }
  // The window statistics, computed from the reference as the host model defines them.
  const int32_t w = std::min<int32_t>(n, kStatsWindow);
  int64_t sum = 0, jitterSum = 0;
  int32_t ok = 0, failed = 0, jitterCount = 0, prev = 0;
  bool havePrev = false;
  for (int32_t i = n - w; i < n; ++i) {
    const TPingResult& r = Ref.Results[static_cast<size_t>(i)];
    if (r.Success) {
      sum += r.Latency;
      ++ok;
    } else {
      ++failed;
    }
    if (r.Success && r.Latency >= 0) {
      if (havePrev) {
        jitterSum += std::llabs(static_cast<int64_t>(r.Latency) - prev);
        ++jitterCount;
      }
      prev = r.Latency;
      havePrev = true;
    }
  }
  EXPECT_EQ(H.AvgLatency, ok ? static_cast<int32_t>(sum / ok) : -1);
  EXPECT_DOUBLE_EQ(H.PacketLoss, w ? static_cast<double>(failed) / w * 100 : 0);
  EXPECT_EQ(H.Jitter, n >= 2 && jitterCount ? static_cast<int32_t>(jitterSum / jitterCount) : 0);
}

class THostHistoryTest : public TCoreDBTest {};

TEST_F(THostHistoryTest, RandomResultsComeBackExactly) {
  std::mt19937 rng(41);
  struct TCase {
    const char* Name;
    double StepSeconds;  // the usual distance between results
    int EscapeEvery;     // a latency outside the compact range every N results (0: never)
    int TTLChangeEvery;  // the TTL changes every N results (0: never)
    int JumpEvery;       // the clock jumps by hours (forwards or back) every N results
  } cases[] = {
      {"one a second", 1, 0, 0, 0},     {"sub-millisecond jitter and odd latencies", 0.9997, 37, 0, 0},
      {"changing TTLs", 1, 0, 50, 0},   {"clock jumps across the 45-minute delta range", 1, 0, 0, 300},
      {"a minute apart", 60, 11, 7, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    THost h(EncodeDateTime(2026, 3, 1));
    TReference ref;
    TDateTime t = EncodeDateTime(2026, 3, 1, 10, 0, 0) + 0.123 / kSecsPerDay;
    for (int i = 0; i < 9000; ++i) {
      t += c.StepSeconds * kOneSecond * (1 + (rng() % 1000) / 1e6);
      if (c.JumpEvery && i % c.JumpEvery == c.JumpEvery - 1) t += (i % 2 ? 3 : -2) * kOneHour;
      int32_t latency = static_cast<int32_t>(rng() % 400);
      const bool success = rng() % 10 != 0;
      if (!success) latency = -1;
      if (c.EscapeEvery && i % c.EscapeEvery == 0) latency = i % 2 ? 70000 + i : -5 - i;
      const int32_t ttl = c.TTLChangeEvery ? 64 - (i / c.TTLChangeEvery) % 3 : 64;
      const TPingResult r(latency, success, ttl, t);
      h.AddResult(r);
      ref.Add(r);
      if (i % 997 == 0) {
        SCOPED_TRACE("after " + std::to_string(i));
        ASSERT_NO_FATAL_FAILURE(ExpectSame(h, ref));
      }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSame(h, ref));
    // A full hour in a fraction of the 16 bytes a result took before.
    EXPECT_LE(h.HistoryBytes(), 3600u * 9u);
  }
}

TEST_F(THostHistoryTest, CapacityChangesKeepTheNewest) {
  THost h(EncodeDateTime(2026, 3, 1));
  TReference ref;
  TDateTime t = EncodeDateTime(2026, 3, 1, 10, 0, 0);
  const auto add = [&](int N) {
    for (int i = 0; i < N; ++i) {
      const TPingResult r(i % 90, i % 5 != 0, 60 + i % 2, t += kOneSecond);
      h.AddResult(r);
      ref.Add(r);
    }
  };
  for (int32_t max : {3600, 10, 300, 129, 128, 1, 0, 5, 3600}) {
    SCOPED_TRACE("capacity " + std::to_string(max));
    h.MaxResults = max;
    ref.Max = max;
    add(400);
    ASSERT_NO_FATAL_FAILURE(ExpectSame(h, ref));
  }
}

TEST_F(THostHistoryTest, ASnapshotKeepsItsHistoryWhileTheHostGoesOn) {
  THost h(EncodeDateTime(2026, 3, 1));
  TDateTime t = EncodeDateTime(2026, 3, 1, 10, 0, 0);
  for (int i = 0; i < 3700; ++i) h.AddResult(TPingResult(i % 100, true, 64, t += kOneSecond));
  const THistoryView before = h.HistoryView();
  std::vector<int32_t> lat;
  std::vector<TDateTime> times;
  h.GetHistory(3600, lat, times);
  // The host drops every chunk the view shares and fills new ones.
  for (int i = 0; i < 4000; ++i) h.AddResult(TPingResult(7, false, 64, t += kOneSecond));
  std::vector<int32_t> lat2;
  std::vector<TDateTime> times2;
  before.Copy(0, before.Count(), &lat2, &times2);
  EXPECT_EQ(lat2, lat);
  EXPECT_EQ(times2, times);
  // A range of it only.
  before.Copy(3590, 50, &lat2, &times2);
  ASSERT_EQ(lat2.size(), 10u);
  EXPECT_EQ(lat2.back(), lat.back());
}

}  // namespace

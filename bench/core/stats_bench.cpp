// Benchmarks of the refresh tick and the statistics: GetSnapshots of every host and how long it keeps the
// ping threads waiting for the host-manager lock (hosts with full histories), one statistics flush of 1,000
// hosts, retention over ten million minute rows and the seven-day minute query of the detail panel.
//
// Each benchmark works in a database of its own under /tmp, removed at its end.
#include "core/host_manager.h"
#include "core/settings.h"
#include "core/storage.h"
#include "core/tag_manager.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace {

using TClock = std::chrono::steady_clock;

// A fresh, empty data folder; the previous one is removed.
class TBenchFolder {
 public:
  TBenchFolder() {
    Reset();
    static int run = 0;
    Dir_ = "/tmp/pulsarin-statsbench-" + std::to_string(getpid()) + "-" + std::to_string(run++);
    std::filesystem::remove_all(Dir_);
    std::filesystem::create_directories(Dir_);
    setenv("XDG_DATA_HOME", Dir_.c_str(), 1);
  }
  ~TBenchFolder() {
    Reset();
    std::error_code ec;
    std::filesystem::remove_all(Dir_, ec);
  }
  static void Reset() {
    FreeHostManager();
    FreeTagManager();
    FreeSettingsManager();
    FreeDatabase();
  }

 private:
  std::string Dir_;
};

// N host rows in one transaction, loaded into the manager.
void MakeHosts(int N) {
  {
    TPulsarinDB& db = GetDatabase();
    TSQLiteLockGuard lock(db);
    db.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(N) +
            ") INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) SELECT i, '10.' || (i >> 16) || '.' || ((i >> 8) & "
            "255) || '.' || (i & 255), i FROM n");
  }
  GetHostManager().LoadHosts();
}

const TDateTime kStart = EncodeDateTime(2026, 3, 2, 8, 0, 0);

// Every host gets a full history (3,600 results, one a second, every seventh lost) and two of four tags.
void FillHistories() {
  TTagManager& tags = GetTagManager();
  int32_t ids[4];
  for (int i = 0; i < 4; ++i) ids[i] = tags.Add("tag " + std::to_string(i), 0x102030 * (i + 1), "", "")->ID;
  THostManager& m = GetHostManager();
  std::lock_guard g(m.LockObject());
  for (int h = 0; h < m.Count(); ++h) {
    THost& host = *m.GetHost(h);
    host.TagIDs = {ids[h % 4], ids[(h + 1) % 4]};
    for (int i = 0; i < kDefaultMaxResults; ++i)
      host.AddResult(TPingResult((h + i) % 80, i % 7 != 0, 64, kStart + i * kOneSecond));
  }
}

// One refresh tick: the snapshots of every host, as the main window takes them each second, while a thread
// adds results the way the ping threads do and notes its waits for the host-manager lock: the longest of
// them is the time the tick keeps a ping thread from storing its result.
void BM_RefreshTick(benchmark::State& State) {
  const int n = static_cast<int>(State.range(0));
  TBenchFolder folder;
  MakeHosts(n);
  FillHistories();
  THostManager& m = GetHostManager();
  std::atomic<bool> stop{false};
  std::atomic<int64_t> worstWaitNs{0};
  std::atomic<int64_t> writes{0};
  std::atomic<int64_t> totalWaitNs{0};
  std::thread writer([&] {
    TDateTime t = kStart + kDefaultMaxResults * kOneSecond;
    for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
      const auto before = TClock::now();
      m.Lock();
      const int64_t wait =
          std::chrono::duration_cast<std::chrono::nanoseconds>(TClock::now() - before).count();
      m.GetHost(i % m.Count())->AddResult(TPingResult(i % 80, true, 64, t += kOneSecond / 1000));
      m.Unlock();
      if (wait > worstWaitNs.load(std::memory_order_relaxed))
        worstWaitNs.store(wait, std::memory_order_relaxed);
      totalWaitNs.fetch_add(wait, std::memory_order_relaxed);
      writes.fetch_add(1, std::memory_order_relaxed);
      // Far more often than the ping threads do, so that the longest wait comes close to the whole hold of
      // the lock by the tick.
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  size_t snapshots = 0;
  for (auto _ : State) {
    THostSnapshotList list = m.GetSnapshots(true, sgAll);
    snapshots = list.size();
    benchmark::DoNotOptimize(list.data());
  }
  stop = true;
  writer.join();
  State.counters["hosts"] = static_cast<double>(snapshots);
  State.counters["writer_worst_wait_ms"] = static_cast<double>(worstWaitNs.load()) / 1e6;
  State.counters["writer_mean_wait_ms"] = static_cast<double>(totalWaitNs.load()) / 1e6 /
                                          static_cast<double>(std::max<int64_t>(writes.load(), 1));
}
BENCHMARK(BM_RefreshTick)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One statistics flush of 1,000 hosts: every host has a finished minute and its current minute and hour,
// as after a minute of pinging.
void BM_FlushStats(benchmark::State& State) {
  const int n = static_cast<int>(State.range(0));
  TBenchFolder folder;
  MakeHosts(n);
  THostManager& m = GetHostManager();
  TDateTime t = kStart;
  int64_t rows = 0;
  for (auto _ : State) {
    State.PauseTiming();
    {
      std::lock_guard g(m.LockObject());
      for (int s = 0; s < 60; s += 20)
        for (int h = 0; h < m.Count(); ++h)
          m.GetHost(h)->AddResult(TPingResult((h + s) % 90, s != 40, 64, t + s * kOneSecond));
    }
    t += kOneMinute;
    State.ResumeTiming();
    m.FlushStats();
  }
  {
    TSQLiteLockGuard lock(GetDatabase());
    GetDatabase().Prepare("SELECT COUNT(*) AS N FROM PING_STATS_MINUTE");
    TSQLiteQueryGuard q(GetDatabase());
    GetDatabase().Step();
    rows = GetDatabase().GetInt64("N");
  }
  State.counters["minute_rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FlushStats)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(30);

// Ten million minute rows: 1,000 hosts of 10,000 minutes each (about a week), built once per run.
constexpr int kBigHosts = 1000;
constexpr int kBigMinutes = 10000;
const TDateTime kBigEnd = EncodeDateTime(2026, 3, 9, 0, 0, 0);  // the newest minute ends here

class TBigTable {
 public:
  static TBigTable& Get() {
    static TBigTable table;
    return table;
  }
  // Makes the process-wide database this table's file again.
  void Use() {
    TBenchFolder::Reset();
    setenv("XDG_DATA_HOME", Dir_.c_str(), 1);
    GetHostManager().LoadHosts();
  }
  double BuildSeconds() const { return BuildSeconds_; }
  ~TBigTable() {
    TBenchFolder::Reset();
    std::error_code ec;
    std::filesystem::remove_all(Dir_, ec);
  }

 private:
  TBigTable() {
    Dir_ = "/tmp/pulsarin-statsbench-" + std::to_string(getpid()) + "-big";
    std::filesystem::remove_all(Dir_);
    std::filesystem::create_directories(Dir_);
    TBenchFolder::Reset();
    setenv("XDG_DATA_HOME", Dir_.c_str(), 1);
    MakeHosts(kBigHosts);
    const auto start = TClock::now();
    TPulsarinDB& db = GetDatabase();
    TSQLiteLockGuard lock(db);
    // Rows in index order, so that every index grows at its end; minute k of host h starts k minutes before
    // the end.
    db.Exec(
        "WITH RECURSIVE r(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM r WHERE i < " +
        std::to_string(kBigHosts * kBigMinutes - 1) +
        ") INSERT INTO PING_STATS_MINUTE (HOST_ID, MINUTE_START, SAMPLE_COUNT, SUCCESS_COUNT, LATENCY_SUM, "
        "LATENCY_MIN, LATENCY_MAX) SELECT i / " +
        std::to_string(kBigMinutes) + " + 1, strftime('%Y-%m-%d %H:%M:%S', '" + DateTimeToText(kBigEnd) +
        "', '-' || (" + std::to_string(kBigMinutes) + " - i % " + std::to_string(kBigMinutes) +
        ") || ' minutes'), 60, 59, 59 * (i % 40 + 5), 5, i % 40 + 5 FROM r");
    BuildSeconds_ = std::chrono::duration<double>(TClock::now() - start).count();
    std::printf("built %d minute rows in %.1f s\n", kBigHosts * kBigMinutes, BuildSeconds_);
  }
  std::string Dir_;
  double BuildSeconds_ = 0;
};

// The detail panel's seven-day graph of one host: 10,080 minute rows out of ten million.
void BM_SevenDayMinuteQuery(benchmark::State& State) {
  TBigTable::Get().Use();
  THostManager& m = GetHostManager();
  std::vector<int32_t> avg, min, max;
  std::vector<TDateTime> times;
  std::vector<double> loss;
  int32_t host = 0;
  for (auto _ : State) {
    host = host % kBigHosts + 1;
    m.QueryMinuteStats(host, kBigEnd - 7, kBigEnd, avg, times, loss, min, max);
  }
  State.counters["rows"] = static_cast<double>(times.size());
}
BENCHMARK(BM_SevenDayMinuteQuery)->Unit(benchmark::kMillisecond);

// Retention over ten million minute rows, as it runs each hour: every run cuts one more hour of every host.
void BM_RetentionTenMillionRows(benchmark::State& State) {
  TBigTable::Get().Use();
  THostManager& m = GetHostManager();
  // A retention of 7 days; the clock starts where the oldest rows are exactly 7 days old.
  GetSettingsManager().WriteInteger("DATA_RETENTION_DAYS", 7);
  TDateTime now = kBigEnd - kBigMinutes * kOneMinute + 7;
  m.Clock = [&now] { return now; };
  for (auto _ : State) {
    now += kOneHour;
    m.RunRetention();
  }
  m.Clock = nullptr;
  State.counters["build_s"] = TBigTable::Get().BuildSeconds();
}
BENCHMARK(BM_RetentionTenMillionRows)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

namespace {

// The same retention with an index on MINUTE_START, which the schema does not have: what such an index
// would save. Runs last, because it changes the big table's schema.
void BM_RetentionTenMillionRowsWithStartIndex(benchmark::State& State) {
  TBigTable::Get().Use();
  {
    const auto start = TClock::now();
    TSQLiteLockGuard lock(GetDatabase());
    GetDatabase().Exec("CREATE INDEX IF NOT EXISTS BENCH_MINUTE_START ON PING_STATS_MINUTE(MINUTE_START)");
    State.counters["index_build_s"] = std::chrono::duration<double>(TClock::now() - start).count();
  }
  THostManager& m = GetHostManager();
  GetSettingsManager().WriteInteger("DATA_RETENTION_DAYS", 7);
  // Past the hours the previous benchmark cut already.
  TDateTime now = kBigEnd - kBigMinutes * kOneMinute + 7 + 10 * kOneHour;
  m.Clock = [&now] { return now; };
  for (auto _ : State) {
    now += kOneHour;
    m.RunRetention();
  }
  m.Clock = nullptr;
}
BENCHMARK(BM_RetentionTenMillionRowsWithStartIndex)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// Benchmarks of the monitoring core: CPU per ping and memory per host with many hosts pinging loopback
// addresses, and the cost of adding one result to a host with a full history.
//
// When the process may, it runs in a network namespace of its own (loopback up, ICMP datagram sockets allowed
// for every group), so that the measured path is the one a normal user gets and no other traffic mixes in.
#include "core/host.h"
#include "core/host_manager.h"
#include "core/settings.h"
#include "core/sqlite_db.h"
#include "core/storage.h"

#include <benchmark/benchmark.h>
#include <net/if.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "process_usage.h"

namespace {

constexpr int kRounds = 3;
std::vector<std::string> DataFolders;  // removed at the end

bool SetUpPrivateNetwork() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq ifr{};
  std::strcpy(ifr.ifr_name, "lo");
  bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
  ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  close(fd);
  std::ofstream("/proc/sys/net/ipv4/ping_group_range") << "0 2147483647\n";
  return ok;
}

// A fresh database in a private data folder with N hosts 127.x.y.z.
void MakeHosts(int N) {
  FreeHostManager();
  FreeSettingsManager();
  FreeDatabase();
  static int run = 0;
  const std::string dir = "/tmp/pulsarin-bench-" + std::to_string(getpid()) + "-" + std::to_string(run++);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  DataFolders.push_back(dir);
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  TPulsarinDB& db = GetDatabase();
  TSQLiteLockGuard lock(db);
  TSQLiteTransaction t(db);
  db.Prepare("INSERT INTO HOST (ADDRESS, SORT_ORDER) VALUES (:ADDRESS, :SORT_ORDER)");
  TSQLiteQueryGuard q(db);
  for (int i = 0; i < N; ++i) {
    const int n = i + 1;
    db.BindText("ADDRESS", "127." + std::to_string((n >> 16) & 255) + "." + std::to_string((n >> 8) & 255) +
                               "." + std::to_string(n & 255));
    db.BindInt("SORT_ORDER", i);
    db.Execute();
  }
  db.CloseQuery();
  t.Commit();
}

void BM_MonitorLoopback(benchmark::State& State) {
  const int hosts = static_cast<int>(State.range(0));
  for (auto _ : State) {
    MakeHosts(hosts);
    THostManager& m = GetHostManager();
    m.LoadHosts();
    const long rssBefore = RssKiB();
    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    m.Start();
    // Every host has its results of kRounds rounds.
    int64_t pings = 0;
    for (int polls = 0; polls < 2000; ++polls) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::lock_guard g(m.LockObject());
      int done = 0;
      pings = 0;
      for (int i = 0; i < m.Count(); ++i) {
        pings += m.GetHost(i)->ResultCount();
        if (m.GetHost(i)->ResultCount() >= kRounds) ++done;
      }
      if (done == m.Count()) break;
    }
    const double cpu = CpuSeconds() - cpuBefore;
    const long rss = RssKiB() - rssBefore;
    int64_t online = 0;
    {
      std::lock_guard g(m.LockObject());
      for (int i = 0; i < m.Count(); ++i) online += m.GetHost(i)->Status == hsOnline;
    }
    m.Stop();
    State.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    State.counters["pings"] = static_cast<double>(pings);
    State.counters["cpu_us_per_ping"] = pings ? cpu * 1e6 / static_cast<double>(pings) : 0;
    State.counters["rss_KiB_per_host"] = static_cast<double>(rss) / hosts;
    State.counters["online_share"] = static_cast<double>(online) / hosts;
    THost probe;
    for (int i = 0; i < kDefaultMaxResults; ++i) probe.AddResult(TPingResult(1, true, 64));
    State.counters["history_KiB_per_host_full"] = static_cast<double>(probe.HistoryBytes()) / 1024;
  }
  FreeHostManager();
}
BENCHMARK(BM_MonitorLoopback)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void BM_AddResultFullHistory(benchmark::State& State) {
  THost h;
  TDateTime t = Now();
  for (int i = 0; i < kDefaultMaxResults; ++i)
    h.AddResult(TPingResult(i % 50, i % 7 != 0, 64, t += kOneSecond));
  // Thresholds come from the settings on every recalculation, as in the program.
  int i = 0;
  for (auto _ : State) {
    h.AddResult(TPingResult(i % 50, (i + 1) % 7 != 0, 64, t += kOneSecond));
    ++i;
    benchmark::DoNotOptimize(h.Status);
  }
}
BENCHMARK(BM_AddResultFullHistory);

}  // namespace

int main(int argc, char** argv) {
  const bool privateNet = SetUpPrivateNetwork();
  std::printf("network: %s\n", privateNet ? "private namespace, ICMP datagram sockets"
                                          : "this process's namespace (could not make a private one)");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  FreeHostManager();
  FreeSettingsManager();
  FreeDatabase();
  std::error_code ec;
  for (const std::string& dir : DataFolders) std::filesystem::remove_all(dir, ec);
  return 0;
}

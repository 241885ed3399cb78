// Benchmarks of the monitoring core at scale, beside fping in the same run: 1,000 to 20,000 hosts pinged once
// a second on loopback addresses (127.0.0.0/8) inside a network namespace of this process, over ICMP datagram
// sockets and over raw sockets; and the cost of adding one result to a host with a full history.
//
// For each size the monitor runs with every host's history already full (an hour of results), as an hour
// into a session: the counters give the CPU per echo and the cores in use over a measured window, the echoes
// lost, the resident memory, and the refresh tick (one GetSnapshots of every host, taken while the ping
// threads run). fping then pings the same address list for as long, at the same rate (one echo per host and
// second, the same 32-byte payload), and its CPU and losses are read the same way. With --loss=P an nft rule
// in the namespace drops P % of the echo requests, for both.
//
// The process needs root (a network namespace of its own, raw sockets); without one it says so and stops.
#include "base/log.h"
#include "core/host.h"
#include "core/host_manager.h"
#include "core/ping_provider.h"
#include "core/ping_worker.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "core/sqlite_db.h"
#include "core/storage.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <net/if.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process_usage.h"

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

constexpr int kWarmUpSeconds = 3;
constexpr int kMeasureSeconds = 6;
std::vector<std::string> DataFolders;  // removed at the end
int LossPercent = 0;
int FutexSlots = -1;  // --futex-slots=N: the futex hash the monitor runs with (-1: as it sizes it)

bool WriteFile(const std::string& Path, const std::string& Text) {
  std::ofstream f(Path);
  f << Text;
  return static_cast<bool>(f.flush());
}

// Runs a program with an argument vector and waits; its exit status, -1 when it could not run.
int Run(const std::vector<std::string>& Argv, std::string* Output = nullptr, rusage* Usage = nullptr) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  std::vector<char*> argv;
  for (const std::string& a : Argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  std::string text;
  char buf[65536];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  if (Output) *Output = text;
  if (rc != 0) return -1;
  int status = 0;
  rusage u{};
  if (wait4(pid, &status, 0, &u) != pid) return -1;
  if (Usage) *Usage = u;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Seconds(const timeval& T) {
  return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_usec) / 1e6;
}

// A network namespace of this process with loopback up; ICMP datagram sockets allowed for every group.
bool SetUpPrivateNetwork(std::string& Why) {
  if (unshare(CLONE_NEWNET) != 0) {
    Why = "unshare(CLONE_NEWNET): " + std::string(std::strerror(errno));
    return false;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq ifr{};
  std::strcpy(ifr.ifr_name, "lo");
  bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
  ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  close(fd);
  if (!ok) Why = "cannot bring loopback up";
  return ok;
}

// Datagram sockets allowed (the monitor's first choice) or refused (it falls back to the raw socket).
bool AllowPingSockets(bool Allow) {
  return WriteFile("/proc/sys/net/ipv4/ping_group_range", Allow ? "0 2147483647\n" : "1 0\n");
}

// Drops Percent % of the echo requests that reach this namespace's loopback (for the monitor and fping
// alike); 0 removes the rule.
bool SetLoss(int Percent) {
  Run({"nft", "delete", "table", "inet", "pulsarin_bench"});
  if (Percent <= 0) return true;
  std::string out;
  const int rc = Run({"nft",
                      "add table inet pulsarin_bench; add chain inet pulsarin_bench input { type filter hook "
                      "input priority 0; }; add rule inet pulsarin_bench input icmp type echo-request "
                      "numgen random mod 100 < " +
                          std::to_string(Percent) + " drop"},
                     &out);
  if (rc != 0) std::fprintf(stderr, "nft: %s\n", out.c_str());
  return rc == 0;
}

std::string HostAddress(int I) {
  const int n = I + 1;
  // 127.0.0.1 .. 127.0.255.255: room for 65,535 hosts.
  return "127.0." + std::to_string((n >> 8) & 255) + "." + std::to_string(n & 255);
}

// A fresh database in a private data folder with N hosts.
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
    db.BindText("ADDRESS", HostAddress(i));
    db.BindInt("SORT_ORDER", i);
    db.Execute();
  }
  db.CloseQuery();
  t.Commit();
}

// An hour of results for every host, one a second ending now, every 97th lost.
void FillHistories(THostManager& M) {
  const TDateTime now = Now();
  std::lock_guard g(M.LockObject());
  for (int h = 0; h < M.Count(); ++h) {
    THost& host = *M.GetHost(h);
    for (int i = 0; i < kDefaultMaxResults; ++i)
      host.AddResult(TPingResult((h + i) % 7, i % 97 != 0, 64, now - (kDefaultMaxResults - i) * kOneSecond));
  }
}

struct TCounts {
  int64_t Results = 0;
  int64_t Lost = 0;
};

// Results and lost results added since Before (per host, the result counts at its start).
TCounts CountSince(THostManager& M, const std::vector<std::pair<int64_t, int64_t>>& Before,
                   std::vector<std::pair<int64_t, int64_t>>* Now = nullptr) {
  TCounts c;
  std::lock_guard g(M.LockObject());
  for (int h = 0; h < M.Count(); ++h) {
    const THost& host = *M.GetHost(h);
    const int64_t total = host.TotalResults();
    const int64_t lost = host.TotalLost();
    if (Now) Now->push_back({total, lost});
    if (static_cast<size_t>(h) < Before.size()) {
      c.Results += total - Before[h].first;
      c.Lost += lost - Before[h].second;
    }
  }
  return c;
}

// A line of /proc/self/status in KiB. The file is opened once, before the monitor may use every descriptor.
long StatusKiB(const char* Key) {
  static const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  char buf[8192];
  const ssize_t n = fd >= 0 ? pread(fd, buf, sizeof buf - 1, 0) : -1;
  if (n <= 0) return 0;
  buf[n] = 0;
  const char* p = std::strstr(buf, Key);
  return p ? std::atol(p + std::strlen(Key)) : 0;
}

void BM_Monitor(benchmark::State& State) {
  const int hosts = static_cast<int>(State.range(0));
  const bool raw = State.range(1) != 0;
  AllowPingSockets(!raw);
  SetLoss(LossPercent);
  for (auto _ : State) {
    MakeHosts(hosts);
    THostManager& m = GetHostManager();
    m.LoadHosts();
    FillHistories(m);
    size_t historyBytes = 0;
    {
      std::lock_guard g(m.LockObject());
      for (int h = 0; h < m.Count(); ++h) historyBytes += m.GetHost(h)->HistoryBytes();
    }
    m.Start();
    if (FutexSlots >= 0) prctl(78 /*PR_FUTEX_HASH*/, 1 /*SET_SLOTS*/, FutexSlots, 0, 0);
    std::this_thread::sleep_for(std::chrono::seconds(kWarmUpSeconds));
    std::vector<std::pair<int64_t, int64_t>> before;
    CountSince(m, {}, &before);
    const double cpuBefore = CpuSeconds();
    const auto start = TClock::now();
    // The refresh tick, once a second as the main window takes it, while the threads ping.
    double tickSum = 0, tickMax = 0;
    int ticks = 0;
    for (int s = 0; s < kMeasureSeconds; ++s) {
      std::this_thread::sleep_until(start + std::chrono::seconds(s) + std::chrono::milliseconds(500));
      const auto t0 = TClock::now();
      THostSnapshotList list = m.GetSnapshots(false, sgAll);
      const double ms = std::chrono::duration<double, std::milli>(TClock::now() - t0).count();
      benchmark::DoNotOptimize(list.data());
      tickSum += ms;
      tickMax = std::max(tickMax, ms);
      ++ticks;
    }
    std::this_thread::sleep_until(start + std::chrono::seconds(kMeasureSeconds));
    const double wall = std::chrono::duration<double>(TClock::now() - start).count();
    const double cpu = CpuSeconds() - cpuBefore;
    const TCounts c = CountSince(m, before);
    const long rss = StatusKiB("VmRSS:");
    const long peak = StatusKiB("VmHWM:");
    std::string error;
    int withError = 0;
    {
      std::lock_guard g(m.LockObject());
      for (int h = 0; h < m.Count(); ++h)
        if (!m.GetHost(h)->LastError.empty()) {
          ++withError;
          error = m.GetHost(h)->LastError;
        }
    }
    m.Stop();
    State.SetIterationTime(wall);
    State.counters["echoes"] = static_cast<double>(c.Results);
    State.counters["echoes_per_s"] = static_cast<double>(c.Results) / wall;
    State.counters["lost_pct"] =
        c.Results ? 100.0 * static_cast<double>(c.Lost) / static_cast<double>(c.Results) : 0;
    State.counters["cpu_us_per_echo"] = c.Results ? cpu * 1e6 / static_cast<double>(c.Results) : 0;
    State.counters["cores"] = cpu / wall;
    State.counters["rss_MB"] = static_cast<double>(rss) / 1024;
    State.counters["peak_rss_MB"] = static_cast<double>(peak) / 1024;
    State.counters["history_MB"] = static_cast<double>(historyBytes) / (1 << 20);
    State.counters["tick_mean_ms"] = ticks ? tickSum / ticks : 0;
    State.counters["tick_max_ms"] = tickMax;
    State.counters["hosts_with_error"] = withError;
    if (withError) std::fprintf(stderr, "%d hosts with an error, e.g. %s\n", withError, error.c_str());
  }
  FreeHostManager();
}

void BM_Fping(benchmark::State& State) {
  const int hosts = static_cast<int>(State.range(0));
  SetLoss(LossPercent);
  const std::string list = "/tmp/pulsarin-bench-" + std::to_string(getpid()) + "-fping.txt";
  {
    std::ofstream f(list);
    for (int i = 0; i < hosts; ++i) f << HostAddress(i) << '\n';
  }
  // One echo per host and second: the packets of a round spread over the second.
  const std::string interval = std::to_string(std::max(0.01, 1000.0 / hosts));
  // fping numbers every echo of a run apart, in 16 bits: fewer rounds for the biggest lists.
  const int count = std::max(1, std::min(kMeasureSeconds, 65000 / hosts));
  for (auto _ : State) {
    std::string out;
    rusage u{};
    const auto start = TClock::now();
    const int rc = Run(
        {"fping", "-c", std::to_string(count), "-p", "1000", "-i", interval, "-b", "32", "-q", "-f", list},
        &out, &u);
    const double wall = std::chrono::duration<double>(TClock::now() - start).count();
    int64_t sent = 0, received = 0;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      int64_t x = 0, r = 0;
      const size_t p = line.find("xmt/rcv/%loss = ");
      if (p != std::string::npos && std::sscanf(line.c_str() + p + 16, "%ld/%ld", &x, &r) == 2) {
        sent += x;
        received += r;
      }
    }
    if (rc < 0 || sent == 0) {
      State.SkipWithError(("fping did not run: " + out.substr(0, 200)).c_str());
      break;
    }
    const double cpu = Seconds(u.ru_utime) + Seconds(u.ru_stime);
    State.SetIterationTime(wall);
    State.counters["echoes"] = static_cast<double>(sent);
    State.counters["echoes_per_s"] = static_cast<double>(sent) / wall;
    State.counters["lost_pct"] = 100.0 * static_cast<double>(sent - received) / static_cast<double>(sent);
    State.counters["cpu_us_per_echo"] = cpu * 1e6 / static_cast<double>(sent);
    State.counters["cores"] = cpu / wall;
  }
  std::filesystem::remove(list);
}

// Sizes as the measurements: 1,000 to 20,000 hosts; datagram (0) and raw (1) sockets; fping beside.
void Sizes(benchmark::internal::Benchmark* B) {
  for (int n : {1000, 5000, 10000, 20000}) {
    B->Args({n, 0});
    B->Args({n, 1});
  }
}
BENCHMARK(BM_Monitor)->Apply(Sizes)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Fping)->Arg(1000)->Arg(5000)->Arg(10000)->Arg(20000)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kSecond);

// CPU per echo of the monitor beside a peer of the simplest kind: a Python asyncio loop that pings the same
// addresses once a second from one ICMP datagram socket (asyncio_pinger.py). Rounds take turns (monitor,
// peer, monitor, ...) so that the machine's other load falls on both alike; each round measures both over
// the same window after the same warm-up, and the median of the per-round ratios is reported. Run it pinned
// to one core (taskset -c N) on a loaded machine: the peer, a child, inherits the pinning.
constexpr int kPeerRounds = 3;
constexpr int kPeerWarmUpSeconds = 2;
constexpr int kPeerMeasureSeconds = 4;

struct TEchoCpu {
  double UsPerEcho = 0;
  double LostPct = 0;
  int64_t Echoes = 0;
  double SwitchesPerEcho = 0;  // the monitor's thread switches
};

// Waits (at most a minute) until every host has a result since Before: every thread has started and pinged.
void WaitForEveryHost(THostManager& M, const std::vector<std::pair<int64_t, int64_t>>& Before) {
  const auto until = TClock::now() + std::chrono::minutes(1);
  for (;;) {
    bool all = true;
    {
      std::lock_guard g(M.LockObject());
      for (int h = 0; h < M.Count() && all; ++h)
        all = static_cast<size_t>(h) >= Before.size() || M.GetHost(h)->TotalResults() > Before[h].first;
    }
    if (all || TClock::now() > until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

TEchoCpu MonitorWindow(THostManager& M) {
  // The warm-up counts from the moment every thread runs: starting thousands of threads on a busy core takes
  // a while, and what it costs is not a cost of the echoes.
  std::vector<std::pair<int64_t, int64_t>> started;
  CountSince(M, {}, &started);
  M.Start();
  WaitForEveryHost(M, started);
  std::this_thread::sleep_for(std::chrono::seconds(kPeerWarmUpSeconds));
  std::vector<std::pair<int64_t, int64_t>> before;
  CountSince(M, {}, &before);
  const double cpuBefore = CpuSeconds();
  const long switchesBefore = ContextSwitches();
  std::this_thread::sleep_for(std::chrono::seconds(kPeerMeasureSeconds));
  const double cpu = CpuSeconds() - cpuBefore;
  const long switches = ContextSwitches() - switchesBefore;
  const TCounts c = CountSince(M, before);
  M.Stop();
  TEchoCpu r;
  r.Echoes = c.Results;
  r.UsPerEcho = c.Results ? cpu * 1e6 / static_cast<double>(c.Results) : 0;
  r.LostPct = c.Results ? 100.0 * static_cast<double>(c.Lost) / static_cast<double>(c.Results) : 0;
  r.SwitchesPerEcho = c.Results ? static_cast<double>(switches) / static_cast<double>(c.Results) : 0;
  return r;
}

bool PeerWindow(const std::string& List, TEchoCpu& R, std::string& Out) {
  const std::string script = (std::filesystem::path(__FILE__).parent_path() / "asyncio_pinger.py").string();
  if (Run({"python3", script, List, std::to_string(kPeerWarmUpSeconds), std::to_string(kPeerMeasureSeconds)},
          &Out) != 0)
    return false;
  long long sent = 0, received = 0;
  double cpu = 0, wall = 0;
  const size_t p = Out.find("sent=");
  if (p == std::string::npos ||
      std::sscanf(Out.c_str() + p, "sent=%lld received=%lld cpu=%lf wall=%lf", &sent, &received, &cpu,
                  &wall) != 4 ||
      sent == 0)
    return false;
  R.Echoes = sent;
  R.UsPerEcho = cpu * 1e6 / static_cast<double>(sent);
  R.LostPct = 100.0 * static_cast<double>(sent - received) / static_cast<double>(sent);
  return true;
}

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V.empty() ? 0 : V.size() % 2 ? V[V.size() / 2] : (V[V.size() / 2 - 1] + V[V.size() / 2]) / 2;
}

void BM_EchoCpuBesidePeer(benchmark::State& State) {
  const int hosts = static_cast<int>(State.range(0));
  AllowPingSockets(true);
  SetLoss(0);
  const std::string list = "/tmp/pulsarin-bench-" + std::to_string(getpid()) + "-peer.txt";
  {
    std::ofstream f(list);
    for (int i = 0; i < hosts; ++i) f << HostAddress(i) << '\n';
  }
  for (auto _ : State) {
    MakeHosts(hosts);
    THostManager& m = GetHostManager();
    m.LoadHosts();
    std::vector<double> ours, peer, ratios;
    double oursLost = 0, peerLost = 0;
    const auto start = TClock::now();
    bool ok = true;
    for (int r = 0; r < kPeerRounds && ok; ++r) {
      const TEchoCpu a = MonitorWindow(m);
      TEchoCpu b;
      std::string out;
      if (!PeerWindow(list, b, out)) {
        State.SkipWithError(("the peer did not run: " + out.substr(0, 300)).c_str());
        ok = false;
        break;
      }
      std::fprintf(
          stderr,
          "%d hosts, round %d: monitor %.2f us/echo (%lld echoes, %.2f %% lost, %.2f thread switches "
          "an echo), peer %.2f us/echo (%lld echoes, %.2f %% lost), ratio %.2f\n",
          hosts, r + 1, a.UsPerEcho, static_cast<long long>(a.Echoes), a.LostPct, a.SwitchesPerEcho,
          b.UsPerEcho, static_cast<long long>(b.Echoes), b.LostPct,
          b.UsPerEcho > 0 ? a.UsPerEcho / b.UsPerEcho : 0);
      ours.push_back(a.UsPerEcho);
      peer.push_back(b.UsPerEcho);
      if (b.UsPerEcho > 0) ratios.push_back(a.UsPerEcho / b.UsPerEcho);
      oursLost = std::max(oursLost, a.LostPct);
      peerLost = std::max(peerLost, b.LostPct);
    }
    if (!ok) break;
    State.SetIterationTime(std::chrono::duration<double>(TClock::now() - start).count());
    State.counters["cpu_us_per_echo"] = Median(ours);
    State.counters["peer_cpu_us_per_echo"] = Median(peer);
    State.counters["ratio_median"] = Median(ratios);
    State.counters["lost_pct_max"] = oursLost;
    State.counters["peer_lost_pct_max"] = peerLost;
  }
  FreeHostManager();
  std::filesystem::remove(list);
}
BENCHMARK(BM_EchoCpuBesidePeer)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(20000)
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
  State.counters["history_KiB"] = static_cast<double>(h.HistoryBytes()) / 1024;
}
BENCHMARK(BM_AddResultFullHistory);

// The deepest stack a ping cycle uses: a thread with the worker stack size resolves a name through the
// system's resolver (files, then DNS, which fails inside the namespace), pings, adds the result to a host and
// reports a failure, as the ping threads do; then the stack pages it touched are counted (mincore). The ping
// threads' stack size is chosen from this with a wide margin.
size_t DeepestPingCycleStack() {
  size_t deepest = 0;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kWorkerStackSize);
  pthread_t t;
  struct TArgs {
    size_t* Deepest;
  } args{&deepest};
  pthread_create(
      &t, &attr,
      [](void* P) -> void* {
        auto* a = static_cast<TArgs*>(P);
        {
          TPingProvider provider;
          TIPAddr addr;
          provider.Resolve("localhost", addr);
          provider.Resolve("no-such-host.invalid", addr);
          TPingProviderResult r;
          provider.PingHost(r, "127.0.0.1", 1000);
          provider.PingHost(r, "fe80::1", 1000);
          THost h;
          for (int i = 0; i < 200; ++i) h.AddResult(TPingResult(r.Latency, r.Success, r.TTL));
          LogError("stack measurement", "a failure text as a ping thread reports it");
        }
        pthread_attr_t self;
        pthread_getattr_np(pthread_self(), &self);
        void* base = nullptr;
        size_t size = 0;
        pthread_attr_getstack(&self, &base, &size);
        pthread_attr_destroy(&self);
        const long page = sysconf(_SC_PAGESIZE);
        std::vector<unsigned char> resident(size / static_cast<size_t>(page));
        if (mincore(base, size, resident.data()) == 0) {
          // The stack grows down from base + size: the lowest touched page marks the depth.
          for (size_t i = 0; i < resident.size(); ++i)
            if (resident[i] & 1) {
              *a->Deepest = size - i * static_cast<size_t>(page);
              break;
            }
        }
        return nullptr;
      },
      &args);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  return deepest;
}

void BM_PingCycleStack(benchmark::State& State) {
  size_t deepest = 0;
  for (auto _ : State) deepest = DeepestPingCycleStack();
  State.counters["deepest_stack_KiB"] = static_cast<double>(deepest) / 1024;
  State.counters["ping_thread_stack_KiB"] = static_cast<double>(kPingThreadStackSize) / 1024;
}
BENCHMARK(BM_PingCycleStack)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // --loss=P: an nft rule drops P % of the echo requests. --futex-slots=N: the futex hash as the kernel
  // would size it (N = 16 for a small process) rather than as the monitor sizes it.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--loss=", 7) == 0)
      LossPercent = std::atoi(argv[i] + 7);
    else if (std::strncmp(argv[i], "--futex-slots=", 14) == 0)
      FutexSlots = std::atoi(argv[i] + 14);
    else
      args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  std::string why;
  if (!SetUpPrivateNetwork(why)) {
    std::printf("bench_core needs a network namespace of its own (root): %s\n", why.c_str());
    return 0;
  }
  std::printf(
      "network: private namespace, hosts on 127.0.0.0/8%s\n",
      LossPercent ? (", " + std::to_string(LossPercent) + " % of echo requests dropped (nft)").c_str() : "");
  StatusKiB("VmRSS:");
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  SetLoss(0);
  FreeHostManager();
  FreeSettingsManager();
  FreeDatabase();
  std::error_code ec;
  for (const std::string& dir : DataFolders) std::filesystem::remove_all(dir, ec);
  return 0;
}

// Benchmark of the probe scheduler: rounds of HTTPS probes against a loopback openssl s_server, as a host
// list with 1,000 HTTPS probes every 30 s produces them (all of a round due at once, the worst case).
//
// Per round: the wall time from hand-out to the last result, the process's CPU time, the probes that missed
// their deadline (any outcome but ok: the server answers every probe, so a miss means the scheduler could not
// finish it within its 10 s budget), and the resident memory. cpu_share_30s is the round's CPU time as a
// share of the 30 s interval.
#include "base/date_time.h"
#include "core/check_scheduler.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "process_usage.h"

extern char** environ;

namespace {

pid_t Spawn(const std::vector<std::string>& Args) {
  std::vector<char*> argv;
  for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

bool PortOpen(uint16_t Port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(Port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  close(fd);
  return ok;
}

// openssl s_server with a fresh P-256 certificate, answering every GET with its status page.
class TTlsServer {
 public:
  TTlsServer() {
    char tmpl[] = "/tmp/pulsarin-probes-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    Dir_ = tmpl;
    const std::string cert = Dir_ + "/cert.pem", key = Dir_ + "/key.pem";
    const pid_t gen =
        Spawn({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
               "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=bench.pulsarin.test"});
    int status = 0;
    if (gen < 0 || waitpid(gen, &status, 0) != gen || status != 0) return;
    for (uint16_t port = 42117; port < 42217 && Pid_ < 0; ++port) {
      if (PortOpen(port)) continue;
      Pid_ = Spawn({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert", cert,
                    "-key", key, "-www", "-quiet", "-naccept", "1000000"});
      for (int i = 0; i < 200 && Pid_ > 0; ++i) {
        if (PortOpen(port)) {
          Port_ = port;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      Stop();
    }
  }
  ~TTlsServer() {
    Stop();
    std::error_code ec;
    if (!Dir_.empty()) std::filesystem::remove_all(Dir_, ec);
  }
  uint16_t Port() const { return Port_; }

 private:
  void Stop() {
    if (Pid_ > 0) {
      kill(Pid_, SIGTERM);
      waitpid(Pid_, nullptr, 0);
    }
    Pid_ = -1;
  }
  std::string Dir_;
  pid_t Pid_ = -1;
  uint16_t Port_ = 0;
};

// Hands out one round of jobs when armed and collects the results.
class TRoundHandOver : public TCheckHandOver {
 public:
  void Arm(const std::vector<TCheckJob>& Jobs) {
    std::lock_guard g(M_);
    Armed_ = Jobs;
    Results_.clear();
    HandedOut_ = 0;
  }
  void CollectDueChecks(uint64_t NowTick, const TCheckPending&, std::vector<TCheckJob>& Jobs,
                        int32_t& NextWait) override {
    NextWait = 2147483647;
    std::lock_guard g(M_);
    if (Armed_.empty()) return;
    Jobs.insert(Jobs.end(), Armed_.begin(), Armed_.end());
    Armed_.clear();
    HandedOut_ = NowTick;
  }
  void ApplyCheckResults(const std::vector<TCheckProbeResult>& Results) override {
    std::lock_guard g(M_);
    Results_.insert(Results_.end(), Results.begin(), Results.end());
    LastResult_ = GetTickCount64();
    Cv_.notify_all();
  }
  // Waits for N results; the round's results and its wall time in milliseconds.
  std::vector<TCheckProbeResult> Wait(size_t N, uint64_t& WallMs) {
    std::unique_lock g(M_);
    Cv_.wait_for(g, std::chrono::seconds(120), [&] { return Results_.size() >= N; });
    WallMs = LastResult_ - HandedOut_;
    return Results_;
  }

 private:
  std::mutex M_;
  std::condition_variable Cv_;
  std::vector<TCheckJob> Armed_;
  std::vector<TCheckProbeResult> Results_;
  uint64_t HandedOut_ = 0;
  uint64_t LastResult_ = 0;
};

void BM_HttpsProbeRound(benchmark::State& State) {
  static TTlsServer server;
  if (server.Port() == 0) {
    State.SkipWithError("openssl s_server could not be started");
    return;
  }
  const int n = static_cast<int>(State.range(0));
  std::vector<TCheckJob> jobs;
  for (int i = 1; i <= n; ++i) {
    TCheckJob j;
    j.HostID = i;
    j.CheckID = 1;
    j.Kind = ckHttp;
    j.Address = "127.0.0.1";
    j.HostName = "bench.pulsarin.test";
    j.Port = server.Port();
    j.Scheme = csHttps;
    j.Path = "/";
    j.Method = cmGet;
    j.ExpectedStatus = 200;
    j.TimeoutMs = 10000;  // what a 30 s interval gives an HTTP probe
    jobs.push_back(j);
  }
  TRoundHandOver handOver;
  TCheckSchedulerThread scheduler(handOver);
  scheduler.Start();
  double cpu = 0, misses = 0;
  for (auto _ : State) {
    const double cpu0 = CpuSeconds();
    handOver.Arm(jobs);
    uint64_t wall = 0;
    const std::vector<TCheckProbeResult> results = handOver.Wait(jobs.size(), wall);
    cpu += CpuSeconds() - cpu0;
    misses += static_cast<double>(jobs.size());
    for (const TCheckProbeResult& r : results)
      if (r.Outcome == coOk) misses -= 1;
    State.SetIterationTime(static_cast<double>(wall) / 1000.0);
  }
  const double rounds = static_cast<double>(State.iterations());
  State.counters["cpu_ms_round"] = cpu * 1000 / rounds;
  State.counters["cpu_share_30s"] = cpu / rounds / 30.0;
  State.counters["misses_round"] = misses / rounds;
  State.counters["rss_kib"] = static_cast<double>(RssKiB());
  State.counters["loop_errors"] = scheduler.LoopErrors();
}

BENCHMARK(BM_HttpsProbeRound)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

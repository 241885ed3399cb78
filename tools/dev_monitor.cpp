// pulsarin-dev monitor: the host manager run headless on a database, printing every host once a second and
// storing the statistics as the main window does (every 60 seconds, with retention, and at exit).
#include "base/strings.h"
#include "core/host_manager.h"
#include "core/settings.h"
#include "core/storage.h"
#include "core/types.h"
#include "tools/commands.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <thread>

namespace {

std::atomic<bool> StopRequested{false};

void OnSignal(int) { StopRequested = true; }

const char* OutcomeText(TCheckOutcome O) {
  switch (O) {
    case coOk:
      return "ok";
    case coRefused:
      return "refused";
    case coTimedOut:
      return "timed out";
    case coBadStatus:
      return "bad status";
    case coContentMismatch:
      return "content mismatch";
    case coUnresolved:
      return "unresolved";
    case coFailed:
      return "failed";
    default:
      return "not run yet";
  }
}

const char* StatusText(THostStatus S, bool PausedOrDisabled) {
  if (PausedOrDisabled) return "paused";
  switch (S) {
    case hsOnline:
      return "online";
    case hsDegraded:
      return "degraded";
    case hsOffline:
      return "offline";
    default:
      return "unknown";
  }
}

// The program opens its database in the per-user data folder. The monitor points that folder at a private
// temporary one in which the database's name links to the file it was given.
class TDatabaseLink {
 public:
  bool Make(const std::string& File, std::string& Error) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::absolute(File, ec);
    if (ec || !std::filesystem::is_regular_file(target, ec)) {
      Error = "no such database file: " + File;
      return false;
    }
    char tmpl[] = "/tmp/pulsarin-monitor-XXXXXX";
    if (!mkdtemp(tmpl)) {
      Error = "cannot make a temporary folder";
      return false;
    }
    Dir_ = tmpl;
    const std::filesystem::path folder = Dir_ / "Quorvane" / "Pulsarin";
    std::filesystem::create_directories(folder, ec);
    if (!ec) std::filesystem::create_symlink(target, folder / "Pulsarin.db", ec);
    if (ec) {
      Error = "cannot link the database: " + ec.message();
      return false;
    }
    setenv("XDG_DATA_HOME", Dir_.c_str(), 1);
    return true;
  }
  ~TDatabaseLink() {
    // Only the link and what the program made beside it go; the database itself stays.
    std::error_code ec;
    if (!Dir_.empty()) std::filesystem::remove_all(Dir_, ec);
  }

 private:
  std::filesystem::path Dir_;
};

// The main window's statistics timer.
constexpr int kFlushSeconds = 60;

// Stores the hosts' statistics: every minute on the statistics writer (with retention), so that a database
// held by another process never stalls the monitor; at exit here, once the writer is done. A refused write
// is reported and its buckets are kept for the next flush.
void Flush(THostManager& Manager, bool AtExit) {
  if (!AtExit) {
    Manager.FlushInBackground();
    return;
  }
  try {
    Manager.WaitForStatsWriter();
    Manager.FlushStats();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "monitor: storing the statistics failed: %s\n", e.what());
  }
}

}  // namespace

int DevMonitor(std::span<char*> Args) {
  std::string db;
  int seconds = 0;
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string a = Args[i];
    if (a == "--db" && i + 1 < Args.size()) {
      db = Args[++i];
    } else if (a == "--seconds" && i + 1 < Args.size()) {
      const auto v = TryStrToInt64(Args[++i]);
      if (!v || *v < 0 || *v > 31536000) {
        std::fprintf(stderr, "monitor: bad number of seconds\n");
        return 2;
      }
      seconds = static_cast<int>(*v);
    } else {
      db.clear();
      break;
    }
  }
  if (db.empty()) {
    std::fprintf(stderr, "usage: pulsarin-dev monitor --db FILE [--seconds N]\n");
    return 2;
  }
  TDatabaseLink link;
  std::string error;
  if (!link.Make(db, error)) {
    std::fprintf(stderr, "monitor: %s\n", error.c_str());
    return 1;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  int rc = 0;
  try {
    THostManager& manager = GetHostManager();
    manager.LoadHosts();
    manager.Start();
    const auto start = std::chrono::steady_clock::now();
    for (int tick = 1; !StopRequested && (seconds == 0 || tick <= seconds); ++tick) {
      std::this_thread::sleep_until(start + std::chrono::seconds(tick));
      if (StopRequested) break;
      if (tick % kFlushSeconds == 0) Flush(manager, /*AtExit=*/false);
      std::string out = "-- " + DateTimeToText(Now()) + "\n";
      {
        TLockGuard g(manager.LockObject());
        for (int i = 0; i < manager.Count(); ++i) {
          const THost& h = *manager.GetHost(i);
          const std::string name = h.DisplayName.empty() ? h.Address : h.DisplayName + " (" + h.Address + ")";
          char line[512];
          std::snprintf(line, sizeof line, "%-40s %-8s latency %-8s loss %-5s jitter %d ms%s\n", name.c_str(),
                        StatusText(h.Status, h.Paused || !h.Enabled), FormatLatency(h.LastLatency).c_str(),
                        FormatLoss(h.PacketLoss).c_str(), h.Jitter, h.Unresolved ? " (unresolved)" : "");
          out += line;
          if (!h.LastError.empty()) out += "    error: " + h.LastError + "\n";
          // The extra probes, as the scheduler last left them.
          for (const auto& c : h.Checks.Items) {
            std::string probe = "    probe " +
                                c->TargetText(h.ResolvedAddress.empty() ? h.Address : h.ResolvedAddress) +
                                ": " + OutcomeText(c->LastOutcome);
            if (c->LastStatusCode != 0) probe += " (" + std::to_string(c->LastStatusCode) + ")";
            if (c->ConsecutiveFailures > 1)
              probe += ", failing " + std::to_string(c->ConsecutiveFailures) + " times";
            out += probe + "\n";
          }
        }
      }
      std::fputs(out.c_str(), stdout);
      std::fflush(stdout);
    }
    // What the last minute added, as the main window stores it when it closes.
    manager.Stop();
    Flush(manager, /*AtExit=*/true);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "monitor: %s\n", e.what());
    rc = 1;
  }
  FreeHostManager();
  FreeSettingsManager();
  FreeLocalSettings();
  FreeDatabase();
  return rc;
}

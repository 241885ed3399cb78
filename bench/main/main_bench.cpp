// The main window's costs: from creating it to its first painted frame (no hosts, 1,000 hosts), one refresh
// tick with 1,000 hosts and its parts (the snapshots, the alert step, the table and tiles, the status line),
// the status line's text rebuilt, and the memory of the window with 10,000 hosts.
//
// The window needs an X display ($DISPLAY; run.sh starts an Xvfb without one); its benchmarks are skipped
// without one. The hosts are stored paused, so that nothing is pinged: the costs measured are the window's.
// The database lives in a temporary home for the run.
#include "core/call_queue.h"
#include "core/host_manager.h"
#include "core/settings.h"
#include "core/sqlite_db.h"
#include "core/storage.h"
#include "core/tag_manager.h"
#include "gui/main_form.h"
#include "gui/status_line.h"
#include "render/svg/svg_renderer_canvas.h"
#include "render/view/wx/queued_calls.h"
#include "render/view/wx/system_colors.h"

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/init.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A home of the run's own: the database and the settings are made there.
struct TBenchHome {
  TBenchHome() {
    char tmpl[] = "/tmp/bench-main-XXXXXX";
    if (mkdtemp(tmpl)) {
      Dir = tmpl;
      for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        setenv(v, Dir.c_str(), 1);
      const std::string run = Dir + "/run";
      std::filesystem::create_directories(run);
      setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    }
  }
  ~TBenchHome() {
    std::error_code ec;
    if (!Dir.empty()) std::filesystem::remove_all(Dir, ec);
  }
  std::string Dir;
};

TBenchHome& BenchHome() {
  static TBenchHome home;
  return home;
}

bool StartWx() {
  static const bool started = [] {
    BenchHome();
    if (!std::getenv("DISPLAY")) return false;
    static int argc = 1;
    static char name[] = "bench_main";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return false;
    SetGuiDispatcher(GuiCallDispatcher());
    InstallSystemColorResolver();
    RefreshSystemColors();
    RegisterSvgImageRenderer();
    // No update check and no panel widget: the window alone.
    GetSettingsManager().WriteBool("AUTO_UPDATE", false);
    GetSettingsManager().WriteBool("TASKBAR_ENABLED", false);
    GetSettingsManager().Save();
    return true;
  }();
  return started;
}

void Pump(int Rounds = 5) {
  for (int i = 0; i < Rounds; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  }
}

double ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Exactly N paused hosts in the database (in one transaction), the host manager freed so that the next
// window loads them.
void StoreHosts(int N) {
  FreeHostManager();
  TPulsarinDB& db = GetDatabase();
  TSQLiteLockGuard lock(db);
  TSQLiteTransaction t(db);
  db.Exec("DELETE FROM HOST");
  for (int i = 1; i <= N; ++i) {
    const std::string address = "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) +
                                "." + std::to_string(i % 256);
    db.Exec("INSERT INTO HOST (ADDRESS, DISPLAY_NAME, PAUSED) VALUES ('" + address + "', 'host-" +
            std::to_string(i) + "', 1)");
  }
  t.Commit();
}

TfmMain* OpenWindow() {
  auto* form = new TfmMain({});
  form->ShowAtStart();
  Pump();
  return form;
}

void CloseWindow(TfmMain* Form) {
  delete Form;
  Pump();
  FreeHostManager();
}

// From creating the window to its first painted frame.
void BM_StartToFirstPaint(benchmark::State& State) {
  if (!StartWx()) {
    State.SkipWithError("no X display");
    return;
  }
  StoreHosts(static_cast<int>(State.range(0)));
  for (auto _ : State) {
    const auto start = std::chrono::steady_clock::now();
    auto* form = new TfmMain({});
    form->ShowAtStart();
    form->Update();
    wxTheApp->Yield(true);
    const auto painted = std::chrono::steady_clock::now();
    State.SetIterationTime(std::chrono::duration<double>(painted - start).count());
    CloseWindow(form);
  }
}
BENCHMARK(BM_StartToFirstPaint)->Arg(0)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

// One window with 1,000 hosts for the tick benchmarks, kept until the memory benchmark.
TfmMain* gTickWindow = nullptr;
TfmMain* TickWindow() {
  if (!gTickWindow) {
    StoreHosts(1000);
    gTickWindow = OpenWindow();
  }
  return gTickWindow;
}

// The whole tick, and its parts.
void BM_Tick(benchmark::State& State) {
  if (!StartWx()) {
    State.SkipWithError("no X display");
    return;
  }
  TfmMain* form = TickWindow();
  for (auto _ : State) form->tmRefreshTimer();
}
BENCHMARK(BM_Tick)->Unit(benchmark::kMillisecond);

void BM_TickSnapshots(benchmark::State& State) {
  if (!StartWx()) {
    State.SkipWithError("no X display");
    return;
  }
  TickWindow();
  for (auto _ : State) {
    THostSnapshotList list = GetHostManager().GetSnapshots(false, sgAll);
    benchmark::DoNotOptimize(list.data());
  }
}
BENCHMARK(BM_TickSnapshots)->Unit(benchmark::kMillisecond);

void BM_TickAlerts(benchmark::State& State) {
  if (!StartWx()) {
    State.SkipWithError("no X display");
    return;
  }
  TfmMain* form = TickWindow();
  const THostSnapshotList list = GetHostManager().GetSnapshots(false, sgAll);
  for (auto _ : State) form->ProcessAlerts(list);
}
BENCHMARK(BM_TickAlerts)->Unit(benchmark::kMillisecond);

void BM_TickViews(benchmark::State& State) {
  if (!StartWx()) {
    State.SkipWithError("no X display");
    return;
  }
  TfmMain* form = TickWindow();
  for (auto _ : State) {
    form->RefreshHostViews();
    form->UpdateDetailPanel();
  }
}
BENCHMARK(BM_TickViews)->Unit(benchmark::kMillisecond);

void BM_TickStatusLine(benchmark::State& State) {
  if (!StartWx()) {
    State.SkipWithError("no X display");
    return;
  }
  TfmMain* form = TickWindow();
  for (auto _ : State) form->UpdateStatusBar();
}
BENCHMARK(BM_TickStatusLine)->Unit(benchmark::kMicrosecond);

// The status line's text from its state (what every tick does before it compares).
void BM_StatusLineRebuild(benchmark::State& State) {
  BenchHome();
  TStatusLineState s;
  s.Counts[sgAll] = 1000;
  s.Counts[sgOnline] = 700;
  s.Counts[sgDegraded] = 200;
  s.Counts[sgOffline] = 60;
  s.Counts[sgPaused] = 40;
  s.AlertsActive = true;
  s.Now = 46000.5;
  s.LastAlert = 46000.25;
  const TStatusIcons icons = LoadStatusIcons();
  for (auto _ : State) {
    std::string html = BuildStatusLineHtml(s, icons);
    benchmark::DoNotOptimize(html.data());
  }
}
BENCHMARK(BM_StatusLineRebuild)->Unit(benchmark::kMicrosecond);

// The resident memory a window with 10,000 hosts adds, after one tick.
void BM_MemoryWith10000Hosts(benchmark::State& State) {
  if (!StartWx()) {
    State.SkipWithError("no X display");
    return;
  }
  if (gTickWindow) {
    CloseWindow(gTickWindow);
    gTickWindow = nullptr;
  }
  StoreHosts(10000);
  for (auto _ : State) {
    const double before = ResidentBytes();
    TfmMain* form = OpenWindow();
    form->tmRefreshTimer();
    Pump();
    State.counters["resident_MB"] = (ResidentBytes() - before) / 1e6;
    State.PauseTiming();
    CloseWindow(form);
    State.ResumeTiming();
  }
}
BENCHMARK(BM_MemoryWith10000Hosts)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The views' cost per refresh: the host table's Update and repaint with 1,000 hosts of a full hour of samples
// (the same hosts, as on every tick, and another set, which rebuilds the rows), the tiles' Update and repaint
// at each size, making the tiles page for 10,000 hosts (time and memory), the detail panel's paint of an hour
// of live samples joined to an hour of stored minutes and of a week of stored hours, and a route of 30 hops
// updated and painted.
//
// The table paints into an image (no window). The tiles, the detail panel and the route grid are windows:
// their benchmarks run on the X display in $DISPLAY (an Xvfb is enough) and are skipped without one. The
// detail panel reads a real database in a temporary home.
#include "core/dns_cache.h"
#include "core/host_history.h"
#include "core/host_manager.h"
#include "core/net_util.h"
#include "core/settings.h"
#include "core/storage.h"
#include "gui/detail_panel.h"
#include "gui/route_view.h"
#include "gui/state_switch.h"
#include "gui/status_images.h"
#include "gui/table_view.h"
#include "gui/tiles_view.h"
#include "render/graphics/engine.h"
#include "render/svg/svg_renderer_canvas.h"
#include "render/view/wx/control_base.h"
#include "render/view/wx/paint_box.h"
#include "render/view/wx/system_colors.h"
#include "treeview/image_host.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/panel.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

// N hosts with an hour of one-second samples each; Shift moves every latency so that each refresh differs.
std::unique_ptr<THostSnapshotList> MakeHosts(int N, int Shift, bool Reversed = false) {
  auto list = std::make_unique<THostSnapshotList>();
  list->reserve(static_cast<size_t>(N));
  const TDateTime start = EncodeDateTime(2026, 3, 2, 10, 0, 0);
  for (int i = 0; i < N; ++i) {
    const int id = Reversed ? N - i : i + 1;
    THostSnapshot s;
    s.ID = id;
    s.Address = "10." + std::to_string(id / 65536) + "." + std::to_string(id / 256 % 256) + "." +
                std::to_string(id % 256);
    s.DisplayName = id % 3 == 0 ? "server-" + std::to_string(id) + ".example.test" : "";
    s.SortOrder = id;
    s.Status = static_cast<THostStatus>(1 + (id + Shift) % 3);
    s.LastLatency = 10 + (id * 7 + Shift) % 90;
    s.PacketLoss = (id % 17) * 0.5;
    s.Jitter = id % 5;
    s.Quality = static_cast<TConnectionQuality>((id + Shift) % 5);
    s.TagColors.assign(static_cast<size_t>(id % 3), 0x3366CC);
    THostHistory history;
    for (int k = 0; k < 3600; ++k) {
      const int32_t latency = k % 97 == 0 ? -1 : 20 + (k * 37 + id + Shift) % 60;
      history.Append(start + k * kOneSecond, latency, latency >= 0, 64);
    }
    s.History = history.View();
    list->push_back(std::move(s));
  }
  return list;
}

// A window-less table of 1200 × 800 with the program's tree and the helper.
struct TTableRig {
  TTableRig() : Host(1200, 800) {
    Host.Attach(Tree);
    Images = MakeStatusImageList(16);
    Helper = std::make_unique<TTableViewHelper>(Tree, Images.get());
    Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1200, 800);
    Cr = cairo_create(Surface);
  }
  ~TTableRig() {
    Helper.reset();
    cairo_destroy(Cr);
    cairo_surface_destroy(Surface);
  }
  void Paint() { Tree.Paint(Cr, TRect{0, 0, 1200, 800}); }
  TCommonStringTree Tree;
  TArborixImageHost Host;
  std::unique_ptr<TArborixImageList> Images;
  std::unique_ptr<TTableViewHelper> Helper;
  cairo_surface_t* Surface;
  cairo_t* Cr;
};

void BM_TableUpdateSameHostsAndPaint(benchmark::State& State) {
  const int n = static_cast<int>(State.range(0));
  TTableRig rig;
  rig.Helper->Update(MakeHosts(n, 0));
  // Lists made ahead: the benchmark measures the view, not the making of snapshots.
  std::vector<std::unique_ptr<THostSnapshotList>> lists;
  for (int i = 0; i < 8; ++i) lists.push_back(MakeHosts(n, i + 1, i % 2 == 1));
  size_t next = 0;
  for (auto _ : State) {
    State.PauseTiming();
    if (next == lists.size()) {
      for (int i = 0; i < 8; ++i) lists[static_cast<size_t>(i)] = MakeHosts(n, i + 1, i % 2 == 1);
      next = 0;
    }
    std::unique_ptr<THostSnapshotList> list = std::move(lists[next++]);
    State.ResumeTiming();
    rig.Helper->Update(std::move(list));
    rig.Paint();
  }
}
BENCHMARK(BM_TableUpdateSameHostsAndPaint)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_TableRebuildAndPaint(benchmark::State& State) {
  const int n = static_cast<int>(State.range(0));
  TTableRig rig;
  for (auto _ : State) {
    State.PauseTiming();
    std::unique_ptr<THostSnapshotList> list = MakeHosts(n - static_cast<int>(State.iterations() % 2), 1);
    State.ResumeTiming();
    rig.Helper->Update(std::move(list));
    rig.Paint();
  }
}
BENCHMARK(BM_TableRebuildAndPaint)->Arg(1000)->Unit(benchmark::kMillisecond);

// ---- The tiles (a window).

bool StartWx() {
  static const bool started = [] {
    if (!std::getenv("DISPLAY")) return false;
    static int argc = 1;
    static char name[] = "bench_views";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return false;
    RefreshSystemColors();
    RegisterSvgImageRenderer();
    return true;
  }();
  return started;
}

void Pump() {
  for (int i = 0; i < 5; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  }
}

// The resident memory of the process in bytes.
double ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

struct TTilesRig {
  TTilesRig() {
    Frame = new wxFrame(nullptr, wxID_ANY, "tiles", wxPoint(0, 0), wxSize(1200, 800));
    Page = new wxPanel(Frame, wxID_ANY);
    Helper = std::make_unique<TTilesViewHelper>(Page, nullptr);
    Frame->Show();
    Pump();
  }
  ~TTilesRig() {
    Helper.reset();
    Frame->Destroy();
    Pump();
  }
  // The scroll box's paint into an off-screen surface of its size (a window's paint need not come at once).
  void Repaint() {
    const wxSize client = Helper->ScrollBox()->GetClientSize();
    if (!Surface) {
      Canvas = CreateDefaultCanvas();
      Surface = Canvas->CreateSurfaceChecked(client.x, client.y);
    }
    Canvas->BeginSurfaceDraw(Surface.get(), 1.0f);
    Drawing.AttachSized(Canvas.get(), static_cast<float>(client.x), static_cast<float>(client.y), 1.0f);
    Helper->PaintCards(Drawing, 1.0f, client);
    Drawing.Detach();
    Canvas->EndSurfaceDraw();
  }
  std::unique_ptr<TLumoraCanvas> Canvas;
  std::unique_ptr<TLumoraSurface> Surface;
  TLumoraDrawingCanvas Drawing;
  wxFrame* Frame;
  wxPanel* Page;
  std::unique_ptr<TTilesViewHelper> Helper;
};

void BM_TilesUpdateAndPaint(benchmark::State& State) {
  if (!StartWx()) {
    State.SkipWithError("no X display");
    return;
  }
  const int n = 1000;
  TTilesRig rig;
  rig.Helper->SetTileSize(static_cast<int>(State.range(0)));
  rig.Helper->Update(MakeHosts(n, 0));
  Pump();
  int shift = 1;
  for (auto _ : State) {
    State.PauseTiming();
    std::unique_ptr<THostSnapshotList> list = MakeHosts(n, shift++);
    State.ResumeTiming();
    rig.Helper->Update(std::move(list));
    rig.Repaint();
  }
  const wxSize client = rig.Helper->ScrollBox()->GetClientSize(), tile = rig.Helper->TileOuterSize();
  State.counters["cards_painted"] =
      static_cast<double>((client.x / (tile.x + 8)) * (client.y / (tile.y + 8) + 1));
}
BENCHMARK(BM_TilesUpdateAndPaint)->Arg(0)->Arg(1)->Arg(2)->ArgName("size")->Unit(benchmark::kMillisecond);

void BM_TilesPageOf10000Hosts(benchmark::State& State) {
  if (!StartWx()) {
    State.SkipWithError("no X display");
    return;
  }
  double memory = 0;
  for (auto _ : State) {
    State.PauseTiming();
    std::unique_ptr<THostSnapshotList> list = MakeHosts(10000, 0);
    const double before = ResidentBytes();
    State.ResumeTiming();
    {
      TTilesRig rig;
      rig.Helper->Update(std::move(list));
      rig.Repaint();
      State.PauseTiming();
      memory = ResidentBytes() - before;
      State.ResumeTiming();
    }
  }
  // What the page holds beyond the snapshots themselves (which the host manager makes in any case).
  State.counters["resident_growth_MiB"] = memory / (1024.0 * 1024.0);
}
BENCHMARK(BM_TilesPageOf10000Hosts)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- The detail panel and the route grid.

// Hop names are not looked up in a benchmark.
class TNoNames : public THostInfo {
 public:
  bool ReverseLookup(const TIPAddr&, std::string&, bool) override { return false; }
  bool Resolve(const std::string&, TAddrType, TIPAddrList&) override { return false; }
};

// A database in a temporary home for the whole run.
struct TBenchHome {
  TBenchHome() {
    char tmpl[] = "/tmp/bench-views-XXXXXX";
    if (mkdtemp(tmpl)) {
      Dir = tmpl;
      setenv("XDG_DATA_HOME", Dir.c_str(), 1);
      setenv("XDG_CONFIG_HOME", Dir.c_str(), 1);
    }
  }
  // The process-wide services made after this home are freed by their own end-of-program finalizers first.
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

// 3600 samples, two a second (a ping interval of 500 ms), over the half hour before Now_.
THostSnapshot LiveSamples(int32_t ID, TDateTime Now_) {
  THostSnapshot s;
  s.ID = ID;
  s.Address = "10.0.0.1";
  s.Status = hsOnline;
  s.GoodThreshold = 50;
  s.DegradedThreshold = 200;
  s.CriticalThreshold = 500;
  THostHistory history;
  for (int ago = 3600; ago >= 1; --ago) {
    const int32_t latency = ago % 97 == 0 ? -1 : 20 + (ago * 37) % 60;
    history.Append(Now_ - ago * 0.5 * kOneSecond, latency, latency >= 0, 64);
  }
  s.History = history.View();
  return s;
}

struct TDetailRig {
  explicit TDetailRig(int Kind) {
    BenchHome();
    Frame = new wxFrame(nullptr, wxID_ANY, "detail", wxPoint(0, 0), wxSize(1000, 320));
    Page = new wxPanel(Frame, wxID_ANY);
    Helper = std::make_unique<TDetailPanelHelper>(Page);
    Frame->Show();
    Pump();
    // The stored rows of the host: the hour before its live samples in minutes (60 rows), the week in hours.
    Now_ = std::floor(Now() * kSecsPerDay) / kSecsPerDay;
    Helper->Clock = [this] { return Now_; };
    THostManager& m = GetHostManager();
    const int32_t id = m.AddHost("10.0.0.1", "")->ID;
    for (int minute = 90; minute >= 31; --minute) {
      m.AddResult(id, TPingResult(30 + minute % 20, true, 64, Now_ - minute * kOneMinute));
      m.FlushStats();
    }
    for (int hour = 167; hour >= 0; --hour) {
      m.AddResult(id,
                  TPingResult(30 + hour % 20, hour % 11 != 0, 64, Now_ - hour * kOneHour - 2 * kOneMinute));
      m.FlushStats();
    }
    Snapshot = LiveSamples(id, Now_);
    if (Kind != 0) {
      Helper->RangeSwitch()->SetItemIndex(Kind);
      Helper->RangeSwitch()->OnClick(*Helper->RangeSwitch());
    }
    Helper->SetSnapshot(&Snapshot);
    Canvas = CreateDefaultCanvas();
    Size = Helper->GraphBox()->GetClientSize();
    Surface = Canvas->CreateSurfaceChecked(Size.x, Size.y);
  }
  ~TDetailRig() {
    Helper.reset();
    Frame->Destroy();
    Pump();
    GetHostManager().DeleteHost(Snapshot.ID);
  }
  void Paint() {
    Canvas->BeginSurfaceDraw(Surface.get(), 1.0f);
    Drawing.AttachSized(Canvas.get(), static_cast<float>(Size.x), static_cast<float>(Size.y), 1.0f);
    Helper->GraphBox()->OnPaint(nullptr, Drawing);
    Helper->StripBox()->OnPaint(nullptr, Drawing);
    Drawing.Detach();
    Canvas->EndSurfaceDraw();
  }
  wxFrame* Frame;
  wxPanel* Page;
  std::unique_ptr<TDetailPanelHelper> Helper;
  TDateTime Now_ = 0;
  THostSnapshot Snapshot;
  std::unique_ptr<TLumoraCanvas> Canvas;
  std::unique_ptr<TLumoraSurface> Surface;
  TLumoraDrawingCanvas Drawing;
  wxSize Size;
};

void BM_DetailPanelPaint(benchmark::State& State) {
  if (!StartWx()) {
    State.SkipWithError("no X display");
    return;
  }
  TDetailRig rig(static_cast<int>(State.range(0)));
  if (!rig.Surface) {
    State.SkipWithError("no surface");
    return;
  }
  TDetailSeries series;
  rig.Helper->BuildSeries(series);
  for (auto _ : State) rig.Paint();
  State.counters["series"] = static_cast<double>(series.Count());
}
// Range 2 (1h): 3600 live samples joined to the 60 stored minutes before them; range 4: a week of stored
// hours.
BENCHMARK(BM_DetailPanelPaint)->Arg(2)->Arg(4)->ArgName("range")->Unit(benchmark::kMillisecond);

void BM_RouteUpdate30Hops(benchmark::State& State) {
  if (!StartWx()) {
    State.SkipWithError("no X display");
    return;
  }
  BenchHome();
  auto* frame = new wxFrame(nullptr, wxID_ANY, "route", wxPoint(0, 0), wxSize(1000, 900));
  auto* page = new wxPanel(frame, wxID_ANY);
  std::unique_ptr<TArborixImageList> images = MakeStatusImageList(16);
  TDnsCache names([] { return std::make_unique<TNoNames>(); });
  auto helper = std::make_unique<TRouteViewHelper>(page, images.get());
  helper->NameCache = &names;
  frame->Show();
  Pump();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1000, 860);
  cairo_t* cr = cairo_create(surface);
  int round = 0;
  auto route = [&round] {
    auto r = std::make_unique<TRouteSnapshot>();
    for (int i = 1; i <= 30; ++i) {
      TRouteHopSnapshot h;
      h.Hop = i;
      h.Address = i % 9 == 0 ? "" : "10.20." + std::to_string(i) + ".1";
      h.State = h.Address.empty() ? rhsNoAnswer : (i == 30 ? rhsTarget : rhsRouter);
      for (int k = 0; k < 30; ++k)
        h.Latencies.push_back(h.Address.empty() ? -1 : 5 + i + (k * 7 + round) % 13);
      h.LastLatency = h.Latencies.back();
      r->Hops.push_back(std::move(h));
    }
    ++round;
    return r;
  };
  helper->RouteUpdate(route());
  for (auto _ : State) {
    State.PauseTiming();
    std::unique_ptr<TRouteSnapshot> next = route();
    State.ResumeTiming();
    helper->RouteUpdate(std::move(next));
    helper->Tree().Paint(cr, TRect{0, 0, 1000, 860});
  }
  helper.reset();
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  frame->Destroy();
  Pump();
}
BENCHMARK(BM_RouteUpdate30Hops)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// What the views tests share: a frame on the test desktop with the program's tree in a real tree window,
// snapshots made by hand, real input with a person's pauses, and pixels read back from the X server.
#pragma once

#include "core/host_history.h"
#include "core/host_manager.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "core/storage.h"
#include "gui/common_tree.h"
#include "render/svg/svg_renderer_canvas.h"
#include "render/view/wx/system_colors.h"
#include "tests/support/gui/gui_session.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_fonts.h"
#include "treeview/wx/tree_window.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

inline TGuiSession& Session() { return TGuiSession::Get(); }

// Skips the test when the desktop or the pinned fonts are missing.
#define REQUIRE_VIEWS_SESSION()                                      \
  do {                                                               \
    if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError(); \
    if (!Session().Ok()) GTEST_SKIP() << Session().Error();          \
    RefreshSystemColors();                                           \
    RegisterSvgImageRenderer();                                      \
  } while (0)

// A frame with a page panel filling it.
struct TTestFrame {
  explicit TTestFrame(const wxSize& Size = wxSize(760, 420), const char* Title = "views") {
    Frame = new wxFrame(nullptr, wxID_ANY, Title, wxPoint(0, 0), Size);
    Page = new wxPanel(Frame, wxID_ANY);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(Page, 1, wxEXPAND);
    Frame->SetSizer(sizer);
  }
  ~TTestFrame() {
    Frame->Destroy();
    Session().Pump(20);
  }
  // Shows the frame and lets the first paints through.
  bool Show() {
    Frame->Layout();
    const bool shown = Session().ShowAndWait(Frame);
    Session().Pump(150);
    return shown;
  }
  wxFrame* Frame = nullptr;
  wxPanel* Page = nullptr;
};

// The program's tree in a tree window on a page (the page's sizer holds it).
inline TCommonStringTree& AddTreeWindow(wxWindow* Page, TArborixTreeWindow** Window = nullptr) {
  auto* window = new TArborixTreeWindow(Page, std::make_unique<TCommonStringTree>());
  wxSizer* sizer = Page->GetSizer();
  if (!sizer) {
    sizer = new wxBoxSizer(wxVERTICAL);
    Page->SetSizer(sizer);
  }
  sizer->Add(window, 1, wxEXPAND);
  if (Window) *Window = window;
  return static_cast<TCommonStringTree&>(window->Tree());
}

// A snapshot as the host manager would make it.
inline THostSnapshot MakeSnapshot(int32_t ID, const std::string& Address, const std::string& DisplayName = {},
                                  THostStatus Status = hsOnline, int32_t Latency = 12) {
  THostSnapshot s;
  s.ID = ID;
  s.Address = Address;
  s.DisplayName = DisplayName;
  s.SortOrder = ID;
  s.Status = Status;
  s.LastLatency = Latency;
  s.Quality = Status == hsOnline ? cqExcellent : (Status == hsDegraded ? cqPoor : cqBad);
  s.GoodThreshold = 50;
  s.DegradedThreshold = 200;
  s.CriticalThreshold = 500;
  return s;
}

// Gives a snapshot a history of (time, latency) results, oldest first; -1 is a lost one.
inline void SetHistory(THostSnapshot& S, const std::vector<std::pair<TDateTime, int32_t>>& Samples) {
  THostHistory history(std::max<int32_t>(3600, static_cast<int32_t>(Samples.size())));
  for (const auto& [time, latency] : Samples)
    history.Append(time, latency, latency >= 0, latency >= 0 ? 64 : 0);
  S.History = history.View();
}

inline std::unique_ptr<THostSnapshotList> MakeList(std::initializer_list<THostSnapshot> Items) {
  return std::make_unique<THostSnapshotList>(Items);
}

// The window's pixel at a client point as 0xRRGGBB read back from the X server (-1 outside).
inline int64_t PixelAt(const TTestImage& Image, int X, int Y) {
  if (X < 0 || Y < 0 || X >= Image.Width || Y >= Image.Height) return -1;
  const uint8_t* p = Image.Pixel(X, Y);
  return (int64_t{p[0]} << 16) | (int64_t{p[1]} << 8) | p[2];
}

// Pixels of a rectangle within Tol of RGB (0xRRGGBB) in every channel.
inline int CountNear(const TTestImage& Image, int X, int Y, int W, int H, uint32_t Rgb, int Tol = 8) {
  int n = 0;
  for (int y = std::max(0, Y); y < std::min(Image.Height, Y + H); ++y)
    for (int x = std::max(0, X); x < std::min(Image.Width, X + W); ++x) {
      const uint8_t* p = Image.Pixel(x, y);
      if (std::abs(p[0] - static_cast<int>((Rgb >> 16) & 0xFF)) <= Tol &&
          std::abs(p[1] - static_cast<int>((Rgb >> 8) & 0xFF)) <= Tol &&
          std::abs(p[2] - static_cast<int>(Rgb & 0xFF)) <= Tol)
        ++n;
    }
  return n;
}

// The darkest value (of R, G and B averaged) of a rectangle: black text gives about 0, grey text about 128.
inline int DarkestIn(const TTestImage& Image, int X, int Y, int W, int H) {
  int darkest = 255;
  for (int y = std::max(0, Y); y < std::min(Image.Height, Y + H); ++y)
    for (int x = std::max(0, X); x < std::min(Image.Width, X + W); ++x) {
      const uint8_t* p = Image.Pixel(x, y);
      darkest = std::min(darkest, (p[0] + p[1] + p[2]) / 3);
    }
  return darkest;
}

// A home of its own for the process-wide database, the settings and the host manager: whatever an earlier
// test of the process opened is freed first, and everything is freed again at the end.
class TFreshDatabase {
 public:
  TFreshDatabase() {
    FreeAll();
    Home_ = std::make_unique<TTempXdgHome>();
  }
  ~TFreshDatabase() {
    FreeAll();
    Home_.reset();
  }
  static void FreeAll() {
    FreeHostManager();
    FreeSettingsManager();
    FreeDatabase();
  }

 private:
  std::unique_ptr<TTempXdgHome> Home_;
};

// The process-wide host manager on a fresh database in a home of its own, monitoring from a namespace A
// whose neighbour B (10.203.0.2, fd03::2) ignores echo requests: 127.0.0.1 and ::1 answer, B's addresses
// never do.
class TLiveMonitor {
 public:
  // Sets everything up; the reason to skip the test when namespaces are refused, else empty.
  std::string Prepare() {
    std::string why;
    if (!CanUseNetNamespaces(why)) return why;
    if (!A_.Ok() || !B_.Ok()) return A_.Error();
    std::string error;
    if (!ConnectNamespaces(A_, "a0", {"10.203.0.1/24", "fd03::1/64"}, B_, "b0",
                           {"10.203.0.2/24", "fd03::2/64"}, error))
      return error;
    B_.Sysctl("net.ipv4.icmp_echo_ignore_all", "1");
    B_.Sysctl("net.ipv6.icmp.echo_ignore_all", "1");
    A_.Sysctl("net.ipv4.ping_group_range", "0 2147483647");
    Database_ = std::make_unique<TFreshDatabase>();
    return {};
  }
  THostManager& Manager() { return GetHostManager(); }
  // Starts monitoring with every ping thread inside A; false when the thread could not enter it.
  bool StartInA() {
    TInsideNamespace inside(A_);
    if (!inside.Ok()) return false;
    Manager().Start();
    return true;
  }
  std::unique_ptr<THostSnapshotList> Snapshots() {
    return std::make_unique<THostSnapshotList>(Manager().GetSnapshots(false, sgAll));
  }
  TNetNamespace& A() { return A_; }

 private:
  TNetNamespace A_, B_;
  std::unique_ptr<TFreshDatabase> Database_;
};

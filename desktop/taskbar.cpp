// The panels of the screen, from the window manager's client list and RandR.
#include "desktop/taskbar.h"

#include <unistd.h>

#include <algorithm>
#include <set>

namespace {

int64_t Overlap(const TScreenRect& A, const TScreenRect& B) {
  const int64_t w = std::min(A.Right, B.Right) - std::max(A.Left, B.Left);
  const int64_t h = std::min(A.Bottom, B.Bottom) - std::max(A.Top, B.Top);
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

TMultimonTray::TMultimonTray() { Refresh(); }

void TMultimonTray::Refresh() {
  std::vector<std::unique_ptr<TTaskbarLayoutItem>> items;
  TX11Screen x;
  if (x.Ok()) {
    std::vector<uint32_t> candidates = x.ClientList();
    if (candidates.empty()) candidates = x.TopLevelWindows();
    const std::vector<TMonitorInfo> monitors = x.Monitors();
    const uint32_t tray = x.TrayOwner();
    TScreenRect trayRect;
    bool trayShown = false;
    if (tray)
      if (const std::optional<TScreenRect> r = x.ViewableRect(tray)) trayRect = *r, trayShown = true;
    std::set<uint32_t> seen;
    for (uint32_t w : candidates) {
      if (!seen.insert(w).second || !x.HasWindowType(w, "_NET_WM_WINDOW_TYPE_DOCK")) continue;
      // The program's own dock (its panel widget) is no panel.
      if (x.Pid(w) == static_cast<uint32_t>(getpid())) continue;
      const std::optional<TScreenRect> rect = x.ViewableRect(w);
      if (!rect || rect->Empty()) continue;
      // The monitor the panel overlaps most; a panel on no monitor is left out.
      const TMonitorInfo* monitor = nullptr;
      int64_t best = 0;
      for (const TMonitorInfo& m : monitors)
        if (const int64_t o = Overlap(*rect, m.Rect); o > best) best = o, monitor = &m;
      if (!monitor) continue;
      auto item = std::make_unique<TTaskbarLayoutItem>();
      item->Rect = *rect;
      item->Window = w;
      item->DeviceName = monitor->Name;
      // The tray is this panel's when its window is inside the panel's window, or (a tray of its own
      // window) shows within the panel's rectangle.
      if (tray && (x.IsAncestor(w, tray) || (trayShown && rect->Contains(trayRect)))) {
        item->TrayWindow = tray;
        item->TrayRect = trayRect;
      }
      items.push_back(std::move(item));
    }
    auto primary = std::find_if(items.begin(), items.end(), [](const auto& I) { return I->TrayWindow != 0; });
    if (primary == items.end())
      for (const TMonitorInfo& m : monitors)
        if (m.Primary && primary == items.end())
          primary = std::find_if(items.begin(), items.end(),
                                 [&](const auto& I) { return I->DeviceName == m.Name; });
    if (primary != items.end()) (*primary)->Primary = true;
    std::stable_sort(items.begin(), items.end(), [](const auto& A, const auto& B) {
      if (A->DeviceName != B->DeviceName) return A->DeviceName < B->DeviceName;
      return A->Primary && !B->Primary;
    });
  }
  std::unique_lock<std::shared_mutex> lock(Lock_);
  Items_ = std::move(items);
}

const TTaskbarLayoutItem* TMultimonTray::FindByName(std::string_view Name) const {
  for (const auto& item : Items_)
    if (item->DeviceName == Name) return item.get();
  for (const auto& item : Items_)
    if (item->Primary) return item.get();
  return nullptr;
}

TMultimonTray& MultimonTray() {
  static TMultimonTray tray;
  return tray;
}

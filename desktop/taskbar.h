// The desktop's panels (taskbars), one list per screen, for placing the panel widget and for the main
// window's monitor menu.
//
// A panel is a dock window of the screen (_NET_WM_WINDOW_TYPE_DOCK), found through the window manager's
// client list, or through the window tree when no window manager runs. Its monitor comes from RandR (the
// monitor its rectangle overlaps most). The primary panel is the one that holds the system tray (the owner
// of _NET_SYSTEM_TRAY_S<n> is inside it); when no panel holds the tray, the one on the primary monitor.
//
// The GUI thread and the panel widget's automation thread both read the list, under the reader/writer lock:
// Refresh rebuilds it under the exclusive lock; readers hold BeginRead/EndRead around Count, GetItem and
// FindByName and while they use an item (an item lives until the next Refresh). Neither holds another lock
// while holding this one.
#pragma once

#include "desktop/internal/x11_screen.h"

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The exception of the panel widget's modules ("Taskbar not found" and the others).
class ETaskbarException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TTaskbarLayoutItem {
  TScreenRect Rect;  // the panel's screen rectangle when the list was built
  bool Primary = false;
  uint32_t Window = 0;     // the panel's X window
  std::string DeviceName;  // the RandR monitor's name
  // The system tray's window when it lies in this panel, else 0, and its screen rectangle.
  uint32_t TrayWindow = 0;
  TScreenRect TrayRect;
};

class TMultimonTray {
 public:
  // Refreshes once.
  TMultimonTray();

  // Rebuilds the list: every viewable dock window that lies on a monitor, sorted by monitor name (a panel
  // that holds the tray before another one on the same monitor).
  void Refresh();
  void BeginRead() const { Lock_.lock_shared(); }
  void EndRead() const { Lock_.unlock_shared(); }
  int Count() const { return static_cast<int>(Items_.size()); }
  const TTaskbarLayoutItem* GetItem(int Index) const { return Items_.at(static_cast<size_t>(Index)).get(); }
  // The first item of that monitor; else the primary one; else null.
  const TTaskbarLayoutItem* FindByName(std::string_view Name) const;

 private:
  mutable std::shared_mutex Lock_;
  std::vector<std::unique_ptr<TTaskbarLayoutItem>> Items_;
};

// The process-wide list, made (and refreshed once) on first use.
TMultimonTray& MultimonTray();

// A shared lock on the list for one scope.
class TMultimonTrayReadLock {
 public:
  explicit TMultimonTrayReadLock(const TMultimonTray& Tray) : Tray_(Tray) { Tray_.BeginRead(); }
  ~TMultimonTrayReadLock() { Tray_.EndRead(); }
  TMultimonTrayReadLock(const TMultimonTrayReadLock&) = delete;
  TMultimonTrayReadLock& operator=(const TMultimonTrayReadLock&) = delete;

 private:
  const TMultimonTray& Tray_;
};

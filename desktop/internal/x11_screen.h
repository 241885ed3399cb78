// A private XCB connection to the X server for reading the desktop's layout: panels (dock windows), their
// struts, the system tray's owner, RandR monitors, and events of those foreign windows.
//
// XCB rather than Xlib: errors come back as values on this connection, never through the process-wide Xlib
// error handler that the toolkit owns, and a connection may be used from any one thread at a time.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A rectangle in screen pixels (Right = Left + width).
struct TScreenRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool Empty() const { return Right <= Left || Bottom <= Top; }
  bool Contains(const TScreenRect& R) const {
    return R.Left >= Left && R.Top >= Top && R.Right <= Right && R.Bottom <= Bottom;
  }
  bool operator==(const TScreenRect&) const = default;
};

struct TMonitorInfo {
  std::string Name;
  TScreenRect Rect;
  bool Primary = false;
};

class TX11Screen {
 public:
  // Connects to $DISPLAY; Ok() false when there is no X server.
  TX11Screen();
  ~TX11Screen();
  TX11Screen(const TX11Screen&) = delete;
  TX11Screen& operator=(const TX11Screen&) = delete;

  bool Ok() const { return Connection_ != nullptr; }
  uint32_t Root() const { return Root_; }
  int ScreenNumber() const { return ScreenNumber_; }
  // The connection's descriptor, for waiting on events.
  int Fd() const;
  uint32_t Atom(const char* Name);

  // The window manager's client list (_NET_CLIENT_LIST); empty without a window manager.
  std::vector<uint32_t> ClientList();
  // The same clients bottom to top (_NET_CLIENT_LIST_STACKING); empty without a window manager.
  std::vector<uint32_t> StackingList();
  // Puts Window directly above Sibling: through the window manager (_NET_RESTACK_WINDOW, as a pager asks)
  // when one runs, else by configuring the window itself.
  void RestackAbove(uint32_t Window, uint32_t Sibling);
  // The root's children and, one level down, theirs (where clients sit without a window manager, and in a
  // manager's frames).
  std::vector<uint32_t> TopLevelWindows();
  bool HasWindowType(uint32_t Window, const char* Type);
  // _NET_WM_PID of a window, 0 when it has none.
  uint32_t Pid(uint32_t Window);
  // The window's rectangle in root coordinates; nothing when it is gone or not viewable.
  std::optional<TScreenRect> ViewableRect(uint32_t Window);
  std::optional<TScreenRect> Rect(uint32_t Window);
  // Whether Ancestor is Window itself or one of its ancestors.
  bool IsAncestor(uint32_t Ancestor, uint32_t Window);
  uint32_t SelectionOwner(const std::string& Selection);
  // The owner of _NET_SYSTEM_TRAY_S<screen>; 0 when there is no tray.
  uint32_t TrayOwner();
  // Whether a compositing manager owns _NET_WM_CM_S<screen>.
  bool Composited();
  std::vector<TMonitorInfo> Monitors();

  // Asks for StructureNotify (configure, destroy, map, unmap) events of a foreign window.
  void WatchWindow(uint32_t Window);
  // Asks for the root's property changes (client list), structure events (the tray's MANAGER message) and
  // its children's structure events (windows mapped without a window manager).
  void WatchRoot();
  // The next event (owned by the caller, free()), read from the server when none is queued; null when there
  // is none.
  xcb_generic_event_t* PollEvent();
  // Whether an event already waits in the connection's queue (read in while waiting for a reply, so that
  // the descriptor does not show it).
  bool HasQueuedEvent();
  void Flush();

 private:
  // A root property that holds a list of windows.
  std::vector<uint32_t> WindowList(const char* Property);

  xcb_connection_t* Connection_ = nullptr;
  xcb_generic_event_t* Queued_ = nullptr;
  uint32_t Root_ = 0;
  int ScreenNumber_ = 0;
};

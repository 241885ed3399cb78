// TfmTaskbar: the panel widget's window, a small borderless always-on-top dock window inside the desktop's
// panel that shows the monitored hosts at a glance.
//
// With room it lists the active hosts (enabled, not paused) as a status dot, the name and the last
// latency, in as many columns as fit; without room, or without an active host, a two-by-two summary of how
// many hosts are offline, degraded, online and other. One edge is a 10-pixel resize grip (the top one on a
// vertical panel, else the left one when TASKBAR_ANCHOR is 1 and the right one otherwise). Everything is
// painted with the drawing canvas into an off-screen bitmap: with per-pixel alpha where a compositing
// manager runs (the panel shows through), over an opaque dark fill otherwise.
//
// A left click outside the grip asks for the main window (OnClick); the right button pops up the main
// window's tray menu. Dragging the grip resizes the window; the end of a drag is reported to OnResized
// with UserDrag true. GUI thread only.
#pragma once

#include "core/snapshot.h"
#include "render/graphics/bitmap.h"
#include "render/graphics/drawing_canvas.h"

#include <wx/frame.h>

#include <functional>
#include <string_view>
#include <vector>

class wxMenu;

// One active host as the widget lays it out.
struct TTaskbarWidgetEntry {
  const THostSnapshot* Snapshot = nullptr;
  int SortKey = 0;  // status rank, worst first: offline 0, degraded 1, unknown 2, online 3
  int Width = 0;    // the pixels the host needs
};

struct TTaskbarWidgetLayout {
  TLumoraRect Grip, Content;
  int LineHeight = 0;
  int ActiveCount = 0;  // N
  int Rows = 1;         // rows that fit
  int Columns = 1;      // C
  int RowsInUse = 1;    // P
  int MinWidth = 0;     // MinW
  bool ListMode = false;
  std::vector<TTaskbarWidgetEntry> Shown;  // in drawing order, column by column
  std::vector<int> ColumnWidth, ColumnLeft;
  // The summary's cells: offline, degraded, online, and unknown plus inactive hosts.
  int Counts[4] = {0, 0, 0, 0};
};

// The widget's layout for a client area of Width × Height. TextWidth measures a text in the widget's font;
// LineTextHeight is that font's text height; DpiScale scales the 80-pixel minimum of the list.
TTaskbarWidgetLayout LayoutTaskbarWidget(const THostSnapshotList* Snapshots, int Width, int Height,
                                         bool Vertical, int Anchor, float LineTextHeight,
                                         const std::function<float(std::string_view)>& TextWidth,
                                         float DpiScale);
// Paints the layout (grip highlight, the list with dots, names, latencies and column separators, or the
// summary) onto a canvas set up with the widget's font.
void PaintTaskbarWidget(TLumoraDrawingCanvas& Canvas, const TTaskbarWidgetLayout& Layout, bool GripHot);

class TfmTaskbar : public wxFrame {
 public:
  // A hidden dock window; Show() puts it on the screen.
  explicit TfmTaskbar(bool Vertical);
  ~TfmTaskbar() override;

  bool Vertical() const { return Vertical_; }
  bool GripHot() const { return GripHot_; }
  // The hosts to show (owned by the element, nullptr before the first hand-over); repaints.
  void SetSnapshots(const THostSnapshotList* Snapshots);
  const THostSnapshotList* Snapshots() const { return Snapshots_; }
  // The grip's side: TASKBAR_ANCHOR read at each use.
  int Anchor() const;
  // The widget's font family and pixel size (the desktop's interface font).
  const std::string& FontFamily() const { return FontFamily_; }
  float FontSize() const { return FontSize_; }
  // Whether the window has per-pixel alpha (a compositing manager ran when it was made).
  bool Translucent() const { return Translucent_; }
  // The window's X id (0 before it is realised).
  uint32_t XWindow() const;

  wxMenu* PopupMenu = nullptr;  // the main window's tray menu; not owned
  std::function<void()> OnClick;
  // After a size change: UserDrag true at the end of a drag of the grip.
  std::function<void(bool UserDrag)> OnResized;

  // Where the window system put the pointer for the last motion or button event it delivered to the window.
  struct TEventScreen {
    bool Known = false;
    wxPoint Point;
  };

 private:
  void Paint(wxPaintEvent& Event);
  void MouseMove(wxMouseEvent& Event);
  void LeftDown(wxMouseEvent& Event);
  void LeftUp(wxMouseEvent& Event);
  void ContextMenu(wxContextMenuEvent& Event);
  void CaptureLost(wxMouseCaptureLostEvent& Event);
  bool OnGrip(const wxPoint& Client) const;
  // Where the pointer was on the screen when the window system made the mouse event being handled. A drag
  // of the left or top grip moves the window, and the window manager places it some time after it was
  // asked to: the event's client position then says nothing about the screen once the window has moved
  // since the event was made, so the drag goes by the screen position the event carries.
  wxPoint EventScreenPoint(const wxMouseEvent& Event);
  // Resizes the window for the mouse at Screen during a drag of the grip.
  void DragTo(const wxPoint& Screen);
  void SetGripHot(bool Value);

  bool Vertical_;
  bool Translucent_ = false;
  bool GripHot_ = false;
  const THostSnapshotList* Snapshots_ = nullptr;
  std::string FontFamily_ = "sans-serif";
  float FontSize_ = 12;
  TLumoraBitmap Bitmap_;
  // A drag of the grip: where it started (screen) and the window's rectangle then.
  bool Dragging_ = false;
  wxPoint DragStart_;
  wxRect DragRect_;
  // The screen position of the mouse event the toolkit is handing out (from its own event hook).
  TEventScreen EventScreen_;
};

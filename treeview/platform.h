// What the tree control needs of its window and of the system, behind one small interface.
//
// The control's logic never talks to a window library: it asks its host for the client area, scroll-bar
// state, timers, mouse capture and cursor, key state, focus, system metrics and colours, the pixel density,
// popup menus and the beep, and hands it invalidations. The widget-library window (treeview/wx) is one
// host; tests use a fake one. A tree without a host behaves like a control whose window does not exist yet.
//
// Threads: every member is called on the GUI thread except PostStateChange, which the position-cache
// worker calls; a host must queue that call to its GUI thread and deliver it through
// TArborixBaseTree::HandleChangeState there.
#pragma once

#include "treeview/types.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

// Windows virtual-key numbers, the key codes the control's keyboard handling speaks.
enum : uint16_t {
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  VK_MENU = 0x12,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_DELETE = 0x2E,
  VK_LWIN = 0x5B,
  VK_APPS = 0x5D,
  VK_MULTIPLY = 0x6A,
  VK_ADD = 0x6B,
  VK_SUBTRACT = 0x6D,
  VK_DIVIDE = 0x6F,
  VK_F1 = 0x70,
  VK_LBUTTON = 0x01,
  VK_RBUTTON = 0x02,
  VK_MBUTTON = 0x04,
};

// System metrics the control reads.
enum TArborixMetric : uint8_t {
  amVScrollWidth,   // width of a vertical scroll bar
  amHScrollHeight,  // height of a horizontal scroll bar
  amDragWidth,      // the mouse drag threshold
  amDragHeight,
  amWheelLines,  // lines per wheel notch; -1 means one page
  amEdgeWidth,   // a sunken border's width and height
  amEdgeHeight,
};

enum TScrollBarKind : uint8_t { sbHorizontal, sbVertical };

// One scroll bar's range, page and position (and, while the thumb is dragged, its 32-bit track position).
struct TArborixScrollInfo {
  int32_t Min = 0;
  int32_t Max = 0;
  int32_t Page = 0;
  int32_t Pos = 0;
  int32_t TrackPos = 0;
  bool DisableNoScroll = false;  // show the bar disabled instead of hiding it
};

// A stretch of the window's width, Left to Right, and the colour of what lies there (a column's, or the
// control's own): how the toggle animation fills the strip a sliding band uncovers.
struct TArborixStripColor {
  int32_t Left, Right;
  TColor Color;
};

// A popup menu the application attaches to the tree (the widget glue knows the real menu behind it).
class TArborixPopupMenu {
 public:
  virtual ~TArborixPopupMenu() = default;
};

class TArborixHost {
 public:
  virtual ~TArborixHost() = default;

  // The window exists (the tree may paint, scroll and use timers).
  virtual bool HandleAllocated() const = 0;
  // The outer size of the control and its whole client area (header included), in pixels.
  virtual int32_t ControlWidth() const = 0;
  virtual int32_t ControlHeight() const = 0;
  virtual TRect ClientArea() const = 0;
  // The border the window draws around its client area (0 for none).
  virtual int32_t BorderWidth() const { return 0; }
  virtual bool HasBorder() const { return true; }

  // A rectangle (client coordinates, nullptr for everything) needs painting.
  virtual void Invalidate(const TRect* R) = 0;
  // Paint what is pending now.
  virtual void UpdateWindow() {}
  // Move the pixels of Scroll by (DX, DY) inside Clip and invalidate what is uncovered; the default
  // repaints Clip.
  virtual void ScrollWindow(int32_t DX, int32_t DY, const TRect& Scroll, const TRect& Clip) {
    (void)DX;
    (void)DY;
    (void)Scroll;
    Invalidate(&Clip);
  }

  // Fills R (client coordinates) with a solid colour: the strip a band moved by ScrollWindow uncovered. The
  // default leaves it to the repaint of the band's Clip.
  virtual void FillRect(const TRect& R, TColor Color) {
    (void)R;
    (void)Color;
  }
  // The application is ending: animations stop at once.
  virtual bool Terminating() const { return false; }
  // One of the application's windows is the active one (hints show only then, or while the tree has the
  // focus).
  virtual bool ApplicationActive() const { return true; }

  // Waits between two frames of an animation (the caller paints each frame before it waits).
  virtual void Sleep(uint32_t Milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
  }

  virtual void SetScrollInfo(TScrollBarKind Bar, const TArborixScrollInfo& Info, bool Redraw) = 0;
  virtual TArborixScrollInfo GetScrollInfo(TScrollBarKind Bar) const = 0;
  virtual void ShowScrollBar(TScrollBarKind Bar, bool Show) = 0;

  // One timer per identifier; setting a running one restarts it. Ticks arrive as TArborixBaseTree::Timer.
  virtual void SetTimer(uint32_t Id, uint32_t Milliseconds) = 0;
  virtual void KillTimer(uint32_t Id) = 0;

  virtual void SetCapture() {}
  virtual void ReleaseCapture() {}
  virtual bool HasCapture() const { return false; }
  virtual void SetCursor(int32_t Cursor) { (void)Cursor; }
  // The mouse position in client coordinates.
  virtual TPoint CursorPos() const = 0;
  virtual TPoint ClientToScreen(TPoint P) const { return P; }
  virtual TPoint ScreenToClient(TPoint P) const { return P; }
  // A virtual key (or mouse button, VK_LBUTTON …) is held now.
  virtual bool IsKeyDown(uint16_t VirtualKey) const = 0;

  virtual bool Focused() const = 0;
  virtual bool CanFocus() const { return true; }
  virtual void SetFocus() {}
  virtual bool Enabled() const { return true; }

  // Thread-safe: queue a state change of the position-cache worker to the GUI thread.
  virtual void PostStateChange(TArborixTreeStates Enter, TArborixTreeStates Leave, uint64_t Generation) = 0;

  virtual void Beep() {}
  virtual int32_t SystemMetric(TArborixMetric Metric) const = 0;
  // Pixels per inch of the tree's form, and the device pixels per CSS pixel of its window.
  virtual int32_t PixelsPerInch() const { return 96; }
  virtual float DeviceScale() const { return 1.0f; }
  // Milliseconds of a monotonic clock.
  virtual uint32_t TickCount() const = 0;

  // Shows a popup menu at a screen point (returns when it closed).
  virtual void PopupMenu(TArborixPopupMenu* Menu, TPoint ScreenPos) {
    (void)Menu;
    (void)ScreenPos;
  }
  // Hides the application's hint window when one is shown.
  virtual void CancelHint() {}
  // Opens the application's help for a context number.
  virtual void ShowHelp(int32_t Context) { (void)Context; }
};

// Timer identifiers of the tree window.
enum : uint32_t {
  ExpandTimer = 1,
  ScrollTimer = 4,
  ChangeTimer = 5,
  StructureChangeTimer = 6,
  SearchTimer = 7,
};

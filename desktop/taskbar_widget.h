// TTaskbarElement: owns the panel widget's window (TfmTaskbar) and keeps it placed inside the desktop's
// panel, directly before the system tray (horizontal panels) or above it (vertical ones), in screen
// coordinates; follows the panel and the tray when they move or change, and rebuilds when the tray's host
// restarts or the panel turns between horizontal and vertical.
//
// The main window creates it at start (unless "nowidget" or TASKBAR_ENABLED off), gives it its handlers
// (OnReady, OnFailure, OnShowMainWindow, PopupMenu) and hands it a fresh snapshot list every second.
//
// States and the functions behind them:
//   created (no window; the automation thread waits for a panel) -> Initialise (queued by the thread):
//   Rebuild, then watching the X server, then OnReady -> placed. A missing panel ("Taskbar not found")
//   leaves it waiting without a window until a panel appears (a dock window shows up in the window
//   manager's client list) -> Rebuild. Any other failure during Initialise queues OnFailure with the
//   element. The panel destroyed -> DestroyWidgetForm, waiting for a panel again. The tray manager
//   restarted, the panel turned or a compositing manager came or went -> Rebuild; the panel or tray moved ->
//   UpdateLayout.
// GUI thread only; the automation thread reaches it through queued calls, which are dropped once the
// element is gone. No exception leaves a queued call, an X event handler or the destructor.
#pragma once

#include "core/snapshot.h"
#include "desktop/internal/x11_screen.h"
#include "desktop/taskbar_automation.h"

#include <functional>
#include <memory>
#include <string>

class TfmTaskbar;
class wxMenu;

class TTaskbarElement {
 public:
  using TReadyEvent = std::function<void(TTaskbarElement& Sender)>;

  // Starts the automation thread with the element's Initialise as its start handler.
  explicit TTaskbarElement(TReadyEvent OnReady);
  ~TTaskbarElement();
  TTaskbarElement(const TTaskbarElement&) = delete;
  TTaskbarElement& operator=(const TTaskbarElement&) = delete;

  // The main window's widget-failure handler, queued with this element when initialisation fails.
  std::function<void(TTaskbarElement* Element)> OnFailure;
  // A click on the widget: show the main window, bring it to the front, restore it when minimised.
  std::function<void()> OnShowMainWindow;
  // The main window's tray menu, popped up by the widget's right button; not owned.
  wxMenu* PopupMenu = nullptr;

  // Takes the list; with a window the window shows it (the previous list goes), without one it is dropped.
  void UpdateSnapshots(THostSnapshotList List);
  bool AutomationReady() const;
  bool CanAnchorLeft() const;
  bool CanAnchorRight() const;
  // Places the window (nothing without one).
  void UpdateLayout();

  TfmTaskbar* Form() const { return Form_.get(); }
  bool Vertical() const { return Vertical_; }
  bool IsPrimary() const { return IsPrimary_; }
  uint32_t TaskbarWindow() const { return TaskbarWnd_; }
  int WidgetWidth() const { return WidgetWidth_; }
  int WidgetHeight() const { return WidgetHeight_; }
  // The rectangle the window is given (screen coordinates), for the tests and the main window's menu.
  TScreenRect PlacedRect() const { return Placed_; }
  // How often the widget was put back above its panel.
  int Restacks() const { return Restacks_; }

 private:
  void Initialise();
  void Rebuild();
  void FindTaskbar();
  void CreateWidgetForm();
  void DestroyWidgetForm();
  TScreenRect FitBesideTray(int Size);
  void FormResized(bool UserDrag);
  void WatchX();
  void HandleXEvents();
  // Puts the widget back above its panel when the panel was raised over it (a click on the panel or the
  // tray raises that dock window; both are docks, so keep-above alone does not decide between them).
  void KeepAbovePanel();
  void Rewatch();

  TReadyEvent OnReady_;
  std::unique_ptr<TAutomation> Automation_;
  std::unique_ptr<TfmTaskbar, void (*)(TfmTaskbar*)> Form_;
  int Restacks_ = 0;
  std::unique_ptr<THostSnapshotList> Snapshots_;
  // Queued calls hold a weak reference; they do nothing once the element is gone.
  std::shared_ptr<TTaskbarElement*> Self_;

  bool Vertical_ = false;
  bool IsPrimary_ = false;
  uint32_t TaskbarWnd_ = 0;
  uint32_t TrayWnd_ = 0;
  TScreenRect TaskbarRect_, TrayRect_;
  int WidgetWidth_ = 100, WidgetHeight_ = 100;
  TScreenRect Placed_;
  bool Initialised_ = false;

  std::unique_ptr<TX11Screen> Watch_;
  unsigned WatchSource_ = 0;
  unsigned long CompositedHandler_ = 0;  // the screen's "composited-changed" signal
};

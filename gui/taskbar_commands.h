// The panel widget's commands: on or off (stored as TASKBAR_ENABLED at once), its anchor left or right of
// the free room beside the tray (TASKBAR_ANCHOR) and, with panels on more than one display, which display
// it sits on (TASKBAR_MONITOR).
//
// The commands sit in the tray menu (which the widget's own right-click shows too) right after "Show
// Pulsarin": the on/off command, the two anchors as radio items and the Monitor submenu; and in the View
// menu after Charts: the on/off command. The tray menu's items follow the widget each time the menu opens:
// the anchors are shown only while the widget is placed, each enabled where the panel has room on its
// side; the Monitor submenu is shown only with more than one panel, one "Display N" item per panel, the
// widget's display checked.
//
// A widget whose set-up fails is switched off for good (TASKBAR_ENABLED 0); a desktop without a panel yet
// is no failure (the widget waits for one).
//
// GUI thread only.
#pragma once

#include "core/snapshot.h"

#include <functional>
#include <memory>
#include <vector>

class TLumoraAction;
class TLumoraActionList;
class TTaskbarElement;
class wxMenu;
class wxMenuItem;

class TTaskbarCommands {
 public:
  // Widget is the main window's widget pointer, which these commands own from now on. Configure gives a new
  // widget its click handler and popup menu. Snapshots gives a fresh unfiltered snapshot list.
  TTaskbarCommands(TLumoraActionList& Actions, std::unique_ptr<TTaskbarElement>& Widget,
                   std::function<void(TTaskbarElement& Widget)> Configure,
                   std::function<THostSnapshotList()> Snapshots);
  ~TTaskbarCommands();
  TTaskbarCommands(const TTaskbarCommands&) = delete;
  TTaskbarCommands& operator=(const TTaskbarCommands&) = delete;

  // Makes the actions and puts the items into the tray menu (after its first item) and the View menu (at
  // ViewPosition).
  void BuildTaskbarWidgetMenu(wxMenu* Tray, wxMenu* View, size_t ViewPosition);

  void CreateTaskbarWidget();
  void FreeTaskbarWidget();
  void DisableTaskbarWidget();
  void TaskbarWidgetFailed(TTaskbarElement* Widget);
  // Before the tray menu opens: the widget's snapshots, the Monitor submenu refilled, the items' states.
  void TaskbarWidgetMenuPopup();
  void UpdateMonitorMenu();
  void MonitorMenuClick(int Index);
  // The widget command's execute: off with a widget, on without one.
  void ToggleWidget();
  // The commands' captions and the tray menu's items in the current language (the main window calls it
  // each time it shows).
  void TranslateItems();
  void SetAnchor(int Anchor);

  TLumoraAction* WidgetAction() const { return acTaskbarWidget; }
  TLumoraAction* AnchorLeftAction() const { return acTaskbarAnchorLeft; }
  TLumoraAction* AnchorRightAction() const { return acTaskbarAnchorRight; }
  wxMenu* MonitorMenu() const { return MonitorMenu_; }
  // Whether the Monitor submenu's item is in the tray menu now.
  bool MonitorMenuVisible() const { return MonitorShown_; }
  bool AnchorItemsVisible() const { return AnchorsShown_; }

 private:
  void SaveSettings();
  // Shows or hides an item of the tray menu at its place (wxWidgets' menus have no hidden items).
  void ShowTrayItem(wxMenuItem* Item, bool Show, bool& Shown);
  void UpdateTrayItems();

  TLumoraActionList& Actions_;
  std::unique_ptr<TTaskbarElement>& Widget_;
  std::function<void(TTaskbarElement&)> Configure_;
  std::function<THostSnapshotList()> Snapshots_;
  TLumoraAction *acTaskbarWidget = nullptr, *acTaskbarAnchorLeft = nullptr, *acTaskbarAnchorRight = nullptr;
  wxMenu* Tray_ = nullptr;
  wxMenu* MonitorMenu_ = nullptr;
  wxMenuItem *TrayWidgetItem_ = nullptr, *ViewWidgetItem_ = nullptr, *LeftItem_ = nullptr,
             *RightItem_ = nullptr, *MonitorItem_ = nullptr;
  bool AnchorsShown_ = true, MonitorShown_ = true;
  std::vector<int> MonitorIds_;  // the Monitor items' menu ids, by panel index
};

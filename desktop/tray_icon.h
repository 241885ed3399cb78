// The program's icon in the desktop's system tray (notification area): an image, a tooltip with the
// application's title, a click event and a popup menu.
//
// TCustomTrayIcon is the platform-neutral part; TTrayIcon puts it into the freedesktop system tray of an
// X11 desktop through the widget library (XEmbed). When the tray's host (the panel) restarts, the icon docks
// into the new one by itself. The main window makes one only while minimising to the tray or starting
// minimised is on and IsSupported() answers true.
//
// States: hidden after creation; SetVisible(true) shows, SetVisible(false) hides; the destructor removes
// the icon. GUI thread only.
#pragma once

#include "desktop/os_util.h"

#include <functional>
#include <memory>

class wxIconBundle;
class wxMenu;

class TCustomTrayIcon {
 public:
  // IconSize comes from the system's small icon size, taken now.
  TCustomTrayIcon();
  virtual ~TCustomTrayIcon();
  TCustomTrayIcon(const TCustomTrayIcon&) = delete;
  TCustomTrayIcon& operator=(const TCustomTrayIcon&) = delete;

  bool Visible() const { return Visible_; }
  // Shows or hides the icon; nothing when unchanged.
  virtual void SetVisible(bool Value) = 0;
  virtual TIconSize GetIconSize() const { return IconSize_; }
  // The popup menu of the icon's context menu (right button); not owned, may be null.
  wxMenu* PopupMenu = nullptr;
  // The icon's image in the sizes a tray may ask for (16, 22, 24, 32); taking a new one updates the tray.
  const wxIconBundle& Icon() const { return *Icon_; }
  void SetIcon(const wxIconBundle& Icon);
  // A left click on the icon (button down, then up, on the icon).
  std::function<void(TCustomTrayIcon& Sender)> OnClick;

  virtual void UpdateIcon() = 0;
  virtual void Changed() {}
  static bool IsNative() { return false; }
  // Whether the desktop has a system tray (a tray manager owns the screen's _NET_SYSTEM_TRAY_S selection).
  static bool IsSupported();

 protected:
  bool Visible_ = false;
  TIconSize IconSize_;
  std::unique_ptr<wxIconBundle> Icon_;
};

class TTrayIcon : public TCustomTrayIcon {
 public:
  TTrayIcon();
  ~TTrayIcon() override;

  void SetVisible(bool Value) override;
  void UpdateIcon() override;
  static bool IsNative() { return true; }

 private:
  class TTaskBarIcon;
  void Clicked();
  std::unique_ptr<TTaskBarIcon> TaskBarIcon_;
};

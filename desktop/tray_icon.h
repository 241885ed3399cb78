// The program's icon in the desktop's system tray (notification area): an image, a tooltip with the
// application's title, a click event and a popup menu.
//
// TCustomTrayIcon is the platform-neutral part; TTrayIcon puts it into the freedesktop system tray of an
// X11 desktop through the widget library (XEmbed). When the tray's host (the panel) restarts, the icon docks
// into the new one by itself. The main window makes one only while minimising to the tray or starting
// minimised is on and IsSupported() answers true.
//
// The tray decides the size of the icon's slot (its window, embedded in the tray). Whenever the slot changes
// the image is drawn afresh at the size the toolkit shows it there, the largest of the toolkit's standard
// icon sizes that fits (the whole slot for 16, 24, 32 or 48 pixels), centred. Until the tray has placed the
// icon it is drawn at the system's small icon size.
//
// States: hidden after creation; SetVisible(true) shows, SetVisible(false) hides; the destructor removes
// the icon. GUI thread only.
#pragma once

#include "desktop/os_util.h"

#include <functional>
#include <memory>

class wxBitmap;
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
  // A size the bundle lacks is made from its nearest larger image scaled down (or its largest scaled up).
  const wxIconBundle& Icon() const { return *Icon_; }
  void SetIcon(const wxIconBundle& Icon);
  // Draws the image afresh from its source (an SVG or PNG) at Size by Size pixels; when set, it is used
  // instead of the bundle for every size, so that the image is sharp in a slot of any size.
  std::function<wxBitmap(int Size)> DrawIcon;
  // A left click on the icon (button down, then up, on the icon).
  std::function<void(TCustomTrayIcon& Sender)> OnClick;

  virtual void UpdateIcon() = 0;
  // The size in pixels of the slot the tray gave the icon (the smaller side of its window); 0 until a tray
  // has placed the icon.
  int SlotSize() const { return SlotSize_; }
  virtual void Changed() {}
  static bool IsNative() { return false; }
  // Whether the desktop has a system tray (a tray manager owns the screen's _NET_SYSTEM_TRAY_S selection).
  static bool IsSupported();

 protected:
  // The image at Size by Size pixels: DrawIcon's, else the bundle's, scaled where it has no such size.
  wxBitmap IconAt(int Size) const;
  bool Visible_ = false;
  int SlotSize_ = 0;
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
  struct TSlotWatch;
  void Clicked();
  // The tray placed or resized the icon's window: Width by Height pixels.
  void SlotChanged(int Width, int Height);
  std::unique_ptr<TTaskBarIcon> TaskBarIcon_;
  // Follows the toolkit's window of the icon (made when the icon is first shown, remade after hiding).
  std::unique_ptr<TSlotWatch> Watch_;
};

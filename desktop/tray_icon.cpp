// The tray icon through the widget library's XEmbed tray icon.
#include "desktop/tray_icon.h"

#include "base/log.h"

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <wx/app.h>
#include <wx/iconbndl.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

#include <string>

namespace {

// The tooltip: the application's title, at most 127 characters.
wxString Tooltip() {
  const wxString title = wxTheApp ? wxTheApp->GetAppDisplayName() : wxString();
  return title.Left(127);
}

}  // namespace

// The widget library's tray icon, its mouse events turned into the component's.
class TTrayIcon::TTaskBarIcon : public wxTaskBarIcon {
 public:
  explicit TTaskBarIcon(TTrayIcon& Owner) : Owner_(Owner) {
    // The tray reports a finished left click (press and release on the icon) as the icon's activation, which
    // arrives here as a left button-down; no button-up follows.
    Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent&) { Owner_.Clicked(); });
  }

 protected:
  // Shown by the widget library on the context-menu request, at the mouse; not deleted by it.
  wxMenu* GetPopupMenu() override { return Owner_.PopupMenu; }

 private:
  TTrayIcon& Owner_;
};

TCustomTrayIcon::TCustomTrayIcon()
    : IconSize_(GetOSUtil().GetSmallIconSize()), Icon_(std::make_unique<wxIconBundle>()) {}

TCustomTrayIcon::~TCustomTrayIcon() = default;

void TCustomTrayIcon::SetIcon(const wxIconBundle& Icon) {
  *Icon_ = Icon;
  UpdateIcon();
}

bool TCustomTrayIcon::IsSupported() {
  // The toolkit's own connection when it runs here; else one of our own for the question.
  GdkDisplay* gdk = wxTheApp ? gdk_display_get_default() : nullptr;
  Display* display = gdk && GDK_IS_X11_DISPLAY(gdk) ? gdk_x11_display_get_xdisplay(gdk) : nullptr;
  Display* own = display ? nullptr : XOpenDisplay(nullptr);
  Display* d = display ? display : own;
  if (!d) return false;
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d));
  const bool owned = XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False)) != None;
  if (own) XCloseDisplay(own);
  return owned;
}

TTrayIcon::TTrayIcon() : TaskBarIcon_(std::make_unique<TTaskBarIcon>(*this)) { UpdateIcon(); }

TTrayIcon::~TTrayIcon() {
  if (TaskBarIcon_) {
    TaskBarIcon_->RemoveIcon();
    // The widget library frees the object itself once pending events are done.
    TaskBarIcon_.release()->Destroy();
  }
}

void TTrayIcon::SetVisible(bool Value) {
  if (Value == Visible_) return;
  Visible_ = Value;
  if (Value)
    UpdateIcon();
  else
    TaskBarIcon_->RemoveIcon();
}

void TTrayIcon::UpdateIcon() {
  if (!Visible_ || Icon_->IsEmpty()) return;
  if (!TaskBarIcon_->SetIcon(wxBitmapBundle::FromIconBundle(*Icon_), Tooltip()))
    LogError("TTrayIcon", "the tray icon could not be set");
}

void TTrayIcon::Clicked() {
  if (OnClick) OnClick(*this);
}

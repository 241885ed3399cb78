// The tray icon through the widget library's XEmbed tray icon.
#include "desktop/tray_icon.h"

#include "base/log.h"

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <wx/app.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

// The tooltip: the application's title, at most 127 characters.
wxString Tooltip() {
  const wxString title = wxTheApp ? wxTheApp->GetAppDisplayName() : wxString();
  return title.Left(127);
}

// The toolkit's embeddable windows (XEmbed plugs) that exist now: a tray icon's window is one.
std::set<GtkWidget*> Plugs() {
  std::set<GtkWidget*> plugs;
  GList* all = gtk_window_list_toplevels();
  for (GList* i = all; i; i = i->next)
    if (GTK_IS_PLUG(i->data)) plugs.insert(GTK_WIDGET(i->data));
  g_list_free(all);
  return plugs;
}

// The size the toolkit shows a tray icon's image at in a slot of Slot pixels: the largest of its standard
// icon sizes that fits (a larger image is scaled down to it); the slot itself when even the smallest does
// not.
int ShownSize(int Slot) {
  int shown = 0;
  for (GtkIconSize s : {GTK_ICON_SIZE_MENU, GTK_ICON_SIZE_SMALL_TOOLBAR, GTK_ICON_SIZE_LARGE_TOOLBAR,
                        GTK_ICON_SIZE_BUTTON, GTK_ICON_SIZE_DND, GTK_ICON_SIZE_DIALOG}) {
    int w = 0, h = 0;
    if (gtk_icon_size_lookup(s, &w, &h) && std::max(w, h) <= Slot) shown = std::max(shown, std::max(w, h));
  }
  return shown > 0 ? shown : Slot;
}

}  // namespace

// The icon's window in the tray, watched for the size the tray gives it. The window belongs to the widget
// library's tray icon; the watch lets go of it when it is destroyed (the icon hidden) or when the watch ends.
struct TTrayIcon::TSlotWatch {
  TSlotWatch(TTrayIcon& Owner, GtkWidget* Plug) : Owner(Owner), Plug(Plug) {
    Configured = g_signal_connect(Plug, "configure-event", G_CALLBACK(OnConfigure), this);
    Destroyed = g_signal_connect(Plug, "destroy", G_CALLBACK(OnDestroy), this);
  }
  ~TSlotWatch() { Release(); }
  TSlotWatch(const TSlotWatch&) = delete;
  TSlotWatch& operator=(const TSlotWatch&) = delete;

  void Release() {
    if (!Plug) return;
    g_signal_handler_disconnect(Plug, Configured);
    g_signal_handler_disconnect(Plug, Destroyed);
    Plug = nullptr;
  }
  // The tray moved or resized the window (it does so when it docks the icon): the new size is the slot's.
  // The image is changed at once, before the toolkit lays the window out again, so that the window never
  // asks to shrink to an image of the old size.
  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* Event, gpointer Self) {
    static_cast<TSlotWatch*>(Self)->Owner.SlotChanged(Event->width, Event->height);
    return FALSE;
  }
  static void OnDestroy(GtkWidget*, gpointer Self) { static_cast<TSlotWatch*>(Self)->Release(); }

  TTrayIcon& Owner;
  GtkWidget* Plug;
  gulong Configured = 0, Destroyed = 0;
};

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

wxBitmap TCustomTrayIcon::IconAt(int Size) const {
  if (Size <= 0) return {};
  if (DrawIcon) {
    wxBitmap drawn = DrawIcon(Size);
    if (drawn.IsOk() && drawn.GetWidth() == Size && drawn.GetHeight() == Size) return drawn;
  }
  if (Icon_->IsEmpty()) return {};
  const wxIcon icon = Icon_->GetIcon(wxSize(Size, Size), wxIconBundle::FALLBACK_NEAREST_LARGER);
  if (!icon.IsOk()) return {};
  wxBitmap bitmap(icon);
  if (bitmap.GetWidth() == Size && bitmap.GetHeight() == Size) return bitmap;
  wxImage image = bitmap.ConvertToImage();
  image.Rescale(Size, Size, wxIMAGE_QUALITY_HIGH);
  return wxBitmap(image);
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
  Watch_.reset();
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
  if (!Visible_) return;
  const wxBitmap image = IconAt(SlotSize_ > 0 ? ShownSize(SlotSize_) : IconSize_.Width);
  if (!image.IsOk()) return;
  // Showing the icon again after hiding it makes a new window for it; the watch moves to that one.
  const bool watching = Watch_ && Watch_->Plug;
  const std::set<GtkWidget*> before = watching ? std::set<GtkWidget*>() : Plugs();
  if (!TaskBarIcon_->SetIcon(wxBitmapBundle::FromBitmap(image), Tooltip())) {
    LogError("TTrayIcon", "the tray icon could not be set");
    return;
  }
  if (watching) return;
  for (GtkWidget* plug : Plugs())
    if (!before.count(plug)) {
      Watch_ = std::make_unique<TSlotWatch>(*this, plug);
      break;
    }
}

void TTrayIcon::SlotChanged(int Width, int Height) {
  const int size = std::min(Width, Height);
  if (size <= 0 || size == SlotSize_) return;
  SlotSize_ = size;
  UpdateIcon();
}

void TTrayIcon::Clicked() {
  if (OnClick) OnClick(*this);
}

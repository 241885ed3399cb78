// The desktop's font resolution: the Xft.dpi resource that desktops publish on the X server's root window
// (the widget library on GTK always reports 96 pixels per inch, whatever the desktop's scaling says).
#include "render/graphics/wx/bitmap_wx.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <wx/utils.h>

#include <atomic>
#include <charconv>
#include <string>
#include <string_view>

namespace {

std::atomic<float> gDesktopDpi{-1};  // -1: not read yet; 0: none

float ReadXftDpi() {
#if defined(__WXGTK__)
  const wxDisplayInfo info = wxGetDisplayInfo();
  if (info.type != wxDisplayX11 || !info.dpy) return 0;
  // The root window's RESOURCE_MANAGER property as it is now (Xlib's own copy is the one taken when the
  // connection opened).
  auto* dpy = static_cast<::Display*>(info.dpy);
  const Atom property = XInternAtom(dpy, "RESOURCE_MANAGER", True);
  if (property == 0) return 0;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), property, 0, 1 << 20, False, XA_STRING, &type, &format,
                         &count, &after, &data) != Success ||
      !data)
    return 0;
  const std::string resources(reinterpret_cast<const char*>(data), count);
  XFree(data);
  // Lines "name:\tvalue"; the last Xft.dpi wins, as in the resource database.
  std::string_view text(resources);
  float dpi = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    constexpr std::string_view kKey = "Xft.dpi:";
    if (line.substr(0, kKey.size()) != kKey) continue;
    line.remove_prefix(kKey.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    float v = 0;
    const auto r = std::from_chars(line.data(), line.data() + line.size(), v);
    if (r.ec == std::errc() && v >= 24 && v <= 1200) dpi = v;
  }
  return dpi;
#else
  return 0;
#endif
}

}  // namespace

float DesktopFontDpi() {
  float dpi = gDesktopDpi.load();
  if (dpi < 0) {
    dpi = ReadXftDpi();
    gDesktopDpi.store(dpi);
  }
  return dpi;
}

void ReloadDesktopDpi() { gDesktopDpi.store(-1); }

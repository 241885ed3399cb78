// The desktop's font settings: the Xft resources that desktops publish on the X server's root window. Xft.dpi
// is the font resolution (the widget library on GTK always reports 96 pixels per inch, whatever the
// desktop's scaling says); Xft.antialias, Xft.rgba, Xft.hinting and Xft.hintstyle say how the desktop draws
// the glyphs of its windows' text (greyscale or subpixel, which subpixel order, how much hinting).
#include "render/graphics/wx/bitmap_wx.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cairo.h>
#include <wx/utils.h>

#include <atomic>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>

namespace {

std::atomic<float> gDesktopDpi{-1};  // -1: not read yet; 0: none
// The font options, packed by PackFontOptions; -1: not read yet.
std::atomic<int32_t> gDesktopFontOptions{-1};

// The root window's RESOURCE_MANAGER property as it is now (Xlib's own copy is the one taken when the
// connection opened); empty without an X display.
std::string ReadResources() {
#if defined(__WXGTK__)
  const wxDisplayInfo info = wxGetDisplayInfo();
  if (info.type != wxDisplayX11 || !info.dpy) return {};
  auto* dpy = static_cast<::Display*>(info.dpy);
  const Atom property = XInternAtom(dpy, "RESOURCE_MANAGER", True);
  if (property == 0) return {};
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), property, 0, 1 << 20, False, XA_STRING, &type, &format,
                         &count, &after, &data) != Success ||
      !data)
    return {};
  std::string resources(reinterpret_cast<const char*>(data), count);
  XFree(data);
  return resources;
#else
  return {};
#endif
}

// The value of a resource in lines "name:\tvalue" (the last line of the name wins, as in the resource
// database); empty when there is none.
std::string_view ResourceValue(std::string_view Resources, std::string_view Name) {
  std::string_view value;
  for (size_t start = 0; start < Resources.size();) {
    size_t end = Resources.find('\n', start);
    if (end == std::string_view::npos) end = Resources.size();
    std::string_view line = Resources.substr(start, end - start);
    start = end + 1;
    if (line.size() <= Name.size() || line.substr(0, Name.size()) != Name || line[Name.size()] != ':')
      continue;
    line.remove_prefix(Name.size() + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
      line.remove_suffix(1);
    value = line;
  }
  return value;
}

float ReadXftDpi(std::string_view Resources) {
  const std::string_view text = ResourceValue(Resources, "Xft.dpi");
  float v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  return r.ec == std::errc() && v >= 24 && v <= 1200 ? v : 0;
}

// A Boolean resource as Xlib reads one: true, on, yes or a number not 0; -1 when absent or unreadable.
int ResourceFlag(std::string_view Resources, std::string_view Name) {
  const std::string_view v = ResourceValue(Resources, Name);
  if (v.empty()) return -1;
  if (v == "true" || v == "True" || v == "on" || v == "On" || v == "yes" || v == "Yes") return 1;
  if (v == "false" || v == "False" || v == "off" || v == "Off" || v == "no" || v == "No") return 0;
  int n = 0;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
  return r.ec == std::errc() ? (n != 0 ? 1 : 0) : -1;
}

// Cairo's anti-aliasing, subpixel order and hint style (each a small enumeration value) in one number.
int32_t PackFontOptions(cairo_antialias_t Antialias, cairo_subpixel_order_t Order, cairo_hint_style_t Hint) {
  return static_cast<int32_t>(Antialias) | static_cast<int32_t>(Order) << 8 |
         static_cast<int32_t>(Hint) << 16;
}

// The value a table gives a resource's text; Default when the text is none of the table's.
template <typename T, size_t N>
T Lookup(std::string_view Text, const std::pair<std::string_view, T> (&Table)[N], T Default) {
  for (const auto& [name, value] : Table)
    if (Text == name) return value;
  return Default;
}

int32_t ReadFontOptions(std::string_view Resources) {
  static constexpr std::pair<std::string_view, cairo_subpixel_order_t> kOrders[] = {
      {"rgb", CAIRO_SUBPIXEL_ORDER_RGB},
      {"bgr", CAIRO_SUBPIXEL_ORDER_BGR},
      {"vrgb", CAIRO_SUBPIXEL_ORDER_VRGB},
      {"vbgr", CAIRO_SUBPIXEL_ORDER_VBGR}};
  static constexpr std::pair<std::string_view, cairo_hint_style_t> kHints[] = {
      {"hintnone", CAIRO_HINT_STYLE_NONE},
      {"hintslight", CAIRO_HINT_STYLE_SLIGHT},
      {"hintmedium", CAIRO_HINT_STYLE_MEDIUM},
      {"hintfull", CAIRO_HINT_STYLE_FULL}};
  const cairo_subpixel_order_t order =
      Lookup(ResourceValue(Resources, "Xft.rgba"), kOrders, CAIRO_SUBPIXEL_ORDER_DEFAULT);
  // Subpixel order "none" or "unknown" leaves greyscale; anti-aliasing off wins over every order.
  const int smooth = ResourceFlag(Resources, "Xft.antialias");
  const cairo_antialias_t antialias = smooth == 0                             ? CAIRO_ANTIALIAS_NONE
                                      : order != CAIRO_SUBPIXEL_ORDER_DEFAULT ? CAIRO_ANTIALIAS_SUBPIXEL
                                      : smooth == 1                           ? CAIRO_ANTIALIAS_GRAY
                                                                              : CAIRO_ANTIALIAS_DEFAULT;
  const cairo_hint_style_t hint =
      ResourceFlag(Resources, "Xft.hinting") == 0
          ? CAIRO_HINT_STYLE_NONE
          : Lookup(ResourceValue(Resources, "Xft.hintstyle"), kHints, CAIRO_HINT_STYLE_DEFAULT);
  return PackFontOptions(antialias, order, hint);
}

}  // namespace

float DesktopFontDpi() {
  float dpi = gDesktopDpi.load();
  if (dpi < 0) {
    dpi = ReadXftDpi(ReadResources());
    gDesktopDpi.store(dpi);
  }
  return dpi;
}

void ApplyDesktopFontOptions(TLumoraDeviceContext Cr) {
  if (!Cr) return;
  int32_t packed = gDesktopFontOptions.load();
  if (packed < 0) {
    packed = ReadFontOptions(ReadResources());
    gDesktopFontOptions.store(packed);
  }
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_get_font_options(Cr, options);
  cairo_font_options_set_antialias(options, static_cast<cairo_antialias_t>(packed & 0xff));
  cairo_font_options_set_subpixel_order(options, static_cast<cairo_subpixel_order_t>(packed >> 8 & 0xff));
  cairo_font_options_set_hint_style(options, static_cast<cairo_hint_style_t>(packed >> 16 & 0xff));
  cairo_set_font_options(Cr, options);
  cairo_font_options_destroy(options);
}

void ReloadDesktopDpi() {
  gDesktopDpi.store(-1);
  gDesktopFontOptions.store(-1);
}

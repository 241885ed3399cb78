// Dark mode through GTK's dark preference, and the dark palette.
#include "desktop/dark_mode.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/settings.h>
#include <wx/thread.h>
#include <wx/toplevel.h>

std::array<TColor, 32> DarkSysColors{};

namespace {

bool gPaletteFilled = false;
bool gApplied = false;

constexpr TColor Rgb(int R, int G, int B) { return R | (G << 8) | (B << 16); }

bool ToolkitHere() { return wxTheApp && wxThread::IsMain() && gdk_display_get_default(); }

TColor FromWx(const wxColour& C) { return Rgb(C.Red(), C.Green(), C.Blue()); }

// TColor $00BBGGRR to the $00BBGGRR the resolver returns (the same layout).
uint32_t AsRgb(TColor C) { return static_cast<uint32_t>(C) & 0xFFFFFF; }

}  // namespace

void InitDarkSysColors() {
  static constexpr TColor kTable[32] = {
      Rgb(53, 53, 53),     // COLOR_SCROLLBAR
      Rgb(53, 53, 53),     // COLOR_BACKGROUND
      Rgb(42, 130, 218),   // COLOR_ACTIVECAPTION
      Rgb(53, 53, 53),     // COLOR_INACTIVECAPTION
      Rgb(42, 42, 42),     // COLOR_MENU
      Rgb(42, 42, 42),     // COLOR_WINDOW
      Rgb(20, 20, 20),     // COLOR_WINDOWFRAME
      Rgb(255, 255, 255),  // COLOR_MENUTEXT
      Rgb(255, 255, 255),  // COLOR_WINDOWTEXT
      Rgb(255, 255, 255),  // COLOR_CAPTIONTEXT
      Rgb(53, 53, 53),     // COLOR_ACTIVEBORDER
      Rgb(53, 53, 53),     // COLOR_INACTIVEBORDER
      Rgb(53, 53, 53),     // COLOR_APPWORKSPACE
      Rgb(42, 130, 218),   // COLOR_HIGHLIGHT
      Rgb(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
      Rgb(53, 53, 53),     // COLOR_BTNFACE
      Rgb(35, 35, 35),     // COLOR_BTNSHADOW
      Rgb(160, 160, 160),  // COLOR_GRAYTEXT
      Rgb(255, 255, 255),  // COLOR_BTNTEXT
      Rgb(255, 255, 255),  // COLOR_INACTIVECAPTIONTEXT
      Rgb(66, 66, 66),     // COLOR_BTNHIGHLIGHT
      Rgb(20, 20, 20),     // COLOR_3DDKSHADOW
      Rgb(40, 40, 40),     // COLOR_3DLIGHT
      Rgb(53, 53, 53),     // COLOR_INFOTEXT
      Rgb(255, 255, 255),  // COLOR_INFOBK
      Rgb(0, 0, 0),        // 25: none
      Rgb(66, 66, 66),     // COLOR_HOTLIGHT
      Rgb(185, 209, 234),  // COLOR_GRADIENTACTIVECAPTION: the toolkit's own, below
      Rgb(215, 228, 242),  // COLOR_GRADIENTINACTIVECAPTION: the toolkit's own, below
      Rgb(42, 130, 218),   // COLOR_MENUHILIGHT
      Rgb(42, 42, 42),     // COLOR_MENUBAR
      Rgb(53, 53, 53),     // 31: none
  };
  for (int i = 0; i < 32; ++i) DarkSysColors[i] = kTable[i];
  if (ToolkitHere()) {
    DarkSysColors[COLOR_GRADIENTACTIVECAPTION] =
        FromWx(wxSystemSettings::GetColour(wxSYS_COLOUR_GRADIENTACTIVECAPTION));
    DarkSysColors[COLOR_GRADIENTINACTIVECAPTION] =
        FromWx(wxSystemSettings::GetColour(wxSYS_COLOUR_GRADIENTINACTIVECAPTION));
  }
  gPaletteFilled = true;
}

TColor DarkGetSysColor(int Index) {
  if (Index < 0 || Index >= 32) return 0;
  if (!gPaletteFilled) InitDarkSysColors();
  return DarkSysColors[Index];
}

TLumoraWebColor DarkSysWebColor(int Index) { return WebColorFromTColor(DarkGetSysColor(Index), 255); }

bool IsDarkModeSupported() { return ToolkitHere() && gtk_settings_get_default() != nullptr; }

void SetDarkTitleBar(wxTopLevelWindow* Window) {
  if (!Window || !ToolkitHere() || !Window->HasFlag(wxCAPTION)) return;
  GtkWidget* widget = Window->GetHandle();
  GdkWindow* gdkWindow = widget ? gtk_widget_get_window(widget) : nullptr;
  if (gdkWindow && GDK_IS_X11_WINDOW(gdkWindow)) {
    static char dark[] = "dark";
    gdk_x11_window_set_theme_variant(gdkWindow, dark);
  }
}

bool IsDarkModeApplied() { return gApplied; }

void InstallSystemColorResolver() {
  if (gApplied) {
    SetSystemColorResolver([](int Index) { return AsRgb(DarkGetSysColor(Index)); });
    return;
  }
  if (!ToolkitHere()) return;
  // A copy of the toolkit's colours, so that the resolver can answer on any thread.
  std::array<uint32_t, wxSYS_COLOUR_MAX> colours{};
  for (int i = 0; i < wxSYS_COLOUR_MAX; ++i)
    colours[i] = AsRgb(FromWx(wxSystemSettings::GetColour(static_cast<wxSystemColour>(i))));
  SetSystemColorResolver(
      [colours](int Index) { return Index >= 0 && Index < wxSYS_COLOUR_MAX ? colours[Index] : 0u; });
}

void TDarkMode::Apply() {
  if (Applied_ || !IsDarkModeSupported()) return;
  InitDarkSysColors();
  GtkSettings* settings = gtk_settings_get_default();
  g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  // The widget library keeps the system colours it has read until it hears that the theme changed; saying
  // the theme's name again makes it read them anew, dark.
  gchar* themeName = nullptr;
  g_object_get(settings, "gtk-theme-name", &themeName, nullptr);
  if (themeName) g_object_set(settings, "gtk-theme-name", themeName, nullptr);
  g_free(themeName);
  gApplied = true;
  InstallSystemColorResolver();
  // Windows made before (the main window itself, being created) get their dark title bars now; GTK looks
  // after every later one.
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* top = dynamic_cast<wxTopLevelWindow*>(w)) SetDarkTitleBar(top);
  Applied_ = true;
}

// Dark mode: the dark palette and the switch that turns the whole program dark.
//
// GTK draws every native control itself, so going dark is GTK's application-wide dark preference
// (gtk-application-prefer-dark-theme), set before the first window exists: every native control, menu and
// dialog comes out dark, and the window manager gets each window's dark variant (_GTK_THEME_VARIANT) for its
// title bar. GTK's dark theme, not this program, therefore draws the menus, the tool bar, the notebook tabs,
// the buttons, check boxes, radio buttons and group boxes of the dialogs, the progress and scroll bars and
// the controls' edges. The tree control paints its header, expand buttons and check glyphs itself with its
// own renderer (treeview/rendering.h), in the system colours GTK's theme answers; it does not call the
// painters of dark_mode_draw.h (the tree library sits below this one), and its renderer's darker glyph
// shades (TTreeRenderer::Dark) are not switched on. The painters of dark_mode_draw.h (theme parts, check
// and radio glyphs, edges) are kept for the program's own painted controls and are not called by its
// windows at present. The palette answers system colours (clBtnFace and friends) through ColorToRGB once
// dark mode is on.
//
// States: TDarkMode starts not applied; Apply switches everything on once (Applied() true) and nothing is
// undone before the process ends. GUI thread only.
#pragma once

#include "render/graphics/web_color.h"

#include <array>
#include <cstdint>

class wxTopLevelWindow;

// The system-colour indexes of the palette.
enum : int {
  COLOR_SCROLLBAR = 0,
  COLOR_BACKGROUND = 1,
  COLOR_ACTIVECAPTION = 2,
  COLOR_INACTIVECAPTION = 3,
  COLOR_MENU = 4,
  COLOR_WINDOW = 5,
  COLOR_WINDOWFRAME = 6,
  COLOR_MENUTEXT = 7,
  COLOR_WINDOWTEXT = 8,
  COLOR_CAPTIONTEXT = 9,
  COLOR_ACTIVEBORDER = 10,
  COLOR_INACTIVEBORDER = 11,
  COLOR_APPWORKSPACE = 12,
  COLOR_HIGHLIGHT = 13,
  COLOR_HIGHLIGHTTEXT = 14,
  COLOR_BTNFACE = 15,
  COLOR_BTNSHADOW = 16,
  COLOR_GRAYTEXT = 17,
  COLOR_BTNTEXT = 18,
  COLOR_INACTIVECAPTIONTEXT = 19,
  COLOR_BTNHIGHLIGHT = 20,
  COLOR_3DDKSHADOW = 21,
  COLOR_3DLIGHT = 22,
  COLOR_INFOTEXT = 23,
  COLOR_INFOBK = 24,
  COLOR_HOTLIGHT = 26,
  COLOR_GRADIENTACTIVECAPTION = 27,
  COLOR_GRADIENTINACTIVECAPTION = 28,
  COLOR_MENUHILIGHT = 29,
  COLOR_MENUBAR = 30,
};

// The dark palette, one TColor ($00BBGGRR) per system-colour index 0..31; filled by InitDarkSysColors.
// Tooltips stay light: a white background (COLOR_INFOBK) with dark grey text (COLOR_INFOTEXT).
extern std::array<TColor, 32> DarkSysColors;
// Fills DarkSysColors; the two caption gradient colours (27, 28) are the toolkit's own, read now (fixed
// light values before the toolkit runs).
void InitDarkSysColors();
// The palette entry for 0..31 (the table filled on first use), 0 for any other index.
TColor DarkGetSysColor(int Index);
// The same as a colour the canvas takes (opaque).
TLumoraWebColor DarkSysWebColor(int Index);

// Whether the program can go dark here: the toolkit runs (on this thread) with GTK settings to change.
bool IsDarkModeSupported();
// Gives a decorated top-level window the window manager's dark title bar (_GTK_THEME_VARIANT "dark" on
// X11). GTK does this itself for every window once dark mode is on; windows without a caption are left
// alone.
void SetDarkTitleBar(wxTopLevelWindow* Window);
// Whether TDarkMode::Apply has run in this process.
bool IsDarkModeApplied();
// Installs the toolkit's system colours as the answer of ColorToRGB for system colours (clBtnFace...), so
// that the program's own controls follow the desktop's theme; after TDarkMode::Apply the dark palette
// answers instead. Called once by the main window at start-up.
void InstallSystemColorResolver();

// The main window makes one while it is being created, before any other window, and calls Apply when the
// desktop's theme is dark (IsDarkTheme of the operating-system utilities).
class TDarkMode {
 public:
  // Switches the program dark once: GTK's dark preference, the dark palette for system colours, dark title
  // bars for windows that exist. Nothing when not supported or already applied.
  void Apply();
  bool Applied() const { return Applied_; }

 private:
  bool Applied_ = false;
};

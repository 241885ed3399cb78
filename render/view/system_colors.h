// System colours of the widget library as TColor values, the resolver that lets ColorToRGB answer them from
// the current theme, and the clipboard's text.
//
// A TColor whose top byte is $FF names a system colour by its index in the low byte; the indexes are the
// widget library's wxSystemColour members (clBtnFace $FF00000F is wxSYS_COLOUR_BTNFACE). clDefault and
// clNone are not colours: a control with either takes its parent's colour.
#pragma once

#include "render/graphics/web_color.h"

#include <string>
#include <string_view>

class wxColour;

inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;
inline constexpr TColor clWhite = 0x00FFFFFF;
inline constexpr TColor clBlack = 0x00000000;
inline constexpr TColor clWindow = static_cast<TColor>(0xFF000005);
inline constexpr TColor clWindowText = static_cast<TColor>(0xFF000008);
inline constexpr TColor clHighlight = static_cast<TColor>(0xFF00000D);
inline constexpr TColor clHighlightText = static_cast<TColor>(0xFF00000E);
inline constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000F);
inline constexpr TColor clBtnShadow = static_cast<TColor>(0xFF000010);
inline constexpr TColor clGrayText = static_cast<TColor>(0xFF000011);
inline constexpr TColor clBtnText = static_cast<TColor>(0xFF000012);
inline constexpr TColor clInfoText = static_cast<TColor>(0xFF000017);
inline constexpr TColor clInfoBk = static_cast<TColor>(0xFF000018);
// The background of forms and dialogs.
inline constexpr TColor clForm = clBtnFace;

// clDefault or clNone: no colour of its own.
inline bool IsDefaultColor(TColor Color) { return Color == clDefault || Color == clNone; }
inline bool IsSystemColor(TColor Color) {
  return (static_cast<uint32_t>(Color) & 0xFF000000u) == 0xFF000000u;
}

// Reads every system colour of the current theme (on the GUI thread) and installs the resolver that
// ColorToRGB uses from then on, on any thread. Called at start-up and after every theme switch (the views'
// application layer does both); calling it again re-reads the theme.
void RefreshSystemColors();
// A TColor as the widget library's colour (system colours resolved); an invalid colour for clDefault/clNone.
wxColour ToWxColour(TColor Color);
// The opaque TColor ($00BBGGRR) of a widget-library colour.
TColor FromWxColour(const wxColour& Color);

// The clipboard's text (empty when it holds none) and putting text on it; false when the clipboard could not
// be opened.
std::string GetClipboardText();
bool SetClipboardText(std::string_view Text);

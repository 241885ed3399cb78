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

// The background of forms and dialogs.
inline constexpr TColor clForm = clBtnFace;

// clDefault or clNone: no colour of its own.
inline bool IsDefaultColor(TColor Color) { return Color == clDefault || Color == clNone; }
inline bool IsSystemColor(TColor Color) {
  return (static_cast<uint32_t>(Color) & 0xFF000000u) == 0xFF000000u;
}

// Reads every system colour of the current theme (on the GUI thread) and installs the resolver that
// ColorToRGB uses from then on, on any thread, and the native host's dark-mode query. Called at start-up and
// after every theme switch (the views' application layer does both); calling it again re-reads the theme.
void RefreshSystemColors();
// A TColor as the widget library's colour (system colours resolved); an invalid colour for clDefault/clNone.
wxColour ToWxColour(TColor Color);
// The opaque TColor ($00BBGGRR) of a widget-library colour.
TColor FromWxColour(const wxColour& Color);

// The clipboard's text (empty when it holds none) and putting text on it; false when the clipboard could not
// be opened.
std::string GetClipboardText();
bool SetClipboardText(std::string_view Text);

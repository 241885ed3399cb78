// The built-in icons of the message box: one SVG picture (512 × 512 view box) per kind that has an icon.
#pragma once

#include <string>
#include <string_view>

// The icon's name ("msgbox-warning"); empty for a kind without icon (bkPlain, unused values).
std::string_view BoxIconName(int Kind);
// The icon's SVG text; empty when the kind has none.
std::string BoxIconSvg(int Kind);

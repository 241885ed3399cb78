// Helpers of the CSS tests: component values from text, and lengths and values as short text.
#pragma once

#include "render/css/css_parser.h"
#include "render/css/css_values.h"
#include "render/css/media_query.h"
#include "render/css/style.h"

#include <cstdio>
#include <string>

// A colour screen of W x H CSS pixels at 96 dpi, as media queries see it.
inline TLumoraMediaFeatures Screen(float W = 800, float H = 600) {
  TLumoraMediaFeatures f;
  f.MediaType = mtScreen;
  f.Width = f.DeviceWidth = W;
  f.Height = f.DeviceHeight = H;
  f.Color = 8;
  f.Resolution = 96;
  return f;
}

// Component values of Css without whitespace tokens.
inline TLumoraCssTokenList CssValues(std::string_view Css) {
  return TokenizeCssValues(Css, ppComponentValues | ppRemoveWhitespace, nullptr);
}

inline std::string CssNum(float V) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(V));
  return buf;
}

// "kw3", "12px", "50%", "1.5" (no unit), "2em", "calc(10px+50%)", "min(10px+0%,0px+5%)".
inline std::string DescribeLength(const TLumoraCssLength& L) {
  static const char* const kUnits[] = {"",   "%",   "in",  "cm",  "mm",   "em",    "ex",    "pt",
                                       "pc", "px",  "vw",  "vh",  "vmin", "vmax",  "rem",   "ch",
                                       "fr", "cqw", "cqh", "cqi", "cqb",  "cqmin", "cqmax", "calc"};
  if (L.IsKeyword()) return "kw" + std::to_string(L.GetKeyword());
  if (L.IsMathFunction()) {
    std::string s = L.MathKind == mkMin ? "min(" : L.MathKind == mkMax ? "max(" : "clamp(";
    const float px[3] = {L.Value, L.MathPx[0], L.MathPx[1]};
    const float pct[3] = {L.Percent, L.MathPercent[0], L.MathPercent[1]};
    const int n = L.MathKind == mkClamp ? 3 : L.MathArgCount;
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + CssNum(px[i]) + "px+" + CssNum(pct[i]) + "%";
    return s + ")";
  }
  if (L.IsCalc()) return "calc(" + CssNum(L.Value) + "px+" + CssNum(L.Percent) + "%)";
  return CssNum(L.Value) + kUnits[L.Units];
}

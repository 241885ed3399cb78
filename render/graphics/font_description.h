// Font requests: the description a caller hands to a canvas, its cache key, and the resolution of a CSS
// font-family list to an installed face.
#pragma once

#include "render/graphics/css_length.h"
#include "render/graphics/web_color.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct TLumoraFontDescription {
  std::string Family;  // the CSS font-family list as written
  float Size = 0;      // CSS pixels
  uint8_t Style = 0;   // 0 normal, 1 italic
  // "normal;small-caps;all-small-caps;petite-caps;all-petite-caps;unicase;titling-caps"; the back end treats
  // only 1 (small-caps) specially.
  uint8_t Variant = 0;
  int32_t Weight = 400;
  uint32_t DecorationLine = 0;
  TLumoraCssLength DecorationThickness;
  uint8_t DecorationStyle = 0;
  TLumoraWebColor DecorationColor = TLumoraWebColor::CurrentColor();
  std::string EmphasisStyle;
  TLumoraWebColor EmphasisColor = TLumoraWebColor::CurrentColor();
  int32_t EmphasisPosition = 0;

  // The defaults; DecorationThickness is left as it is.
  static void Init(TLumoraFontDescription& Desc);
  // The key of the font caches. Decorations are not part of it: descriptions that differ only there share
  // one font.
  static std::string CacheKey(const TLumoraFontDescription& Desc);
  // The two descriptions have the same CacheKey, found without making it.
  static bool SameKey(const TLumoraFontDescription& A, const TLumoraFontDescription& B);
};

// A face for a CSS generic family ("sans-serif" → "Segoe UI"), else Name unchanged.
std::string MapGenericFontFamily(std::string_view Name);
// A face for a legacy family name ("helvetica" → "Arial"), else the empty text.
std::string MapLegacyFontFamily(std::string_view Name);
// The installed families that stand in on this system for a face the program names but that is normally
// found only on other systems ("Segoe UI", "Arial", "Consolas", ...), nearest first; empty for other names.
const std::vector<std::string>& SubstituteFontFamilies(std::string_view Name);

using TLumoraFontAvailable = std::function<bool(const std::string& Face)>;
// The face to use for a family list: each item (trimmed, unquoted) through the generic map, then its
// stand-ins, then the legacy map and its stand-ins; the first available wins. Without one: "Segoe UI" or its
// stand-ins, else "Arial" or its stand-ins, else "Arial".
std::string ResolveFontFamily(std::string_view FamilyList, const TLumoraFontAvailable& IsAvailable);
// The first family of the list is "monospace" (any ASCII case).
bool IsMonospaceFamily(std::string_view FamilyList);

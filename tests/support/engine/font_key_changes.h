// One change to each field of a font description's cache key, for tests that check that every such change
// gives another font (or another key) and nothing else does.
#pragma once

#include "render/graphics/font_description.h"

#include <functional>
#include <utility>
#include <vector>

using TFontKeyChange = std::pair<const char*, std::function<void(TLumoraFontDescription&)>>;

inline std::vector<TFontKeyChange> FontKeyChanges() {
  return {
      {"family", [](TLumoraFontDescription& D) { D.Family += ", serif"; }},
      {"size", [](TLumoraFontDescription& D) { D.Size += 1; }},
      {"style", [](TLumoraFontDescription& D) { D.Style = 1; }},
      {"variant", [](TLumoraFontDescription& D) { D.Variant = 1; }},
      {"weight", [](TLumoraFontDescription& D) { D.Weight += 100; }},
      {"emphasis style", [](TLumoraFontDescription& D) { D.EmphasisStyle = "dot"; }},
      {"emphasis colour",
       [](TLumoraFontDescription& D) { D.EmphasisColor = TLumoraWebColor::Create(255, 0, 0, 255); }},
      {"emphasis position", [](TLumoraFontDescription& D) { D.EmphasisPosition = 1; }},
  };
}

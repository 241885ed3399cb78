// The computed-style record's construction and value getters.
#include "render/css/css_properties.h"

#include <cmath>

TLumoraCssProperties::TLumoraCssProperties() : Background(std::make_unique<TLumoraBackground>()) {}

TLumoraCssProperties::~TLumoraCssProperties() = default;

int32_t TLumoraCssProperties::GetZIndex() const {
  const double v = std::nearbyint(static_cast<double>(ZIndex.GetValue()));
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483647.0) return -2147483647;
  return static_cast<int32_t>(v);
}

float TLumoraCssProperties::GetLineHeight() const {
  const float font = FontMetrics.Height;
  if (std::isnan(font) || std::isnan(LineHeightPx)) return font;
  return LineHeightPx > font ? LineHeightPx : font;
}

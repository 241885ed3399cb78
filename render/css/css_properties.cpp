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

void GetCssBorders(const TLumoraCssProperties& Css, TLumoraCssBorders& Borders) {
  Borders.Left = TLumoraCssBorderSide{Css.BorderLeftWidth, Css.BorderLeftStyle, Css.BorderLeftColor};
  Borders.Top = TLumoraCssBorderSide{Css.BorderTopWidth, Css.BorderTopStyle, Css.BorderTopColor};
  Borders.Right = TLumoraCssBorderSide{Css.BorderRightWidth, Css.BorderRightStyle, Css.BorderRightColor};
  Borders.Bottom = TLumoraCssBorderSide{Css.BorderBottomWidth, Css.BorderBottomStyle, Css.BorderBottomColor};
  Borders.Radii[0] = Css.BorderTopLeftRadiusX;
  Borders.Radii[1] = Css.BorderTopLeftRadiusY;
  Borders.Radii[2] = Css.BorderTopRightRadiusX;
  Borders.Radii[3] = Css.BorderTopRightRadiusY;
  Borders.Radii[4] = Css.BorderBottomRightRadiusX;
  Borders.Radii[5] = Css.BorderBottomRightRadiusY;
  Borders.Radii[6] = Css.BorderBottomLeftRadiusX;
  Borders.Radii[7] = Css.BorderBottomLeftRadiusY;
}

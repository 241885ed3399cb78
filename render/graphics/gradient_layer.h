// Gradient layers: colour stops and the geometry of linear, radial and conic gradients, in canvas
// coordinates, as the style model and the SVG renderer hand them to the canvas.
#pragma once

#include "render/graphics/types.h"
#include "render/graphics/web_color.h"

#include <cstdint>
#include <vector>

struct TLumoraColorPoint {
  float Offset = 0;  // 0..1 along the gradient
  TLumoraWebColor Color;
  float Extra = 0;  // the builders' bookkeeping; the canvas reads only Offset and Color
  bool ExtraFlag = false;

  static TLumoraColorPoint Create(float Offset, const TLumoraWebColor& Color) {
    return TLumoraColorPoint{Offset, Color, 0, false};
  }
};

// Spread methods of a gradient layer: the end colours beyond the ends (pad), the stops again (repeat), the
// stops again with every other period mirrored (reflect).
enum : uint8_t { gsPad = 0, gsRepeat = 1, gsReflect = 2 };

class TLumoraGradientBase {
 public:
  TLumoraGradientBase() = default;
  virtual ~TLumoraGradientBase() = default;
  TLumoraGradientBase(const TLumoraGradientBase&) = default;
  TLumoraGradientBase& operator=(const TLumoraGradientBase&) = default;

  std::vector<TLumoraColorPoint> Stops;  // in offset order
  // 1 srgb, 2 srgb-linear, 3 display-p3, 4 a98-rgb, 5 prophoto-rgb, 6 rec2020, 7 lab, 8 oklab, 9 xyz,
  // 10 xyz-d50, 11 xyz-d65, 12 hsl, 13 hwb, 14 lch, 15 oklch; 0 when not given.
  uint8_t ColorSpace = 0;
  uint8_t HueMethod = 0;  // 1 shorter, 2 longer, 3 increasing, 4 decreasing; 0 when not given
  // What lies beyond offsets 0 and 1 on linear and radial layers (gsPad, gsRepeat, gsReflect). The canvas
  // draws every period its fill covers, however many.
  uint8_t Spread = 0;
  bool HasTransform = false;
  TLumoraMatrix Transform;

  // Repairs fully transparent stops so that interpolation towards and away from them changes only the
  // opacity, never the hue: a transparent stop borrows its neighbours' colours (a middle one is split in two
  // at the same offset, one half for each neighbour). Stops with any alpha and a lone stop are left alone.
  void NormalizeStops();
};

class TLumoraLinearGradientLayer : public TLumoraGradientBase {
 public:
  float StartX = 0, StartY = 0, EndX = 0, EndY = 0;
};

class TLumoraRadialGradientLayer : public TLumoraGradientBase {
 public:
  float CenterX = 0, CenterY = 0, RadiusX = 0, RadiusY = 0;
  // The focal circle, where offset 0 lies (in the same coordinates; scaled with the radii). Without a
  // focus the gradient starts at the centre.
  bool HasFocus = false;
  float FocusX = 0, FocusY = 0, FocusRadius = 0;
};

class TLumoraConicGradientLayer : public TLumoraGradientBase {
 public:
  float CenterX = 0, CenterY = 0;
  float StartAngle = 0;  // degrees, 0 pointing up, clockwise
  float Reserved = 0;    // stored for the builders, not read by the canvas
};

// Border records with which layout hands borders and rounded corners to the canvas.
#pragma once

#include "render/graphics/css_length.h"
#include "render/graphics/types.h"
#include "render/graphics/web_color.h"

#include <cstdint>

// Border styles in the CSS keyword order "none;hidden;dotted;dashed;solid;double;groove;ridge;inset;outset".
enum : uint8_t {
  bsNone = 0,
  bsHidden = 1,
  bsDotted = 2,
  bsDashed = 3,
  bsSolid = 4,
  bsDouble = 5,
  bsGroove = 6,
  bsRidge = 7,
  bsInset = 8,
  bsOutset = 9,
};

struct TLumoraBorderSide {
  float Width = 0;
  uint8_t Style = bsNone;
  TLumoraWebColor Color;

  void Clear() { *this = TLumoraBorderSide{}; }
  // The width is the CSS length's number as stored (no unit conversion); style and colour are copied.
  static TLumoraBorderSide FromCss(const TLumoraCssBorderSide& CssSide);
};

// Corner radii in CSS pixels; x is the horizontal radius.
struct TLumoraBorderRadii {
  float TopLeftX = 0;
  float TopLeftY = 0;
  float TopRightX = 0;
  float TopRightY = 0;
  float BottomRightX = 0;
  float BottomRightY = 0;
  float BottomLeftX = 0;
  float BottomLeftY = 0;

  void Clear() { *this = TLumoraBorderRadii{}; }
  // Negative radii become 0.
  void FixValues();
  bool HasRadii() const;
  // Scales each corner on its own, keeping its shape, so that it fits within half the box either way.
  void FitToBox(float W, float H);
  // Grows (shrinks) each radius by the margins of its two edges, then FixValues.
  void Inflate(const TLumoraMargins& M);
  void Deflate(const TLumoraMargins& M);
};

// R for every radius of every corner.
inline TLumoraBorderRadii UniformBorderRadii(float R) {
  TLumoraBorderRadii r;
  r.TopLeftX = r.TopLeftY = r.TopRightX = r.TopRightY = r.BottomRightX = r.BottomRightY = r.BottomLeftX =
      r.BottomLeftY = R;
  return r;
}

// Horizontal radii against W, vertical against H (percentages of the box, clamped pixels), fitted to the box.
TLumoraBorderRadii ResolveBorderRadii(const TLumoraCssLength (&CssRadii)[8], float W, float H);
// Any side's width number is not 0 (NaN counts as not 0).
bool CssBordersVisible(const TLumoraCssBorders& CssBorders);

struct TLumoraBorders {
  TLumoraBorderSide Left;
  TLumoraBorderSide Top;
  TLumoraBorderSide Right;
  TLumoraBorderSide Bottom;
  TLumoraBorderRadii Radii;

  void Clear() { *this = TLumoraBorders{}; }
  // Four equal sides, no radii.
  void Init(float Width, uint8_t Style, const TLumoraWebColor& Color);
  // Each side from the computed style; the radii are left alone.
  void FromCss(const TLumoraCssBorders& CssBorders);
  bool IsVisible() const;
  // Inset and outset sides become solid sides with darkened or lightened colours (inset darkens top and left
  // and lightens bottom and right; outset the reverse).
  static void ShadeInsetOutset(TLumoraBorders& Borders);
};

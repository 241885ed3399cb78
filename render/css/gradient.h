// Image values of backgrounds: none, a URL or a CSS gradient (linear, radial and conic, plain or
// repeating), parsed from component values, and the geometry that turns a gradient and a layer rectangle
// into the graphics layer's gradient record with its colour points.
//
// A parsed gradient keeps its stops as written (colours, optional lengths, percentages or angles, hints);
// the layer builders resolve them against the layer's rectangle: positions become offsets along the
// gradient line, missing ones are spread evenly, hints are clamped between their points, and repeating
// gradients are tiled over [0, 1] (at most 1,048,576 points).
#pragma once

#include "render/css/css_tokenizer.h"
#include "render/graphics/css_length.h"
#include "render/graphics/gradient_layer.h"
#include "render/graphics/web_color.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TLumoraBackground;
struct TLumoraBackgroundLayer;

// One stop of a gradient: a colour with an optional position (a length or percentage for linear and
// radial gradients, an angle for conic ones), or a transition hint (a position without colour).
struct TLumoraGradientColorStop {
  bool IsHint = false;
  TLumoraWebColor Color;  // may be the current-colour marker
  TLumoraCssLength Position;
  bool HasPosition = false;
  float Angle = 0;  // degrees
  bool HasAngle = false;

  static TLumoraGradientColorStop CreateColor(const TLumoraWebColor& Color);
  static TLumoraGradientColorStop CreateAt(const TLumoraWebColor& Color, const TLumoraCssLength& Position);
  static TLumoraGradientColorStop CreateAtAngle(const TLumoraWebColor& Color, float Angle);
  static TLumoraGradientColorStop CreateHint(const TLumoraCssLength& Position);
  static TLumoraGradientColorStop CreateHintAngle(float Angle);
};

// Position flags of radial and conic gradients (Flags); linear gradients use the first four for the
// corner of a "to <corner>" direction.
enum : int32_t {
  gfLeft = 1,
  gfRight = 2,
  gfTop = 4,
  gfBottom = 8,
  gfCenterX = 16,
  gfCenterY = 32,
  gfLengthX = 64,  // PositionX holds the x position
  gfLengthY = 128,
};

// Radial extent keywords (SizeKeyword).
enum : uint8_t {
  gsExplicit = 0,
  gsClosestCorner = 1,
  gsClosestSide = 2,
  gsFarthestCorner = 3,
  gsFarthestSide = 4
};

class TLumoraGradient {
 public:
  // The interned function name: lsid_linear_gradient ... lsid_repeating_conic_gradient; 0 for none.
  int32_t Kind = 0;
  int32_t Flags = 0;
  float Angle = 180;  // linear: degrees, 0 towards the top, clockwise
  std::vector<TLumoraGradientColorStop> Stops;
  TLumoraCssLength PositionX = TLumoraCssLength::CreateKeyword(0);  // keyword 0 when not given
  TLumoraCssLength PositionY = TLumoraCssLength::CreateKeyword(0);
  uint8_t Shape = 2;  // 1 circle, 2 ellipse
  uint8_t SizeKeyword = gsFarthestCorner;
  TLumoraCssLength SizeX = TLumoraCssLength::CreateKeyword(0);  // explicit radii; keyword 0 when not given
  TLumoraCssLength SizeY = TLumoraCssLength::CreateKeyword(0);
  float FromAngle = 0;  // conic: the start angle in degrees
  // 1-based in "srgb;srgb-linear;display-p3;a98-rgb;prophoto-rgb;rec2020;lab;oklab;xyz;xyz-d50;xyz-d65;
  // hsl;hwb;lch;oklch"; 8 (oklab) by default.
  uint8_t ColorSpace = 8;
  uint8_t HueMethod = 1;  // 1-based in "shorter;longer;increasing;decreasing"

  bool IsEmpty() const { return Kind == 0 || Stops.empty(); }
  bool IsLinear() const;
  bool IsRadial() const;
  bool IsConic() const;
  bool IsRepeating() const;
};

// An image value: kind 0 none, 1 a URL, 2 a gradient.
enum : uint8_t { ikNone = 0, ikUrl = 1, ikGradient = 2 };

class TLumoraCssImage {
 public:
  uint8_t Kind = ikNone;
  std::string Url;
  std::unique_ptr<TLumoraGradient> Gradient;

  // none, an empty URL, or a missing or empty gradient.
  bool IsEmpty() const;
};

// One of the six gradient function ids.
bool IsGradientFunction(int32_t Id);
// none (kind 0), a URL (url token, url() or src() with one string), or a gradient function that parses;
// null for anything else.
std::unique_ptr<TLumoraCssImage> ParseImage(const TLumoraCssToken& Value);
// A gradient function with its prelude and stops; false (Gradient untouched) when any part is malformed.
bool ParseGradient(const TLumoraCssToken& Value, std::unique_ptr<TLumoraGradient>& Gradient);

// The colour points of Stops along a gradient line of length L (0 for conic gradients, whose stops are
// angles), with hints, transparent stops repaired and, for repeating gradients, the pattern tiled over
// [0, 1]. CurrentColor stands in for stops in currentColor.
void BuildColorPoints(TLumoraGradientBase& Layer, float L, bool Repeating,
                      const std::vector<TLumoraGradientColorStop>& Stops,
                      const TLumoraWebColor& CurrentColor);
// Tiles the points of one period over [0, 1] (at most 1,048,576 points), or replaces a pattern shorter than
// 0.01 px by its average colour. L <= 0 counts as 6283 (a conic circle).
void ExpandRepeating(TLumoraGradientBase& Layer, float L);
// The average colour of the points, weighted by the offset spans they bound.
TLumoraWebColor AverageColor(const std::vector<TLumoraColorPoint>& Points);

// The gradient layer of image layer I of Background over Layer.ImageRect; null when image I is not a
// gradient of that family.
std::unique_ptr<TLumoraLinearGradientLayer> MakeLinearGradientLayer(const TLumoraBackground& Background,
                                                                    int32_t I,
                                                                    const TLumoraBackgroundLayer& Layer,
                                                                    const TLumoraWebColor& CurrentColor);
std::unique_ptr<TLumoraRadialGradientLayer> MakeRadialGradientLayer(const TLumoraBackground& Background,
                                                                    int32_t I,
                                                                    const TLumoraBackgroundLayer& Layer,
                                                                    const TLumoraWebColor& CurrentColor);
std::unique_ptr<TLumoraConicGradientLayer> MakeConicGradientLayer(const TLumoraBackground& Background,
                                                                  int32_t I,
                                                                  const TLumoraBackgroundLayer& Layer,
                                                                  const TLumoraWebColor& CurrentColor);

// CSS lengths as the style model carries them, the small text readers of lengths, numbers and angles, and
// the style model's computed border record.
//
// A length holds a keyword, a number with a unit, a calc() sum of a pixel part and a percentage part, or a
// min()/max()/clamp() of up to three such sums. It is a fixed-size value without heap parts, copied freely.
// The graphics layer copies lengths, reads their number and resolves percentages against a base;
// converting font- and viewport-relative units needs a length context (render/css/length_context.h).
//
// Invariants: a keyword has Value and Percent 0; a math value has Units cssUnitsCalc and only pixel and
// percentage parts; terms beyond MathArgCount are 0.
#pragma once

#include "render/graphics/types.h"
#include "render/graphics/web_color.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

enum TLumoraMathKind : uint8_t { mkNone, mkMin, mkMax, mkClamp };

// NaN gives 0; values beyond ±10,000,000 (infinities included) are clamped to it.
float ClampCssPixels(float Value);

struct TLumoraCssLength {
  float Value = 0;
  float Percent = 0;
  int32_t Keyword = 0;
  TLumoraCssUnits Units = cssUnitsNone;
  bool KeywordFlag = false;
  TLumoraMathKind MathKind = mkNone;
  int32_t MathArgCount = 0;
  float MathPx[2] = {0, 0};
  float MathPercent[2] = {0, 0};

  static TLumoraCssLength Create(float Value, TLumoraCssUnits Units);
  // A pixel length when Pct is 0, a percentage when Px is 0, else a calc() sum (NaN counts as non-zero).
  static TLumoraCssLength CreateCalc(float Px, float Pct);
  // Up to three terms, each Px[i] + Pct[i] % of the base.
  static TLumoraCssLength CreateMath(TLumoraMathKind Kind, std::initializer_list<float> Px,
                                     std::initializer_list<float> Pct);
  static TLumoraCssLength CreateKeyword(int32_t Keyword);

  bool IsKeyword() const { return KeywordFlag; }
  bool IsCalc() const { return Units == cssUnitsCalc && MathKind == mkNone; }
  bool IsMathFunction() const { return MathKind != mkNone; }
  bool DependsOnPercent() const;
  int32_t GetKeyword() const { return KeywordFlag ? Keyword : 0; }
  // The stored number without unit conversion; 0 for a keyword.
  float GetValue() const { return KeywordFlag ? 0 : Value; }
  float GetPercentPart() const { return Percent; }
  TLumoraCssUnits GetUnits() const { return Units; }

  void SetValue(float NewValue, TLumoraCssUnits NewUnits);
  void SetKeyword(int32_t NewKeyword);

  // The used pixel value against a percentage base, through ClampCssPixels; a keyword gives 0, units other
  // than percentages and calc() give the stored number.
  float CalcPercent(float Base) const;
};

// A pair of lengths (background-size entries).
struct TLumoraCssSize {
  TLumoraCssLength Width;
  TLumoraCssLength Height;
  static TLumoraCssSize Create(const TLumoraCssLength& Width, const TLumoraCssLength& Height) {
    return TLumoraCssSize{Width, Height};
  }
};

// in, cm, mm, pt and pc at 96 pixels per inch; false (Px 0) for every other unit, px included.
bool AbsoluteLengthToPx(float X, TLumoraCssUnits Units, float& Px);

// ---- Text readers (plain text, not tokens; numbers read with "." whatever the process locale)
// Text trimmed of bytes below 33 as a decimal number with an optional sign, fraction and exponent (".5" and
// "-.5" allowed), the whole text consumed, rounded to a float. False for anything else.
bool ParseCssNumber(std::string_view Text, float& X);
// Where a number's exponent that starts at I in Text ends: after "e" or "E", an optional sign and the digits
// that must follow them; I itself when Text has no such exponent there.
size_t SkipNumberExponent(std::string_view Text, size_t I);
// After trimming and an optional sign: the longest run of digits and "."; then "e" or "E" with an optional
// sign when digits follow it. The rest, lowered and trimmed, is the unit.
void SplitNumberAndUnit(std::string_view Text, std::string& Number, std::string& Unit);
// 0 px, or the number with its unit: none or an unknown word as px, "%" as a percentage.
TLumoraCssLength ParseLengthText(std::string_view Text);
// The number, or 0.
float ParseNumberText(std::string_view Text);
// Degrees from deg (or no unit, or an unknown one), rad, turn and grad; 0 when the number does not read.
float ParseAngleText(std::string_view Text);

// The style model's computed border of one side. Style follows the keyword order
// "none;hidden;dotted;dashed;solid;double;groove;ridge;inset;outset".
struct TLumoraCssBorderSide {
  TLumoraCssLength Width;
  uint8_t Style = 0;
  TLumoraWebColor Color;
};

// The style model's computed borders: sides left, top, right, bottom, and eight radii in the order top-left
// x, top-left y, top-right x, top-right y, bottom-right x, bottom-right y, bottom-left x, bottom-left y.
struct TLumoraCssBorders {
  TLumoraCssBorderSide Left;
  TLumoraCssBorderSide Top;
  TLumoraCssBorderSide Right;
  TLumoraCssBorderSide Bottom;
  TLumoraCssLength Radii[8];
};

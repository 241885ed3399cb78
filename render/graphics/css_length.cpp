// CSS lengths: constructors, tests and percentage resolution.
#include "render/graphics/css_length.h"

#include <algorithm>
#include <cmath>

// Builds length values in one of four forms (keyword, plain number with unit, calc sum, math
// function) and turns them into pixels. The factories and setters record the form in KeywordFlag,
// MathKind and Units, and CalcPercent tests them in that order, since a math value also carries
// cssUnitsCalc. Its result passes through ClampCssPixels, which tests NaN first because NaN fails
// both range comparisons and would come back unchanged.
float ClampCssPixels(float Value) {
  if (std::isnan(Value)) return 0;
  if (Value > 10000000.0f) return 10000000.0f;
  if (Value < -10000000.0f) return -10000000.0f;
  return Value;
}

TLumoraCssLength TLumoraCssLength::Create(float Value, TLumoraCssUnits Units) {
  TLumoraCssLength r;
  r.Value = Value;
  r.Units = Units;
  return r;
}

TLumoraCssLength TLumoraCssLength::CreateCalc(float Px, float Pct) {
  TLumoraCssLength r;
  // Testing Pct first makes 0 and 0 a pixel length, so DependsOnPercent is false for it.
  if (Pct == 0) {
    r.Value = Px;
    r.Units = cssUnitsPx;
  } else if (Px == 0) {
    r.Value = Pct;
    r.Units = cssUnitsPercentage;
  } else {
    r.Value = Px;
    r.Percent = Pct;
    r.Units = cssUnitsCalc;
  }
  return r;
}

TLumoraCssLength TLumoraCssLength::CreateMath(TLumoraMathKind Kind, std::initializer_list<float> Px,
                                              std::initializer_list<float> Pct) {
  TLumoraCssLength r;
  const float* px = Px.begin();
  const float* pct = Pct.begin();
  const size_t n = std::min<size_t>(Px.size(), 3);
  if (n > 0) r.Value = px[0];
  if (Pct.size() > 0) r.Percent = pct[0];
  r.Units = cssUnitsCalc;
  r.MathKind = Kind;
  r.MathArgCount = static_cast<int32_t>(n);
  // The first term lives in Value and Percent, so term i goes to slot i - 1.
  for (size_t i = 1; i < n; ++i) r.MathPx[i - 1] = px[i];
  for (size_t i = 1; i < std::min<size_t>(Pct.size(), 3); ++i) r.MathPercent[i - 1] = pct[i];
  return r;
}

TLumoraCssLength TLumoraCssLength::CreateKeyword(int32_t Keyword) {
  TLumoraCssLength r;
  r.Keyword = Keyword;
  r.KeywordFlag = true;
  return r;
}

bool TLumoraCssLength::DependsOnPercent() const {
  if (KeywordFlag) return false;
  if (MathKind != mkNone) return Percent != 0 || MathPercent[0] != 0 || MathPercent[1] != 0;
  // A percentage counts even at 0%, whereas a calc sum needs a non-zero percent part.
  if (Units == cssUnitsPercentage) return true;
  return Units == cssUnitsCalc && Percent != 0;
}

void TLumoraCssLength::SetValue(float NewValue, TLumoraCssUnits NewUnits) {
  Value = NewValue;
  Units = NewUnits;
  Percent = 0;
  KeywordFlag = false;
  MathKind = mkNone;
  MathArgCount = 0;
}

void TLumoraCssLength::SetKeyword(int32_t NewKeyword) {
  Keyword = NewKeyword;
  KeywordFlag = true;
  Percent = 0;
  MathKind = mkNone;
  MathArgCount = 0;
}

float TLumoraCssLength::CalcPercent(float Base) const {
  if (KeywordFlag) return 0;
  auto term = [Base](float px, float pct) {
    // Computed in double and rounded once to float: 10px + 50% of 200 gives 110.
    return static_cast<float>(static_cast<double>(px) + static_cast<double>(pct) * Base / 100.0);
  };
  float r;
  if (MathKind != mkNone) {
    const float t1 = term(Value, Percent), t2 = term(MathPx[0], MathPercent[0]);
    const float t3 = term(MathPx[1], MathPercent[1]);
    if (MathKind == mkClamp) {
      // The lower bound is applied last and wins over a smaller upper bound: terms 200, 150, 120
      // give min 120, then max 200.
      r = std::max(t1, std::min(t2, t3));
    } else {
      const bool isMin = MathKind == mkMin;
      r = t1;
      // Unused terms are 0, so without the count checks a min() of 50px alone would give 0.
      if (MathArgCount >= 2) r = isMin ? std::min(r, t2) : std::max(r, t2);
      if (MathArgCount >= 3) r = isMin ? std::min(r, t3) : std::max(r, t3);
    }
  } else if (Units == cssUnitsCalc) {
    r = term(Value, Percent);
  } else if (Units == cssUnitsPercentage) {
    r = static_cast<float>(static_cast<double>(Value) * Base / 100.0);
  } else {
    r = Value;
  }
  return ClampCssPixels(r);
}

bool AbsoluteLengthToPx(float X, TLumoraCssUnits Units, float& Px) {
  double f;
  switch (Units) {
    case cssUnitsIn:
      f = 96;
      break;
    case cssUnitsCm:
      f = 96 / 2.54;
      break;
    case cssUnitsMm:
      f = 96 / 25.4;
      break;
    case cssUnitsPt:
      // 12pt gives 16px.
      f = 96.0 / 72;
      break;
    case cssUnitsPc:
      f = 96.0 / 6;
      break;
    default:
      Px = 0;
      return false;
  }
  Px = static_cast<float>(X * f);
  return true;
}

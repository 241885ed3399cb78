// CSS lengths: constructors, tests and percentage resolution.
#include "render/graphics/css_length.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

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
    return static_cast<float>(static_cast<double>(px) + static_cast<double>(pct) * Base / 100.0);
  };
  float r;
  if (MathKind != mkNone) {
    const float t1 = term(Value, Percent), t2 = term(MathPx[0], MathPercent[0]);
    const float t3 = term(MathPx[1], MathPercent[1]);
    if (MathKind == mkClamp) {
      r = std::max(t1, std::min(t2, t3));
    } else {
      const bool isMin = MathKind == mkMin;
      r = t1;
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

namespace {

std::string_view TrimBelow33(std::string_view S) {
  while (!S.empty() && static_cast<uint8_t>(S.front()) < 33) S.remove_prefix(1);
  while (!S.empty() && static_cast<uint8_t>(S.back()) < 33) S.remove_suffix(1);
  return S;
}

bool IsDigitChar(char C) { return C >= '0' && C <= '9'; }

}  // namespace

bool ParseCssNumber(std::string_view Text, float& X) {
  Text = TrimBelow33(Text);
  if (Text.empty()) return false;
  // Only the characters of a decimal number: from_chars alone would also read "inf", "nan" and hex forms.
  for (char c : Text)
    if (!IsDigitChar(c) && c != '.' && c != '+' && c != '-' && c != 'e' && c != 'E') return false;
  std::string s(Text);
  size_t signEnd = 0;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    signEnd = 1;
  }
  if (signEnd < s.size() && s[signEnd] == '.') s.insert(signEnd, "0");
  const char* first = s.data() + signEnd;
  const char* last = s.data() + s.size();
  if (first == last || *first == '+' || *first == '-') return false;
  double v = 0;
  const auto r = std::from_chars(first, last, v, std::chars_format::general);
  if (r.ec == std::errc::invalid_argument || r.ptr != last) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // Too large, or too small: a negative exponent underflows.
    const size_t e = s.find_first_of("eE");
    v = e != std::string::npos && e + 1 < s.size() && s[e + 1] == '-' ? 0 : HUGE_VAL;
  }
  X = static_cast<float>(negative ? -v : v);
  return true;
}

void SplitNumberAndUnit(std::string_view Text, std::string& Number, std::string& Unit) {
  Text = TrimBelow33(Text);
  size_t i = 0;
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) ++i;
  while (i < Text.size() && (IsDigitChar(Text[i]) || Text[i] == '.')) ++i;
  if (i < Text.size() && (Text[i] == 'e' || Text[i] == 'E')) {
    size_t k = i + 1;
    if (k < Text.size() && (Text[k] == '+' || Text[k] == '-')) ++k;
    if (k < Text.size() && IsDigitChar(Text[k])) {
      while (k < Text.size() && IsDigitChar(Text[k])) ++k;
      i = k;
    }
  }
  Number = Text.substr(0, i);
  std::string unit(TrimBelow33(Text.substr(i)));
  for (char& c : unit)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  Unit = unit;
}

TLumoraCssLength ParseLengthText(std::string_view Text) {
  static constexpr std::string_view kUnits[] = {"none", "%",   "in",  "cm",  "mm",   "em",    "ex",   "pt",
                                                "pc",   "px",  "vw",  "vh",  "vmin", "vmax",  "rem",  "ch",
                                                "fr",   "cqw", "cqh", "cqi", "cqb",  "cqmin", "cqmax"};
  TLumoraCssLength result = TLumoraCssLength::Create(0, cssUnitsPx);
  std::string number, unit;
  SplitNumberAndUnit(Text, number, unit);
  float x;
  if (!ParseCssNumber(number, x)) return result;
  TLumoraCssUnits units = cssUnitsPx;
  for (size_t i = 1; i < std::size(kUnits); ++i)
    if (unit == kUnits[i]) units = static_cast<TLumoraCssUnits>(i);
  return TLumoraCssLength::Create(x, units);
}

float ParseNumberText(std::string_view Text) {
  float x;
  return ParseCssNumber(Text, x) ? x : 0;
}

float ParseAngleText(std::string_view Text) {
  std::string number, unit;
  SplitNumberAndUnit(Text, number, unit);
  float x;
  if (!ParseCssNumber(number, x)) return 0;
  if (unit == "rad") return static_cast<float>(x * 180.0 / std::numbers::pi);
  if (unit == "turn") return static_cast<float>(x * 360.0);
  if (unit == "grad") return static_cast<float>(x * 0.9);
  return x;
}

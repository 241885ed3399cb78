// CSS lengths, numbers and angles read from text (attribute values and the like).
#include "render/graphics/css_length.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace {

// Turns CSS text into plain numbers, lengths with a unit and angles in degrees. SplitNumberAndUnit
// cuts a length or angle into a number part and a lower-case unit, ParseCssNumber checks and
// converts the number, and the unit then picks the enum value or the factor. No state is kept
// between calls, and the three Parse…Text functions answer an unreadable number with 0.
std::string_view TrimBelow33(std::string_view S) {
  while (!S.empty() && static_cast<uint8_t>(S.front()) < 33) S.remove_prefix(1);
  while (!S.empty() && static_cast<uint8_t>(S.back()) < 33) S.remove_suffix(1);
  return S;
}

bool IsDigitChar(char C) { return C >= '0' && C <= '9'; }

}  // namespace

// The whole trimmed text must be one number, or the result is false and X stays unwritten; callers
// must not read X then.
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
  // The sign is handled apart because from_chars rejects a leading "+". "-.5" becomes "-0.5", is
  // read as 0.5 from after the sign and negated at the end.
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
    // from_chars leaves v alone when out of range, so the exponent's sign decides: "1e-999" gives
    // 0, "1e999" infinity.
    v = e != std::string::npos && e + 1 < s.size() && s[e + 1] == '-' ? 0 : HUGE_VAL;
  }
  X = static_cast<float>(negative ? -v : v);
  return true;
}

size_t SkipNumberExponent(std::string_view Text, size_t I) {
  if (I >= Text.size() || (Text[I] != 'e' && Text[I] != 'E')) return I;
  size_t k = I + 1;
  if (k < Text.size() && (Text[k] == '+' || Text[k] == '-')) ++k;
  if (k >= Text.size() || !IsDigitChar(Text[k])) return I;
  while (k < Text.size() && IsDigitChar(Text[k])) ++k;
  return k;
}

void SplitNumberAndUnit(std::string_view Text, std::string& Number, std::string& Unit) {
  Text = TrimBelow33(Text);
  size_t i = 0;
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) ++i;
  while (i < Text.size() && (IsDigitChar(Text[i]) || Text[i] == '.')) ++i;
  i = SkipNumberExponent(Text, i);
  Number = Text.substr(0, i);
  std::string unit(TrimBelow33(Text.substr(i)));
  for (char& c : unit)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  Unit = unit;
}

TLumoraCssLength ParseLengthText(std::string_view Text) {
  // The index is the numeric value of TLumoraCssUnits, so both must keep the same order: "1.5REM"
  // finds "rem" at 14. The search skips "none" at 0, and a missing or unknown unit stays px.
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
  // A unit not listed here, or none, leaves the value as degrees: "0.25turn" gives 90, "90" stays
  // 90.
  if (unit == "rad") return static_cast<float>(x * 180.0 / std::numbers::pi);
  if (unit == "turn") return static_cast<float>(x * 360.0);
  if (unit == "grad") return static_cast<float>(x * 0.9);
  return x;
}

// SVG values and references: attribute reads, numbers, lengths, lists, colours, url references and image
// cache keys.
//
// Numbers are converted with std::from_chars, never with the C library's locale-dependent conversions: the
// widget library sets the process locale, and SVG always writes "." as its decimal separator.
#include "base/format.h"
#include "base/strings.h"
#include "render/graphics/web_color.h"
#include "render/svg/svg_chars.h"
#include "render/svg/svg_renderer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

using svg_chars::IsDigit;
using svg_chars::IsListSeparator;

// Bounds the value before the cast, so infinities and huge products become a finite float of at
// most 1e15 in magnitude.
float ClampNumber(double V) {
  if (std::isnan(V)) return 0;
  if (V > 1e15) return 1e15f;
  if (V < -1e15) return -1e15f;
  return static_cast<float>(V);
}

// A whole decimal number with an optional sign, nothing else; false otherwise.
bool ParseExponent(std::string_view Text, int& Value) {
  size_t i = 0;
  bool negative = false;
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) negative = Text[i++] == '-';
  // A sign with nothing after it is no exponent.
  if (i >= Text.size()) return false;
  int v = 0;
  for (; i < Text.size(); ++i) {
    if (!IsDigit(Text[i])) return false;
    v = v * 10 + (Text[i] - '0');  // at most six bytes: no overflow
  }
  Value = negative ? -v : v;
  return true;
}

// Optional sign, digits, ".", digits (at least one digit in all), then optionally e or E, an optional sign
// and at least one digit; the whole text.
bool ConvertDecimal(std::string_view Text, double& Value) {
  size_t i = 0;
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) ++i;
  const size_t mantissaStart = i;
  size_t digits = 0;
  while (i < Text.size() && IsDigit(Text[i])) ++i, ++digits;
  if (i < Text.size() && Text[i] == '.') {
    ++i;
    while (i < Text.size() && IsDigit(Text[i])) ++i, ++digits;
  }
  // "5." and ".5" pass, while "." or a lone sign has no digit and is refused.
  if (digits == 0) return false;
  if (i < Text.size() && (Text[i] == 'e' || Text[i] == 'E')) {
    ++i;
    if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < Text.size() && IsDigit(Text[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  // Trailing text refuses the whole value, so "12abc" is a failure and not 12.
  if (i != Text.size()) return false;
  // from_chars takes no "+"; the sign is put back afterwards.
  const bool negative = Text[0] == '-';
  const char* first = Text.data() + mantissaStart;
  double v = 0;
  const auto r = std::from_chars(first, Text.data() + Text.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Underflow reads as 0; overflow cannot reach here (the caller bounds the magnitude first).
    v = 0;
  } else if (r.ec != std::errc() || r.ptr != Text.data() + Text.size()) {
    return false;
  }
  Value = negative ? -v : v;
  return true;
}

}  // namespace

// The animated value comes first, then the attribute, then Default. An attribute that is present
// but empty also gives Default, whereas an animated value is returned as it stands.
std::string TLumoraSvgRendererBase::GetAttr(const TDOMElement* Element, std::string_view Name,
                                            std::string_view Default) const {
  if (!Element) return std::string(Default);
  if (AnimationSet_) {
    std::string animated;
    if (AnimationSet_->GetAnimatedValue(Element, Name, animated)) return animated;
  }
  const std::string& value = Element->GetAttribute(Name);
  if (value.empty()) return std::string(Default);
  return value;
}

// The root mean square of the two sides, which SVG uses for percentages that belong to neither
// axis. A 100 by 100 viewport gives 100, and 300 by 400 gives about 353.6.
float TLumoraSvgRendererBase::ViewportDiagonal() const {
  const double w = ViewportWidth_, h = ViewportHeight_;
  return static_cast<float>(std::sqrt((w * w + h * h) / 2));
}

// A first pass over the characters only estimates the magnitude from the integer digits and the
// exponent. Extreme values are settled from that estimate, and the rest go through ConvertDecimal.
// Text that is not a number reads as 0, so callers cannot tell it from a real zero.
float TLumoraSvgRendererBase::ParseSvgNumber(std::string_view Text) {
  int integerDigits = 0;
  bool seenDot = false;
  bool nonZero = false;
  int exponent = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == 'e' || c == 'E') {
      // Six characters at most keep the sum in ParseExponent within an int. An unreadable exponent
      // counts as 0 here, and ConvertDecimal then refuses the text.
      if (!ParseExponent(Text.substr(i + 1, 6), exponent)) exponent = 0;
      break;
    }
    if (c == '.') seenDot = true;
    if (IsDigit(c)) {
      if (!seenDot) ++integerDigits;
      if (c != '0') nonZero = true;
    }
  }
  // "1e40" has one integer digit and exponent 40, which makes 41, so it returns 1e15 without being
  // converted. "0e50" also passes the limit but has no digit other than 0 and stays 0.
  if (integerDigits + exponent >= 31) {
    if (!nonZero) return 0;
    return !Text.empty() && Text[0] == '-' ? -1e15f : 1e15f;
  }
  if (exponent < -60) return 0;
  double v = 0;
  if (!ConvertDecimal(Text, v)) return 0;
  return ClampNumber(v);
}

float TLumoraSvgRendererBase::ParseLength(std::string_view Text) {
  std::string_view t = Trim(Text);
  if (t.empty()) return 0;
  // A percentage comes back as a fraction, "50%" as 0.5. ParseLengthRef and
  // ParseFontRelativeLength scale it by their reference.
  if (t.size() >= 2 && t.back() == '%') return ParseSvgNumber(t.substr(0, t.size() - 1)) / 100;
  float factor = 1;
  if (t.size() >= 3) {
    // This test must come before the unit table: "2rem" also ends in "em", and cutting only two
    // letters would leave "2r", which reads as 0.
    if (t.ends_with("rem")) {
      t.remove_suffix(3);
    } else {
      struct TUnit {
        std::string_view Name;
        float Factor;
      };
      // Factors to pixels at 96 per inch: a centimetre is 96 / 2.54 and a point 96 / 72. An em
      // keeps its plain number because the font size is not known here.
      static constexpr TUnit kUnits[] = {{"px", 1.0f},  {"cm", 37.795277f}, {"mm", 3.7795277f},
                                         {"in", 96.0f}, {"pt", 1.3333334f}, {"pc", 16.0f},
                                         {"em", 1.0f}};
      const std::string_view last = t.substr(t.size() - 2);
      for (const TUnit& u : kUnits)
        if (last == u.Name) {
          factor = u.Factor;
          t.remove_suffix(2);
          break;
        }
    }
  }
  return ClampNumber(static_cast<double>(ParseSvgNumber(t)) * factor);
}

// Only percentages use Reference: "25%" of 800 is 200, while "25px" stays 25. The product is
// formed in double and clamped afterwards.
float TLumoraSvgRendererBase::ParseLengthRef(std::string_view Text, float Reference) {
  const std::string_view t = Trim(Text);
  if (t.size() < 2) return ParseLength(t);
  if (t.back() == '%')
    return ClampNumber(static_cast<double>(Reference) * ParseSvgNumber(t.substr(0, t.size() - 1)) / 100);
  return ParseLength(t);
}

// Separates a length that was given from a keyword or nothing: "0" returns true, "auto" returns
// false, and both leave Value at 0. The first character after leading blanks decides.
bool TLumoraSvgRendererBase::TryParseLength(std::string_view Text, float& Value) {
  Value = 0;
  const std::string_view t = TrimLeft(Text);
  if (t.empty()) return false;
  const char c = t[0];
  if (c != '+' && c != '-' && c != '.' && !IsDigit(c)) return false;
  Value = ParseLength(Text);
  return true;
}

// A rem length ends in "em" as well, so it counts as relative.
bool TLumoraSvgRendererBase::IsRelativeLength(std::string_view Text) {
  const std::string_view t = TrimRight(Text);
  if (t.empty()) return false;
  if (t.back() == '%') return true;
  return t.size() >= 2 && (t[t.size() - 2] == 'e' || t[t.size() - 2] == 'E') &&
         (t.back() == 'm' || t.back() == 'M');
}

// Relies on ParseLength giving percentages as fractions and em as bare numbers. With Base 16,
// "150%" gives 24, "2em" gives 32 and "12px" stays 12.
float TLumoraSvgRendererBase::ParseFontRelativeLength(std::string_view Text, float Base) {
  const float v = ParseLength(Text);
  return IsRelativeLength(Text) ? ClampNumber(static_cast<double>(v) * Base) : v;
}

void TLumoraSvgRendererBase::ParseViewBox(std::string_view Text, float& X, float& Y, float& W, float& H) {
  float* out[4] = {&X, &Y, &W, &H};
  // Numbers missing from the text stay 0. DrawUse and DrawNestedSvg fit the view box only when
  // width and height are above a small threshold, so "0 0 100" causes no scaling.
  for (float* o : out) *o = 0;
  size_t i = 0, n = 0;
  while (n < 4) {
    while (i < Text.size() && IsListSeparator(Text[i])) ++i;
    if (i >= Text.size()) break;
    const size_t start = i;
    while (i < Text.size() && !IsListSeparator(Text[i])) ++i;
    *out[n++] = ParseLength(Text.substr(start, i - start));
  }
}

// Numbers need no separator between them: a sign or a second point starts a new one, so "1-2.5.5"
// gives 1, -2.5 and 0.5.
TLumoraSingleArray TLumoraSvgRendererBase::ParseNumberList(std::string_view Text) {
  TLumoraSingleArray result;
  size_t i = 0;
  const size_t n = Text.size();
  while (true) {
    while (i < n && IsListSeparator(Text[i])) ++i;
    if (i >= n) break;
    const size_t start = i;
    size_t len = 0;
    // Moves i and len together, so that the token is always the len characters from start.
    auto take = [&](size_t count) {
      i += count;
      len += count;
    };
    if (Text[i] == '+' || Text[i] == '-') take(1);
    bool dot = false;
    while (i < n && len < 200 && (IsDigit(Text[i]) || (Text[i] == '.' && !dot))) {
      if (Text[i] == '.') dot = true;
      take(1);
    }
    // The exponent belongs to the token even without digits before it: "e5" is one token (and reads as 0).
    if (i < n && (Text[i] == 'e' || Text[i] == 'E')) {
      // The letter is taken only when digits follow. In "5em" the token stays "5"; with the "e"
      // included, ConvertDecimal would refuse it and the entry would be 0.
      size_t marker = 0;  // "e" or "e" and a sign, when a digit follows
      if (i + 1 < n && IsDigit(Text[i + 1]))
        marker = 1;
      else if (i + 2 < n && (Text[i + 1] == '+' || Text[i + 1] == '-') && IsDigit(Text[i + 2]))
        marker = 2;
      if (marker > 0 && len + marker < 200) {
        take(marker);
        while (i < n && len < 200 && IsDigit(Text[i])) take(1);
      }
    }
    if (len == 0) {
      // Without this step the same byte would be looked at forever.
      ++i;  // not the start of a number
      continue;
    }
    const std::string_view token = Text.substr(start, len);
    // A lone sign or point adds no entry, not even a 0. The scan has already passed it, so
    // continuing is enough.
    if (token == "+" || token == "-" || token == ".") continue;
    result.push_back(ParseSvgNumber(token));
  }
  return result;
}

// An empty result means there is no dash pattern. One negative entry discards the whole list, and
// so does a list with no entry above 0.
TLumoraSingleArray TLumoraSvgRendererBase::ParseDashArray(std::string_view Text) {
  TLumoraSingleArray dashes = ParseNumberList(Text);
  bool positive = false;
  for (float d : dashes) {
    if (d < 0) return {};
    if (d > 0) positive = true;
  }
  if (!positive) return {};
  // Dashes and gaps alternate, so an odd list is repeated once to pair them up: 5, 3, 2 becomes 5,
  // 3, 2, 5, 3, 2. The count is taken first because the array grows inside the loop.
  if (dashes.size() % 2 == 1) {
    const size_t count = dashes.size();
    for (size_t k = 0; k < count; ++k) dashes.push_back(dashes[k]);
  }
  return dashes;
}

TLumoraMatrix TLumoraSvgRendererBase::FitViewBox(float VX, float VY, float VW, float VH, float X, float Y,
                                                 float W, float H, std::string_view AspectRatio,
                                                 bool& Slice) {
  Slice = false;
  // Written as a negated comparison so that NaN is caught too. This also keeps zero out of the
  // divisions below; the content is then only moved to X, Y.
  if (!(VW > 0) || !(VH > 0)) return MatrixTranslate(X, Y);
  std::string_view t = Trim(AspectRatio);
  if (StartsText("defer", t)) t = Trim(t.substr(5));
  const size_t space = t.find_first_of(" \t\r\n");
  const std::string align = LowerCase(t.substr(0, space));
  const std::string mode = space == std::string_view::npos ? std::string() : LowerCase(Trim(t.substr(space)));
  const double sx = static_cast<double>(W) / VW, sy = static_cast<double>(H) / VH;
  // Each axis gets its own scale and the box is filled exactly, so Slice stays false and alignment
  // plays no part.
  if (align == "none")
    return TLumoraMatrix{
        static_cast<float>(sx),         0, 0, static_cast<float>(sy), static_cast<float>(X - VX * sx),
        static_cast<float>(Y - VY * sy)};
  // xMin/xMid/xMax with YMin/YMid/YMax; anything else is the default xMidYMid.
  double ax = 0.5, ay = 0.5;
  if (align.size() == 8 && align[0] == 'x' && align[4] == 'y') {
    const std::string_view xs = std::string_view(align).substr(1, 3),
                           ys = std::string_view(align).substr(5, 3);
    const bool known =
        (xs == "min" || xs == "mid" || xs == "max") && (ys == "min" || ys == "mid" || ys == "max");
    if (known) {
      ax = xs == "min" ? 0 : xs == "mid" ? 0.5 : 1;
      ay = ys == "min" ? 0 : ys == "mid" ? 0.5 : 1;
    }
  }
  Slice = mode == "slice";
  // A view box of 100 by 50 in a 200 by 200 area has scales 2 and 4. Meeting takes 2 and, centred,
  // shifts y by (200 - 100) / 2 = 50. Slicing takes 4 and shifts x by (200 - 400) / 2 = -100, so
  // content overhangs the area; Slice tells the caller, and DrawImageElement clips on it.
  const double s = Slice ? std::max(sx, sy) : std::min(sx, sy);
  const double tx = X - VX * s + (W - VW * s) * ax, ty = Y - VY * s + (H - VH * s) * ay;
  return TLumoraMatrix{static_cast<float>(s), 0, 0, static_cast<float>(s), static_cast<float>(tx),
                       static_cast<float>(ty)};
}

// Color is written only on success. False covers empty text, "none" and anything unreadable, so a
// caller's earlier value survives.
bool TLumoraSvgRendererBase::ParseSvgColor(std::string_view Text, TLumoraWebColor& Color) {
  std::string_view t = Trim(Text);
  // var(--name, fallback): only the fallback can be read; nested fallbacks are followed.
  for (;;) {
    if (t.empty() || t == "none") return false;
    if (!StartsText("var(", t)) break;
    size_t i = 4;
    int depth = 1;
    bool comma = false;
    // Looks for the first comma outside inner brackets; everything after it is the fallback.
    // "var(--a, var(--b, red))" becomes "var(--b, red)" in the first round and "red" in the
    // second. The text shrinks each time, so the loop ends.
    for (; i < t.size(); ++i) {
      if (t[i] == '(') {
        ++depth;
      } else if (t[i] == ')') {
        if (--depth == 0) break;
      } else if (t[i] == ',' && depth == 1) {
        comma = true;
        break;
      }
    }
    if (!comma) return false;
    t = Trim(t.substr(i + 1));
    if (!t.empty() && t.back() == ')') t = Trim(t.substr(0, t.size() - 1));
  }
  const bool hsl = StartsText("hsl(", t) || StartsText("hsla(", t);
  if (!hsl && !StartsText("rgb(", t) && !StartsText("rgba(", t)) {
    TLumoraWebColor c;
    if (!TryParseWebColor(t, c)) return false;
    Color = c;
    return true;
  }
  float values[4] = {0, 0, 0, 0};
  bool alphaPercent = false;
  int count = 0;
  size_t i = t.find('(') + 1;
  while (count < 4) {
    while (i < t.size() && (t[i] == '\t' || t[i] == ' ' || t[i] == ',' || t[i] == '/')) ++i;
    if (i >= t.size() || t[i] == ')') break;
    const size_t start = i;
    while (i < t.size() && (t[i] == '-' || t[i] == '.' || IsDigit(t[i]))) ++i;
    if (i == start) break;
    float v = ParseSvgNumber(t.substr(start, i - start));
    // For rgb, a percentage of a channel becomes a part of 255, so 50% is 127.5. For hsl the
    // number stays as it is, since HslToRgb takes percent, and an alpha percentage is only marked
    // here and scaled at the end.
    if (i < t.size() && t[i] == '%') {
      ++i;
      if (count == 3)
        alphaPercent = true;
      else if (!hsl)
        v = v * 255 / 100;
    } else if (hsl && count == 0) {  // the hue's unit: degrees unless it says otherwise
      const size_t unitStart = i;
      while (i < t.size() && svg_chars::IsAsciiLetter(t[i])) ++i;
      // The hue is brought to degrees: 0.5turn becomes 180. A unit not listed here refuses the
      // whole colour.
      const std::string unit = LowerCase(t.substr(unitStart, i - unitStart));
      if (unit == "rad")
        v = static_cast<float>(v * 180 / M_PI);
      else if (unit == "grad")
        v = v * 0.9f;
      else if (unit == "turn")
        v = v * 360;
      else if (!unit.empty() && unit != "deg")
        return false;
    }
    values[count++] = v;
  }
  if (count < 3) return false;
  if (hsl) {
    // Hue in degrees, saturation and lightness in percent, to red, green and blue from 0 to 255.
    double r, g, b;
    HslToRgb(values[0], values[1], values[2], r, g, b);
    values[0] = static_cast<float>(r * 255);
    values[1] = static_cast<float>(g * 255);
    values[2] = static_cast<float>(b * 255);
  }
  // The bounds are applied before the cast, because converting an out-of-range double to uint8_t
  // is undefined.
  auto channel = [](double V) -> uint8_t {
    const double r = std::nearbyint(V);
    return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
  };
  TLumoraWebColor c =
      TLumoraWebColor::Create(channel(values[0]), channel(values[1]), channel(values[2]), 255);
  // Without a fourth value the colour stays opaque. "0.5" and "50%" both come to 127.5, which
  // rounds to 128 in the default rounding mode.
  if (count == 4)
    c.A = channel(alphaPercent ? static_cast<double>(values[3]) * 255 / 100
                               : static_cast<double>(values[3]) * 255);
  Color = c;
  return true;
}

// The id runs from the first "#" to the next ")", or to the end of the text, so "url(#a)" and a
// plain "#a" both give "a". Text without "#" gives an empty id.
std::string TLumoraSvgRendererBase::ExtractUrlId(std::string_view Text) {
  const size_t hash = Text.find('#');
  if (hash == std::string_view::npos) return {};
  const size_t close = Text.find(')', hash + 1);
  const std::string_view raw =
      Text.substr(hash + 1, close == std::string_view::npos ? std::string_view::npos : close - hash - 1);
  std::string_view id = Trim(raw);
  // Here the quotes stand inside the reference, after the "#", so one character is cut from each
  // end. The size test keeps the subtraction from wrapping below zero.
  if (id.size() > 1 && id[0] == '\'') {
    id = id.substr(1, id.size() - 2);
  } else if (!id.empty() && hash > 0 && (id.back() == '\'' || id.back() == '"') &&
             Text[hash - 1] == id.back()) {
    // url('#id') and url("#id"): the quotes enclose the whole reference.
    id.remove_suffix(1);
  }
  return std::string(id);
}

// Short references and ordinary addresses are their own key. A long data URL is replaced by its
// length and two hashes, so the cache does not hold the whole image text as a key.
std::string TLumoraSvgRendererBase::SvgImageCacheKey(std::string_view Href) {
  if (Href.size() <= 256 || !Href.starts_with("data:")) return std::string(Href);
  uint32_t fnv = 0x811C9DC5u, djb = 5381;
  // Read as unsigned char so that bytes above 127 enter both hashes as positive values on every
  // platform. The 32-bit unsigned sums wrap around, which is well defined.
  for (unsigned char b : Href) {
    fnv = (fnv ^ b) * 16777619u;
    djb = djb * 33 + b;
  }
  return Format("data:%d:%08X%08X", {static_cast<long long>(Href.size()), fnv, djb});
}

// SVG transform lists (transform, gradientTransform, patternTransform) read into one matrix.
#include "base/strings.h"
#include "render/svg/svg_chars.h"
#include "render/svg/svg_renderer.h"

#include <cmath>

namespace {

using svg_chars::IsAsciiLetter;
using svg_chars::IsListSeparator;

// Scale, skew and offset share one tolerance. A NaN in a field fails its comparison, so such a
// matrix does not count as identity.
bool NearIdentity(const TLumoraMatrix& M) {
  return std::fabs(M.M11 - 1) <= IdentityTolerance && std::fabs(M.M12) <= IdentityTolerance &&
         std::fabs(M.M21) <= IdentityTolerance && std::fabs(M.M22 - 1) <= IdentityTolerance &&
         std::fabs(M.DX) <= IdentityTolerance && std::fabs(M.DY) <= IdentityTolerance;
}

}  // namespace

TLumoraMatrix TLumoraSvgRendererBase::ParseTransform(std::string_view Text) {
  TLumoraMatrix result = MatrixIdentity();
  size_t i = 0;
  const size_t n = Text.size();
  while (true) {
    while (i < n && IsListSeparator(Text[i])) ++i;
    if (i >= n) break;
    const size_t nameStart = i;
    while (i < n && IsAsciiLetter(Text[i])) ++i;
    // Each pass of the outer loop has to move i forward. A byte that is neither separator nor
    // letter is stepped over here, or the loop would never end.
    if (i == nameStart) {
      ++i;  // a stray byte
      continue;
    }
    const std::string name = LowerCase(Text.substr(nameStart, i - nameStart));

    float a[6] = {0, 0, 0, 0, 0, 0};
    int count = 0;
    const size_t open = Text.find('(', i);
    i = open == std::string_view::npos ? n : open + 1;
    while (i < n) {
      while (i < n && IsListSeparator(Text[i])) ++i;
      if (i >= n || Text[i] == ')') break;
      const size_t start = i;
      if (Text[i] == '+' || Text[i] == '-') ++i;
      // A sign is taken only at the start or right after an exponent letter, so "10-5" splits into
      // 10 and -5 without a separator.
      while (i < n) {
        const char c = Text[i];
        if ((c >= '0' && c <= '9') || c == '.') {
          ++i;
        } else if (c == 'e' || c == 'E') {
          ++i;
          if (i < n && (Text[i] == '+' || Text[i] == '-')) ++i;
        } else {
          break;
        }
      }
      if (i == start) {
        ++i;  // not a number
        continue;
      }
      if (count < 6) a[count++] = ParseSvgNumber(Text.substr(start, i - start));
    }
    // A list that ends without its bracket still counts: "translate(5" moves by 5.
    if (i < n && Text[i] == ')') ++i;

    TLumoraMatrix m = MatrixIdentity();
    if (name == "translate") {
      m = MatrixTranslate(a[0], count >= 2 ? a[1] : 0);
    } else if (name == "scale") {
      // A missing second factor repeats the first, so scale(2) doubles both axes, while a missing
      // second offset in translate is 0.
      m = MatrixScale(a[0], count >= 2 ? a[1] : a[0]);
    } else if (name == "rotate") {
      m = count < 3 ? MatrixRotate(a[0]) : MatrixRotateAt(a[0], a[1], a[2]);
    } else if (name == "skewx") {
      // The angle is in degrees: skewX(45) sets M21 to 1, so x grows by the full y.
      m.M21 = static_cast<float>(std::tan(static_cast<double>(a[0]) * M_PI / 180));
    } else if (name == "skewy") {
      m.M12 = static_cast<float>(std::tan(static_cast<double>(a[0]) * M_PI / 180));
    } else if (name == "matrix" && count >= 6) {
      m = TLumoraMatrix{a[0], a[1], a[2], a[3], a[4], a[5]};
    } else {
      continue;  // an unknown name or a short matrix: this step is ignored
    }
    // Matrix products do not commute, so keep the argument order. By the SVG rules "translate(10)
    // scale(2)" takes x = 1 to 12; the reverse order would give 22.
    result = MatrixMultiply(result, m);
  }
  return result;
}

// Matrix is written in both cases; false only tells the caller that applying it would change
// nothing noticeable.
bool TLumoraSvgRendererBase::GetElementTransform(const TDOMElement* Element, TLumoraMatrix& Matrix) const {
  const std::string text = GetAttr(Element, "transform");
  Matrix = text.empty() ? MatrixIdentity() : ParseTransform(text);
  return !NearIdentity(Matrix);
}

void TLumoraSvgRendererBase::ApplyTransform(const TDOMElement* Element) {
  TLumoraMatrix m;
  if (GetElementTransform(Element, m)) Transform(m);
}

// Border records: sides, corner radii and their fitting, inset/outset shading.
#include "render/graphics/borders.h"

#include <algorithm>

// Turns computed CSS borders into the plain records that the canvas draws. Side widths and styles
// are copied as they are, while radii are resolved against the box, cleared of negatives and
// scaled down to fit. Inflate and Deflate move the radii along when the box grows or shrinks by
// margins. ShadeInsetOutset is a separate step that rewrites the sides in place, so that drawing
// code meets solid sides instead of inset and outset ones.
TLumoraBorderSide TLumoraBorderSide::FromCss(const TLumoraCssBorderSide& CssSide) {
  return TLumoraBorderSide{CssSide.Width.GetValue(), CssSide.Style, CssSide.Color};
}

void TLumoraBorderRadii::FixValues() {
  for (float* v : {&TopLeftX, &TopLeftY, &TopRightX, &TopRightY, &BottomRightX, &BottomRightY, &BottomLeftX,
                   &BottomLeftY})
    if (*v < 0) *v = 0;
}

bool TLumoraBorderRadii::HasRadii() const {
  return TopLeftX > 0 || TopLeftY > 0 || TopRightX > 0 || TopRightY > 0 || BottomRightX > 0 ||
         BottomRightY > 0 || BottomLeftX > 0 || BottomLeftY > 0;
}

void TLumoraBorderRadii::FitToBox(float W, float H) {
  FixValues();
  const float hw = W / 2, hh = H / 2;
  auto fit = [hw, hh](float& x, float& y) {
    if (hw < x || hh < y) {
      // The smaller of the two ratios scales both radii. In a 100 × 40 box a 30 × 40 corner has
      // ratios 50 / 30 and 20 / 40, so it becomes 15 × 20. The tests for above 0 avoid dividing by
      // zero.
      float f = x > 0 ? hw / x : 1;
      if (y > 0) f = std::min(f, hh / y);
      x = f * x;
      y = f * y;
    }
  };
  fit(TopLeftX, TopLeftY);
  fit(TopRightX, TopRightY);
  fit(BottomRightX, BottomRightY);
  fit(BottomLeftX, BottomLeftY);
}

// A radius of 0 grows too: a square corner inflated by 5 gets a radius of 5.
void TLumoraBorderRadii::Inflate(const TLumoraMargins& M) {
  TopLeftX += M.Left;
  TopLeftY += M.Top;
  TopRightX += M.Right;
  TopRightY += M.Top;
  BottomRightX += M.Right;
  BottomRightY += M.Bottom;
  BottomLeftX += M.Left;
  BottomLeftY += M.Bottom;
  FixValues();
}

void TLumoraBorderRadii::Deflate(const TLumoraMargins& M) {
  TopLeftX -= M.Left;
  TopLeftY -= M.Top;
  TopRightX -= M.Right;
  TopRightY -= M.Top;
  BottomRightX -= M.Right;
  BottomRightY -= M.Bottom;
  BottomLeftX -= M.Left;
  BottomLeftY -= M.Bottom;
  FixValues();
}

TLumoraBorderRadii ResolveBorderRadii(const TLumoraCssLength (&CssRadii)[8], float W, float H) {
  TLumoraBorderRadii r;
  // The order must match that of CssRadii: corners clockwise from the top left, x before y, so
  // even indexes are horizontal. A radius of 10% in a 200 × 100 box gives 20 and 10.
  float* out[8] = {&r.TopLeftX,     &r.TopLeftY,     &r.TopRightX,   &r.TopRightY,
                   &r.BottomRightX, &r.BottomRightY, &r.BottomLeftX, &r.BottomLeftY};
  for (int i = 0; i < 8; ++i) *out[i] = CssRadii[i].CalcPercent(i % 2 == 0 ? W : H);
  r.FitToBox(W, H);
  return r;
}

bool CssBordersVisible(const TLumoraCssBorders& B) {
  for (const TLumoraCssBorderSide* s : {&B.Left, &B.Top, &B.Right, &B.Bottom})
    if (s->Width.GetValue() != 0) return true;  // NaN compares unequal
  return false;
}

void TLumoraBorders::Init(float Width, uint8_t Style, const TLumoraWebColor& Color) {
  Left = Top = Right = Bottom = TLumoraBorderSide{Width, Style, Color};
  Radii.Clear();
}

void TLumoraBorders::FromCss(const TLumoraCssBorders& CssBorders) {
  Left = TLumoraBorderSide::FromCss(CssBorders.Left);
  Top = TLumoraBorderSide::FromCss(CssBorders.Top);
  Right = TLumoraBorderSide::FromCss(CssBorders.Right);
  Bottom = TLumoraBorderSide::FromCss(CssBorders.Bottom);
}

// Style and colour play no part: a side of style bsNone with a width still counts.
bool TLumoraBorders::IsVisible() const {
  return Left.Width != 0 || Top.Width != 0 || Right.Width != 0 || Bottom.Width != 0;
}

void TLumoraBorders::ShadeInsetOutset(TLumoraBorders& Borders) {
  // Top and left come first, because the loop tells the two groups apart by index (i < 2).
  TLumoraBorderSide* sides[4] = {&Borders.Top, &Borders.Left, &Borders.Bottom, &Borders.Right};
  bool any = false;
  for (auto* s : sides) any = any || s->Style == bsInset || s->Style == bsOutset;
  if (!any) return;
  auto dark = [](uint8_t c) { return static_cast<uint8_t>(c / 2); };
  // The sum cannot pass 255: 0 becomes 127, 200 becomes 227 and 255 stays 255.
  auto light = [](uint8_t c) { return static_cast<uint8_t>(c + 127 - c / 2); };
  for (int i = 0; i < 4; ++i) {
    TLumoraBorderSide& s = *sides[i];
    if (s.Style != bsInset && s.Style != bsOutset) continue;
    const bool topLeft = i < 2;
    const bool darken = topLeft ? s.Style == bsInset : s.Style == bsOutset;
    // The unary plus turns both lambdas into plain function pointers, which gives the conditional
    // one common type.
    auto f = darken ? +dark : +light;
    s.Color = TLumoraWebColor::Create(f(s.Color.R), f(s.Color.G), f(s.Color.B), s.Color.A);
    // Once solid, a side is skipped by another call, so its colour is not shaded twice.
    s.Style = bsSolid;
  }
}

// The tree's vector glyphs.
#include "treeview/rendering.h"

#include "treeview/painting.h"

#include <algorithm>

namespace {

TLumoraWebColor Gray(int L, int A = 255) {
  return TLumoraWebColor::Create(static_cast<uint8_t>(L), static_cast<uint8_t>(L), static_cast<uint8_t>(L),
                                 static_cast<uint8_t>(A));
}
const TLumoraWebColor kHotBlue = TLumoraWebColor::Create(0, 120, 215);

// The centred square of a rectangle: its corner, side and centre.
struct TSquare {
  float X, Y, S, CX, CY;
};
// A 20 × 16 rectangle at the origin gives side 16, corner (2, 0) and centre (10, 8). The glyphs
// scale from the side, so they keep their proportions in an oblong cell.
TSquare SquareOf(const TRect& R) {
  const float w = static_cast<float>(R.Width()), h = static_cast<float>(R.Height());
  const float s = std::min(w, h);
  const float x = R.Left + (w - s) / 2, y = R.Top + (h - s) / 2;
  return TSquare{x, y, s, x + s / 2, y + s / 2};
}

// Saves pen, brush and canvas state, clips to R, and restores all three at the end.
class TGlyphScope {
 public:
  // Pen and brush are copied before anything changes, and the clip is set inside the saved state
  // so that it ends with the scope.
  TGlyphScope(TLumoraDrawingCanvas& C, const TRect& R) : C_(C), Pen_(C.Pen()), Brush_(C.Brush()) {
    C_.SaveState();
    C_.ClipRect(static_cast<float>(R.Left), static_cast<float>(R.Top), static_cast<float>(R.Width()),
                static_cast<float>(R.Height()));
  }
  ~TGlyphScope() {
    // Pen and brush are put back after RestoreState, so the copies taken at the start are what the
    // caller finds, on early returns too.
    C_.RestoreState();
    C_.Pen() = Pen_;
    C_.Brush() = Brush_;
  }

 private:
  TLumoraDrawingCanvas& C_;
  TLumoraPen Pen_;
  TLumoraBrush Brush_;
};

bool TooSmall(const TRect& R) { return R.Width() < 1 || R.Height() < 1; }

void FillStroke(TLumoraDrawingCanvas& C, const TLumoraWebColor& Fill, const TLumoraWebColor& Stroke,
                float Width) {
  C.Brush().Color = Fill;
  // A glyph may have left the brush clear for its line work, so filling is switched on again
  // explicitly.
  C.Brush().Clear = false;
  C.Pen().Color = Stroke;
  C.Pen().Width = Width;
  C.Pen().Style = 0;
}

}  // namespace

void TTreeRenderer::DrawExpandButton(TLumoraDrawingCanvas& Canvas, const TRect& R, bool Expanded, bool Hot) {
  if (TooSmall(R)) return;
  TGlyphScope scope(Canvas, R);
  const TSquare q = SquareOf(R);
  if (ButtonStyle == bsTriangle) {
    const TLumoraWebColor c = Hot ? kHotBlue : Gray(Dark ? 200 : 64);
    // The margin is an eighth of the side. With side 16 at the origin, the expanded triangle
    // points down through (2, 2), (14, 2) and (8, 14); the collapsed one points right.
    const float m = q.S / 8;
    Canvas.SetFillColor(c);
    if (Expanded)
      Canvas.Polygon({PointF(q.X + m, q.Y + m), PointF(q.X + q.S - m, q.Y + m), PointF(q.CX, q.Y + q.S - m)});
    else
      Canvas.Polygon({PointF(q.X + m, q.Y + m), PointF(q.X + m, q.Y + q.S - m), PointF(q.X + q.S - m, q.CY)});
    return;
  }
  TLumoraWebColor fill, sign, border;
  if (Dark) {
    fill = Gray(Hot ? 60 : 45);
    sign = Gray(Hot ? 255 : 200);
    border = Gray(100);
  } else {
    fill = Gray(Hot ? 255 : 240);
    sign = Gray(0);
    border = Gray(173);
  }
  if (Hot) border = kHotBlue;
  const float inset = q.S / 13;
  const float scale = Canvas.Scale() > 0 ? Canvas.Scale() : 1.0f;
  // The border is at least one device pixel thick: at scale 2 the minimum is 0.5 units. Larger
  // buttons use the inset, a thirteenth of the side.
  const float w = std::max(1.0f / scale, inset);
  FillStroke(Canvas, fill, border, w);
  Canvas.RoundRect(q.X + inset, q.Y + inset, q.S - 2 * inset, q.S - 2 * inset, q.S / 6.5f);
  Canvas.Brush().Clear = true;
  Canvas.Pen().Color = sign;
  Canvas.Line(q.X + q.S / 3, q.CY, q.X + q.S - q.S / 3, q.CY);
  // The horizontal line alone is the minus of an expanded node; this second line turns it into a
  // plus. Both span the middle third of the square.
  if (!Expanded) Canvas.Line(q.CX, q.Y + q.S / 3, q.CX, q.Y + q.S - q.S / 3);
}

void TTreeRenderer::DrawCheckGlyph(TLumoraDrawingCanvas& Canvas, const TRect& R, int32_t Index) {
  if (TooSmall(R) || Index < 1 || Index > 24) return;
  TGlyphScope scope(Canvas, R);
  const TSquare q = SquareOf(R);
  // Index counts four states within each of six groups: 15 gives group 3, state 2. Groups 0 and 1
  // are circles, the second with a dot. The others are rounded boxes, where group 3 adds a tick
  // and group 4 a dash, while 2 and 5 stay empty.
  const int32_t group = (Index - 1) / 4, state = (Index - 1) % 4;
  // In these tables the row is chosen by Dark and the column by state. State 3 is also drawn half
  // transparent through alpha.
  static const int kFill[2][4] = {{255, 255, 240, 224}, {220, 230, 200, 190}};
  static const int kBorder[2][4] = {{192, 160, 150, 192}, {160, 180, 170, 150}};
  static const int kMark[2][4] = {{44, 0, 44, 160}, {44, 0, 44, 120}};
  const int v = Dark ? 1 : 0;
  const int alpha = state == 3 ? 128 : 255;
  FillStroke(Canvas, Gray(kFill[v][state], alpha), Gray(kBorder[v][state], alpha), q.S / 16);
  const TLumoraWebColor mark = Gray(kMark[v][state], alpha);
  if (group <= 1) {
    Canvas.Circle(q.CX, q.CY, q.S * 13 / 32);
    if (group == 1) {
      Canvas.SetFillColor(mark);
      Canvas.Circle(q.CX, q.CY, q.S / 4);
    }
    return;
  }
  Canvas.RoundRect(q.X + q.S / 8, q.Y + q.S / 8, 3 * q.S / 4, 3 * q.S / 4, q.S / 5);
  Canvas.Brush().Clear = true;
  Canvas.Pen().Color = mark;
  if (group == 3) {
    Canvas.Pen().Width = q.S / 9;
    Canvas.Polyline({PointF(q.X + 0.3f * q.S, q.Y + 0.49f * q.S),
                     PointF(q.X + 0.45f * q.S, q.Y + 0.64f * q.S),
                     PointF(q.X + 0.69f * q.S, q.Y + 0.37f * q.S)});
  } else if (group == 4) {
    Canvas.Pen().Width = q.S / 10;
    Canvas.Line(q.X + 0.28f * q.S, q.CY, q.X + 0.72f * q.S, q.CY);
  }
}

void TTreeRenderer::DrawSortGlyph(TLumoraDrawingCanvas& Canvas, const TRect& R, bool Descending) {
  if (TooSmall(R)) return;
  TGlyphScope scope(Canvas, R);
  const float cx = (R.Left + R.Right) / 2.0f, cy = (R.Top + R.Bottom) / 2.0f;
  const float hw = R.Width() / 2.2f;
  float hh = R.Height() / 3.5f;
  // A negative half-height swaps the tip and the base, so one polygon serves both directions. With
  // R 14 high, hh is 4: ascending has its tip 4 above the centre, descending 4 below it.
  if (Descending) hh = -hh;
  Canvas.SetFillColor(Gray(Dark ? 180 : 128));
  Canvas.Polygon({PointF(cx, cy - hh), PointF(cx - hw, cy + hh), PointF(cx + hw, cy + hh)});
}

void TTreeRenderer::DrawColumnDropArrow(TLumoraDrawingCanvas& Canvas, const TRect& R, bool PointLeft) {
  if (TooSmall(R)) return;
  TGlyphScope scope(Canvas, R);
  const TSquare q = SquareOf(R);
  FillStroke(Canvas, Gray(Dark ? 45 : 240, 220), kHotBlue, q.S / 12);
  Canvas.RoundRect(q.X + q.S / 12, q.Y + q.S / 12, 5 * q.S / 6, 5 * q.S / 6, q.S / 6);
  // The sign of a mirrors the arrow horizontally. With side 14, a is 4, so a left arrow has its
  // tip 2 left of the centre and its base 2 right of it. The base corners use the absolute value,
  // as their height does not depend on direction.
  float a = q.S / 3.5f;
  if (!PointLeft) a = -a;
  Canvas.SetFillColor(kHotBlue);
  Canvas.Polygon({PointF(q.CX - a / 2, q.CY), PointF(q.CX + a / 2, q.CY - std::abs(a)),
                  PointF(q.CX + a / 2, q.CY + std::abs(a))});
}

void TTreeRenderer::DrawNodeDropMark(TLumoraDrawingCanvas& Canvas, const TRect& R, bool Above,
                                     const TLumoraWebColor& Colour) {
  if (TooSmall(R)) return;
  TGlyphScope scope(Canvas, R);
  const float l = static_cast<float>(R.Left), w = static_cast<float>(R.Width());
  // The depth is capped at 6, at the height of R, and at half the width so that the two end wedges
  // cannot cross. For a 100 × 20 row, d is 6: the bar is 2 thick and widens to 6 at both ends.
  const float d = std::min({static_cast<float>(R.Height()), w / 2, 6.0f});
  const float y0 = Above ? static_cast<float>(R.Top) : static_cast<float>(R.Bottom);
  // The mark grows inward from the chosen edge, down from the top or up from the bottom, because
  // anything outside R is clipped.
  const float dir = Above ? 1.0f : -1.0f;
  Canvas.SetFillColor(Colour);
  Canvas.Polygon({PointF(l, y0), PointF(l + w, y0), PointF(l + w, y0 + d * dir),
                  PointF(l + w - d, y0 + d / 3 * dir), PointF(l + d, y0 + d / 3 * dir),
                  PointF(l, y0 + d * dir)});
}

bool TTreeRenderer::IsDarkBackground() {
  const TLumoraWebColor c = ColorToWebColor(clWindow, 255);
  // The weights sum to 1, so the result lies between 0 and 1: a grey of 127 counts as dark, 128
  // does not. Only the answer is returned; the Dark setting that the glyphs read is not changed
  // here.
  return (0.2126 * c.R + 0.7152 * c.G + 0.0722 * c.B) / 255 < 0.5;
}

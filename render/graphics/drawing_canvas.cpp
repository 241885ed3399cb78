// The drawing canvas: pen, brush and font, shapes and single-line text.
#include "render/graphics/drawing_canvas.h"

#include <algorithm>
#include <cmath>

// Passes drawing calls on to the attached TLumoraCanvas, filling them in from the stored pen,
// brush and font. Shapes look at two switches, Brush_.Clear for the fill and pen style 3 for the
// outline, and paint the fill first so that the outline lies on top. Text goes through
// RealizeFont, which sets CurrentFont_ and CurrentMetrics_; measuring, alignment and decorations
// rely on both, so it has to run before them. AttachSized decides whether fonts found earlier are
// still usable.
TLumoraTextStyle DefaultTextStyle() { return TLumoraTextStyle{}; }

void TLumoraDrawingCanvas::AttachSized(TLumoraCanvas* Canvas, float Width, float Height, float Scale) {
  Width_ = Width;
  Height_ = Height;
  Scale_ = Scale;
  // Font handles belong to the canvas that gave them out. Another CanvasId therefore clears the
  // current font as well as the ring, as RealizeFont would otherwise go on returning the old
  // handle. Attaching the same canvas again, or nullptr, keeps them.
  if (Canvas && Canvas->CanvasId() != FontCanvasId_) {
    CurrentFont_ = nullptr;
    UsedFontCount_ = NextUsedFont_ = 0;
    for (TLumoraUsedFont& u : UsedFonts_) u = TLumoraUsedFont{};
    FontCanvasId_ = Canvas->CanvasId();
  }
  Canvas_ = Canvas;
}

TLumoraRect TLumoraDrawingCanvas::GetClipRect() const {
  // Taking off 0.01 before rounding up keeps float noise from adding a unit: 100.005 gives 100,
  // while 100.5 gives 101.
  return TLumoraRect{0, 0, static_cast<int32_t>(std::ceil(static_cast<double>(Width_) - 0.01)),
                     static_cast<int32_t>(std::ceil(static_cast<double>(Height_) - 0.01))};
}

void TLumoraDrawingCanvas::SetFillColor(const TLumoraWebColor& Color) {
  Brush_.Color = Color;
  Brush_.Clear = false;
  // Switches the outline off until SetStrokeColor or a direct change of Pen() brings it back. For
  // a shape with both fill and outline, set the pen style after this call.
  Pen_.Style = 3;
}

void TLumoraDrawingCanvas::SetStrokeColor(const TLumoraWebColor& Color, float Width, uint8_t Style) {
  Brush_.Clear = true;
  Pen_.Color = Color;
  Pen_.Width = Width;
  Pen_.Style = Style;
}

// Only records the settings; the font is looked up by RealizeFont when text is next drawn or
// measured.
TLumoraDrawingFont& TLumoraDrawingCanvas::SetFont(std::string_view Family, float Size,
                                                  const TLumoraWebColor& Color, bool Bold) {
  Font_.Family = Family.empty() ? std::string("sans-serif") : std::string(Family);
  Font_.Size = Size;
  Font_.Color = Color;
  Font_.Style = Bold ? dfsBold : 0;
  return Font_;
}

void TLumoraDrawingCanvas::SaveState() {
  if (Canvas_) Canvas_->SaveState();
}

void TLumoraDrawingCanvas::RestoreState() {
  if (Canvas_) Canvas_->RestoreState();
}

void TLumoraDrawingCanvas::ClipRect(float X, float Y, float W, float H) {
  if (Canvas_) Canvas_->PushClipRect(TLumoraPosition{X, Y, W, H}, TLumoraBorderRadii{});
}

void TLumoraDrawingCanvas::Line(float X1, float Y1, float X2, float Y2) {
  if (!Canvas_ || Pen_.Style == 3) return;
  const uint8_t dash = Pen_.Style == 1 ? bsDashed : (Pen_.Style == 2 ? bsDotted : 0);
  Canvas_->DrawLine(X1, Y1, X2, Y2, Pen_.Color, Pen_.Width, dash);
}

// Does not test Canvas_, so callers must. DrawRect gets no dash style, hence a dashed or dotted
// outline is made of four separate lines.
void TLumoraDrawingCanvas::RectOutline(float X, float Y, float W, float H) {
  if (Pen_.Style == 0) {
    Canvas_->DrawRect(X, Y, W, H, Pen_.Color, Pen_.Width);
    return;
  }
  Line(X, Y, X + W, Y);
  Line(X + W, Y, X + W, Y + H);
  Line(X + W, Y + H, X, Y + H);
  Line(X, Y + H, X, Y);
}

void TLumoraDrawingCanvas::Rectangle(float X, float Y, float W, float H) {
  if (!Canvas_) return;
  if (!Brush_.Clear) Canvas_->FillRect(X, Y, W, H, Brush_.Color);
  if (Pen_.Style != 3) RectOutline(X, Y, W, H);
}

void TLumoraDrawingCanvas::FillRect(float X, float Y, float W, float H) {
  if (Canvas_ && !Brush_.Clear) Canvas_->FillRect(X, Y, W, H, Brush_.Color);
}

void TLumoraDrawingCanvas::RoundRect(float X, float Y, float W, float H, float Radius) {
  RoundRectCorners(X, Y, W, H, Radius, 15);
}

void TLumoraDrawingCanvas::RoundRectCorners(float X, float Y, float W, float H, float Radius,
                                            uint8_t Corners) {
  if (!Canvas_) return;
  // Half the shorter side is the limit, so that two corners on one side cannot overlap: a 100 × 20
  // box with radius 30 gets 10.
  const float r = std::min(Radius, std::min(W, H) / 2);
  // Written as a negation so that a NaN radius also ends up as a plain rectangle, along with zero
  // and negative ones.
  if (!(r > 0) || (Corners & 15) == 0) {
    Rectangle(X, Y, W, H);
    return;
  }
  TLumoraBorderRadii rd;
  if (Corners & 1) rd.TopLeftX = rd.TopLeftY = r;
  if (Corners & 2) rd.TopRightX = rd.TopRightY = r;
  if (Corners & 4) rd.BottomRightX = rd.BottomRightY = r;
  if (Corners & 8) rd.BottomLeftX = rd.BottomLeftY = r;
  if (!Brush_.Clear) Canvas_->FillRoundRect(X, Y, W, H, rd, Brush_.Color);
  if (Pen_.Style == 3) return;
  // Distance of the curve's control points from the corner, as a share of the radius: 1 −
  // 0.55228475, the usual cubic approximation of a quarter circle. With radius 10 they lie about
  // 4.48 from the corner.
  constexpr float k = 0.44771525f;
  TLumoraCanvas& c = *Canvas_;
  c.BeginPath();
  // The outline runs clockwise from the end of the top-left corner. A corner that is not rounded
  // has radius 0, so its lines meet in the corner point and its curve is skipped.
  c.MoveTo(X + rd.TopLeftX, Y);
  c.LineTo(X + W - rd.TopRightX, Y);
  if (rd.TopRightX > 0)
    c.CurveTo(X + W - k * rd.TopRightX, Y, X + W, Y + k * rd.TopRightY, X + W, Y + rd.TopRightY);
  c.LineTo(X + W, Y + H - rd.BottomRightY);
  if (rd.BottomRightX > 0)
    c.CurveTo(X + W, Y + H - k * rd.BottomRightY, X + W - k * rd.BottomRightX, Y + H, X + W - rd.BottomRightX,
              Y + H);
  c.LineTo(X + rd.BottomLeftX, Y + H);
  if (rd.BottomLeftX > 0)
    c.CurveTo(X + k * rd.BottomLeftX, Y + H, X, Y + H - k * rd.BottomLeftY, X, Y + H - rd.BottomLeftY);
  c.LineTo(X, Y + rd.TopLeftY);
  if (rd.TopLeftX > 0) c.CurveTo(X, Y + k * rd.TopLeftY, X + k * rd.TopLeftX, Y, X + rd.TopLeftX, Y);
  c.ClosePath();
  c.StrokePath(Pen_.Color, Pen_.Width);  // outlines of rounded shapes are always solid
}

void TLumoraDrawingCanvas::FillRectPath(float X, float Y, float W, float H) {
  if (!Canvas_ || Brush_.Clear) return;
  TLumoraCanvas& c = *Canvas_;
  c.BeginPath();
  c.MoveTo(X, Y);
  c.LineTo(X + W, Y);
  c.LineTo(X + W, Y + H);
  c.LineTo(X, Y + H);
  c.ClosePath();
  c.FillPath(Brush_.Color, 0);
}

void TLumoraDrawingCanvas::Ellipse(float X, float Y, float W, float H) {
  if (!Canvas_) return;
  if (!Brush_.Clear) Canvas_->FillEllipse(X, Y, W, H, Brush_.Color);
  // The pen style is not passed on, so dashed and dotted pens draw a solid ellipse too.
  if (Pen_.Style != 3) Canvas_->DrawEllipse(X, Y, W, H, Pen_.Color, Pen_.Width);
}

void TLumoraDrawingCanvas::Circle(float CX, float CY, float R) { Ellipse(CX - R, CY - R, 2 * R, 2 * R); }

// Expects Canvas_ to be set and the path to be built already. With neither brush nor pen active
// nothing is painted.
void TLumoraDrawingCanvas::PaintPath() {
  const bool fill = !Brush_.Clear, stroke = Pen_.Style != 3;
  if (fill && stroke)
    Canvas_->FillStrokePath(Brush_.Color, Pen_.Color, Pen_.Width, 0);
  else if (fill)
    Canvas_->FillPath(Brush_.Color, 0);
  else if (stroke)
    Canvas_->StrokePath(Pen_.Color, Pen_.Width);
}

void TLumoraDrawingCanvas::Polygon(const std::vector<TLumoraPointF>& Points) {
  if (!Canvas_ || Points.empty()) return;
  Canvas_->BeginPath();
  Canvas_->MoveTo(Points[0].X, Points[0].Y);
  for (size_t i = 1; i < Points.size(); ++i) Canvas_->LineTo(Points[i].X, Points[i].Y);
  Canvas_->ClosePath();
  PaintPath();
}

void TLumoraDrawingCanvas::Polyline(const std::vector<TLumoraPointF>& Points) {
  if (!Canvas_ || Pen_.Style == 3 || Points.size() < 2) return;
  if (Pen_.Style == 0) {
    std::vector<float> coords;
    coords.reserve(Points.size() * 2);
    for (const TLumoraPointF& p : Points) {
      coords.push_back(p.X);
      coords.push_back(p.Y);
    }
    // Passes the last index of the coordinates, not their count: three points make six values and
    // give 5.
    Canvas_->DrawPolyline(coords.data(), static_cast<int32_t>(coords.size()) - 1, Pen_.Color, Pen_.Width);
    return;
  }
  // Dashed and dotted pens go segment by segment through Line, which translates the pen style into
  // a dash style.
  for (size_t i = 0; i + 1 < Points.size(); ++i)
    Line(Points[i].X, Points[i].Y, Points[i + 1].X, Points[i + 1].Y);
}

void TLumoraDrawingCanvas::DrawImage(TLumoraImageHandle Image, float X, float Y, float W, float H) {
  if (Canvas_) Canvas_->DrawImage(Image, X, Y, W, H);
}

bool TLumoraDrawingCanvas::RealizeFont() {
  if (!Canvas_) return false;
  // Underline and strike-out are drawn by Decorations as lines, so switching them must not cause
  // another font lookup. Colour is not compared either, as it is handed over with each drawing
  // call.
  const uint8_t flags = Font_.Style & static_cast<uint8_t>(~(dfsUnderline | dfsStrikeOut));
  if (CurrentFont_ && CurrentFamily_ == Font_.Family && CurrentSize_ == Font_.Size && CurrentFlags_ == flags)
    return true;
  // The key is stored before the lookup is known to succeed. That does no harm: after a failure
  // CurrentFont_ is nullptr, so the test above fails and the next call tries again.
  CurrentFamily_ = Font_.Family;
  CurrentSize_ = Font_.Size;
  CurrentFlags_ = flags;
  for (int32_t i = 0; i < UsedFontCount_; ++i) {
    const TLumoraUsedFont& u = UsedFonts_[i];
    if (u.Size == Font_.Size && u.Flags == flags && u.Family == Font_.Family) {
      CurrentFont_ = u.Handle;
      CurrentMetrics_ = u.Metrics;
      return CurrentFont_ != nullptr;
    }
  }
  TLumoraFontDescription d;
  TLumoraFontDescription::Init(d);
  d.Family = Font_.Family;
  d.Size = Font_.Size;
  d.Weight = (flags & dfsBold) ? 700 : 400;
  d.Style = (flags & dfsItalic) ? 1 : 0;
  CurrentFont_ = Canvas_->GetSharedFont(d, CurrentMetrics_);
  if (CurrentFont_) {
    // The slot written longest ago is replaced, and a hit in the ring does not change that order:
    // after four fonts, the fifth goes into slot 0. The replaced handle is merely forgotten, since
    // it is borrowed.
    UsedFonts_[NextUsedFont_] =
        TLumoraUsedFont{Font_.Family, Font_.Size, flags, CurrentFont_, CurrentMetrics_};
    NextUsedFont_ = (NextUsedFont_ + 1) % 4;
    UsedFontCount_ = std::min(UsedFontCount_ + 1, 4);
  }
  return CurrentFont_ != nullptr;
}

// Y is the top of the line, and the metrics must be those of the text just drawn. With ascent 12
// and x-height 7 the underline lies at Y + 14 and the strike-out at Y + 8.5.
void TLumoraDrawingCanvas::Decorations(float X, float Y, float W) {
  if (!(W > 0) || !Canvas_) return;
  if (Font_.Style & dfsUnderline) {
    const float y = Y + CurrentMetrics_.Ascent + 2;
    Canvas_->DrawLine(X, y, X + W, y, Font_.Color, 1.0f, 0);
  }
  if (Font_.Style & dfsStrikeOut) {
    const float y = Y + CurrentMetrics_.Ascent - CurrentMetrics_.XHeight * 0.5f;
    Canvas_->DrawLine(X, y, X + W, y, Font_.Color, 1.0f, 0);
  }
}

void TLumoraDrawingCanvas::TextOut(float X, float Y, std::string_view Text) {
  // Success also means that Canvas_ is set, so the text methods need no test of their own.
  if (!RealizeFont()) return;
  Canvas_->DrawTextAt(Text, CurrentFont_, Font_.Color, X, Y);
  Decorations(X, Y, Canvas_->CachedTextWidth(CurrentFont_, Text));
}

void TLumoraDrawingCanvas::TextRect(float X, float Y, float W, float H, std::string_view Text,
                                    uint8_t HorzAlign, uint8_t VertAlign) {
  if (!RealizeFont()) return;
  const float tw = Canvas_->CachedTextWidth(CurrentFont_, Text), lh = CurrentMetrics_.Height;
  float x = X, y = Y;
  if (HorzAlign == 1)
    x = X + W - tw;
  else if (HorzAlign == 2)
    x = X + (W - tw) / 2;
  if (VertAlign == 5)
    y = Y + (H - lh) / 2;
  else if (VertAlign == 6)
    y = Y + H - lh;
  // The size passed reaches from the aligned start to the far edge of the box, so it shrinks as
  // the start moves in: a width of 40 centred in 100 starts at X + 30 and gets 70.
  Canvas_->DrawText(Text, CurrentFont_, Font_.Color, x, y, X + W - x, Y + H - y);
  Decorations(x, y, tw);
}

float TLumoraDrawingCanvas::TextWidth(std::string_view Text) {
  if (!RealizeFont()) return 0;
  return Canvas_->CachedTextWidth(CurrentFont_, Text);
}

float TLumoraDrawingCanvas::TextHeight() {
  if (!RealizeFont()) return 0;
  return CurrentMetrics_.Height;
}

TLumoraPointF TLumoraDrawingCanvas::TextExtent(std::string_view Text) {
  const float w = TextWidth(Text);
  return TLumoraPointF{w, TextHeight()};
}

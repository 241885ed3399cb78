// Replaced-element and form-control boxes.
#include "render/layout/render_replaced.h"

#include "render/css/css_properties.h"
#include "render/dom/container.h"
#include "render/dom/document_base.h"

#include <algorithm>

namespace {

using CV = TLumoraConstraintValue;

float Scaled(float A, float B, float C) {
  // A × B / C in double precision; A when C is 0.
  return C == 0 ? A : static_cast<float>(static_cast<double>(A) * B / C);
}

}  // namespace

float TLumoraRenderImage::MaxHeightPx(float IntrinsicHeight, float ContainingHeight) const {
  const TLumoraDocumentBase* doc = FElement->GetDocument();
  const float base = ContainingHeight == 0 ? IntrinsicHeight : ContainingHeight;
  return doc ? doc->ToPixels(Css().MaxHeight, Css().FontMetrics, base) : Css().MaxHeight.CalcPercent(base);
}

// The size is chosen by which of width and height are auto, then limited by the maxima and lastly
// raised to the minima. FPos ends as the content box, and the result is the width of the margin
// box.
float TLumoraRenderImage::Layout(float X, float Y, const TLumoraBlockConstraints& CB,
                                 TLumoraFormattingContext*, bool) {
  TLumoraBlockConstraints c;
  CalcChildConstraints(CB, c);
  // The corrections, outlines and line height below all read these edges, so they must be resolved
  // first.
  ResolveBoxEdges(CB.Width.Value);
  FPos.X = X;
  FPos.Y = Y;
  TLumoraSize s;
  FElement->GetIntrinsicSize(s, CB.Width.Value);
  TLumoraCssProperties& css = FElement->MutableCss();
  css.LineHeightPx = static_cast<float>(static_cast<double>(s.Height) + Edges().Margins.Height() +
                                        Edges().Paddings.Height() + Edges().Borders.Height());
  const TLumoraDocumentBase* doc = FElement->GetDocument();
  const bool maxW = !css.MaxWidth.IsKeyword(), maxH = !css.MaxHeight.IsKeyword();
  // Under box-sizing: border-box the CSS sizes and their maxima hold the paddings and borders too.
  const bool borderBox = css.BoxSizing == 1;
  const float hCorr = borderBox ? Edges().Paddings.Width() + Edges().Borders.Width() : 0;
  const float vCorr = borderBox ? Edges().Paddings.Height() + Edges().Borders.Height() : 0;
  // The limit is turned into a content width: a border-box maximum of 200 with paddings of 10 and
  // borders of 1 on each side leaves 178.
  const float mw = maxW ? (doc ? doc->ToPixels(css.MaxWidth, css.FontMetrics, CB.Width.Value)
                               : css.MaxWidth.CalcPercent(CB.Width.Value)) -
                              hCorr
                        : 0;
  const float mh =
      maxH ? MaxHeightPx(s.Height, css.MaxHeight.DependsOnPercent() ? ReadContainingHeight(CB.Height)
                                                                    : CB.Height.Value) -
                 vCorr
           : 0;
  // Clamped at 0 because a border-box width can be smaller than its own paddings and borders.
  auto cssWidth = [&]() { return std::max(0.0f, css.Width.CalcPercent(CB.Width.Value) - hCorr); };
  const bool wAuto = css.Width.IsKeyword(), hAuto = css.Height.IsKeyword();
  // A height of 0 counts as not given, so the branches below fall back to the intrinsic size or
  // ratio.
  const bool cHeight = c.Height.Kind != CV::ckAuto && c.Height.Value > 0;
  const float cHeightValue = std::max(0.0f, c.Height.Value - vCorr);
  float width = 0, height = 0;
  if (wAuto && hAuto) {
    width = s.Width;
    height = s.Height;
    // The limits apply one after the other and both keep the ratio. A 400 by 200 picture with
    // maxima 200 and 50 first becomes 200 by 100, then 100 by 50.
    if (maxW && width > mw) {
      width = mw;
      height = s.Width == 0 ? s.Height : Scaled(s.Height, width, s.Width);
    }
    if (maxH && height > mh) {
      height = mh;
      width = s.Height == 0 ? s.Width : Scaled(s.Width, height, s.Height);
    }
  } else if (wAuto) {
    // The width follows from the height, limited by max-height first. A max-width then cuts the
    // width alone: 400 by 200 at height 100 gives 200, and a maximum of 150 leaves 150 by 100.
    height = cHeight ? cHeightValue : s.Height;
    if (maxH && height > mh) height = mh;
    width = s.Height == 0 ? s.Width : Scaled(s.Width, height, s.Height);
    if (maxW && width > mw) width = mw;
  } else if (hAuto) {
    width = cssWidth();
    if (maxW && width > mw) width = mw;
    height = cHeight ? cHeightValue : (s.Width == 0 ? s.Height : Scaled(s.Height, width, s.Width));
    // A percentage maximum has nothing to refer to while the containing height is auto, so it is
    // ignored.
    const bool pctWhileAuto = css.MaxHeight.GetUnits() == cssUnitsPercentage && CB.Height.Kind == CV::ckAuto;
    if (maxH && !pctWhileAuto && height > mh) height = mh;
  } else if (css.Height.GetUnits() == cssUnitsPercentage && CB.Height.Kind == CV::ckAuto) {
    // A percentage height inside an auto height behaves like auto: the height comes from the
    // limited width and the ratio.
    width = cssWidth();
    if (maxW && width > mw) width = mw;
    height = s.Width == 0 ? s.Height : Scaled(s.Height, width, s.Width);
  } else {
    width = cssWidth();
    height = cHeight ? cHeightValue : 0;
    if (maxH && height > mh) height = mh;
    if (maxW && width > mw) width = mw;
  }
  // Minima come last and so win over maxima. The other side is scaled along only if its CSS size
  // is auto: 100 by 50 with a minimum width of 200 becomes 200 by 100.
  if (c.MinWidth.Kind != CV::ckNone && c.MinWidth.Value > width) {
    if (hAuto && width > 0) height = Scaled(height, c.MinWidth.Value, width);
    width = c.MinWidth.Value;
  }
  if (c.MinHeight.Kind != CV::ckNone && c.MinHeight.Value > height) {
    if (wAuto && height > 0) width = Scaled(width, c.MinHeight.Value, height);
    height = c.MinHeight.Value;
  }
  FPos.Width = width;
  FPos.Height = height;
  // Up to here FPos holds the corner of the margin box; the outline moves it to the content box.
  FPos.X += LeftOutline();
  FPos.Y += TopOutline();
  return MarginBoxWidth();
}

std::unique_ptr<TLumoraRenderItem> TLumoraRenderImage::Clone() const {
  return std::make_unique<TLumoraRenderImage>(FElement);
}

float TLumoraRenderInput::Layout(float X, float Y, const TLumoraBlockConstraints& CB,
                                 TLumoraFormattingContext*, bool) {
  ResolveBoxEdges(CB.Width.Value);
  TLumoraBlockConstraints c;
  CalcChildConstraints(CB, c);
  FPos.X = X;
  FPos.Y = Y;
  TLumoraSize s;
  FElement->GetIntrinsicSize(s, CB.Width.Value);
  // Width and height fall back to the intrinsic size separately; no ratio is kept here.
  FPos.Width = c.RenderWidth.Kind != CV::ckAuto ? c.RenderWidth.Value : s.Width;
  if (c.Height.Kind != CV::ckAuto && c.Height.Value > 0) {
    FPos.Height = c.Height.Value;
    // The width comes from the constraints as it is, but the height still includes paddings and
    // borders under border-box and has to lose them.
    if (Css().BoxSizing == 1) FPos.Height -= Edges().Paddings.Height() + Edges().Borders.Height();
  } else {
    FPos.Height = s.Height;
  }
  FPos.X += LeftOutline();
  FPos.Y += TopOutline();
  return MarginBoxWidth();
}

std::unique_ptr<TLumoraRenderItem> TLumoraRenderInput::Clone() const {
  return std::make_unique<TLumoraRenderInput>(FElement);
}

// The boxes of replaced elements and form controls: content sized by the element, drawn by the element.
//
// TLumoraRenderImage (pictures, video, inline SVG) sizes its content box from the element's intrinsic size
// and the CSS width, height and their limits, keeping the intrinsic ratio when only one side is given.
// TLumoraRenderInput (form controls) takes the width and height the constraints give and falls back to the
// intrinsic size. Neither has children; painting and hit testing go through the generic item.
#pragma once

#include "render/layout/render_item.h"

class TLumoraRenderImage : public TLumoraRenderItem {
 public:
  using TLumoraRenderItem::TLumoraRenderItem;
  float Layout(float X, float Y, const TLumoraBlockConstraints& Constraints,
               TLumoraFormattingContext* Context, bool Relayout) override;
  std::unique_ptr<TLumoraRenderItem> Clone() const override;
  // max-height in pixels against the containing height, or against IntrinsicHeight when that is exactly 0.
  float MaxHeightPx(float IntrinsicHeight, float ContainingHeight) const;
};

class TLumoraRenderInput : public TLumoraRenderItem {
 public:
  using TLumoraRenderItem::TLumoraRenderItem;
  float Layout(float X, float Y, const TLumoraBlockConstraints& Constraints,
               TLumoraFormattingContext* Context, bool Relayout) override;
  std::unique_ptr<TLumoraRenderItem> Clone() const override;
};

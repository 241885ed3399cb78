// Scrollable overflow: the document's extent, scroll views of scrolling boxes, overflow rectangles and the
// scrollbar thumbs.
#include "render/css/background.h"
#include "render/css/css_properties.h"
#include "render/dom/container.h"
#include "render/layout/render_item.h"
#include "render/layout/scroll_view.h"

#include <algorithm>

namespace {

// Overflow codes: visible 0, hidden 1, scroll 2, auto 3.
bool Scrolls(uint8_t O) { return O == 2 || O == 3; }

// An all-zero R counts as not yet set and takes B whole. Merging with it instead would stretch the
// result to the origin: boxes spanning 50 to 80 would come out as 0 to 80.
void Union(TLumoraPosition& R, const TLumoraPosition& B) {
  if (R.Width == 0 && R.Height == 0 && R.X == 0 && R.Y == 0) {
    R = B;
    return;
  }
  const float l = std::min(R.X, B.X), t = std::min(R.Y, B.Y);
  const float r = std::max(R.Right(), B.Right()), b = std::max(R.Bottom(), B.Bottom());
  R = TLumoraPosition::Create(l, t, r - l, b - t);
}

}  // namespace

// Right and Bottom only ever grow, so a caller starts them at its own minimum and passes them
// through the whole subtree. X and Y are the origin that FPos is relative to; each level adds its
// own FPos before descending.
void TLumoraRenderItem::UpdateOverflow(float& Right, float& Bottom, float X, float Y) {
  if (!FElement) return;
  const TLumoraCssProperties& css = Css();
  if (css.Display == ldInline || css.Display == ldTableRow) {
    // A table row fills it at every call: its room is kept for the thread.
    thread_local std::vector<TLumoraPosition> scratch;
    for (const TLumoraPosition& b : BoxesFor(scratch)) {
      Right = std::max(Right, X + b.X + b.Width);
      Bottom = std::max(Bottom, Y + b.Y + b.Height);
    }
    return;
  }
  if (FSkip || css.Display == ldNone) return;
  if (css.Position != lpFixed) {
    // FPos is the content box, so the outline is subtracted to reach the margin box's edge before
    // its full width is added.
    Right = std::max(Right, X + FPos.X - LeftOutline() + MarginBoxWidth());
    Bottom = std::max(Bottom, Y + FPos.Y - TopOutline() + MarginBoxHeight());
  }
  if (Scrolls(css.Overflow) || Scrolls(css.OverflowX)) {
    float w = 0, h = 0;
    // Children are measured from a fresh origin into local extents, so content that scrolls inside
    // this box never widens the ancestors' extent.
    for (size_t i = 0; i < ChildCount(); ++i) Child(i)->UpdateOverflow(w, h, 0, 0);
    std::unique_ptr<TLumoraScrollView>& view = Cold().ScrollView;
    if (view)
      view->Update(FPos, w, h);
    else
      view = std::make_unique<TLumoraScrollView>(FPos, w, h);
    return;
  }
  if (css.Overflow != 0 || css.Display == ldTable) {
    float w = 0, h = 0;
    // The totals are thrown away, but the walk is still needed: it creates or updates the scroll
    // views of scrolling boxes further down.
    for (size_t i = 0; i < ChildCount(); ++i) Child(i)->UpdateOverflow(w, h, 0, 0);
    return;
  }
  for (size_t i = 0; i < ChildCount(); ++i) Child(i)->UpdateOverflow(Right, Bottom, X + FPos.X, Y + FPos.Y);
}

void TLumoraRenderItem::GetOverflowRect(TLumoraPosition& Rect, float X, float Y) const {
  if (FSkip || !FElement || Css().Display == ldNone) return;
  const bool visible = Css().Overflow == 0;
  TLumoraPosition bb = BorderBox();
  bb.X += X;
  bb.Y += Y;
  TLumoraMatrix m;
  if (GetTransformMatrix(X, Y, m)) {
    // A degenerate transform drops the whole subtree from Rect, not just this box.
    if (IsDegenerateTransform(m)) return;
    // Descendants are merged into bb before the matrix is applied, so this transform maps them
    // along with the box; a transformed child has already mapped its own part.
    if (visible)
      for (size_t i = 0; i < ChildCount(); ++i)
        if (Child(i)->Element() && Child(i)->Css().Position != lpFixed)
          Child(i)->GetOverflowRect(bb, X + FPos.X, Y + FPos.Y);
    const float xs[4] = {bb.X, bb.Right(), bb.X, bb.Right()}, ys[4] = {bb.Y, bb.Y, bb.Bottom(), bb.Bottom()};
    float l = 0, t = 0, r = 0, b = 0;
    for (int k = 0; k < 4; ++k) {
      float px, py;
      MatrixTransformPoint(m, xs[k], ys[k], px, py);
      // The first corner seeds the bounds; starting from the zeros would pull the origin into the
      // rectangle.
      if (k == 0) {
        l = r = px;
        t = b = py;
      } else {
        l = std::min(l, px);
        r = std::max(r, px);
        t = std::min(t, py);
        b = std::max(b, py);
      }
    }
    Union(Rect, TLumoraPosition::Create(l, t, r - l, b - t));
    return;
  }
  Union(Rect, bb);
  if (visible)
    for (size_t i = 0; i < ChildCount(); ++i)
      if (Child(i)->Element() && Child(i)->Css().Position != lpFixed)
        Child(i)->GetOverflowRect(Rect, X + FPos.X, Y + FPos.Y);
}

namespace {

// Range is the largest scroll offset and must be above zero, as it divides. With Track 200, Range
// 600 and Offset 300, Len is 200 * 200 / 800 = 50 and Pos is 150 * 300 / 600 = 75. Len is at least
// 24 but never longer than Track, and a thumb that fills the track stays at 0.
void Thumb(float Track, float Range, float Offset, float& Pos, float& Len) {
  Len = std::min(std::max(Track * Track / (Range + Track), 24.0f), Track);
  const float free = Track - Len;
  Pos = free <= 0 ? 0 : free * Offset / Range;
}

}  // namespace

void TLumoraRenderItem::PaintScrollbars(TLumoraDrawContext Canvas, TLumoraContainer* Host,
                                        const TLumoraPosition& Rect) const {
  const TLumoraScrollView* view = ScrollView();
  if (!view || !Host) return;
  const TLumoraWebColor colour = TLumoraWebColor::Create(128, 128, 128, 160);
  auto fill = [&](const TLumoraPosition& R) {
    TLumoraBackgroundLayer layer;
    layer.BorderBox = R;
    layer.ClipBox = R;
    layer.Radii.TopLeftX = layer.Radii.TopLeftY = layer.Radii.TopRightX = layer.Radii.TopRightY = 3;
    layer.Radii.BottomRightX = layer.Radii.BottomRightY = layer.Radii.BottomLeftX = layer.Radii.BottomLeftY =
        3;
    Host->DrawSolidFill(Canvas, layer, colour);
  };
  float pos, len;
  if (view->GetMaxScrollY() > 0) {
    Thumb(Rect.Height, view->GetMaxScrollY(), view->GetScrollY(), pos, len);
    // The 6 pixel thumb starts 8 pixels in from the right edge, which leaves a 2 pixel gap beside
    // it.
    fill(TLumoraPosition::Create(Rect.X + Rect.Width - 10 + 2, Rect.Y + pos, 6, len));
  }
  if (view->GetMaxScrollX() > 0) {
    Thumb(Rect.Width, view->GetMaxScrollX(), view->GetScrollX(), pos, len);
    fill(TLumoraPosition::Create(Rect.X + pos, Rect.Y + Rect.Height - 10 + 2, len, 6));
  }
}

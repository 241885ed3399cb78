// Painting and hit testing in stacking order, transforms, sticky offsets, and the text queries.
//
// Four phases per stacking context: in-flow blocks, floats, inline content, positioned boxes by z-index
// (negative ones before the blocks). Hit testing walks the same order backwards, topmost first.
#include "render/css/css_properties.h"
#include "render/dom/container.h"
#include "render/dom/document_base.h"
#include "render/graphics/borders.h"
#include "render/layout/render_item.h"
#include "render/layout/scroll_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace {

// Null when the item has no element or the element has no document. The callers then go on without
// clips, opacity layers or transforms instead of stopping.
TLumoraContainer* HostOf(const TLumoraRenderItem& I) {
  const TLumoraElement* e = I.Element();
  return e && e->GetDocument() ? e->GetDocument()->Container() : nullptr;
}

// These boxes are painted as a unit by PaintStacked during the inline phase, so the block and
// float passes must not descend into them, or their content would be painted twice.
bool IsInlineBlockish(uint8_t D) { return D == ldInlineBlock || D == ldInlineFlex || D == ldInlineGrid; }

bool Hidden(const TLumoraRenderItem& C) { return C.Skip() || C.Css().Display == ldNone; }

// The distinct z-indexes of a positioned list, ascending.
std::vector<int32_t> ZIndexes(const std::vector<TLumoraRenderItem*>* List) {
  // The set both sorts and removes duplicates: each z-index gets one pass, and a pass covers every
  // box with that value in tree order. Indexes 3, -1, 0, 3 give -1, 0, 3. A null list gives an
  // empty result.
  std::set<int32_t> zs;
  if (List)
    for (const TLumoraRenderItem* p : *List) zs.insert(p->Css().GetZIndex());
  return {zs.begin(), zs.end()};
}

TLumoraMatrix OpMatrix(const TLumoraTransformOp& Op, TLumoraDocumentBase* Doc, const TLumoraFontMetrics& Fm,
                       float Bw, float Bh) {
  switch (Op.Kind) {
    case 0: {
      // Percentages resolve against the border box that GetTransformMatrix measured: 50% with Bw
      // 200 moves by 100. Without a document only CalcPercent is available.
      const float tx = Doc ? Doc->ToPixels(Op.TranslateX, Fm, Bw) : Op.TranslateX.CalcPercent(Bw);
      const float ty = Doc ? Doc->ToPixels(Op.TranslateY, Fm, Bh) : Op.TranslateY.CalcPercent(Bh);
      return MatrixTranslate(tx, ty);
    }
    case 1:
      return MatrixScale(Op.A, Op.B);
    case 2:
      return MatrixRotate(Op.A);
    case 3:
      return MatrixSkew(Op.A, Op.B);
    default: {
      // Any other kind carries the six matrix entries themselves, with the translation in E and F.
      TLumoraMatrix m;
      m.M11 = Op.A;
      m.M12 = Op.B;
      m.M21 = Op.C;
      m.M22 = Op.D;
      m.DX = Op.E;
      m.DY = Op.F;
      return m;
    }
  }
}

}  // namespace

// X and Y are the painted origin of the parent's content; with 0, 0 the matrix works in the
// parent's own coordinates, as hit testing needs it. On false M is left as it was.
bool TLumoraRenderItem::GetTransformMatrix(float X, float Y, TLumoraMatrix& M) const {
  if (!FElement) return false;
  const TLumoraCssProperties& css = Css();
  if (css.TransformOps.empty()) return false;
  const float bw = FPos.Width + Edges().Paddings.Left + Edges().Paddings.Right + Edges().Borders.Left +
                   Edges().Borders.Right;
  const float bh = FPos.Height + Edges().Paddings.Top + Edges().Paddings.Bottom + Edges().Borders.Top +
                   Edges().Borders.Bottom;
  TLumoraDocumentBase* doc = FElement->GetDocument();
  auto px = [&](const TLumoraCssLength& L, float Base) {
    return doc ? doc->ToPixels(L, css.FontMetrics, Base) : L.CalcPercent(Base);
  };
  // FPos is the content box, so paddings and borders are taken off to reach the border edge the
  // origin is measured from. With FPos.X 30, padding 5, border 2 and an origin of 50% of a 100
  // wide box, ox is 23 + 50 = 73 when X is 0.
  const float ox = FPos.X + X - Edges().Paddings.Left - Edges().Borders.Left + px(css.TransformOriginX, bw);
  const float oy = FPos.Y + Y - Edges().Paddings.Top - Edges().Borders.Top + px(css.TransformOriginY, bh);
  TLumoraMatrix m = MatrixIdentity();
  // The order of the list matters: translate then rotate is another matrix than rotate then
  // translate. Line the factors up as written and keep the origin shifts outside them.
  for (const TLumoraTransformOp& op : css.TransformOps)
    m = MatrixMultiply(m, OpMatrix(op, doc, css.FontMetrics, bw, bh));
  M = MatrixMultiply(MatrixTranslate(ox, oy), MatrixMultiply(m, MatrixTranslate(-ox, -oy)));
  return true;
}

// Paint hides a box with such a matrix, and the hit tests and text queries skip it with its whole
// subtree, so both sides must use the same test.
bool TLumoraRenderItem::IsDegenerateTransform(const TLumoraMatrix& M) {
  const float v[6] = {M.M11, M.M12, M.M21, M.M22, M.DX, M.DY};
  // NaN needs its own check because every comparison with it is false; infinities are caught by
  // the size limit.
  for (float x : v)
    if (std::isnan(x) || std::fabs(x) > 1e7f) return true;
  const double a = M.M11, b = M.M12, c = M.M21, d = M.M22;
  // The determinant is compared with the squared size of the matrix, so a small but even scale is
  // kept: 0.001 on both axes gives 1e-6 against about 2e-15. Scaling one axis to 0 gives 0 and is
  // degenerate, and the equality also catches the all-zero matrix.
  return std::fabs(a * d - b * c) <= 1e-9 * (a * a + b * b + c * c + d * d);
}

bool TLumoraRenderItem::HasDegenerateTransform() const {
  TLumoraMatrix m;
  // The origin passed in only changes DX and DY, so the determinant comes out the same for any
  // position.
  return GetTransformMatrix(0, 0, m) && IsDegenerateTransform(m);
}

// Takes a point in the coordinates of the parent's content back to where it would lie if the box
// were not transformed, so it can be compared with FPos. Without a transform the point is
// unchanged.
void TLumoraRenderItem::MapPointThroughInverse(float& X, float& Y) const {
  TLumoraMatrix m, inv;
  if (!GetTransformMatrix(0, 0, m)) return;
  if (!MatrixInvert(m, inv)) {
    // No point can be mapped back, so it is sent far outside every box and the tests that follow
    // miss.
    X = Y = -1e20f;
    return;
  }
  float ox, oy;
  MatrixTransformPoint(inv, X, Y, ox, oy);
  X = ox;
  Y = oy;
}

// X and Y are the painted origin of the parent's content, scrolling included. The offset moves the
// margin box to the inset from the client area's edge but no further than the parent's content box
// allows.
void TLumoraRenderItem::GetStickyOffset(TLumoraContainer* Host, float X, float Y, float& DX,
                                        float& DY) const {
  DX = DY = 0;
  const TLumoraRenderItem* p = ParentItem();
  if (!p) return;
  const TLumoraCssProperties& css = Css();
  const float mt = Y + FPos.Y - TopOutline(), mb = Y + FPos.Y + FPos.Height + BottomOutline();
  const float ml = X + FPos.X - LeftOutline(), mr = X + FPos.X + FPos.Width + RightOutline();
  const float pTop = Y, pBottom = Y + p->Pos().Height, pLeft = X, pRight = X + p->Pos().Width;
  TLumoraPosition client;
  if (Host) Host->GetClientRect(client);
  if (!css.Top.IsKeyword() && mt < css.Top.GetValue()) {
    // The wanted shift is limited by the room left in the parent. With top 10, margin edge at -30
    // and bottom edge at 20, the box wants 40; a parent ending at 100 allows it, one ending at 50
    // leaves 30. A parent that is already overrun gives 0.
    DY = std::max(0.0f, std::min(css.Top.GetValue() - mt, pBottom - mb));
  } else if (!css.Bottom.IsKeyword() && Host) {
    // Mirror case with negative shifts. In a client height of 600, bottom 20 puts the limit at
    // 580; a margin box ending at 650 moves by -70 unless the parent's top stops it sooner.
    const float v = client.Height - css.Bottom.GetValue();
    if (v < mb) DY = std::min(0.0f, std::max(v - mb, pTop - mt));
  }
  if (!css.Left.IsKeyword() && ml < css.Left.GetValue()) {
    // Across, right is looked at only when left is a keyword, whereas bottom above also gets its
    // turn when top is set but does not push the box.
    DX = std::max(0.0f, std::min(css.Left.GetValue() - ml, pRight - mr));
  } else if (css.Left.IsKeyword() && !css.Right.IsKeyword() && Host) {
    const float v = client.Width - css.Right.GetValue();
    if (v < mr) DX = std::min(0.0f, std::max(v - mr, pLeft - ml));
  }
}

// Paints what is inside the item; the caller has already drawn the item itself. Floats and inline
// blocks pass false for WithPositioned because the positioned pass of the enclosing context walks
// through them and would paint their positioned boxes a second time.
void TLumoraRenderItem::PaintStacked(TLumoraDrawContext Canvas, float X, float Y, const TLumoraPosition& Clip,
                                     bool WithPositioned) {
  if (FSkip || !FElement || Css().Display == ldNone) return;
  if (!WithPositioned || !PositionedList() || PositionedList()->empty()) {
    for (int32_t phase = ppBlock; phase <= ppInline; ++phase) Paint(Canvas, X, Y, Clip, phase, 0);
    return;
  }
  // For z-indexes -1, 0 and 3 the order is -1, then blocks, floats and inline content, then 0 and
  // 3.
  const std::vector<int32_t> zs = ZIndexes(PositionedList());
  for (int32_t z : zs)
    if (z < 0) Paint(Canvas, X, Y, Clip, ppPositioned, z);
  for (int32_t phase = ppBlock; phase <= ppInline; ++phase) Paint(Canvas, X, Y, Clip, phase, 0);
  for (int32_t z : zs)
    if (z >= 0) Paint(Canvas, X, Y, Clip, ppPositioned, z);
}

// Used for an in-flow block with opacity. Such a block holds no positioned list that covers its
// descendants, since they are listed at an ancestor, so the z-indexes found beneath it are picked
// out of that ancestor's list and painted inside the block's opacity layer.
void TLumoraRenderItem::PaintStackingContext(TLumoraDrawContext Canvas, float X, float Y,
                                             const TLumoraPosition& Clip) {
  // Climbs to the nearest positioned ancestor, or to the topmost item when there is none.
  const TLumoraRenderItem* holder = ParentItem();
  while (holder && holder->ParentItem() && !holder->Element()->IsPositioned()) holder = holder->ParentItem();
  std::set<int32_t> zs;
  if (holder && holder->PositionedList())
    for (const TLumoraRenderItem* p : *holder->PositionedList())
      for (const TLumoraRenderItem* a = p->ParentItem(); a && a != holder; a = a->ParentItem())
        if (a == this) {
          zs.insert(p->Css().GetZIndex());
          break;
        }
  for (int32_t z : zs)
    if (z < 0) Paint(Canvas, X, Y, Clip, ppPositioned, z);
  for (int32_t phase = ppBlock; phase <= ppInline; ++phase) Paint(Canvas, X, Y, Clip, phase, 0);
  for (int32_t z : zs)
    if (z >= 0) Paint(Canvas, X, Y, Clip, ppPositioned, z);
}

// Runs one phase over the children only. The item's own drawing is the caller's job, which is why
// each branch below calls Draw on a child before going into it.
void TLumoraRenderItem::Paint(TLumoraDrawContext Canvas, float X, float Y, const TLumoraPosition& Clip,
                              int32_t Phase, int32_t ZIndex) {
  if (!FElement) return;
  const TLumoraCssProperties& css = Css();
  TLumoraContainer* host = HostOf(*this);
  // Children are placed relative to the content box, so the scroll position moves them all: X 10,
  // FPos.X 5 and a scroll of 20 put their origin at -5.
  const float ox = X + FPos.X - ScrollX(), oy = Y + FPos.Y - ScrollY();
  bool clipped = false;
  if ((css.Overflow != 0 || css.OverflowX != 0) && css.Display != ldInline && host) {
    TLumoraPosition rect = FPos;
    rect.X += X;
    rect.Y += Y;
    // Content is cut at the inner edge of the border, so the content box grows by the paddings.
    rect.Inflate(Edges().Paddings);
    TLumoraBorderRadii radii;
    if (css.Overflow != 0) {
      const TLumoraPosition bb = BorderBox();
      const TLumoraCssLength corners[8] = {css.BorderTopLeftRadiusX,     css.BorderTopLeftRadiusY,
                                           css.BorderTopRightRadiusX,    css.BorderTopRightRadiusY,
                                           css.BorderBottomRightRadiusX, css.BorderBottomRightRadiusY,
                                           css.BorderBottomLeftRadiusX,  css.BorderBottomLeftRadiusY};
      // Radii are resolved on the border box, as percentages refer to it, and then reduced by the
      // borders to follow the curve of the inner edge.
      radii = ResolveBorderRadii(corners, bb.Width, bb.Height);
      radii.Deflate(Edges().Borders);
    } else {
      // With only the horizontal axis clipped, the rectangle is stretched a million pixels up and
      // down so it does not cut vertically.
      rect.Y -= 1000000;
      rect.Height += 2000000;
    }
    host->SetClip(rect, radii);
    clipped = true;
  }
  for (size_t i = 0; i < FChildren.size(); ++i) {
    TLumoraRenderItem* c = Child(i);
    if (!c->Element() || Hidden(*c)) continue;
    const TLumoraElement* ce = c->Element();
    const TLumoraCssProperties& cc = c->Css();
    const bool visible = c->IsVisible();
    const bool positioned = ce->IsPositioned();
    const bool floated = ce->IsFloated();
    const bool inlineLevel = ce->IsInlineLevel();
    // An in-flow block with opacity has to be blended as one picture, though its content is
    // normally spread over several phases. Inline, floated and positioned boxes are painted whole
    // in their own phase and use the layer helper instead.
    const bool group = cc.Opacity < 1 && !inlineLevel && !floated && !positioned;
    float sdx = 0, sdy = 0;
    if (Phase == ppPositioned && cc.Position == lpSticky) {
      c->GetStickyOffset(host, ox, oy, sdx, sdy);
      // The offset is kept for HitTestPhase, which subtracts it from the point; hit testing
      // therefore follows the last paint. FPos is moved only while the child is painted and put
      // back at the end of the loop body.
      c->Cold().StickyX = sdx;
      c->Cold().StickyY = sdy;
      c->FPos.X += sdx;
      c->FPos.Y += sdy;
    }
    bool hidden = false, transformed = false;
    TLumoraMatrix m;
    // A fixed box is drawn from origin 0, 0, so its transform must turn about a point measured
    // from there too.
    if (c->GetTransformMatrix(cc.Position == lpFixed ? 0 : ox, cc.Position == lpFixed ? 0 : oy, m)) {
      if (IsDegenerateTransform(m)) {
        hidden = true;
      } else if (host && host->SupportsTransforms()) {
        // Paired with RestoreState after the child is done. A host without transform support
        // paints the child untransformed.
        host->SaveState();
        host->ApplyTransform(m.M11, m.M12, m.M21, m.M22, m.DX, m.DY);
        transformed = true;
      }
    }
    // Opening and closing test the same condition, so every pushed opacity is popped as long as
    // the two calls stay paired in a branch.
    auto layer = [&](bool Open) {
      if (cc.Opacity < 1 && host) {
        if (Open)
          host->PushOpacity(cc.Opacity);
        else
          host->PopOpacity();
      }
    };
    if (!hidden) {
      if (group) {
        // The whole group is painted during the block phase, positioned descendants included. The
        // other phases do nothing for it, otherwise its content would appear twice.
        if (Phase == ppBlock) {
          if (host) host->PushOpacity(cc.Opacity);
          if (visible) c->Element()->Draw(Canvas, ox, oy, Clip, c);
          c->PaintStackingContext(Canvas, ox, oy, Clip);
          if (host) host->PopOpacity();
        }
      } else {
        bool recurse = false;
        switch (Phase) {
          case ppBlock:
            if (!inlineLevel && !floated && !positioned) {
              if (visible) c->Element()->Draw(Canvas, ox, oy, Clip, c);
            }
            // Inline boxes are not drawn in this phase but are still entered, as they can hold
            // blocks. Floats, positioned boxes and inline blocks paint their subtree when their
            // own turn comes.
            recurse = !floated && !positioned && !IsInlineBlockish(cc.Display);
            break;
          case ppFloat:
            if (floated && !positioned) {
              layer(true);
              if (visible) c->Element()->Draw(Canvas, ox, oy, Clip, c);
              c->PaintStacked(Canvas, ox, oy, Clip, false);
              layer(false);
            } else {
              recurse = !floated && !positioned && !IsInlineBlockish(cc.Display);
            }
            break;
          case ppInline:
            if (inlineLevel && !floated && !positioned) {
              layer(true);
              if (visible) c->Element()->Draw(Canvas, ox, oy, Clip, c);
              if (IsInlineBlockish(cc.Display)) {
                c->PaintStacked(Canvas, ox, oy, Clip, false);
                layer(false);
              } else {
                // The children of a plain inline box are painted inside its opacity layer, so
                // recurse stays false here.
                c->Paint(Canvas, ox, oy, Clip, Phase, ZIndex);
                layer(false);
              }
            } else {
              recurse = !floated && !positioned && !IsInlineBlockish(cc.Display);
            }
            break;
          default:
            if (positioned) {
              // A positioned box of another z-index is not entered: its positioned descendants are
              // painted by its own PaintStacked call.
              if (cc.GetZIndex() == ZIndex) {
                layer(true);
                if (cc.Position == lpFixed) {
                  if (visible) c->Element()->Draw(Canvas, 0, 0, Clip, c);
                  c->PaintStacked(Canvas, 0, 0, Clip, true);
                } else {
                  if (visible) c->Element()->Draw(Canvas, ox, oy, Clip, c);
                  c->PaintStacked(Canvas, ox, oy, Clip, true);
                }
                layer(false);
              }
            } else {
              // Floats and inline blocks are entered here as well, since their own painting left
              // the positioned boxes out.
              recurse = true;
            }
            break;
        }
        if (recurse) c->Paint(Canvas, ox, oy, Clip, Phase, ZIndex);
      }
    }
    if (transformed) host->RestoreState();
    if (sdx != 0 || sdy != 0) {
      c->FPos.X -= sdx;
      c->FPos.Y -= sdy;
    }
  }
  // The clip goes before the scrollbars are drawn, and the inline phase is the last one for
  // non-positioned content, so the bars end up above it.
  if (clipped) host->DelClip();
  if (Phase == ppInline && ScrollView()) {
    TLumoraPosition rect = FPos;
    rect.X += X;
    rect.Y += Y;
    PaintScrollbars(Canvas, host, rect);
  }
}

// The point is in the same coordinates as FPos. Inline boxes and table rows test their separate
// boxes, so the gaps between lines or cells do not count as inside.
bool TLumoraRenderItem::IsPointInside(float X, float Y) const {
  if (!IsVisible()) return false;
  const uint8_t d = Css().Display;
  if (d == ldInline || d == ldTableRow) {
    // A table row fills it at every call: its room is kept for the thread.
    thread_local std::vector<TLumoraPosition> scratch;
    for (const TLumoraPosition& b : BoxesFor(scratch))
      if (b.IsPointInside(X, Y)) return true;
    return false;
  }
  return BorderBox().IsPointInside(X, Y);
}

// The counterpart of the clip set in Paint, under the same conditions, so content that was cut
// away cannot be hit.
bool TLumoraRenderItem::IsPointClippedOut(float X, float Y) const {
  const TLumoraCssProperties& css = Css();
  if (css.Display == ldInline || (css.Overflow == 0 && css.OverflowX == 0)) return false;
  TLumoraPosition pad = FPos;
  pad.Inflate(Edges().Paddings);
  if (css.Overflow != 0) return !pad.IsPointInside(X, Y);
  return X < pad.X || X >= pad.Right();
}

// With z-indexes -1, 0 and 2 the search goes 2, 0, inline, floats, blocks, -1 and finally the
// item's own box. An empty Filter accepts every item.
TLumoraElement* TLumoraRenderItem::HitTest(float X, float Y, float ClientX, float ClientY,
                                           const TLumoraHitTestFilter& Filter) {
  if (FSkip || !FElement || Css().Display == ldNone) return nullptr;
  const std::vector<int32_t> zs = ZIndexes(PositionedList());
  for (auto it = zs.rbegin(); it != zs.rend(); ++it)
    if (*it >= 1)
      if (TLumoraElement* e = HitTestPhase(X, Y, ClientX, ClientY, ppPositioned, *it, Filter)) return e;
  if (std::find(zs.begin(), zs.end(), 0) != zs.end())
    if (TLumoraElement* e = HitTestPhase(X, Y, ClientX, ClientY, ppPositioned, 0, Filter)) return e;
  for (int32_t phase = ppInline; phase >= ppBlock; --phase)
    if (TLumoraElement* e = HitTestPhase(X, Y, ClientX, ClientY, phase, 0, Filter)) return e;
  for (auto it = zs.rbegin(); it != zs.rend(); ++it)
    if (*it < 0)
      if (TLumoraElement* e = HitTestPhase(X, Y, ClientX, ClientY, ppPositioned, *it, Filter)) return e;
  // A fixed box lies relative to the client area, so it is compared with the client point instead
  // of the one carried down through its ancestors.
  const bool fixed = Css().Position == lpFixed;
  if (IsPointInside(fixed ? ClientX : X, fixed ? ClientY : Y) && (!Filter || Filter(this))) return FElement;
  return nullptr;
}

TLumoraElement* TLumoraRenderItem::HitTestPhase(float X, float Y, float ClientX, float ClientY, int32_t Phase,
                                                int32_t ZIndex, const TLumoraHitTestFilter& Filter) {
  if (IsPointClippedOut(X, Y)) return nullptr;
  // Inverse of the child origin computed in Paint, scroll included.
  const float px = X - FPos.X + ScrollX(), py = Y - FPos.Y + ScrollY();
  // Later siblings are painted over earlier ones, so the last child is asked first.
  for (size_t i = FChildren.size(); i-- > 0;) {
    TLumoraRenderItem* c = Child(i);
    if (!c->Element() || Hidden(*c)) continue;
    const TLumoraCssProperties& cc = c->Css();
    // Text boxes are passed over because the element around them is the one reported.
    if (cc.Display == ldInlineText || c->HasDegenerateTransform()) continue;
    float cx = px, cy = py;
    // The sticky shift comes off before the transform is undone: MapPointThroughInverse turns
    // about the unshifted FPos, whereas painting turned about the shifted one.
    if (cc.Position == lpSticky) {
      cx -= c->StickyX();
      cy -= c->StickyY();
    }
    if (cc.Position != lpFixed) c->MapPointThroughInverse(cx, cy);
    const TLumoraElement* ce = c->Element();
    const bool positioned = ce->IsPositioned(), floated = ce->IsFloated(), inlineLevel = ce->IsInlineLevel();
    auto self = [&](float SX, float SY) -> TLumoraElement* {
      return c->IsPointInside(SX, SY) && (!Filter || Filter(c)) ? c->Element() : nullptr;
    };
    bool handled = false;
    if (Phase == ppBlock && !inlineLevel && !floated && !positioned) {
      handled = true;
      if (TLumoraElement* r = c->HitTestPhase(cx, cy, ClientX, ClientY, Phase, ZIndex, Filter)) return r;
      if (TLumoraElement* r = self(cx, cy)) return r;
    } else if (Phase == ppFloat && floated && !positioned) {
      handled = true;
      if (TLumoraElement* r = c->HitTest(cx, cy, ClientX, ClientY, Filter)) return r;
      if (TLumoraElement* r = self(cx, cy)) return r;
    } else if (Phase == ppInline && inlineLevel && !floated && !positioned) {
      handled = true;
      const uint8_t d = cc.Display;
      if (d == ldInline || d == ldInlineBlock || d == ldInlineTable || d == ldInlineFlex || d == ldInlineGrid)
        if (TLumoraElement* r = c->HitTest(cx, cy, ClientX, ClientY, Filter)) return r;
      if (TLumoraElement* r = self(cx, cy)) return r;
    } else if (Phase == ppPositioned && positioned && cc.GetZIndex() == ZIndex) {
      handled = true;
      const bool fixed = cc.Position == lpFixed;
      const float hx = fixed ? ClientX : cx, hy = fixed ? ClientY : cy;
      if (TLumoraElement* r = c->HitTest(hx, hy, ClientX, ClientY, Filter)) return r;
      if (TLumoraElement* r = self(hx, hy)) return r;
    }
    // A handled child has been searched in full, and a positioned child with another z-index waits
    // for its own pass.
    if (handled || positioned) continue;
    TLumoraElement* r = nullptr;
    if (Phase == ppPositioned)
      r = c->HitTestPhase(cx, cy, ClientX, ClientY, ppPositioned, ZIndex, Filter);
    else if (!floated && !IsInlineBlockish(cc.Display))
      r = c->HitTestPhase(cx, cy, ClientX, ClientY, Phase, ZIndex, Filter);
    // The filter must also accept the child that was merely walked through, so rejecting a box
    // discards hits found beneath it this way.
    if (r && (!Filter || Filter(c))) return r;
  }
  return nullptr;
}

// Searches for text only: a container returns what a child found and never itself, so a point over
// empty background gives null. It goes by reverse tree order, without phases or z-indexes.
TLumoraElement* TLumoraRenderItem::ElementAtPoint(float X, float Y) {
  if (FSkip || !FElement || Css().Display == ldNone || IsPointClippedOut(X, Y)) return nullptr;
  const float px = X - FPos.X + ScrollX(), py = Y - FPos.Y + ScrollY();
  for (size_t i = FChildren.size(); i-- > 0;) {
    TLumoraRenderItem* c = Child(i);
    if (!c->Element() || Hidden(*c) || c->HasDegenerateTransform()) continue;
    float cx = px, cy = py;
    c->MapPointThroughInverse(cx, cy);
    if (c->Css().Display == ldInlineText) {
      if (c->IsPointInside(cx, cy)) return c->Element();
    } else if (TLumoraElement* r = c->ElementAtPoint(cx, cy)) {
      return r;
    }
  }
  return nullptr;
}

TLumoraElement* TLumoraRenderItem::FindNearestText(float X, float Y) {
  TLumoraElement* best = nullptr;
  float bestMetric = 0;
  // A local functor rather than a lambda, so it can call itself; the references let all levels
  // share one best candidate.
  struct TVisit {
    TLumoraElement*& Best;
    float& BestMetric;
    void operator()(TLumoraRenderItem* S, float X, float Y) {
      // A container whose clip excludes the point is dropped with all its text, however near that
      // text is.
      if (S->Skip() || !S->Element() || S->Css().Display == ldNone || S->IsPointClippedOut(X, Y)) return;
      const float px = X - S->Pos().X + S->ScrollX(), py = Y - S->Pos().Y + S->ScrollY();
      for (size_t i = 0; i < S->ChildCount(); ++i) {
        TLumoraRenderItem* c = S->Child(i);
        if (!c->Element() || c->Skip() || c->Css().Display == ldNone || c->HasDegenerateTransform()) continue;
        float cx = px, cy = py;
        c->MapPointThroughInverse(cx, cy);
        if (c->Css().Display != ldInlineText) {
          (*this)(c, cx, cy);
          continue;
        }
        if (!c->IsVisible()) continue;
        const TLumoraPosition& b = c->Pos();
        const float dx = cx < b.X ? b.X - cx : cx > b.X + b.Width ? cx - (b.X + b.Width) : 0;
        const float dy = cy < b.Y ? b.Y - cy : cy > b.Y + b.Height ? cy - (b.Y + b.Height) : 0;
        // The vertical distance dominates: text 300 pixels to the side on the same line scores
        // 300, text one pixel above scores 10000. A point inside a box scores 0, and ties keep the
        // earlier text.
        const float metric = dy * 10000 + dx;
        if (!Best || metric < BestMetric) {
          Best = c->Element();
          BestMetric = metric;
        }
      }
    }
  } visit{best, bestMetric};
  visit(this, X, Y);
  return best;
}

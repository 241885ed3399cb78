// Absolutely and fixed positioned boxes: registration with their containing item and their layout after
// the normal flow (CSS 2.2 §10.3.7 and §10.6.4 with the engine's departures).
#include "render/css/css_properties.h"
#include "render/dom/container.h"
#include "render/dom/document_base.h"
#include "render/layout/render_item.h"

#include <algorithm>
#include <functional>

// Gathers positioned boxes into a list on their containing item, then sizes and moves the absolute
// and fixed ones. Collection walks down the tree, and AddPositioned climbs from a box's parent to
// the item whose list takes it. LayoutPositioned walks that list: GetStaticOffset turns the
// normal-flow position into containing block coordinates, ResolveAxis settles the vertical and
// then the horizontal axis, and a box whose size changed is laid out again. The normal flow must
// be done first, because its positions and sizes are the input. Relative boxes are listed too, but
// here they are just sorted and descended into.
bool TLumoraRenderItem::CollectPositioned() {
  if (std::vector<TLumoraRenderItem*>* list = PositionedList()) list->clear();
  bool any = false;
  for (size_t i = 0; i < ChildCount(); ++i) {
    TLumoraRenderItem* c = Child(i);
    if (!c->Element()) continue;
    const uint8_t pos = c->Css().Position;
    c->FIsPositioned = pos != lpStatic;
    if (c->FIsPositioned) AddPositioned(c);
    if (pos == lpAbsolute || pos == lpFixed) any = true;
    if (c->CollectPositioned()) any = true;
  }
  return any;
}

// Climbs past static items that have a parent, so the box lands on the nearest positioned
// ancestor, on an item without an element, or on the root. Boxes are appended in the order
// CollectPositioned meets them, which is tree order.
void TLumoraRenderItem::AddPositioned(TLumoraRenderItem* Item) {
  if (FElement && Css().Position == lpStatic && FParent) {
    ParentItem()->AddPositioned(Item);
    return;
  }
  std::unique_ptr<std::vector<TLumoraRenderItem*>>& list = Cold().Positioned;
  if (!list) list = std::make_unique<std::vector<TLumoraRenderItem*>>();
  list->push_back(Item);
}

// Sums the positions of the items between Item and its containing item, so that adding Item's own
// position gives its static place in the containing block. For an absolute box this counts from
// the padding edge: a parent at (10, 20) in a containing item with paddings of 5 gives (15, 25).
TLumoraPointF TLumoraRenderItem::GetStaticOffset(const TLumoraRenderItem* Item) const {
  const bool fixed = Item->Css().Position == lpFixed;
  const TLumoraDocumentBase* doc = FElement ? FElement->GetDocument() : nullptr;
  const TLumoraRenderItem* c =
      fixed ? (doc ? static_cast<const TLumoraRenderItem*>(doc->GetRootRender()) : nullptr) : this;
  TLumoraPointF p;
  for (const TLumoraRenderItem* a = Item->ParentItem(); a && a != c; a = a->ParentItem()) {
    p.X += a->Pos().X;
    p.Y += a->Pos().Y;
  }
  // LayoutPositioned uses the same test to choose the containing block's size. The two must agree,
  // or offsets and sizes would refer to different boxes.
  if (!fixed && (FParent || (FElement && FElement->IsPositioned()))) {
    p.X += Edges().Paddings.Left;
    p.Y += Edges().Paddings.Top;
  } else if (c) {
    p.X += c->Pos().X;
    p.Y += c->Pos().Y;
  }
  return p;
}

// The minimum is applied after the maximum, so it wins a conflict. Under border-box the limits
// hold for the border box, and paddings and borders come off afterwards: 200 with a maximum of 150
// and paddings of 10 a side leaves a content width of 130, to which the outlines are added.
float TLumoraRenderItem::ClampOuterWidth(float Width, float Base) const {
  const TLumoraCssProperties& css = Css();
  float w = Width;
  if (!css.MaxWidth.IsKeyword()) w = std::min(w, css.MaxWidth.CalcPercent(Base));
  if (!css.MinWidth.IsKeyword()) w = std::max(w, css.MinWidth.CalcPercent(Base));
  if (css.BoxSizing == 1)
    w -= Edges().Paddings.Left + Edges().Paddings.Right + Edges().Borders.Left + Edges().Borders.Right;
  return std::max(0.0f, w) + LeftOutline() + RightOutline();
}

float TLumoraRenderItem::ClampOuterHeight(float Height, float Base) const {
  const TLumoraCssProperties& css = Css();
  float h = Height;
  if (!css.MaxHeight.IsKeyword()) h = std::min(h, css.MaxHeight.CalcPercent(Base));
  if (!css.MinHeight.IsKeyword()) h = std::max(h, css.MinHeight.CalcPercent(Base));
  if (css.BoxSizing == 1)
    h -= Edges().Paddings.Top + Edges().Paddings.Bottom + Edges().Borders.Top + Edges().Borders.Bottom;
  // Paddings and borders larger than the given height leave a content height of 0 instead of a
  // negative one.
  return std::max(0.0f, h) + TopOutline() + BottomOutline();
}

namespace {

// One axis of an absolutely positioned box. Start/End are left/right or top/bottom, Size width or height,
// Lead/Trail the margins; Outline the two outlines (with the current margins), Static the static position
// of the margin box, Current the current margin-box size. Gives the margin-box start T and size H.
struct TAxis {
  const TLumoraCssLength& Start;
  const TLumoraCssLength& End;
  const TLumoraCssLength& Size;
  const TLumoraCssLength& MarginLead;
  const TLumoraCssLength& MarginTrail;
  const TLumoraCssLength& MaxSize;
  // Lead and Trail refer to the box's own margins, so a write here changes what its outline calls
  // return, including those made inside Clamp.
  float& Lead;
  float& Trail;
  // The containing block's size on this axis, against which percentages are resolved.
  float Cb;
  float StaticPos;
  float Current;
  bool Horizontal;
  bool Replaced;
};

void ResolveAxis(TAxis& A, const std::function<float(float, float)>& Clamp, float ContentSize,
                 float OutlinesNoMargins, float& T, float& H) {
  const bool s = !A.Start.IsKeyword(), e = !A.End.IsKeyword(), z = !A.Size.IsKeyword();
  const bool leadAuto = A.MarginLead.IsKeyword(), trailAuto = A.MarginTrail.IsKeyword();
  // Has to run before Clamp, which adds the margins as they stand in the box at that moment.
  auto zeroAuto = [&]() {
    if (leadAuto) A.Lead = 0;
    if (trailAuto) A.Trail = 0;
  };
  auto cp = [&](const TLumoraCssLength& L) { return L.CalcPercent(A.Cb); };
  auto outlines = [&]() { return OutlinesNoMargins + A.Lead + A.Trail; };
  // Read before the auto margins are cleared, so that they can be taken out of Current: 120 with
  // margins of 10 and 10 becomes 110 when one of them is auto.
  const float oldMargins = A.Lead + A.Trail;
  if (!s && e && !z) {
    zeroAuto();
    H = A.Current - oldMargins + A.Lead + A.Trail;
    T = A.Cb - H - cp(A.End);
  } else if (!s && !e && z) {
    zeroAuto();
    T = A.StaticPos;
    H = Clamp(cp(A.Size), A.Cb);
  } else if (s && !e && !z) {
    zeroAuto();
    H = A.Current - oldMargins + A.Lead + A.Trail;
    T = cp(A.Start);
  } else if (!s && !e && !z) {
    zeroAuto();
    H = A.Current - oldMargins + A.Lead + A.Trail;
    T = A.StaticPos;
  } else if (s && e && z) {
    H = Clamp(cp(A.Size), A.Cb);
    T = cp(A.Start);
    const float free = A.Cb - H - T - cp(A.End);
    if (leadAuto && trailAuto) {
      // Across, a box too wide for its room keeps its lead margin at 0 and the trail margin takes
      // the negative rest: room 100 and box 150 give 0 and -50. Down, both margins take half, even
      // of a negative rest.
      if (A.Horizontal) {
        A.Lead = free * 0.5f;
        if (A.Lead < 0) A.Lead = 0;
        A.Trail = free - A.Lead;
      } else {
        A.Lead = A.Trail = free * 0.5f;
      }
      H += A.Lead + A.Trail;
    } else if (leadAuto) {
      A.Lead = free;
      H += free;
    } else if (trailAuto) {
      A.Trail = free;
      H += free;
    }
  } else if (s && !e && z) {
    zeroAuto();
    H = Clamp(cp(A.Size), A.Cb);
    T = cp(A.Start);
  } else if (s && e && !z) {
    zeroAuto();
    T = cp(A.Start);
    if (A.Replaced) {
      H = ContentSize;
      const float free = A.Cb - T - cp(A.End) - H - outlines();
      const int autos = (leadAuto ? 1 : 0) + (trailAuto ? 1 : 0);
      // A replaced box keeps its content size between two set offsets, and what is left goes to
      // the auto margins. Down the page a negative rest is not shared out, so the margins stay at
      // 0.
      if (autos > 0 && (A.Horizontal ? free != 0 : free > 0)) {
        if (leadAuto) A.Lead = free / static_cast<float>(autos);
        if (trailAuto) A.Trail = free / static_cast<float>(autos);
      }
      H = outlines() + H;
    } else {
      H = A.Cb - T - cp(A.End);
    }
    if (!A.MaxSize.IsKeyword()) {
      const float max = A.MaxSize.CalcPercent(A.Cb);
      // What the maximum cuts off goes to the auto margins: 500 between the offsets with a maximum
      // of 300 gives two auto margins of 100 each, which centres the box. Without auto margins the
      // box stays at its start offset.
      const float excess = H - outlines() - max;
      if (excess > 0) {
        const int autos = (leadAuto ? 1 : 0) + (trailAuto ? 1 : 0);
        if (autos > 0) {
          if (leadAuto) A.Lead += excess / static_cast<float>(autos);
          if (trailAuto) A.Trail += excess / static_cast<float>(autos);
        }
        H = outlines() + max;
      }
    }
  } else {  // auto start, set end and size
    zeroAuto();
    H = Clamp(cp(A.Size), A.Cb);
    T = A.Cb - H - cp(A.End);
  }
}

}  // namespace

// Mode 1 leaves out fixed boxes, mode 2 leaves out absolute ones, and 0 handles both.
void TLumoraRenderItem::LayoutPositioned(int32_t Mode) {
  if (!PositionedList()) return;
  TLumoraContainer* host =
      FElement && FElement->GetDocument() ? FElement->GetDocument()->Container() : nullptr;
  TLumoraPosition client;
  if (host) host->GetClientRect(client);
  for (TLumoraRenderItem* e : *PositionedList()) {
    const TLumoraCssProperties& css = e->Css();
    const bool fixed = css.Position == lpFixed;
    const bool process =
        css.Display != ldNone && ((css.Position == lpAbsolute && Mode != 2) || (fixed && Mode != 1));
    if (process) {
      float cbW, cbH;
      if (!fixed && (FParent || (FElement && FElement->IsPositioned()))) {
        // FPos holds the content box, while the containing block is the padding box, so the
        // paddings are added.
        cbW = FPos.Width + Edges().Paddings.Left + Edges().Paddings.Right;
        cbH = FPos.Height + Edges().Paddings.Top + Edges().Paddings.Bottom;
      } else {
        cbW = client.Width;
        cbH = client.Height;
      }
      TLumoraBlockConstraints cb;
      cb.Init();
      cb.Width.Value = cbW;
      cb.Height.Value = cbH;
      const TLumoraPointF off = GetStaticOffset(e);
      const float sx = off.X + e->FPos.X, sy = off.Y + e->FPos.Y;
      const bool replaced = e->Element()->IsReplaced();
      // An auto width shrinks to what is left of the containing block beside the offset that is set, or
      // beside the static position: the static layout measured the box against its whole parent. It is laid
      // out again at that room first, so that its height follows its new width.
      if (!replaced && css.Width.IsKeyword() && (css.Left.IsKeyword() || css.Right.IsKeyword())) {
        const float offset = !css.Left.IsKeyword()    ? css.Left.CalcPercent(cbW)
                             : !css.Right.IsKeyword() ? css.Right.CalcPercent(cbW)
                                                      : sx - e->LeftOutline();
        const float room = cbW - offset;
        // With a containing width of 300 and left at 100 the room is 200, so a box of 250 is laid
        // out again and one of 150 is left alone. The small tolerance keeps rounding from causing
        // another layout.
        if (room > 0 && e->MarginBoxWidth() > room + 0.01f) {
          const TLumoraMargins margins = e->Edges().Margins;
          e->PlaceShrinkToFit(e->FPos.X - e->LeftOutline(), e->FPos.Y - e->TopOutline(), room, cb, nullptr);
          e->SetMargins(margins);
        }
      }
      // Vertical.
      float t, h;
      TAxis v{css.Top,
              css.Bottom,
              css.Height,
              css.MarginTop,
              css.MarginBottom,
              css.MaxHeight,
              e->MutableEdges().Margins.Top,
              e->MutableEdges().Margins.Bottom,
              cbH,
              sy - e->TopOutline(),
              e->MarginBoxHeight(),
              false,
              replaced};
      v.StaticPos = sy - e->TopOutline();
      ResolveAxis(
          v, [&](float H, float B) { return e->ClampOuterHeight(H, B); }, e->FPos.Height,
          e->Edges().Paddings.Height() + e->Edges().Borders.Height(), t, h);
      // Horizontal.
      float l, w;
      TAxis hz{css.Left,
               css.Right,
               css.Width,
               css.MarginLeft,
               css.MarginRight,
               css.MaxWidth,
               e->MutableEdges().Margins.Left,
               e->MutableEdges().Margins.Right,
               cbW,
               sx - e->LeftOutline(),
               e->MarginBoxWidth(),
               true,
               replaced};
      ResolveAxis(
          hz, [&](float W, float B) { return e->ClampOuterWidth(W, B); }, e->FPos.Width,
          e->Edges().Paddings.Width() + e->Edges().Borders.Width(), l, w);
      bool relayout = false;
      // ResolveAxis gives the margin box, so the outlines are added to the start and taken off the
      // size. They are read after the call because it may have changed the margins.
      e->FPos.Y = e->TopOutline() + t;
      const float newH = h - (e->TopOutline() + e->BottomOutline());
      if (newH != e->FPos.Height) {
        e->FPos.Height = newH;
        relayout = true;
      }
      e->FPos.X = e->LeftOutline() + l;
      const float newW = w - (e->LeftOutline() + e->RightOutline());
      if (newW != e->FPos.Width) {
        e->FPos.Width = newW;
        relayout = true;
      }
      // FPos counts from the box's own parent, so the way up to the containing item is taken out
      // again. A fixed box keeps its coordinates in the client area.
      if (!fixed) {
        e->FPos.X -= off.X;
        e->FPos.Y -= off.Y;
      }
      if (relayout) {
        const TLumoraPosition saved = e->FPos;
        const bool bb = css.BoxSizing == 1;
        TLumoraBlockConstraints c;
        TLumoraBlockConstraints::WithSize(
            cb, c, saved.Width + (bb ? e->Edges().Paddings.Width() + e->Edges().Borders.Width() : 0),
            saved.Height + (bb ? e->Edges().Paddings.Height() + e->Edges().Borders.Height() : 0), 3);
        const TLumoraMargins margins = e->Edges().Margins;
        e->Place(saved.X - e->LeftOutline(), saved.Y - e->TopOutline(), c, nullptr, true);
        e->SetMargins(margins);
        // The new layout writes its own position and size; the resolved ones, already relative to
        // the parent, are put back over them.
        e->FPos = saved;
      }
      if (fixed) {
        TLumoraPosition r = e->FPos;
        e->GetOverflowRect(r, 0, 0);
        if (TLumoraDocumentBase* doc = FElement ? FElement->GetDocument() : nullptr) doc->AddFixedBox(r);
      }
    }
    // Runs for entries that Mode skipped as well, since boxes nested in them have lists of their
    // own.
    e->LayoutPositioned(0);
  }
  // Stable insertion sort by z-index.
  std::vector<TLumoraRenderItem*>& list = *PositionedList();
  // Done after the loop above, which iterates over the same list. The strict comparison keeps
  // equal z-indexes in their collected order: 1, 0, 1, 0 becomes 0, 0, 1, 1 with neither pair
  // reversed.
  for (size_t i = 1; i < list.size(); ++i)
    for (size_t k = i; k > 0 && list[k]->Css().GetZIndex() < list[k - 1]->Css().GetZIndex(); --k)
      std::swap(list[k], list[k - 1]);
}

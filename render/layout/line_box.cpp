// Line boxes and their items.
#include "render/layout/line_box.h"

#include "render/css/css_properties.h"
#include "render/css/string_id.h"
#include "render/layout/render_item.h"

#include <algorithm>
#include <cmath>

namespace {

enum : uint8_t { vaBaseline = 0, vaSub, vaSuper, vaTop, vaTextTop, vaMiddle, vaBottom, vaTextBottom };
enum : uint8_t { taLeft = 0, taRight, taCenter, taJustify, taWebkitCenter, taWebkitLeft, taWebkitRight };
enum : uint8_t { wsNormal = 0, wsNowrap, wsPre, wsPreLine, wsPreWrap };

float LeftMbp(const TLumoraRenderItem* I) { return I->LeftOutline(); }
float RightMbp(const TLumoraRenderItem* I) { return I->RightOutline(); }
float TopMbp(const TLumoraRenderItem* I) { return I->TopOutline(); }

bool IsBreakItem(const TLumoraLineBoxItem& I) {
  return I.GetKind() == lbkContent && I.Item()->Element() && I.Item()->Element()->IsBreak();
}
bool IsCollapsibleSpaceItem(const TLumoraLineBoxItem& I) {
  return I.GetKind() == lbkContent && I.Item()->Element() && I.Item()->Element()->IsCollapsibleSpace();
}
bool IsAtomic(const TLumoraRenderItem* R) {
  const uint8_t d = R->Css().Display;
  return d != ldInline && d != ldInlineText;
}

// The current vertical context while a line is finished.
struct TVaContext {
  float LineHeightPx = 0;
  float Baseline = 0;
  TLumoraFontMetrics FontMetrics;
  TLumoraLbiStart* Item = nullptr;  // the start (or continue) marker of the top/bottom-aligned box we are in
  // The relative offset of the inline boxes we are in, summed from the outermost (second pass only).
  float MoveX = 0, MoveY = 0;
};

float GetBaselineY(const TVaContext& C, uint8_t Va, const TLumoraFontMetrics& I) {
  const float b = C.Baseline;
  const TLumoraFontMetrics& p = C.FontMetrics;
  switch (Va) {
    case vaSub:
      return b + p.SubShift;
    case vaSuper:
      return b - p.SuperShift;
    case vaTextTop:
      return b - (p.Height - p.Descent) + (I.Height - I.Descent);
    case vaMiddle:
      return b - p.XHeight * 0.5f;
    case vaTextBottom:
      return b + p.Descent - I.Descent;
    default:
      return b;
  }
}

struct TLineExtent {
  float Top = 0;
  float Bottom = 0;
  int32_t Count = 0;
  float MaxHeight = 0;
  void Extend(const TLumoraLineBoxItem& I) {
    if (Count == 0) {
      Top = I.GetTop();
      Bottom = I.GetBottom();
    } else {
      Top = std::min(Top, I.GetTop());
      Bottom = std::max(Bottom, I.GetBottom());
    }
    MaxHeight = std::max(MaxHeight, I.GetHeight());
    ++Count;
  }
  float Height() const { return Bottom - Top; }
};

}  // namespace

// ---- Items

TLumoraPosition& TLumoraLineBoxItem::GetPosition() { return FItem->Position(); }

void TLumoraLineBoxItem::Place(float X, float Y) {
  FItem->Position().X = X + LeftMbp(FItem);
  FItem->Position().Y = Y + TopMbp(FItem);
}

float TLumoraLineBoxItem::GetWidth() const { return FItem->MarginBoxWidth(); }
float TLumoraLineBoxItem::GetHeight() const { return FItem->MarginBoxHeight(); }
float TLumoraLineBoxItem::GetTop() const { return FItem->Pos().Y - TopMbp(FItem); }
float TLumoraLineBoxItem::GetLeft() const { return FItem->Pos().X - LeftMbp(FItem); }
void TLumoraLineBoxItem::ShiftY(float DY) { FItem->ShiftY(DY); }
float TLumoraLineBoxItem::GetLayoutWidth() const { return FItem->GetLayoutWidth(); }

TLumoraLbiStart::TLumoraLbiStart(TLumoraRenderItem* Item) : TLumoraLineBoxItem(Item) {
  FBox.Width = LeftMbp(Item);
  FBox.Height = Item->Css().FontMetrics.Height;
}

void TLumoraLbiStart::Place(float X, float Y) {
  FBox.X = X + LeftMbp(FItem);
  FBox.Y = Y;
}

float TLumoraLbiStart::GetLeft() const { return FBox.X - LeftMbp(FItem); }

TLumoraLbiEnd::TLumoraLbiEnd(TLumoraRenderItem* Item) : TLumoraLbiStart(Item) { FBox.Width = RightMbp(Item); }

void TLumoraLbiEnd::Place(float X, float Y) {
  FBox.X = X;
  FBox.Y = Y;
}

TLumoraLbiContinue::TLumoraLbiContinue(TLumoraRenderItem* Item) : TLumoraLbiStart(Item) { FBox.Width = 0; }

void TLumoraLbiContinue::Place(float X, float Y) {
  FBox.X = X;
  FBox.Y = Y;
}

// ---- The line

TLumoraLineBox::TLumoraLineBox(float Top, float Left, float Right, const TLumoraCssLength& LineHeight,
                               float LineHeightPx, const TLumoraFontMetrics& Strut, uint8_t TextAlign,
                               bool EmptyLinesCollapse)
    : FTop(Top),
      FLeft(Left),
      FRight(Right),
      FLineHeight(LineHeight),
      FLineHeightPx(LineHeightPx),
      FFontMetrics(Strut),
      FTextAlign(TextAlign),
      FEmptyLinesCollapse(EmptyLinesCollapse) {}

float TLumoraLineBox::GetLayoutWidthSum() const {
  double w = 0;
  for (const auto& i : FItems) w += i->GetLayoutWidth();
  return static_cast<float>(w);
}

bool TLumoraLineBox::IsEmpty() const {
  for (const auto& i : FItems)
    if (i->GetKind() == lbkContent && !i->Item()->Skip() && !IsBreakItem(*i)) return false;
  return true;
}

bool TLumoraLineBox::HasOnlyBreaks() const {
  bool brk = false;
  for (const auto& i : FItems) {
    if (i->GetKind() != lbkContent) continue;
    if (IsBreakItem(*i))
      brk = true;
    else if (!i->Item()->Skip())
      return false;
  }
  return brk;
}

TLumoraLineBoxItem* TLumoraLineBox::FirstContentItem() const {
  for (const auto& i : FItems)
    if (i->GetKind() == lbkContent) return i.get();
  return nullptr;
}

TLumoraLineBoxItem* TLumoraLineBox::LastContentItem() const {
  for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
    if ((*it)->GetKind() == lbkContent) return it->get();
  return nullptr;
}

bool TLumoraLineBox::EndsWithSpaceOrBreak() const {
  const TLumoraLineBoxItem* last = LastContentItem();
  return last && (IsCollapsibleSpaceItem(*last) || IsBreakItem(*last));
}

bool TLumoraLineBox::EndsWithPlainBreak() const {
  const TLumoraLineBoxItem* last = LastContentItem();
  return last && IsBreakItem(*last) && last->Item()->Css().Clear == ecNone;
}

void TLumoraLineBox::AddItem(std::unique_ptr<TLumoraLineBoxItem> Item) {
  Item->Item()->SetSkip(false);
  if (IsCollapsibleSpaceItem(*Item) && (IsEmpty() || EndsWithSpaceOrBreak())) {
    Item->Item()->SetSkip(true);
    return;
  }
  Item->Place(FLeft + FWidth, FTop);
  FWidth += Item->GetWidth();
  FHeight = std::max(FHeight, Item->Item()->MarginBoxHeight());
  FItems.push_back(std::move(Item));
}

bool TLumoraLineBox::CanAdd(const TLumoraLineBoxItem& Item, uint8_t WhiteSpace) const {
  const TLumoraElement* e = Item.Item()->Element();
  if (!e || !e->IsInlineLevel()) return false;
  if (Item.GetKind() != lbkContent) return true;
  if (IsBreakItem(Item) && Item.Item()->Css().Clear != ecNone) return false;
  if (!FirstContentItem()) return true;
  if (EndsWithPlainBreak()) return false;
  if (IsBreakItem(Item)) return true;
  if (WhiteSpace == wsNowrap || WhiteSpace == wsPre) return true;
  if (WhiteSpace == wsPreWrap && e->IsSpace()) return true;
  return FRight + 0.5f >= FLeft + FWidth + Item.GetWidth();
}

bool TLumoraLineBox::FindBreak(const TLumoraLineBoxItem& Item, TLumoraLineBoxItems& Moved) {
  if (Item.GetKind() != lbkContent) return false;
  const TLumoraElement* later = Item.Item()->Element();
  size_t runStart = FItems.size();  // the first item of the glued run on the line
  bool stoppedAtBreak = false;
  bool passedContent = false;
  for (size_t i = FItems.size(); i-- > FNoBreakBefore;) {
    TLumoraLineBoxItem& it = *FItems[i];
    if (it.GetKind() != lbkContent) {
      if (it.Item()->Element() && it.Item()->Element()->GetTagId() == lsid_wbr) {
        stoppedAtBreak = true;
        break;
      }
      continue;
    }
    const TLumoraElement* earlier = it.Item()->Element();
    if (!later->JoinsWith(earlier)) {
      stoppedAtBreak = true;
      break;
    }
    runStart = i;
    passedContent = true;
    later = earlier;
  }
  if (!passedContent) return false;
  bool onlyMarkersBefore = true;
  for (size_t i = 0; i < runStart; ++i)
    if (FItems[i]->GetKind() == lbkContent) onlyMarkersBefore = false;
  if (!stoppedAtBreak || onlyMarkersBefore) {
    FNoBreakBefore = FItems.size();
    return true;
  }
  // The inline boxes that open right before the run move with it.
  while (runStart > 0 && FItems[runStart - 1]->GetKind() == lbkStart &&
         !(FItems[runStart - 1]->Item()->Element() &&
           FItems[runStart - 1]->Item()->Element()->GetTagId() == lsid_wbr))
    --runStart;
  MoveItemsFrom(runStart, Moved);
  FNoBreakBefore = 0;
  return true;
}

void TLumoraLineBox::MoveItemsFrom(size_t Index, TLumoraLineBoxItems& List) {
  for (size_t i = Index; i < FItems.size(); ++i) {
    FWidth -= FItems[i]->GetWidth();
    List.push_back(std::move(FItems[i]));
  }
  FItems.resize(std::min(Index, FItems.size()));
}

void TLumoraLineBox::Relocate(float Top, float Left, float Right) {
  FTop = Top;
  FLeft = Left;
  FRight = Right;
  FWidth = 0;
  for (auto& i : FItems) {
    i->Place(FLeft + FWidth, FTop);
    FWidth += i->GetWidth();
  }
}

void TLumoraLineBox::RelocateKeep(float Left, float Right, TLumoraLineBoxItems& Moved) {
  if (Left == FLeft) {
    FRight = Right;
    return;
  }
  const float dx = Left - FLeft;
  FLeft = Left;
  FRight = Right;
  FWidth = 0;
  for (size_t i = 1; i < FItems.size(); ++i) {
    TLumoraLineBoxItem& it = *FItems[i];
    if (it.Item()->Skip()) continue;
    if (FRight + 0.5f >= FLeft + FWidth + it.GetWidth()) {
      it.GetPosition().X += dx;
      FWidth += it.GetWidth();
    } else {
      MoveItemsFrom(i, Moved);
      break;
    }
  }
}

TLumoraLineBoxItems TLumoraLineBox::Finish(bool Last, const TLumoraBlockConstraints& Constraints) {
  TLumoraLineBoxItems carried;
  bool noJustify = Last || FEndsWithClearedBreak;
  if (FTextAlign == taJustify && !noJustify)
    for (const auto& i : FItems)
      if (IsBreakItem(*i) && i->Item()->Css().Clear == ecNone) noJustify = true;
  // Trailing white space.
  if (!Last) {
    while (!FItems.empty()) {
      TLumoraLineBoxItem& it = *FItems.back();
      if (it.GetKind() == lbkContent && (IsBreakItem(it) || IsCollapsibleSpaceItem(it))) {
        it.Item()->SetSkip(true);
        FWidth -= it.GetWidth();
        FItems.pop_back();
      } else if (it.GetKind() == lbkStart) {
        FWidth -= it.GetWidth();
        carried.push_back(std::move(FItems.back()));
        FItems.pop_back();
      } else {
        break;
      }
    }
  } else {
    for (size_t i = FItems.size(); i-- > 0;) {
      TLumoraLineBoxItem& it = *FItems[i];
      if (it.GetKind() != lbkContent) continue;
      if (!IsCollapsibleSpaceItem(it)) break;
      it.Item()->SetSkip(true);
      const float w = it.GetWidth();
      FWidth -= w;
      for (size_t k = i + 1; k < FItems.size(); ++k) FItems[k]->GetPosition().X -= w;
      FItems.erase(FItems.begin() + static_cast<ptrdiff_t>(i));
    }
  }
  if (IsEmpty()) {
    FHeight = FLineHeightPx;
    FBaseline = FFontMetrics.Descent;
    if (FEmptyLinesCollapse) {
      FHeight = FBaseline = 0;
      for (const auto& i : FItems)
        if (IsBreakItem(*i)) {
          FHeight = i->Item()->Css().LineHeightPx;
          FBaseline = i->Item()->Css().FontMetrics.Descent;
          break;
        }
    }
    return carried;
  }
  // Horizontal alignment.
  const float avail = FRight - FLeft, used = FWidth;
  float offset = 0, extra = 0;
  switch (FTextAlign) {
    case taRight:
    case taWebkitRight:
      if (used < avail) offset = avail - used;
      break;
    case taCenter:
    case taWebkitCenter:
      if (used < avail) offset = (avail - used) * 0.5f;
      break;
    case taJustify:
      if (used < avail && !noJustify) {
        extra = avail - used;
        if (extra > used * 0.25f) extra = 0;
      }
      break;
    default:
      break;
  }
  const float gap = FItems.size() > 1 ? extra / static_cast<float>(FItems.size() - 1) : 0;
  // First pass: widths, justification, vertical placement against a baseline at 0.
  FContentWidth = 0;
  float acc = 0;
  const bool moveLastToEdge = (FTextAlign == taRight && offset != 0) || extra != 0;
  const bool alignAll = FTextAlign == taCenter || FTextAlign == taWebkitCenter || FTextAlign == taWebkitRight;
  std::vector<TVaContext> stack;
  TVaContext cur;
  cur.LineHeightPx = FLineHeightPx;
  cur.FontMetrics = FFontMetrics;
  TLineExtent normal, topExt, bottomExt, atomic;
  bool holdsText = false;
  float lh = FLineHeight.IsKeyword() ? 0 : FLineHeightPx;
  bool anyLineHeight = !FLineHeight.IsKeyword();
  std::vector<uint8_t> topBottom(FItems.size(), 0);  // 1 top, 2 bottom (atomic items and boxes)
  for (size_t i = 0; i < FItems.size(); ++i) {
    TLumoraLineBoxItem& it = *FItems[i];
    TLumoraRenderItem* r = it.Item();
    FContentWidth += it.GetItemWidth() > 0 ? it.GetItemWidth() : 0;
    if (i > 0 && gap != 0) {
      acc += i + 1 == FItems.size() ? gap + 0.99f : gap;
      it.GetPosition().X += std::trunc(acc);
    }
    if (i + 1 == FItems.size() && moveLastToEdge && FTextAlign != taJustify) {
      it.GetPosition().X = FRight - it.GetPosition().Width - r->RightOutline();
    } else if (i + 1 == FItems.size() && extra != 0) {
      it.GetPosition().X =
          FRight - it.GetPosition().Width - (it.GetKind() == lbkContent ? r->RightOutline() : 0);
    } else if ((FTextAlign == taRight && offset != 0) || alignAll) {
      it.GetPosition().X += offset;
    }
    const TLumoraCssProperties& css = r->Css();
    const int32_t kind = it.GetKind();
    if (kind == lbkStart || kind == lbkContinue) {
      stack.push_back(cur);
      TVaContext next;
      next.LineHeightPx = css.LineHeightPx;
      next.FontMetrics = css.FontMetrics;
      next.Item = cur.Item;
      if (css.VerticalAlign == vaTop || css.VerticalAlign == vaBottom) {
        next.Baseline = 0;
        auto& marker = static_cast<TLumoraLbiStart&>(it);  // a start or continue marker
        next.Item = &marker;
        marker.FExtentTop = marker.FExtentBottom = 0;
        topBottom[i] = css.VerticalAlign == vaTop ? 1 : 2;
      } else {
        next.Baseline = GetBaselineY(cur, css.VerticalAlign, css.FontMetrics);
      }
      it.GetPosition().Y = next.Baseline - r->GetLastBaseline();
      cur = next;
    } else if (kind == lbkEnd) {
      it.GetPosition().Y = cur.Baseline - r->GetLastBaseline();
      if (!stack.empty()) {
        cur = stack.back();
        stack.pop_back();
      }
    } else if (!IsAtomic(r)) {
      it.GetPosition().Y = cur.Baseline - r->GetLastBaseline();
    } else {
      const TLumoraFontMetrics& p = cur.FontMetrics;
      switch (css.VerticalAlign) {
        case vaTop:
        case vaBottom:
          topBottom[i] = css.VerticalAlign == vaTop ? 1 : 2;
          it.GetPosition().Y = -r->GetLastBaseline() + TopMbp(r);
          break;
        case vaTextTop:
          it.GetPosition().Y = cur.Baseline - p.Ascent + TopMbp(r);
          break;
        case vaMiddle: {
          const float m = cur.Baseline - p.XHeight * 0.5f;
          if (r->Element()->IsReplaced()) {
            const TLumoraPosition bb = r->BorderBox();
            it.GetPosition().Y = m - bb.Height * 0.5f + r->Paddings().Top + r->Borders().Top;
          } else {
            it.GetPosition().Y = m - r->MarginBoxHeight() * 0.5f + TopMbp(r);
          }
          break;
        }
        case vaTextBottom:
          it.GetPosition().Y = cur.Baseline + p.Descent - r->MarginBoxHeight() + TopMbp(r);
          break;
        default:
          it.GetPosition().Y =
              GetBaselineY(cur, css.VerticalAlign, css.FontMetrics) - r->GetLastBaseline() + TopMbp(r);
          break;
      }
    }
    // Extents.
    if (topBottom[i] && kind != lbkStart && kind != lbkContinue) {
      (topBottom[i] == 1 ? topExt : bottomExt).Extend(it);
    } else if (cur.Item && kind == lbkContent) {
      TLumoraLbiStart* box = cur.Item;
      box->FExtentTop = std::min(box->FExtentTop, it.GetTop());
      box->FExtentBottom = std::max(box->FExtentBottom, it.GetBottom());
      (box->Item()->Css().VerticalAlign == vaTop ? topExt : bottomExt).Extend(it);
    } else if (kind == lbkContent && IsAtomic(r)) {
      atomic.Extend(it);
    } else if (!topBottom[i]) {
      normal.Extend(it);
      if (kind == lbkContent) holdsText = true;
    }
    if (!IsAtomic(r) && !css.LineHeight.IsKeyword()) {
      anyLineHeight = true;
      lh = std::max(lh, css.LineHeightPx);
    }
  }
  // Height and baseline.
  float shift = 0;
  if (anyLineHeight) {
    FHeight = lh;
    if (normal.Count > 0 && (holdsText || !FEmptyLinesCollapse)) {
      const float half = (lh - normal.Height()) * 0.5f;
      shift = std::fabs(normal.Top) + half;
      FBaseline = normal.Bottom + half;
      if (atomic.Count > 0) {
        const float above = std::fabs(std::min(atomic.Top, 0.0f)) - std::fabs(shift);
        if (above > 0) {
          FHeight += above;
          shift += above;
        }
        const float below = atomic.Bottom - (normal.Bottom + half);
        if (below > 0) {
          FHeight += below;
          FBaseline += below;
        }
      }
    } else if (atomic.Count > 0) {
      if (FEmptyLinesCollapse) {
        shift = std::fabs(atomic.Top);
        FBaseline = atomic.Bottom;
      } else {
        const float half = (lh - FFontMetrics.Height) * 0.5f;
        shift = std::max(std::fabs(atomic.Top), half + FFontMetrics.Ascent);
        FBaseline = std::max(atomic.Bottom, half + FFontMetrics.Descent);
      }
      FHeight = FBaseline + shift;
    } else {
      shift = 0;
    }
    const float tb = std::max(topExt.MaxHeight, bottomExt.MaxHeight);
    if (tb > FHeight) {
      if (bottomExt.Count > 0) shift += bottomExt.Height() - FHeight;
      FHeight = tb;
    }
  } else if (FEmptyLinesCollapse && !holdsText && atomic.Count > 0) {
    FHeight = std::max({atomic.Height(), topExt.Height(), bottomExt.Height()});
    shift = std::fabs(atomic.Top);
    FBaseline = atomic.Bottom;
  } else {
    if (atomic.Count > 0) {
      if (normal.Count == 0) {
        normal = atomic;
      } else {
        normal.Top = std::min(normal.Top, atomic.Top);
        normal.Bottom = std::max(normal.Bottom, atomic.Bottom);
      }
    }
    FHeight = std::max({normal.Height(), topExt.Height(), bottomExt.Height()});
    shift = -std::min(normal.Top, normal.Bottom - bottomExt.Height());
    FBaseline = normal.Bottom;
  }
  // Second pass: vertical placement within the line. Beside it, the relative offset every item moves by:
  // the offsets of the inline boxes around it, plus its own for an inline box or an atomic item.
  struct TOffset {
    float X = 0, Y = 0;
  };
  std::vector<TOffset> moves(FItems.size());
  stack.clear();
  cur = TVaContext{};
  cur.FontMetrics = FFontMetrics;
  for (size_t i = 0; i < FItems.size(); ++i) {
    TLumoraLineBoxItem& it = *FItems[i];
    TLumoraRenderItem* r = it.Item();
    const int32_t kind = it.GetKind();
    if (kind == lbkStart || kind == lbkContinue) {
      stack.push_back(cur);
      TVaContext next = cur;
      next.FontMetrics = r->Css().FontMetrics;
      float dx, dy;
      r->GetRelativeOffsets(Constraints, dx, dy);
      next.MoveX += dx;
      next.MoveY += dy;
      if (topBottom[i] == 1) {
        next.Item = &static_cast<TLumoraLbiStart&>(it);
        next.Baseline = FTop - next.Item->FExtentTop;
      } else if (topBottom[i] == 2) {
        next.Item = &static_cast<TLumoraLbiStart&>(it);
        next.Baseline = FTop + FHeight - next.Item->FExtentBottom;
      }
      cur = next;
    }
    moves[i] = TOffset{cur.MoveX, cur.MoveY};
    if (cur.Item && cur.Item != &it && kind == lbkContent) {
      it.GetPosition().Y = cur.Baseline + it.GetPosition().Y;
    } else if (kind == lbkContent && topBottom[i] == 1) {
      it.GetPosition().Y = FTop + TopMbp(r);
    } else if (kind == lbkContent && topBottom[i] == 2) {
      it.GetPosition().Y = FTop + FHeight - r->MarginBoxHeight() + TopMbp(r);
    } else if (topBottom[i] && (kind == lbkStart || kind == lbkContinue)) {
      it.GetPosition().Y = cur.Baseline + it.GetPosition().Y;
    } else {
      it.GetPosition().Y += FTop + shift;
    }
    if (kind == lbkEnd && !stack.empty()) {
      cur = stack.back();
      stack.pop_back();
    }
  }
  // Fragment boxes of inline boxes, measured where the items stand before the relative offsets, then moved
  // by their box's offset.
  struct TOpen {
    TLumoraLineBoxItem* Marker;
    TLumoraPosition Box;
    TOffset Move;
  };
  std::vector<TOpen> open;
  auto addBox = [](TOpen& O) {
    O.Box.X += O.Move.X;
    O.Box.Y += O.Move.Y;
    O.Marker->Item()->AddBox(O.Box);
  };
  for (size_t k = 0; k < FItems.size(); ++k) {
    TLumoraLineBoxItem* i = FItems[k].get();
    const int32_t kind = i->GetKind();
    TLumoraRenderItem* r = i->Item();
    if (kind == lbkStart) r->ClearBoxes();
    if (kind == lbkStart || kind == lbkContinue) {
      // The box covers the font's content area (the line gap is leading: it counts towards the line's
      // height, not the box's), plus the box's paddings and borders.
      const float gap = r->Css().FontMetrics.LineGap;
      TLumoraPosition box;
      box.X = i->GetLeft();
      box.Y = i->GetTop() - TopMbp(r) + gap * 0.5f;
      box.Height = i->GetHeight() - gap + r->TopOutline() + r->BottomOutline();
      open.push_back(TOpen{i, box, moves[k]});
    } else if (kind == lbkEnd && !open.empty()) {
      TOpen o = open.back();
      open.pop_back();
      o.Box.Width = i->GetRight() - o.Box.X;
      addBox(o);
    }
  }
  // Boxes still open close at the right edge of the line's last item, taken before it moves.
  const float right = FItems.empty() ? FLeft : FItems.back()->GetRight();
  // Relative offsets of the content: a text run moves with the inline boxes around it (its own style only
  // repeats its parent's, which is either one of those boxes or the block holding the lines, already
  // moved); an atomic box also by its own offset. The line has just set every item's position, so the
  // offsets are added afresh.
  for (size_t k = 0; k < FItems.size(); ++k) {
    TLumoraLineBoxItem& it = *FItems[k];
    if (it.GetKind() != lbkContent) continue;
    TLumoraRenderItem* r = it.Item();
    it.GetPosition().X += moves[k].X;
    it.GetPosition().Y += moves[k].Y;
    if (IsAtomic(r)) {
      r->ReapplyRelativeShift(Constraints);
    }
  }
  if (!open.empty()) {
    TLumoraLineBoxItems continues;
    for (TOpen& o : open) {
      o.Box.Width = right - o.Box.X;
      addBox(o);
      continues.push_back(std::make_unique<TLumoraLbiContinue>(o.Marker->Item()));
    }
    // Outermost first, in front of what the trailing-space step carried.
    for (auto& c : carried) continues.push_back(std::move(c));
    carried = std::move(continues);
  }
  return carried;
}

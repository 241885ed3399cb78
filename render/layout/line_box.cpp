// Line boxes and their items.
#include "render/layout/line_box.h"

#include "render/css/css_properties.h"
#include "render/css/string_id.h"
#include "render/layout/render_item.h"
#include "render/layout/room_probe.h"

#include <algorithm>
#include <cmath>

namespace {

// The values are compared directly with the bytes the computed style stores in VerticalAlign,
// TextAlign and the line's white-space argument, so their order has to stay in step with the
// numbering used there.
enum : uint8_t { vaBaseline = 0, vaSub, vaSuper, vaTop, vaTextTop, vaMiddle, vaBottom, vaTextBottom };
enum : uint8_t { taLeft = 0, taRight, taCenter, taJustify, taWebkitCenter, taWebkitLeft, taWebkitRight };
enum : uint8_t { wsNormal = 0, wsNowrap, wsPre, wsPreLine, wsPreWrap };

// Distance from the item's outer margin edge to the position it stores. Place adds it, and GetLeft
// and GetTop take it off again.
float LeftMbp(const TLumoraRenderItem* I) { return I->LeftOutline(); }
float RightMbp(const TLumoraRenderItem* I) { return I->RightOutline(); }
float TopMbp(const TLumoraRenderItem* I) { return I->TopOutline(); }

bool IsBreakItem(const TLumoraLineBoxItem& I) {
  return I.GetKind() == lbkContent && I.Item()->Element() && I.Item()->Element()->IsBreak();
}
bool IsCollapsibleSpaceItem(const TLumoraLineBoxItem& I) {
  return I.GetKind() == lbkContent && I.Item()->Element() && I.Item()->Element()->IsCollapsibleSpace();
}
// An atomic item is aligned by its margin box and can make the line taller than its line height.
// Inline boxes and text runs are aligned by font metrics instead.
bool IsAtomic(const TLumoraRenderItem* R) {
  const uint8_t d = R->Css().Display;
  return d != ldInline && d != ldInlineText;
}

using TVaContext = TLumoraLineFinishBuffers::TVaContext;

// Y grows downwards, so lowering adds and raising subtracts. For text-top, with a baseline of 100,
// a parent of height 20 and descent 5, and a box of height 10 and descent 2, the result is 100 -
// 15 + 8 = 93, which puts both tops at 85. Top and bottom alignment depend on the finished line
// height; Finish handles them before calling this for an inline box, and here they would fall
// through to the plain baseline.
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

// Union of the vertical extents of a group of items. The first item sets both edges instead of
// being merged with the initial zeros, as a group lying wholly above the baseline would otherwise
// be stretched down to it.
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

TLumoraLineBoxItem::TLumoraLineBoxItem(TLumoraRenderItem* Item, int32_t Kind) : FItem(Item), FKind(Kind) {
  // A content item uses the render item's own geometry; a marker needs a box of its own, because
  // one inline box can have markers on several lines. A continuation marker gets zero width: the
  // opening edge was already counted on the line where the box started.
  if (Kind == lbkContent) return;
  FBox.Width = Kind == lbkStart ? LeftMbp(Item) : Kind == lbkEnd ? RightMbp(Item) : 0;
  FBox.Height = Item->Css().FontMetrics.Height;
}

// For content this is the render item's own position, so writing through the reference moves the
// item itself. For a marker it is the box held in this object, and a copy of the marker does not
// follow.
TLumoraPosition& TLumoraLineBoxItem::GetPosition() { return FKind == lbkContent ? FItem->Position() : FBox; }

// X and Y are the outer top left corner. An opening marker stores the point after its edge: placed
// at 100 with a left outline of 5 it keeps X = 105, from which GetLeft returns 100 and GetRight
// 105. Changing one of the three means changing the others.
void TLumoraLineBoxItem::Place(float X, float Y) {
  switch (FKind) {
    case lbkContent:
      FItem->Position().X = X + LeftMbp(FItem);
      FItem->Position().Y = Y + TopMbp(FItem);
      break;
    case lbkStart:
      FBox.X = X + LeftMbp(FItem);
      FBox.Y = Y;
      break;
    default:
      FBox.X = X;
      FBox.Y = Y;
      break;
  }
}

float TLumoraLineBoxItem::GetWidth() const {
  return FKind == lbkContent ? FItem->MarginBoxWidth() : FBox.Width;
}
float TLumoraLineBoxItem::GetHeight() const {
  return FKind == lbkContent ? FItem->MarginBoxHeight() : FBox.Height;
}
float TLumoraLineBoxItem::GetTop() const {
  return FKind == lbkContent ? FItem->Pos().Y - TopMbp(FItem) : FBox.Y;
}

float TLumoraLineBoxItem::GetLeft() const {
  switch (FKind) {
    case lbkContent:
      return FItem->Pos().X - LeftMbp(FItem);
    case lbkStart:
      return FBox.X - LeftMbp(FItem);
    default:
      return FBox.X;
  }
}

float TLumoraLineBoxItem::GetRight() const {
  switch (FKind) {
    case lbkContent:
      return GetLeft() + GetWidth();
    case lbkEnd:
      return FBox.X + FBox.Width;
    default:
      return FBox.X;
  }
}

void TLumoraLineBoxItem::ShiftY(float DY) {
  if (FKind == lbkContent)
    FItem->ShiftY(DY);
  else if (FKind != lbkEnd)
    FBox.Y += DY;
}

float TLumoraLineBoxItem::GetLayoutWidth() const {
  return FKind == lbkContent ? FItem->GetLayoutWidth() : FBox.Width;
}

// ---- The line

TLumoraLineBox::TLumoraLineBox(TLumoraLineBoxItems& Storage, const TLumoraLineStyle& Style, float Top,
                               float Left, float Right)
    : FAll(&Storage), FStyle(&Style), FFirst(Storage.size()), FTop(Top), FLeft(Left), FRight(Right) {}

// Summed in double so that rounding to float happens once, not at every item.
float TLumoraLineBox::GetLayoutWidthSum() const {
  double w = 0;
  for (const TLumoraLineBoxItem& i : Items()) w += i.GetLayoutWidth();
  return static_cast<float>(w);
}

// Inline box markers, skipped items and line breaks don't count as content, so a line holding just
// the padding of an inline box is still empty. AddItem relies on this to drop leading spaces, and
// Finish to choose the height of an empty line.
bool TLumoraLineBox::IsEmpty() const {
  for (const TLumoraLineBoxItem& i : Items())
    if (i.GetKind() == lbkContent && !i.Item()->Skip() && !IsBreakItem(i)) return false;
  return true;
}

// Unlike IsEmpty, this needs at least one break: a line with no items at all gives false.
bool TLumoraLineBox::HasOnlyBreaks() const {
  bool brk = false;
  for (const TLumoraLineBoxItem& i : Items()) {
    if (i.GetKind() != lbkContent) continue;
    if (IsBreakItem(i))
      brk = true;
    else if (!i.Item()->Skip())
      return false;
  }
  return brk;
}

const TLumoraLineBoxItem* TLumoraLineBox::FirstContentItem() const {
  for (const TLumoraLineBoxItem& i : Items())
    if (i.GetKind() == lbkContent) return &i;
  return nullptr;
}

const TLumoraLineBoxItem* TLumoraLineBox::LastContentItem() const {
  for (size_t i = Count(); i-- > 0;)
    if (At(i).GetKind() == lbkContent) return &At(i);
  return nullptr;
}

// Inline box ends among the trailing spaces are passed over and keep their width. With a width of
// 100 that ends in a space of 4 and a closing edge of 3, the result is 96.
float TLumoraLineBox::GetUsedWidthWithoutTrailingSpaces() const {
  float width = FWidth;
  for (size_t i = Count(); i-- > 0;) {
    const TLumoraLineBoxItem& it = At(i);
    if (it.GetKind() != lbkContent) continue;
    if (!IsCollapsibleSpaceItem(it)) break;
    width -= it.GetWidth();
  }
  return width;
}

// Looks through markers, so a space that follows the opening or closing of an inline box still
// collapses with the one before that marker.
bool TLumoraLineBox::EndsWithSpaceOrBreak() const {
  const TLumoraLineBoxItem* last = LastContentItem();
  return last && (IsCollapsibleSpaceItem(*last) || IsBreakItem(*last));
}

bool TLumoraLineBox::EndsWithPlainBreak() const {
  const TLumoraLineBoxItem* last = LastContentItem();
  return last && IsBreakItem(*last) && last->Item()->Css().Clear == ecNone;
}

// Appends without testing the width; callers ask CanAdd first. The skip flag is cleared up front
// because an item left out earlier, by this method or by LeaveOut, may be added again. A
// collapsible space at the start of the line, or after another space or a break, is marked skipped
// and not stored.
void TLumoraLineBox::AddItem(const TLumoraLineBoxItem& Item) {
  Item.Item()->SetSkip(false);
  if (IsCollapsibleSpaceItem(Item) && (IsEmpty() || EndsWithSpaceOrBreak())) {
    Item.Item()->SetSkip(true);
    return;
  }
  // The line's items run from FFirst to the end of storage shared with the other lines, so items
  // can be appended to the last line only. The stored copy is the one to place, since a marker's
  // box lives in the copy.
  FAll->push_back(Item);
  TLumoraLineBoxItem& added = FAll->back();
  added.Place(FLeft + FWidth, FTop);
  FWidth += added.GetWidth();
  FHeight = std::max(FHeight, added.Item()->MarginBoxHeight());
}

// Allows half a pixel for rounding: with 100 of room and 60 used, an item of 40.4 fits and one of
// 40.6 does not. The probe is given the same two numbers that are compared, so keep them in step.
bool TLumoraLineBox::HasRoomFor(float Width) const {
  const float room = GetRoom() + 0.5f;
  NoteRoomTest(room, FWidth + Width);
  return room >= FWidth + Width;
}

// The order of the tests matters. Markers are accepted whatever their width, and a break with
// clear is refused even on an empty line. The first content item is taken before any width test,
// so an item wider than the line still finds a place instead of being refused by one line after
// another. After a plain break no further content is accepted.
bool TLumoraLineBox::CanAdd(const TLumoraLineBoxItem& Item, uint8_t WhiteSpace) const {
  const TLumoraElement* e = Item.Item()->Element();
  if (!e || !e->IsInlineLevel()) return false;
  if (Item.GetKind() != lbkContent) return true;
  if (IsBreakItem(Item) && Item.Item()->Css().Clear != ecNone) return false;
  if (!FirstContentItem()) return true;
  if (EndsWithPlainBreak()) return false;
  if (IsBreakItem(Item)) return true;
  if (WhiteSpace == wsNowrap || WhiteSpace == wsPre) return true;
  // A space stays at the end of the line it follows, past the edge and after content that already runs past
  // it: a preserved one (pre-wrap) hangs there, and where white space collapses the line's end takes it off
  // when the line is finished. Starting the next line with it would leave a line break that follows it alone
  // on a line of its own.
  if (e->IsSpace()) return true;
  return HasRoomFor(Item.GetWidth());
}

// Returns false when nothing on the line is glued to Item, so the line can simply break before it.
// True has two meanings: either the glued run was moved to Moved, or Moved is unchanged because
// the run has no usable break before it. For "foo", a space, "bar" and an incoming item that joins
// "bar", the walk stops at the space and just "bar" moves.
bool TLumoraLineBox::FindBreak(const TLumoraLineBoxItem& Item, TLumoraLineBoxItems& Moved) {
  if (Item.GetKind() != lbkContent) return false;
  const TLumoraElement* later = Item.Item()->Element();
  size_t runStart = Count();  // the first item of the glued run on the line
  bool stoppedAtBreak = false;
  bool passedContent = false;
  for (size_t i = Count(); i-- > FNoBreakBefore;) {
    const TLumoraLineBoxItem& it = At(i);
    if (it.GetKind() != lbkContent) {
      // A wbr marker is a break opportunity although it isn't content; other markers are
      // transparent to the search.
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
  // Moving a run with no content before it would leave a line without content and gain no room, so
  // such a run stays where it is.
  for (size_t i = 0; i < runStart; ++i)
    if (At(i).GetKind() == lbkContent) onlyMarkersBefore = false;
  if (!stoppedAtBreak || onlyMarkersBefore) {
    // Remembers that the items up to here offer no break, so the next search stops at this index
    // instead of walking the same run again. It is reset once items are moved away, because the
    // index could then lie past the end of the line.
    FNoBreakBefore = Count();
    return true;
  }
  // The inline boxes that open right before the run move with it.
  while (runStart > 0 && At(runStart - 1).GetKind() == lbkStart &&
         !(At(runStart - 1).Item()->Element() && At(runStart - 1).Item()->Element()->GetTagId() == lsid_wbr))
    --runStart;
  MoveItemsFrom(runStart, Moved);
  FNoBreakBefore = 0;
  return true;
}

// Appends the items to List in line order and cuts them off the shared storage up to its very end,
// so this must be the last line. Their positions are left as they were and are set again when a
// line adds them. An Index at or past the end moves nothing.
void TLumoraLineBox::MoveItemsFrom(size_t Index, TLumoraLineBoxItems& List) {
  for (size_t i = Index; i < Count(); ++i) {
    FWidth -= At(i).GetWidth();
    List.push_back(At(i));
  }
  FAll->erase(FAll->begin() + static_cast<ptrdiff_t>(FFirst + std::min(Index, Count())), FAll->end());
}

// Lays the items out again from the new left edge, recomputing the width on the way. No item is
// tested against the right edge.
void TLumoraLineBox::Relocate(float Top, float Left, float Right) {
  FTop = Top;
  FLeft = Left;
  FRight = Right;
  FWidth = 0;
  for (TLumoraLineBoxItem& i : Items()) {
    i.Place(FLeft + FWidth, FTop);
    FWidth += i.GetWidth();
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
  for (size_t i = 1; i < Count(); ++i) {
    TLumoraLineBoxItem& it = At(i);
    if (it.Item()->Skip()) continue;
    NoteRoomTest(FRight + 0.5f - FLeft, FWidth + it.GetWidth());
    if (FRight + 0.5f >= FLeft + FWidth + it.GetWidth()) {
      it.GetPosition().X += dx;
      FWidth += it.GetWidth();
    } else {
      MoveItemsFrom(i, Moved);
      break;
    }
  }
}

// Takes one item out and closes the gap: later items slide left by its width, so with a space of 4
// removed, the closing marker after it moves back by 4. The erase comes last because it
// invalidates the reference to the item and shifts the indexes after it.
void TLumoraLineBox::LeaveOut(size_t I) {
  TLumoraLineBoxItem& it = At(I);
  it.Item()->SetSkip(true);
  const float w = it.GetWidth();
  FWidth -= w;
  for (size_t k = I + 1; k < Count(); ++k) At(k).GetPosition().X -= w;
  FAll->erase(FAll->begin() + static_cast<ptrdiff_t>(FFirst + I));
}

// Works in a fixed order: trailing white space, horizontal alignment, a first vertical pass
// against a baseline at 0, the line's height and baseline, a second pass with the final positions,
// then the fragment boxes and relative offsets. Each stage reads what the one before it wrote.
// Inline boxes still open at the end are appended to Carried for the next line. The buffers are
// reset before use and carry nothing from one line to the next.
void TLumoraLineBox::Finish(bool Last, const TLumoraBlockConstraints& Constraints,
                            TLumoraLineBoxItems& Carried, TLumoraLineFinishBuffers& Buffers) {
  FFinished = true;
  // Carried may already hold entries from elsewhere; the reordering at the end must touch only
  // those added from this index on.
  const size_t carriedFrom = Carried.size();
  // Whether a forced break ends the line has to be settled now, as the trailing white space step
  // below removes the break items.
  bool noJustify = Last || FEndsWithClearedBreak;
  if (FStyle->TextAlign == taJustify && !noJustify)
    for (const TLumoraLineBoxItem& i : Items())
      if (IsBreakItem(i) && i.Item()->Css().Clear == ecNone) noJustify = true;
  // Trailing white space: the line breaks and the collapsible spaces at its end go, also those inside inline
  // boxes that end there (the boxes' ends move back over them); inline boxes that start at the very end start
  // the next line instead.
  if (!Last) {
    // Walking backwards keeps the remaining indexes valid while items are removed. Closing markers
    // are stepped over; the first other item that can't be removed ends the walk.
    for (size_t i = Count(); i-- > 0;) {
      TLumoraLineBoxItem& it = At(i);
      if (it.GetKind() == lbkContent && (IsBreakItem(it) || IsCollapsibleSpaceItem(it))) {
        LeaveOut(i);
      } else if (it.GetKind() == lbkStart && i + 1 == Count()) {
        FWidth -= it.GetWidth();
        Carried.push_back(it);
        FAll->pop_back();
      } else if (it.GetKind() != lbkEnd) {
        break;
      }
    }
  } else {
    // On the last line only collapsible spaces go. Breaks stay, and so do opening markers, because
    // no next line would receive them.
    for (size_t i = Count(); i-- > 0;) {
      TLumoraLineBoxItem& it = At(i);
      if (it.GetKind() != lbkContent) continue;
      if (!IsCollapsibleSpaceItem(it)) break;
      LeaveOut(i);
    }
  }
  // FBaseline is the distance from the line's bottom up to its baseline, hence the strut's descent
  // here. The early return skips alignment and fragment boxes, and carries no continuation
  // markers. When empty lines collapse, the height is zero unless a break on the line supplies its
  // own line height.
  if (IsEmpty()) {
    FHeight = FStyle->LineHeightPx;
    FBaseline = FStyle->Strut.Descent;
    if (FStyle->EmptyLinesCollapse) {
      FHeight = FBaseline = 0;
      for (const TLumoraLineBoxItem& i : Items())
        if (IsBreakItem(i)) {
          FHeight = i.Item()->Css().LineHeightPx;
          FBaseline = i.Item()->Css().FontMetrics.Descent;
          break;
        }
    }
    return;
  }
  // From here on, pointers into this span are kept in the alignment contexts and the open boxes.
  // The line's storage must not grow or shrink until the method returns, and Carried has to be a
  // different list.
  const std::span<TLumoraLineBoxItem> items = Items();
  // Horizontal alignment.
  const float avail = FRight - FLeft, used = FWidth;
  float offset = 0, extra = 0;
  switch (FStyle->TextAlign) {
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
        // A line that would need stretching by more than a quarter of its content stays
        // unjustified: 200 used of 240 is spread out (40 against a limit of 50), 200 of 300 is
        // not.
        if (extra > used * 0.25f) extra = 0;
      }
      break;
    default:
      break;
  }
  // The extra width is shared between all neighbouring items, markers and spaces included. Five
  // items and 40 extra give gaps of 10. The running sum is truncated to whole pixels, not each
  // gap, so rounding errors don't pile up.
  const float gap = items.size() > 1 ? extra / static_cast<float>(items.size() - 1) : 0;
  // First pass: widths, justification, vertical placement against a baseline at 0.
  FContentWidth = 0;
  float acc = 0;
  const bool moveLastToEdge = (FStyle->TextAlign == taRight && offset != 0) || extra != 0;
  const bool alignAll = FStyle->TextAlign == taCenter || FStyle->TextAlign == taWebkitCenter ||
                        FStyle->TextAlign == taWebkitRight;
  std::vector<TVaContext>& stack = Buffers.Stack;
  stack.clear();
  TVaContext cur;
  cur.LineHeightPx = FStyle->LineHeightPx;
  cur.FontMetrics = FStyle->Strut;
  TLineExtent normal, topExt, bottomExt, atomic;
  bool holdsText = false;
  // A keyword line height contributes no number. If neither the block nor any inline item gives
  // one, the height comes from the extents of the items instead.
  float lh = FStyle->LineHeight.IsKeyword() ? 0 : FStyle->LineHeightPx;
  bool anyLineHeight = !FStyle->LineHeight.IsKeyword();
  std::vector<uint8_t>& topBottom = Buffers.TopBottom;
  topBottom.assign(items.size(), 0);
  std::vector<TLumoraLineFinishBuffers::TExtent>& extents = Buffers.Extents;
  extents.assign(items.size(), {});
  for (size_t i = 0; i < items.size(); ++i) {
    TLumoraLineBoxItem& it = items[i];
    TLumoraRenderItem* r = it.Item();
    FContentWidth += it.GetItemWidth() > 0 ? it.GetItemWidth() : 0;
    if (i > 0 && gap != 0) {
      acc += i + 1 == items.size() ? gap + 0.99f : gap;
      it.GetPosition().X += std::trunc(acc);
    }
    if (i + 1 == items.size() && moveLastToEdge) {
      // The last item's outer edge goes to the line's right edge: a content item's margin box, or the end of
      // an inline box's closing padding, border and margin.
      it.GetPosition().X += FRight - it.GetRight();
    } else if ((FStyle->TextAlign == taRight && offset != 0) || alignAll) {
      it.GetPosition().X += offset;
    }
    const TLumoraCssProperties& css = r->Css();
    const int32_t kind = it.GetKind();
    if (kind == lbkStart || kind == lbkContinue) {
      stack.push_back(cur);
      TVaContext next;
      next.LineHeightPx = css.LineHeightPx;
      next.FontMetrics = css.FontMetrics;
      // Descendants inherit the nearest enclosing box aligned to the line's top or bottom, so the
      // whole subtree can be placed with that box later.
      next.Item = cur.Item;
      if (css.VerticalAlign == vaTop || css.VerticalAlign == vaBottom) {
        // The line's height isn't known yet, so a box aligned to the top or bottom is laid out
        // around a zero baseline of its own. The second pass moves it into place.
        next.Baseline = 0;
        next.Item = &it;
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
          // A provisional position that serves to measure the extent; the second pass overwrites
          // it.
          it.GetPosition().Y = -r->GetLastBaseline() + TopMbp(r);
          break;
        case vaTextTop:
          it.GetPosition().Y = cur.Baseline - p.Ascent + TopMbp(r);
          break;
        case vaMiddle: {
          // The box is centred half an x-height above the parent's baseline. With a baseline of 0,
          // an x-height of 8 and a margin box 40 high, the centre is -4 and the box spans -24 to
          // 16. Replaced elements centre their border box, so uneven margins don't shift them.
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
      // Collects how far the content of this top or bottom aligned box reaches around its own
      // baseline. The pointer difference gives the box's index among the line's items.
      TLumoraLineBoxItem* box = cur.Item;
      TLumoraLineFinishBuffers::TExtent& extent = extents[static_cast<size_t>(box - items.data())];
      extent.Top = std::min(extent.Top, it.GetTop());
      extent.Bottom = std::max(extent.Bottom, it.GetBottom());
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
    if (normal.Count > 0 && (holdsText || !FStyle->EmptyLinesCollapse)) {
      // Leading is split evenly above and below the text, and is negative when the line height is
      // smaller than the text. With lh 24 and text from -12 to 4, half is 4, the baseline lies 16
      // below the line's top (shift) and 8 above its bottom.
      const float half = (lh - normal.Height()) * 0.5f;
      shift = std::fabs(normal.Top) + half;
      FBaseline = normal.Bottom + half;
      if (atomic.Count > 0) {
        // Atomic items enlarge the line only where they pass the text's leading. Continuing the
        // numbers above, an item reaching -30 adds 30 - 16 = 14 above, and one reaching down to 10
        // adds 10 - 8 = 2 below.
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
      if (FStyle->EmptyLinesCollapse) {
        shift = std::fabs(atomic.Top);
        FBaseline = atomic.Bottom;
      } else {
        // Without text the strut still takes part. With lh 24, a strut of ascent 12, descent 4 and
        // height 16, and an item from -30 to 0, shift is 30, FBaseline is 8 and the line is 38
        // high.
        const float half = (lh - FStyle->Strut.Height) * 0.5f;
        shift = std::max(std::fabs(atomic.Top), half + FStyle->Strut.Ascent);
        FBaseline = std::max(atomic.Bottom, half + FStyle->Strut.Descent);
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
  } else if (FStyle->EmptyLinesCollapse && !holdsText && atomic.Count > 0) {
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
    // A bottom aligned item taller than the rest pushes the baseline down. With text from -12 to 4
    // and such an item 30 high, shift is 26 and FBaseline 4, which add up to the height of 30.
    shift = -std::min(normal.Top, normal.Bottom - bottomExt.Height());
    FBaseline = normal.Bottom;
  }
  // Second pass: vertical placement within the line. Beside it, the relative offset every item moves by:
  // the offsets of the inline boxes around it, plus its own for an inline box or an atomic item.
  using TOffset = TLumoraLineFinishBuffers::TOffset;
  std::vector<TOffset>& moves = Buffers.Moves;
  moves.assign(items.size(), TOffset{});
  stack.clear();
  cur = TVaContext{};
  cur.FontMetrics = FStyle->Strut;
  for (size_t i = 0; i < items.size(); ++i) {
    TLumoraLineBoxItem& it = items[i];
    TLumoraRenderItem* r = it.Item();
    const int32_t kind = it.GetKind();
    if (kind == lbkStart || kind == lbkContinue) {
      stack.push_back(cur);
      // Copying the enclosing context makes relative offsets add up through nested boxes; the
      // closing marker restores the outer sum.
      TVaContext next = cur;
      next.FontMetrics = r->Css().FontMetrics;
      float dx, dy;
      r->GetRelativeOffsets(Constraints, dx, dy);
      next.MoveX += dx;
      next.MoveY += dy;
      if (topBottom[i] == 1) {
        next.Item = &it;
        // Puts the highest content of the box at the line's top: an extent starting at -12 gives a
        // baseline 12 below FTop. The bottom case does the same with the lowest content and the
        // line's bottom.
        next.Baseline = FTop - extents[i].Top;
      } else if (topBottom[i] == 2) {
        next.Item = &it;
        next.Baseline = FTop + FHeight - extents[i].Bottom;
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
      // Shift is the distance from the line's top to its baseline, which turns positions around a
      // baseline of 0 into final ones.
      it.GetPosition().Y += FTop + shift;
    }
    // The context is popped after the closing marker is handled, so that marker still gets the
    // offset of the box it closes.
    if (kind == lbkEnd && !stack.empty()) {
      cur = stack.back();
      stack.pop_back();
    }
  }
  // Fragment boxes of inline boxes, measured where the items stand before the relative offsets, then moved
  // by their box's offset.
  using TOpen = TLumoraLineFinishBuffers::TOpen;
  std::vector<TOpen>& open = Buffers.Open;
  open.clear();
  auto addBox = [](TOpen& O) {
    O.Box.X += O.Move.X;
    O.Box.Y += O.Move.Y;
    O.Marker->Item()->AddBox(O.Box);
  };
  for (size_t k = 0; k < items.size(); ++k) {
    TLumoraLineBoxItem* i = &items[k];
    const int32_t kind = i->GetKind();
    TLumoraRenderItem* r = i->Item();
    // Fragments are cleared only where the box opens. Doing it at a continuation marker would drop
    // the boxes recorded for earlier lines.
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
      // The width must be set before addBox, which shifts the left edge by the relative offset
      // while the right edge used here is measured without it.
      o.Box.Width = i->GetRight() - o.Box.X;
      addBox(o);
    }
  }
  // Boxes still open close at the right edge of the line's last item, taken before it moves.
  const float right = items.empty() ? FLeft : items.back().GetRight();
  // Relative offsets of the content: a text run moves with the inline boxes around it (its own style only
  // repeats its parent's, which is either one of those boxes or the block holding the lines, already
  // moved); an atomic box also by its own offset. The line has just set every item's position, so the
  // offsets are added afresh.
  for (size_t k = 0; k < items.size(); ++k) {
    TLumoraLineBoxItem& it = items[k];
    if (it.GetKind() != lbkContent) continue;
    TLumoraRenderItem* r = it.Item();
    it.GetPosition().X += moves[k].X;
    it.GetPosition().Y += moves[k].Y;
    if (IsAtomic(r)) {
      r->ReapplyRelativeShift(Constraints);
    }
  }
  if (!open.empty()) {
    // Counted before the continuation markers are appended, as it marks where the rotation splits
    // the list. A trailing opening marker S followed by continuations C1 and C2 becomes C1, C2, S,
    // so the next line reopens the outer boxes before S starts inside them.
    const size_t trailing = Carried.size() - carriedFrom;
    for (TOpen& o : open) {
      o.Box.Width = right - o.Box.X;
      addBox(o);
      Carried.emplace_back(o.Marker->Item(), lbkContinue);
    }
    // Outermost first, in front of what the trailing-space step carried.
    std::rotate(Carried.begin() + static_cast<ptrdiff_t>(carriedFrom),
                Carried.begin() + static_cast<ptrdiff_t>(carriedFrom + trailing), Carried.end());
  }
}

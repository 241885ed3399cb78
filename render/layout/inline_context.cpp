// Inline formatting context layout.
#include "render/layout/inline_context.h"

#include "render/css/css_properties.h"
#include "render/dom/document_base.h"
#include "render/layout/formatting_context.h"
#include "render/layout/room_probe.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

// The working storage of one inline layout: the lines, the items of all of them (each line owns the tail
// from its first item on; see TLumoraLineBox), the items a line gave up and that are being added again
// (stacked: every step that appends some takes them off before it returns), and Finish's buffers.
struct TLumoraInlineLayoutBuffers {
  TLumoraLineBoxItems Items;
  std::vector<TLumoraLineBox> Lines;
  TLumoraLineBoxItems Pending;
  TLumoraLineFinishBuffers Finish;
  TLumoraLineStyle Style;
  // Floats met on a line they do not fit beside: each goes below its line once the line is finished.
  std::vector<TLumoraLineFloat> DeferredFloats;
  // Floats placed at the top of a line beside the content it already held.
  std::vector<TLumoraLineFloat> LineFloats;
};

std::unique_ptr<TLumoraRenderBlock> MakeInlineContext(TLumoraElement* Element) {
  return std::make_unique<TLumoraRenderInlineContext>(Element);
}

TLumoraRenderInlineContext::~TLumoraRenderInlineContext() = default;

std::unique_ptr<TLumoraRenderItem> TLumoraRenderInlineContext::Clone() const {
  return std::make_unique<TLumoraRenderInlineContext>(FElement);
}

namespace {

enum : int32_t { weLeaf = 0, weOpen = 1, weClose = 2 };

// Buffers grown past this many items (or a quarter as many lines) are freed after the layout rather than
// kept: a kept set takes at most about 200 KB, and a few KB for ordinary pages.
constexpr size_t kKeptBufferItems = 2048;

// Inline layouts nest this deep (an inline-block among lines, a measurement inside one) with buffers kept
// for each depth; deeper ones use buffers of their own, freed when they end.
constexpr size_t kKeptBufferDepth = 4;

// The buffers kept for the next inline layouts of this thread, one set for each depth of nesting, so that
// laying out a line allocates nothing once they have grown.
struct TSpareBuffers {
  std::vector<std::unique_ptr<TLumoraInlineLayoutBuffers>> Sets;
  size_t Depth = 0;  // how many sets are lent
};
TSpareBuffers& SpareBuffers() {
  thread_local TSpareBuffers Spare;
  return Spare;
}

// Lends the set of its depth to one layout and points the context at it; takes it back emptied, even when
// the layout throws. The buffers stay where they are: lending them moves no vector.
class TBuffersLease {
 public:
  explicit TBuffersLease(TLumoraInlineLayoutBuffers*& Owner) : FOwner(Owner) {
    TSpareBuffers& spare = SpareBuffers();
    if (spare.Depth < kKeptBufferDepth) {
      if (spare.Sets.size() <= spare.Depth)
        spare.Sets.push_back(std::make_unique<TLumoraInlineLayoutBuffers>());
      FBuffers = spare.Sets[spare.Depth].get();
    } else {
      FOwn.emplace();
      FBuffers = &*FOwn;
    }
    ++spare.Depth;
    FOwner = FBuffers;
  }
  TBuffersLease(const TBuffersLease&) = delete;
  TBuffersLease& operator=(const TBuffersLease&) = delete;
  ~TBuffersLease() {
    FOwner = nullptr;
    --SpareBuffers().Depth;
    if (FOwn) return;
    TLumoraInlineLayoutBuffers& buffers = *FBuffers;
    buffers.Lines.clear();
    buffers.Items.clear();
    buffers.Pending.clear();
    buffers.DeferredFloats.clear();
    buffers.LineFloats.clear();
    if (buffers.Items.capacity() > kKeptBufferItems || buffers.Lines.capacity() > kKeptBufferItems / 4)
      buffers = TLumoraInlineLayoutBuffers{};
  }

 private:
  TLumoraInlineLayoutBuffers*& FOwner;
  TLumoraInlineLayoutBuffers* FBuffers = nullptr;  // the set lent, or FOwn
  std::optional<TLumoraInlineLayoutBuffers> FOwn;  // past the kept depths
};

// Visits the inline content of Item in order: inline boxes (display inline, not floated) are descended
// into with open and close events; atomic inline-level boxes, text runs and floats are leaves.
template <typename F>
void WalkInline(TLumoraRenderItem* Item, F&& Visit) {
  for (size_t i = 0; i < Item->ChildCount(); ++i) {
    TLumoraRenderItem* c = Item->Child(i);
    const TLumoraCssProperties& css = c->Css();
    if (css.Float != efNone) {
      Visit(c, weLeaf);
    } else if (css.Display == ldInline) {
      Visit(c, weOpen);
      WalkInline(c, Visit);
      Visit(c, weClose);
    } else if (css.Display == ldInlineBlock || css.Display == ldInlineTable || css.Display == ldInlineText ||
               css.Display == ldInlineFlex || css.Display == ldInlineGrid) {
      Visit(c, weLeaf);
    }
  }
}

}  // namespace

float TLumoraRenderInlineContext::LineBand() const { return std::max(0.0f, FBuffers->Style.LineHeightPx); }

float TLumoraRenderInlineContext::FirstLineIndent() const {
  const TLumoraCssProperties& css = Css();
  float indent = 0;
  if (css.ListStyleType != 0 && css.ListStylePosition == 0) indent += css.GetFontSize();
  const float ti = css.TextIndent.CalcPercent(FConstraints.Width.Value);
  if (ti != 0) indent += ti;
  return indent;
}

float TLumoraRenderInlineContext::LayoutContent(float, float, bool,
                                                const TLumoraBlockConstraints& Constraints,
                                                TLumoraFormattingContext* Context) {
  TBuffersLease lease(FBuffers);
  std::vector<TLumoraLineBox>& lines = FBuffers->Lines;
  FLineCount = 0;
  FMaxWidth = 0;
  const TLumoraCssProperties& css = Css();
  const TLumoraElement* parent = FElement->GetParent();
  const bool cell = css.Display == ldTableCell || (parent && parent->GetComputedCss().Display == ldTableCell);
  TLumoraDocumentBase* doc = FElement->GetDocument();
  FEmptyLinesCollapse = cell && doc && doc->Mode() != qmNoQuirks;
  const uint8_t ws = css.WhiteSpace;
  FCollapseSpace = ws == 0 || ws == 1 || ws == 3;
  FSkipSpace = FCollapseSpace;
  FConstraints = Constraints;
  FContext = Context;
  FBuffers->Style =
      TLumoraLineStyle{css.LineHeight, css.LineHeightPx, css.FontMetrics, css.TextAlign, FEmptyLinesCollapse};
  // Each step of the walk adds at most one item, and lines add a continuation for each inline box that
  // goes on: room for all of them up front, so that a long paragraph's items are not copied (and held
  // twice) each time the vector grows.
  size_t steps = 0, boxes = 0;
  WalkInline(this, [&](TLumoraRenderItem*, int32_t Event) {
    ++steps;
    boxes += Event == weOpen;
  });
  FBuffers->Items.reserve(steps + (boxes > 0 ? steps / 8 : 0));
  WalkInline(this, [&](TLumoraRenderItem* Item, int32_t Event) {
    if (Event == weLeaf) {
      const TLumoraElement* e = Item->Element();
      if (FCollapseSpace) {
        if (e->IsCollapsibleSpace()) {
          if (FSkipSpace) {
            Item->SetSkip(true);
            return;
          }
          FSkipSpace = true;
        } else {
          FSkipSpace = e->IsBreak();
        }
      }
      AddItem(TLumoraLineBoxItem(Item), false);
    } else if (Event == weOpen) {
      Item->ClearBoxes();
      AddItem(TLumoraLineBoxItem(Item, lbkStart), false);
    } else {
      AddItem(TLumoraLineBoxItem(Item, lbkEnd), false);
    }
  });
  FinishLine(true);  // what the last line would carry on goes
  PlaceDeferredFloats(/*All=*/true);
  if (!lines.empty()) FPos.Height = lines.back().GetBottom();
  FContext = nullptr;
  // The items have their places: only the ends of the first and the last line are read from now on.
  FLineCount = lines.size();
  if (FLineCount > 0) {
    const TLumoraLineBox& first = lines.front();
    const TLumoraLineBox& last = lines.back();
    FFirstLine = TLineEnd{first.GetTop(), first.GetHeight(), first.GetBaseline()};
    FLastLine = TLineEnd{last.GetTop(), last.GetHeight(), last.GetBaseline()};
  }
  return FMaxWidth;
}

void TLumoraRenderInlineContext::AddItem(TLumoraLineBoxItem Item, bool StartLine) {
  std::vector<TLumoraLineBox>& lines = FBuffers->Lines;
  TLumoraRenderItem* r = Item.Item();
  const TLumoraCssProperties& css = r->Css();
  if (css.Display == ldNone) return;
  if (css.Float != efNone && Item.GetKind() == lbkContent) {
    float y = 0;
    if (!lines.empty()) {
      const TLumoraLineBox& line = lines.back();
      const std::span<const TLumoraLineBoxItem> held = line.Items();
      const TLumoraLineBoxItem* last = held.empty() ? nullptr : &held.back();
      const TLumoraLineFloat met{lines.size() - 1, r, line.GetUsedWidthWithoutTrailingSpaces(),
                                 last ? last->Item() : nullptr, last ? last->GetKind() : lbkContent};
      const auto& deferred = FBuffers->DeferredFloats;
      const bool waiting = !deferred.empty() && deferred.back().Line + 1 == lines.size();
      if (line.EndsWithPlainBreak() || waiting) {
        // After a line break the line is over, but its height is known only once it is finished (its
        // strut); after a float that waits, this one waits too, so the floats keep their order. Either way
        // the float goes to the line's bottom once the line is finished.
        FBuffers->DeferredFloats.push_back(met);
        return;
      } else if (line.GetUsedWidth() > 0) {
        if (!PlaceBesideLine(met, line.GetTop(), line.GetRoom())) {
          FBuffers->DeferredFloats.push_back(met);
          return;
        }
        ReflowAroundFloat(css.Float == efLeft ? 1 : 2, FConstraints, FContext);
        return;
      } else {
        y = line.GetTop();
      }
    }
    FMaxWidth = std::max(FMaxWidth, PlaceFloat(r, y, FConstraints, FContext));
    return;
  }
  const float renderWidth = FConstraints.RenderWidth.Value;
  TLumoraLineGeometry g;
  g.Top = lines.empty() ? 0 : lines.back().GetTop();
  g.StartTop = g.Top;
  FContext->GetLineEdges(g.Top, renderWidth, g.Left, g.Right, LineBand());
  if (Item.GetKind() == lbkContent) {
    const TLumoraElement* e = r->Element();
    if (e->IsAtomicInline()) {
      const float reported = r->PlaceShrinkToFit(g.Left, g.Top, g.Right, FConstraints, FContext);
      Item.SetItemWidth(reported);
    } else if (css.Display == ldInlineText) {
      TLumoraSize size;
      r->Element()->GetIntrinsicSize(size, g.Right);
      r->Position().Width = size.Width;
      r->Position().Height = size.Height;
      Item.SetItemWidth(size.Width);
    }
  }
  bool needNew = true;
  if (!StartLine && !lines.empty()) {
    TLumoraLineBox& line = lines.back();
    if (line.CanAdd(Item, Css().WhiteSpace)) {
      needNew = false;
      // A line that holds only the openings of inline boxes takes its first content as a new line would:
      // beside floats it moves down to where that fits.
      if (Item.GetKind() == lbkContent && !line.FirstContentItem() && !line.HasRoomFor(Item.GetWidth()))
        MoveLineDown(line, line.GetUsedWidth() + Item.GetWidth());
    } else {
      const size_t moved = FBuffers->Pending.size();
      if (line.FindBreak(Item, FBuffers->Pending)) {
        if (FBuffers->Pending.size() > moved) {
          TakeBackMovedFloats(moved);
          AddPending(moved, /*FirstStartsLine=*/true);
          AddItem(Item, false);
          return;
        }
        const float needed = line.GetUsedWidth() + Item.GetWidth();
        if (FConstraints.SizeMode & 4) {
          needNew = false;
        } else if (needed <= renderWidth && MoveLineDown(line, needed)) {
          needNew = false;
        }
      }
    }
    if (!needNew && r->Element()->EstablishesFormattingContext()) {
      NoteRoomTest(line.GetRoom(), Item.GetItemWidth());
      if (Item.GetItemWidth() > line.GetRoom()) needNew = true;
    }
  }
  // An atomic inline taller than what the line holds makes the line need its room beside the floats over
  // the item's height. Where a float below the line's top leaves too little, the line is taken as that tall:
  // it moves down to where what it holds fits over that height, and the item starts the next line unless it
  // fits there too.
  if (!needNew && !lines.empty() && Item.GetKind() == lbkContent && r->Element()->IsAtomicInline()) {
    TLumoraLineBox& line = lines.back();
    const float band = r->MarginBoxHeight();
    const auto fitsOverBand = [&] {
      float left, right;
      FContext->GetLineEdges(line.GetTop(), renderWidth, left, right, band);
      const float room = TLumoraLineBox::RoomBetween(left, right) + 0.5f;
      NoteRoomTest(room, line.GetUsedWidth() + Item.GetWidth());
      return room >= line.GetUsedWidth() + Item.GetWidth();
    };
    if (line.FirstContentItem() && band > std::max(LineBand(), line.GetHeight()) && !fitsOverBand()) {
      MoveLineDown(line, line.GetUsedWidthWithoutTrailingSpaces(), band);
      needNew = !fitsOverBand();
    }
  }
  if (needNew) {
    NewLine(Item, g);
  } else if (!lines.empty()) {
    g.Top = lines.back().GetTop();
    if (g.Top != g.StartTop) FContext->GetLineEdges(g.Top, renderWidth, g.Left, g.Right, LineBand());
  }
  lines.back().AddItem(Item);
}

void TLumoraRenderInlineContext::AddPending(size_t From, bool FirstStartsLine) {
  TLumoraLineBoxItems& pending = FBuffers->Pending;
  // Adding an item may append (and take off again) more pending items, so each is copied before it goes.
  const size_t end = pending.size();
  for (size_t k = From; k < end; ++k) AddItem(pending[k], FirstStartsLine && k == From);
  pending.erase(pending.begin() + static_cast<ptrdiff_t>(From), pending.end());
}

float TLumoraRenderInlineContext::NewLine(const TLumoraLineBoxItem& Item, TLumoraLineGeometry& G) {
  std::vector<TLumoraLineBox>& lines = FBuffers->Lines;
  TLumoraRenderItem* r = Item.Item();
  const TLumoraElement* e = r->Element();
  if (!lines.empty() && e->IsBreak() && r->Css().Clear != ecNone) lines.back().SetEndsWithClearedBreak();
  TLumoraLineBoxItems& pending = FBuffers->Pending;
  const size_t carried = pending.size();
  FinishLine(false);
  PlaceDeferredFloats(/*All=*/false);
  const float renderWidth = FConstraints.RenderWidth.Value;
  G.Top = lines.empty() ? 0 : lines.back().GetBottom();
  G.Top = FContext->GetClearY(r->Css().Clear, r->Css().Float, G.Top);
  G.Left = 0;
  G.Right = renderWidth;
  // The line is at least as tall as its strut and as an atomic inline (an inline block, an image) that starts
  // it: it needs its room beside the floats over that height.
  const float band = e->IsAtomicInline() && Item.GetKind() == lbkContent
                         ? std::max(LineBand(), r->MarginBoxHeight())
                         : LineBand();
  FContext->GetLineEdges(G.Top, renderWidth, G.Left, G.Right, band);
  // A space that white space collapses at the start of a line is dropped (TLumoraLineBox::AddItem): it needs
  // no room beside the floats.
  if ((e->IsInlineLevel() || e->EstablishesFormattingContext()) && !e->IsCollapsibleSpace()) {
    const float needed =
        std::max(Item.GetItemWidth(), Item.GetKind() == lbkContent ? r->MarginBoxWidth() : 0.0f);
    NoteRoomTest(TLumoraLineBox::RoomBetween(G.Left, G.Right), needed);
    if (TLumoraLineBox::RoomBetween(G.Left, G.Right) < needed) {
      G.Top = FContext->FindLineY(G.Top, needed, renderWidth, band);
      FContext->GetLineEdges(G.Top, renderWidth, G.Left, G.Right, band);
      if (e->IsAtomicInline() && Item.GetKind() == lbkContent) {
        r->PlaceShrinkToFit(G.Left, G.Top, G.Right - G.Left, FConstraints, FContext);
      } else if (e->EstablishesFormattingContext() && Item.GetKind() == lbkContent) {
        TLumoraBlockConstraints w;
        TLumoraBlockConstraints::WithWidth(FConstraints, w, G.Right - G.Left, 0);
        r->Place(G.Left, G.Top, w, FContext, false);
      }
    }
  }
  const float indent = lines.empty() ? FirstLineIndent() : 0;
  TLumoraLineBox& line =
      lines.emplace_back(FBuffers->Items, FBuffers->Style, G.Top, G.Left + indent, G.Right);
  for (size_t k = carried; k < pending.size(); ++k) line.AddItem(pending[k]);
  pending.erase(pending.begin() + static_cast<ptrdiff_t>(carried), pending.end());
  return G.Top;
}

void TLumoraRenderInlineContext::FinishLine(bool Last) {
  std::vector<TLumoraLineBox>& lines = FBuffers->Lines;
  // A line finished before the one after it was taken off to be rebuilt beside a float stays as it is.
  if (lines.empty() || lines.back().IsFinished()) return;
  TLumoraLineBox& line = lines.back();
  line.Finish(Last, FConstraints, FBuffers->Pending, FBuffers->Finish);
  if (line.IsEmpty() && Last && !line.HasOnlyBreaks()) {
    PopLine();
  } else {
    FMaxWidth = std::max(FMaxWidth, line.GetLeft() + line.GetContentWidth());
  }
}

bool TLumoraRenderInlineContext::MoveLineDown(TLumoraLineBox& Line, float Needed, float Band) {
  if (Band < 0) Band = LineBand();
  const float y = FContext->FindLineY(Line.GetTop(), Needed, FConstraints.RenderWidth.Value, Band);
  if (y <= Line.GetTop()) return false;
  const float oldLeft = FContext->GetLeftEdge(Line.GetTop(), LineBand());
  MoveLineFloats(y);
  RelocateLine(Line, oldLeft, y, Band);
  return true;
}

void TLumoraRenderInlineContext::RelocateLine(TLumoraLineBox& Line, float OldLeft, float Top, float Band) {
  const float newLeft = FContext->GetLeftEdge(Top, Band);
  Line.Relocate(Top, Line.GetLeft() + (newLeft - OldLeft),
                FContext->GetRightEdge(Top, FConstraints.RenderWidth.Value, Band));
}

template <typename Match>
std::vector<TLumoraLineFloat> TLumoraRenderInlineContext::TakeLineFloats(Match&& Matches) {
  const size_t line = FBuffers->Lines.size() - 1;
  std::vector<TLumoraLineFloat> taken;
  auto take = [&](std::vector<TLumoraLineFloat>& From, bool Placed) {
    std::erase_if(From, [&](const TLumoraLineFloat& F) {
      if (F.Line != line || !Matches(F)) return false;
      if (Placed) FContext->RemoveFloat(F.Float);
      taken.push_back(F);
      return true;
    });
  };
  take(FBuffers->LineFloats, /*Placed=*/true);
  take(FBuffers->DeferredFloats, /*Placed=*/false);
  return taken;
}

void TLumoraRenderInlineContext::MoveLineFloats(float Top) {
  const std::vector<TLumoraLineFloat> moving = TakeLineFloats([](const TLumoraLineFloat&) { return true; });
  // Each is met again at the new top with the test it had where it was met (PlaceBesideLine): it fits beside
  // what came before it (the rest of a word it stands in may then run past the line's end, as it would
  // without the float). From the first that does not fit on, they wait for the line's end.
  const float renderWidth = FConstraints.RenderWidth.Value;
  bool waiting = false;
  for (const TLumoraLineFloat& f : moving) {
    if (!waiting) {
      float left, right;
      FContext->GetLineEdges(Top, renderWidth, left, right, LineBand());
      if (PlaceBesideLine(f, Top, TLumoraLineBox::RoomBetween(left, right))) continue;
      waiting = true;
    }
    FBuffers->DeferredFloats.push_back(f);
  }
}

bool TLumoraRenderInlineContext::PlaceBesideLine(const TLumoraLineFloat& Met, float Top, float Room) {
  // Too wide for what the line has left: the float waits for the line's end, so the words before it in the
  // text stay before it. A float that its clear moves below the line's top does not share the line.
  const TFloatSlot slot = SizeFloat(Met.Float, Top, FConstraints, FContext);
  if (slot.LineTop <= Top) NoteRoomTest(Room, Met.Float->MarginBoxWidth() + Met.Before);
  if (slot.LineTop <= Top && Met.Float->MarginBoxWidth() + Met.Before > Room) return false;
  FMaxWidth = std::max(FMaxWidth, PositionFloat(Met.Float, slot, FConstraints, FContext));
  FBuffers->LineFloats.push_back(Met);
  return true;
}

void TLumoraRenderInlineContext::TakeBackMovedFloats(size_t From) {
  // Most lines meet no float: nothing to look for, and no edges to measure.
  if (FBuffers->LineFloats.empty() && FBuffers->DeferredFloats.empty()) return;
  TLumoraLineBoxItems& pending = FBuffers->Pending;
  const auto movedFrom = pending.begin() + static_cast<ptrdiff_t>(From);
  TLumoraLineBox& last = FBuffers->Lines.back();
  const float top = last.GetTop(), renderWidth = FConstraints.RenderWidth.Value;
  float oldLeft, oldRight;
  FContext->GetLineEdges(top, renderWidth, oldLeft, oldRight, LineBand());
  const std::vector<TLumoraLineFloat> taken = TakeLineFloats([&](const TLumoraLineFloat& F) {
    return std::any_of(movedFrom, pending.end(), [&](const TLumoraLineBoxItem& I) { return F.Follows(I); });
  });
  if (taken.empty()) return;
  float left, right;
  FContext->GetLineEdges(top, renderWidth, left, right, LineBand());
  if (left != oldLeft || right != oldRight) RelocateLine(last, oldLeft, top, LineBand());
  const TLumoraLineBoxItems moved(movedFrom, pending.end());
  pending.erase(movedFrom, pending.end());
  for (const TLumoraLineBoxItem& item : moved) {
    pending.push_back(item);
    for (const TLumoraLineFloat& f : taken)
      if (f.Follows(item)) pending.emplace_back(f.Float);
  }
}

void TLumoraRenderInlineContext::PlaceDeferredFloats(bool All) {
  auto& deferred = FBuffers->DeferredFloats;
  if (deferred.empty()) return;
  const std::vector<TLumoraLineBox>& lines = FBuffers->Lines;
  // Those of the line just finished (or of any line, at the end); a line that was taken off to be rebuilt
  // beside a float keeps its floats until it is finished again.
  std::vector<TLumoraRenderItem*> due;
  std::erase_if(deferred, [&](const TLumoraLineFloat& D) {
    if (!All && D.Line >= lines.size()) return false;
    due.push_back(D.Float);
    return true;
  });
  const float y = lines.empty() ? 0 : lines.back().GetBottom();
  // The floats start at the line's bottom, so the line stays as it is: no reflow.
  for (TLumoraRenderItem* f : due)
    FMaxWidth = std::max(FMaxWidth,
                         PositionFloat(f, SizeFloat(f, y, FConstraints, FContext), FConstraints, FContext));
}

void TLumoraRenderInlineContext::PopLine() {
  FBuffers->Lines.back().DropItems();
  FBuffers->Lines.pop_back();
}

void TLumoraRenderInlineContext::ReflowAroundFloat(int32_t Side, const TLumoraBlockConstraints&,
                                                   TLumoraFormattingContext*) {
  if (!FBuffers || FBuffers->Lines.empty() || !FContext) return;
  TLumoraLineBox& line = FBuffers->Lines.back();
  float newLeft, newRight;
  FContext->GetLineEdges(line.GetTop(), FConstraints.RenderWidth.Value, newLeft, newRight, LineBand());
  const float indent = FBuffers->Lines.size() == 1 ? FirstLineIndent() : 0;
  if (line.GetLeft() - indent >= newLeft && line.GetRight() <= newRight) return;
  if (newLeft <= line.GetLeft() && line.GetLeft() + line.GetLayoutWidthSum() <= newRight) {
    // What the line holds still fits; what comes after it must stop at the float.
    if (newRight < line.GetRight()) line.Relocate(line.GetTop(), line.GetLeft(), newRight);
    return;
  }
  const TLumoraLineBoxItem* first = line.FirstContentItem();
  const uint8_t clear = first ? first->Item()->Css().Clear : static_cast<uint8_t>(ecNone);
  const bool clearMatch =
      clear == ecBoth || (Side == 1 && clear == ecLeft) || (Side == 2 && clear == ecRight);
  const size_t moved = FBuffers->Pending.size();
  if (!clearMatch) {
    line.MoveItemsFrom(0, FBuffers->Pending);
    PopLine();
  } else {
    line.RelocateKeep(newLeft + indent, newRight, FBuffers->Pending);
  }
  // The line before a rebuilt one is finished: the items start a line of their own.
  AddPending(moved, /*FirstStartsLine=*/!clearMatch && !FBuffers->Lines.empty());
}

float TLumoraRenderInlineContext::AlignedContentBottom() const {
  TLineEnd lastLine;
  return LineEnd(/*First=*/false, lastLine) ? lastLine.Bottom() : -1;
}

void TLumoraRenderInlineContext::ShiftContent(float DY) {
  FFirstLine.Top += DY;
  FLastLine.Top += DY;
  // What the lines placed moves with them: every leaf but the floats (which no line holds) and the runs the
  // lines left out (skipped).
  WalkInline(this, [&](TLumoraRenderItem* Item, int32_t Event) {
    if (Event == weLeaf && Item->Css().Float == efNone && !Item->Skip()) Item->ShiftY(DY);
  });
  // Inline boxes (and the inline boxes inside them) move their fragments too.
  std::vector<TLumoraRenderItem*> stack;
  for (size_t i = 0; i < ChildCount(); ++i) stack.push_back(Child(i));
  while (!stack.empty()) {
    TLumoraRenderItem* c = stack.back();
    stack.pop_back();
    if (c->Css().Display != ldInline) continue;
    c->ShiftY(DY);
    for (size_t i = 0; i < c->ChildCount(); ++i) stack.push_back(c->Child(i));
  }
}

float TLumoraRenderInlineContext::ContentFirstBaseline() const {
  TLineEnd l;
  if (!LineEnd(/*First=*/true, l)) return MarginBoxHeight() - Edges().Margins.Bottom;
  return Edges().Margins.Top + Edges().Borders.Top + Edges().Paddings.Top + l.Bottom() - l.Baseline;
}

float TLumoraRenderInlineContext::ContentLastBaseline() const {
  TLineEnd l;
  if (!LineEnd(/*First=*/false, l)) return MarginBoxHeight();
  return Edges().Margins.Top + Edges().Borders.Top + Edges().Paddings.Top + l.Bottom() - l.Baseline;
}

bool TLumoraRenderInlineContext::LineEnd(bool First, TLineEnd& Line) const {
  if (FLineCount == 0) return false;
  Line = First ? FFirstLine : FLastLine;
  return true;
}

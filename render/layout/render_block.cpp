// Block containers (box model, float placement, normalisation) and inline boxes.
#include "render/layout/render_block.h"

#include "render/css/css_properties.h"
#include "render/dom/container.h"
#include "render/dom/document_base.h"
#include "render/dom/html_tag.h"
#include "render/layout/formatting_context.h"
#include "render/layout/render_flex.h"
#include "render/layout/render_grid.h"
#include "render/layout/render_replaced.h"
#include "render/layout/render_table.h"
#include "render/layout/room_probe.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

namespace {

using CV = TLumoraConstraintValue;

// The cast is unchecked, so child lists must hold nothing but TLumoraRenderItem objects. Ownership
// stays with P, and a null P gives null.
TLumoraRenderItem* ItemOf(const std::unique_ptr<TLumoraRenderItemBase>& P) {
  return static_cast<TLumoraRenderItem*>(P.get());
}

// Moves ownership out and leaves P null; the slot itself remains in its list.
std::unique_ptr<TLumoraRenderItem> TakeItem(std::unique_ptr<TLumoraRenderItemBase>& P) {
  return std::unique_ptr<TLumoraRenderItem>(static_cast<TLumoraRenderItem*>(P.release()));
}

// The start attribute: an integer with an optional leading minus, clamped to 32 bits; 1 otherwise.
int64_t ListStart(const TLumoraElement* Parent) {
  const std::string s = Parent->GetAttribute("start", "");
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // from_chars stops at the first character that is not a digit, so "7abc" gives 7, while "+7" and
  // " 7" give 1 because it accepts neither a plus sign nor leading space.
  if (s.empty() || ec == std::errc::invalid_argument || end == s.data()) return 1;
  if (ec == std::errc::result_out_of_range) return s[0] == '-' ? INT32_MIN : INT32_MAX;
  return std::clamp<int64_t>(n, INT32_MIN, INT32_MAX);
}

// List items numbered from the parent's start: the numbered styles (after none, circle, disc, square) get
// list_index; every item counts. The count saturates at the 32-bit limit.
void NumberListItems(TLumoraElement* Element) {
  TLumoraElement* parent = Element->GetParent();
  if (!parent) return;
  const auto& siblings = parent->GetChildren();
  size_t first = 0;
  while (first < siblings.size() && siblings[first]->GetComputedCss().Display != ldListItem) ++first;
  // Normalize calls this for each list item, but just the first list item among the siblings goes
  // on, so one call numbers the whole list.
  if (first >= siblings.size() || siblings[first] != Element) return;
  int64_t n = ListStart(parent);
  for (size_t i = first; i < siblings.size(); ++i) {
    TLumoraElement* item = siblings[i];
    if (item->GetComputedCss().Display != ldListItem) continue;
    // With a start of 5, a decimal item, a disc item and another decimal item get 5, nothing and
    // 7: the disc item uses up 6 without showing it.
    if (item->GetComputedCss().ListStyleType > 3) item->SetAttribute("list_index", std::to_string(n));
    if (n < INT32_MAX) ++n;
  }
}

// Floated, absolute and fixed boxes do not count, so they stay inside an inline box instead of
// splitting it. An item without an element does not count either.
bool IsInFlowBlock(const TLumoraRenderItem& C) {
  const TLumoraElement* e = C.Element();
  return e && e->IsBlockLevel() && !e->IsFloated() && e->GetComputedCss().Position != lpAbsolute &&
         e->GetComputedCss().Position != lpFixed;
}

// From the top of the box: the first available font's ascent.
float FontBaseline(const TLumoraCssProperties& Css) {
  return Css.FontMetrics.Height - Css.FontMetrics.Descent;
}

}  // namespace

// ---- Inline boxes

float TLumoraRenderInline::ContentFirstBaseline() const { return FontBaseline(Css()); }

// Makes a new item for the same element without this one's children or boxes.
// SplitInlineAroundBlocks depends on getting an empty box to fill.
std::unique_ptr<TLumoraRenderItem> TLumoraRenderInline::Clone() const {
  return std::make_unique<TLumoraRenderInline>(FElement);
}

void TLumoraRenderInline::ShiftY(float DY) {
  for (TLumoraPosition& b : FBoxes) b.Y += DY;
}

float TLumoraRenderText::ContentFirstBaseline() const { return FontBaseline(Css()); }

std::unique_ptr<TLumoraRenderItem> TLumoraRenderText::Clone() const {
  return std::make_unique<TLumoraRenderText>(FElement);
}

// Returns an empty list when no block is found, and Inline then still has its children. Otherwise
// the result alternates between clones and blocks, starting and ending with a clone: a, DIV, b
// becomes [a], DIV, [b]. Inline is left without children and the caller has to replace it with the
// parts. A block at either end, or two in a row, gives a clone with no children.
std::vector<std::unique_ptr<TLumoraRenderItem>> SplitInlineAroundBlocks(TLumoraRenderItem& Inline) {
  std::vector<std::unique_ptr<TLumoraRenderItem>> parts;
  auto& children = Inline.MutableChildren();
  // First find whether anything splits, so that an inline without blocks keeps its children.
  bool splits = false;
  for (const auto& c : children) {
    const TLumoraRenderItem* item = ItemOf(c);
    // A nested inline with children is just a candidate here. Whether it really holds a block is
    // found out by the recursive call below, which is why a second flag is needed.
    if (IsInFlowBlock(*item) || (item->Element() && item->Element()->GetComputedCss().Display == ldInline &&
                                 item->ChildCount() > 0)) {
      splits = true;
      break;
    }
  }
  if (!splits) return parts;
  std::unique_ptr<TLumoraRenderItem> current = Inline.Clone();
  bool any = false;
  std::vector<std::unique_ptr<TLumoraRenderItemBase>> taken = std::move(children);
  // A moved-from list has no guaranteed content, and Inline must be empty before children are put
  // back into it or the caller drops it.
  children.clear();
  for (auto& c : taken) {
    TLumoraRenderItem* item = ItemOf(c);
    if (IsInFlowBlock(*item)) {
      any = true;
      parts.push_back(std::move(current));
      parts.push_back(TakeItem(c));
      current = Inline.Clone();
      continue;
    }
    if (item->Element() && item->Element()->GetComputedCss().Display == ldInline && item->ChildCount() > 0) {
      std::vector<std::unique_ptr<TLumoraRenderItem>> inner = SplitInlineAroundBlocks(*item);
      if (!inner.empty()) {
        any = true;
        // inner: c0, b1, c1, ..., bn, cn. c0 ends the current part; each later clone of the nested box opens
        // a new part of this box.
        current->AddChild(std::move(inner[0]));
        // The inner list has an odd length of at least 3, so a clone follows each block: five
        // parts give k = 1 and k = 3. Wrapping those clones in clones of this box keeps the
        // nesting on both sides of the block.
        for (size_t k = 1; k + 1 < inner.size(); k += 2) {
          parts.push_back(std::move(current));
          parts.push_back(std::move(inner[k]));
          current = Inline.Clone();
          current->AddChild(std::move(inner[k + 1]));
        }
        c.reset();  // the nested box now lives on in its clones
        continue;
      }
    }
    current->AddChild(TakeItem(c));
  }
  if (!any) {
    // Nothing split after all (a nested inline without blocks): put the children back.
    for (auto& c : current->MutableChildren()) Inline.AddChild(std::move(c));
    current->MutableChildren().clear();
    return {};
  }
  // Added even when it has no children, which keeps the count odd for a caller that is itself a
  // split of an outer inline.
  parts.push_back(std::move(current));
  return parts;
}

// ---- Blocks

std::unique_ptr<TLumoraRenderItem> TLumoraRenderBlock::Clone() const {
  return std::make_unique<TLumoraRenderBlock>(FElement);
}

// A plain block lays out nothing and reports a width of 0. Normalize replaces it with an item from
// MakeBlockContext or MakeInlineContext.
float TLumoraRenderBlock::LayoutContent(float, float, bool, const TLumoraBlockConstraints&,
                                        TLumoraFormattingContext*) {
  return 0;
}

// An empty hook that PlaceFloat calls once a float has been positioned, with 1 for a left float
// and 2 for a right one.
void TLumoraRenderBlock::ReflowAroundFloat(int32_t, const TLumoraBlockConstraints&,
                                           TLumoraFormattingContext*) {}

// Lays the content out on trial in the given room and returns the width it reports. The children
// keep the trial's positions, so a real layout has to follow.
float TLumoraRenderBlock::MeasureContentWidth(float Room) {
  ForgetLayout();  // the children leave the kept layout
  TLumoraBlockConstraints m;
  m.Init();
  // Layout reads this bit as a request to measure: the width then comes from the content unless it
  // is fixed.
  m.SizeMode = 4;
  m.Width.Value = m.RenderWidth.Value = m.MaxWidth.Value = Room;
  // The trial gets a context of its own, so its floats do not end up in the one used by the real
  // layout.
  TLumoraFormattingContext own;
  return LayoutContent(0, 0, false, m, &own);
}

void TLumoraRenderBlock::ApplyIntrinsicWidths(float Available, TLumoraBlockConstraints& C) {
  const TLumoraCssProperties& css = Css();
  // Keyword codes: width auto 0, fit-content 1, min-content 2, max-content 3; min-width the same with
  // auto; max-width with none.
  const int32_t width = css.Width.IsKeyword() ? css.Width.GetKeyword() : 0;
  const int32_t minWidth = css.MinWidth.IsKeyword() ? css.MinWidth.GetKeyword() : 0;
  const int32_t maxWidth = css.MaxWidth.IsKeyword() ? css.MaxWidth.GetKeyword() : 0;
  // Leaves before any trial layout when there is nothing to measure. Width auto needs none, and
  // Layout handles a fit-content width itself after laying out the content.
  if (width < 2 && minWidth == 0 && maxWidth == 0) return;
  // A negative value means not measured yet. Results are raised to at least 0, so each of the two
  // trials runs at most once even if several properties need it.
  float minContent = -1, maxContent = -1;
  auto size = [&](int32_t Keyword) {
    if (Keyword != 3 && minContent < 0) minContent = std::max(0.0f, MeasureContentWidth(0));
    if (Keyword != 2 && maxContent < 0) maxContent = std::max(0.0f, MeasureContentWidth(kMaxContentRoom));
    if (Keyword == 2) return minContent;
    if (Keyword == 3) return maxContent;
    // Fit-content takes the available width, held between the two content widths. With 80 and 300,
    // an available 200 gives 200, 50 gives 80 and 400 gives 300.
    return std::min(maxContent, std::max(minContent, Available));
  };
  const bool borderBox = css.BoxSizing == 1;
  const float hCorr = borderBox ? Edges().Borders.Left + Edges().Paddings.Left + Edges().Borders.Right +
                                      Edges().Paddings.Right
                                : 0;
  if (width >= 2) {
    const float w = size(width);
    // Under border-box, Width takes in paddings and borders while RenderWidth is the content
    // alone: a measured 100 with paddings of 10 a side gives 120 and 100.
    C.Width = CV::Create(w + hCorr, CV::ckFixed);
    C.RenderWidth = CV::Create(w, CV::ckFixed);
  }
  if (minWidth != 0) C.MinWidth = CV::Create(size(minWidth), CV::ckFixed);
  if (maxWidth != 0) C.MaxWidth = CV::Create(size(maxWidth), CV::ckFixed);
}

// X and Y are the corner of the margin box, and FPos ends up as the content box inside it. The
// return value is the outer width that the content asks for, which can be less than the width the
// box takes; SizeFloat uses that difference to shrink floats.
float TLumoraRenderBlock::Layout(float X, float Y, const TLumoraBlockConstraints& CB,
                                 TLumoraFormattingContext* Context, bool Relayout) {
  const TLumoraCssProperties& css = Css();
  TLumoraBlockConstraints c;
  CalcChildConstraints(CB, c);
  // What an anonymous block around inline content holds resolves vertical percentages (an inline box's
  // offset, an inline block's height) against the box around it; the block's own height stays its content's.
  const bool ownHeight = !InlineRunWrapper();
  if (!ownHeight) c.Height = CB.Height;
  // Comes before LayoutContent because the trial layouts move the same children; the real layout
  // must be the last to place them.
  if (!(CB.SizeMode & 1) && css.Display != ldTableCell)
    ApplyIntrinsicWidths(CB.Width.Value - (LeftOutline() + RightOutline()), c);
  float ret = LayoutContent(X, Y, Relayout, c, Context);
  // A list item without content still gets the height of one line.
  if (css.Display == ldListItem && FPos.Height == 0) FPos.Height = css.LineHeightPx;
  const bool content = (CB.SizeMode & 4) != 0;
  if (!content) {
    if (c.Width.Kind == CV::ckFixed) ret = c.RenderWidth.Value;
    FPos.Width = c.RenderWidth.Value;
  } else if (c.Width.Kind == CV::ckFixed) {
    FPos.Width = ret = c.Width.Value;
  } else {
    FPos.Width = ret;
  }
  bool rerun = false;
  // For a fit-content width the first pass used the full width. If the content reported less, the
  // box shrinks to that and the content is laid out again.
  if (!content && css.Width.IsKeyword() && css.Width.GetKeyword() == 1 && ret < FPos.Width) {
    FPos.Width = ret;
    rerun = true;
  }
  if (c.MaxWidth.Kind != CV::ckNone) {
    if (FPos.Width > c.MaxWidth.Value) {
      FPos.Width = c.MaxWidth.Value;
      rerun = true;
    }
    // A percentage limit bounds the box itself but is kept out of the reported width; the minimum
    // below is treated the same way.
    if (css.MaxWidth.GetUnits() != cssUnitsPercentage) ret = std::min(ret, c.MaxWidth.Value);
  }
  if (c.MinWidth.Kind != CV::ckNone) {
    // Checked after the maximum, so the minimum wins when the two conflict.
    if (FPos.Width < c.MinWidth.Value) {
      FPos.Width = c.MinWidth.Value;
      rerun = true;
    }
    if (css.MinWidth.GetUnits() != cssUnitsPercentage && ret < c.MinWidth.Value) ret = c.MinWidth.Value;
  } else if (FPos.Width < 0) {
    FPos.Width = 0;
  }
  // Set before Relayout is looked at, so the need for a second pass is noted even when that pass
  // is not run here.
  if (rerun && FParent && Context) FReadRelayout = true;
  if (rerun && !Relayout && FParent && Context) {
    // The first pass has already put its floats into the context. They are removed here, or the
    // second pass would add them again and its content would flow around both sets.
    if (FElement->EstablishesFormattingContext())
      Context->RemoveFloatsFrom(-1);
    else
      Context->RemoveFloatsOf(this);
    TLumoraBlockConstraints again;
    TLumoraBlockConstraints::WithWidth(c, again, FPos.Width, 0);
    // The content layout may write FPos.Width, so the settled width is put back afterwards. The
    // reported width stays that of the first pass.
    const float keepWidth = FPos.Width;
    LayoutContent(X, Y, true, again, Context);
    FPos.Width = keepWidth;
  }
  const bool borderBox = css.BoxSizing == 1;
  const float vCorr = borderBox ? Edges().Paddings.Top + Edges().Paddings.Bottom + Edges().Borders.Top +
                                      Edges().Borders.Bottom
                                : 0;
  if (c.Height.Kind != CV::ckAuto && !content && ownHeight) {
    if (css.Display == ldTableCell) {
      // For a table cell the height is a lower limit: taller content makes the cell grow. In other
      // boxes a set height replaces the content's, and 100 under border-box with vertical paddings
      // of 10 and 10 leaves 80.
      FPos.Height = std::max(FPos.Height, c.Height.Value - vCorr);
    } else {
      if (!(c.Height.Kind == CV::ckPercent && c.Height.Value <= 0)) FPos.Height = c.Height.Value;
      FPos.Height -= vCorr;
    }
  } else if (FElement->EstablishesFormattingContext() && Context) {
    // When the height does not come from the style, a box with its own formatting context grows to
    // contain its floats.
    FPos.Height = std::max(FPos.Height, Context->GetFloatExtent(0));
  }
  if (content && c.Height.Kind == CV::ckFixed && ownHeight) FPos.Height = c.Height.Value;
  if (FPos.Height < 0) FPos.Height = 0;
  if (css.AspectRatio > 0 && css.Height.IsKeyword() && FPos.Width > 0) {
    // The ratio is that of the box that box-sizing names: under border-box, of the border box.
    const float hCorr = borderBox ? Edges().Paddings.Left + Edges().Paddings.Right + Edges().Borders.Left +
                                        Edges().Borders.Right
                                  : 0;
    // Replaces the height found so far. A content width of 180 with paddings of 10 on each side
    // and a ratio of 2 gives 200 / 2 = 100 for the border box, so 80 for the content.
    FPos.Height = std::max(0.0f, ClampCssPixels((FPos.Width + hCorr) / css.AspectRatio) - vCorr);
  }
  // The limits come after the aspect ratio so that they bound its result too, with the minimum
  // last.
  if (c.MaxHeight.Kind != CV::ckNone && FPos.Height > c.MaxHeight.Value) FPos.Height = c.MaxHeight.Value;
  if (c.MinHeight.Kind != CV::ckNone && FPos.Height < c.MinHeight.Value) FPos.Height = c.MinHeight.Value;
  FPos.MoveTo(X, Y);
  FPos.X += LeftOutline();
  FPos.Y += TopOutline();
  if (css.Display == ldListItem && !css.ListStyleImage.empty()) {
    TLumoraDocumentBase* doc = FElement->GetDocument();
    if (TLumoraContainer* host = doc ? doc->Container() : nullptr) {
      TLumoraSize size;
      host->GetImageSize(css.ListStyleImage, css.ListStyleImageBaseUrl, size);
      // Comes after the height limits, so a tall marker image can push the item past its maximum
      // height.
      if (FPos.Height < size.Height) FPos.Height = size.Height;
    }
  }
  return ret + LeftOutline() + RightOutline();
}

// Lays the float out at the left end of its line and returns the line's edges with the width it
// reported. The final place is left to PositionFloat, which needs the finished size.
TLumoraRenderBlock::TFloatSlot TLumoraRenderBlock::SizeFloat(TLumoraRenderItem* Child, float Top,
                                                             const TLumoraBlockConstraints& C,
                                                             TLumoraFormattingContext* Context) {
  const TLumoraCssProperties& cc = Child->Css();
  TFloatSlot slot;
  // Clearance comes first, since the edges are then looked up at the lowered top.
  slot.LineTop = Context->GetClearY(cc.Clear, cc.Float, Top);
  slot.LineRight = C.RenderWidth.Value;
  Context->GetLineEdges(slot.LineTop, C.RenderWidth.Value, slot.LineLeft, slot.LineRight);
  // Laid out in the line's room, an auto width reports what its content needs; the probe of the float's
  // content may know that width already (ShrinksToKnownWidth), and the float is then laid out only at it.
  float reported;
  const bool known =
      Child->ShrinksToKnownWidth(slot.LineLeft, slot.LineTop, slot.LineRight, C, Context, reported);
  if (!known) {
    TLumoraBlockConstraints w;
    TLumoraBlockConstraints::WithWidth(C, w, slot.LineRight, 0);
    reported = Child->Place(slot.LineLeft, slot.LineTop, w, Context, false);
  }
  slot.Reported = reported;
  // An auto width shrinks to what the content reported, or grows to it when the content cannot be
  // narrower than that (a long word).
  if (known || (reported != Child->MarginBoxWidth() && cc.Width.IsKeyword())) {
    if (known) Child->ResolveBoxEdges(slot.LineRight);  // as the layout in the line's room would have
    const float hOut = Child->LeftOutline() + Child->RightOutline();
    const float corr = cc.BoxSizing == 1 ? Child->Paddings().Left + Child->Paddings().Right +
                                               Child->Borders().Left + Child->Borders().Right
                                         : 0;
    // From the outer width back to the one the constraints expect: a reported 130 with outlines of
    // 15 a side leaves 100, and under border-box paddings of 10 a side are added again below,
    // giving 120. The limits are converted to content widths to match.
    float width = reported - hOut;
    if (!cc.MaxWidth.IsKeyword())
      width = std::min(width, cc.MaxWidth.CalcPercent(C.RenderWidth.Value) - corr);
    if (!cc.MinWidth.IsKeyword())
      width = std::max(width, cc.MinWidth.CalcPercent(C.RenderWidth.Value) - corr);
    if (width < 0) width = 0;
    TLumoraBlockConstraints exact;
    TLumoraBlockConstraints::WithWidth(C, exact, width + corr, 1);
    // The height depends on the width, so the content has to be laid out again at the final one.
    Child->Place(slot.LineLeft, slot.LineTop, exact, Context, false);
  }
  return slot;
}

// The float is in the context before the reflow starts, so that content laid out again finds it
// there. The result is the width that floats on the same side take up at the line's top.
float TLumoraRenderBlock::PlaceFloat(TLumoraRenderItem* Child, float Top, const TLumoraBlockConstraints& C,
                                     TLumoraFormattingContext* Context) {
  const float result = PositionFloat(Child, SizeFloat(Child, Top, C, Context), C, Context);
  const uint8_t side = Child->Css().Float;
  if (side == efLeft || side == efRight) ReflowAroundFloat(side == efLeft ? 1 : 2, C, Context);
  return result;
}

float TLumoraRenderBlock::PositionFloat(TLumoraRenderItem* Child, const TFloatSlot& Slot,
                                        const TLumoraBlockConstraints& C, TLumoraFormattingContext* Context) {
  const TLumoraCssProperties& cc = Child->Css();
  const float lineTop = Slot.LineTop, lineLeft = Slot.LineLeft, lineRight = Slot.LineRight;
  // Takes a snapshot of the margin box, so it has to be called again after the child moves.
  auto record = [&]() {
    TLumoraFloatedBox box;
    box.Pos =
        TLumoraPosition::Create(Child->Pos().X - Child->LeftOutline(), Child->Pos().Y - Child->TopOutline(),
                                Child->MarginBoxWidth(), Child->MarginBoxHeight());
    box.FloatSide = static_cast<TLumoraElementFloat>(cc.Float);
    box.ClearSide = static_cast<TLumoraElementClear>(cc.Clear);
    box.Element = Child;
    box.Context = C.ContextIndex;
    // The width reported in the line's room, which may differ from the box's final width.
    box.MinWidth = Slot.Reported;
    return box;
  };
  TLumoraFloatedBox box = record();
  float result = 0;
  if (cc.Float == efLeft) {
    // Gets the same two values that the next line compares; a change to one has to be made to
    // both.
    NoteRoomTest(lineRight, box.Pos.Right());
    // A float that sticks out on the right moves down to a line with room for its width, and there
    // against the left edge.
    if (lineRight < box.Pos.Right()) {
      const float newTop = Context->FindLineY(box.Pos.Y, box.Pos.Width, C.RenderWidth.Value);
      Child->Position().X = Context->GetLeftEdge(newTop) + Child->LeftOutline();
      Child->Position().Y = newTop + Child->TopOutline();
      box = record();
    }
    Context->AddFloat(box);
    // Measured at the line the float was meant for, not where it ended up, so a float that moved
    // down below that line does not narrow it.
    result = Context->GetLeftFloatsWidth(lineTop, C.ContextIndex);
  } else if (cc.Float == efRight) {
    if (lineLeft + box.Pos.Width > lineRight) {
      const float newTop = Context->FindLineY(box.Pos.Y, box.Pos.Width, C.RenderWidth.Value);
      Child->Position().X =
          Context->GetRightEdge(newTop, C.RenderWidth.Value) - box.Pos.Width + Child->LeftOutline();
      Child->Position().Y = newTop + Child->TopOutline();
    } else {
      // SizeFloat put the box at the left end of the line, so a right float is moved even when it
      // fits: a right edge of 400 and a width of 120 put its margin box at 280.
      Child->Position().X = lineRight - box.Pos.Width + Child->LeftOutline();
    }
    box = record();
    Context->AddFloat(box);
    result = C.RenderWidth.Value - Context->GetRightLimit(lineTop, C.RenderWidth.Value, C.ContextIndex);
  }
  // Comes after the float has been recorded, so a relative offset moves the box but not the space
  // that other content keeps clear of it.
  Child->ApplyRelativeShift(C);
  return result;
}

// Returns a new item that takes over the children. This item is left without them, so the caller
// must put the result in its place.
std::unique_ptr<TLumoraRenderItem> TLumoraRenderBlock::Normalize() {
  if (FElement && Css().Display == ldListItem) NumberListItems(FElement);
  // Inline boxes around blocks become left part, block, right part (in one pass, however many blocks).
  for (size_t i = 0; i < FChildren.size(); ++i) {
    TLumoraRenderItem* child = ItemOf(FChildren[i]);
    if (!child->Element() || child->Css().Display != ldInline || child->ChildCount() == 0) continue;
    std::vector<std::unique_ptr<TLumoraRenderItem>> parts = SplitInlineAroundBlocks(*child);
    if (parts.empty()) continue;
    FChildren.EraseAt(i);  // frees the emptied inline
    for (size_t k = 0; k < parts.size(); ++k) {
      parts[k]->SetParent(this);
      FChildren.InsertAt(i + k, std::move(parts[k]));
    }
    // Steps over the parts just inserted, which are already split: three parts at index 2 leave i
    // at 4, and the loop goes on with 5. There are at least three parts, so i does not go
    // backwards.
    i += parts.size() - 1;
  }
  bool hasBlock = false, hasInline = false;
  for (const auto& c : FChildren) {
    const TLumoraElement* e = ItemOf(c)->Element();
    // Floats do not decide the kind of context: a box with just text and floats still gets an
    // inline one. So does a box without children.
    if (!e || e->IsFloated()) continue;
    hasBlock = hasBlock || e->IsBlockLevel();
    hasInline = hasInline || e->IsInlineLevel();
    if (hasBlock && hasInline) break;
  }
  std::unique_ptr<TLumoraRenderBlock> ret =
      hasBlock ? MakeBlockContext(FElement) : MakeInlineContext(FElement);
  const bool runWrapper = InlineRunWrapper();
  // The new item takes over this item's children list (and the record it shares with the edges) instead of
  // a copy of it; the edges stay those the new item was made with.
  const TLumoraBoxEdges edges = ret->Edges();
  std::swap(ret->FChildren, FChildren);
  ret->SetEdges(edges);
  if (ret->FChildren.Extra()) ret->FChildren.ExtraSlot().reset();
  // The new item starts without this mark. Layout needs it to resolve percentage heights against
  // the box around the wrapper.
  if (runWrapper) ret->SetInlineRunWrapper();
  if (hasBlock) {
    // Every run of inline-level children becomes an anonymous block (none for a run of collapsible spaces
    // only). The list is rewritten in place: a run's block takes the place of its first child or earlier.
    TLumoraRenderItems& list = ret->MutableChildren();
    // kept is the next slot to write and runStart the first child of the pending run. Writing does
    // not overtake reading: for a, b, DIV, c the wrapper of a and b goes to slot 0, DIV to 1 and
    // the wrapper of c to 2, and the list is cut to three.
    size_t kept = 0, runStart = 0;
    auto flushRun = [&](size_t RunEnd) {
      if (runStart == RunEnd) return;
      bool content = false;
      for (size_t k = runStart; k < RunEnd && !content; ++k)
        if (!ItemOf(list[k])->Element() || !ItemOf(list[k])->Element()->IsCollapsibleSpace()) content = true;
      if (content) {
        TLumoraHtmlTag* anon = TLumoraHtmlTag::CreateAnonymous(FElement, "display: block");
        auto wrapper = std::make_unique<TLumoraRenderBlock>(anon);
        wrapper->SetInlineRunWrapper();
        wrapper->MutableChildren().reserve(RunEnd - runStart);
        for (size_t k = runStart; k < RunEnd; ++k) wrapper->AddChild(std::move(list[k]));
        wrapper->SetParent(ret.get());
        list[kept++] = std::move(wrapper);
      } else {
        // The spaces are freed and their slots left null, to be written over later or cut off by
        // the resize.
        for (size_t k = runStart; k < RunEnd; ++k) list[k].reset();
      }
    };
    for (size_t i = 0; i < list.size(); ++i) {
      const TLumoraElement* e = ItemOf(list[i])->Element();
      if (e && e->IsInlineLevel()) continue;
      flushRun(i);
      list[i]->SetParent(ret.get());
      // When nothing before it was merged or dropped, this moves the pointer onto itself, which
      // unique_ptr survives.
      list[kept++] = std::move(list[i]);
      runStart = i + 1;
    }
    // A run at the end of the list has no block after it to close it.
    flushRun(list.size());
    list.resize(kept);
  } else {
    for (const auto& c : ret->FChildren) c->SetParent(ret.get());
  }
  ret->SetParent(FParent);
  // The qualified call runs the base class's step on the new item. Without the qualifier it would
  // not be the base version that runs.
  ret->TLumoraRenderItem::Normalize();
  return ret;
}

void RegisterLayoutClasses() {
  RegisterRenderItemClass(ricBlock, [](TLumoraElement* E) -> std::unique_ptr<TLumoraRenderItemBase> {
    return std::make_unique<TLumoraRenderBlock>(E);
  });
  // The return type is spelled out because the two branches build different classes, from which a
  // lambda cannot deduce one. A null element gives an inline box.
  RegisterRenderItemClass(ricInline, [](TLumoraElement* E) -> std::unique_ptr<TLumoraRenderItemBase> {
    if (E && E->GetComputedCss().Display == ldInlineText) return std::make_unique<TLumoraRenderText>(E);
    return std::make_unique<TLumoraRenderInline>(E);
  });
  RegisterRenderItemClass(ricImage, [](TLumoraElement* E) -> std::unique_ptr<TLumoraRenderItemBase> {
    return std::make_unique<TLumoraRenderImage>(E);
  });
  RegisterRenderItemClass(ricInput, [](TLumoraElement* E) -> std::unique_ptr<TLumoraRenderItemBase> {
    return std::make_unique<TLumoraRenderInput>(E);
  });
  RegisterTableClasses();
  RegisterFlexClasses();
  RegisterGridClasses();
}

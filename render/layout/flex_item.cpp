// Flex lines and flex items.
#include "render/layout/flex_item.h"

#include "render/css/css_properties.h"
#include "render/dom/document_base.h"
#include "render/layout/formatting_context.h"
#include "render/layout/render_block.h"
#include "render/layout/render_item.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using CV = TLumoraConstraintValue;

// A length in pixels against Base (percentages, font-relative units through the document).
float Px(const TLumoraRenderItem* R, const TLumoraCssLength& L, float Base) {
  // Without a document there is nothing to resolve font-relative units with, so the length itself
  // works out the value from Base.
  const TLumoraDocumentBase* doc = R->Element()->GetDocument();
  return doc ? doc->ToPixels(L, R->Css().FontMetrics, Base) : L.CalcPercent(Base);
}

// A stretched cross size (the item's content box) held to the item's min and max width or height, as its
// own constraints resolve them against the container's (box sizing, percentages of an indefinite height).
float HoldStretched(const TLumoraRenderItem* R, float Size, bool Width, const TLumoraBlockConstraints& C) {
  TLumoraBlockConstraints own;
  R->CalcChildConstraints(C, own);
  const TLumoraConstraintValue& mx = Width ? own.MaxWidth : own.MaxHeight;
  const TLumoraConstraintValue& mn = Width ? own.MinWidth : own.MinHeight;
  // The minimum is applied last and so wins a conflict: 300 with a maximum of 200 and a minimum of
  // 250 gives 250.
  if (mx.Kind != CV::ckNone) Size = std::min(Size, mx.Value);
  if (mn.Kind != CV::ckNone) Size = std::max(Size, mn.Value);
  return Size;
}

// The difference between the margin box and the content box, used to turn an outer size into a
// content size and back.
float HOut(const TLumoraRenderItem* R) { return R->LeftOutline() + R->RightOutline(); }
float VOut(const TLumoraRenderItem* R) { return R->TopOutline() + R->BottomOutline(); }

// Paddings and borders a border-box item adds back to a content size (0 for content-box).
float HCorr(const TLumoraRenderItem* R) {
  return R->Css().BoxSizing == 1 ? R->Paddings().Width() + R->Borders().Width() : 0;
}
float VCorr(const TLumoraRenderItem* R) {
  return R->Css().BoxSizing == 1 ? R->Paddings().Height() + R->Borders().Height() : 0;
}

// flex-basis: the keyword's index (0 auto, 1 content, 2 fit-content, 3 min-content, 4 max-content), auto
// for a negative length, -1 for a length.
int32_t BasisKind(const TLumoraCssLength& B) {
  if (B.IsKeyword()) return B.GetKeyword();
  // The sign test applies to plain lengths; a calc or math function stays a length whatever its
  // stored value.
  if (B.GetValue() < 0 && !B.IsCalc() && !B.IsMathFunction()) return 0;
  return -1;
}

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
float RoundHalfEven(double V) { return static_cast<float>(std::nearbyint(V)); }

// Whether an align-self value places the item at its own cross size (rather than stretching it).
bool IsSelfAligned(int32_t A) {
  return A == faBaseline || A == faCenter || A == faStart || A == faEnd || A == faFlexStart || A == faFlexEnd;
}

}  // namespace

// Turns a factor into whole thousandths, 0.5 into 500, so that sums of factors are exact and can
// be compared with 1000 for a total of one. NaN gives 0, and values out of range are clamped first
// because casting them would be undefined.
int32_t FlexFactorThousandths(float Factor) {
  const double v = std::nearbyint(static_cast<double>(Factor) * 1000.0);
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// ---- Items

void TLumoraFlexItem::Init(const TLumoraBlockConstraints& C, TLumoraFormattingContext* Context,
                           int32_t AlignItems) {
  const TLumoraCssProperties& css = FItem->Css();
  // A negative grow factor counts as 0, a negative shrink factor as 1.
  FGrow = std::max(0, FlexFactorThousandths(css.FlexGrow));
  FShrink = FlexFactorThousandths(css.FlexShrink);
  if (FShrink < 0) FShrink = 1000;
  // Has to come before ComputeBaseSize, which reads the resolved margins, borders and paddings.
  FItem->ResolveBoxEdges(C.RenderWidth.Value);
  FOrder = css.Order;
  ComputeBaseSize(C, Context, AlignItems);
  FAlign = css.AlignSelf != faAuto ? css.AlignSelf : AlignItems;
  // The minimum is tested first, so it wins over a smaller maximum. FBaseSize itself stays
  // unclamped, since Grow and Shrink distribute space from it.
  if (FMinMainSize > FBaseSize)
    FTargetMainSize = FMinMainSize;
  else if (!FMaxMainSize.IsDefault() && FMaxMainSize.Value() < FBaseSize)
    FTargetMainSize = FMaxMainSize.Value();
  else
    FTargetMainSize = FBaseSize;
  FFrozen = false;
}

// Tells whether PlaceInLine will lay the item out once more. It has to mirror the path there: auto
// cross margins return early, and otherwise AligningPlaces decides. If the two disagreed, an item
// could be left with the sizing pass alone.
bool TLumoraFlexItem::PlacedAgainInLine() const {
  return !FAutoMarginCrossStart && !FAutoMarginCrossEnd && AligningPlaces(IsSelfAligned(FAlign));
}

// A sizing pass is enough for an item that gets its full layout later in PlaceInLine; any other
// item gets its full layout now.
void TLumoraFlexItem::PlaceToSize(const TLumoraBlockConstraints& C, TLumoraFormattingContext* Context) {
  if (PlacedAgainInLine())
    FItem->PlaceForSize(0, 0, C, Context, false);
  else
    FItem->Place(0, 0, C, Context, false);
}

// Sorts by the order property and then by source position, so items of equal order keep their
// document order.
int32_t TLumoraFlexItem::CompareOrder(const TLumoraFlexItem& A, const TLumoraFlexItem& B) {
  if (A.FOrder != B.FOrder) return A.FOrder < B.FOrder ? -1 : 1;
  if (A.FSourceIndex != B.FSourceIndex) return A.FSourceIndex < B.FSourceIndex ? -1 : 1;
  return 0;
}

void TLumoraFlexItem::PlaceInLine(TLumoraFlexLine& Line, float Pos, const TLumoraBlockConstraints& C,
                                  TLumoraFormattingContext* Context) {
  // The margins come first because SetMainPosition adds the leading edge, margin included, to Pos.
  ApplyAutoMainMargins();
  SetMainPosition(Pos);
  // Auto cross margins take up the free cross space, which leaves nothing for align-self to do.
  if (ApplyAutoCrossMargins(Line.FCrossStart, Line.FCrossSize)) return;
  const int32_t a = FAlign;
  // Runs before start and end are worked out, as a new layout can change the outer cross size that
  // end depends on.
  if (IsSelfAligned(a)) RelayoutCross(Line, C, Context);
  const float start = Line.FCrossStart, end = Line.FCrossStart + Line.FCrossSize - GetCrossOuterSize();
  switch (a) {
    case faBaseline:
      AlignBaseline(Line);
      break;
    case faCenter:
      // Centres the margin box: a line of 100 starting at 0 puts an item of 40 at 30. An item
      // larger than the line sticks out equally on both sides.
      SetCrossPosition(Line.FCrossStart + Line.FCrossSize * 0.5f - GetCrossOuterSize() * 0.5f);
      break;
    case faStart:
      SetCrossPosition(start);
      break;
    case faEnd:
      SetCrossPosition(end);
      break;
    case faFlexStart:
      // Wrap-reverse swaps flex-start and flex-end, while start and end above keep their sides.
      SetCrossPosition(Line.FWrapReverse ? end : start);
      break;
    case faFlexEnd:
      SetCrossPosition(Line.FWrapReverse ? start : end);
      break;
    default:
      AlignStretch(Line, C, Context);
      break;
  }
}

// Row items

float TLumoraFlexItemRow::OuterAdjustment() const {
  // What turns a specified width into an outer one. With a width of 100, paddings of 10 and
  // margins of 5 on each side, a content box adds 30 and a border box, which already holds its
  // paddings, adds 10.
  return FItem->Css().BoxSizing == 1 ? FItem->Margins().Width() : HOut(FItem);
}

void TLumoraFlexItemRow::ApplyAutoMainMargins() {
  if (!FAutoMarginMainStart.IsDefault()) {
    // Moves the item by the change in its margin, so the old margin must be read before it is
    // overwritten. A second call moves nothing, because the two values are then equal.
    FItem->Position().X += FAutoMarginMainStart.Value() - FItem->Margins().Left;
    FItem->MarginsRef().Left = FAutoMarginMainStart.Value();
  }
  if (!FAutoMarginMainEnd.IsDefault()) FItem->MarginsRef().Right = FAutoMarginMainEnd.Value();
}

bool TLumoraFlexItemRow::ApplyAutoCrossMargins(float CrossStart, float CrossSize) {
  if (!FAutoMarginCrossStart && !FAutoMarginCrossEnd) return false;
  TLumoraMargins& m = FItem->MarginsRef();
  const int32_t n = (FAutoMarginCrossStart ? 1 : 0) + (FAutoMarginCrossEnd ? 1 : 0);
  // Auto margins are zeroed before measuring, so that the box height counts just the fixed parts.
  // A box of 60 in a line of 100 then leaves 20 for each of two auto margins; an item taller than
  // the line gets 0.
  if (FAutoMarginCrossStart) m.Top = 0;
  if (FAutoMarginCrossEnd) m.Bottom = 0;
  const float share = std::max(0.0f, (CrossSize - FItem->MarginBoxHeight()) / n);
  if (FAutoMarginCrossStart) m.Top = share;
  if (FAutoMarginCrossEnd) m.Bottom = share;
  // TopOutline includes the margin just set, so the position has to be computed last.
  FItem->Position().Y = CrossStart + FItem->TopOutline();
  return true;
}

// P is the margin edge, while the stored position is that of the content box.
void TLumoraFlexItemRow::SetMainPosition(float P) { FItem->Position().X = P + FItem->LeftOutline(); }
void TLumoraFlexItemRow::SetCrossPosition(float P) { FItem->Position().Y = P + FItem->TopOutline(); }
float TLumoraFlexItemRow::GetMainOuterSize() const { return FItem->MarginBoxWidth(); }
float TLumoraFlexItemRow::GetCrossOuterSize() const { return FItem->MarginBoxHeight(); }

// Works out, as outer sizes, the item's limits, its flex base size and what it contributes to the
// container's own min-content and max-content widths. Content-based values come from trial
// layouts, so the position and size the item has afterwards are provisional until the line places
// it.
void TLumoraFlexItemRow::ComputeBaseSize(const TLumoraBlockConstraints& C, TLumoraFormattingContext* Context,
                                         int32_t) {
  TLumoraRenderItem* r = FItem;
  const TLumoraCssProperties& css = r->Css();
  // Assigning 0 marks the margin as auto; DistributeAutoMargins looks for this mark and puts the
  // share in its place.
  if (css.MarginLeft.IsKeyword()) FAutoMarginMainStart.Assign(0);
  if (css.MarginRight.IsKeyword()) FAutoMarginMainEnd.Assign(0);
  FAutoMarginCrossStart = css.MarginTop.IsKeyword();
  FAutoMarginCrossEnd = css.MarginBottom.IsKeyword();
  const float oa = OuterAdjustment();
  const float base = C.RenderWidth.Value;
  // The specified width as an outer size (0 for a keyword).
  const float outerWidth = css.Width.IsKeyword() ? 0 : Px(r, css.Width, base) + oa;
  bool haveMin = false;
  float minContent = 0;
  // The room is just the item's own edges, which leaves the content no width and makes it break
  // wherever it can.
  auto contentLayout = [&]() {
    TLumoraBlockConstraints w;
    TLumoraBlockConstraints::WithWidth(C, w, HOut(r), 4);
    return r->Place(0, 0, w, Context, false);
  };
  // The max-content width: the content laid out with no line broken for want of room.
  auto maxContentLayout = [&]() {
    TLumoraBlockConstraints w;
    TLumoraBlockConstraints::WithWidth(C, w, kMaxContentRoom, 4);
    return r->Place(0, 0, w, Context, false);
  };
  if (css.MinWidth.IsKeyword()) {
    minContent = contentLayout();
    haveMin = true;
    FMinMainSize = HOut(r) + r->GetLayoutWidth();
    // The automatic minimum is the smaller of the specified width and the content's own minimum: an item
    // with a definite width still shrinks down to its content.
    if (!css.Width.IsKeyword())
      if (auto* block = dynamic_cast<TLumoraRenderBlock*>(r)) {
        FMinMainSize = std::min(FMinMainSize, HOut(r) + block->MeasureContentWidth(0));
      }
    // The specified width itself caps it: the content layout above reports a flex or grid container's own
    // min-content width rather than its width, and a width that depends on a percentage resolves against
    // the container's width, which that layout did not have (in a measurement it counts as auto).
    if (!css.Width.IsKeyword() && (!css.Width.DependsOnPercent() || !(C.SizeMode & 4)))
      FMinMainSize = std::min(FMinMainSize, outerWidth);
  } else {
    FMinMainSize = Px(r, css.MinWidth, base) + oa;
  }
  if (!css.MaxWidth.IsKeyword()) FMaxMainSize.Assign(Px(r, css.MaxWidth, base) + oa);
  // An automatic minimum gives way to the maximum, whereas a minimum set in the style stays above
  // it.
  if (css.MinWidth.IsKeyword() && !FMaxMainSize.IsDefault() && FMaxMainSize.Value() < FMinMainSize)
    FMinMainSize = FMaxMainSize.Value();
  // flex-basis: auto 0 (the width), content 1, fit-content 2, min-content 3, max-content 4; a width keyword
  // (auto 0, fit-content 1, min-content 2, max-content 3) sizes an auto basis by the content.
  int32_t kind = BasisKind(css.FlexBasis);
  if (kind == 0 && css.Width.IsKeyword()) {
    // A sizing keyword on the width is translated into the matching basis kind; auto falls to the
    // default and is sized as max-content.
    switch (css.Width.GetKeyword()) {
      case 1:
        kind = 2;
        break;
      case 2:
        kind = 3;
        break;
      default:
        kind = 4;
        break;
    }
  }
  switch (kind) {
    case 0:
      FBaseSize = outerWidth;
      break;
    case 1:
    case 4:
      FBaseSize = maxContentLayout();
      break;
    case 3:
      FBaseSize = haveMin ? minContent : contentLayout();
      break;
    // With a max-content width of 500 and a min-content width of 120, a container of 300 gives 300
    // and one of 80 gives 120.
    case 2:
      // fit-content: the max-content width, but no wider than the container and no narrower than the
      // min-content width.
      FBaseSize = std::min(maxContentLayout(), std::max(haveMin ? minContent : contentLayout(), base));
      break;
    default:
      FBaseSize = Px(r, css.FlexBasis, base) + oa;
      break;
  }
  // Shrinking is weighted by the size without the outer adjustment, so of two items with equal
  // factors the larger gives up more.
  FScaledShrink = static_cast<float>(static_cast<double>(FShrink) * (FBaseSize - oa));
  // Both contributions are held to the flex base size as a maximum when the item cannot grow and as a
  // minimum when it cannot shrink, then to the min and max main sizes. A basis taken from the content holds
  // nothing up: an item that cannot shrink still lets its container's min-content width be its content's.
  const bool contentBasis = kind >= 1 && kind <= 4;
  auto hold = [&](float Size) {
    // For an item that cannot grow, a size of 150 over a base of 100 is held to 100. The minimum
    // comes last and overrides the other limits.
    if (FGrow == 0) Size = std::min(Size, FBaseSize);
    if (FShrink == 0 && !contentBasis) Size = std::max(Size, FBaseSize);
    if (!FMaxMainSize.IsDefault()) Size = std::min(Size, FMaxMainSize.Value());
    return std::max(Size, FMinMainSize);
  };
  const int32_t widthKeyword = css.Width.IsKeyword() ? css.Width.GetKeyword() : -1;
  const bool definiteWidth = widthKeyword < 0 && !css.Width.DependsOnPercent();
  // The min-content contribution: the item's minimum, or its definite width when that is larger.
  FMinContribution = hold(definiteWidth ? std::max(FMinMainSize, outerWidth) : FMinMainSize);
  FContribution = FBaseSize;
  // Stops here when no contribution is wanted, which spares a further layout; FContribution then
  // stays at the base size.
  if (!FContributes) return;
  // What the item adds to the container's max-content width: a basis below the content (flex: 1, a basis
  // of 0) must not make a container that shrinks to its content narrower than what it holds.
  float contribution;
  if (definiteWidth)
    contribution = outerWidth;
  else if (kind == 1 || kind == 4)
    contribution = FBaseSize;
  else if (widthKeyword == 2)
    contribution = haveMin ? minContent : contentLayout();
  else {
    // Flag 8: the content at the max-content room even under a length basis, which would otherwise lay
    // it out at no width of its own.
    TLumoraBlockConstraints w;
    TLumoraBlockConstraints::WithWidth(C, w, kMaxContentRoom, 4 | 8);
    contribution = r->Place(0, 0, w, Context, false);
  }
  FContribution = hold(contribution);
}

void TLumoraFlexItemRow::AlignStretch(TLumoraFlexLine& Line, const TLumoraBlockConstraints& C,
                                      TLumoraFormattingContext* Context) {
  TLumoraRenderItem* r = FItem;
  // Sets the cross position first, because the coordinates for the new layout are read back from
  // the item below.
  SetCrossPosition(Line.FCrossStart);
  if (AligningPlaces(/*SelfAligned=*/false)) {
    // Place takes the margin-box corner, so the edges are taken off the content position again.
    const float x = r->Pos().X - r->LeftOutline(), y = r->Pos().Y - r->TopOutline();
    // A line of 100 and vertical edges of 20 leave a content height of 80; VCorr adds paddings and
    // borders back for a border-box item.
    const float height = HoldStretched(r, Line.FCrossSize - VOut(r), /*Width=*/false, C);
    TLumoraBlockConstraints s;
    TLumoraBlockConstraints::WithSize(C, s, r->Pos().Width + HCorr(r), height + VCorr(r), 3);
    r->Place(x, y, s, Context, false);
  }
  // Restores the auto margin shares in case the layout above resolved the margins anew; if they
  // are still in place, nothing moves.
  ApplyAutoMainMargins();
}

// A row item is laid out again just when it is stretched and its height is a keyword. A set height
// stands, and the item is merely moved.
bool TLumoraFlexItemRow::AligningPlaces(bool SelfAligned) const {
  return !SelfAligned && FItem->Css().Height.IsKeyword();
}

void TLumoraFlexItemRow::AlignBaseline(TLumoraFlexLine& Line) {
  // Puts the item's first baseline on the line's shared one: the line's baseline position less the
  // item's distance from its own top to its baseline.
  SetCrossPosition(Line.FCrossStart + Line.FBaseline.OffsetFromTop(Line.FCrossSize) -
                   FItem->GetFirstBaseline());
}

// Column items

float TLumoraFlexItemColumn::OuterAdjustment() const {
  return FItem->Css().BoxSizing == 1 ? FItem->Margins().Height() : VOut(FItem);
}

void TLumoraFlexItemColumn::ApplyAutoMainMargins() {
  if (!FAutoMarginMainStart.IsDefault()) {
    FItem->Position().Y += FAutoMarginMainStart.Value() - FItem->Margins().Top;
    FItem->MarginsRef().Top = FAutoMarginMainStart.Value();
  }
  if (!FAutoMarginMainEnd.IsDefault()) FItem->MarginsRef().Bottom = FAutoMarginMainEnd.Value();
}

// Works as for rows with the axes exchanged: zero the auto margins, measure the box, share what is
// left and then set the position.
bool TLumoraFlexItemColumn::ApplyAutoCrossMargins(float CrossStart, float CrossSize) {
  if (!FAutoMarginCrossStart && !FAutoMarginCrossEnd) return false;
  TLumoraMargins& m = FItem->MarginsRef();
  const int32_t n = (FAutoMarginCrossStart ? 1 : 0) + (FAutoMarginCrossEnd ? 1 : 0);
  if (FAutoMarginCrossStart) m.Left = 0;
  if (FAutoMarginCrossEnd) m.Right = 0;
  const float share = std::max(0.0f, (CrossSize - FItem->MarginBoxWidth()) / n);
  if (FAutoMarginCrossStart) m.Left = share;
  if (FAutoMarginCrossEnd) m.Right = share;
  FItem->Position().X = CrossStart + FItem->LeftOutline();
  return true;
}

void TLumoraFlexItemColumn::SetMainPosition(float P) { FItem->Position().Y = P + FItem->TopOutline(); }
void TLumoraFlexItemColumn::SetCrossPosition(float P) { FItem->Position().X = P + FItem->LeftOutline(); }
float TLumoraFlexItemColumn::GetMainOuterSize() const { return FItem->MarginBoxHeight(); }
float TLumoraFlexItemColumn::GetCrossOuterSize() const { return FItem->MarginBoxWidth(); }

// Works out the limits and base height of a column item. Heights often depend on a container
// height that is not known yet, so percentages against an auto height fall back to the content
// here.
void TLumoraFlexItemColumn::ComputeBaseSize(const TLumoraBlockConstraints& C,
                                            TLumoraFormattingContext* Context, int32_t) {
  TLumoraRenderItem* r = FItem;
  const TLumoraCssProperties& css = r->Css();
  if (css.MarginTop.IsKeyword()) FAutoMarginMainStart.Assign(0);
  if (css.MarginBottom.IsKeyword()) FAutoMarginMainEnd.Assign(0);
  FAutoMarginCrossStart = css.MarginLeft.IsKeyword();
  FAutoMarginCrossEnd = css.MarginRight.IsKeyword();
  const float oa = OuterAdjustment();
  const float base = C.Height.Value;
  const bool heightAuto = C.Height.Kind == CV::ckAuto;
  TLumoraBlockConstraints full;
  TLumoraBlockConstraints::WithWidth(C, full, C.RenderWidth.Value, 4);
  if (css.MinHeight.IsKeyword()) {
    // The automatic minimum is the height the item takes when laid out in the container's full
    // width.
    r->Place(0, 0, full, Context, false);
    FMinMainSize = r->MarginBoxHeight();
  } else {
    FMinMainSize =
        Px(r, css.MinHeight, css.MinHeight.DependsOnPercent() ? ReadContainingHeight(C.Height) : base) + oa;
  }
  // A percentage maximum of an auto height has nothing to resolve against and sets no limit.
  if (!css.MaxHeight.IsKeyword() && !(css.MaxHeight.DependsOnPercent() && heightAuto))
    FMaxMainSize.Assign(Px(r, css.MaxHeight, base) + oa);
  if (css.MinHeight.IsKeyword() && !FMaxMainSize.IsDefault() && FMaxMainSize.Value() < FMinMainSize)
    FMinMainSize = FMaxMainSize.Value();
  const TLumoraCssLength& basis = css.FlexBasis;
  int32_t kind = BasisKind(basis);
  // A zero or percentage basis in an auto-height container would leave the item without a height
  // of its own, so it is sized by its content.
  if (kind == -1 && heightAuto && (basis.DependsOnPercent() || basis.GetValue() == 0)) kind = 2;
  if (kind == 0 && (css.Height.IsKeyword() || (css.Height.DependsOnPercent() && heightAuto))) kind = 2;
  switch (kind) {
    case 0:
      FBaseSize = Px(r, css.Height, base) + oa;
      break;
    case 2:
    case 4:
      // The line places every item again; a line break is in none.
      if (r->Element()->IsBreak())
        r->Place(0, 0, C, Context, false);
      else
        r->PlaceForSize(0, 0, C, Context, false);
      FBaseSize = r->MarginBoxHeight();
      break;
    case 3:
      FBaseSize = FMinMainSize;
      break;
    case 1:
      FBaseSize = 0;
      break;
    default:
      // A plain length is rounded to a whole pixel before the edges are added, 10.5 to 10 and 11.5
      // to 12; a percentage is not rounded.
      FBaseSize = basis.DependsOnPercent() ? Px(r, basis, base) + oa : RoundHalfEven(basis.GetValue()) + oa;
      break;
  }
  FScaledShrink = static_cast<float>(static_cast<double>(FShrink) * (FBaseSize - oa));
}

void TLumoraFlexItemColumn::AlignStretch(TLumoraFlexLine& Line, const TLumoraBlockConstraints& C,
                                         TLumoraFormattingContext* Context) {
  TLumoraRenderItem* r = FItem;
  const float y = r->Pos().Y - r->TopOutline();
  TLumoraBlockConstraints s;
  const bool autoWidth = r->Css().Width.IsKeyword();
  // An auto width takes the line's cross size, held to the item's own limits. Any other width is
  // the item's own, and the container's width is passed for it to resolve against.
  const float width = autoWidth ? HoldStretched(r, Line.FCrossSize - HOut(r), /*Width=*/true, C) + HCorr(r)
                                : C.RenderWidth.Value;
  TLumoraBlockConstraints::WithSize(C, s, width, r->Pos().Height + VCorr(r), autoWidth ? 3 : 2);
  r->Place(Line.FCrossStart, y, s, Context, false);
  // The new layout may have resolved the margins again, so the auto shares are put back.
  ApplyAutoMainMargins();
}

// A stretched column item is laid out again in any case, a self-aligned one just when its width is
// not a keyword. PlacedAgainInLine and RelayoutCross both rely on this answer.
bool TLumoraFlexItemColumn::AligningPlaces(bool SelfAligned) const {
  return !SelfAligned || !FItem->Css().Width.IsKeyword();
}

void TLumoraFlexItemColumn::AlignBaseline(TLumoraFlexLine& Line) {
  // Column items share no baseline across the line, so baseline alignment acts like flex-start.
  SetCrossPosition(Line.FWrapReverse ? Line.FCrossStart + Line.FCrossSize - GetCrossOuterSize()
                                     : Line.FCrossStart);
}

void TLumoraFlexItemColumn::RelayoutCross(TLumoraFlexLine&, const TLumoraBlockConstraints& C,
                                          TLumoraFormattingContext* Context) {
  if (!AligningPlaces(/*SelfAligned=*/true)) return;
  TLumoraRenderItem* r = FItem;
  const float x = r->Pos().X - r->LeftOutline(), y = r->Pos().Y - r->TopOutline();
  // The width is the item's own (not auto): what it resolves against is the container's width.
  TLumoraBlockConstraints s;
  // Takes the edges off the outer target to get the content height: 120 with edges of 30 gives 90.
  // An auto margin share is in both FTargetMainSize and VOut by now, so it cancels out.
  TLumoraBlockConstraints::WithSize(C, s, C.RenderWidth.Value, FTargetMainSize - VOut(r) + VCorr(r), 2);
  r->Place(x, y, s, Context, false);
}

// ---- Lines

float TLumoraFlexLine::GetGapsTotal() const {
  // There is one gap fewer than there are items: three items with a gap of 10 give 20, and a
  // single item gives 0.
  return FGap > 0 && FItems.size() >= 2 ? static_cast<float>((FItems.size() - 1) * double{FGap}) : 0;
}

void TLumoraFlexLine::ResolveFlexibleLengths(float Available) {
  // Available comes in without the gaps, so they are taken off FMainSize too before the two are
  // compared.
  if (Available > FMainSize - GetGapsTotal())
    Grow(Available);
  else
    Shrink(Available);
}

// Clamps the unfrozen items to their limits and decides which of them are final. Returns true when
// the line is settled; on false the caller distributes the space again among the items still
// unfrozen.
bool TLumoraFlexLine::FixViolations() {
  double total = 0;
  for (auto& it : FItems) {
    TLumoraFlexItem& i = *it;
    if (i.FFrozen) continue;
    if (i.FMinMainSize > i.FTargetMainSize) {
      total += i.FMinMainSize - i.FTargetMainSize;
      i.FTargetMainSize = i.FMinMainSize;
      i.FClampState = 2;
    } else if (!i.FMaxMainSize.IsDefault() && i.FMaxMainSize.Value() < i.FTargetMainSize) {
      total += i.FMaxMainSize.Value() - i.FTargetMainSize;
      i.FTargetMainSize = i.FMaxMainSize.Value();
      i.FClampState = 3;
    }
  }
  if (total == 0) {
    for (auto& it : FItems) it->FFrozen = true;
    return true;
  }
  // The sign of the sum tells which kind of clamping prevailed. If the minimums added 30 and the
  // maximums took 10, the total is 20, so the items raised to their minimum are frozen and the
  // others get another round.
  const uint8_t freeze = total > 0 ? 2 : 3;
  for (auto& it : FItems) {
    if (it->FFrozen) continue;
    if (it->FClampState == freeze)
      it->FFrozen = true;
    else
      it->FClampState = 0;
  }
  return false;
}

// Shares free space by grow factor, starting again from the base sizes in each round until
// FixViolations finds nothing left to correct.
void TLumoraFlexLine::Grow(float Available) {
  double initialFree = Available;
  bool anyUnfrozen = false;
  for (auto& it : FItems) {
    TLumoraFlexItem& i = *it;
    // An item whose target is below its base is already held by its maximum and cannot grow, so it
    // is frozen at the target.
    if (i.FGrow != 0 && i.FBaseSize <= i.FTargetMainSize) {
      i.FFrozen = false;
      initialFree -= i.FBaseSize;
      anyUnfrozen = true;
    } else {
      i.FFrozen = true;
      i.FClampState = 1;
      initialFree -= i.FTargetMainSize;
    }
  }
  if (!anyUnfrozen) return;
  // A round that does not settle the line freezes at least one item, so one round more than there
  // are items is enough; the bound also ends the loop if the numbers misbehave.
  for (size_t guard = 0; guard <= FItems.size(); ++guard) {
    double remaining = Available;
    int64_t sum = 0;
    for (auto& it : FItems) {
      remaining -= it->FFrozen ? it->FTargetMainSize : it->FBaseSize;
      if (!it->FFrozen) sum += it->FGrow;
    }
    // With everything frozen there is nothing to share out, and the division below would be by
    // zero.
    if (sum == 0) break;
    // Factors that add up to less than one claim just that fraction of the initial free space: 200
    // free with a sum of 500 hands out 100.
    if (sum < 1000) {
      const double x = initialFree * static_cast<double>(sum) / 1000.0;
      if (x < remaining) remaining = x;
    }
    // With 90 remaining, factors of 1000 and 2000 add 30 and 60 to the base sizes.
    if (remaining != 0)
      for (auto& it : FItems)
        if (!it->FFrozen)
          it->FTargetMainSize = static_cast<float>(
              it->FBaseSize + remaining * static_cast<double>(it->FGrow) / static_cast<double>(sum));
    if (FixViolations()) break;
  }
}

void TLumoraFlexLine::Shrink(float Available) {
  double initialFree = Available;
  bool anyUnfrozen = false;
  for (auto& it : FItems) {
    TLumoraFlexItem& i = *it;
    // An item whose target is above its base is already held up by its minimum, so it is frozen
    // there.
    if (i.FShrink != 0 && i.FBaseSize >= i.FTargetMainSize) {
      i.FFrozen = false;
      initialFree -= i.FBaseSize;
      anyUnfrozen = true;
    } else {
      i.FFrozen = true;
      i.FClampState = 1;
      initialFree -= i.FTargetMainSize;
    }
  }
  if (!anyUnfrozen) return;
  for (size_t guard = 0; guard <= FItems.size(); ++guard) {
    double remaining = Available;
    int64_t sum = 0;
    double scaled = 0;
    for (auto& it : FItems) {
      remaining -= it->FFrozen ? it->FTargetMainSize : it->FBaseSize;
      if (!it->FFrozen) {
        sum += it->FShrink;
        scaled += it->FScaledShrink;
      }
    }
    // The space is negative here, so the larger value is the smaller cut: 100 too much with a sum
    // of 400 takes away 40. A sum of 0 takes away nothing.
    if (sum < 1000) {
      const double x = initialFree * static_cast<double>(sum) / 1000.0;
      if (x > remaining) remaining = x;
    }
    // Base sizes of 300 and 100 with equal factors and no edges, 80 too wide, lose 60 and 20. The
    // test of scaled avoids dividing by zero when the weights cancel or are all zero.
    if (remaining != 0 && scaled != 0)
      for (auto& it : FItems)
        if (!it->FFrozen)
          it->FTargetMainSize = static_cast<float>(it->FBaseSize + remaining * it->FScaledShrink / scaled);
    if (FixViolations()) break;
  }
}

// Fixes the main sizes, lays the items out at them and derives the line's cross size from the
// result. PositionItems depends on the sizes and the baseline stored here.
void TLumoraFlexLine::ResolveSizes(float MainSize, bool SkipFlex, bool IsRow,
                                   const TLumoraBlockConstraints& C, TLumoraFormattingContext* Context) {
  if (!SkipFlex) ResolveFlexibleLengths(MainSize - GetGapsTotal());
  FCrossSize = 0;
  double mainSize = 0;
  FBaseline.Clear();
  if (IsRow) {
    bool hasLim = false;
    float lim = 0;
    if (C.Height.Kind != CV::ckAuto) {
      lim = C.Height.Value;
      hasLim = true;
    }
    if (C.MaxHeight.Kind != CV::ckNone) {
      lim = hasLim ? std::min(lim, C.MaxHeight.Value) : C.MaxHeight.Value;
      hasLim = true;
    }
    // The minimum is applied after the height and the maximum, so it wins over both.
    if (hasLim && C.MinHeight.Kind != CV::ckNone) lim = std::max(lim, C.MinHeight.Value);
    float minA = std::numeric_limits<float>::max(), maxB = std::numeric_limits<float>::lowest(), tallest = 0;
    bool baseline = false;
    for (auto& it : FItems) {
      TLumoraRenderItem* r = it->FItem;
      TLumoraBlockConstraints w;
      // The target is an outer size; taking the adjustment off gives a width in the terms of the
      // item's own box sizing.
      TLumoraBlockConstraints::WithWidth(C, w, it->FTargetMainSize - it->OuterAdjustment(), 1);
      it->PlaceToSize(w, Context);
      if (it->FAlign == faBaseline) {
        baseline = true;
        FBaseline.Kind = FWrapReverse ? 2 : 1;
        // Measures the item from its baseline, with a as its top and b as its bottom. Heights of
        // 40 and 50 with baselines at 30 and 20 span -30 to 30, so the line needs 60, more than
        // either item alone.
        const float a = -r->GetFirstBaseline();
        const float b = r->MarginBoxHeight() + a;
        minA = std::min(minA, a);
        maxB = std::max(maxB, b);
      } else {
        tallest = std::max(tallest, r->MarginBoxHeight());
      }
      mainSize += r->MarginBoxWidth();
    }
    FCrossSize = std::max(baseline ? maxB - minA : 0.0f, tallest);
    // Just a single-line container holds its line to its own height; with several lines each keeps
    // the size its items need.
    if (hasLim && !FMultiLine) FCrossSize = std::min(FCrossSize, lim);
    if (baseline) FBaseline.Shift(minA, maxB);
  } else {
    bool hasLim = false;
    float lim = 0;
    if (C.Width.Kind != CV::ckAuto) {
      lim = C.Width.Value;
      hasLim = true;
    }
    if (C.MaxWidth.Kind != CV::ckNone) {
      lim = hasLim ? std::max(lim, C.MaxWidth.Value) : C.MaxWidth.Value;
      hasLim = true;
    }
    for (auto& it : FItems) {
      TLumoraRenderItem* r = it->FItem;
      // The first pass finds the width the item takes in the container; the item is then placed at
      // that width and its flexed height.
      const float w = r->PlaceForSize(0, 0, C, Context, false);
      TLumoraBlockConstraints s;
      TLumoraBlockConstraints::WithSize(C, s, w - HOut(r), it->FTargetMainSize - VOut(r), 3);
      it->PlaceToSize(s, Context);
      mainSize += r->MarginBoxHeight();
      FCrossSize = std::max(FCrossSize, r->MarginBoxWidth());
    }
    if (hasLim && !FMultiLine) FCrossSize = std::min(FCrossSize, lim);
  }
  // Stores the sum of the sizes the items really took, which can differ from their targets. The
  // gaps are not in it, and PositionItems takes them off separately.
  FMainSize = static_cast<float>(mainSize);
}

// Splits positive free space equally among the auto main margins: 120 over three margins gives 40
// each. The targets grow with them because they are outer sizes.
void TLumoraFlexLine::DistributeAutoMargins(float Free) {
  if (Free <= 0 || FAutoMainStartCount + FAutoMainEndCount == 0) return;
  const float share = Free / static_cast<float>(FAutoMainStartCount + FAutoMainEndCount);
  for (auto& it : FItems) {
    if (!it->FAutoMarginMainStart.IsDefault()) {
      it->FAutoMarginMainStart.Assign(share);
      it->FTargetMainSize += share;
    }
    if (!it->FAutoMarginMainEnd.IsDefault()) {
      it->FAutoMarginMainEnd.Assign(share);
      it->FTargetMainSize += share;
    }
  }
  // Counts the space as used, so that PositionItems finds none left to justify with.
  FMainSize += Free;
}

float TLumoraFlexLine::PositionItems(float MainSize, int32_t Justify, bool IsRow,
                                     const TLumoraBlockConstraints& C, TLumoraFormattingContext* Context) {
  const float gaps = GetGapsTotal();
  float free = MainSize - FMainSize - gaps;
  DistributeAutoMargins(free);
  // Computed again because auto margins may have used the space up.
  free = MainSize - FMainSize - gaps;
  const size_t n = FItems.size();
  int32_t j = Justify;
  // With one item or an overflow there is nothing to put between items, so the spacing modes fall
  // back to a plain alignment. This also keeps the spacing from going negative.
  if (j == fjSpaceBetween && (n == 1 || free < 0)) j = fjFlexStart;
  if ((j == fjSpaceAround || j == fjSpaceEvenly) && (n == 1 || free < 0)) j = fjCenter;
  if (!IsRow && (j == fjLeft || j == fjRight)) j = fjStart;
  double pos = 0, before = 0, after = 0;
  switch (j) {
    case fjNormal:
    case fjFlexStart:
    case fjStretch:
      // In a reversed line the main start lies at the far end, so the free space goes before the
      // items.
      pos = FReverse ? free : 0;
      break;
    case fjFlexEnd:
      pos = FReverse ? 0 : free;
      break;
    case fjCenter:
      pos = free * 0.5;
      break;
    case fjSpaceBetween:
      after = n > 1 ? free / static_cast<double>(n - 1) : 0;
      break;
    case fjSpaceAround:
      // Half a share goes on each side of an item: 60 free over three items gives 10 at the ends
      // and 20 between neighbours.
      before = after = free / (2.0 * static_cast<double>(n));
      break;
    case fjSpaceEvenly:
      // There is one space more than there are items: 60 free over three items gives 15 before
      // each, and the last 15 stays after the final item.
      before = free / (static_cast<double>(n) + 1);
      break;
    case fjEnd:
    case fjRight:
      pos = free;
      break;
    default:
      break;
  }
  float bottom = 0;
  for (size_t i = 0; i < n; ++i) {
    TLumoraFlexItem& it = *FItems[i];
    pos += before;
    if (i > 0 && FGap > 0) pos += FGap;
    // Placing comes before the advance below, because it can lay the item out again and change its
    // outer size.
    it.PlaceInLine(*this, static_cast<float>(pos), C, Context);
    pos += it.GetMainOuterSize() + after;
    TLumoraRenderItem* r = it.FItem;
    // Records the lowest margin edge among the items before any relative offset is applied, so
    // such an offset does not enlarge the result.
    bottom = std::max(bottom, r->Pos().Y - r->TopOutline() + r->MarginBoxHeight());
    // The line has set both coordinates afresh; a relative offset moves the item only where it is painted.
    r->ReapplyRelativeShift(C);
  }
  return bottom;
}

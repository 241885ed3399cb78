// Flex containers: items, lines and align-content.
#include "render/layout/render_flex.h"

#include "render/css/css_properties.h"
#include "render/dom/html_tag.h"
#include "render/layout/container_items.h"

#include <algorithm>

namespace {

using CV = TLumoraConstraintValue;

}  // namespace

TLumoraRenderFlex::~TLumoraRenderFlex() = default;

std::unique_ptr<TLumoraRenderItem> TLumoraRenderFlex::Clone() const {
  return std::make_unique<TLumoraRenderFlex>(FElement);
}

// The minimum is applied last, so it beats a smaller maximum: 50 with a maximum of 40 and a
// minimum of 60 gives 60.
float TLumoraRenderFlex::ClampToHeightLimits(float H, const TLumoraBlockConstraints& C) {
  if (C.MaxHeight.Kind != CV::ckNone) H = std::min(H, C.MaxHeight.Value);
  if (C.MinHeight.Kind != CV::ckNone) H = std::max(H, C.MinHeight.Value);
  return H;
}

std::unique_ptr<TLumoraRenderItem> TLumoraRenderFlex::Normalize() {
  TLumoraRenderItems children = FChildren.Take();
  std::vector<std::unique_ptr<TLumoraRenderItem>> items = MakeContainerItems(
      std::move(children), this, [](const TLumoraElement& E) { return E.IsCollapsibleSpace(); });
  if (!items.empty()) MutableChildren().reserve(items.size());
  for (auto& r : items) FChildren.push_back(std::move(r));
  if (FElement) FElement->AddRenderItem(this);
  return nullptr;
}

// A definite width rules shrinking out. BuildLines asks this to decide whether row items measure
// their contribution and LayoutContent to cap the width reported, so both must get the same
// answer.
bool TLumoraRenderFlex::ShrinksToContent() const {
  const TLumoraCssProperties& css = Css();
  return css.Width.IsKeyword() && (FElement->IsAtomicInline() || css.Float != efNone ||
                                   css.Position == lpAbsolute || css.Position == lpFixed);
}

// Works in three steps: make an item per in-flow child, sort pointers to them by order, then cut
// that pointer list into lines. The lines hold spans into FOrdered, so its storage must not move
// once cutting has begun.
void TLumoraRenderFlex::BuildLines(const TLumoraBlockConstraints& C, TLumoraFormattingContext* Context,
                                   bool IsRow, float MainSize, bool SingleLine) {
  const TLumoraCssProperties& css = Css();
  const float gap = ContainerGapPx(IsRow ? css.ColumnGap : css.RowGap);
  const bool lineReverse = css.FlexDirection == 1 || css.FlexDirection == 3;
  const bool wrapReverse = css.FlexWrap == 2;
  const bool multiLine = css.FlexWrap != 0;
  FRowItems.clear();
  FColumnItems.clear();
  FOrdered.clear();
  FLines.clear();
  // The items of a row measure what they add to the content's max-content width only where the result
  // reads it: a content measurement, or a container whose auto width shrinks to its content (an inline
  // flex box, a float, an absolutely positioned box).
  const bool contributes = IsRow && ((C.SizeMode & 4) || ShrinksToContent());
  int32_t index = 0;
  for (size_t i = 0; i < FChildren.size(); ++i) {
    TLumoraRenderItem* r = Child(i);
    if (!r->Element() || IsOutOfFlow(r) || r->Css().Display == ldNone) continue;
    TLumoraFlexItem& item = IsRow ? static_cast<TLumoraFlexItem&>(FRowItems.emplace_back(r))
                                  : static_cast<TLumoraFlexItem&>(FColumnItems.emplace_back(r));
    item.FContributes = contributes;
    item.Init(C, Context, css.AlignItems);
    item.FSourceIndex = index++;
  }
  // Pointers are taken once every item is made, so that growing the storage cannot move an item under them.
  bool sameOrder = true;
  // Generic because the two vectors differ in element type. Comparing with the first item is
  // enough to learn whether a sort is needed at all.
  auto collect = [&](auto& Items) {
    for (auto& item : Items) {
      if (item.FOrder != Items.front().FOrder) sameOrder = false;
      FOrdered.push_back(&item);
    }
  };
  if (IsRow)
    collect(FRowItems);
  else
    collect(FColumnItems);
  // The source index breaks ties, so an unstable sort gives the stable order.
  if (!sameOrder)
    std::sort(FOrdered.begin(), FOrdered.end(), [](const TLumoraFlexItem* A, const TLumoraFlexItem* B) {
      return TLumoraFlexItem::CompareOrder(*A, *B) < 0;
    });
  // Line breaks are dropped from FOrdered as the lines are cut; the kept items move down in place.
  TLumoraFlexItem** const base = FOrdered.data();
  size_t kept = 0, first = 0;
  TLumoraFlexLine* line = &FLines.emplace_back(lineReverse, wrapReverse, multiLine);
  line->FGap = gap;
  // Closing a line opens the next, and growing FLines may move its elements, so the pointer is
  // taken again.
  auto close = [&]() {
    line->FItems = std::span<TLumoraFlexItem*>(base + first, kept - first);
    first = kept;
    line = &FLines.emplace_back(lineReverse, wrapReverse, multiLine);
    line->FGap = gap;
  };
  for (size_t i = 0; i < FOrdered.size(); ++i) {
    TLumoraFlexItem* item = FOrdered[i];
    // A break ends a line even when wrapping is off. With no item kept since the last cut it does
    // nothing, so leading or repeated breaks leave no empty line.
    if (item->FItem->Element()->IsBreak()) {
      if (kept > first) close();
      continue;
    }
    // The first item of a line stays however large it is. With a main size of 300, a gap of 10 and
    // items of 140, two fit (290) and the third (440) starts a new line; the 0.01 absorbs
    // rounding.
    if (kept > first && !SingleLine && MainSize + 0.01f < line->FMainSize + gap + item->FTargetMainSize)
      close();
    if (kept > first) {
      line->FContribution += gap;
      line->FMainSize += gap;
    }
    line->FContribution += item->FContribution;
    line->FMainSize += item->FTargetMainSize;
    if (!item->FAutoMarginMainStart.IsDefault()) ++line->FAutoMainStartCount;
    if (!item->FAutoMarginMainEnd.IsDefault()) ++line->FAutoMainEndCount;
    // kept is at most i, so this cannot overwrite an entry still to be read.
    base[kept++] = item;
  }
  if (kept > first)
    line->FItems = std::span<TLumoraFlexItem*>(base + first, kept - first);
  else
    FLines.pop_back();
  // Shrinking does not reallocate, so the spans stay valid.
  FOrdered.resize(kept);
}

// Finds the main size, builds the lines, resolves them, shares the free cross space by
// align-content, and then positions the items. Returns the content width: the lines' contributions
// for a row, their summed cross sizes for a column.
float TLumoraRenderFlex::LayoutContent(float X, float Y, bool, const TLumoraBlockConstraints& C,
                                       TLumoraFormattingContext* Context) {
  const TLumoraCssProperties& css = Css();
  const bool isRow = css.FlexDirection <= 1;
  const bool reverse = css.FlexDirection == 1 || css.FlexDirection == 3;
  float mainSize = C.RenderWidth.Value;
  bool singleLine = css.FlexWrap == 0;
  bool fit = false;
  // With box-sizing 1 the height includes paddings and borders: 200 with 30 of them leaves 170 for
  // the content.
  const float vCorr = css.BoxSizing == 1 ? Edges().Paddings.Height() + Edges().Borders.Height() : 0;
  if (!isRow) {
    if (C.Height.Kind != CV::ckAuto) {
      mainSize = ClampToHeightLimits(C.Height.Value - vCorr, C);
    } else {
      // A column of auto height gets its main size from its lines. It can wrap only against a
      // maximum height; without one, singleLine keeps the provisional 0 from breaking before each
      // item.
      fit = true;
      if (!singleLine && C.MaxHeight.Kind != CV::ckNone) {
        mainSize = ClampToHeightLimits(C.MaxHeight.Value, C);
      } else {
        mainSize = 0;
        singleLine = true;
      }
    }
  }
  BuildLines(C, Context, isRow, mainSize, singleLine);
  if (fit) {
    float largest = 0;
    for (const auto& l : FLines) largest = std::max(largest, l.FMainSize);
    mainSize = ClampToHeightLimits(largest, C);
  }
  double sumCross = 0, ret = 0;
  float maxMain = 0;
  FContentWidth = 0;
  for (auto& l : FLines) {
    if (isRow) {
      ret += l.FContribution;
      // The min-content width: an unwrapped row needs all items side by side, a wrapping one just
      // its widest item. Items of 40 and 60 with a gap of 10 give 110 or 60.
      if (singleLine) {
        double s = l.GetGapsTotal();
        for (const auto& it : l.FItems) s += it->FMinContribution;
        FContentWidth = std::max(FContentWidth, static_cast<float>(s));
      } else {
        for (const auto& it : l.FItems) FContentWidth = std::max(FContentWidth, it->FMinContribution);
      }
    }
    l.ResolveSizes(mainSize, fit && mainSize == l.FMainSize, isRow, C, Context);
    sumCross += l.FCrossSize;
    maxMain = std::max(maxMain, l.FMainSize);
    // Reversed after the sizes are resolved; the span makes this reorder the pointers in FOrdered
    // itself.
    if (reverse) std::reverse(l.FItems.begin(), l.FItems.end());
  }
  // Laid out at the room it was given, a row that shrinks to its content takes its max-content width only
  // as far as the room, or its min-content width when that is wider.
  if (isRow && !(C.SizeMode & 4) && ShrinksToContent())
    ret = std::min(ret, std::max(double{C.RenderWidth.Value}, double{FContentWidth}));
  if (mainSize == 0) mainSize = maxMain;
  const float g = ContainerGapPx(isRow ? css.RowGap : css.ColumnGap);
  const size_t n = FLines.size();
  if (n > 1) sumCross += (n - 1) * double{g};
  // Stays 0 for a row whose height nothing fixes. It can be negative under a definite height:
  // lines of 100 and 80 with a gap of 20 in a height of 150 give -50.
  double free = 0;
  if (isRow) {
    if (C.Height.Kind != CV::ckAuto)
      free = ClampToHeightLimits(C.Height.Value - vCorr, C) - sumCross;
    else if (C.MinHeight.Kind != CV::ckNone && C.MinHeight.Value > sumCross)
      free = C.MinHeight.Value - sumCross;
  } else {
    free = C.RenderWidth.Value - sumCross;
    ret = sumCross;
  }
  // align-content: flex-start 0, start 1, flex-end 2, end 3, center 4, space-between 5, space-around 6,
  // stretch 7, space-evenly 8.
  int32_t ac = css.AlignContent;
  // The only line of an unwrapped container fills the cross size whatever align-content says.
  if (css.FlexWrap == 0 && n == 1) ac = 7;
  if (ac == 5 && (n == 1 || free < 0)) ac = 0;
  if ((ac == 6 || ac == 8) && (n == 1 || free < 0)) ac = 4;
  // Three lines sharing 60 grow by 20 each. Clearing free afterwards keeps the default case below
  // from shifting the lines too.
  if (ac == 7 && free > 0 && n > 0) {
    for (auto& l : FLines) l.FCrossSize = static_cast<float>(l.FCrossSize + free / n);
    free = 0;
  }
  const bool wrapReverse = css.FlexWrap == 2;
  if (wrapReverse) std::reverse(FLines.begin(), FLines.end());
  double start = 0, before = 0, after = 0;
  switch (ac) {
    case 2:
      start = wrapReverse ? 0 : free;
      break;
    case 3:
      start = free;
      break;
    case 4:
      start = free * 0.5;
      break;
    case 5:
      after = n > 1 ? free / static_cast<double>(n - 1) : 0;
      break;
    case 6:
      // Half a share on both sides of a line: 120 over three lines gives 20 at the edges and 40
      // between lines, besides the gap.
      before = after = free / (2.0 * static_cast<double>(n));
      break;
    case 8:
      before = free / (static_cast<double>(n) + 1);
      break;
    default:
      start = wrapReverse ? free : 0;
      break;
  }
  for (size_t i = 0; i < n; ++i) {
    TLumoraFlexLine& l = FLines[i];
    start += before;
    if (i > 0 && g > 0) start += g;
    l.FCrossStart = static_cast<float>(start);
    start += l.FCrossSize + after;
  }
  int32_t justify = css.JustifyContent;
  // Left and right have no meaning along a vertical main axis.
  if (!isRow && (justify == fjLeft || justify == fjRight)) justify = fjStart;
  float height = 0;
  for (auto& l : FLines) height = std::max(height, l.PositionItems(mainSize, justify, isRow, C, Context));
  FPos.Height = height;
  // BuildLines passed these children over; they are placed once the container's height is known.
  for (size_t i = 0; i < FChildren.size(); ++i)
    if (IsOutOfFlow(Child(i))) Child(i)->Place(0, 0, C, Context, false);
  FPos.MoveTo(X, Y);
  FPos.X += LeftOutline();
  FPos.Y += TopOutline();
  return static_cast<float>(ret);
}

// Reads the lines of the latest layout: a row's shared baseline if its first line has one, else
// the front item's own, measured from its margin box top. Without items it is the bottom of the
// margin box.
float TLumoraRenderFlex::Baseline(bool Last) const {
  const TLumoraCssProperties& css = Css();
  if (!FLines.empty()) {
    const TLumoraFlexLine& first = FLines.front();
    if (css.FlexDirection <= 1 && first.FBaseline.Kind != 0)
      return TopOutline() + first.FCrossStart + first.FBaseline.OffsetFromTop(first.FCrossSize);
    if (!first.FItems.empty()) {
      const TLumoraRenderItem* r = first.FItems.front()->FItem;
      const float top = r->StaticY() - r->TopOutline();
      return TopOutline() + top + (Last ? r->GetLastBaseline() : r->GetFirstBaseline());
    }
  }
  return MarginBoxHeight();
}

float TLumoraRenderFlex::ContentFirstBaseline() const { return Baseline(false); }
float TLumoraRenderFlex::ContentLastBaseline() const { return Baseline(true); }

void RegisterFlexClasses() {
  RegisterRenderItemClass(ricFlex, [](TLumoraElement* E) -> std::unique_ptr<TLumoraRenderItemBase> {
    return std::make_unique<TLumoraRenderFlex>(E);
  });
}

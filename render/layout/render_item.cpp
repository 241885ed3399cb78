// Render items: the box model, placement, constraints, auto margins, margin-collapse tests and relative
// positioning. Painting and hit testing are in render_item_paint.cpp, overflow in scroll_view.cpp,
// positioned boxes in positioned.cpp.
#include "render/layout/render_item.h"

#include "render/css/css_properties.h"
#include "render/dom/document_base.h"
#include "render/layout/block_context.h"
#include "render/layout/formatting_context.h"
#include "render/layout/inline_context.h"
#include "render/layout/room_probe.h"
#include "render/layout/scroll_view.h"

#include <cmath>
#include <typeinfo>

namespace {

float Sum3(float A, float B, float C) {
  return static_cast<float>(static_cast<double>(A) + static_cast<double>(B) + static_cast<double>(C));
}

bool IsTableInternal(uint8_t D) {
  return D == ldTableCell || D == ldTableColumn || D == ldTableColumnGroup || D == ldTableFooterGroup ||
         D == ldTableHeaderGroup || D == ldTableRow || D == ldTableRowGroup;
}

thread_local int32_t tPlaceDepth = 0;
thread_local int64_t tPlaceCount = 0;
// Numbers the outermost placements; a measurement is reused only within the pass that made it.
thread_local uint64_t tPlacePass = 0;
// Whether kept placements may answer (SetPlacementReuse).
thread_local bool tPlacementReuse = true;
// Size-only layouts in progress: every placement inside one is size-only.
thread_local int32_t tSizingDepth = 0;
// Boxes a placement inside a size-only layout restored from a kept layout, leaving their descendants as
// another layout had them: a layout during which the count grew is not one its subtree still holds.
thread_local uint64_t tRestoredPlacements = 0;
// Reads of an auto containing-block height's value (ReadContainingHeight).
thread_local uint64_t tHeightReads = 0;
// The fresh layouts a layout may make before boxes placed again only move (SetLayoutPlaceBudget).
thread_local int64_t tPlaceBudget = kMaxPlacesPerLayout;

// The most measurements one item keeps per pass (the oldest gives way).
constexpr size_t kMaxMeasuredPerItem = 64;
// The most size-only layouts one item keeps per pass (the oldest gives way).
constexpr size_t kMaxSizedPerItem = 64;

// Room made for an item's first kept records of a kind at once: most items that keep any keep a few.
constexpr size_t kFirstRecords = 4;

// Past the budget of fresh layouts, how many times more a box is laid out in the layout: twice, so that a
// shrink-to-fit box is laid out in its room and then at the width it reports.
constexpr int32_t kSpentLayouts = 2;

// The most probes one item keeps per pass (the oldest gives way).
constexpr size_t kMaxBoundsPerItem = 16;

// Adds Record to List, the records kept for the current layout pass (ListPass); records of an earlier pass
// are dropped first (the list keeps its room), and past Max one of the kept records gives way. Returns the
// record kept.
template <typename TRecord>
TRecord& KeepForPass(std::vector<TRecord>& List, uint64_t& ListPass, const TRecord& Record, size_t Max) {
  if (ListPass != tPlacePass) {
    List.clear();
    ListPass = tPlacePass;
  }
  if (List.size() < Max) {
    if (List.capacity() == 0) List.reserve(kFirstRecords);
    List.push_back(Record);
    return List.back();
  }
  TRecord& slot = List[static_cast<size_t>(tPlaceCount) % Max];
  slot = Record;
  return slot;
}

bool SameValue(const TLumoraConstraintValue& A, const TLumoraConstraintValue& B) {
  return A.Kind == B.Kind && (A.Value == B.Value || (std::isnan(A.Value) && std::isnan(B.Value)));
}

// The same limit (min- or max-): both unset, whatever value they carry, or both set to the same value.
bool SameLimit(const TLumoraConstraintValue& A, const TLumoraConstraintValue& B) {
  return A.Kind == B.Kind && (A.Kind == TLumoraConstraintValue::ckNone || SameValue(A, B));
}

// Whether a placement with constraints B lays the box out as the kept placement M did. Two auto heights
// match whatever values they carry unless M's layout read the value (ReadContainingHeight); under a forced
// height (size mode 2) the value is the height itself and always counts. Unset limits carry values nothing
// reads.
bool SameConstraints(const TLumoraMeasuredPlace& M, const TLumoraBlockConstraints& B) {
  const TLumoraBlockConstraints& A = M.Constraints;
  constexpr uint8_t kAuto = TLumoraConstraintValue::ckAuto;
  const bool anyAutoHeight =
      !M.ReadHeight && !(A.SizeMode & 2) && A.Height.Kind == kAuto && B.Height.Kind == kAuto;
  return A.SizeMode == B.SizeMode && A.ContextIndex == B.ContextIndex && SameValue(A.Width, B.Width) &&
         SameValue(A.RenderWidth, B.RenderWidth) && SameLimit(A.MinWidth, B.MinWidth) &&
         SameLimit(A.MaxWidth, B.MaxWidth) && (anyAutoHeight || SameValue(A.Height, B.Height)) &&
         SameLimit(A.MinHeight, B.MinHeight) && SameLimit(A.MaxHeight, B.MaxHeight);
}

bool SameEdges(const TLumoraMargins& A, const TLumoraMargins& B) {
  return A.Left == B.Left && A.Right == B.Right && A.Top == B.Top && A.Bottom == B.Bottom;
}

// Overflow codes of the overflow keyword list: visible 0, hidden 1, scroll 2, auto 3.
bool ClipsOverflow(uint8_t O) { return O == 1 || O == 2 || O == 3; }

}  // namespace

int64_t LastLayoutPlaceCount() { return tPlaceCount; }

void SetLayoutPlaceBudget(int64_t Budget) { tPlaceBudget = Budget; }

void SetPlacementReuse(bool Enabled) { tPlacementReuse = Enabled; }

float ReadContainingHeight(const TLumoraConstraintValue& Height) {
  if (Height.Kind == TLumoraConstraintValue::ckAuto) ++tHeightReads;
  return Height.Value;
}

TLumoraRenderItem::TLumoraRenderItem(TLumoraElement* Element) : TLumoraRenderItemBase(Element) {
  if (!Element) return;
  TLumoraDocumentBase* doc = Element->GetDocument();
  if (!doc) return;
  const TLumoraCssProperties& css = Element->GetComputedCss();
  const TLumoraFontMetrics& fm = css.FontMetrics;
  auto px = [&](const TLumoraCssLength& L) { return doc->ToPixels(L, fm, 0); };
  TLumoraBoxEdges edges;
  edges.Margins.Left = px(css.MarginLeft);
  edges.Margins.Right = px(css.MarginRight);
  edges.Margins.Top = px(css.MarginTop);
  edges.Margins.Bottom = px(css.MarginBottom);
  if (IsTableInternal(css.Display)) edges.Margins.Clear();
  edges.Paddings.Left = px(css.PaddingLeft);
  edges.Paddings.Right = px(css.PaddingRight);
  edges.Paddings.Top = px(css.PaddingTop);
  edges.Paddings.Bottom = px(css.PaddingBottom);
  edges.Borders.Left = px(css.BorderLeftWidth);
  edges.Borders.Right = px(css.BorderRightWidth);
  edges.Borders.Top = px(css.BorderTopWidth);
  edges.Borders.Bottom = px(css.BorderBottomWidth);
  SetEdges(edges);
}

TLumoraRenderItem::~TLumoraRenderItem() = default;

void TLumoraRenderItem::SetMargins(const TLumoraMargins& Margins) {
  TLumoraBoxEdges edges = Edges();
  edges.Margins = Margins;
  SetEdges(edges);
}

TLumoraRenderItem::TCold& TLumoraRenderItem::Cold() {
  std::unique_ptr<TLumoraRenderItemExtra>& extra = FChildren.ExtraSlot();
  if (!extra) extra = std::make_unique<TCold>();
  return static_cast<TCold&>(*extra);
}

bool TLumoraRenderItem::InlineRunWrapper() const { return ColdPart() && ColdPart()->InlineRunWrapper; }

void TLumoraRenderItem::SetInlineRunWrapper() { Cold().InlineRunWrapper = true; }

float TLumoraRenderItem::Layout(float, float, const TLumoraBlockConstraints&, TLumoraFormattingContext*,
                                bool) {
  return 0;
}

float TLumoraRenderItem::GetLayoutWidth() const { return FContentWidth > 0 ? FContentWidth : FPos.Width; }

float TLumoraRenderItem::ContentFirstBaseline() const { return MarginBoxHeight() - Edges().Margins.Bottom; }

std::unique_ptr<TLumoraRenderItem> TLumoraRenderItem::Clone() const {
  return std::make_unique<TLumoraRenderItem>(FElement);
}

std::unique_ptr<TLumoraRenderItem> TLumoraRenderItem::Normalize() {
  if (FElement) FElement->AddRenderItem(this);
  for (auto& child : FChildren) {
    auto* c = static_cast<TLumoraRenderItem*>(child.get());
    if (std::unique_ptr<TLumoraRenderItem> replacement = c->Normalize()) {
      replacement->SetParent(this);
      child = std::move(replacement);  // the old child is freed here
    }
  }
  return nullptr;
}

float TLumoraRenderItem::LeftOutline() const {
  const TLumoraBoxEdges& e = Edges();
  return Sum3(e.Margins.Left, e.Paddings.Left, e.Borders.Left);
}
float TLumoraRenderItem::RightOutline() const {
  const TLumoraBoxEdges& e = Edges();
  return Sum3(e.Margins.Right, e.Paddings.Right, e.Borders.Right);
}
float TLumoraRenderItem::TopOutline() const {
  const TLumoraBoxEdges& e = Edges();
  return Sum3(e.Margins.Top, e.Paddings.Top, e.Borders.Top);
}
float TLumoraRenderItem::BottomOutline() const {
  const TLumoraBoxEdges& e = Edges();
  return Sum3(e.Margins.Bottom, e.Paddings.Bottom, e.Borders.Bottom);
}

float TLumoraRenderItem::MarginBoxWidth() const {
  const TLumoraBoxEdges& e = Edges();
  return static_cast<float>(static_cast<double>(e.Margins.Width()) + FPos.Width + e.Paddings.Width() +
                            e.Borders.Width());
}

float TLumoraRenderItem::MarginBoxHeight() const {
  const TLumoraBoxEdges& e = Edges();
  return static_cast<float>(static_cast<double>(e.Margins.Height()) + FPos.Height + e.Paddings.Height() +
                            e.Borders.Height());
}

TLumoraPosition TLumoraRenderItem::BorderBox() const {
  const TLumoraBoxEdges& e = Edges();
  TLumoraPosition p = FPos;
  p.Inflate(e.Paddings);
  p.Inflate(e.Borders);
  return p;
}

TLumoraPosition TLumoraRenderItem::MarginBox() const {
  TLumoraPosition p = BorderBox();
  p.Inflate(Edges().Margins);
  return p;
}

TLumoraPosition TLumoraRenderItem::GetAbsolutePosition() const {
  TLumoraPosition p = FPos;
  for (const TLumoraRenderItemBase* a = FParent; a; a = a->Parent()) {
    p.X += a->Pos().X;
    p.Y += a->Pos().Y;
  }
  return p;
}

bool TLumoraRenderItem::MayReusePlacement(TLumoraFormattingContext* Context) const {
  return tPlacementReuse && FElement &&
         (!Context || FElement->EstablishesFormattingContext() || IgnoresFormattingContext());
}

void TLumoraRenderItem::RestorePlacement(const TLumoraMeasuredPlace& M, float X, float Y) {
  if (M.ReadHeight) ++tHeightReads;  // the layout restored depends on the value, so does the one under way
  SetEdges(TLumoraBoxEdges{M.Margins, M.Paddings, M.Borders});
  FPos = TLumoraPosition::Create(X + LeftOutline() + M.DX, Y + TopOutline() + M.DY, M.Width, M.Height);
  FContentWidth = M.ContentWidth;
  FRelativeShiftApplied = M.RelativeShiftApplied;
}

void TLumoraRenderItem::RecordPlacement(TLumoraMeasuredPlace& M, const TLumoraBlockConstraints& Constraints,
                                        bool Relayout, float Result, float X, float Y,
                                        bool ReadHeight) const {
  M.Constraints = Constraints;
  M.ReadHeight = ReadHeight;
  M.Relayout = Relayout;
  M.ReadRelayout = FReadRelayout;
  M.Result = Result;
  M.Width = FPos.Width;
  M.Height = FPos.Height;
  M.DX = FPos.X - (X + LeftOutline());
  M.DY = FPos.Y - (Y + TopOutline());
  M.ContentWidth = FContentWidth;
  M.RelativeShiftApplied = FRelativeShiftApplied;
  M.FirstBaseline = ContentFirstBaseline() - Edges().Margins.Top;
  M.LastBaseline = ContentLastBaseline() - Edges().Margins.Top;
  // Only a table cell's content is aligned after its placement.
  M.ContentBottom = Css().Display == ldTableCell ? AlignedContentBottom() : -1;
  M.Margins = Edges().Margins;
  M.Paddings = Edges().Paddings;
  M.Borders = Edges().Borders;
}

bool TLumoraRenderItem::TLaidOut::Matches(const TLumoraBlockConstraints& Constraints, bool Relayout,
                                          const TLumoraBoxEdges& Edges) const {
  return (Place.Relayout == Relayout || !Place.ReadRelayout) && SameConstraints(Place, Constraints) &&
         SameEdges(InMargins, Edges.Margins) && SameEdges(InPaddings, Edges.Paddings) &&
         SameEdges(InBorders, Edges.Borders);
}

float TLumoraRenderItem::PlaceBox(float X, float Y, const TLumoraBlockConstraints& Constraints,
                                  TLumoraFormattingContext* Context, bool Relayout, bool SizeOnly) {
  // One layout from the outermost Place down may lay boxes out afresh about kMaxPlacesPerLayout times: a
  // hostile page must not hold the program for minutes. Past the budget a box placed again keeps its last
  // layout and moves (below).
  struct TDepth {
    TDepth() {
      if (tPlaceDepth++ == 0) {
        tPlaceCount = 0;
        ++tPlacePass;
      }
    }
    ~TDepth() { --tPlaceDepth; }
  } depth;
  // Nested flex containers and tables place an item several times (measuring it, then sizing it, then
  // stretching it); laying it out afresh each time makes the cost a power of the nesting depth. A box whose
  // layout only its constraints decide therefore keeps, for the pass, its content measurements
  // (shrink-to-fit placements), its real layouts made for size-only placements, and its last real layout:
  // - a reused measurement restores the box and what the parent reads of it, not the descendants; the
  //   placement that finally positions the box is never a measurement, so its descendants are laid out
  //   again for real before painting;
  // - a reused real layout finds the whole subtree as that layout left it (nothing lays out a descendant
  //   but the item's own layout), so only the box moves;
  // - a size-only placement (PlaceForSize: a flex item sized before it is stretched) may restore the box
  //   from any real layout kept for size-only placements in the pass, like a measurement: the caller places
  //   the item again, which leaves its descendants laid out for real. Every placement made inside a
  //   size-only layout is one too (the item is placed again, and with it everything inside), so each box
  //   is sized once per distinct set of constraints however deep it sits. A layout inside which such a
  //   placement restored a box that its own caller does not place again (tRestoredPlacements grew) is
  //   kept for size-only placements only: its subtree does not hold it.
  const bool reusable = MayReusePlacement(Context);
  const bool measuring = (Constraints.SizeMode & 4) != 0;
  const bool sizing = !measuring && (SizeOnly || tSizingDepth > 0);
  TCold* cold = ColdPart();
  // A kept placement answers without the fit tests of the layout it keeps: a probe under way cannot tell
  // what the box's room decides (room_probe.h).
  if (reusable && measuring && cold && cold->MeasuredPass == tPlacePass)
    for (const TLumoraMeasuredPlace& m : cold->Measured)
      if ((m.Relayout == Relayout || !m.ReadRelayout) && SameConstraints(m, Constraints)) {
        NoteRoomDependence(Constraints.Width.Value);
        RestorePlacement(m, X, Y);
        cold->Reused = &m;
        cold->ReusedShift = 0;
        return m.Result;
      }
  const TLaidOut* laidOut = cold ? &cold->LaidOut : nullptr;
  if (reusable && !measuring && laidOut && laidOut->Pass == tPlacePass &&
      laidOut->Matches(Constraints, Relayout, Edges())) {
    NoteRoomDependence(Constraints.Width.Value);
    RestorePlacement(laidOut->Place, X, Y);
    cold->Reused = nullptr;
    return laidOut->Place.Result;
  }
  if (reusable && sizing && cold && cold->SizedPass == tPlacePass)
    for (const TLaidOut& s : cold->Sized)
      if (s.Matches(Constraints, Relayout, Edges())) {
        NoteRoomDependence(Constraints.Width.Value);
        RestorePlacement(s.Place, X, Y);
        cold->Reused = &s.Place;
        cold->ReusedShift = 0;
        if (!SizeOnly) ++tRestoredPlacements;
        return s.Place.Result;
      }
  // Past the budget a box laid out kSpentLayouts times since in this layout keeps its last layout and moves
  // (its descendants are where that layout put them): from there on every box is laid out a few times at
  // most, so a page whose boxes would be laid out again and again still ends soon, with every box placed
  // (a shrink-to-fit box still laid out at the width it reports).
  if (tPlaceCount >= tPlaceBudget && cold && cold->SpentPass == tPlacePass &&
      cold->SpentLayouts >= kSpentLayouts) {
    NoteRoomDependence(Constraints.Width.Value);
    FPos.X = X + LeftOutline();
    FPos.Y = Y + TopOutline();
    FRelativeShiftApplied = false;
    // What the box takes: its caller lays out around the box as it stands.
    return MarginBoxWidth();
  }
  if (cold) {
    cold->Reused = nullptr;
    cold->LaidOut.Pass = 0;
  }
  const TLumoraBoxEdges& inEdges = Edges();
  const TLumoraMargins inMargins = inEdges.Margins, inPaddings = inEdges.Paddings,
                       inBorders = inEdges.Borders;
  if (measuring)
    ResolveBoxEdges(0);
  else if (!(Constraints.SizeMode & 3))
    ResolveBoxEdges(Constraints.Width.Value);
  FPos.Clear();
  FPos.X = X;
  FPos.Y = Y;
  FRelativeShiftApplied = false;
  FReadRelayout = false;
  const float left = LeftOutline(), top = TopOutline();
  FPos.X += left;
  FPos.Y += top;
  const bool spent = ++tPlaceCount > tPlaceBudget;
  const uint64_t heightReads = tHeightReads, restored = tRestoredPlacements;
  struct TSizing {
    explicit TSizing(bool On) : FOn(On) { tSizingDepth += On ? 1 : 0; }
    ~TSizing() { tSizingDepth -= FOn ? 1 : 0; }
    bool FOn;
  };
  float result;
  {
    TSizing inside(sizing);
    if (!Context || (FElement && FElement->EstablishesFormattingContext())) {
      TLumoraFormattingContext own;
      result = Layout(X, Y, Constraints, &own, Relayout);
      own.Finish();
    } else {
      const TLumoraFormattingContext::TOffset outer = Context->PushOffset(X + left, Y + top);
      result = Layout(X, Y, Constraints, Context, Relayout);
      Context->PopOffset(outer);
    }
  }
  if (spent) {
    TCold& c = Cold();
    c.SpentLayouts = c.SpentPass == tPlacePass ? c.SpentLayouts + 1 : 1;
    c.SpentPass = tPlacePass;
  }
  if (!reusable) return result;
  TCold& kept = Cold();
  const bool readHeight = tHeightReads != heightReads;
  if (!measuring) {
    TLaidOut& laid = kept.LaidOut;
    RecordPlacement(laid.Place, Constraints, Relayout, result, X, Y, readHeight);
    laid.InMargins = inMargins;
    laid.InPaddings = inPaddings;
    laid.InBorders = inBorders;
    laid.Pass = tRestoredPlacements == restored ? tPlacePass : 0;
    if (sizing) KeepForPass(kept.Sized, kept.SizedPass, laid, kMaxSizedPerItem);
    return result;
  }
  TLumoraMeasuredPlace record;
  RecordPlacement(record, Constraints, Relayout, result, X, Y, readHeight);
  KeepForPass(kept.Measured, kept.MeasuredPass, record, kMaxMeasuredPerItem);
  return result;
}

void TLumoraRenderItem::ApplyLegacyAlignment() {
  TCold* cold = ColdPart();
  const TLumoraMeasuredPlace* kept = cold ? cold->Reused : nullptr;
  const float bottom = kept ? kept->ContentBottom : AlignedContentBottom();
  if (bottom < 0 || bottom >= FPos.Height) return;
  const uint8_t va = Css().VerticalAlign;
  float dy = 0;
  if (va == 5)
    dy = (FPos.Height - bottom) * 0.5f;
  else if (va == 6)
    dy = FPos.Height - bottom;
  if (dy == 0) return;
  if (kept) {
    cold->ReusedShift = dy;
    return;
  }
  ForgetLayout();
  ShiftContent(dy);
}

float TLumoraRenderItem::PlaceShrinkToFit(float X, float Y, float Room,
                                          const TLumoraBlockConstraints& Constraints,
                                          TLumoraFormattingContext* Context) {
  TLumoraBlockConstraints w;
  float known;
  if (ShrinksToKnownWidth(X, Y, Room, Constraints, Context, known)) {
    // Laid out in Room the box would report this width and be placed again at it.
    TLumoraBlockConstraints::WithWidth(Constraints, w, known, 0);
    return Place(X, Y, w, Context, false);
  }
  TLumoraBlockConstraints::WithWidth(Constraints, w, Room, 0);
  float reported = Place(X, Y, w, Context, false);
  if (MarginBoxWidth() != reported && Css().Width.IsKeyword()) {
    TLumoraBlockConstraints::WithWidth(Constraints, w, reported, 0);
    reported = Place(X, Y, w, Context, false);
  }
  return reported;
}

namespace {

// Two rooms this close give boxes whose widths may differ by a rounding: the box is laid out in the room
// it is given, as without a probe.
constexpr float kNearRoom = 0.01f;
// Room added to a probe's threshold against the roundings by which the layout in the probe room and the one
// in a narrow room may tell their rooms apart.
constexpr float kThresholdSlack = 1.0f;

// The item kinds whose layout follows the room only through fit tests: blocks, lines, inline boxes, text.
bool FitsByTests(const TLumoraRenderItem& Item) {
  const std::type_info& kind = typeid(Item);
  return kind == typeid(TLumoraRenderBlockContext) || kind == typeid(TLumoraRenderInlineContext) ||
         kind == typeid(TLumoraRenderInline) || kind == typeid(TLumoraRenderText) ||
         kind == typeid(TLumoraRenderBlock);
}

// Whether a box of this style follows the room of a probed box around it only through fit tests: no length
// resolved against a width, no width made from the room (fit-content, an aspect ratio), none of the boxes
// whose place or width the room decides otherwise (right floats, positioned boxes). Own: the probed box
// itself, whose float side and positioning its own layout does not read.
bool StyleFitsByTests(const TLumoraCssProperties& Css, bool Own) {
  switch (Css.Display) {
    case ldBlock:
    case ldInline:
    case ldInlineBlock:
    case ldListItem:
    case ldInlineText:
    case ldFlowRoot:
      break;
    default:
      return false;
  }
  if (!Own && (Css.Float == efRight || (Css.Position != lpStatic && Css.Position != lpRelative)))
    return false;
  if (Css.AspectRatio > 0) return false;
  for (const TLumoraCssLength* width : {&Css.Width, &Css.MinWidth, &Css.MaxWidth})
    if (width->IsKeyword() && width->GetKeyword() == 1) return false;  // fit-content
  for (const TLumoraCssLength* length :
       {&Css.Width, &Css.MinWidth, &Css.MaxWidth, &Css.MarginLeft, &Css.MarginRight, &Css.MarginTop,
        &Css.MarginBottom, &Css.PaddingLeft, &Css.PaddingRight, &Css.PaddingTop, &Css.PaddingBottom,
        &Css.TextIndent})
    if (length->DependsOnPercent()) return false;
  return true;
}

}  // namespace

bool TLumoraRenderItem::ContentFollowsRoomByFitting() {
  TCold& cold = Cold();
  if (cold.FittingPass == tPlacePass) return cold.FittingOnly;
  bool fits = true;
  // The boxes between this one and the next shrink-to-fit boxes inside, whose own answers are kept.
  std::vector<TLumoraRenderItem*> pending{this};
  while (fits && !pending.empty()) {
    const TLumoraRenderItem* item = pending.back();
    pending.pop_back();
    for (size_t i = 0; i < item->ChildCount() && fits; ++i) {
      TLumoraRenderItem* child = item->Child(i);
      const TLumoraElement* e = child->Element();
      if (e && e->GetComputedCss().Display == ldNone) continue;
      if (!e || e->IsReplaced() || !FitsByTests(*child) || !StyleFitsByTests(child->Css(), /*Own=*/false)) {
        fits = false;
      } else if ((e->IsAtomicInline() || e->IsFloated()) && e->EstablishesFormattingContext()) {
        fits = child->ContentFollowsRoomByFitting();
      } else {
        pending.push_back(child);
      }
    }
  }
  cold.FittingPass = tPlacePass;
  cold.FittingOnly = fits;
  return fits;
}

const TLumoraRenderItem::TShrinkBounds& TLumoraRenderItem::ShrinkBoundsFor(
    float X, float Y, const TLumoraBlockConstraints& Constraints, TLumoraFormattingContext* Context) {
  TLumoraBlockConstraints probe;
  TLumoraBlockConstraints::WithWidth(Constraints, probe, kProbeRoom, 0);
  TCold& cold = Cold();
  if (cold.BoundsPass == tPlacePass)
    for (const TShrinkBounds& b : cold.Bounds)
      if (SameConstraints(b.Probe, probe)) {
        if (b.Probe.ReadHeight) ++tHeightReads;  // what the box reports follows the value, so does the caller
        return b;
      }
  TShrinkBounds bounds;
  const uint64_t heightReads = tHeightReads;
  {
    const TRoomProbe scope;
    bounds.Probe.Result = Place(X, Y, probe, Context, false);
    bounds.Valid = scope.Threshold(bounds.Threshold) && bounds.Probe.Result <= kProbeRoom / 4;
  }
  bounds.Probe.Constraints = probe;
  bounds.Probe.ReadHeight = tHeightReads != heightReads;
  return KeepForPass(cold.Bounds, cold.BoundsPass, bounds, kMaxBoundsPerItem);
}

bool TLumoraRenderItem::ShrinksToKnownWidth(float X, float Y, float Room,
                                            const TLumoraBlockConstraints& Constraints,
                                            TLumoraFormattingContext* Context, float& Max) {
  // Keyword 0: width auto, min-width auto, max-width none.
  const TLumoraCssProperties& css = Css();
  auto keywordZero = [](const TLumoraCssLength& L) { return L.IsKeyword() && L.GetKeyword() == 0; };
  const bool candidate = tPlacementReuse && (Constraints.SizeMode & 4) == 0 && MayReusePlacement(Context) &&
                         keywordZero(css.Width) && keywordZero(css.MinWidth) && keywordZero(css.MaxWidth) &&
                         !FElement->IsReplaced() && FitsByTests(*this) &&
                         StyleFitsByTests(css, /*Own=*/true) && ContentFollowsRoomByFitting();
  const TShrinkBounds* bounds = candidate ? &ShrinkBoundsFor(X, Y, Constraints, Context) : nullptr;
  if (!bounds || !bounds->Valid) {
    // Laid out in Room: an auto width reports what the content makes of Room, which no fit test describes;
    // a width of the box's own reports itself in any room.
    if (keywordZero(css.Width)) NoteRoomDependence(Room);
    return false;
  }
  const float threshold = bounds->Threshold + kThresholdSlack;
  NoteRoomTest(Room, threshold);
  if (Room < threshold || std::fabs(Room - bounds->Probe.Result) <= kNearRoom) {
    NoteRoomDependence(Room);
    return false;
  }
  Max = bounds->Probe.Result;
  return true;
}

void TLumoraRenderItem::ResolveBoxEdges(float Width) {
  if (!FElement) return;
  const TLumoraCssProperties& css = Css();
  TLumoraBoxEdges edges = Edges();
  edges.Paddings.Left = css.PaddingLeft.CalcPercent(Width);
  edges.Paddings.Right = css.PaddingRight.CalcPercent(Width);
  edges.Borders.Left = css.BorderLeftWidth.CalcPercent(Width);
  edges.Borders.Right = css.BorderRightWidth.CalcPercent(Width);
  edges.Margins.Left = css.MarginLeft.CalcPercent(Width);
  edges.Margins.Right = css.MarginRight.CalcPercent(Width);
  edges.Margins.Top = css.MarginTop.CalcPercent(Width);
  edges.Margins.Bottom = css.MarginBottom.CalcPercent(Width);
  if (IsTableInternal(css.Display)) edges.Margins.Clear();
  edges.Paddings.Top = css.PaddingTop.CalcPercent(Width);
  edges.Paddings.Bottom = css.PaddingBottom.CalcPercent(Width);
  SetEdges(edges);
}

void TLumoraRenderItem::ResolveConstraintValue(const TLumoraCssLength& Length, float Base,
                                               TLumoraConstraintValue& Value) const {
  if (Length.IsKeyword()) return;
  if (Length.GetUnits() == cssUnitsCalc) {
    Value = TLumoraConstraintValue::Create(Length.CalcPercent(Base), Length.DependsOnPercent()
                                                                         ? TLumoraConstraintValue::ckPercent
                                                                         : TLumoraConstraintValue::ckFixed);
  } else if (Length.GetUnits() == cssUnitsPercentage) {
    Value = TLumoraConstraintValue::Create(Length.CalcPercent(Base), TLumoraConstraintValue::ckPercent);
  } else {
    TLumoraDocumentBase* doc = FElement->GetDocument();
    const float px = doc ? doc->ToPixels(Length, Css().FontMetrics, 0) : Length.GetValue();
    Value = TLumoraConstraintValue::Create(px, TLumoraConstraintValue::ckFixed);
  }
}

void TLumoraRenderItem::CalcChildConstraints(const TLumoraBlockConstraints& CB,
                                             TLumoraBlockConstraints& C) const {
  using CV = TLumoraConstraintValue;
  C.Init();
  C.ContextIndex = CB.ContextIndex + 1;
  C.SizeMode = CB.SizeMode & 4;
  const float hOut = LeftOutline() + RightOutline(), vOut = TopOutline() + BottomOutline();
  C.Width.Value = CB.Width.Value - hOut;
  C.MaxWidth.Value = C.Width.Value;
  const TLumoraCssProperties& css = Css();
  if (css.Position != lpAbsolute && css.Position != lpFixed) C.Height.Value = CB.Height.Value - vOut;
  const bool auto_ = false;
  (void)auto_;
  const TLumoraRenderItem* parent = ParentItem();
  const TLumoraCssProperties* pcss = parent && parent->FElement ? &parent->Css() : nullptr;
  const bool flexBasisLength = !css.FlexBasis.IsKeyword() && css.FlexBasis.GetValue() >= 0;
  if (css.Display == ldTableCell) {
    if (!css.Height.IsKeyword() && css.Height.GetUnits() != cssUnitsPercentage) {
      ResolveConstraintValue(
          css.Height, css.Height.DependsOnPercent() ? ReadContainingHeight(CB.Height) : CB.Height.Value,
          C.Height);
      TLumoraDocumentBase* doc = FElement->GetDocument();
      if (C.Height.Kind != CV::ckAuto && css.BoxSizing == 0 && doc && doc->Mode() == qmQuirks)
        C.Height.Value -= vOut;
    }
  } else {
    if (CB.SizeMode & 1) {
      C.Width = CV::Create(CB.Width.Value, CV::ckFixed);
    } else if (pcss && (pcss->Display == ldFlex || pcss->Display == ldInlineFlex) &&
               pcss->FlexDirection <= 1 && flexBasisLength && !(CB.SizeMode & 8)) {
      C.Width = CV::Create(0, CV::ckAuto);
    } else {
      ResolveConstraintValue(css.Width, CB.Width.Value, C.Width);
    }
    if (CB.SizeMode & 2) {
      C.Height = CV::Create(CB.Height.Value, CV::ckFixed);
    } else if (pcss && (pcss->Display == ldFlex || pcss->Display == ldInlineFlex) &&
               pcss->FlexDirection >= 2 && flexBasisLength) {
      C.Height = CV::Create(0, CV::ckAuto);
    } else if (!(css.Height.DependsOnPercent() && CB.Height.Kind == CV::ckAuto)) {
      ResolveConstraintValue(css.Height, CB.Height.Value, C.Height);
    }
    if (!(CB.SizeMode & 2) && css.AspectRatio > 0 && C.Height.Kind == CV::ckAuto &&
        C.Width.Kind != CV::ckAuto && C.Width.Value > 0)
      C.Height = CV::Create(ClampCssPixels(C.Width.Value / css.AspectRatio), CV::ckFixed);
    if (css.Display == ldTable || FElement->IsRoot()) {
      if (C.Width.Kind != CV::ckAuto) C.Width.Value -= hOut;
      if (C.Height.Kind != CV::ckAuto) C.Height.Value -= vOut;
    }
  }
  C.RenderWidth = C.Width;
  if (!(CB.SizeMode & 1)) {
    ResolveConstraintValue(css.MinWidth, CB.Width.Value, C.MinWidth);
    ResolveConstraintValue(css.MaxWidth, CB.Width.Value, C.MaxWidth);
  }
  if (!(CB.SizeMode & 2)) {
    if (!(css.MinHeight.DependsOnPercent() && CB.Height.Kind == CV::ckAuto))
      ResolveConstraintValue(css.MinHeight, CB.Height.Value, C.MinHeight);
    if (!(css.MaxHeight.DependsOnPercent() && CB.Height.Kind == CV::ckAuto))
      ResolveConstraintValue(css.MaxHeight, CB.Height.Value, C.MaxHeight);
  }
  const bool borderBox = css.BoxSizing == 1;
  const float hCorr = borderBox ? Edges().Borders.Left + Edges().Paddings.Left + Edges().Borders.Right +
                                      Edges().Paddings.Right
                                : 0;
  const float vCorr = borderBox ? Edges().Borders.Top + Edges().Paddings.Top + Edges().Borders.Bottom +
                                      Edges().Paddings.Bottom
                                : 0;
  if (C.Width.Kind != CV::ckAuto) C.RenderWidth.Value = C.Width.Value - hCorr;
  if (C.MinWidth.Kind != CV::ckNone) C.MinWidth.Value -= hCorr;
  if (C.MaxWidth.Kind != CV::ckNone) C.MaxWidth.Value -= hCorr;
  if (C.MinHeight.Kind != CV::ckNone) C.MinHeight.Value -= vCorr;
  if (C.MaxHeight.Kind != CV::ckNone) C.MaxHeight.Value -= vCorr;
}

float TLumoraRenderItem::CalcAutoMargins(float Available) {
  const TLumoraCssProperties& css = Css();
  const uint8_t d = css.Display;
  if (!(d == ldBlock || d == ldTable || d == ldFlex || d == ldInlineFlex || d == ldGrid ||
        d == ldInlineGrid || d == ldFlowRoot) ||
      css.Position == lpAbsolute || css.Float != efNone)
    return 0;
  const TLumoraElement* parent = FElement->GetParent();
  const uint8_t align = parent ? parent->GetComputedCss().TextAlign : 0;
  const bool legacy = align == 4 || align == 5 || align == 6;
  const float w = FPos.Width + Edges().Borders.Left + Edges().Borders.Right + Edges().Paddings.Left +
                  Edges().Paddings.Right;
  const bool leftAuto = css.MarginLeft.IsKeyword(), rightAuto = css.MarginRight.IsKeyword();
  TLumoraMargins m = Edges().Margins;
  if ((leftAuto && rightAuto) || legacy) {
    if (align == 5 || align == 6) {
      const float free = Available >= w ? Available - w : 0;
      if (align == 6) {
        m.Left = free;
        m.Right = 0;
      } else {
        m.Left = 0;
        m.Right = free;
      }
    } else if (Available >= w) {
      m.Left = (Available - w) * 0.5f;
      m.Right = Available - w - m.Left;
    } else {
      m.Left = m.Right = 0;
    }
    SetMargins(m);
    return m.Left;
  }
  if (leftAuto) {
    m.Left = std::max(0.0f, Available - (w + m.Right));
    SetMargins(m);
    return m.Left;
  }
  if (rightAuto) {
    m.Right = std::max(0.0f, Available - (w + m.Left));
    SetMargins(m);
  }
  return 0;
}

bool TLumoraRenderItem::CollapsesTopMargin() const {
  const TLumoraCssProperties& css = Css();
  return Edges().Borders.Top == 0 && Edges().Paddings.Top == 0 && FElement->IsInNormalFlow() &&
         css.Float == efNone && Edges().Margins.Top >= 0 && !IsFlexItem() && !IsGridItem() && FParent &&
         !ClipsOverflow(css.Overflow) && !FElement->EstablishesFormattingContext();
}

bool TLumoraRenderItem::CollapsesBottomMargin() const {
  const TLumoraCssProperties& css = Css();
  return Edges().Borders.Bottom == 0 && Edges().Paddings.Bottom == 0 && FElement->IsInNormalFlow() &&
         css.Float == efNone && Edges().Margins.Bottom >= 0 && FParent && !ClipsOverflow(css.Overflow) &&
         !FElement->EstablishesFormattingContext();
}

namespace {

// The offsets relative positioning gives a box of this style against its containing block.
void RelativeOffsetsOf(const TLumoraCssProperties& Css, const TLumoraBlockConstraints& Constraints, float& DX,
                       float& DY) {
  DX = DY = 0;
  if (Css.Position != lpRelative) return;
  if (!Css.Left.IsKeyword())
    DX = Css.Left.CalcPercent(Constraints.Width.Value);
  else if (!Css.Right.IsKeyword())
    DX = -Css.Right.CalcPercent(Constraints.Width.Value);
  // A vertical percentage needs a containing block whose height does not wait for its content; against
  // an auto height it counts as auto.
  const bool autoHeight = Constraints.Height.Kind == TLumoraConstraintValue::ckAuto;
  auto usable = [&](const TLumoraCssLength& L) {
    return !L.IsKeyword() && !(autoHeight && L.DependsOnPercent());
  };
  if (usable(Css.Top))
    DY = Css.Top.CalcPercent(Constraints.Height.Value);
  else if (usable(Css.Bottom))
    DY = -Css.Bottom.CalcPercent(Constraints.Height.Value);
}

}  // namespace

void TLumoraRenderItem::GetRelativeOffsets(const TLumoraBlockConstraints& Constraints, float& DX,
                                           float& DY) const {
  RelativeOffsetsOf(Css(), Constraints, DX, DY);
}

void TLumoraRenderItem::ApplyRelativeShift(const TLumoraBlockConstraints& Constraints) {
  if (FRelativeShiftApplied) return;
  float dx, dy;
  GetRelativeOffsets(Constraints, dx, dy);
  bool moves = Css().Position == lpRelative;
  // A float or a block inside inline boxes moves with them (a block splits the boxes around it, but stays
  // their content). Whatever a line holds moves with its inline boxes through the line instead.
  if (FElement && (Css().Float != efNone || !FElement->IsInlineLevel()))
    for (const TLumoraElement* e = FElement->GetParent(); e; e = e->GetParent()) {
      const TLumoraCssProperties& around = e->GetComputedCss();
      if (around.Display != ldInline || around.Float != efNone) break;
      if (around.Position != lpRelative) continue;
      float ax, ay;
      RelativeOffsetsOf(around, Constraints, ax, ay);
      dx += ax;
      dy += ay;
      moves = true;
    }
  if (!moves) return;
  FPos.X += dx;
  FPos.Y += dy;
  if (dy != 0 || ColdPart()) Cold().RelativeDY = dy;
  FRelativeShiftApplied = true;
}

bool TLumoraRenderItem::IsVisible() const {
  if (FSkip || !FElement) return false;
  const TLumoraCssProperties& css = Css();
  if (css.Display == ldNone) return false;
  const TLumoraElement* styled =
      FElement->IsText() && FElement->GetParent() ? FElement->GetParent() : FElement;
  return styled->GetComputedCss().Visibility == 0;
}

bool TLumoraRenderItem::IsFlexItem() const {
  const TLumoraRenderItem* p = ParentItem();
  if (!p || !p->FElement) return false;
  const uint8_t d = p->Css().Display;
  return d == ldFlex || d == ldInlineFlex;
}

bool TLumoraRenderItem::IsGridItem() const {
  const TLumoraRenderItem* p = ParentItem();
  if (!p || !p->FElement) return false;
  const uint8_t d = p->Css().Display;
  return d == ldGrid || d == ldInlineGrid;
}

float TLumoraRenderItem::ScrollX() const { return ScrollView() ? ScrollView()->GetScrollX() : 0; }
float TLumoraRenderItem::ScrollY() const { return ScrollView() ? ScrollView()->GetScrollY() : 0; }

// Render items: the boxes of the layout tree, their box model, placement, painting and hit testing in
// stacking order, overflow and scrolling, and the layout of absolutely and fixed positioned boxes.
//
// Each displayed element gets one or more render items (TLumoraElement::CreateRenderItem through the classes
// RegisterLayoutClasses registers). The tree is normalised once after it is built (Normalize: blocks become
// block-context or inline-context items, inline boxes around blocks are split), then laid out on every
// render of the document:
//   Place (top-down from the root; resets FPos and the relative-shift flag) → CollectPositioned and
//   LayoutPositioned on the root (absolute and fixed boxes) → UpdateOverflow (scroll views) →
//   PaintStacked / HitTest, which read the tree and write only the sticky offsets.
// Lengths are CSS pixels; FPos is the content box, X and Y relative to the parent's content box. A parent
// owns its children; the document owns the root item; elements only list their items.
#pragma once

#include "render/dom/element.h"
#include "render/dom/render_item_base.h"
#include "render/graphics/types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TLumoraFormattingContext;
class TLumoraScrollView;
class TLumoraContainer;

// The most boxes one layout (the outermost Place and everything it places) lays out afresh before it stops
// laying out a box more than once: past it a box placed again keeps the layout it was last given in this
// layout and only moves, so that a hostile page ends in time with every box still placed.
inline constexpr int64_t kMaxPlacesPerLayout = 2000000;

// The boxes the latest layout on this thread (an outermost Place and everything it placed) laid out, not
// counting placements answered from a kept layout or measurement: what kMaxPlacesPerLayout limits.
int64_t LastLayoutPlaceCount();

// Sets the budget of fresh layouts for the layouts this thread makes next (kMaxPlacesPerLayout by default).
// Tests lower it to reach it with small pages.
void SetLayoutPlaceBudget(int64_t Budget);

// Turns the reuse of kept placements (a pass's measurements and layouts) on or off for the layouts this
// thread makes next; on by default. Tests turn it off to lay a tree out afresh everywhere and compare the
// boxes with those the kept placements give.
void SetPlacementReuse(bool Enabled);

// The value of a containing block's height that a percentage is resolved against. An auto height's value is
// only what the nearest definite height above left there: kept placements serve boxes placed with any
// auto height unless their layout read that value through here, which ties them to it.
float ReadContainingHeight(const TLumoraConstraintValue& Height);

// The room a max-content measurement lays content out in: wide enough that nothing breaks for want of it.
inline constexpr float kMaxContentRoom = 1.0e6f;

// Painting phases of one stacking context.
enum : int32_t { ppBlock = 1, ppFloat = 2, ppInline = 3, ppPositioned = 4 };

// One placement of an item with everything its parent reads afterwards; kept for the rest of the layout pass
// it was made in.
struct TLumoraMeasuredPlace {
  TLumoraBlockConstraints Constraints;
  bool Relayout = false;
  // Whether the relayout flag made a difference; a placement that did not read it serves either flag.
  bool ReadRelayout = false;
  // Whether the layout read the value of an auto containing-block height (ReadContainingHeight); a
  // placement that did not serves every auto height.
  bool ReadHeight = false;
  float Result = 0;
  float Width = 0;
  float Height = 0;
  float DX = 0;
  float DY = 0;
  float ContentWidth = 0;
  bool RelativeShiftApplied = false;
  // The baselines from the bottom of the top margin.
  float FirstBaseline = 0;
  float LastBaseline = 0;
  // The bottom of the content a cell's vertical alignment moves (AlignedContentBottom).
  float ContentBottom = -1;
  TLumoraMargins Margins;
  TLumoraMargins Paddings;
  TLumoraMargins Borders;
};

class TLumoraRenderItem;
// A hit-test filter: whether the item may be reported; null accepts every item.
using TLumoraHitTestFilter = std::function<bool(TLumoraRenderItem* Item)>;

class TLumoraRenderItem : public TLumoraRenderItemBase {
 public:
  // The edges from the computed style (percentages give 0 until ResolveBoxEdges); table-internal displays
  // get no margins.
  explicit TLumoraRenderItem(TLumoraElement* Element);
  ~TLumoraRenderItem() override;

  // ---- Virtual operations
  // Lays the item out; returns the used outer (margin-box) width. The base lays out nothing.
  virtual float Layout(float X, float Y, const TLumoraBlockConstraints& Constraints,
                       TLumoraFormattingContext* Context, bool Relayout);
  // The content width flex layout reported, else the content box's width.
  virtual float GetLayoutWidth() const;
  // Paints the children for one phase; X, Y: the absolute position of this item's parent's content box.
  virtual void Paint(TLumoraDrawContext Canvas, float X, float Y, const TLumoraPosition& Clip, int32_t Phase,
                     int32_t ZIndex);
  virtual TLumoraElement* HitTestPhase(float X, float Y, float ClientX, float ClientY, int32_t Phase,
                                       int32_t ZIndex, const TLumoraHitTestFilter& Filter);
  // The text run under the point (relative to the parent's content box), or null.
  virtual TLumoraElement* ElementAtPoint(float X, float Y);
  // The visible text run nearest to the point, or null.
  virtual TLumoraElement* FindNearestText(float X, float Y);
  // Registers the item with its element and normalises the children. Returns the item that takes this
  // item's place in its parent (the caller frees this one), or null when this item stays.
  virtual std::unique_ptr<TLumoraRenderItem> Normalize();
  // A table cell's vertical alignment (middle, bottom) inside the height its row gave it: the content
  // moves down by the room left below it. A box restored from a kept measurement moves only its baselines:
  // its descendants hold another layout, and they are laid out again before the box is painted.
  void ApplyLegacyAlignment();
  // From the top of the margin box: the content's baselines, or those a measurement kept when the item's
  // last placement came from the measurement cache (kept below the top margin, which a flex line's auto
  // margins may change after the placement).
  float GetFirstBaseline() const final {
    return Reused() ? Reused()->FirstBaseline + Edges().Margins.Top + ColdPart()->ReusedShift
                    : ContentFirstBaseline();
  }
  float GetLastBaseline() const {
    return Reused() ? Reused()->LastBaseline + Edges().Margins.Top + ColdPart()->ReusedShift
                    : ContentLastBaseline();
  }
  virtual float ContentFirstBaseline() const;
  virtual float ContentLastBaseline() const { return ContentFirstBaseline(); }
  // The bottom of the content that vertical alignment moves, from the top of the content box; negative
  // where there is none.
  virtual float AlignedContentBottom() const { return -1; }
  // Moves the content down by DY for vertical alignment.
  virtual void ShiftContent(float /*DY*/) {}
  // A new, childless item of the same kind for the same element.
  virtual std::unique_ptr<TLumoraRenderItem> Clone() const;
  // The fragment boxes GetBoxes lists, for reading: those the item keeps itself, else Scratch filled with
  // them (valid while the item and Scratch are unchanged).
  virtual const std::vector<TLumoraPosition>& BoxesFor(std::vector<TLumoraPosition>& Scratch) const {
    GetBoxes(Scratch);
    return Scratch;
  }
  virtual void AddBox(const TLumoraPosition&) {}
  virtual void ClearBoxes() {}

  virtual void ShiftY(float DY) { FPos.Y += DY; }
  // Whether the item's layout never reads or writes the formatting context it is placed in (so that, like a
  // box that makes a context of its own, only its constraints decide its layout).
  virtual bool IgnoresFormattingContext() const { return false; }

  // ---- Tree
  TLumoraRenderItem* ParentItem() const { return static_cast<TLumoraRenderItem*>(FParent); }
  TLumoraRenderItem* Child(size_t I) const { return static_cast<TLumoraRenderItem*>(FChildren[I].get()); }
  size_t ChildCount() const { return FChildren.size(); }
  const TLumoraCssProperties& Css() const { return FElement->GetComputedCss(); }
  TLumoraPosition& Position() { return FPos; }
  TLumoraMargins& MarginsRef() { return MutableEdges().Margins; }
  TLumoraMargins& PaddingsRef() { return MutableEdges().Paddings; }
  TLumoraMargins& BordersRef() { return MutableEdges().Borders; }
  void SetContentWidth(float W) { FContentWidth = W; }
  // Sets the margins (an item whose edges are all zero keeps none).
  void SetMargins(const TLumoraMargins& Margins);

  // ---- Box model
  float LeftOutline() const;
  float RightOutline() const;
  float TopOutline() const;
  float BottomOutline() const;
  float MarginBoxWidth() const;
  float MarginBoxHeight() const;
  TLumoraPosition BorderBox() const;
  TLumoraPosition MarginBox() const;
  // FPos moved by the positions of every ancestor.
  TLumoraPosition GetAbsolutePosition() const;
  // Lays the item out with its margin box's top-left corner at (X, Y) of the parent's content box.
  float Place(float X, float Y, const TLumoraBlockConstraints& Constraints, TLumoraFormattingContext* Context,
              bool Relayout) {
    return PlaceBox(X, Y, Constraints, Context, Relayout, false);
  }
  // Place for a caller that reads only the box, its edges and baselines, and places the item again before
  // its own layout is done. A layout the item already made in this pass with the same constraints then
  // answers from its record, leaving the descendants as they are; every placement inside a layout it makes
  // is size-only as well.
  float PlaceForSize(float X, float Y, const TLumoraBlockConstraints& Constraints,
                     TLumoraFormattingContext* Context, bool Relayout) {
    return PlaceBox(X, Y, Constraints, Context, Relayout, true);
  }
  // Places the item in Room (a margin-box width) at (X, Y). An auto width then shrinks to what the content
  // reported, or grows to it when something in the content (a long word) cannot be narrower: the item is
  // placed again at that width. Returns the width reported last.
  float PlaceShrinkToFit(float X, float Y, float Room, const TLumoraBlockConstraints& Constraints,
                         TLumoraFormattingContext* Context);
  // For a box of auto width about to be placed in Room (a margin-box width) to learn the width it reports,
  // then placed again at that width (a shrink-to-fit inline block or float): whether that width is known
  // without laying the box out in Room. It is when the box reports its max-content width in every room
  // at least as wide as its threshold (room_probe.h) and Room is that wide: Max then receives the width.
  // The max-content width and the threshold are learnt once per layout pass and set of constraints (the
  // box laid out once in the probe room), and answer every ancestor's placements after.
  bool ShrinksToKnownWidth(float X, float Y, float Room, const TLumoraBlockConstraints& Constraints,
                           TLumoraFormattingContext* Context, float& Max);
  // Drops the layout the item keeps for the pass: its content was laid out or moved outside Place (measured
  // on its own, shifted by a cell's vertical alignment), so placing the item the same way again must lay it
  // out afresh.
  void ForgetLayout() {
    if (TCold* cold = ColdPart()) cold->LaidOut.Pass = 0;
  }
  // Paddings, left and right borders and margins against Width (percentages).
  void ResolveBoxEdges(float Width);
  // The constraints the item's content is laid out with.
  void CalcChildConstraints(const TLumoraBlockConstraints& CB, TLumoraBlockConstraints& C) const;
  // Resolves auto horizontal margins of a block-level box in Available; returns the new left margin.
  float CalcAutoMargins(float Available);
  bool CollapsesTopMargin() const;
  bool CollapsesBottomMargin() const;
  // The offsets of a relatively positioned box against its containing block (0, 0 for others).
  void GetRelativeOffsets(const TLumoraBlockConstraints& Constraints, float& DX, float& DY) const;
  // Moves a relatively positioned box by its offsets, and a float or block-level box also by those of the
  // relatively positioned inline boxes its element sits in; once per placement: Place, and a parent that
  // sets the box's position afresh (ReapplyRelativeShift), allow the next shift.
  void ApplyRelativeShift(const TLumoraBlockConstraints& Constraints);
  // For a parent that has just set the box's position afresh: the offsets apply again, once.
  void ReapplyRelativeShift(const TLumoraBlockConstraints& Constraints) {
    FRelativeShiftApplied = false;
    ApplyRelativeShift(Constraints);
  }
  // The content box's Y before the relative shift: where layout put the box. Baselines and the room the
  // content takes are measured from here, since a relative offset moves a box only where it is painted.
  float StaticY() const {
    return FRelativeShiftApplied && ColdPart() ? FPos.Y - ColdPart()->RelativeDY : FPos.Y;
  }
  bool IsVisible() const;
  bool IsFlexItem() const;
  bool IsGridItem() const;
  // A length resolved as constraint value (keywords leave Value untouched).
  void ResolveConstraintValue(const TLumoraCssLength& Length, float Base,
                              TLumoraConstraintValue& Value) const;

  // ---- Painting and hit testing
  void PaintStacked(TLumoraDrawContext Canvas, float X, float Y, const TLumoraPosition& Clip,
                    bool WithPositioned);
  void PaintStackingContext(TLumoraDrawContext Canvas, float X, float Y, const TLumoraPosition& Clip);
  void GetStickyOffset(TLumoraContainer* Host, float X, float Y, float& DX, float& DY) const;
  bool GetTransformMatrix(float X, float Y, TLumoraMatrix& M) const;
  static bool IsDegenerateTransform(const TLumoraMatrix& M);
  bool HasDegenerateTransform() const;
  void MapPointThroughInverse(float& X, float& Y) const;
  TLumoraElement* HitTest(float X, float Y, float ClientX, float ClientY, const TLumoraHitTestFilter& Filter);
  bool IsPointInside(float X, float Y) const;
  bool IsPointClippedOut(float X, float Y) const;

  // ---- Overflow and scrolling
  void UpdateOverflow(float& Right, float& Bottom, float X, float Y);
  void GetOverflowRect(TLumoraPosition& Rect, float X, float Y) const;
  void PaintScrollbars(TLumoraDrawContext Canvas, TLumoraContainer* Host, const TLumoraPosition& Rect) const;
  TLumoraScrollView* ScrollView() const { return ColdPart() ? ColdPart()->ScrollView.get() : nullptr; }
  float ScrollX() const;
  float ScrollY() const;

  // ---- Positioned boxes
  bool CollectPositioned();
  void AddPositioned(TLumoraRenderItem* Item);
  void LayoutPositioned(int32_t Mode);
  TLumoraPointF GetStaticOffset(const TLumoraRenderItem* Item) const;
  float ClampOuterWidth(float Width, float Base) const;
  float ClampOuterHeight(float Height, float Base) const;
  const std::vector<TLumoraRenderItem*>* PositionedItems() const { return PositionedList(); }
  bool IsPositionedFlag() const { return FIsPositioned; }
  // The offset a sticky box was painted at (0 for others).
  float StickyX() const { return ColdPart() ? ColdPart()->StickyX : 0; }
  float StickyY() const { return ColdPart() ? ColdPart()->StickyY : 0; }

 protected:
  // The boxes positioned against this item (absolute, fixed, and relative/sticky ones for painting order);
  // null until the first.
  std::vector<TLumoraRenderItem*>* PositionedList() const {
    return ColdPart() ? ColdPart()->Positioned.get() : nullptr;
  }

  // An anonymous block made around a run of inline content beside blocks: percentages skip it and resolve
  // against the box around it. Kept in the cold part, as few items are one.
  bool InlineRunWrapper() const;
  void SetInlineRunWrapper();

  bool FIsPositioned = false;
  bool FRelativeShiftApplied = false;
  // Set by a layout whose outcome depended on its relayout flag (cleared before each layout).
  bool FReadRelayout = false;
  float FContentWidth = 0;

 private:
  float PlaceBox(float X, float Y, const TLumoraBlockConstraints& Constraints,
                 TLumoraFormattingContext* Context, bool Relayout, bool SizeOnly);
  // Whether a placement may come from a cache: the item lays out its content in a formatting context of its
  // own (or reads none), so nothing but the constraints decides the result.
  bool MayReusePlacement(TLumoraFormattingContext* Context) const;
  // Restores the box and what the parent reads of it from a kept placement at (X, Y).
  void RestorePlacement(const TLumoraMeasuredPlace& M, float X, float Y);
  // Writes the placement just made into M, a record of the caches (ReadHeight: whether the layout read an
  // auto height's leftover value).
  void RecordPlacement(TLumoraMeasuredPlace& M, const TLumoraBlockConstraints& Constraints, bool Relayout,
                       float Result, float X, float Y, bool ReadHeight) const;
  // Whether every box inside this one (not the box itself) lays out as it does in any room wide enough
  // that all it fits in the probe room fits: plain blocks, lines, inline boxes, text, inline blocks and
  // left floats of the same kind, with no percentage and no width computed from the room otherwise.
  // Learnt once per layout pass.
  bool ContentFollowsRoomByFitting();
  // What the box reports laid out in the probe room under Constraints, with the threshold of its
  // decisions (ShrinksToKnownWidth): learnt by that layout on the first call of a layout pass, then kept.
  struct TShrinkBounds {
    TLumoraMeasuredPlace Probe;  // the constraints, whether an auto height was read, the width reported
    float Threshold = 0;
    bool Valid = false;  // false when the probe failed
  };
  const TShrinkBounds& ShrinkBoundsFor(float X, float Y, const TLumoraBlockConstraints& Constraints,
                                       TLumoraFormattingContext* Context);

  // The last layout that was not a measurement, while the item's subtree still holds it (Pass is the pass it
  // was made in, 0 when the subtree has been laid out otherwise since), and the edges the item had before
  // it: placing the item again the same way only moves the box. Items laid out in their parent's formatting
  // context never keep one.
  //   real layout → Place kept, Pass := pass, or 0 when a size-only placement inside it restored a box
  //   its caller does not place again;  any other layout of the item → Pass := 0;
  //   a restored measurement changes neither (the subtree is untouched).
  struct TLaidOut {
    TLumoraMeasuredPlace Place;
    TLumoraMargins InMargins, InPaddings, InBorders;
    uint64_t Pass = 0;
    // Whether placing the item with these constraints, relayout flag and edges makes this layout again.
    bool Matches(const TLumoraBlockConstraints& Constraints, bool Relayout,
                 const TLumoraBoxEdges& Edges) const;
  };
  // What only some items use: positioned descendants, a scroll view, the placement caches. Kept out of line
  // as the item's extra part (TLumoraRenderItemParts), made by Cold() on first use, so that the many items
  // that need none of it (every text run) stay small. The records are held in it rather than behind
  // pointers of their own: nearly every item that has a cold part has it for the placement caches.
  struct TCold : TLumoraRenderItemExtra {
    std::unique_ptr<std::vector<TLumoraRenderItem*>> Positioned;
    std::unique_ptr<TLumoraScrollView> ScrollView;
    // The vertical relative offset the last ApplyRelativeShift added.
    float RelativeDY = 0;
    // An anonymous block around a run of inline content beside blocks (InlineRunWrapper).
    bool InlineRunWrapper = false;
    // The placements measured in the current layout pass (MeasuredPass). Cleared, not freed, at a new pass.
    std::vector<TLumoraMeasuredPlace> Measured;
    uint64_t MeasuredPass = 0;
    // The measurement or size-only record the item's box was last restored from; its descendants then still
    // hold another layout, so baselines come from the record. Null after every real layout.
    const TLumoraMeasuredPlace* Reused = nullptr;
    // How far vertical alignment moved the content after the box was restored from Reused.
    float ReusedShift = 0;
    TLaidOut LaidOut;  // Pass 0 until the first
    // The real layouts made for size-only placements (and for every placement inside one) in the current
    // layout pass (SizedPass), which later size-only placements restore the box from.
    std::vector<TLaidOut> Sized;
    uint64_t SizedPass = 0;
    // A sticky box's offset at its last painting.
    float StickyX = 0;
    float StickyY = 0;
    // The probes of the current layout pass (BoundsPass), one per set of constraints.
    std::vector<TShrinkBounds> Bounds;
    uint64_t BoundsPass = 0;
    // ContentFollowsRoomByFitting, learnt in pass FittingPass.
    uint64_t FittingPass = 0;
    bool FittingOnly = false;
    // Past the budget of fresh layouts: the pass in which the box was last laid out, and how many times it
    // was laid out since the budget ran out.
    uint64_t SpentPass = 0;
    int32_t SpentLayouts = 0;
  };
  // The cold part, made on first use; ColdPart is null until then. Only this class makes the extra part.
  TCold& Cold();
  TCold* ColdPart() const { return static_cast<TCold*>(FChildren.Extra()); }
  const TLumoraMeasuredPlace* Reused() const { return ColdPart() ? ColdPart()->Reused : nullptr; }
};

// Registers the layout's render-item classes with the element tree (once; idempotent).
void RegisterLayoutClasses();

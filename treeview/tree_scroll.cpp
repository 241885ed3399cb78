// Scrolling, geometry and the position cache: offsets and ranges, scroll bars, bringing nodes and columns
// into view, node and cell rectangles, point-to-node lookups and hit tests, invalidation, column content
// widths, and the cache the worker thread builds for large trees.
#include "treeview/base_tree.h"
#include "treeview/internal/worker_thread.h"

#include <algorithm>
#include <climits>
#include <optional>

namespace {
// Trees with more visible rows than this get a position cache, with an entry every kCacheSpacing rows (a
// lookup walks at most that many rows from its entry).
constexpr uint32_t kCacheThreshold = 2000;
constexpr uint32_t kCacheSpacing = 256;

// The index of the last entry of the position cache (in tree order) that has a node and passes AtOrBefore, a
// test that holds up to some entry and fails after it; -1 when no entry passes.
template <typename TCache, typename TTest>
int32_t LastCachedIndexAtOrBefore(const TCache& Cache, TTest AtOrBefore) {
  // Binary search: entries below lo pass the test and entries above hi fail it, while found holds
  // the best hit so far. An entry without a node counts as failing, which sends the search to the
  // left. With an empty cache hi starts at -1, the loop does not run and the result is -1.
  int32_t lo = 0, hi = static_cast<int32_t>(Cache.size()) - 1, found = -1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    if (Cache[mid].Node && AtOrBefore(Cache[mid])) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

// The node of that entry, with its top in CurrentPos; null with 0 when no entry passes.
template <typename TCache, typename TTest>
PArborixNode LastCachedAtOrBefore(const TCache& Cache, uint32_t& CurrentPos, TTest AtOrBefore) {
  const int32_t found = LastCachedIndexAtOrBefore(Cache, AtOrBefore);
  if (found < 0) {
    CurrentPos = 0;
    return nullptr;
  }
  // The top comes from the entry itself, so a caller walking on from this row adds heights to this
  // value and has no need to go back to the first row.
  CurrentPos = Cache[found].AbsoluteTop;
  return Cache[found].Node;
}

// Collects the position cache along a walk over the visible rows in tree order: an entry for the first row
// and then for every kCacheSpacing-th row, at the row's absolute top. A builder may also take over the
// entries of rows before the walk's first one and go on from there.
class TPositionCacheBuilder {
 public:
  using TEntry = TArborixBaseTree::TCacheEntry;

  // Rounds up, as a last partial stretch needs an entry too: 2001 rows give (2001 + 255) / 256 = 8
  // entries, for rows 0, 256 and so on up to 1792.
  explicit TPositionCacheBuilder(uint32_t ExpectedRows) {
    Entries_.reserve((ExpectedRows + kCacheSpacing - 1) / kCacheSpacing);
  }
  // Goes on behind the entries Kept (of the rows before the next one), the last of them RowsSinceEntry rows
  // before the next row, which starts at Top (0 rows: the next row gets an entry).
  TPositionCacheBuilder(std::vector<TEntry> Kept, uint32_t RowsSinceEntry, uint32_t Top)
      : Entries_(std::move(Kept)), SinceEntry_(RowsSinceEntry), Top_(Top) {}
  // Rows must come in tree order without gaps, since the top is a running sum. The entry is
  // written before Top_ grows, so it holds the row's upper edge. Starting from 0, row 0 gets an
  // entry and sets the count to 1; row 256 then arrives with a count of 256 and gets the next one.
  void Add(PArborixNode Row) {
    if (SinceEntry_ == 0 || SinceEntry_ >= kCacheSpacing) {
      Entries_.push_back(TEntry{Row, Top_});
      SinceEntry_ = 0;
    }
    ++SinceEntry_;
    Top_ += Row->NodeHeight;
    ++Rows_;
  }
  uint32_t Rows() const { return Rows_; }
  // Moves the entries out, so the builder is finished afterwards.
  std::vector<TEntry> Take() { return std::move(Entries_); }

 private:
  std::vector<TEntry> Entries_;
  // Rows since the last entry, counting the row of that entry itself; 0 means that the next row
  // gets an entry whatever the spacing.
  uint32_t SinceEntry_ = 0;
  // Counts the rows passed to Add; rows covered by entries taken over from an earlier cache are
  // not included.
  uint32_t Rows_ = 0;
  // Absolute top of the next row to be added.
  uint32_t Top_ = 0;
};
}  // namespace

// ---- Client area.

TRect TArborixBaseTree::GetClientRect() const {
  if (!Host_) return TRect{};
  TRect r = Host_->ClientArea();
  // The header's height is taken off the bottom while the top stays, so the rectangle has the
  // right size for the rows but not their place in the window. Code that needs the place shifts it
  // down by the header, as DoSetOffsetXY does.
  if (HandleAllocated() && Header_->Options().Contains(hoVisible)) r.Bottom -= Header_->Height();
  // A header taller than the window would give a negative height; this turns it into an empty
  // area.
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

int32_t TArborixBaseTree::ClientWidth() const { return GetClientRect().Width(); }

int32_t TArborixBaseTree::ClientHeight() const { return GetClientRect().Height(); }

int32_t TArborixBaseTree::VisibleHeaderHeight() const {
  return Header_->Options().Contains(hoVisible) ? Header_->Height() : 0;
}

void TArborixBaseTree::GetBorderDimensions(int32_t& CX, int32_t& CY) const {
  CX = CY = 0;
  if (Host_ && Host_->HasBorder()) {
    // The edge sizes are handed back negated; without a host or a border both stay 0.
    CX = -Host_->SystemMetric(amEdgeWidth);
    CY = -Host_->SystemMetric(amEdgeHeight);
  }
}

void TArborixBaseTree::UpdateHeaderRect() {
  if (!Host_) return;
  int32_t cx, cy;
  GetBorderDimensions(cx, cy);
  // The window reports its client area inside its border; the header lies inside it as well.
  const TRect area = Host_->ClientArea();
  HeaderRect_ = area;
  const int32_t bw = Host_->BorderWidth();
  InflateRect(HeaderRect_, -bw, -bw);
  if (Header_->Options().Contains(hoVisible)) {
    if (HeaderRect_.Left > HeaderRect_.Right)
      HeaderRect_ = TRect{};
    else
      HeaderRect_.Bottom = HeaderRect_.Top + Header_->Height();
  } else {
    // Hiding the header collapses the height alone. The width has to stay valid because
    // GetVisibleClientWidthShift measures the free room with it.
    HeaderRect_.Bottom = HeaderRect_.Top;
  }
}

void TArborixBaseTree::Invalidate() {
  if (HandleAllocated() && !Destroying_) Host_->Invalidate(nullptr);
}

// ---- Offsets and ranges.

void TArborixBaseTree::SetOffsetX(int32_t Value) {
  DoSetOffsetXY(TPoint{Value, OffsetY_}, DefaultScrollUpdateFlags);
}

void TArborixBaseTree::SetOffsetY(int32_t Value) {
  DoSetOffsetXY(TPoint{OffsetX_, Value}, DefaultScrollUpdateFlags);
}

// Common path for offset changes: limits the offsets, stores them, moves the window contents,
// brings the scroll bars up to date and reports the movement through DoScroll. Returns false when
// the limited offsets equal the current ones. That result also ends the mutual calls with the
// scroll bar updates, which set the offset again from the bar's position.
bool TArborixBaseTree::DoSetOffsetXY(TPoint Value, TScrollUpdateOptions Options, const TRect* ClipRect) {
  const int32_t cw = ClientWidth(), ch = ClientHeight();
  // Offsets are zero or negative. With a client width of 400 and a range of 1000 the result lies
  // in -600..0, so a request for -900 becomes -600. The limit to 0 must come second: for content
  // narrower than the window the first bound is positive, and this step brings it back to 0.
  int32_t x = std::max(Value.X, cw - static_cast<int32_t>(RangeX_));
  x = std::min(x, 0);
  int32_t deltaX = x - OffsetX_;
  // Right to left, a smaller OffsetX_ means a smaller effective offset, so the contents move the
  // opposite way in the window and the distance changes its sign.
  if (UseRightToLeftAlignment()) deltaX = -deltaX;
  int32_t y = std::max(Value.Y, ch - static_cast<int32_t>(RangeY_));
  y = std::min(y, 0);
  const int32_t deltaY = y - OffsetY_;
  if (deltaX == 0 && deltaY == 0) return false;
  OffsetX_ = x;
  OffsetY_ = y;
  // EffectiveOffsetX_ is the scroll distance from the left edge of the content in both directions.
  // Right to left with a range of 1000 and a width of 400, OffsetX_ 0 gives 600 (the right end
  // shows) and OffsetX_ -600 gives 0.
  if (UseRightToLeftAlignment())
    EffectiveOffsetX_ = std::max(0, static_cast<int32_t>(RangeX_) + OffsetX_ - cw);
  else
    EffectiveOffsetX_ = std::max(0, -OffsetX_);
  CancelAppHint();
  // Inside an update the new offsets are stored but neither window contents nor scroll bars are
  // touched.
  if (UpdateCount_ == 0 && HandleAllocated()) {
    const int32_t header = VisibleHeaderHeight();
    if (Options.Contains(suoScrollClientArea) && !HasState(tsToggling)) {
      TRect client = GetClientRect();
      // GetClientRect has the height without the header but starts at the window's top; the shift
      // puts the rectangle over the rows, so the header is not scrolled with them.
      OffsetRect(client, 0, header);
      const TRect clip = ClipRect ? *ClipRect : client;
      const int32_t fixed = Header_->Columns().GetVisibleFixedWidth();
      // Fixed columns must stay in place horizontally. The area is therefore split at their right
      // edge: the part beside them moves in both directions, the fixed strip moves vertically
      // alone.
      if (deltaX != 0 && fixed > 0) {
        TRect r = clip;
        r.Left = std::max(r.Left, fixed);
        Host_->ScrollWindow(deltaX, 0, r, r);
        if (deltaY != 0) Host_->ScrollWindow(0, deltaY, r, r);
        TRect f = clip;
        f.Right = std::min(f.Right, fixed);
        if (deltaY != 0) Host_->ScrollWindow(0, deltaY, f, f);
      } else {
        Host_->ScrollWindow(deltaX, deltaY, clip, clip);
      }
    }
    if (Options.Contains(suoUpdateNCArea)) {
      const bool doRepaint = Options.Contains(suoRepaintScrollBars);
      if (deltaX != 0) {
        if (Options.Contains(suoRepaintHeader) && Header_->Options().Contains(hoVisible))
          Header_->Invalidate(nullptr);
        if (!HasState(tsSizing) && ScrollBarOptions_->HasHorizontal()) UpdateHorizontalScrollBar(doRepaint);
      }
      // While the user drags the thumb the bar already has its position, and writing it back would
      // interfere with the drag.
      if (deltaY != 0 && !HasState(tsSizing) && !HasState(tsThumbTracking)) {
        UpdateVerticalScrollBar(doRepaint);
        // Without columns the horizontal range comes from the rows in view (see
        // GetMaxRightExtend), so a vertical scroll can change it.
        if (!Header_->UseColumns() && !IsMouseSelecting() && ScrollBarOptions_->HasHorizontal())
          UpdateHorizontalScrollBar(doRepaint);
      }
    }
  }
  // After a scroll a different row may lie under a mouse that has not moved, so the hot node is
  // determined again from the cursor position.
  if (!HasState(tsWheelScrolling) && Host_) {
    const TPoint p = Host_->CursorPos();
    const TRect area = Host_->ClientArea();
    if (PtInRect(area, p)) HandleHotTrack(p.X, p.Y);
  }
  DoScroll(deltaX, deltaY);
  return true;
}

void TArborixBaseTree::UpdateVerticalRange() {
  // Keeps at least the root's own row in the total, so that an empty tree does not take the
  // subtraction below zero.
  RootNode_->TotalHeight = std::max(RootNode_->TotalHeight, DefaultNodeHeight_);
  // The root's row is part of the total but is not shown. A root row of 20 and three rows of 20
  // give a total of 80 and a range of 60, plus BottomSpace_.
  RangeY_ = RootNode_->TotalHeight - RootNode_->NodeHeight + BottomSpace_;
}

void TArborixBaseTree::UpdateHorizontalRange() {
  if (!HandleAllocated()) return;
  // With columns the range is the sum the header knows; without them it is measured from the rows
  // in view and can differ from one scroll position to the next.
  RangeX_ = Header_->UseColumns() ? static_cast<uint32_t>(Header_->Columns().TotalWidth())
                                  : static_cast<uint32_t>(std::max(0, GetMaxRightExtend()));
}

void TArborixBaseTree::UpdateRanges() {
  UpdateVerticalRange();
  UpdateHorizontalRange();
}

void TArborixBaseTree::ShowScrollBarCached(TScrollBarKind Bar, bool Show, uint8_t& State) {
  // State remembers what was last asked for, 2 for shown and 1 for hidden, so repeated calls do
  // not reach DoShowScrollBar. A value other than these two lets the next call through in either
  // case.
  const uint8_t newState = Show ? 2 : 1;
  if (newState != State) {
    DoShowScrollBar(Bar, Show);
    State = newState;
  }
}

void TArborixBaseTree::UpdateScrollBars(bool DoRepaint) {
  if (!HandleAllocated()) return;
  UpdateVerticalScrollBar(DoRepaint);
  UpdateHorizontalScrollBar(DoRepaint);
}

void TArborixBaseTree::UpdateVerticalScrollBar(bool DoRepaint) {
  if (!HandleAllocated()) return;
  UpdateVerticalRange();
  // The range is already refreshed at this point, so offset limits stay right during an update;
  // the bar itself waits until the update is over.
  if (HasState(tsUpdating)) return;
  if (ScrollBarOptions_->HasVertical()) {
    TArborixScrollInfo info = Host_->GetScrollInfo(sbVertical);
    const int32_t ch = ClientHeight();
    if (ch < static_cast<int32_t>(RangeY_) || ScrollBarOptions_->AlwaysVisible()) {
      ShowScrollBarCached(sbVertical, true, VScrollBarState_);
      info.Min = 0;
      info.Max = static_cast<int32_t>(RangeY_);
      // The bar counts downwards from 0 while OffsetY_ is zero or negative, hence the change of
      // sign here and when the position is read back.
      info.Pos = -OffsetY_;
      info.Page = std::max(0, ch);
      info.DisableNoScroll = ScrollBarOptions_->AlwaysVisible();
    } else {
      ShowScrollBarCached(sbVertical, false, VScrollBarState_);
      info = TArborixScrollInfo{};
      DoRepaint = false;
    }
    Host_->SetScrollInfo(sbVertical, info, DoRepaint);
    // The host may have limited the position, so the offset follows what the bar really holds. If
    // that differs from OffsetY_, DoSetOffsetXY can call this method again; once both agree it
    // returns false and the calls end.
    SetOffsetY(-Host_->GetScrollInfo(sbVertical).Pos);
  } else {
    ShowScrollBarCached(sbVertical, false, VScrollBarState_);
    // Setting the same offset again is not idle: it is limited against the range just computed,
    // which pulls the view back when the content has become shorter.
    SetOffsetY(OffsetY_);
  }
}

void TArborixBaseTree::UpdateHorizontalScrollBar(bool DoRepaint) {
  if (!HandleAllocated()) return;
  UpdateHorizontalRange();
  if (HasState(tsUpdating)) return;
  const int32_t cw = ClientWidth();
  if (ScrollBarOptions_->HasHorizontal()) {
    if (UseRightToLeftAlignment())
      EffectiveOffsetX_ = std::max(0, static_cast<int32_t>(RangeX_) + OffsetX_ - cw);
    else
      EffectiveOffsetX_ = std::max(0, -OffsetX_);
    TArborixScrollInfo info = Host_->GetScrollInfo(sbHorizontal);
    if (cw < static_cast<int32_t>(RangeX_) || ScrollBarOptions_->AlwaysVisible()) {
      ShowScrollBarCached(sbHorizontal, true, HScrollBarState_);
      info.Min = 0;
      info.Max = static_cast<int32_t>(RangeX_);
      info.Pos = EffectiveOffsetX_;
      info.Page = std::max(0, cw);
      info.DisableNoScroll = ScrollBarOptions_->AlwaysVisible();
    } else {
      ShowScrollBarCached(sbHorizontal, false, HScrollBarState_);
      info = TArborixScrollInfo{};
      DoRepaint = false;
    }
    Host_->SetScrollInfo(sbHorizontal, info, DoRepaint);
    EffectiveOffsetX_ = Host_->GetScrollInfo(sbHorizontal).Pos;
    // The reverse of the formula that yields the effective offset: with a width of 400 and a range
    // of 1000, an effective offset of 600 gives OffsetX_ 0, and 0 gives -600.
    if (UseRightToLeftAlignment())
      SetOffsetX(cw + EffectiveOffsetX_ - static_cast<int32_t>(RangeX_));
    else
      SetOffsetX(-EffectiveOffsetX_);
  } else {
    ShowScrollBarCached(sbHorizontal, false, HScrollBarState_);
    // As with the vertical bar, this limits the present offset to the new range.
    SetOffsetX(OffsetX_);
  }
}

// ---- Bringing things into view.

bool TArborixBaseTree::ScrollIntoView(PArborixNode Node, bool Center, bool Horizontally) {
  if (!HandleAllocated() || !Node || Node == RootNode_) return false;
  // A node below a collapsed parent has no row and GetDisplayRect would return an empty rectangle,
  // so collapsed ancestors are opened before the position is asked for.
  for (PArborixNode p = Node->Parent; p != RootNode_; p = p->Parent)
    if (!p->Has(vsExpanded)) ToggleNode(p);
  const TColumnIndex column =
      Header_->UseColumns() && Header_->Columns().IsValidColumn(FocusedColumn_) ? FocusedColumn_ : NoColumn;
  TRect r = GetDisplayRect(Node, column, !TreeOptions_->MiscOptions().Contains(toGridExtensions));
  // GetDisplayRect answers in window coordinates including the header, while ClientHeight leaves
  // the header out; after this shift 0 is the upper edge of the rows.
  OffsetRect(r, 0, -VisibleHeaderHeight());
  bool result = false;
  const int32_t ch = ClientHeight();
  if (r.Top < 0) {
    // With an offset of -500 and a row top of -40 the new offset is -460, which puts the row at
    // the upper edge. Centring adds half the client height and so puts the row's top in the
    // middle.
    SetOffsetY(Center ? OffsetY_ + ch / 2 - r.Top : OffsetY_ - r.Top);
    result = true;
  } else if (Center || r.Bottom > ch) {
    // With an offset of -100, a client height of 300 and a row bottom of 340 the new offset is
    // -140, and the row ends at the lower edge. Centring puts the row's bottom in the middle.
    SetOffsetY(Center ? OffsetY_ + ch / 2 - r.Bottom : OffsetY_ + ch - r.Bottom);
    const bool hBar = ScrollBarOptions_->HasHorizontal() &&
                      (ScrollBarOptions_->AlwaysVisible() || ClientWidth() < static_cast<int32_t>(RangeX_));
    if (!Header_->UseColumns() && !hBar && ClientWidth() < static_cast<int32_t>(RangeX_))
      SetOffsetY(OffsetY_ - Host_->SystemMetric(amHScrollHeight));
    result = true;
  }
  // The column call stands first so that it runs even when the vertical part has already set the
  // result.
  if (Horizontally) result = ScrollIntoView(FocusedColumn_, Center) || result;
  return result;
}

bool TArborixBaseTree::ScrollIntoView(TColumnIndex Column, bool Center) {
  TArborixColumns& cols = Header_->Columns();
  // This is the one case that returns false; a column that is already in view returns true as
  // well.
  if (!Header_->UseColumns() || !cols.IsValidColumn(Column)) return false;
  const int32_t left = cols[Column]->GetLeft();
  const int32_t right = left + cols[Column]->Width();
  const int32_t fixed = cols.GetVisibleFixedWidth();
  const int32_t cw = ClientWidth();
  int32_t newOffset;
  if (Center) {
    // Centres the column in the space right of the fixed columns. With offset 0, left 500, width
    // 100, fixed width 80 and client width 400 this gives 500 - 40 - 200 + 50 = 310. The column's
    // middle then moves from 550 to 240, halfway between 80 and 400.
    newOffset = EffectiveOffsetX_ + left - fixed / 2 - cw / 2 + (right - left) / 2;
    if (newOffset == EffectiveOffsetX_) return true;
  } else {
    if (cols[Column]->Options().Contains(coFixed)) return true;
    // Scrolls by the smallest distance that brings the edge in: at offset 100 and width 400 a
    // right edge at 450 gives 150. On the left the fixed columns cover the area, so the limit
    // there is their right edge and not 0. The right edge is tested first and wins when both lie
    // outside.
    if (right > cw)
      newOffset = EffectiveOffsetX_ + right - cw;
    else if (left < fixed)
      newOffset = EffectiveOffsetX_ - (fixed - left);
    else
      return true;
    if (newOffset == EffectiveOffsetX_) return true;
  }
  // newOffset is an effective offset counted from the left edge of the content and has to be
  // turned into the form SetOffsetX takes, as in UpdateHorizontalScrollBar.
  if (UseRightToLeftAlignment())
    SetOffsetX(newOffset + cw - static_cast<int32_t>(RangeX_));
  else
    SetOffsetX(-newOffset);
  return true;
}

// With a visible header the point lies on the header, but GetNodeAt raises a negative distance to
// 0, so the result is the first row in view.
PArborixNode TArborixBaseTree::TopNode() { return GetNodeAt(0, 0); }

PArborixNode TArborixBaseTree::BottomNode() { return GetNodeAt(0, ClientHeight() - 1); }

void TArborixBaseTree::SetTopNode(PArborixNode Node) {
  if (!Node || Node == RootNode_) return;
  for (PArborixNode p = Node->Parent; p != RootNode_; p = p->Parent)
    if (!p->Has(vsExpanded)) ToggleNode(p);
  TRect r = GetDisplayRect(Node, Header_->MainColumn(), true);
  OffsetRect(r, 0, -VisibleHeaderHeight());
  // The offset is limited by DoSetOffsetXY: near the end of the tree there may not be enough rows
  // below, and the node then stays lower than the upper edge.
  SetOffsetY(OffsetY_ - r.Top);
}

void TArborixBaseTree::SetBottomNode(PArborixNode Node) {
  if (!Node || Node == RootNode_) return;
  for (PArborixNode p = Node->Parent; p != RootNode_; p = p->Parent)
    if (!p->Has(vsExpanded)) ToggleNode(p);
  const TRect r = GetDisplayRect(Node, Header_->MainColumn(), true);
  DoSetOffsetXY(TPoint{OffsetX_, OffsetY_ + ClientHeight() - r.Top - static_cast<int32_t>(NodeHeight(Node))},
                {suoRepaintScrollBars, suoUpdateNCArea});
}

// ---- Rectangles and lookups.

void TArborixBaseTree::ColumnAlignment(TColumnIndex Column, TAlignment& Align, TBiDiMode& Bidi) const {
  if (Header_->Columns().IsValidColumn(Column)) {
    Align = Header_->Columns()[Column]->Alignment();
    Bidi = Header_->Columns()[Column]->BiDiMode();
  } else {
    Align = Alignment_;
    Bidi = BiDiMode_;
  }
}

// Works in absolute content coordinates first, then applies the scroll offsets, narrows the cell
// to its text on request and adds the header at the end. The result is in window coordinates. A
// null node, the root, and nodes hidden, filtered away or below a collapsed parent give an empty
// rectangle, which callers test for.
TRect TArborixBaseTree::GetDisplayRect(PArborixNode Node, TColumnIndex Column, bool TextOnly, bool Unclipped,
                                       bool ApplyCellContentMargin) {
  const bool mainColumnHit = Column == NoColumn || Column == Header_->MainColumn();
  TRect result;
  if (!Node || Node == RootNode_) return result;
  if (!Node->Has(vsInitialized)) InitNode(Node);
  if (!IsEffectivelyVisible(Node)) return result;
  int32_t indent = 0;
  const TArborixPaintOptions paint = TreeOptions_->PaintOptions();
  if (!paint.Contains(toFixedIndent)) {
    for (PArborixNode run = Node; run != RootNode_; run = run->Parent) {
      // One walk up the parents serves two ends: it finds hidden or collapsed levels and adds up
      // the indent. A node on level 2 with an indent of 18 passes two ancestors and gets 36.
      if (!run->Has(vsVisible) || !run->Parent->Has(vsExpanded)) return TRect{};
      if (mainColumnHit && run != Node) indent += static_cast<int32_t>(Indent_);
    }
  } else {
    if (!FullyVisible(Node)) return TRect{};
    if (mainColumnHit) indent = 0;
  }
  // Absolute top.
  uint32_t offset = 0;
  const bool above = true;
  if (HasState(tsUseCache)) {
    uint32_t top = 0;
    // The cache yields the nearest entry at or before the node with its top, and the loop adds the
    // heights of the rows between. Without such an entry the walk starts at the first visible row
    // with a top of 0.
    PArborixNode run = FindInPositionCache(Node, top);
    if (!run) run = GetFirstVisibleNoInit(nullptr, above);
    offset = top;
    while (run && run != Node) {
      offset += NodeHeight(run);
      run = GetNextVisibleNoInit(run, above);
    }
  } else if (!TreeOptions_->MiscOptions().Contains(toVariableNodeHeight)) {
    offset = AbsoluteNodeTop(Node);
  } else {
    // With variable heights the stored totals may contain rows not measured yet, so NodeHeight is
    // asked for the rows before this one and the results are summed.
    for (PArborixNode run = GetPreviousVisibleNoInit(Node, above); run;
         run = GetPreviousVisibleNoInit(run, above))
      offset += NodeHeight(run);
  }
  const int32_t top = static_cast<int32_t>(offset);
  result = TRect{0, top, std::max(static_cast<int32_t>(RangeX_), ClientWidth()),
                 top + static_cast<int32_t>(NodeHeight(Node))};
  if (Column > NoColumn && Header_->Columns().IsValidColumn(Column)) {
    int32_t l, r;
    Header_->Columns().GetColumnBounds(Column, l, r);
    result.Left = l;
    result.Right = r - 1;
    // The column bounds already include the horizontal scroll position, so the vertical offset
    // alone is applied; a rectangle for the whole row needs both.
    OffsetRect(result, 0, OffsetY_);
  } else {
    OffsetRect(result, -EffectiveOffsetX_, OffsetY_);
  }
  if (TextOnly) {
    // Adds up what stands before the text. A main column cell on level 1 with an indent of 18, a
    // margin of 4 and toShowRoot starts at 18 + 4 + 18 = 40, before check box and images, which
    // add their width and a gap of 2.
    int32_t o = indent + Margin_;
    TAlignment align;
    TBiDiMode bidi;
    ColumnAlignment(Column, align, bidi);
    if (mainColumnHit) {
      if (paint.Contains(toShowRoot)) o += static_cast<int32_t>(Indent_);
      if (TreeOptions_->MiscOptions().Contains(toCheckSupport) && Node->CheckType != ctNone)
        o += GetCheckImageWidth() + 2;
    }
    if (StateImages_ && NodeHasImage(Node, ikState, Column)) o += GetStateImagesWidth() + 2;
    if (Images_ && NodeHasImage(Node, ikNormal, Column)) o += GetImagesWidth() + 2;
    if (bidi == bdLeftToRight) {
      result.Left += o;
    } else {
      // Right to left, indent and images stand at the right edge, and left and right alignment
      // change places.
      result.Right -= o;
      if (align == taLeftJustify)
        align = taRightJustify;
      else if (align == taRightJustify)
        align = taLeftJustify;
    }
    const int32_t textWidth = MeasureCellWidth(Node, Column);
    const int32_t cellHeight = result.Height();
    if (ApplyCellContentMargin) {
      const TPoint tl = GetCellContentMargin(Node, Column, MarginTopLeft);
      const TPoint br = GetCellContentMargin(Node, Column, MarginBottomRight);
      result.Left += tl.X;
      result.Top += tl.Y;
      result.Right -= br.X;
      result.Bottom -= br.Y;
    }
    if (Unclipped) {
      // Text wider than its cell is anchored at its reading start whatever the alignment, so that
      // it runs over at the far end and not on both sides.
      if (result.Width() < textWidth - 1) align = bidi == bdLeftToRight ? taLeftJustify : taRightJustify;
      FontToLumora(*DrawingCanvas_, Font_);
      const int32_t textHeight = static_cast<int32_t>(DrawingCanvas_->TextHeight());
      // Content margins may have made the rectangle lower than the text. With a cell of 20,
      // margins of 4 above and below and a text height of 15, d is 15 - 12 = 3; both sides grow by
      // 2, rounded up, to a height of 16.
      const int32_t d = std::min(cellHeight, textHeight) - result.Height();
      if (d > 0) {
        result.Top -= (d + 1) / 2;
        result.Bottom += (d + 1) / 2;
      }
      switch (align) {
        case taLeftJustify:
          result.Right = result.Left + textWidth - 1;
          break;
        case taRightJustify:
          result.Left = result.Right - textWidth;
          break;
        case taCenter:
          result.Left = (result.Left + result.Right - textWidth) / 2;
          result.Right = result.Left + textWidth;
          break;
      }
    } else if (textWidth < result.Width()) {
      // The rectangle shrinks to the text only where the text is narrower than the cell; wider
      // text leaves it at the cell's bounds, as the clipped form requires.
      switch (align) {
        case taLeftJustify:
          result.Right = result.Left + textWidth;
          break;
        case taRightJustify:
          result.Left = result.Right - textWidth;
          break;
        case taCenter:
          result.Left = (result.Left + result.Right - textWidth) / 2;
          result.Right = result.Left + textWidth;
          break;
      }
    }
  }
  OffsetRect(result, 0, VisibleHeaderHeight());
  return result;
}

// ---- Positions from the subtree heights.
//
// Every node's TotalHeight is its own row (none while filtered away) plus, when expanded, the TotalHeight of
// each visible child; the root's own row is the default height and is never shown. A node's top therefore
// follows from the heights of the siblings before it on each level, and those are summed from whichever end
// of the sibling list is nearer: a row at either end of a flat list of millions is found at once.

uint32_t TArborixBaseTree::OwnHeightInTotals(PArborixNode Node) const {
  if (Node == RootNode_) return DefaultNodeHeight_;
  return IsEffectivelyFiltered(Node) ? 0 : Node->NodeHeight;
}

uint32_t TArborixBaseTree::ChildrenHeight(PArborixNode Node) const {
  // A collapsed node contributes its own row alone, whatever its children hold. The comparison
  // below keeps the unsigned subtraction from wrapping when the total does not exceed the own row.
  if (Node != RootNode_ && !Node->Has(vsExpanded)) return 0;
  const uint32_t own = OwnHeightInTotals(Node);
  return Node->TotalHeight > own ? Node->TotalHeight - own : 0;
}

// Climbs from the node to the root and adds, per level, the heights of the siblings before it and
// the parent's own row. It relies on Index, ChildCount and the totals being up to date, and on
// fixed row heights; GetDisplayRect does not use it for variable ones.
uint32_t TArborixBaseTree::AbsoluteNodeTop(PArborixNode Node) const {
  const bool childrenAbove = TreeOptions_->PaintOptions().Contains(toChildrenAbove);
  // With toChildrenAbove a node's visible children stand above its row, so their height is part of
  // the node's top, while the parents' rows come later and are not added.
  uint64_t top = childrenAbove ? ChildrenHeight(Node) : 0;
  for (PArborixNode run = Node; run != RootNode_; run = run->Parent) {
    PArborixNode parent = run->Parent;
    uint64_t before = 0;
    if (static_cast<uint64_t>(run->Index) * 2 <= parent->ChildCount) {
      for (PArborixNode s = run->PrevSibling; s; s = s->PrevSibling)
        if (s->Has(vsVisible)) before += s->TotalHeight;
    } else {
      uint64_t after = 0;
      for (PArborixNode s = run->NextSibling; s; s = s->NextSibling)
        if (s->Has(vsVisible)) after += s->TotalHeight;
      const uint64_t block = ChildrenHeight(parent);
      // Works back from the end of the list. For index 999998 of a million rows of 20, one sibling
      // follows: 20000000 - 20 - 20 = 19999960, which is 999998 * 20.
      before = block > after + run->TotalHeight ? block - after - run->TotalHeight : 0;
    }
    top += before;
    if (parent != RootNode_ && !childrenAbove) top += OwnHeightInTotals(parent);
  }
  // The sum is kept in 64 bits and capped, so a very tall tree gives the largest value and not one
  // that has wrapped round.
  return static_cast<uint32_t>(std::min<uint64_t>(top, UINT32_MAX));
}

// Goes down one level per round: finds the child whose subtree covers Position, returns it if its
// own row is hit, and otherwise continues among its children. Positions before the first or past
// the last row give null with NodeTop 0. Filtered nodes have an own height of 0, so their row
// cannot be hit but their children can.
PArborixNode TArborixBaseTree::NodeAtAbsolutePosition(int64_t Position, uint32_t& NodeTop) const {
  const bool childrenAbove = TreeOptions_->PaintOptions().Contains(toChildrenAbove);
  NodeTop = 0;
  PArborixNode parent = RootNode_;
  int64_t blockTop = 0;  // top of the parent's children
  while (true) {
    const int64_t block = ChildrenHeight(parent);
    if (Position < blockTop || Position >= blockTop + block) return nullptr;
    PArborixNode hit = nullptr;
    int64_t hitTop = 0;
    // Starts from the nearer end of the child list, judged by height. From the end, run is the top
    // of the child just passed, so the first child with Position at or below that top in the
    // content is the hit.
    if ((Position - blockTop) * 2 < block) {
      int64_t run = blockTop;
      for (PArborixNode c = parent->FirstChild; c; c = c->NextSibling) {
        if (!c->Has(vsVisible)) continue;
        if (Position < run + c->TotalHeight) {
          hit = c;
          hitTop = run;
          break;
        }
        run += c->TotalHeight;
      }
    } else {
      int64_t run = blockTop + block;
      for (PArborixNode c = parent->LastChild; c; c = c->PrevSibling) {
        if (!c->Has(vsVisible)) continue;
        run -= c->TotalHeight;
        if (Position >= run) {
          hit = c;
          hitTop = run;
          break;
        }
      }
    }
    if (!hit) return nullptr;
    const int64_t own = OwnHeightInTotals(hit);
    // A subtree at 100 with a total of 60 and an own row of 20 has its row at 100..120 and
    // children from 120 on. With toChildrenAbove the children take 100..140 and the row 140..160.
    const int64_t rowTop = childrenAbove ? hitTop + hit->TotalHeight - own : hitTop;
    if (Position >= rowTop && Position < rowTop + own) {
      NodeTop = static_cast<uint32_t>(rowTop);
      return hit;
    }
    parent = hit;
    blockTop = childrenAbove ? hitTop : hitTop + own;
  }
}

PArborixNode TArborixBaseTree::GetNodeAt(int32_t X, int32_t Y) {
  int32_t top;
  return GetNodeAt(X, Y, true, top);
}

PArborixNode TArborixBaseTree::GetNodeAt(int32_t X, int32_t Y, bool Relative, int32_t& NodeTop) {
  (void)X;
  const int32_t header = VisibleHeaderHeight();
  if (Relative) Y -= header;
  // Points in the header or above it count as the first position in view. OffsetY_ is zero or
  // negative, so subtracting it leads into the content: Y 50 with a header of 20 and an offset of
  // -300 gives 330.
  int64_t absolutePos = std::max(Y, 0);
  if (Relative) absolutePos -= OffsetY_;
  uint32_t currentPos = 0;
  PArborixNode run;
  if (HasState(tsUseCache)) {
    run = FindInPositionCache(static_cast<uint32_t>(std::min<int64_t>(absolutePos, UINT32_MAX)), currentPos);
    if (!run) {
      run = GetFirstVisibleNoInit(nullptr, true);
      currentPos = 0;
    }
  } else if (!TreeOptions_->MiscOptions().Contains(toVariableNodeHeight)) {
    run = NodeAtAbsolutePosition(absolutePos, currentPos);
    // Past the last row the top is where a walk over every row would end: the bottom of the rows.
    if (!run) currentPos = ChildrenHeight(RootNode_);
  } else {
    run = GetFirstVisibleNoInit(nullptr, true);
  }
  // Walks from the row found so far to the one covering the position. After NodeAtAbsolutePosition
  // the first test already succeeds; from a cache entry some rows may follow, and without either
  // the walk covers the rows from the first one on. Past the end run becomes null.
  while (run) {
    const uint32_t h = NodeHeight(run);
    if (absolutePos < static_cast<int64_t>(currentPos) + h) break;
    currentPos += h;
    run = GetNextVisibleNoInit(run, true);
  }
  NodeTop = static_cast<int32_t>(currentPos);
  if (Relative) NodeTop += OffsetY_;
  if (Header_->Options().Contains(hoVisible)) NodeTop += header;
  return run;
}

void TArborixBaseTree::GetHitTestInfoAt(int32_t X, int32_t Y, bool Relative, THitInfo& HitInfo) {
  HitInfo.HitNode = nullptr;
  HitInfo.HitPositions.Clear();
  HitInfo.HitColumn = NoColumn;
  const int32_t header = VisibleHeaderHeight();
  const int32_t cw = ClientWidth();
  if (X < 0) HitInfo.HitPositions.Include(hiToLeft);
  if (X > std::max(cw, static_cast<int32_t>(RangeX_))) HitInfo.HitPositions.Include(hiToRight);
  const int32_t clientBottom = Host_ ? Host_->ClientArea().Bottom : 0;
  if (Y < header)
    HitInfo.HitPositions.Include(hiAbove);
  else if (Y > std::max(static_cast<int32_t>(RangeY_), clientBottom))
    HitInfo.HitPositions.Include(hiBelow);
  if (Relative) {
    // Turns the window position into content coordinates. Fixed columns do not scroll, so a point
    // over them keeps its X.
    if (X >= Header_->Columns().GetVisibleFixedWidth()) X += EffectiveOffsetX_;
    Y -= header;
    Y -= OffsetY_;
  }
  HitInfo.HitPoint = TPoint{X, Y};
  // A point outside the area reports its side and the converted point, but neither node nor
  // column.
  if (!HitInfo.HitPositions.Empty()) return;
  int32_t nodeTop;
  HitInfo.HitNode = GetNodeAt(X, Y, false, nodeTop);
  if (!HitInfo.HitNode) {
    HitInfo.HitPositions.Include(hiNowhere);
    return;
  }
  if (!HitInfo.HitNode->Has(vsInitialized)) InitNode(HitInfo.HitNode);
  int32_t columnLeft = 0, columnRight = 0, width;
  TAlignment align = Alignment_;
  TBiDiMode bidi = BiDiMode_;
  if (Header_->UseColumns()) {
    TArborixColumns& cols = Header_->Columns();
    // X is already in content coordinates; ask with the scroll offset undone for scrolled columns.
    const int32_t fixed = cols.GetVisibleFixedWidth();
    // With fixed columns 80 wide and an offset of 100, window X 150 became 250 above and returns
    // to 150 here, while X 50 over a fixed column was not changed and stays 50.
    const TPoint probe{X >= fixed + EffectiveOffsetX_ ? X - EffectiveOffsetX_ : X, 0};
    HitInfo.HitColumn = cols.ColumnAndBoundsAt(probe, columnLeft, columnRight, true);
    if (HitInfo.HitColumn <= InvalidColumn) {
      HitInfo.HitColumn = NoColumn;
      HitInfo.HitPositions.Include(hiNowhere);
      return;
    }
    if (TreeOptions_->AutoOptions().Contains(toAutoSpanColumns)) {
      // With automatic spanning an empty cell is covered by the text of a cell to its left, so the
      // hit moves back to the nearest cell with content, or to the first visible column if there
      // is none.
      while (DoGetCellIsEmpty(HitInfo.HitNode, HitInfo.HitColumn)) {
        const TColumnIndex prev = cols.GetPreviousVisibleColumn(HitInfo.HitColumn);
        if (prev <= InvalidColumn) break;
        HitInfo.HitColumn = prev;
        columnLeft -= cols[prev]->Width();
      }
      for (TColumnIndex next = cols.GetNextVisibleColumn(HitInfo.HitColumn);
           next > InvalidColumn && DoGetCellIsEmpty(HitInfo.HitNode, next);
           next = cols.GetNextVisibleColumn(next))
        columnRight += cols[next]->Width();
    }
    // From here on X counts from the left edge of the cell, which is what the two
    // DetermineHitPosition methods receive together with its width.
    X = probe.X - columnLeft;
    width = columnRight - columnLeft;
    align = cols[HitInfo.HitColumn]->Alignment();
    bidi = cols[HitInfo.HitColumn]->BiDiMode();
  } else {
    X -= 0;
    width = std::max(cw, static_cast<int32_t>(RangeX_));
  }
  HitInfo.HitPositions = {hiOnItem};
  if (TreeOptions_->MiscOptions().Contains(toNodeHeightResize)) {
    const TRect r = GetDisplayRect(HitInfo.HitNode, HitInfo.HitColumn, false);
    // Takes scroll offset and header out of the rectangle again, as Y is in content coordinates by
    // now.
    const int32_t rowTop = r.Top - OffsetY_ - header;
    const int32_t rowBottom = r.Bottom - OffsetY_ - header;
    // A row from 100 to 120 has its upper splitter at Y 100 and 101 and its lower one from 117 on;
    // between them no splitter is reported.
    if (Y <= rowTop + 1)
      HitInfo.HitPositions.Include(hiUpperSplitter);
    else if (Y >= rowBottom - 3)
      HitInfo.HitPositions.Include(hiLowerSplitter);
  }
  if (bidi == bdLeftToRight)
    DetermineHitPositionLTR(HitInfo, X, width, align);
  else
    DetermineHitPositionRTL(HitInfo, X, width, align);
}

TRect TArborixBaseTree::InvalidateNode(PArborixNode Node) {
  TRect r;
  if (UpdateCount_ == 0 && HandleAllocated() && Node && Node != RootNode_) {
    // NoColumn asks for the row over its full width. The rectangle is also the return value;
    // during an update or without a window it stays empty and nothing is invalidated.
    r = GetDisplayRect(Node, NoColumn, false);
    if (!IsRectEmpty(r)) Host_->Invalidate(&r);
  }
  return r;
}

void TArborixBaseTree::InvalidateToBottom(PArborixNode Node) {
  if (UpdateCount_ > 0 || !HandleAllocated()) return;
  if (!Node || Node == RootNode_) {
    Invalidate();
    return;
  }
  if (!Node->Has(vsInitialized) || !IsEffectivelyVisible(Node)) return;
  TRect r = GetDisplayRect(Node, NoColumn, false);
  // The children's rows stand above the node's here, so the area must begin with the first of
  // them: a total of 100 and an own row of 20 move the top up by 80.
  if (TreeOptions_->PaintOptions().Contains(toChildrenAbove) && Node->Has(vsExpanded))
    r.Top -= static_cast<int32_t>(Node->TotalHeight) - Node->NodeHeight;
  const TRect area = Host_->ClientArea();
  if (r.Top < area.Bottom) {
    r.Bottom = area.Bottom;
    r.Left = area.Left;
    r.Right = area.Right;
    Host_->Invalidate(&r);
  }
}

void TArborixBaseTree::InvalidateColumn(TColumnIndex Column) {
  if (UpdateCount_ > 0 || !HandleAllocated() || !Header_->Columns().IsValidColumn(Column)) return;
  int32_t l, r;
  Header_->Columns().GetColumnBounds(Column, l, r);
  TRect rect = Host_->ClientArea();
  rect.Top += VisibleHeaderHeight();
  rect.Left = l;
  rect.Right = r;
  Host_->Invalidate(&rect);
}

// Unlike InvalidateNode this does not look at the update count and asks the window to paint at
// once.
void TArborixBaseTree::RepaintNode(PArborixNode Node) {
  if (!Node || Node == RootNode_ || !HandleAllocated()) return;
  const TRect r = GetDisplayRect(Node, NoColumn, false);
  if (!IsRectEmpty(r)) {
    Host_->Invalidate(&r);
    Host_->UpdateWindow();
  }
}

int32_t TArborixBaseTree::GetNodeLevelDifference(PArborixNode Node1, PArborixNode Node2) const {
  // Positive when Node2 lies deeper, so a walk can multiply the result by the indent and keep its
  // left edge current.
  return static_cast<int32_t>(GetNodeLevel(Node2)) - static_cast<int32_t>(GetNodeLevel(Node1));
}

int32_t TArborixBaseTree::GetMaxColumnWidth(TColumnIndex Column, bool UseSmartColumnWidth) {
  TArborixColumns& cols = Header_->Columns();
  // Leaves before StartLongOperation, so that each start below is matched by the finish at the
  // end. A cancelled request keeps the current column width.
  if (OperationCanceled()) return cols.IsValidColumn(Column) ? cols[Column]->Width() : 0;
  StartLongOperation(okGetMaxColumnWidth);
  if (OnBeforeGetMaxColumnWidth) OnBeforeGetMaxColumnWidth(Header_.get(), Column, UseSmartColumnWidth);
  PArborixNode run, lastNode = nullptr;
  // The smart form measures the rows in view, with the row after the last of them as the stop;
  // when none follows the stop is null and the walk ends with the tree.
  if (UseSmartColumnWidth) {
    run = TopNode();
    lastNode = GetNextVisible(BottomNode(), true);
  } else {
    run = GetFirstVisible(nullptr, true, false);
  }
  const TArborixPaintOptions paint = TreeOptions_->PaintOptions();
  const bool mainColumn = Column == Header_->MainColumn();
  int32_t textLeft = 0;
  bool withCheck = false;
  if (mainColumn) {
    if (paint.Contains(toFixedIndent))
      textLeft = static_cast<int32_t>(Indent_);
    else if (run)
      textLeft = static_cast<int32_t>((GetNodeLevel(run) + (paint.Contains(toShowRoot) ? 1 : 0)) * Indent_);
    withCheck = TreeOptions_->MiscOptions().Contains(toCheckSupport);
  }
  textLeft += Margin_;
  int32_t result = 0;
  bool imageSeen = false;
  while (run && run != lastNode && !OperationCanceled()) {
    int32_t w = textLeft;
    if (withCheck && run->CheckType != ctNone) w += GetCheckImageWidth() + 2;
    // After the first row with an image the following rows get the image's width without being
    // asked, which saves the query on long lists.
    if (Images_ && (imageSeen || NodeHasImage(run, ikNormal, Column))) {
      imageSeen = true;
      w += GetImagesWidth() + 2;
    }
    if (StateImages_ && NodeHasImage(run, ikState, Column)) w += GetStateImagesWidth() + 2;
    w += MeasureCellWidth(run, Column) + MeasureStaticTextWidth(run, Column) +
         GetCellContentMargin(run, Column, MarginAllSides).X;
    result = std::max(result, w);
    PArborixNode next = GetNextVisible(run, true);
    if (next && mainColumn && !paint.Contains(toFixedIndent))
      textLeft += GetNodeLevelDifference(run, next) * static_cast<int32_t>(Indent_);
    run = next;
  }
  if (paint.Contains(toShowVertGridLines)) ++result;
  if (OnAfterGetMaxColumnWidth) OnAfterGetMaxColumnWidth(Header_.get(), Column, result);
  FinishLongOperation(okGetMaxColumnWidth);
  return result;
}

// Measures from the first row in view down to the lower edge, so its cost depends on the window's
// height and not on the size of the tree. Image widths are added once for the whole walk, whether
// or not a particular node has an image.
int32_t TArborixBaseTree::GetMaxRightExtend() {
  int32_t top;
  PArborixNode node = GetNodeAt(0, 0, true, top);
  const TArborixPaintOptions paint = TreeOptions_->PaintOptions();
  int32_t offset = 0;
  if (node)
    offset = static_cast<int32_t>((GetNodeLevel(node) + (paint.Contains(toShowRoot) ? 1 : 0)) * Indent_);
  if (StateImages_) offset += GetStateImagesWidth() + 2;
  if (Images_) offset += GetImagesWidth() + 2;
  const int32_t checkWidth =
      TreeOptions_->MiscOptions().Contains(toCheckSupport) ? GetCheckImageWidth() + 2 : 0;
  int32_t result = 0;
  const int32_t ch = ClientHeight();
  // GetNodeAt returned the top with the header included; the comparison with ClientHeight needs it
  // without. The top can be negative when the first row is partly scrolled out.
  top -= VisibleHeaderHeight();
  while (node) {
    if (!node->Has(vsInitialized)) InitNode(node);
    const int32_t own = node->CheckType != ctNone ? checkWidth : 0;
    const int32_t w = MeasureCellWidth(node, NoColumn) + MeasureStaticTextWidth(node, NoColumn);
    top += static_cast<int32_t>(NodeHeight(node));
    result = std::max(result, offset + own + w);
    if (top > ch) break;
    PArborixNode next = GetNextVisible(node, true);
    if (!next) break;
    offset += GetNodeLevelDifference(node, next) * static_cast<int32_t>(Indent_);
    node = next;
  }
  return result + Margin_;
}

int32_t TArborixBaseTree::GetVisibleClientWidthShift(bool ReduceByScrollBar) {
  int32_t s = 0;
  const bool vBar = ClientHeight() < static_cast<int32_t>(RangeY_) && ScrollBarOptions_->HasVertical();
  if (vBar && Host_) s = Host_->SystemMetric(amVScrollWidth);
  const int32_t w = HeaderRect_.Width();
  // When the columns and the bar fit into the header, the shift becomes the whole free width. With
  // a header of 500 and a bar of 17, a range of 300 gives 200, or 183 after the reduction; a range
  // of 490 does not fit and gives 17, or 0.
  if (static_cast<int32_t>(RangeX_) + s <= w) s = w - static_cast<int32_t>(RangeX_);
  if (ReduceByScrollBar && vBar && Host_) s -= Host_->SystemMetric(amVScrollWidth);
  return s;
}

// ---- Position cache.

void TArborixBaseTree::InterruptValidation() {
  // The stop flag comes first, so that a running DoValidateCache ends at its next check, and
  // tsUseCache is withdrawn so that lookups no longer use the entries. Raising the generation
  // makes HandleChangeState drop results reported for the earlier pass.
  DoStateChange({tsStopValidation}, {tsUseCache});
  ValidationGeneration_.fetch_add(1, std::memory_order_acq_rel);
  if (TWorkerThread::RemoveTree(this)) InvalidateCache();
}

void TArborixBaseTree::InvalidateCache() {
  DoStateChange({tsValidationNeeded}, {tsUseCache});
  // The worker is never inside the tree when the cache is dropped: a freed node cannot come out of it.
  if (!PositionCache_.empty()) {
    InterruptValidation();
    PositionCache_.clear();
  }
  // Set even when there was no cache, as the row index map goes out of date with the same changes.
  RowIndexMapStale_ = true;
}

void TArborixBaseTree::ValidateCache() {
  // A cache in use that nothing invalidated since it was built stays.
  if (HasState(tsUseCache) && !HasState(tsValidationNeeded) && !PositionCache_.empty()) return;
  InterruptValidation();
  // With 2000 visible rows or fewer no cache is requested, and lookups use the totals or a plain
  // walk.
  if (HasState(tsValidationNeeded) && VisibleCount_.load(std::memory_order_relaxed) > kCacheThreshold &&
      HandleAllocated()) {
    TWorkerThread::AddTree(this);
  }
}

// Expects the NextSibling chain to be in its new order already and repairs the rest from From on:
// PrevSibling, Index and the parent's LastChild. Nodes before From, and From's own PrevSibling,
// must already be right, because numbering continues from there. From must not be null.
void TArborixBaseTree::RelinkSortedChildren(PArborixNode Node, PArborixNode From) {
  // The children of a collapsed or hidden node show no rows: no row moves. Otherwise the position cache is
  // taken again for the top level, and only at fixed row heights (variable ones may still need measuring);
  // anything else is left to the worker.
  const bool rowsMove = Node == RootNode_ || (Node->Has(vsExpanded) && FullyVisible(Node));
  const bool fixed = !TreeOptions_->MiscOptions().Contains(toVariableNodeHeight);
  const bool keep = rowsMove && Node == RootNode_ && fixed && CacheEditableInPlace();
  // A flat list whose every row shows (the usual long list) takes its entries along the relinking pass.
  const uint32_t visible = VisibleCount_.load(std::memory_order_relaxed);
  // TotalCount includes the root itself: 5000 top-level nodes without children give 5001. If the
  // visible count is 5000 as well, siblings and rows are the same sequence, and one pass can serve
  // both.
  const bool flat =
      keep && RootNode_->TotalCount == RootNode_->ChildCount + 1 && visible == RootNode_->ChildCount;
  std::optional<TPositionCacheBuilder> along;
  if (flat) {
    // The entries of the rows before From's stay; the walk goes on at the usual spacing from the last.
    const uint32_t fromIndex = From->PrevSibling ? From->PrevSibling->Index + 1 : 0;
    // The search needs the entries split into indexes below fromIndex and the rest. Nodes before
    // From kept their numbers and the others hold higher ones, so the split is valid whatever the
    // new order behind From.
    auto cut = std::partition_point(PositionCache_.begin(), PositionCache_.end(),
                                    [fromIndex](const TCacheEntry& E) { return E.Node->Index < fromIndex; });
    uint32_t top = 0, since = 0;
    if (cut != PositionCache_.begin()) {
      const TCacheEntry& last = *(cut - 1);
      top = last.AbsoluteTop;
      // Carries the top from the last kept entry to From over links the sort left alone. If From
      // has index 600 and that entry index 512, since is 88, and the next entry falls on row 768,
      // again 256 rows after the last.
      for (PArborixNode run = last.Node; run != From; run = run->NextSibling) top += run->NodeHeight;
      since = fromIndex - last.Node->Index;
    }
    PositionCache_.erase(cut, PositionCache_.end());
    along.emplace(std::move(PositionCache_), since, top);
  }
  PArborixNode prev = From->PrevSibling;
  uint32_t index = prev ? prev->Index + 1 : 0;
  for (PArborixNode run = From; run; run = run->NextSibling) {
    run->PrevSibling = prev;
    run->Index = index++;
    if (along) along->Add(run);
    prev = run;
  }
  Node->LastChild = prev;
  RowIndexMapStale_ = true;
  if (!rowsMove) return;
  if (along) {
    // The states can stay as they are: this path required a cache in use with no validation
    // pending, and the entries now match the new order.
    PositionCache_ = along->Take();
    return;
  }
  PArborixNode row = nullptr;
  uint32_t top = 0;
  if (keep) {
    // A cache in use keeps the entries of the rows before From's (their top-level nodes kept their indexes,
    // below From's); the rest are taken again from the last of those on.
    auto topLevel = [this](PArborixNode N) {
      while (N->Parent != RootNode_) N = N->Parent;
      return N;
    };
    const uint32_t fromIndex = From->Index;
    auto cut = std::partition_point(PositionCache_.begin(), PositionCache_.end(), [&](const TCacheEntry& E) {
      return topLevel(E.Node)->Index < fromIndex;
    });
    if (cut != PositionCache_.begin()) {
      // The last kept entry is removed too, because the builder starts at its row with a count of
      // 0 and so writes it again with the same top.
      --cut;
      row = cut->Node;
      top = cut->AbsoluteTop;
    }
    PositionCache_.erase(cut, PositionCache_.end());
  } else {
    InvalidateCache();
    // A long list sorted outside an update gets its cache now rather than after the worker's walk.
    if (Node != RootNode_ || !fixed || UpdateCount_ > 0 || !HandleAllocated() ||
        VisibleCount_.load(std::memory_order_relaxed) <= kCacheThreshold)
      return;
  }
  // Without a kept entry the walk starts at the first visible row, with top still 0.
  if (!row) row = GetFirstVisibleNoInit(nullptr, true);
  TPositionCacheBuilder cache(std::move(PositionCache_), 0, top);
  for (; row; row = GetNextVisibleNoInit(row, true)) cache.Add(row);
  PositionCache_ = cache.Take();
  // An empty result means that no row is visible and goes back to the invalid state. Otherwise the
  // cache counts as valid at once, without a pass by the worker.
  if (PositionCache_.empty())
    InvalidateCache();
  else
    DoStateChange({tsUseCache}, {tsValidationNeeded});
}

// Walks the visible rows once and builds the entries aside. A stop request returns false and
// leaves PositionCache_ unchanged; the new entries replace it after a complete walk. The result is
// true from two rows on.
bool TArborixBaseTree::DoValidateCache() {
  auto stopped = [this] {
    std::lock_guard<TReentrantLock> lock(StateLock_);
    return States_.Contains(tsStopValidation);
  };
  if (stopped()) return false;
  TPositionCacheBuilder cache(VisibleCount_.load(std::memory_order_relaxed));
  for (PArborixNode node = GetFirstVisibleNoInit(nullptr, true); node;
       node = GetNextVisibleNoInit(node, true)) {
    // Looks for a stop request at rows 0, 128, 256 and so on, which keeps the lock out of most
    // steps while an interruption still takes effect soon.
    if ((cache.Rows() & 127) == 0 && stopped()) return false;
    cache.Add(node);
  }
  PositionCache_ = cache.Take();
  return cache.Rows() > 1;
}

// Editing single entries needs a finished cache that no validation is working on, and fixed
// heights, so that one row's NodeHeight is the exact distance by which later rows move.
bool TArborixBaseTree::CacheEditableInPlace() const {
  return HasState(tsUseCache) && !HasState(tsValidationNeeded) && !HasState(tsValidating) &&
         !PositionCache_.empty() && !TreeOptions_->MiscOptions().Contains(toVariableNodeHeight);
}

int32_t TArborixBaseTree::CacheEntryBefore(PArborixNode Node, bool AtOrBefore) const {
  return LastCachedIndexAtOrBefore(PositionCache_, [&](const TCacheEntry& E) {
    const int32_t c = CompareNodePositions(E.Node, Node, true);
    return c < 0 || (AtOrBefore && c == 0);
  });
}

bool TArborixBaseTree::CacheEditApplies(PArborixNode Node) {
  RowIndexMapStale_ = true;
  // An expanded node with children brings or takes several rows, which the edits for a single row
  // cannot express, so the cache is dropped. The false further down has another meaning: the node
  // shows no row and the entries stay right.
  if (!CacheEditableInPlace() || (Node->Has(vsExpanded) && Node->ChildCount > 0)) {
    InvalidateCache();
    return false;
  }
  return FullyVisible(Node) && IsEffectivelyVisible(Node);
}

// Must run while Node is still linked and visible, as its position is compared and the next row is
// found from it. Entries behind it move up by its height: removing a row of 20 turns a top of 5120
// into 5100.
void TArborixBaseTree::CacheRowRemoved(PArborixNode Node) {
  if (!CacheEditApplies(Node)) return;
  const int32_t at = CacheEntryBefore(Node, true);
  if (at < 0) {
    InvalidateCache();
    return;
  }
  auto entry = PositionCache_.begin() + at;
  auto shifted = entry + 1;
  if (entry->Node == Node) {
    // The next row takes the entry (and the top) over, unless it has an entry of its own.
    PArborixNode next = GetNextVisibleNoInit(Node, true);
    if (next && (shifted == PositionCache_.end() || shifted->Node != next)) {
      entry->Node = next;
    } else {
      // erase returns the entry that followed, which is the first one that has to move up.
      shifted = PositionCache_.erase(entry);
    }
  }
  for (; shifted != PositionCache_.end(); ++shifted) shifted->AbsoluteTop -= Node->NodeHeight;
  if (PositionCache_.empty()) InvalidateCache();
}

// Must run after Node has been linked, since its place among the entries is found by comparing
// positions. The entry before it keeps its top and the later ones move down by the new row's
// height.
void TArborixBaseTree::CacheRowInserted(PArborixNode Node) {
  if (!CacheEditApplies(Node)) return;
  int32_t at = CacheEntryBefore(Node, false);
  if (at < 0) {
    // The new first row takes the first entry; the row that had it now follows.
    at = 0;
    PositionCache_[0].Node = Node;
  }
  for (size_t i = static_cast<size_t>(at) + 1; i < PositionCache_.size(); ++i)
    PositionCache_[i].AbsoluteTop += Node->NodeHeight;
  SplitLongCacheGap(static_cast<size_t>(at));
}

// Repeated insertions lengthen the stretch behind an entry and with it the walk of a lookup. When
// more than 512 rows lie before the next entry, row 256 gets one of its own: a stretch of 513 rows
// becomes 256 and 257, while one of exactly 512 stays.
void TArborixBaseTree::SplitLongCacheGap(size_t Entry) {
  const PArborixNode end = Entry + 1 < PositionCache_.size() ? PositionCache_[Entry + 1].Node : nullptr;
  PArborixNode run = PositionCache_[Entry].Node;
  uint32_t top = PositionCache_[Entry].AbsoluteTop;
  TCacheEntry middle;
  for (uint32_t rows = 0; run && run != end; ++rows) {
    if (rows == kCacheSpacing) middle = TCacheEntry{run, top};
    if (rows == 2 * kCacheSpacing) {
      PositionCache_.insert(PositionCache_.begin() + static_cast<ptrdiff_t>(Entry) + 1, middle);
      return;
    }
    top += run->NodeHeight;
    run = GetNextVisibleNoInit(run, true);
  }
}

PArborixNode TArborixBaseTree::FindInPositionCache(PArborixNode Node, uint32_t& CurrentPos) const {
  return LastCachedAtOrBefore(PositionCache_, CurrentPos,
                              [&](const auto& E) { return CompareNodePositions(E.Node, Node, true) <= 0; });
}

PArborixNode TArborixBaseTree::FindInPositionCache(uint32_t Position, uint32_t& CurrentPos) const {
  // With tops 0, 5120 and 10240, position 6000 yields the entry at 5120, and the caller walks on
  // from there.
  return LastCachedAtOrBefore(PositionCache_, CurrentPos,
                              [Position](const auto& E) { return E.AbsoluteTop <= Position; });
}

void TArborixBaseTree::HandleChangeState(TArborixTreeStates Enter, TArborixTreeStates Leave,
                                         uint64_t Generation) {
  // A state change reported for a pass that InterruptValidation has since ended carries an old
  // generation and is ignored; otherwise it could declare a dropped cache usable.
  if (Generation != ValidationGeneration_.load(std::memory_order_acquire)) return;
  DoStateChange(Enter, Leave);
  // With variable heights the worker's totals may show rows the scroll bars do not know yet.
  if (Enter.Contains(tsUseCache) && TreeOptions_->MiscOptions().Contains(toVariableNodeHeight))
    UpdateScrollBars(true);
}

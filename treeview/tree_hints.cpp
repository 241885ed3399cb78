// Hints: which text a node's hint or tooltip shows and where, answered when the window asks for a hint.
#include "treeview/base_tree.h"

#include <algorithm>

// Node and column are ignored here: each node gets the control's own hint text. The line break
// style is an output and is always set.
std::string TArborixBaseTree::GetNodeHintText(PArborixNode, TColumnIndex,
                                              TArborixTooltipLineBreakStyle& LineBreakStyle) {
  LineBreakStyle = hlbDefault;
  return Hint;
}

std::string TArborixBaseTree::GetNodeTooltipText(PArborixNode, TColumnIndex,
                                                 TArborixTooltipLineBreakStyle& LineBreakStyle) {
  LineBreakStyle = hlbDefault;
  return Hint;
}

void TArborixBaseTree::DoGetHintKind(PArborixNode Node, TColumnIndex Column, TArborixHintKind& Kind) {
  // The default follows the tree's owner-draw setting; a handler may overrule it for a single
  // cell.
  Kind = UsesOwnerDrawHints() ? vhkOwnerDraw : vhkText;
  if (OnGetHintKind) OnGetHintKind(this, Node, Column, Kind);
}

void TArborixBaseTree::DoGetHintSize(PArborixNode Node, TColumnIndex Column, TRect& R) {
  // Without a handler R keeps the caller's value. HintShow passes an empty rectangle and takes an
  // empty result as no hint, so an owner-drawn hint needs this event to supply its size.
  if (OnGetHintSize) OnGetHintSize(this, Node, Column, R);
}

void TArborixBaseTree::HintShow(TArborixHintInfo& HintInfo) {
  HintInfo.Show = false;
  const TPoint p = HintInfo.CursorPos;
  // While the mouse stays within the area of the last hint, the present state is confirmed without
  // a new hit test or any handler call.
  if (!IsRectEmpty(LastHintRect) && PtInRect(LastHintRect, p)) {
    HintInfo.Show = HasState(tsHint);
    return;
  }
  THitInfo hit;
  GetHitTestInfoAt(p.X, p.Y, true, hit);
  // No hint while the tree is dragging, selecting with the mouse, painting or scrolling, while a
  // menu is up, or while both the tree lacks focus and the application is inactive.
  const bool allowed = !HasState(tsDragging) && ShowHint && !HasState(tsPopupMenuShown) &&
                       !IsMouseSelecting() && !HasState(tsPainting) && !HasState(tsScrolling) &&
                       !Header_->IsBusy() && (IsFocused() || (Host_ && Host_->ApplicationActive()));
  bool show = false;
  TArborixColumns& cols = Header_->Columns();
  if (allowed) {
    if (Header_->UseColumns() && Header_->Options().Contains(hoShowHint) && Header_->InHeader(p)) {
      const TColumnIndex c = cols.ColumnFromPosition(p, true);
      if (cols.IsValidColumn(c) && !cols[c]->Hint.empty()) {
        TRect r = cols[c]->GetRect();
        // Columns that are not fixed scroll sideways with the content, so their rectangle is
        // shifted by the offset; a fixed one stays put.
        if (!cols[c]->Fixed()) OffsetRect(r, -EffectiveOffsetX_, 0);
        HintInfo.CursorRect = r;
        HintInfo.HintPos = TPoint{p.X, r.Bottom};
        HintInfo.HintText = cols[c]->Hint;
        LastHintRect = r;
        show = true;
      }
    } else if (HintMode == hmDefault) {
      // The control's own hint everywhere, in its short form (the text before a '|').
      const std::string shortHint = Hint.substr(0, Hint.find('|'));
      if (!shortHint.empty()) {
        HintInfo.HintText = shortHint;
        HintInfo.CursorRect = Host_ ? Host_->ClientArea() : GetClientRect();
        HintInfo.HintPos = p;
        LastHintRect = HintInfo.CursorRect;
        show = true;
      }
    } else {
      // Right of the last column a row has no cell: no node either.
      if (!hit.HitNode || (Header_->UseColumns() && !cols.IsValidColumn(hit.HitColumn))) {
        if (HintMode == hmHintAndDefault && !Hint.empty()) {
          HintInfo.HintText = Hint;
          HintInfo.CursorRect = GetClientRect();
          HintInfo.HintPos = p;
          show = true;
        }
      } else {
        PArborixNode node = hit.HitNode;
        const TColumnIndex column = hit.HitColumn;
        TArborixHintKind kind;
        DoGetHintKind(node, column, kind);
        TRect size;
        bool ownerOk = true;
        if (kind == vhkOwnerDraw) {
          DoGetHintSize(node, column, size);
          ownerOk = !IsRectEmpty(size);
        }
        // The cell's extent, over following empty cells with spanning.
        int32_t cellLeft = 0, cellRight = ClientWidth();
        if (cols.IsValidColumn(column)) {
          cols.GetColumnBounds(column, cellLeft, cellRight);
          // A cell at 100..180 followed by an empty column 50 wide reaches to 230. The first cell
          // that is not empty ends the extension.
          if (TreeOptions_->AutoOptions().Contains(toAutoSpanColumns))
            for (TColumnIndex n = cols.GetNextVisibleColumn(column);
                 n > InvalidColumn && DoGetCellIsEmpty(node, n); n = cols.GetNextVisibleColumn(n))
              cellRight += cols[n]->Width();
        }
        TRect r;
        if (ownerOk) {
          if (HintMode == hmTooltip) {
            if (!node->Has(vsMultiline)) {
              r = GetDisplayRect(node, column, true, true, true);
              const TRect client = GetClientRect();
              const int32_t header = VisibleHeaderHeight();
              // A tooltip is for text that cannot be read in full: wider than its cell, beyond a
              // client edge, or partly behind the header. A multiline node skips this test and
              // gets its tooltip whenever the mouse is over the text.
              const bool cut = r.Right > cellRight || r.Right > client.Right || r.Left < cellLeft ||
                               r.Left < 0 || r.Top < header || r.Bottom > client.Bottom + header;
              show = PtInRect(r, p) && cut;
            } else {
              r = GetDisplayRect(node, column, true, false, true);
              show = PtInRect(r, p);
            }
          } else {
            r = GetDisplayRect(node, column, false);
            // In the hint modes the whole cell counts, not just its text, limited to the extent
            // found above.
            r.Left = std::max(r.Left, cellLeft);
            r.Right = std::min(r.Right, cellRight);
            show = PtInRect(r, p);
          }
        }
        if (show) {
          TArborixTooltipLineBreakStyle style = hlbDefault;
          // Reset first so nothing from the previous node remains. DoFreeNode clears HintData.Node
          // when that node is freed, so the record does not keep a dead pointer.
          HintData = TArborixHintData{};
          HintData.Tree = this;
          HintData.Node = node;
          HintData.Column = column;
          HintData.HintKind = kind;
          HintData.HintRect = size;
          std::string text = HintMode == hmTooltip ? GetNodeTooltipText(node, column, style)
                                                   : GetNodeHintText(node, column, style);
          // A multiline node wraps its hint at the width of the cell area unless the text method
          // chose another style.
          if (style == hlbDefault && node->Has(vsMultiline)) style = hlbForceMultiLine;
          if (style == hlbForceMultiLine) HintInfo.HintMaxWidth = r.Width();
          HintData.HintText = text;
          HintData.LineBreakStyle = style;
          HintInfo.Data = HintData;
          HintInfo.HintText = text;
          HintInfo.CursorRect = r;
          HintInfo.HintPos = HintMode == hmTooltip ? r.TopLeft() : p;
          LastHintRect = r;
          // An owner-drawn hint is shown even with an empty text, since its content does not come
          // from the text.
          show = !text.empty() || kind == vhkOwnerDraw;
        }
      }
    }
  }
  // With no hint the area must be emptied, or the shortcut at the top would answer for an outdated
  // rectangle.
  if (!show) LastHintRect = TRect{};
  HintInfo.Show = show;
  // tsHint is what that shortcut reports back, and what ToggleAnimation checks to take the hint
  // down before it scrolls the window.
  if (show)
    DoStateChange({tsHint});
  else
    DoStateChange({}, {tsHint});
}

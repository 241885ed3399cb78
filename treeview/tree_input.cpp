// Input: the window messages (keys, buttons, wheel, scroll bars, timers, focus, size), the hit zones inside a
// row, what presses, releases and double clicks do, hot tracking, the rubber band, row-height tracking,
// automatic scrolling, dragging nodes inside the tree, and incremental search.
#include "treeview/base_tree.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns window messages into changes of focus, selection, check states, node heights and scroll
// offsets. Button and move messages that the header does not take go through a hit test, and
// shared press, release and double-click handlers act on the zone found. A press leaves a pending
// state flag (check, drag, rubber band, row height); mouse moves turn the last three into running
// gestures, and a release or a lost capture ends them. Keys either move focus and selection, act
// on the focused node, or arm the incremental search, whose character arrives later through
// KeyChar. Timers for expanding, scrolling and search timeout rely on the same flags, so a timer
// and its flags must be stopped together.
TShiftState Modifiers(TShiftState S) { return S * TShiftState{ssShift, ssCtrl, ssAlt}; }

// The UTF-8 form of one code point.
std::string Utf8(char32_t C) {
  // The lead byte tells the length in its high bits and the bytes after it carry six bits each.
  // For 0x20AC the third branch gives 0xE2, 0x82, 0xAC.
  std::string s;
  if (C < 0x80) {
    s += static_cast<char>(C);
  } else if (C < 0x800) {
    s += static_cast<char>(0xC0 | (C >> 6));
    s += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    s += static_cast<char>(0xE0 | (C >> 12));
    s += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (C >> 18));
    s += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (C & 0x3F));
  }
  return s;
}

// Removes the last character (not the last byte) of a UTF-8 text.
void PopUtf8(std::string& S) {
  // Without this test the size minus one would wrap around to a huge index.
  if (S.empty()) return;
  // Bytes of the form 10xxxxxx continue a character, so the index walks back over them to the lead
  // byte. With E2 82 AC it goes from 2 to 0 and the erase takes out all three bytes.
  size_t i = S.size() - 1;
  while (i > 0 && (static_cast<uint8_t>(S[i]) & 0xC0) == 0x80) --i;
  S.erase(i);
}

// How far a row's content starts from the cell's edge in the main column: the indent of the node's level
// (one level more with the root shown; a single indent with a fixed indent); 0 in any other column.
int32_t HitIndentSize(const TArborixBaseTree& T, PArborixNode Node, bool MainColumn, int32_t Indent) {
  if (!MainColumn) return 0;
  const TArborixPaintOptions paint = T.TreeOptions().PaintOptions();
  if (paint.Contains(toFixedIndent)) return Indent;
  // With an indent of 18, a node at level 2 starts at 36, or at 54 when the root is shown.
  return static_cast<int32_t>(T.GetNodeLevel(Node)) * Indent + (paint.Contains(toShowRoot) ? Indent : 0);
}

}  // namespace

// ---- Zones inside a row.

void TArborixBaseTree::DetermineHitPositionLTR(THitInfo& HitInfo, int32_t Offset, int32_t Right,
                                               TAlignment Alignment) {
  // Walks the cell from left to right. pos is the right end of the zones passed so far, so the
  // tests have to run in the order indent, check box, state image, normal image, text, and the
  // first zone that ends beyond Offset wins. A new zone must be added at the right place in this
  // order, or later zones shift.
  PArborixNode node = HitInfo.HitNode;
  const TArborixPaintOptions paint = TreeOptions_->PaintOptions();
  const bool mainColumnHit = HitInfo.HitColumn == Header_->MainColumn();
  const int32_t indent = static_cast<int32_t>(Indent_);
  const int32_t indentSize = HitIndentSize(*this, node, mainColumnHit, indent);
  if (mainColumnHit && Offset < Margin_ + indentSize) {
    if (paint.Contains(toShowButtons) && node->Has(vsHasChildren)) {
      int32_t bw, bh;
      GetButtonSize(bw, bh);
      // Both limits are lower bounds only. With indentSize 36, indent 18 and a button width of 9,
      // offsets from 18 on count as the button and offsets from 27 on also as its exact area.
      if (Offset >= indentSize - indent) HitInfo.HitPositions.Include(hiOnItemButton);
      if (Offset >= indentSize - bw) HitInfo.HitPositions.Include(hiOnItemButtonExact);
    }
    if (!HitInfo.HitPositions.Contains(hiOnItemButton) && !HitInfo.HitPositions.Contains(hiOnItemButtonExact))
      HitInfo.HitPositions.Include(hiOnItemIndent);
    return;
  }
  int32_t pos = Margin_ + indentSize;
  if (mainColumnHit && TreeOptions_->MiscOptions().Contains(toCheckSupport) && node->CheckType != ctNone) {
    // The gap of 2 behind the image belongs to the image's zone, so the next zone begins after it.
    // The state and normal images do the same.
    pos += GetCheckImageWidth() + 2;
    if (Offset < pos) {
      // Replaces the whole set instead of adding to it, so flags that were in it before are gone.
      // The other zones keep them.
      HitInfo.HitPositions = {hiOnItem, hiOnItemCheckbox};
      return;
    }
  }
  if (StateImages_ && NodeHasImage(node, ikState, HitInfo.HitColumn)) {
    pos += GetStateImagesWidth() + 2;
    if (Offset < pos) {
      HitInfo.HitPositions.Include(hiOnStateIcon);
      return;
    }
  }
  if (Images_ && NodeHasImage(node, ikNormal, HitInfo.HitColumn)) {
    pos += GetImagesWidth() + 2;
    if (Offset < pos) {
      HitInfo.HitPositions.Include(hiOnNormalIcon);
      return;
    }
  }
  const int32_t textWidth = MeasureCellWidth(node, HitInfo.HitColumn);
  // A text that does not fit fills the rest of the cell, so its alignment no longer matters and
  // there is no free space left or right of it.
  if (Right - pos < textWidth) {
    HitInfo.HitPositions.Include(hiOnItemLabel);
    return;
  }
  switch (Alignment) {
    case taLeftJustify:
      HitInfo.HitPositions.Include(Offset < pos + textWidth ? hiOnItemLabel : hiOnItemRight);
      break;
    case taRightJustify:
      HitInfo.HitPositions.Include(Offset < Right - textWidth ? hiOnItemLeft : hiOnItemLabel);
      break;
    case taCenter: {
      // The text is centred between pos and Right. With pos 40, Right 200 and a text of 60 it
      // starts at 90: offsets below 90 are left of the label, 90 to 149 hit it, and the rest is to
      // its right.
      const int32_t start = (Right + pos - textWidth) / 2;
      HitInfo.HitPositions.Include(Offset < start               ? hiOnItemLeft
                                   : Offset < start + textWidth ? hiOnItemLabel
                                                                : hiOnItemRight);
      break;
    }
  }
}

// Mirror image of DetermineHitPositionLTR. limit begins at the right edge less the indent and
// moves left past each image, so a zone is hit when Offset lies above it. The order of the zones
// must stay the same as in the left-to-right version.
void TArborixBaseTree::DetermineHitPositionRTL(THitInfo& HitInfo, int32_t Offset, int32_t Right,
                                               TAlignment Alignment) {
  PArborixNode node = HitInfo.HitNode;
  const TArborixPaintOptions paint = TreeOptions_->PaintOptions();
  const bool mainColumnHit = HitInfo.HitColumn == Header_->MainColumn();
  const int32_t indent = static_cast<int32_t>(Indent_);
  const int32_t indentSize = HitIndentSize(*this, node, mainColumnHit, indent);
  int32_t limit = Right - indentSize;
  if (mainColumnHit && Offset >= limit) {
    int32_t bw, bh;
    GetButtonSize(bw, bh);
    // The button zone is measured from the inner edge of the indent outwards. With Right 200,
    // indentSize 36 and indent 18, limit is 164 and offsets 164 to 182 count as the button.
    if (paint.Contains(toShowButtons) && node->Has(vsHasChildren) && Offset <= limit + indent)
      HitInfo.HitPositions.Include(hiOnItemButton);
    if (paint.Contains(toShowButtons) && node->Has(vsHasChildren) && Offset <= limit + bw)
      HitInfo.HitPositions.Include(hiOnItemButtonExact);
    if (!HitInfo.HitPositions.Contains(hiOnItemButton)) HitInfo.HitPositions.Include(hiOnItemIndent);
    return;
  }
  // The margin is taken off after the indent test, so here it does not belong to the indent zone,
  // whereas the left-to-right version counts it in.
  limit -= Margin_;
  if (mainColumnHit && TreeOptions_->MiscOptions().Contains(toCheckSupport) && node->CheckType != ctNone) {
    limit -= GetCheckImageWidth() + 2;
    if (Offset > limit) {
      HitInfo.HitPositions = {hiOnItem, hiOnItemCheckbox};
      return;
    }
  }
  if (StateImages_ && NodeHasImage(node, ikState, HitInfo.HitColumn)) {
    limit -= GetStateImagesWidth() + 2;
    if (Offset > limit) {
      HitInfo.HitPositions.Include(hiOnStateIcon);
      return;
    }
  }
  if (Images_ && NodeHasImage(node, ikNormal, HitInfo.HitColumn)) {
    limit -= GetImagesWidth() + 2;
    if (Offset > limit) {
      HitInfo.HitPositions.Include(hiOnNormalIcon);
      return;
    }
  }
  const int32_t textWidth = MeasureCellWidth(node, HitInfo.HitColumn);
  // The free space runs from 0 to limit, so limit itself is the width that the text has to fit in.
  if (limit < textWidth) {
    HitInfo.HitPositions.Include(hiOnItemLabel);
    return;
  }
  // The text is painted with its alignment mirrored: a left-justified text ends at the limit.
  switch (Alignment) {
    case taLeftJustify:
      HitInfo.HitPositions.Include(Offset < limit - textWidth ? hiOnItemLeft : hiOnItemLabel);
      break;
    case taRightJustify:
      HitInfo.HitPositions.Include(Offset < textWidth ? hiOnItemLabel : hiOnItemRight);
      break;
    case taCenter: {
      // With limit 160 and a text of 60 the label covers offsets 50 to 109.
      const int32_t start = (limit - textWidth) / 2;
      HitInfo.HitPositions.Include(Offset < start               ? hiOnItemLeft
                                   : Offset < start + textWidth ? hiOnItemLabel
                                                                : hiOnItemRight);
      break;
    }
  }
}

// ---- Keyboard.

bool TArborixBaseTree::KeyDown(uint16_t Key, TShiftState Shift) {
  // The event handler, the header and DoKeyAction get the key in this order, and each can end its
  // handling before the tree acts on it. The result is true where the key is used up here and
  // false where it is left to the caller, as with escape when no rubber band is active.
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
  if (Key == 0) return true;
  THeaderMessage hm;
  hm.Kind = hmkKeyDown;
  hm.Key = Key;
  if (Header_->HandleMessage(hm)) return true;
  Shift = Modifiers(Shift);
  if (!DoKeyAction(Key, Shift)) return true;
  // Any other key takes back a check that the space bar has begun. The node gets its normal look
  // again and the new state is not applied, because KeyUp acts only while tsKeyCheckPending is
  // set.
  if (HasState(tsKeyCheckPending) && Key != VK_SPACE) {
    DoStateChange({}, {tsKeyCheckPending});
    if (CheckNode_) {
      CheckNode_->CheckState = CheckNode_->CheckState == csUncheckedPressed ? csUncheckedNormal
                               : CheckNode_->CheckState == csCheckedPressed ? csCheckedNormal
                               : CheckNode_->CheckState == csMixedPressed   ? csMixedNormal
                                                                            : CheckNode_->CheckState;
      RepaintNode(CheckNode_);
    }
    CheckNode_ = nullptr;
  }
  const bool navigation = Key == VK_BACK || Key == VK_TAB || Key == VK_PRIOR || Key == VK_NEXT ||
                          Key == VK_END || Key == VK_HOME || Key == VK_LEFT || Key == VK_UP ||
                          Key == VK_RIGHT || Key == VK_DOWN;
  // A tree without nodes has nothing to navigate, so these keys then run on into the switch below.
  // Tab is turned down unless WantTabs is set, which lets the caller use it to leave the control.
  if (navigation && RootNode_->FirstChild) {
    if (Key == VK_TAB && !WantTabs) return false;
    HandleNavigationKey(Key, Shift);
    return true;
  }
  // The typed sign keys of the main keyboard work like their numeric-pad twins.
  uint16_t code = Key;
  if (Key == '*') code = VK_MULTIPLY;
  if (Key == '+') code = VK_ADD;
  if (Key == '-') code = VK_SUBTRACT;
  if (Key == '/') code = VK_DIVIDE;
  // While a search is running, the four sign keys leave the switch without acting and so can be
  // typed as part of the search text.
  const bool searching = HasState(tsIncrementalSearching);
  const bool ctrl = Shift.Contains(ssCtrl);
  switch (code) {
    case VK_ESCAPE:
      if (IsMouseSelecting()) {
        // Only the band is ended. The selection is not touched, so nodes that the band has already
        // selected stay selected.
        DoStateChange({}, {tsDrawSelPending, tsDrawSelecting});
        if (Host_) Host_->ReleaseCapture();
        Invalidate();
        return true;
      }
      return false;
    case VK_SPACE:
      if (TreeOptions_->MiscOptions().Contains(toCheckSupport) && FocusedNode_ &&
          FocusedNode_->CheckType != ctNone) {
        // A held space bar repeats its key-down message. The pending flag swallows the repeats, so
        // one press changes the check state once, and a check begun with the mouse is not mixed up
        // with one from the keyboard.
        if (HasState(tsKeyCheckPending) || HasState(tsMouseCheckPending) || FocusedNode_->Has(vsDisabled))
          return true;
        TCheckState newState = DetermineNextCheckState(FocusedNode_->CheckType, FocusedNode_->CheckState);
        // DoChecking can refuse the change. If it agrees, the node shows just the pressed look for
        // now, and the new state waits in PendingCheckState_ until KeyUp applies it.
        if (DoChecking(FocusedNode_, newState)) {
          DoStateChange({tsKeyCheckPending});
          CheckNode_ = FocusedNode_;
          PendingCheckState_ = newState;
          TCheckState& s = CheckNode_->CheckState;
          if (s == csUncheckedNormal) s = csUncheckedPressed;
          if (s == csCheckedNormal) s = csCheckedPressed;
          if (s == csMixedNormal) s = csMixedPressed;
          RepaintNode(CheckNode_);
        }
        return true;
      }
      // Without a check box on the focused node the space is an ordinary character for the
      // incremental search.
      break;
    case 'A':
      if (ctrl) {
        SelectAll(true);
        return true;
      }
      break;
    case VK_APPS: {
      if (FocusedNode_) {
        const TRect r = GetDisplayRect(FocusedNode_, FocusedColumn_, true);
        // The menu opens at the middle of the visible part of the text, so its width is cut to the
        // column or the client area. A text of 80 in a column of 50 with r.Left 100 gives x = 125.
        int32_t w = MeasureCellWidth(FocusedNode_, FocusedColumn_);
        if (Header_->Columns().IsValidColumn(FocusedColumn_))
          w = std::min(w, Header_->Columns()[FocusedColumn_]->Width());
        else
          w = std::min(w, ClientWidth());
        ShowNodePopupMenu(FocusedNode_, FocusedColumn_, TPoint{r.Left + w / 2, (r.Top + r.Bottom) / 2});
      } else {
        ShowNodePopupMenu(nullptr, NoColumn, TPoint{-1, -1});
      }
      return true;
    }
    case VK_MULTIPLY:
      if (searching) break;
      if (FocusedNode_) FullExpand(FocusedNode_);
      return true;
    case VK_ADD:
      if (searching) break;
      if (ctrl) {
        if (TreeOptions_->MiscOptions().Contains(toReverseFullExpandHotKey) || !Shift.Contains(ssShift))
          Header_->AutoFitColumns(smaUseColumnOption);
        else
          FullExpand(nullptr);
      } else if (FocusedNode_ && !FocusedNode_->Has(vsExpanded)) {
        ToggleNode(FocusedNode_);
      }
      return true;
    case VK_SUBTRACT:
      if (searching) break;
      if (ctrl) {
        if (TreeOptions_->MiscOptions().Contains(toReverseFullExpandHotKey) || !Shift.Contains(ssShift))
          Header_->RestoreColumns();
        else
          FullCollapse(nullptr);
      } else if (FocusedNode_ && FocusedNode_->Has(vsExpanded)) {
        ToggleNode(FocusedNode_);
      }
      return true;
    case VK_DIVIDE:
      if (searching) break;
      if (FocusedNode_) FullCollapse(FocusedNode_);
      return true;
    case VK_F1:
      if (OnGetHelpContext) {
        int32_t context = 0;
        // Asks for a help context for the focused node first and then for its parents, up to but
        // not including the root, until one is not 0. If none answers, the tree's own HelpContext
        // is used.
        for (PArborixNode n = FocusedNode_; n && n != RootNode_ && context == 0; n = n->Parent)
          OnGetHelpContext(this, n, FocusedColumn_ >= 0 ? FocusedColumn_ : 0, context);
        if (context == 0) context = HelpContext;
        if (context != 0 && Host_) Host_->ShowHelp(context);
        return true;
      }
      return false;
    default:
      break;
  }
  // Any other key: characters go to the incremental search.
  if ((Shift.Contains(ssCtrl) != Shift.Contains(ssAlt)) || (code < 32 && code != VK_SPACE && code != VK_BACK))
    return false;
  // Arms KeyChar, which ignores a character without this flag. Ctrl alone and Alt alone were
  // turned away above, but both together pass, since Windows reports AltGr as Ctrl+Alt and it is
  // needed to type some characters. The result stays false so that the key can still become a
  // character.
  DoStateChange({tsIncrementalSearchPending});
  return false;
}

// Works in two steps. The switch moves the focus, and the code after it brings selection and range
// anchor in line, guided by focusMoved, replaceSelection and extendRange. A branch that returns,
// such as pure scrolling, skips that second step and leaves selection and anchor alone; a branch
// that breaks goes through it.
void TArborixBaseTree::HandleNavigationKey(uint16_t Key, TShiftState Shift) {
  const TArborixSelectionOptions sel = TreeOptions_->SelectionOptions();
  const bool multiSelect = sel.Contains(toMultiSelect);
  const bool shift = Shift.Contains(ssShift), ctrl = Shift.Contains(ssCtrl), alt = Shift.Contains(ssAlt);
  const bool multiShift = shift && multiSelect;
  // These keys can jump over many rows, so the range between the old and the new focused node is
  // toggled in one go at the end. The up and down arrows add or remove single nodes instead.
  const bool extendRange =
      multiShift && (Key == VK_PRIOR || Key == VK_NEXT || Key == VK_END || Key == VK_HOME);
  const bool invalidateAll = extendRange || SelectionCount_ > 1;
  const bool gridExt = TreeOptions_->MiscOptions().Contains(toGridExtensions);
  // The old selection gives way to the new focused node unless a modifier is held in multi-select
  // mode. Back and Tab replace it regardless of modifiers, and with grid extensions Shift has to
  // be among the modifiers to keep it.
  bool replaceSelection =
      !(!Shift.Empty() && multiSelect && Key != VK_BACK && Key != VK_TAB && (!gridExt || shift));
  PArborixNode lastFocused = FocusedNode_;
  // With a modifier but no focused node, the first visible node serves as the other end of a
  // range.
  if (!lastFocused && !Shift.Empty()) lastFocused = GetFirstVisible(nullptr, true, false);
  // Range operations below compare positions with the anchor, so one is chosen here if none
  // exists: the first selected node or else the first node.
  if (!RangeAnchor_) RangeAnchor_ = SelectionCount_ > 0 ? GetFirstSelected() : GetFirst();
  const int32_t sign = UseRightToLeftAlignment() ? -1 : 1;
  TArborixColumns& cols = Header_->Columns();
  const int32_t ch = ClientHeight(), cw = ClientWidth();
  bool focusMoved = false;
  // Compares the focus before and after instead of trusting the request, so focusMoved stays false
  // when the focus ends up where it was. The selection step relies on this.
  auto focus = [&](PArborixNode n) {
    if (!n) return;
    PArborixNode old = FocusedNode_;
    SetFocusedNode(n);
    focusMoved = focusMoved || FocusedNode_ != old;
  };
  switch (Key) {
    case VK_BACK:
      // During a search the key edits the search text: the flag lets the character 8 that follows
      // through KeyChar reach HandleIncrementalSearch. Otherwise it moves to the parent node.
      if (HasState(tsIncrementalSearching)) {
        DoStateChange({tsIncrementalSearchPending});
        return;
      }
      if (FocusedNode_ && FocusedNode_->Parent != RootNode_) focus(FocusedNode_->Parent);
      break;
    case VK_TAB: {
      if (!sel.Contains(toExtendedFocus) || !Header_->UseColumns()) return;
      PArborixNode node = FocusedNode_;
      TColumnIndex column = FocusedColumn_;
      // Tries the remaining columns of the current row, then goes on to the next row at its first
      // column, or with Shift to the previous row at its last one. Columns that DoFocusChanging
      // turns down are skipped. The loop ends without a move when no row is left.
      while (node) {
        TColumnIndex next =
            shift ? cols.GetPreviousVisibleColumn(column, true) : cols.GetNextVisibleColumn(column, true);
        while (next > InvalidColumn && !DoFocusChanging(FocusedNode_, node, FocusedColumn_, next))
          next = shift ? cols.GetPreviousVisibleColumn(next, true) : cols.GetNextVisibleColumn(next, true);
        if (next > InvalidColumn) {
          SetFocusedNodeAndColumn(node, next);
          focusMoved = node != lastFocused;
          break;
        }
        node = shift ? GetPreviousVisible(node, true) : GetNextVisible(node, true);
        column = shift ? InvalidColumn : InvalidColumn;
        if (node) {
          column = shift ? cols.GetLastVisibleColumn(true) : cols.GetFirstVisibleColumn(true);
          if (column > InvalidColumn && DoFocusChanging(FocusedNode_, node, FocusedColumn_, column)) {
            SetFocusedNodeAndColumn(node, column);
            focusMoved = true;
            break;
          }
        }
      }
      break;
    }
    case VK_PRIOR:
    case VK_NEXT: {
      const bool down = Key == VK_NEXT;
      if (ctrl && shift) {
        // Offsets are 0 at the start and negative further on, so moving right or down subtracts.
        SetOffsetX(OffsetX_ + (down ? -cw : cw));
        return;
      }
      if (shift && alt) {
        // One screen of columns.
        TColumnIndex column = Header_->UseColumns() && cols.IsValidColumn(FocusedColumn_)
                                  ? FocusedColumn_
                                  : cols.GetFirstVisibleColumn();
        if (column > InvalidColumn) {
          // Fixed columns do not scroll, so their width counts from the start. With 50 of fixed
          // columns, a client width of 300 and columns of 100, the focus moves on by two: 150 and
          // 250 fit, 350 does not.
          int32_t width = cols.GetVisibleFixedWidth();
          for (;;) {
            const TColumnIndex next =
                down ? cols.GetNextVisibleColumn(column) : cols.GetPreviousVisibleColumn(column);
            if (next <= InvalidColumn || cols[next]->Fixed() || width + cols[next]->Width() >= cw) break;
            width += cols[next]->Width();
            column = next;
          }
          SetFocusedColumn(column);
        }
        return;
      }
      if (ctrl) {
        SetOffsetY(OffsetY_ + (down ? -ch : ch));
        return;
      }
      if (!FocusedNode_) {
        focus(down ? GetLastVisible(nullptr, true) : GetFirstVisible(nullptr, true, false));
        break;
      }
      PArborixNode node = FocusedNode_;
      // The focused row counts too, so it can stay in view after the jump. With a client height of
      // 100 and rows of 20 the sum reaches 100 after four more rows, and the focus moves by four.
      int32_t total = static_cast<int32_t>(NodeHeight(node));
      for (;;) {
        PArborixNode next = down ? GetNextVisible(node, true) : GetPreviousVisible(node, true);
        if (!next) break;
        total += static_cast<int32_t>(NodeHeight(next));
        if (total > ch) break;
        node = next;
      }
      focus(node);
      break;
    }
    case VK_HOME:
    case VK_END: {
      const bool toFirst = (Key == VK_HOME) != UseRightToLeftAlignment();
      PArborixNode node = toFirst ? GetFirstVisible(nullptr, true, false) : GetLastVisible(nullptr, true);
      TColumnIndex column = NoColumn;
      if (Header_->UseColumns()) {
        column = toFirst ? cols.GetFirstVisibleColumn(true) : cols.GetLastVisibleColumn(true);
        // Steps inwards from the edge until a column accepts the focus. If none does, the key has
        // no effect on the node either, as the return comes before any focus change.
        while (column > InvalidColumn && !DoFocusChanging(FocusedNode_, node, FocusedColumn_, column))
          column =
              toFirst ? cols.GetNextVisibleColumn(column, true) : cols.GetPreviousVisibleColumn(column, true);
        if (column <= InvalidColumn) return;
      }
      // Ctrl alone just scrolls to the end of the tree. Focus and selection stay, hence the
      // return.
      if (ctrl && !shift && !alt && !gridExt) {
        ScrollIntoView(node, sel.Contains(toCenterScrollIntoView), true);
        if ((Key == VK_HOME) != UseRightToLeftAlignment())
          SetOffsetX(0);
        else
          SetOffsetX(-static_cast<int32_t>(RangeX_));
        return;
      }
      if (!gridExt || ctrl) focus(node);
      if (gridExt && !sel.Contains(toFullRowSelect) && column > InvalidColumn) SetFocusedColumn(column);
      break;
    }
    case VK_LEFT:
    case VK_RIGHT: {
      // Only the scrolling follows the reading direction; the arrows act on the tree as they are named.
      const bool left = Key == VK_LEFT;
      if (ctrl) {
        SetOffsetX(OffsetX_ + (left ? sign : -sign) * cols.GetAverageWidth());
        return;
      }
      // With these two options the arrows walk from cell to cell like in a grid. No node is opened
      // or closed and the selection step is skipped.
      if (sel.Contains(toExtendedFocus) && gridExt) {
        const TColumnIndex c = left ? cols.GetPreviousVisibleColumn(FocusedColumn_, true)
                                    : cols.GetNextVisibleColumn(FocusedColumn_, true);
        if (c > InvalidColumn) SetFocusedColumn(c);
        return;
      }
      if (!FocusedNode_) {
        focus(GetFirstVisible(nullptr, true, false));
        break;
      }
      if (left) {
        // An open node is closed first, and the next press goes to its parent. With a modifier
        // held the node is not closed, so that Shift can extend the selection straight away.
        if (FocusedNode_->Has(vsExpanded) && FocusedNode_->Has(vsHasChildren) && Shift.Empty()) {
          ToggleNode(FocusedNode_);
        } else if (FocusedNode_->Parent != RootNode_) {
          PArborixNode parent = FocusedNode_->Parent;
          const bool firstChild = FocusedNode_ == GetFirstVisibleChild(parent);
          // A parent that lies behind the anchor means the move goes back towards the anchor, so
          // the node being left drops out of the range. From a child that is not the first, the
          // nodes in between are toggled after the move instead.
          if (multiShift && firstChild && CompareNodePositions(parent, RangeAnchor_, true) > 0)
            RemoveFromSelection(FocusedNode_);
          focus(parent);
          if (multiShift && !firstChild) ToggleSelection(lastFocused, FocusedNode_);
        }
      } else {
        if (!FocusedNode_->Has(vsExpanded) && FocusedNode_->Has(vsHasChildren) && Shift.Empty()) {
          ToggleNode(FocusedNode_);
        } else {
          PArborixNode child = GetFirstVisibleChild(FocusedNode_);
          if (child) {
            // The counterpart for moving down: a child that still lies before the anchor means the
            // range is shrinking, so the parent that is left is deselected.
            if (multiShift && CompareNodePositions(child, RangeAnchor_, true) < 0)
              RemoveFromSelection(FocusedNode_);
            focus(child);
          }
        }
      }
      break;
    }
    case VK_UP:
    case VK_DOWN: {
      const bool down = Key == VK_DOWN;
      if (ctrl) {
        SetOffsetY(OffsetY_ + (down ? -1 : 1) * static_cast<int32_t>(DefaultNodeHeight_));
        return;
      }
      PArborixNode node;
      if (FocusedNode_)
        node = down ? GetNextVisible(FocusedNode_, true) : GetPreviousVisible(FocusedNode_, true);
      else
        node = down ? GetFirstVisible(nullptr, true, false) : GetLastVisible(nullptr, true);
      if (node) {
        // The rows are about to get a focused cell, and a negative column would leave it without
        // one.
        if (FocusedColumn_ < 0 && Header_->UseColumns()) FocusedColumn_ = Header_->MainColumn();
        if (multiShift && lastFocused && RangeAnchor_) {
          const int32_t relation = CompareNodePositions(lastFocused, RangeAnchor_, true);
          if ((down && relation < 0) || (!down && relation > 0)) {
            // Moving back towards the anchor: the old focused node leaves the range.
            RemoveFromSelection(lastFocused);
          }
        }
        focus(node);
      } else if (FocusedNode_) {
        InvalidateNode(FocusedNode_);
      }
      break;
    }
    default:
      break;
  }
  // The selection after the move.
  bool cleared = false;
  if (replaceSelection) {
    // If the focus stayed and one node is selected, there is nothing to replace. Skipping the
    // clearing avoids deselecting that node and selecting it again.
    if (!(!focusMoved && SelectionCount_ == 1)) {
      ClearSelection();
      cleared = true;
    }
  }
  // The anchor moves only with unmodified keys. Shift moves keep it, so a range can grow and
  // shrink around the same starting node.
  if (Shift.Empty() && FocusedNode_) {
    RangeAnchor_ = FocusedNode_;
    SelectedLevel_ = static_cast<int32_t>(GetNodeLevel(FocusedNode_));
  }
  if (FocusedNode_) {
    if (extendRange)
      ToggleSelection(lastFocused, FocusedNode_);
    else if (multiShift && focusMoved && (Key == VK_UP || Key == VK_DOWN) && !FocusedNode_->Has(vsSelected))
      AddToSelection(FocusedNode_);
    // cleared matters when the focus did not move: the selection has just been emptied, and the
    // focused node has to be put back into it.
    if ((focusMoved || cleared) && !FocusedNode_->Has(vsSelected)) AddToSelection(FocusedNode_);
  }
  if (invalidateAll) Invalidate();
}

void TArborixBaseTree::KeyUp(uint16_t Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
  if (Key == VK_TAB) EnsureNodeFocused();
  if (Key == VK_SPACE && HasState(tsKeyCheckPending)) {
    DoStateChange({}, {tsKeyCheckPending});
    if (CheckNode_) {
      // The press counts only if the focus is still on the node where it began. In either case a
      // state that is still a pressed one goes back to its normal form below, so the node does not
      // stay drawn as pressed.
      if (CheckNode_ == FocusedNode_) ApplyCheckClick(CheckNode_, PendingCheckState_);
      TCheckState& s = CheckNode_->CheckState;
      if (s == csUncheckedPressed) s = csUncheckedNormal;
      if (s == csCheckedPressed) s = csCheckedNormal;
      if (s == csMixedPressed) s = csMixedNormal;
      RepaintNode(CheckNode_);
    }
    CheckNode_ = nullptr;
  }
}

// Takes a character only if KeyDown has armed the search just before it. The flag is dropped
// afterwards, so it is good for one character.
void TArborixBaseTree::KeyChar(char32_t Char) {
  if (HasState(tsIncrementalSearchPending)) {
    HandleIncrementalSearch(Char);
    DoStateChange({}, {tsIncrementalSearchPending});
  }
}

// ---- Timers, scroll bars, wheel, focus and size.

void TArborixBaseTree::Timer(uint32_t Id) {
  switch (Id) {
    case ExpandTimer:
      DoAutoExpand();
      break;
    case ScrollTimer:
      // The first tick comes after the start delay. It sets the same timer again with the repeat
      // interval and moves from pending to scrolling, so this block runs once per scroll and the
      // later ticks only step.
      if (HasState(tsScrollPending)) {
        CancelAppHint();
        if (Host_) Host_->SetTimer(ScrollTimer, AutoScrollInterval);
        DoStateChange({tsScrolling}, {tsScrollPending});
      }
      AutoScrollStep();
      break;
    case ChangeTimer:
      DoChange(LastChangedNode_);
      break;
    case StructureChangeTimer:
      DoStructureChange(LastStructureChangeNode_, LastStructureChangeReason_);
      break;
    // The typing pause has run out. Emptying the buffer makes the next character start a new
    // search text instead of extending the old one.
    case SearchTimer:
      DoStateChange({}, {tsIncrementalSearching});
      StopTimer(SearchTimer);
      SearchBuffer_.clear();
      LastSearchNode_ = nullptr;
      break;
    default:
      break;
  }
}

// OffsetY_ is 0 at the top and negative below it, so moving up adds and moving down subtracts; a
// thumb position of 120 becomes -120. No range check is made here, the value goes to SetOffsetY as
// it is. The end of scrolling changes no offset and returns early.
void TArborixBaseTree::VScroll(TScrollCode Code, int32_t TrackPos) {
  int32_t y = OffsetY_;
  switch (Code) {
    case scLineUp:
      y += ScrollBarOptions_->VerticalIncrement;
      break;
    case scLineDown:
      y -= ScrollBarOptions_->VerticalIncrement;
      break;
    case scPageUp:
      y += ClientHeight();
      break;
    case scPageDown:
      y -= ClientHeight();
      break;
    case scThumbPosition:
    case scThumbTrack:
      DoStateChange({tsThumbTracking});
      y = -TrackPos;
      break;
    case scTop:
      y = 0;
      break;
    case scBottom:
      y = -static_cast<int32_t>(RootNode_->TotalHeight);
      break;
    case scEndScroll:
      DoStateChange({}, {tsThumbTracking});
      UpdateScrollBars(true);
      Invalidate();
      return;
  }
  SetOffsetY(y);
}

void TArborixBaseTree::HScroll(TScrollCode Code, int32_t TrackPos) {
  // In right-to-left mode the line and page steps swap their direction.
  const int32_t sign = UseRightToLeftAlignment() ? -1 : 1;
  int32_t x = OffsetX_;
  switch (Code) {
    case scLineUp:
      x += sign * ScrollBarOptions_->HorizontalIncrement;
      break;
    case scLineDown:
      x -= sign * ScrollBarOptions_->HorizontalIncrement;
      break;
    case scPageUp:
      // A page is the part of the client area that really scrolls. With a width of 500 and fixed
      // columns of 100 it moves by 400.
      x += sign * (ClientWidth() - Header_->Columns().GetVisibleFixedWidth());
      break;
    case scPageDown:
      x -= sign * (ClientWidth() - Header_->Columns().GetVisibleFixedWidth());
      break;
    case scThumbPosition:
    case scThumbTrack:
      DoStateChange({tsThumbTracking});
      // In right-to-left mode the thumb at its right end means offset 0. With a client width of
      // 300 and a range of 1000, position 700 gives 0 and position 0 gives -700.
      x = UseRightToLeftAlignment() ? TrackPos + ClientWidth() - static_cast<int32_t>(RangeX_) : -TrackPos;
      break;
    case scTop:
      x = 0;
      break;
    case scBottom:
      x = -static_cast<int32_t>(RangeX_);
      break;
    case scEndScroll:
      DoStateChange({}, {tsThumbTracking});
      UpdateHorizontalScrollBar(false);
      return;
  }
  SetOffsetX(x);
}

void TArborixBaseTree::MouseWheel(int32_t WheelDelta, TShiftState Shift) {
  if (OnMouseWheel) {
    bool handled = false;
    OnMouseWheel(this, Shift, WheelDelta, Host_ ? Host_->CursorPos() : TPoint{}, handled);
    if (handled) return;
  }
  DoStateChange({tsWheelScrolling});
  // The destructor takes the flag back on leaving the method, even if scrolling raises an
  // exception.
  struct TLeave {
    TArborixBaseTree* T;
    ~TLeave() { T->DoStateChange({}, {tsWheelScrolling}); }
  } leave{this};
  // One notch of a standard wheel reports 120, so the factor is the number of notches. Finer
  // wheels send smaller values and give fractions.
  const double factor = WheelDelta / 120.0;
  int32_t lines = Host_ ? Host_->SystemMetric(amWheelLines) : 3;
  int32_t amount;
  // If all rows fit into the window, the wheel has nothing to scroll vertically and moves
  // sideways, as it does with Shift held. Ctrl or a negative line setting scrolls by pages instead
  // of lines.
  if (ClientHeight() >= static_cast<int32_t>(RangeY_) || Shift.Contains(ssShift)) {
    const int32_t sign = UseRightToLeftAlignment() ? -1 : 1;
    if (Shift.Contains(ssCtrl) || lines < 0)
      amount = static_cast<int32_t>(
          std::trunc((ClientWidth() - Header_->Columns().GetVisibleFixedWidth()) * factor));
    else
      amount = static_cast<int32_t>(std::trunc(lines * factor * Header_->Columns().GetAverageWidth()));
    SetOffsetX(OffsetX_ + sign * amount);
  } else {
    if (Shift.Contains(ssCtrl) || lines < 0)
      amount = static_cast<int32_t>(std::trunc(ClientHeight() * factor));
    else
      amount = static_cast<int32_t>(std::trunc(DefaultNodeHeight_ * (lines * factor)));
    // With 3 lines, a default height of 18 and a delta of -120 the amount is -54, which moves the
    // view down by three rows. Fractions are cut towards zero.
    SetOffsetY(OffsetY_ + amount);
  }
  // The rows have moved under a resting pointer, so the stored hint rectangle no longer belongs to
  // what is there.
  if (amount != 0 && ShowHint) LastHintRect = TRect{};
}

void TArborixBaseTree::Resize() {
  // Updating the scroll bars can change the client area and bring another size message while this
  // one is being handled. The flag set below makes the inner call return at once.
  if (HasState(tsSizing)) return;
  const bool sizing = HandleAllocated() && !HasState(tsWindowCreating);
  if (sizing) DoStateChange({tsSizing});
  struct TLeave {
    TArborixBaseTree* T;
    bool On;
    ~TLeave() {
      if (On) T->DoStateChange({}, {tsSizing});
    }
  } leave{this, sizing};
  THeaderMessage hm;
  hm.Kind = hmkSize;
  Header_->HandleMessage(hm);
  UpdateHeaderRect();
  // Columns and scroll bars are fitted only for an existing window that is not still being
  // created. The header has been told about the new size before this, since its height decides how
  // much room is left for the rows.
  if (sizing && ClientHeight() > 0) {
    Header_->AutoSpring();
    UpdateScrollBars(true);
  }
  DoOnResize();
}

void TArborixBaseTree::DoOnResize() {
  if (OnResize) OnResize(this);
}

void TArborixBaseTree::FocusGained() {
  if (OnEnter) OnEnter(this);
  EnsureNodeSelected();
  if (!(SelectionCount_ == 0 && TreeOptions_->PaintOptions().Contains(toGhostedIfUnfocused))) Invalidate();
}

void TArborixBaseTree::FocusLost() {
  THeaderMessage hm;
  hm.Kind = hmkKillFocus;
  Header_->HandleMessage(hm);
  if (HasState(tsHint)) CancelAppHint();
  // Timers and their flags go together. A scrolling flag left behind without its timer would make
  // UpdateAutoScroll believe that scrolling is running, and it would not start the timer.
  StopTimer(ExpandTimer);
  StopTimer(ScrollTimer);
  StopTimer(SearchTimer);
  SearchBuffer_.clear();
  LastSearchNode_ = nullptr;
  DoStateChange({}, {tsNodeHeightTracking, tsNodeHeightTrackPending, tsIncrementalSearching, tsLeftButtonDown,
                     tsMiddleButtonDown, tsRightButtonDown, tsScrolling, tsScrollPending, tsDragPending});
  // Without a selection, and with ghosting for the unfocused state, the focused node is the one
  // row repainted.
  if (SelectionCount_ > 0 || !TreeOptions_->PaintOptions().Contains(toGhostedIfUnfocused))
    Invalidate();
  else if (FocusedNode_)
    InvalidateNode(FocusedNode_);
  if (OnExit) OnExit(this);
}

void TArborixBaseTree::EnabledChanged() { Invalidate(); }

// Drops the search, the rubber band and a drag that has not yet begun. A running drag is left
// alone, so CaptureLost ends that one itself.
void TArborixBaseTree::CancelMode() {
  StopTimer(ExpandTimer);
  StopTimer(ScrollTimer);
  StopTimer(SearchTimer);
  SearchBuffer_.clear();
  LastSearchNode_ = nullptr;
  DoStateChange({},
                {tsClearPending, tsDrawSelPending, tsDrawSelecting, tsIncrementalSearching, tsDragPending});
}

void TArborixBaseTree::CaptureLost() {
  // The window lost the mouse (another window took it): end what a press started.
  CancelMode();
  // Has to come while tsDragging is still set, because FinishDragState does nothing without one of
  // the drag flags.
  if (HasState(tsDragging)) FinishDragState();
  DoStateChange({}, {tsLeftButtonDown, tsMiddleButtonDown, tsRightButtonDown, tsNodeHeightTracking,
                     tsNodeHeightTrackPending, tsMouseCheckPending, tsScrolling, tsScrollPending});
  // A check begun by a press is given up: the node gets its normal look back and
  // PendingCheckState_ is not applied.
  if (CheckNode_) {
    TCheckState& s = CheckNode_->CheckState;
    if (s == csUncheckedPressed) s = csUncheckedNormal;
    if (s == csCheckedPressed) s = csCheckedNormal;
    if (s == csMixedPressed) s = csMixedNormal;
    InvalidateNode(CheckNode_);
    CheckNode_ = nullptr;
  }
  Invalidate();
}

bool TArborixBaseTree::ContextMenu(TPoint ClientPos) {
  DoStateChange({}, {tsClearPending, tsDragPending});
  // The flag for a menu already shown is used up here: this message is swallowed once so that a
  // second menu does not open on top, and the next one is handled normally.
  if (Header_->InHeader(ClientPos) || HasState(tsPopupMenuShown)) {
    DoStateChange({}, {tsPopupMenuShown});
    return true;
  }
  if (PopupMenu && Host_) {
    Host_->PopupMenu(PopupMenu, Host_->ClientToScreen(ClientPos));
    return true;
  }
  return false;
}

void TArborixBaseTree::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TArborixBaseTree::MouseLeave() {
  if (HasState(tsHint)) LastHintRect = TRect{};
  StopTimer(ScrollTimer);
  DoStateChange({}, {tsHint, tsScrolling, tsScrollPending});
  // The event and the repaint need the old hot node, so it is forgotten only after both.
  if (CurrentHotNode_) {
    DoHotChange(CurrentHotNode_, nullptr);
    const TArborixPaintOptions paint = TreeOptions_->PaintOptions();
    if (paint.Contains(toHotTrack) || TreeOptions_->MiscOptions().Contains(toCheckSupport))
      InvalidateNode(CurrentHotNode_);
    CurrentHotNode_ = nullptr;
  }
  HotOnButton_ = false;
  THeaderMessage hm;
  hm.Kind = hmkMouseLeave;
  Header_->HandleMessage(hm);
  if (OnMouseLeave) OnMouseLeave(this);
}

// ---- Mouse buttons.

void TArborixBaseTree::ButtonDown(TArborixTreeState ButtonState, const TArborixMouseMessage& Message,
                                  int32_t Button) {
  // The flag comes first because HandleMouseDown reads the button flags to decide about dragging
  // and clearing. The hit test comes after the event, so it sees the tree as the handler has left
  // it.
  DoStateChange({ButtonState});
  const TMouseButton mb = Button == 0 ? mbLeft : Button == 1 ? mbRight : mbMiddle;
  if (OnMouseDown) OnMouseDown(this, mb, Message.Keys, Message.X, Message.Y);
  THitInfo hit;
  GetHitTestInfoAt(Message.X, Message.Y, true, hit);
  HandleMouseDown(Message, hit, Button);
}

void TArborixBaseTree::LButtonDown(const TArborixMouseMessage& Message) {
  THeaderMessage hm{hmkLButtonDown, TPoint{Message.X, Message.Y}, Message.Keys};
  if (Header_->HandleMessage(hm)) return;
  ButtonDown(tsLeftButtonDown, Message, 0);
}

void TArborixBaseTree::LButtonUp(const TArborixMouseMessage& Message) {
  THeaderMessage hm{hmkLButtonUp, TPoint{Message.X, Message.Y}, Message.Keys};
  const bool consumed = Header_->HandleMessage(hm);
  // These flags are dropped even if the header takes the release. Otherwise a row resize would go
  // on with the button up.
  DoStateChange({}, {tsLeftButtonDown, tsNodeHeightTracking, tsNodeHeightTrackPending});
  if (consumed) return;
  THitInfo hit;
  GetHitTestInfoAt(Message.X, Message.Y, true, hit);
  HandleMouseUp(Message.Keys, hit);
  if (OnMouseUp) OnMouseUp(this, mbLeft, Message.Keys, Message.X, Message.Y);
}

void TArborixBaseTree::LButtonDblClk(const TArborixMouseMessage& Message) {
  THeaderMessage hm{hmkLButtonDblClk, TPoint{Message.X, Message.Y}, Message.Keys};
  if (Header_->HandleMessage(hm)) return;
  DoStateChange({tsLeftDblClick});
  // Takes the flag back on leaving, also when one of the events below raises an exception.
  struct TLeave {
    TArborixBaseTree* T;
    ~TLeave() { T->DoStateChange({}, {tsLeftDblClick}); }
  } leave{this};
  if (OnDblClick) OnDblClick(this);
  THitInfo hit;
  GetHitTestInfoAt(Message.X, Message.Y, true, hit);
  HandleMouseDblClick(Message, hit);
}

void TArborixBaseTree::RButtonDown(const TArborixMouseMessage& Message) {
  THeaderMessage hm{hmkRButtonDown, TPoint{Message.X, Message.Y}, Message.Keys};
  // Set before the header is asked. RButtonUp clears it in the same position, so the pair stays
  // balanced even if the header takes one of the two messages.
  DoStateChange({tsRightButtonDown});
  if (Header_->IsBusy() || Header_->HandleMessage(hm)) return;
  if (OnMouseDown) OnMouseDown(this, mbRight, Message.Keys, Message.X, Message.Y);
  // Without this option a right press reports its event but changes neither focus nor selection
  // and starts no rubber band. RButtonUp tests the same option, so press and release match.
  if (TreeOptions_->SelectionOptions().Contains(toRightClickSelect)) {
    THitInfo hit;
    GetHitTestInfoAt(Message.X, Message.Y, true, hit);
    HandleMouseDown(Message, hit, 1);
  }
}

void TArborixBaseTree::RButtonUp(const TArborixMouseMessage& Message) {
  DoStateChange({}, {tsRightButtonDown});
  THeaderMessage hm{hmkRButtonUp, TPoint{Message.X, Message.Y}, Message.Keys};
  if (Header_->IsBusy() || Header_->HandleMessage(hm)) return;
  CancelAppHint();
  // A band drawn with the right button is ended before the menu comes up, as the menu would take
  // the mouse moves away from it.
  if (IsMouseSelecting() && PopupMenu) {
    DoStateChange({}, {tsDrawSelPending, tsDrawSelecting});
    Invalidate();
  }
  if (OnMouseUp) OnMouseUp(this, mbRight, Message.Keys, Message.X, Message.Y);
  THitInfo hit;
  GetHitTestInfoAt(Message.X, Message.Y, true, hit);
  if (TreeOptions_->SelectionOptions().Contains(toRightClickSelect)) HandleMouseUp(Message.Keys, hit);
  // If PopupMenu is set, ContextMenu shows it. This call serves trees that leave the choice of
  // menu to the node.
  if (!PopupMenu) ShowNodePopupMenu(hit.HitNode, hit.HitColumn, TPoint{Message.X, Message.Y});
}

void TArborixBaseTree::RButtonDblClk(const TArborixMouseMessage& Message) {
  THeaderMessage hm{hmkRButtonDblClk, TPoint{Message.X, Message.Y}, Message.Keys};
  if (Header_->HandleMessage(hm)) return;
  DoStateChange({tsRightDblClick});
  if (TreeOptions_->SelectionOptions().Contains(toRightClickSelect)) {
    THitInfo hit;
    GetHitTestInfoAt(Message.X, Message.Y, true, hit);
    HandleMouseDblClick(Message, hit);
  }
  DoStateChange({}, {tsRightDblClick});
}

// Follows the right button's pattern: the flag is set whatever the header does, and the option for
// selecting with this button decides whether the press reaches the nodes. MButtonUp tests the same
// option.
void TArborixBaseTree::MButtonDown(const TArborixMouseMessage& Message) {
  THeaderMessage hm{hmkMButtonDown, TPoint{Message.X, Message.Y}, Message.Keys};
  DoStateChange({tsMiddleButtonDown});
  if (Header_->IsBusy() || Header_->HandleMessage(hm)) return;
  if (OnMouseDown) OnMouseDown(this, mbMiddle, Message.Keys, Message.X, Message.Y);
  if (TreeOptions_->SelectionOptions().Contains(toMiddleClickSelect)) {
    THitInfo hit;
    GetHitTestInfoAt(Message.X, Message.Y, true, hit);
    HandleMouseDown(Message, hit, 2);
  }
}

void TArborixBaseTree::MButtonUp(const TArborixMouseMessage& Message) {
  DoStateChange({}, {tsMiddleButtonDown});
  THeaderMessage hm{hmkMButtonUp, TPoint{Message.X, Message.Y}, Message.Keys};
  if (Header_->IsBusy() || Header_->HandleMessage(hm)) return;
  if (OnMouseUp) OnMouseUp(this, mbMiddle, Message.Keys, Message.X, Message.Y);
  if (TreeOptions_->SelectionOptions().Contains(toMiddleClickSelect)) {
    THitInfo hit;
    GetHitTestInfoAt(Message.X, Message.Y, true, hit);
    HandleMouseUp(Message.Keys, hit);
  }
}

void TArborixBaseTree::MButtonDblClk(const TArborixMouseMessage& Message) {
  THeaderMessage hm{hmkMButtonDblClk, TPoint{Message.X, Message.Y}, Message.Keys};
  if (Header_->HandleMessage(hm)) return;
  DoStateChange({tsMiddleDblClick});
  if (TreeOptions_->SelectionOptions().Contains(toMiddleClickSelect)) {
    THitInfo hit;
    GetHitTestInfoAt(Message.X, Message.Y, true, hit);
    HandleMouseDblClick(Message, hit);
  }
  DoStateChange({}, {tsMiddleDblClick});
}

// The order decides who gets the press. Row splitter, expand button and check box come first and
// return without touching focus or selection. Then come the start of a rubber band, the clearing
// of the old selection, focus and selection of the hit node, and last the arming of a drag. The
// flags computed at the top describe the state before any of these changes.
void TArborixBaseTree::HandleMouseDown(const TArborixMouseMessage& Message, THitInfo& HitInfo,
                                       int32_t Button) {
  const int32_t x = Message.X, y = Message.Y;
  if (Host_ && !Host_->Focused() && Host_->CanFocus()) {
    Host_->SetFocus();
    // Taking the focus can run FocusGained and its event handler, which may select nodes or change
    // the tree, so the earlier hit may no longer be right.
    GetHitTestInfoAt(x, y, true, HitInfo);
  }
  TArborixColumns& cols = Header_->Columns();
  // Remembered for the release: HandleMouseUp reports a column click only if the button goes up
  // over the same column.
  cols.ClickIndex = HitInfo.HitColumn;
  const TArborixSelectionOptions sel = TreeOptions_->SelectionOptions();
  const TArborixMiscOptions misc = TreeOptions_->MiscOptions();
  bool newColumn;
  TColumnIndex column;
  if (HitInfo.HitPositions.Contains(hiOnItemLabel) || sel.Contains(toFullRowSelect) ||
      misc.Contains(toGridExtensions)) {
    newColumn = FocusedColumn_ != HitInfo.HitColumn;
    column = sel.Contains(toExtendedFocus) ? HitInfo.HitColumn : Header_->MainColumn();
  } else {
    newColumn = false;
    column = FocusedColumn_;
  }
  // A column that does not take the focus leaves the focused column as it is, while the node can
  // still change.
  if (newColumn && !cols.ColumnAllowsFocus(column)) {
    newColumn = false;
    column = FocusedColumn_;
  }
  const bool newNode = FocusedNode_ != HitInfo.HitNode;
  TShiftState shiftState = Modifiers(Message.Keys);
  const bool altPressed = shiftState.Contains(ssAlt);
  // Alt has its own use here: it keeps label and cell hits from counting, so that a band can start
  // on top of a row. Taking it out of the set lets an Alt press otherwise pass as one without
  // modifiers.
  shiftState.Exclude(ssAlt);
  const bool isLabelHit =
      !altPressed && !sel.Contains(toSimpleDrawSelection) &&
      (HitInfo.HitPositions.Contains(hiOnItemLabel) || HitInfo.HitPositions.Contains(hiOnNormalIcon));
  // Excludes label hits, so at most one of the two is true. It stands for the rest of the row and
  // needs full-row selection or a real column with grid extensions.
  const bool isCellHit =
      !altPressed && !isLabelHit && HitInfo.HitNode && !HitInfo.HitPositions.Contains(hiOnItemButton) &&
      !HitInfo.HitPositions.Contains(hiOnItemCheckbox) &&
      (sel.Contains(toFullRowSelect) || (misc.Contains(toGridExtensions) && HitInfo.HitColumn >= 0));
  const bool isAnyHit = isLabelHit || isCellHit;
  const bool multiSelect = sel.Contains(toMultiSelect);
  const bool shiftEmpty = shiftState.Empty();
  const bool nodeSelected = isAnyHit && HitInfo.HitNode->Has(vsSelected);
  bool fullRowDrag;
  // Where a rubber band is possible, the empty part of a row could mean either band or drag. The
  // drag wins on a selected node, on the label or on the icon; on the empty part of an unselected
  // row the band starts.
  if (multiSelect && !sel.Contains(toDisableDrawSelection))
    fullRowDrag = misc.Contains(toFullRowDrag) && isCellHit && !HitInfo.HitPositions.Contains(hiNowhere) &&
                  (nodeSelected || HitInfo.HitPositions.Contains(hiOnItemLabel) ||
                   HitInfo.HitPositions.Contains(hiOnNormalIcon));
  else
    fullRowDrag = misc.Contains(toFullRowDrag);
  const bool isHeightTracking =
      Button == 0 && HitInfo.HitPositions.Contains(hiOnItem) &&
      (HitInfo.HitPositions.Contains(hiUpperSplitter) || HitInfo.HitPositions.Contains(hiLowerSplitter));
  bool autoDrag = DragMode == dmAutomatic && (!isCellHit || fullRowDrag);
  // In manual mode the tree asks DoDragAllowed for this node, and even then the press has to be on
  // a part that can be dragged.
  if (!autoDrag && HitInfo.HitNode && DragMode == dmManual)
    autoDrag = DoDragAllowed(HitInfo.HitNode, column) && (fullRowDrag || isLabelHit);
  // Row splitter.
  if (isHeightTracking) {
    // The upper splitter is the lower edge of the row above, so that row is the one to be resized.
    RowResizeNode_ = HitInfo.HitPositions.Contains(hiUpperSplitter)
                         ? GetPreviousVisible(HitInfo.HitNode, true)
                         : HitInfo.HitNode;
    if (RowSplitterAllowed(TPoint{x, y}, RowResizeNode_, HitInfo.HitColumn)) {
      RowResizeColumn_ = HitInfo.HitColumn;
      // The top of the row is kept as the fixed point. MouseMove later takes the distance from it
      // to the pointer as the new height.
      RowResizeAnchor_ = GetDisplayRect(RowResizeNode_, RowResizeColumn_, false).TopLeft();
      DoStateChange({tsNodeHeightTrackPending});
      return;
    }
  }
  if (HitInfo.HitPositions.Contains(hiOnItemButton) && HitInfo.HitNode->Has(vsHasChildren)) {
    ToggleNode(HitInfo.HitNode);
    return;
  }
  if (HitInfo.HitPositions.Contains(hiOnItemCheckbox)) {
    if (!HasState(tsMouseCheckPending) && !HasState(tsKeyCheckPending) && !HitInfo.HitNode->Has(vsDisabled)) {
      TCheckState newState = DetermineNextCheckState(HitInfo.HitNode->CheckType, HitInfo.HitNode->CheckState);
      // Only the left button checks a box, but a press with another button ends here as well,
      // without selecting the node.
      if (Button == 0 && DoChecking(HitInfo.HitNode, newState)) {
        DoStateChange({tsMouseCheckPending});
        CheckNode_ = HitInfo.HitNode;
        PendingCheckState_ = newState;
        TCheckState& s = CheckNode_->CheckState;
        if (s == csUncheckedNormal) s = csUncheckedPressed;
        if (s == csCheckedNormal) s = csCheckedPressed;
        if (s == csMixedNormal) s = csMixedPressed;
        InvalidateNode(HitInfo.HitNode);
      }
    }
    return;
  }
  if ((RootNode_->FirstChild && shiftEmpty) || SelectionCount_ == 0) {
    // A press on empty space takes the level of the last visible node. With neither of them the
    // stored level stays.
    if (HitInfo.HitNode)
      SelectedLevel_ = static_cast<int32_t>(GetNodeLevel(HitInfo.HitNode));
    else if (PArborixNode last = GetLastVisibleNoInit(nullptr, true))
      SelectedLevel_ = static_cast<int32_t>(GetNodeLevel(last));
  }
  // A press on an already selected node may be the start of dragging the whole selection, so it
  // must not be reduced yet. The release does it in HandleMouseUp, and the start of a drag drops
  // the flag.
  if (multiSelect && shiftEmpty && isAnyHit && autoDrag && nodeSelected && !SelectionLocked)
    DoStateChange({tsClearPending});
  // A right press on a node with its own popup menu keeps the selection, so that the menu can act
  // on all selected nodes.
  const bool canClear = !autoDrag && (!HasState(tsRightButtonDown) ||
                                      !NodeHasPopupMenu(HitInfo.HitNode, HitInfo.HitColumn, TPoint{x, y}));
  const bool rubberBand = !sel.Contains(toDisableDrawSelection) && multiSelect && !isLabelHit && !fullRowDrag;
  if (rubberBand) {
    if (Host_) Host_->SetCapture();
    DoStateChange({tsDrawSelPending});
    DrawSelShiftState_ = shiftState;
    // The band is kept in content coordinates, which stay valid while the tree scrolls. A press at
    // y 100 with OffsetY_ -300 and a header of 20 gives 380. Both corners start at the same point.
    CurrentSelRect_ = TRect{x + EffectiveOffsetX_, y - OffsetY_, x + EffectiveOffsetX_, y - OffsetY_};
    OffsetRect(CurrentSelRect_, 0, -VisibleHeaderHeight());
    PreviousSelRect_ = TRect{};
  }
  // Two kinds of press clear the old selection: one beside the nodes in multi-select mode without
  // modifiers, and one on a node that is not extending a selection. If the focus change is refused
  // or the selection is locked, it stays.
  if (DoFocusChanging(FocusedNode_, HitInfo.HitNode, FocusedColumn_, column) && !SelectionLocked &&
      ((!isAnyHit && !fullRowDrag && multiSelect && shiftEmpty) ||
       (isAnyHit && (!nodeSelected || canClear) && (shiftEmpty || !multiSelect)))) {
    if (nodeSelected || (altPressed && HitInfo.HitNode && HitInfo.HitColumn == Header_->MainColumn() &&
                         !HitInfo.HitPositions.Contains(hiNowhere))) {
      // The hit node is to be the one left selected. Rebuilding through the internal calls allows
      // a single Change, and only if other nodes were selected before.
      const bool needChange = SelectionCount_ > 1;
      InternalClearSelection();
      PArborixNode single[1] = {HitInfo.HitNode};
      DoAddToSelectionArray(single, 1, true);
      if (needChange) {
        Invalidate();
        Change(nullptr);
      }
    } else if (!(HitInfo.HitPositions.Contains(hiNowhere) && sel.Contains(toAlwaysSelectNode))) {
      ClearSelection();
    }
  }
  // A band started beside the cells has nothing to focus. On a cell the press goes on, so one
  // press can focus the row and still grow into a band.
  if (rubberBand && !(isCellHit && !HitInfo.HitPositions.Contains(hiNowhere))) return;
  LastClickPoint_ = TPoint{x, y};
  if ((isLabelHit || isCellHit) && DoFocusChanging(FocusedNode_, HitInfo.HitNode, FocusedColumn_, column)) {
    if (newColumn) {
      // The old column is repainted before FocusedColumn_ is overwritten, since afterwards its
      // index is lost.
      InvalidateColumn(FocusedColumn_);
      InvalidateColumn(column);
      FocusedColumn_ = column;
    }
    // HandleClickSelection needs the node that had the focus before this press, so it is saved
    // before DoFocusNode.
    PArborixNode lastFocused = FocusedNode_;
    if (newNode) DoFocusNode(HitInfo.HitNode, false);
    if (multiSelect && !shiftEmpty) {
      HandleClickSelection(lastFocused, HitInfo.HitNode, shiftState, autoDrag);
    } else {
      if (shiftEmpty) RangeAnchor_ = HitInfo.HitNode;
      if (!HitInfo.HitNode->Has(vsSelected)) AddToSelection(HitInfo.HitNode);
    }
    // Scrolling and the event wait until the selection is done, so a handler of the focus change
    // sees both in their new state.
    if (newNode || newColumn) {
      ScrollIntoView(FocusedNode_, sel.Contains(toCenterScrollIntoView), !sel.Contains(toFullRowSelect));
      DoFocusChanged(FocusedNode_, FocusedColumn_);
    }
  }
  // A drag of rows starts once the mouse leaves the drag threshold.
  const bool buttonDown =
      HasState(tsLeftButtonDown) || HasState(tsMiddleButtonDown) || HasState(tsRightButtonDown);
  if (autoDrag && isAnyHit && buttonDown &&
      !(HasState(tsRightButtonDown) && NodeHasPopupMenu(HitInfo.HitNode, column, TPoint{x, y}))) {
    // The press only remembers its position; MouseMove starts the drag. The capture keeps the
    // moves coming when the pointer leaves the window.
    DoStateChange({tsDragPending});
    DragPressPoint_ = TPoint{x, y};
    if (Host_) Host_->SetCapture();
  }
}

// Settles what the press left open, in a fixed order: drop, rubber band, delayed clearing,
// toggling of the focused node, check box. The click events come last, so their handlers see the
// final state and may change the tree without upsetting these steps.
void TArborixBaseTree::HandleMouseUp(TShiftState Keys, const THitInfo& HitInfo) {
  (void)Keys;
  if (Host_) Host_->ReleaseCapture();
  if (HasState(tsDragging)) {
    // Releasing the button over the tree drops the dragged rows; then the release ends the press as usual.
    DragDrop(this, HitInfo.HitPoint);
    // Must follow the drop, because it resets LastDropMode_, which DragDrop still reads.
    FinishDragState();
  }
  if (IsMouseSelecting()) {
    // Dropping the toggle flag here keeps the release that ends a band from also toggling the
    // focused node below.
    DoStateChange({}, {tsDrawSelPending, tsDrawSelecting, tsToggleFocusedSelection});
    Invalidate();
  }
  if (HasState(tsClearPending)) {
    // No drag came of the press, so the selection is now reduced to the focused node. Whether it
    // was selected has to be read before the clearing wipes it out.
    const bool reselect = FocusedNode_ && FocusedNode_->Has(vsSelected);
    ClearSelection();
    if (reselect) AddToSelection(FocusedNode_);
  }
  if (HasState(tsToggleFocusedSelection) && HitInfo.HitNode == FocusedNode_ && HitInfo.HitNode) {
    if (HitInfo.HitNode->Has(vsSelected)) {
      // With this option the last selected node cannot be deselected by a click.
      if (!(TreeOptions_->SelectionOptions().Contains(toAlwaysSelectNode) && SelectionCount_ <= 1))
        RemoveFromSelection(HitInfo.HitNode);
    } else {
      AddToSelection(HitInfo.HitNode);
    }
    InvalidateNode(HitInfo.HitNode);
  }
  DoStateChange({}, {tsToggleFocusedSelection, tsClearPending, tsDrawSelPending, tsScrolling, tsScrollPending,
                     tsDragPending});
  StopTimer(ScrollTimer);
  if (HasState(tsMouseCheckPending)) {
    DoStateChange({}, {tsMouseCheckPending});
    if (CheckNode_) {
      // Moving to another node before letting go cancels the check. The release may be anywhere on
      // the item of the same node, not just on the box.
      if (CheckNode_ == HitInfo.HitNode && HitInfo.HitPositions.Contains(hiOnItem)) {
        ApplyCheckClick(CheckNode_, PendingCheckState_);
      }
      TCheckState& s = CheckNode_->CheckState;
      if (s == csUncheckedPressed) s = csUncheckedNormal;
      if (s == csCheckedPressed) s = csCheckedNormal;
      if (s == csMixedPressed) s = csMixedNormal;
      InvalidateNode(CheckNode_);
      CheckNode_ = nullptr;
    }
  }
  TArborixColumns& cols = Header_->Columns();
  if (cols.ClickIndex >= 0 && cols.ClickIndex == HitInfo.HitColumn && OnColumnClick)
    OnColumnClick(this, HitInfo.HitColumn, Keys);
  if (HitInfo.HitNode) DoNodeClick(HitInfo);
}

void TArborixBaseTree::HandleMouseDblClick(const TArborixMouseMessage& Message, const THitInfo& HitInfo) {
  TArborixColumns& cols = Header_->Columns();
  const TShiftState shift = Modifiers(Message.Keys);
  if (cols.ClickIndex == HitInfo.HitColumn && OnColumnDblClick)
    OnColumnDblClick(this, HitInfo.HitColumn, shift);
  if (HitInfo.HitNode) DoNodeDblClick(HitInfo);
  PArborixNode node = nullptr;
  // Double clicks on a row splitter count only in a fixed column. The upper splitter again stands
  // for the row above.
  if (HitInfo.HitPositions.Contains(hiOnItem) && HitInfo.HitColumn >= 0 &&
      cols.IsValidColumn(HitInfo.HitColumn) && cols[HitInfo.HitColumn]->Options().Contains(coFixed)) {
    if (HitInfo.HitPositions.Contains(hiUpperSplitter))
      node = GetPreviousVisible(HitInfo.HitNode, true);
    else if (HitInfo.HitPositions.Contains(hiLowerSplitter))
      node = HitInfo.HitNode;
  }
  const TArborixMiscOptions misc = TreeOptions_->MiscOptions();
  if (node && node != RootNode_ && misc.Contains(toNodeHeightDblClickResize)) {
    bool allowed = true;
    if (OnNodeHeightDblClickResize)
      OnNodeHeightDblClickResize(this, node, HitInfo.HitColumn, shift, TPoint{Message.X, Message.Y}, allowed);
    if (allowed) {
      SetNodeHeight(node, DefaultNodeHeight_);
      if (Host_) Host_->UpdateWindow();
    }
    return;
  }
  if (HitInfo.HitPositions.Contains(hiOnItemCheckbox)) {
    // The second press of a quick double click arrives as this message and not as a button-down,
    // so the check is armed here as well. The release that follows applies it through
    // HandleMouseUp.
    if (!HasState(tsMouseCheckPending) && !HasState(tsKeyCheckPending) && !HitInfo.HitNode->Has(vsDisabled)) {
      TCheckState newState = DetermineNextCheckState(HitInfo.HitNode->CheckType, HitInfo.HitNode->CheckState);
      if (Message.Keys.Contains(ssLeft) && DoChecking(HitInfo.HitNode, newState)) {
        DoStateChange({tsMouseCheckPending});
        CheckNode_ = HitInfo.HitNode;
        PendingCheckState_ = newState;
        TCheckState& s = CheckNode_->CheckState;
        if (s == csUncheckedNormal) s = csUncheckedPressed;
        if (s == csCheckedNormal) s = csCheckedPressed;
        if (s == csMixedNormal) s = csMixedPressed;
        InvalidateNode(HitInfo.HitNode);
      }
    }
    return;
  }
  if (HitInfo.HitPositions.Contains(hiOnItemButton)) {
    ToggleNode(HitInfo.HitNode);
    return;
  }
  // Reached only when splitter, check box and expand button had no use for the click. With
  // full-row selection any spot of the row toggles the node.
  if (misc.Contains(toToggleOnDblClick) && HitInfo.HitNode &&
      (HitInfo.HitPositions.Intersects({hiOnItemButton, hiOnItemLabel, hiOnNormalIcon, hiOnStateIcon}) ||
       TreeOptions_->SelectionOptions().Contains(toFullRowSelect)))
    ToggleNode(HitInfo.HitNode);
}

// ---- Mouse move.

void TArborixBaseTree::UpdateCursor() {
  // A row splitter has priority over the hot-tracking cursor, which is used only if the default is
  // still set. DoGetCursor gets the choice last and can replace it.
  if (!Host_) return;
  int32_t cursor = crDefault;
  const TPoint p = Host_->CursorPos();
  if (TreeOptions_->MiscOptions().Contains(toNodeHeightResize)) {
    THitInfo hit;
    GetHitTestInfoAt(p.X, p.Y, true, hit);
    if (hit.HitPositions.Contains(hiOnItem)) {
      PArborixNode node = nullptr;
      if (hit.HitPositions.Contains(hiUpperSplitter))
        node = GetPreviousVisible(hit.HitNode, true);
      else if (hit.HitPositions.Contains(hiLowerSplitter))
        node = hit.HitNode;
      if (node && RowSplitterAllowed(p, node, hit.HitColumn)) cursor = crVSplit;
    }
  }
  if (cursor == crDefault && TreeOptions_->PaintOptions().Contains(toHotTrack) && CurrentHotNode_)
    cursor = HotCursor;
  DoGetCursor(cursor);
  Host_->SetCursor(cursor);
}

// The state flags are tested one after the other, so a pending gesture can become a running one
// and be carried out in the same call. Where a drag or a band has taken the move, the method
// returns before hot tracking and the mouse-move event.
void TArborixBaseTree::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  THeaderMessage hm{hmkMouseMove, TPoint{X, Y}, Shift};
  if (Header_->HandleMessage(hm)) return;
  if (!HasState(tsDragging)) UpdateCursor();
  if (HasState(tsDragPending)) {
    // Small jitters while clicking must not start a drag. With a threshold of 4 a move by 4 is
    // still a click and a move by 5 starts the drag.
    const int32_t dx = Host_ ? Host_->SystemMetric(amDragWidth) : 4;
    const int32_t dy = Host_ ? Host_->SystemMetric(amDragHeight) : 4;
    if (std::abs(X - DragPressPoint_.X) > dx || std::abs(Y - DragPressPoint_.Y) > dy) {
      // The drag begins: entering the tree as drag target.
      DoStateChange({tsDragging}, {tsClearPending, tsDragPending});
      if (Host_) Host_->SetCursor(crDrag);
    }
  }
  if (HasState(tsDragging)) {
    UpdateAutoScroll(X, Y);
    // DragOver expects screen coordinates and converts them back itself, so the point is converted
    // here first.
    DragOver(this, Shift, 2, Host_ ? Host_->ClientToScreen(TPoint{X, Y}) : TPoint{X, Y});
    return;
  }
  if (HasState(tsNodeHeightTrackPending)) {
    // The first move turns the press on a splitter into tracking and ends what could interfere:
    // hint, timers, search and automatic scrolling. The tracking block further down then handles
    // this same move.
    CancelAppHint();
    StopTimer(ExpandTimer);
    StopTimer(ScrollTimer);
    StopTimer(SearchTimer);
    SearchBuffer_.clear();
    LastSearchNode_ = nullptr;
    DoStateChange({tsNodeHeightTracking}, {tsNodeHeightTrackPending, tsIncrementalSearching, tsScrolling,
                                           tsScrollPending, tsDragPending});
  }
  if (HasState(tsDrawSelPending)) {
    if (!UpdateSelectionRect(X, Y)) return;
    TRect r = NormalizeRect(CurrentSelRect_);
    // Back from content to window coordinates, the reverse of the shift made when the band was
    // started.
    OffsetRect(r, -EffectiveOffsetX_, OffsetY_ + VisibleHeaderHeight());
    if (Host_) {
      Host_->Invalidate(&r);
      Host_->UpdateWindow();
    }
    const int32_t dx = Host_ ? Host_->SystemMetric(amDragWidth) : 4;
    const int32_t dy = Host_ ? Host_->SystemMetric(amDragHeight) : 4;
    if (std::abs(CurrentSelRect_.Width()) > dx || std::abs(CurrentSelRect_.Height()) > dy) {
      // The band really begins, so the delayed clearing is done now. Left to the release, it would
      // wipe out what the band has selected.
      if (HasState(tsClearPending)) {
        DoStateChange({}, {tsClearPending});
        ClearSelection();
      }
      DoStateChange({tsDrawSelecting}, {tsDrawSelPending});
      SetFocusedColumn(Header_->MainColumn());
      if (HandleDrawSelection(X, Y)) Invalidate();
    }
    return;
  }
  if (HasState(tsNodeHeightTracking)) {
    bool allowed = true;
    if (OnNodeHeightTracking)
      OnNodeHeightTracking(this, RowResizeNode_, RowResizeColumn_, KeyboardShiftState(), RowResizeAnchor_,
                           TPoint{X, Y}, allowed);
    if (allowed && RowResizeNode_) {
      // Keeps the height at 1 or more. With the row's top at 50, a pointer at 80 gives 30 and a
      // pointer at 40 gives 1; without the limit the negative distance would turn into a huge
      // unsigned height.
      Y = std::max(Y, RowResizeAnchor_.Y + 1);
      SetNodeHeight(RowResizeNode_, static_cast<uint32_t>(Y - RowResizeAnchor_.Y));
      if (Host_) Host_->UpdateWindow();
      return;
    }
  }
  if (AutoScrollAllowed()) UpdateAutoScroll(X, Y);
  if (!IsMouseSelecting()) {
    HandleHotTrack(X, Y);
    if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
  } else if (!HasState(tsScrolling) && UpdateSelectionRect(X, Y)) {
    if (HandleDrawSelection(X, Y)) {
      Invalidate();
    } else if (Host_) {
      // If no node changed its selection, repainting the area of the old and the new band is
      // enough. One more unit on each side takes in the frame.
      TRect r = UnionRect(NormalizeRect(PreviousSelRect_), NormalizeRect(CurrentSelRect_));
      OffsetRect(r, -EffectiveOffsetX_, OffsetY_ + VisibleHeaderHeight());
      InflateRect(r, 1, 1);
      Host_->Invalidate(&r);
    }
    if (Host_) Host_->UpdateWindow();
  }
}

// Moves the free corner of the band to the pointer and keeps it within the content or the client
// area, whichever is larger. Left and Top hold the point of the press, so Right can be smaller
// than Left; users of the rectangle normalize it first.
bool TArborixBaseTree::UpdateSelectionRect(int32_t X, int32_t Y) {
  Y -= VisibleHeaderHeight();
  if (HasState(tsDrawSelecting)) PreviousSelRect_ = CurrentSelRect_;
  CurrentSelRect_.Right =
      std::clamp(X + EffectiveOffsetX_, 0, std::max(ClientWidth(), static_cast<int32_t>(RangeX_)));
  CurrentSelRect_.Bottom =
      std::clamp(Y - OffsetY_, 0, std::max(ClientHeight(), static_cast<int32_t>(RangeY_)));
  // False while the pointer moves beyond the limits without changing the corner, which saves the
  // caller a repaint.
  return !(PreviousSelRect_ == CurrentSelRect_);
}

void TArborixBaseTree::HandleHotTrack(int32_t X, int32_t Y) {
  bool doInvalidate = false;
  THitInfo hit;
  GetHitTestInfoAt(X, Y, true, hit);
  if (ShowHint && (hit.HitNode != LastHintNode_ || hit.HitColumn != CurrentHotColumn_)) {
    CancelAppHint();
    LastHintNode_ = hit.HitNode;
  }
  const TArborixPaintOptions paint = TreeOptions_->PaintOptions();
  PArborixNode node = hit.HitNode;
  // A row is hot only over its label or check box, or over its whole width with full-row
  // selection. The hint above still follows the node that was hit.
  if (!(hit.HitPositions.Contains(hiOnItemLabel) || hit.HitPositions.Contains(hiOnItemCheckbox) ||
        (TreeOptions_->SelectionOptions().Contains(toFullRowSelect) &&
         !hit.HitPositions.Contains(hiNowhere))))
    node = nullptr;
  if (node != CurrentHotNode_ || hit.HitColumn != CurrentHotColumn_) {
    doInvalidate = paint.Contains(toHotTrack) || TreeOptions_->MiscOptions().Contains(toCheckSupport);
    // Reported and repainted before the fields change, as both need the old node. The new node is
    // repainted further down.
    DoHotChange(CurrentHotNode_, node);
    if (doInvalidate && CurrentHotNode_) InvalidateNode(CurrentHotNode_);
    CurrentHotNode_ = node;
    CurrentHotColumn_ = hit.HitColumn;
  }
  const bool buttonHot = hit.HitPositions.Contains(hiOnItemButtonExact) && paint.Contains(toHotTrack);
  if (CurrentHotNode_) {
    // The pointer can enter or leave the expand button without leaving the row, so a change of the
    // button state alone also needs a repaint.
    if (buttonHot != HotOnButton_ || doInvalidate) {
      HotOnButton_ = buttonHot;
      InvalidateNode(CurrentHotNode_);
    }
  } else {
    HotOnButton_ = false;
  }
}

// ---- Automatic scrolling.

bool TArborixBaseTree::AutoScrollAllowed() const {
  return TreeOptions_->AutoOptions().Contains(toAutoScroll) && !Header_->IsBusy() &&
         (HasState(tsDrawSelPending) || HasState(tsDrawSelecting) || HasState(tsDragging));
}

// Returns a set of bits: 1 left, 2 up, 4 right, 8 down. A direction is set when the pointer is
// within one default row height of that edge, or beyond it except at the top, and there is still
// something to scroll to.
uint8_t TArborixBaseTree::ComputeScrollDirections(int32_t X, int32_t Y) {
  uint8_t result = 0;
  if (!AutoScrollAllowed() || !Host_) return 0;
  const int32_t cw = ClientWidth(), ch = ClientHeight();
  const int32_t dnh = static_cast<int32_t>(DefaultNodeHeight_);
  if (X < dnh && EffectiveOffsetX_ != 0) result |= 1;
  if (cw + EffectiveOffsetX_ < static_cast<int32_t>(RangeX_) && X > cw - dnh) result |= 4;
  if (ch - OffsetY_ < static_cast<int32_t>(RangeY_) && Y > Host_->ClientArea().Bottom - dnh) result |= 8;
  // From here Y counts from below the header, as the upper zone starts there. The lower edge was
  // compared in window coordinates, so this line has to stay after it.
  Y -= VisibleHeaderHeight();
  if (Y > 0 && Y < dnh && OffsetY_ != 0) result |= 2;
  // The start delay applies each time the mouse enters an edge zone of the tree.
  if (result != 0 && PtInRect(Host_->ClientArea(), TPoint{X, Y + VisibleHeaderHeight()})) {
    const uint32_t now = Host_->TickCount();
    // 0 means that no waiting time is running, so a tick count of 0 is stored as 1.
    if (AutoScrollStartTime_ == 0) AutoScrollStartTime_ = now == 0 ? 1 : now;
    // Within the window the directions are held back until the delay is over. Outside of it they
    // count at once.
    if (now - AutoScrollStartTime_ < AutoScrollDelay) result = 0;
  } else if (result == 0) {
    AutoScrollStartTime_ = 0;
  }
  return result;
}

// Starts or stops the scroll timer when the pointer enters or leaves an edge zone. While it is
// running only the directions are refreshed, so the timer is not set again with each mouse move.
void TArborixBaseTree::UpdateAutoScroll(int32_t X, int32_t Y) {
  AutoScrollDirections_ = ComputeScrollDirections(X, Y);
  const bool running = HasState(tsScrolling) || HasState(tsScrollPending);
  if (AutoScrollDirections_ != 0 && !running) {
    DoStateChange({tsScrollPending});
    if (Host_) Host_->SetTimer(ScrollTimer, AutoScrollDelay);
  } else if (AutoScrollDirections_ == 0 && running) {
    StopTimer(ScrollTimer);
    DoStateChange({}, {tsScrolling, tsScrollPending});
  }
}

bool TArborixBaseTree::AutoScrollStep() {
  if (!Host_) return false;
  const TPoint p = Host_->CursorPos();
  const TRect r = Host_->ClientArea();
  const bool inRect = PtInRect(r, p);
  // A rubber band goes on scrolling with the pointer outside the window; a drag does not.
  if (!IsMouseSelecting() && !inRect) return false;
  int32_t deltaX = 0, deltaY = 0;
  const int32_t vStep = std::min(ClientHeight(), ScrollBarOptions_->VerticalIncrement);
  const int32_t hStep = ScrollBarOptions_->HorizontalIncrement;
  // A reference to the field: a bit cleared at the end of the range stays cleared for the next
  // tick, and once no bit is left the timer is stopped at the end.
  uint8_t& d = AutoScrollDirections_;
  if (d & 2) {
    // Outside the window the speed grows with the distance. With a step of 20 and the pointer 5
    // above the edge, a tick scrolls by 100.
    deltaY = inRect ? vStep : vStep * std::abs(r.Top - p.Y);
    if (OffsetY_ == 0) d &= ~2;
  }
  if (d & 8) {
    deltaY = inRect ? -vStep : -vStep * std::abs(p.Y - r.Bottom);
    if (ClientHeight() - OffsetY_ == static_cast<int32_t>(RangeY_)) d &= ~8;
  }
  if (d & 1) {
    deltaX = inRect ? hStep : hStep * std::abs(r.Left - p.X);
    if (EffectiveOffsetX_ == 0) d &= ~1;
  }
  if (d & 4) {
    deltaX = inRect ? -hStep : -hStep * std::abs(p.X - r.Right);
    if (ClientWidth() + EffectiveOffsetX_ == static_cast<int32_t>(RangeX_)) d &= ~4;
  }
  if (UseRightToLeftAlignment()) deltaX = -deltaX;
  if (IsMouseSelecting()) {
    TRect clip = r;
    DoSetOffsetXY(TPoint{OffsetX_ + deltaX, OffsetY_ + deltaY}, DefaultScrollUpdateFlags, &clip);
    // The pointer may rest while the content moves beneath it, so the band's corner in content
    // coordinates has to be worked out again after each step.
    if (UpdateSelectionRect(p.X, p.Y) && HandleDrawSelection(p.X, p.Y)) {
      Invalidate();
    } else {
      Invalidate();
    }
  } else if (deltaX != 0 || deltaY != 0) {
    DoSetOffsetXY(TPoint{OffsetX_ + deltaX, OffsetY_ + deltaY}, DefaultScrollUpdateFlags);
  }
  Host_->UpdateWindow();
  if (d == 0) {
    StopTimer(ScrollTimer);
    DoStateChange({}, {tsScrolling, tsScrollPending});
  }
  return true;
}

// ---- Dragging rows inside the tree.

TDropMode TArborixBaseTree::ComputeDropMode(TPoint P, const THitInfo& HitInfo, const TRect& NodeRect) const {
  // The middle of the row separates above from below. For a row from 40 to 60 a pointer at 45
  // gives dmAbove and one at 50 gives dmBelow. Over label or icons, or without drop marks, the
  // node itself is the target.
  if (!HitInfo.HitNode) return dmNowhere;
  if (HitInfo.HitPositions.Intersects({hiOnItemLabel, hiOnNormalIcon, hiOnStateIcon}) ||
      !TreeOptions_->PaintOptions().Contains(toShowDropmark))
    return dmOnNode;
  return (NodeRect.Top + NodeRect.Bottom) / 2 > P.Y ? dmAbove : dmBelow;
}

// Scrolls if needed, finds the new target, moves the drop mark and then lets DoDragOver judge the
// drop. No exception leaves the method: it returns 0 if all went through and a negative code
// otherwise.
int32_t TArborixBaseTree::DragOver(void* Source, TShiftState KeyState, int32_t DragState, TPoint Pt) {
  try {
    if (Host_) Pt = Host_->ScreenToClient(Pt);
    AutoScrollDirections_ = ComputeScrollDirections(Pt.X, Pt.Y);
    if (AutoScrollDirections_ != 0) {
      int32_t dx = 0, dy = 0;
      const int32_t vStep = std::min(ClientHeight(), ScrollBarOptions_->VerticalIncrement);
      const int32_t hStep = ScrollBarOptions_->HorizontalIncrement;
      // The offset is compared with the end of the range first, so no step is added in a direction
      // where the tree is already at its end.
      if ((AutoScrollDirections_ & 2) && OffsetY_ != 0) dy = vStep;
      if ((AutoScrollDirections_ & 8) && ClientHeight() - OffsetY_ != static_cast<int32_t>(RangeY_))
        dy = -vStep;
      if ((AutoScrollDirections_ & 1) && EffectiveOffsetX_ != 0) dx = hStep;
      if ((AutoScrollDirections_ & 4) && ClientWidth() + EffectiveOffsetX_ != static_cast<int32_t>(RangeX_))
        dx = -hStep;
      // Comes before the hit test, so that the target is the row that is under the pointer after
      // scrolling.
      DoSetOffsetXY(TPoint{OffsetX_ + dx, OffsetY_ + dy}, DefaultScrollUpdateFlags);
    }
    TShiftState shift = Modifiers(KeyState);
    if (HasState(tsLeftButtonDown)) shift.Include(ssLeft);
    if (HasState(tsMiddleButtonDown)) shift.Include(ssMiddle);
    if (HasState(tsRightButtonDown)) shift.Include(ssRight);
    THitInfo hit;
    GetHitTestInfoAt(Pt.X, Pt.Y, true, hit);
    TRect r = hit.HitNode ? GetDisplayRect(hit.HitNode, NoColumn, false) : TRect{};
    const TDropMode mode = ComputeDropMode(Pt, hit, r);
    // The mark is redrawn only when node or mode changes, as this runs with each move of the
    // mouse.
    if (hit.HitNode != DropTargetNode_ || mode != LastDropMode_) {
      LastDropMode_ = mode;
      if (hit.HitNode == DropTargetNode_) {
        if (Host_ && !IsRectEmpty(r)) Host_->Invalidate(&r);
      } else {
        // Each new target restarts the waiting time, so a node opens only if the pointer rests on
        // it and not when it merely passes over.
        StopTimer(ExpandTimer);
        PArborixNode old = DropTargetNode_;
        DropTargetNode_ = hit.HitNode;
        if (FocusedColumn_ < 0) FocusedColumn_ = Header_->MainColumn();
        // The old and the new row are repainted together, which removes the mark from one and
        // draws it on the other.
        if (old) r = UnionRect(r, GetDisplayRect(old, NoColumn, false));
        if (Host_ && !IsRectEmpty(r)) Host_->Invalidate(&r);
        if (TreeOptions_->AutoOptions().Contains(toAutoDropExpand) && DropTargetNode_ &&
            DropTargetNode_->Has(vsHasChildren) && Host_)
          Host_->SetTimer(ExpandTimer, AutoExpandDelay);
      }
    }
    if (Host_) Host_->UpdateWindow();
    DoDragOver(Source, shift, DragState, Pt, LastDropMode_);
    return 0;
  } catch (...) {
    return static_cast<int32_t>(0x8000FFFF);
  }
}

void TArborixBaseTree::DragDrop(void* Source, TPoint Pt) {
  (void)Pt;
  const TShiftState shift = KeyboardShiftState();
  TPoint p = Host_ ? Host_->CursorPos() : Pt;
  // DoDragOver is asked a last time and has to agree before anything is dropped. The mode is the
  // one found by the last DragOver, so that call must have come before.
  if (DoDragOver(Source, shift, 3, p, LastDropMode_)) DoDragDrop(Source, shift, p, LastDropMode_);
  if (DropTargetNode_) InvalidateNode(DropTargetNode_);
  DropTargetNode_ = nullptr;
}

void TArborixBaseTree::DoAutoExpand() {
  StopTimer(ExpandTimer);
  // An open node is left alone, since ToggleNode would close it.
  if (DropTargetNode_ && DropTargetNode_->Has(vsHasChildren) && !DropTargetNode_->Has(vsExpanded)) {
    ToggleNode(DropTargetNode_);
    if (Host_) Host_->UpdateWindow();
  }
}

void TArborixBaseTree::FinishDragState() {
  // A second call does nothing, so callers need not know whether the drag has already been ended.
  if (!HasState(tsDragging) && !HasState(tsDragPending) && !HasState(tsDragFinished)) return;
  DoStateChange({}, {tsUserDragObject, tsDragging, tsDragPending, tsDragFinished});
  StopTimer(ExpandTimer);
  StopTimer(ScrollTimer);
  if (DropTargetNode_) InvalidateNode(DropTargetNode_);
  DropTargetNode_ = nullptr;
  LastDropMode_ = dmNowhere;
  if (Host_) Host_->SetCursor(crDefault);
}

// ---- Incremental search.

PArborixNode TArborixBaseTree::SearchStep(PArborixNode Run, bool Backward, bool ChildrenAbove) {
  // The search mode decides which nodes are walked: visible ones, initialized ones or any.
  // ChildrenAbove has an effect only in the visible walk. SearchFirst uses the same three groups
  // and must be kept in step, or wrapping around would start in a different set.
  switch (IncrementalSearch_) {
    case isVisibleOnly:
      return Backward ? GetPreviousVisible(Run, ChildrenAbove) : GetNextVisible(Run, ChildrenAbove);
    case isInitializedOnly:
      return Backward ? GetPreviousNoInit(Run) : GetNextNoInit(Run);
    default:
      return Backward ? GetPrevious(Run) : GetNext(Run);
  }
}

PArborixNode TArborixBaseTree::SearchFirst(bool Backward) {
  switch (IncrementalSearch_) {
    case isVisibleOnly:
      return Backward ? GetLastVisible(nullptr, true) : GetFirstVisible(nullptr, true, false);
    case isInitializedOnly:
      return Backward ? GetLastNoInit() : GetFirstNoInit();
    default:
      return Backward ? GetLast() : GetFirst();
  }
}

void TArborixBaseTree::SetupSearchNavigation(PArborixNode& Run, bool FindNext, bool Backward, bool& Found) {
  (void)Found;
  // Without FindNext the start node is itself tested first, so a text that has grown by one letter
  // can stay on the node it already fits. With it the search begins at the next node and wraps
  // around at the end.
  if (!FindNext) return;
  if (!Run) {
    Run = SearchFirst(Backward);
  } else {
    Run = SearchStep(Run, Backward, true);
    if (!Run) Run = SearchFirst(Backward);
  }
}

// Stops the timer at the start and sets it again at the end, so the search text lives on until the
// typing pauses for IncrementalSearchTimeout. A character of 0 only renews that time.
void TArborixBaseTree::HandleIncrementalSearch(char32_t CharCode) {
  StopTimer(SearchTimer);
  if (IncrementalSearch_ == isNone) return;
  if (CharCode != 0) {
    DoStateChange({tsIncrementalSearching});
    // The typed character itself (any script), not a byte of it.
    const bool backspace = CharCode == 8;
    if (!(backspace && SearchBuffer_.empty())) {
      const std::string newChar = backspace ? std::string() : Utf8(CharCode);
      PArborixNode run = nullptr;
      if (IncrementalSearchStart == ssFocusedNode)
        run = FocusedNode_;
      else if (IncrementalSearchStart == ssLastHit)
        run = LastSearchNode_;
      // The start node must belong to the set being walked. Otherwise the walk would not come back
      // to it, and the loop's test for a full round would not be met.
      if (run && IncrementalSearch_ == isInitializedOnly && !run->Has(vsInitialized)) run = nullptr;
      if (run && IncrementalSearch_ == isVisibleOnly && (!FullyVisible(run) || IsEffectivelyFiltered(run)))
        run = nullptr;
      PArborixNode stop = run;
      bool backward = IncrementalSearchDirection == sdBackward;
      // Deleting a character goes back the way the search came, towards earlier matches.
      if (backspace) backward = !backward;
      // Typing the same letter again steps through the nodes that begin with it: with "a" in the
      // buffer, a second "a" searches for the next "a". If the current node fits "aa", the text
      // grows as usual.
      bool singleLetter = !backspace && !SearchBuffer_.empty() && SearchBuffer_ == newChar;
      if (singleLetter && run && DoIncrementalSearch(run, SearchBuffer_ + newChar) == 0) singleLetter = false;
      // Only a growing text with a valid start node keeps that node as first candidate. In the
      // other cases the search has to move on, or it would find the same node again.
      const bool findNext = SearchBuffer_.empty() || !run || singleLetter || backspace;
      bool found = false;
      SetupSearchNavigation(run, findNext, backward, found);
      std::string newText;
      if (singleLetter) {
        newText = SearchBuffer_;
      } else if (backspace) {
        PopUtf8(SearchBuffer_);
        newText = SearchBuffer_;
      } else {
        // Kept apart from SearchBuffer_, which takes over the longer text only after a match. A
        // letter that fits nowhere is thus not added.
        newText = SearchBuffer_ + newChar;
      }
      if (run) {
        // Around the nodes once: from the start node back to it (or to the end without one).
        uint64_t guard = static_cast<uint64_t>(RootNode_->TotalCount) + 2;
        for (;;) {
          if (DoIncrementalSearch(run, newText) == 0) {
            found = true;
            break;
          }
          run = SearchStep(run, backward, false);
          if (!run && stop) run = SearchFirst(backward);
          // Ends after one round, or at the end of the tree when there was no start node, as both
          // pointers are then null. The guard limits the steps by the node count in case the start
          // node is not met again.
          if (run == stop || guard-- == 0) break;
        }
      }
      if (found) {
        ClearSelection();
        SearchBuffer_ = newText;
        LastSearchNode_ = run;
        SetFocusedNode(run);
        SetSelected(run, true);
        LastSearchNode_ = run;
      } else if (run && DoIncrementalSearch(run, newText) != 0 && Host_) {
        Host_->Beep();
      }
    }
  }
  if (Host_) Host_->SetTimer(SearchTimer, IncrementalSearchTimeout);
}

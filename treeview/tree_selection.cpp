// Selection, focus and check states.
#include "treeview/base_tree.h"

#include <algorithm>

namespace {
// Selection entries are node addresses held as integers, with bit 0 free to act as a removed mark.
// This relies on nodes being aligned to at least two bytes, so that a real address is even. NodeOf
// masks the bit away, so 0x1001 and 0x1000 both give the node at 0x1000.
uintptr_t Handle(PArborixNode Node) { return reinterpret_cast<uintptr_t>(Node); }
PArborixNode NodeOf(uintptr_t Entry) { return reinterpret_cast<PArborixNode>(Entry & ~uintptr_t{1}); }

// The rows from StartNode to EndNode in tree order (First before Last), StartNode first moved to a visible
// row: the visible row before it, or the first visible row when there is none or StartNode is null or the
// root. False when there is no start or no end.
bool VisibleRange(TArborixBaseTree& T, PArborixNode StartNode, PArborixNode EndNode, PArborixNode& First,
                  PArborixNode& Last) {
  if (!StartNode || StartNode == T.RootNode()) {
    StartNode = T.GetFirstVisible(nullptr, true, false);
  } else if (!T.FullyVisible(StartNode)) {
    PArborixNode prev = T.GetPreviousVisible(StartNode, true);
    StartNode = prev ? prev : T.GetFirstVisible(nullptr, true, false);
  }
  if (!StartNode || !EndNode) return false;
  First = StartNode;
  Last = EndNode;
  // Callers walk forward from First until they meet Last, so a range given bottom to top has to be
  // swapped here.
  if (T.CompareNodePositions(StartNode, EndNode, true) > 0) std::swap(First, Last);
  return true;
}

}  // namespace

// The selection list is kept sorted by node address. Inside an update a removed entry is only marked (low bit
// set) and packed away later; a node has at most one entry, marked or live, so a lookup never meets a stale
// copy of a live entry. SelectionCount_ counts the live entries only.
std::vector<PArborixNode> TArborixBaseTree::SelectionArray() const {
  std::vector<PArborixNode> result;
  // The clamp keeps a negative count from turning into a huge size_t in the cast.
  result.reserve(static_cast<size_t>(std::max(SelectionCount_, 0)));
  for (const uintptr_t entry : Selection_)
    if (!(entry & 1)) result.push_back(NodeOf(entry));
  return result;
}

// Binary search over the addresses with the mark bit masked off, so marked entries still keep
// their place in the order. Index is set in both cases: to the matching slot, or to the position
// where Node would have to be inserted. With entries 10, 21 (20, marked) and 30, a search for 20
// gives false with Index 1, and one for 25 gives false with Index 2.
bool TArborixBaseTree::FindNodeInSelection(PArborixNode Node, int32_t& Index, int32_t LowBound,
                                           int32_t HighBound) {
  const int32_t last = static_cast<int32_t>(Selection_.size()) - 1;
  // Negative bounds mean the whole list. On an empty list the high bound becomes -1, the loop is
  // skipped and Index ends up 0.
  if (LowBound < 0) LowBound = 0;
  if (HighBound < 0 || HighBound > last) HighBound = last;
  const uintptr_t key = Handle(Node);
  int32_t lo = LowBound, hi = HighBound;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const uintptr_t v = Selection_[static_cast<size_t>(mid)] & ~uintptr_t{1};
    if (v < key) {
      lo = mid + 1;
    } else if (v > key) {
      hi = mid - 1;
    } else {
      // A marked entry is gone from the selection: it is the slot, but not a match.
      Index = mid;
      return !(Selection_[static_cast<size_t>(mid)] & 1);
    }
  }
  Index = lo;
  return false;
}

// Drops the marked entries and sets the count from what is left. Erasing keeps the order of the
// remaining entries, so no new sort is needed.
void TArborixBaseTree::PackSelection() {
  std::erase_if(Selection_, [](uintptr_t Entry) { return (Entry & 1) != 0; });
  SelectionCount_ = static_cast<int32_t>(Selection_.size());
}

// Flags the accepted nodes, then brings them into the sorted list in three steps: sort the new
// nodes, revive those that still own a slot, merge the rest. It neither repaints nor calls Change;
// that is left to the callers. The result is false only when no node was accepted.
bool TArborixBaseTree::DoAddToSelectionArray(const PArborixNode* Nodes, int32_t Count, bool ForceInsert) {
  std::vector<PArborixNode> added;
  added.reserve(static_cast<size_t>(Count));
  const TArborixSelectionOptions sel = TreeOptions_->SelectionOptions();
  // The forced path skips the disabled, level and sibling tests and also takes nodes that already
  // carry vsSelected. The list stays free of duplicates because of the unique call and the lookup
  // further down.
  if (ForceInsert) {
    for (int32_t i = 0; i < Count; ++i) {
      Nodes[i]->Include(vsSelected);
      DoAddToSelection(Nodes[i]);
      added.push_back(Nodes[i]);
    }
  } else {
    // A SelectedLevel_ of -1 means no level is fixed yet. The first node offered then sets it, and
    // nodes on other levels are passed over until ResetRangeAnchor puts it back to -1.
    if (Count > 0 && sel.Contains(toLevelSelectConstraint) && SelectedLevel_ == -1)
      SelectedLevel_ = static_cast<int32_t>(GetNodeLevel(Nodes[0]));
    if (Count > 0 && sel.Contains(toSiblingSelectConstraint) && !RangeAnchor_) RangeAnchor_ = Nodes[0];
    for (int32_t i = 0; i < Count; ++i) {
      PArborixNode n = Nodes[i];
      // Because vsSelected is set as soon as a node is accepted, a node that occurs twice in Nodes
      // is skipped the second time.
      if (n->Has(vsSelected) || n->Has(vsDisabled)) continue;
      if (sel.Contains(toLevelSelectConstraint) && static_cast<int32_t>(GetNodeLevel(n)) != SelectedLevel_)
        continue;
      if (sel.Contains(toSiblingSelectConstraint) && RangeAnchor_ && n->Parent != RangeAnchor_->Parent)
        continue;
      n->Include(vsSelected);
      DoAddToSelection(n);
      added.push_back(n);
    }
  }
  if (added.empty()) return false;
  std::sort(added.begin(), added.end(), [](PArborixNode a, PArborixNode b) { return Handle(a) < Handle(b); });
  added.erase(std::unique(added.begin(), added.end()), added.end());
  // A node that still has an entry (live, or marked as removed in this update) keeps that one entry; only
  // nodes without one are merged in.
  size_t fresh = 0;
  for (PArborixNode node : added) {
    int32_t index;
    // A false result still needs the slot check below: Index may point at this node's own marked
    // entry, at another node's entry, or one past the end.
    if (FindNodeInSelection(node, index, -1, -1)) continue;
    if (index < static_cast<int32_t>(Selection_.size()) &&
        (Selection_[static_cast<size_t>(index)] & ~uintptr_t{1}) == Handle(node)) {
      // Writing the plain address clears the mark. The count went down when the entry was marked,
      // so it has to go up again here.
      Selection_[static_cast<size_t>(index)] = Handle(node);
      ++SelectionCount_;
      continue;
    }
    // Nodes that need a new slot are moved to the front of the same vector, which keeps them
    // sorted for the merge.
    added[fresh++] = node;
  }
  added.resize(fresh);
  // Merge from the top end.
  const int32_t n = static_cast<int32_t>(added.size());
  const int32_t old = static_cast<int32_t>(Selection_.size());
  Selection_.resize(static_cast<size_t>(old + n));
  // Filling from the back lets the merge run in place, since no old entry is overwritten before it
  // has been moved. With old entries 10, 30 and new node 20, 30 goes to slot 2, 20 to slot 1, and
  // 10 stays where it is. Once the new nodes run out, the remaining old entries are already in
  // position.
  int32_t i = old - 1, k = n - 1, dest = old + n - 1;
  while (k >= 0) {
    if (i >= 0 &&
        (Selection_[static_cast<size_t>(i)] & ~uintptr_t{1}) > Handle(added[static_cast<size_t>(k)]))
      Selection_[static_cast<size_t>(dest--)] = Selection_[static_cast<size_t>(i--)];
    else
      Selection_[static_cast<size_t>(dest--)] = Handle(added[static_cast<size_t>(k--)]);
  }
  SelectionCount_ += n;
  return true;
}

// Single-node form, which ignores null, the root and a locked selection. The array form below does
// not test SelectionLocked, so its callers have to.
void TArborixBaseTree::AddToSelection(PArborixNode Node) {
  if (SelectionLocked || !Node || Node == RootNode_) return;
  PArborixNode single[1] = {Node};
  if (DoAddToSelectionArray(single, 1, false)) {
    InvalidateNode(Node);
    Change(Node);
  }
}

bool TArborixBaseTree::AddToSelection(const PArborixNode* Nodes, int32_t Count, bool ForceInsert) {
  if (Count <= 0) return false;
  const bool added = DoAddToSelectionArray(Nodes, Count, ForceInsert);
  if (added) {
    // One node repaints only its own row and is passed to Change. Several nodes repaint the whole
    // control and report null, as no single node stands for the change.
    if (Count == 1) {
      InvalidateNode(Nodes[0]);
      Change(Nodes[0]);
    } else {
      Invalidate();
      Change(nullptr);
    }
  }
  return added;
}

// Removal for use in loops: it marks the entry rather than erasing it and calls NoteChangePending
// instead of Change. A node without a live entry is ignored, so callers may pass any row of a
// range.
void TArborixBaseTree::InternalRemoveFromSelection(PArborixNode Node) {
  int32_t index;
  if (!FindNodeInSelection(Node, index, -1, -1)) return;
  Node->Exclude(vsSelected);
  Selection_[static_cast<size_t>(index)] |= 1;
  // The count drops at once, even while the marked entry stays in the list, because it covers live
  // entries only.
  --SelectionCount_;
  // Outside an update nobody packs later: drop the entry at once.
  if (UpdateCount_ == 0 && !HasState(tsDrawSelecting)) PackSelection();
  DoRemoveFromSelection(Node);
  NoteChangePending(false, Node, crIgnore);
}

// Direct removal for a single node: the slot is erased immediately, whether or not an update is
// running, and Change is called for the node.
void TArborixBaseTree::RemoveFromSelection(PArborixNode Node) {
  if (SelectionLocked || !Node || !Node->Has(vsSelected)) return;
  Node->Exclude(vsSelected);
  int32_t index;
  if (FindNodeInSelection(Node, index, -1, -1)) {
    Selection_.erase(Selection_.begin() + index);
    --SelectionCount_;
  }
  // With nothing selected, the anchor goes back to the focused node and the fixed level is
  // released, so the next selection can start on another level.
  if (SelectionCount_ == 0) ResetRangeAnchor();
  if (SelectionCount_ <= 1) UpdateNextNodeToSelect(Node);
  DoRemoveFromSelection(Node);
  Change(Node);
}

void TArborixBaseTree::InternalClearSelection() {
  std::vector<uintptr_t> entries;
  // The list is emptied before the per-node calls, so whatever DoRemoveFromSelection triggers
  // already sees an empty selection and cannot disturb the loop.
  entries.swap(Selection_);
  SelectionCount_ = 0;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    // A marked entry had its flag cleared and its removal reported when it was marked; handling it
    // again would report it twice.
    if (*it & 1) continue;
    PArborixNode n = NodeOf(*it);
    n->Exclude(vsSelected);
    DoRemoveFromSelection(n);
  }
  ResetRangeAnchor();
  DoStateChange({}, {tsClearPending});
}

void TArborixBaseTree::ClearSelection() {
  if (SelectionLocked || SelectionCount_ == 0 || Destroying_) return;
  // Only the selected rows in view are repainted. This has to come before InternalClearSelection,
  // because the walk finds them by their vsSelected flag. It stops at the bottom of the client
  // area or once as many selected rows as SelectionCount_ have been met.
  if (UpdateCount_ == 0 && HandleAllocated() && VisibleCount_.load(std::memory_order_relaxed) > 0) {
    int32_t count = SelectionCount_;
    int32_t top;
    PArborixNode run = GetNodeAt(0, 0, true, top);
    const int32_t bottom = Host_->ClientArea().Bottom;
    while (run && count > 0 && top < bottom) {
      if (run->Has(vsSelected)) {
        const TRect r = GetDisplayRect(run, NoColumn, false);
        if (!IsRectEmpty(r)) Host_->Invalidate(&r);
        --count;
      }
      top += static_cast<int32_t>(NodeHeight(run));
      run = GetNextVisibleNoInit(run, true);
    }
  }
  InternalClearSelection();
  Change(nullptr);
}

// Does nothing when the flag already has the wanted value, so setting a node twice raises no
// second change.
void TArborixBaseTree::SetSelected(PArborixNode Node, bool Value) {
  if (SelectionLocked || !Node || Node == RootNode_ || Node->Has(vsSelected) == Value) return;
  if (Value) {
    // The first selected node becomes the anchor. Without toMultiSelect an existing selection is
    // cleared before the new node is added, so at most one node remains.
    if (SelectionCount_ == 0)
      RangeAnchor_ = Node;
    else if (!TreeOptions_->SelectionOptions().Contains(toMultiSelect))
      ClearSelection();
    AddToSelection(Node);
    TArborixColumns& cols = Header_->Columns();
    const TColumnIndex main = Header_->MainColumn();
    // Selecting a node also repairs a focused column that is unset, invalid or hidden: the main
    // column is taken if it is visible and may have the focus, otherwise the first visible column
    // is looked up.
    if ((FocusedColumn_ < 0 || !cols.IsValidColumn(FocusedColumn_) || !cols[FocusedColumn_]->Visible()) &&
        main >= 0) {
      if (cols[main]->Options().ContainsAll({coVisible, coAllowFocus}))
        FocusedColumn_ = main;
      else
        FocusedColumn_ = cols.GetFirstVisibleColumn(true);
    }
    // ClearSelection sets the anchor to the focused node, which can be null. The selected node
    // then takes its place.
    if (!RangeAnchor_) RangeAnchor_ = Node;
  } else {
    RemoveFromSelection(Node);
    if (SelectionCount_ == 0) ResetRangeAnchor();
  }
  if (FullyVisible(Node) && !IsEffectivelyFiltered(Node)) InvalidateNode(Node);
}

void TArborixBaseTree::ResetRangeAnchor() {
  RangeAnchor_ = FocusedNode_;
  SelectedLevel_ = -1;
}

// Appends to a buffer that grows ahead of need, in sizes 100, 110, 121 and so on. The vector is
// therefore usually longer than its contents, and TempNodeCount_, not size(), tells how many
// entries are valid.
void TArborixBaseTree::InternalCacheNode(PArborixNode Node) {
  if (TempNodeCount_ >= static_cast<int32_t>(TempNodeCache_.size())) {
    const size_t size = TempNodeCache_.size();
    TempNodeCache_.resize(size < 100 ? 100 : size + size / 10);
  }
  TempNodeCache_[static_cast<size_t>(TempNodeCount_++)] = Node;
}

void TArborixBaseTree::ClearTempCache() {
  TempNodeCache_.clear();
  TempNodeCount_ = 0;
}

void TArborixBaseTree::SelectAll(bool VisibleOnly) {
  if (SelectionLocked || !TreeOptions_->SelectionOptions().Contains(toMultiSelect)) return;
  ClearTempCache();
  if (VisibleOnly) {
    // Candidates are collected first and added in one call, so the list is merged once and Change
    // is called once for the whole batch.
    for (PArborixNode n = GetFirstVisible(nullptr, true, false); n; n = GetNextVisible(n, true))
      if (!n->Has(vsSelected)) InternalCacheNode(n);
  } else {
    for (PArborixNode n = GetFirst(); n; n = GetNext(n))
      if (!n->Has(vsSelected)) InternalCacheNode(n);
  }
  if (TempNodeCount_ > 0) AddToSelection(TempNodeCache_.data(), TempNodeCount_, false);
  ClearTempCache();
  Invalidate();
}

void TArborixBaseTree::SelectNodes(PArborixNode StartNode, PArborixNode EndNode, bool AddOnly) {
  if (SelectionLocked) return;
  ClearTempCache();
  PArborixNode first, last;
  if (!VisibleRange(*this, StartNode, EndNode, first, last)) return;
  // InternalClearSelection resets the anchor to the focused node, so the old one is kept here. It
  // is put back at the end only if it is part of the new selection.
  PArborixNode anchor = RangeAnchor_;
  if (!AddOnly) InternalClearSelection();
  for (PArborixNode n = first; n; n = GetNextVisible(n, true)) {
    InternalCacheNode(n);
    if (n == last) break;
  }
  AddToSelection(TempNodeCache_.data(), TempNodeCount_, false);
  ClearTempCache();
  if (anchor && anchor->Has(vsSelected)) RangeAnchor_ = anchor;
}

// Inverts the rows between two positions of a moving range end. With the anchor on row 2, going
// from row 2 to row 5 toggles 3, 4 and 5 but not 2. Going back from 5 to 3 toggles 4 and 5 off and
// leaves 3 selected.
void TArborixBaseTree::ToggleSelection(PArborixNode StartNode, PArborixNode EndNode) {
  if (SelectionLocked) return;
  if (!StartNode) StartNode = RootNode_->FirstChild;
  if (StartNode && !FullyVisible(StartNode)) StartNode = GetPreviousVisible(StartNode, true);
  if (!StartNode || !EndNode) return;
  const int32_t position = CompareNodePositions(StartNode, EndNode, true);
  if (position == 0) return;
  ClearTempCache();
  PArborixNode from = position < 0 ? StartNode : EndNode;
  PArborixNode to = position < 0 ? EndNode : StartNode;
  auto toggle = [this](PArborixNode n) {
    if (n->Has(vsSelected))
      InternalRemoveFromSelection(n);
    else
      InternalCacheNode(n);
  };
  // The upper end is toggled only when it lies above the anchor, and the lower end only when it
  // lies below. An end on the side facing the anchor belongs to the range before and after the
  // move.
  if (!RangeAnchor_ || CompareNodePositions(from, RangeAnchor_, true) < 0) toggle(from);
  for (PArborixNode n = GetNextVisible(from, true); n && n != to; n = GetNextVisible(n, true)) toggle(n);
  if (!RangeAnchor_ || CompareNodePositions(to, RangeAnchor_, true) > 0) toggle(to);
  PackSelection();
  // The anchor must stay selected even if the loop has just toggled it off. If it is already in
  // the cache, the second copy is skipped when the nodes are added.
  if (RangeAnchor_ && !RangeAnchor_->Has(vsSelected)) InternalCacheNode(RangeAnchor_);
  AddToSelection(TempNodeCache_.data(), TempNodeCount_, false);
  ClearTempCache();
}

void TArborixBaseTree::UnselectNodes(PArborixNode StartNode, PArborixNode EndNode) {
  if (SelectionLocked) return;
  PArborixNode first, last;
  if (!VisibleRange(*this, StartNode, EndNode, first, last)) return;
  for (PArborixNode n = first; n; n = GetNextVisible(n, true)) {
    InternalRemoveFromSelection(n);
    if (n == last) break;
  }
  PackSelection();
}

// Walks the tree from the top, so the result is in tree order, unlike SelectionArray, which is in
// address order. It stops as soon as SelectionCount_ nodes are found. With Resolve, a selected
// node hides its selected descendants: if A and its child A1 are both selected, only A is
// returned.
std::vector<PArborixNode> TArborixBaseTree::GetSortedSelection(bool Resolve) {
  std::vector<PArborixNode> result;
  result.reserve(static_cast<size_t>(std::max(SelectionCount_, 0)));
  PArborixNode run = RootNode_->FirstChild;
  while (run && static_cast<int32_t>(result.size()) < SelectionCount_) {
    if (run->Has(vsSelected)) {
      result.push_back(run);
      if (Resolve) {
        // Skip the node's descendants.
        PArborixNode next = nullptr;
        // Climbs until an ancestor, or the node itself, has a next sibling. Reaching the root
        // without one leaves next null, which ends the walk.
        for (PArborixNode up = run; up != RootNode_ && !next; up = up->Parent) next = up->NextSibling;
        run = next;
        continue;
      }
    }
    run = GetNextNoInit(run);
  }
  return result;
}

void TArborixBaseTree::HandleClickSelection(PArborixNode LastFocused, PArborixNode NewNode, TShiftState Shift,
                                            bool DragPending) {
  (void)LastFocused;
  if (Shift.Contains(ssCtrl) && Shift.Contains(ssShift)) {
    SelectNodes(RangeAnchor_, NewNode, true);
    Invalidate();
  } else if (Shift.Contains(ssCtrl)) {
    // Under the sibling constraint the anchor's parent decides which nodes may join the selection,
    // so a Ctrl click must not move it.
    if (!TreeOptions_->SelectionOptions().Contains(toSiblingSelectConstraint)) RangeAnchor_ = NewNode;
    // While a drag may still start, the toggle is only noted as a state flag, and the selection is
    // left as it is.
    if (DragPending) {
      DoStateChange({tsToggleFocusedSelection});
    } else if (NewNode->Has(vsSelected)) {
      RemoveFromSelection(NewNode);
    } else {
      AddToSelection(NewNode);
    }
    Invalidate();
  } else if (Shift.Contains(ssShift)) {
    if (!RangeAnchor_) RangeAnchor_ = RootNode_->FirstChild;
    if (!RangeAnchor_) return;
    SelectNodes(RangeAnchor_, NewNode, false);
    Invalidate();
  } else {
    // A plain click only adds the node; other selected nodes stay selected unless the caller has
    // cleared them first.
    if (!NewNode->Has(vsSelected)) {
      AddToSelection(NewNode);
      InvalidateNode(NewNode);
    }
    RangeAnchor_ = NewNode;
  }
}

bool TArborixBaseTree::IsMouseSelecting() const {
  return HasState(tsDrawSelPending) || HasState(tsDrawSelecting);
}

bool TArborixBaseTree::HandleDrawSelection(int32_t X, int32_t Y) {
  (void)X;
  (void)Y;
  if (RootNode_->TotalCount < 2 || !HasState(tsDrawSelecting)) return false;
  // A rubber band can be drawn in any direction, so the corners are put in order before the two
  // rectangles are compared.
  const TRect oldRect = NormalizeRect(PreviousSelRect_);
  const TRect newRect = NormalizeRect(CurrentSelRect_);
  ClearTempCache();
  TArborixColumns& cols = Header_->Columns();
  const TColumnIndex main = Header_->MainColumn();
  TAlignment align = Alignment_;
  TBiDiMode bidi = BiDiMode_;
  int32_t left = 0, right = ClientWidth();
  if (cols.IsValidColumn(main)) {
    align = cols[main]->Alignment();
    bidi = cols[main]->BiDiMode();
    cols[main]->GetAbsoluteBounds(left, right);
  }
  bool changed = false;
  if (bidi == bdLeftToRight)
    CollectSelectedNodesLTR(main, left, right, align, oldRect, newRect, changed);
  else
    CollectSelectedNodesRTL(main, left, right, align, oldRect, newRect, changed);
  if (changed) {
    // Rows that left the rectangle are only marked while tsDrawSelecting is set. They are packed
    // away here, before the newly covered rows are merged in.
    PackSelection();
    if (TempNodeCount_ > 0) DoAddToSelectionArray(TempNodeCache_.data(), TempNodeCount_, false);
    ClearTempCache();
    Change(nullptr);
  }
  return changed;
}

// Compares, row by row, whether the old and the new rectangle touch the node, and acts only where
// the two answers differ. Rows covered by both or by neither keep their state, so each mouse move
// handles just the difference. Nodes to add go to the temporary cache; removals take effect at
// once.
void TArborixBaseTree::CollectSelectedNodesLTR(TColumnIndex MainColumn, int32_t NodeLeft, int32_t NodeRight,
                                               TAlignment Alignment, const TRect& OldRect,
                                               const TRect& NewRect, bool& Changed) {
  int32_t top;
  // Starts at the upper edge of whichever rectangle reaches higher, since a row that was only in
  // the old one may have to be removed.
  PArborixNode run = GetNodeAt(0, std::min(OldRect.Top, NewRect.Top), false, top);
  top -= VisibleHeaderHeight();
  if (!run) return;
  const TArborixPaintOptions paint = TreeOptions_->PaintOptions();
  const TArborixSelectionOptions sel = TreeOptions_->SelectionOptions();
  // Left edge of the first row's content: at level 2 with toShowRoot and an indent of 18, that is
  // the margin plus 3 * 18 = 54. Later rows are adjusted by their level difference alone.
  NodeLeft +=
      Margin_ + static_cast<int32_t>((GetNodeLevel(run) + (paint.Contains(toShowRoot) ? 1 : 0)) * Indent_);
  const bool checks = TreeOptions_->MiscOptions().Contains(toCheckSupport);
  const int32_t bottom = std::max(OldRect.Bottom, NewRect.Bottom);
  const bool simple = sel.Contains(toSimpleDrawSelection) || sel.Contains(toFullRowSelect);
  TArborixColumns& cols = Header_->Columns();
  const int32_t totalWidth = cols.TotalWidth();
  // A left-to-right text flows over the empty left-to-right cells after it, as it is painted.
  const bool span = !simple && TreeOptions_->AutoOptions().Contains(toAutoSpanColumns) &&
                    Header_->UseColumns() && cols.IsValidColumn(MainColumn) &&
                    cols[MainColumn]->BiDiMode() == bdLeftToRight;
  while (run) {
    int32_t right = NodeRight;
    if (span)
      for (TColumnIndex next = cols.GetNextVisibleColumn(MainColumn);
           next > InvalidColumn && cols[next]->BiDiMode() == bdLeftToRight && DoGetCellIsEmpty(run, next);
           next = cols.GetNextVisibleColumn(next))
        right += cols[next]->Width();
    int32_t textLeft = NodeLeft;
    if (checks && run->CheckType != ctNone) textLeft += GetCheckImageWidth() + 2;
    if (Images_ && NodeHasImage(run, ikNormal, MainColumn)) textLeft += GetImagesWidth() + 2;
    if (StateImages_ && NodeHasImage(run, ikState, MainColumn)) textLeft += GetStateImagesWidth() + 2;
    const int32_t nextTop = top + static_cast<int32_t>(NodeHeight(run));
    auto hits = [&](const TRect& R) {
      if (IsRectEmpty(R) && R.Width() == 0 && R.Height() == 0) return false;
      // The vertical test is half open: for a row from 20 to 38, a rectangle ending at 20 touches
      // it, while one starting at 38 does not.
      if (!(R.Top < nextTop && R.Bottom >= top)) return false;
      // In simple or full-row mode the text width does not matter; the rectangle only has to reach
      // past the node's left edge and, with columns, begin before their total width.
      if (simple) return NodeLeft < R.Right && (!Header_->UseColumns() || R.Left < totalWidth);
      const int32_t width = MeasureCellWidth(run, MainColumn);
      int32_t areaLeft, areaRight;
      if ((Alignment == taLeftJustify && textLeft > std::max(OldRect.Left, NewRect.Left)) ||
          width >= right - textLeft) {
        areaLeft = textLeft;
        areaRight = right;
      } else if (Alignment == taLeftJustify) {
        areaLeft = textLeft;
        areaRight = textLeft + width;
      } else if (Alignment == taCenter) {
        // Centred text: with textLeft 20, right 120 and width 40, the area runs from 20 + 60 / 2 =
        // 50 to 90.
        areaLeft = textLeft + (right - textLeft - width) / 2;
        areaRight = areaLeft + width;
      } else {
        areaLeft = right - width;
        areaRight = right;
      }
      return R.Left <= areaRight && R.Right >= areaLeft;
    };
    const bool inNew = hits(NewRect), inOld = hits(OldRect);
    if (inNew != inOld) {
      // With Ctrl held, a row is inverted both on entering and on leaving the rectangle, so a row
      // that leaves it again gets its earlier state back. Without Ctrl, entering selects and
      // leaving deselects.
      if (DrawSelShiftState_.Contains(ssCtrl)) {
        if (run->Has(vsSelected))
          InternalRemoveFromSelection(run);
        else
          InternalCacheNode(run);
      } else if (inNew) {
        InternalCacheNode(run);
      } else {
        InternalRemoveFromSelection(run);
      }
      Changed = true;
    }
    PArborixNode next = GetNextVisibleNoInit(run, true);
    if (!next) break;
    NodeLeft += GetNodeLevelDifference(run, next) * static_cast<int32_t>(Indent_);
    top = nextTop;
    run = next;
    // Rows below both rectangles cannot differ, so the walk ends there.
    if (top > bottom) break;
  }
}

void TArborixBaseTree::CollectSelectedNodesRTL(TColumnIndex MainColumn, int32_t NodeLeft, int32_t NodeRight,
                                               TAlignment Alignment, const TRect& OldRect,
                                               const TRect& NewRect, bool& Changed) {
  // Mirrored horizontally: the same test on rectangles reflected at the column's centre. A right-to-left
  // text never flows into the cells beside it.
  const int32_t axis = NodeLeft + NodeRight;
  // For a column from 100 to 300 the axis is 400, and a rectangle from 120 to 150 becomes 250 to
  // 280. Left and Right trade places so that Left stays the smaller one.
  auto mirror = [axis](const TRect& R) { return TRect{axis - R.Right, R.Top, axis - R.Left, R.Bottom}; };
  const TAlignment mirrored = Alignment == taLeftJustify    ? taRightJustify
                              : Alignment == taRightJustify ? taLeftJustify
                                                            : taCenter;
  CollectSelectedNodesLTR(MainColumn, NodeLeft, NodeRight, mirrored, mirror(OldRect), mirror(NewRect),
                          Changed);
}

// ---- Focus.

void TArborixBaseTree::SetFocusedNode(PArborixNode Value) {
  PArborixNode old = FocusedNode_;
  DoFocusNode(Value, true);
  // Reported only when the focus really moved and ended on Value, so a refused change stays
  // silent.
  if (FocusedNode_ != old && FocusedNode_ == Value) DoFocusChanged(FocusedNode_, FocusedColumn_);
}

bool TArborixBaseTree::DoFocusChanging(PArborixNode OldNode, PArborixNode NewNode, TColumnIndex OldColumn,
                                       TColumnIndex NewColumn) {
  // The column's own focus rule is just the starting value; the handler is called after it and has
  // the last word. A change of node within the same column starts out allowed.
  bool allowed = OldColumn == NewColumn || Header_->Columns().ColumnAllowsFocus(NewColumn);
  if (OnFocusChanging) OnFocusChanging(this, OldNode, NewNode, OldColumn, NewColumn, allowed);
  return allowed;
}

void TArborixBaseTree::DoFocusNode(PArborixNode Node, bool Ask) {
  if (Node == RootNode_) Node = nullptr;
  const TArborixAutoOptions autoOpts = TreeOptions_->AutoOptions();
  if (Node != FocusedNode_ && (!Ask || DoFocusChanging(FocusedNode_, Node, FocusedColumn_, FocusedColumn_))) {
    if (FocusedNode_) {
      // With toAutoExpand, moving to a sibling collapses the node that loses the focus. ToggleNode
      // is called while FocusedNode_ still points at the old node.
      if (autoOpts.Contains(toAutoExpand) && Node && Node->Parent == FocusedNode_->Parent &&
          FocusedNode_->Has(vsExpanded))
        ToggleNode(FocusedNode_);
      else
        InvalidateNode(FocusedNode_);
    }
    FocusedNode_ = Node;
  }
  // Also runs when the node was already focused or the change was refused, so the current focus
  // node is repainted and scrolled into view either way.
  if (FocusedNode_) {
    if (Header_->UseColumns() && !Header_->Columns().IsValidColumn(FocusedColumn_))
      FocusedColumn_ = Header_->MainColumn();
    if (autoOpts.Contains(toAutoExpand) && !FocusedNode_->Has(vsExpanded) && FocusedNode_->Has(vsHasChildren))
      ToggleNode(FocusedNode_);
    InvalidateNode(FocusedNode_);
    // No scrolling during an update. Centring is also held back while a mouse button is down.
    if (UpdateCount_ == 0) {
      const bool buttonDown =
          HasState(tsLeftButtonDown) || HasState(tsMiddleButtonDown) || HasState(tsRightButtonDown);
      ScrollIntoView(FocusedNode_,
                     TreeOptions_->SelectionOptions().Contains(toCenterScrollIntoView) && !buttonDown,
                     !TreeOptions_->SelectionOptions().Contains(toFullRowSelect));
    }
  }
  if (SelectionCount_ == 0) ResetRangeAnchor();
}

void TArborixBaseTree::SetFocusedColumn(TColumnIndex Value) {
  if (FocusedColumn_ == Value || !DoFocusChanging(FocusedNode_, FocusedNode_, FocusedColumn_, Value)) return;
  InvalidateColumn(FocusedColumn_);
  InvalidateColumn(Value);
  FocusedColumn_ = Value;
  if (FocusedNode_ &&
      ScrollIntoView(FocusedNode_, TreeOptions_->SelectionOptions().Contains(toCenterScrollIntoView), true))
    InvalidateNode(FocusedNode_);
  if (DropTargetNode_) InvalidateNode(DropTargetNode_);
  DoFocusChanged(FocusedNode_, FocusedColumn_);
}

void TArborixBaseTree::SetFocusedNodeAndColumn(PArborixNode Node, TColumnIndex Column) {
  if (!Header_->Columns().IsValidColumn(Column)) Column = FocusedColumn_;
  const bool changed = Node != FocusedNode_ || Column != FocusedColumn_;
  const TColumnIndex oldColumn = FocusedColumn_;
  // The column is set before DoFocusNode, which scrolls and asks using FocusedColumn_. If the node
  // change is refused, the old column is put back below.
  FocusedColumn_ = Column;
  PArborixNode old = FocusedNode_;
  DoFocusNode(Node, true);
  if (FocusedNode_ != Node && Node != old) {
    FocusedColumn_ = oldColumn;
  } else if (changed) {
    DoFocusChanged(FocusedNode_, FocusedColumn_);
  }
}

void TArborixBaseTree::EnsureNodeFocused() {
  if (!FocusedNode_) SetFocusedNode(GetFirstVisible(nullptr, true, false));
}

// Picks a successor in the order next sibling, previous sibling, parent, first child. A top-level
// node's parent is the root, which cannot be selected, so its first child is tried instead; the
// result may be null.
void TArborixBaseTree::UpdateNextNodeToSelect(PArborixNode Node) {
  if (!TreeOptions_->SelectionOptions().Contains(toAlwaysSelectNode)) return;
  if (Node->NextSibling)
    NextNodeToSelect_ = Node->NextSibling;
  else if (Node->PrevSibling)
    NextNodeToSelect_ = Node->PrevSibling;
  else if (GetNodeLevel(Node) > 0)
    NextNodeToSelect_ = Node->Parent;
  else
    NextNodeToSelect_ = Node->FirstChild;
}

void TArborixBaseTree::EnsureNodeSelected() {
  if (!TreeOptions_->SelectionOptions().Contains(toAlwaysSelectNode) || SelectionCount_ > 0 ||
      SelectionLocked)
    return;
  // The remembered successor is preferred; the first visible node is used only while the control
  // has the focus.
  if (NextNodeToSelect_) {
    SetSelected(NextNodeToSelect_, true);
  } else if (IsFocused()) {
    PArborixNode first = GetFirstVisible(nullptr, true, false);
    if (first) SetSelected(first, true);
  }
}

// ---- Check states.

bool TArborixBaseTree::DoChecking(PArborixNode Node, TCheckState& NewState) {
  if (TreeOptions_->MiscOptions().Contains(toReadOnly)) return false;
  bool allowed = true;
  if (OnChecking) OnChecking(this, Node, NewState, allowed);
  return allowed;
}

// Entry point that asks first. DoChecking takes Value by reference, so the state it leaves there
// is the one applied.
void TArborixBaseTree::SetCheckState(PArborixNode Node, TCheckState Value) {
  if (!Node || Node == RootNode_ || Node->CheckState == Value || Node->Has(vsDisabled)) return;
  if (DoChecking(Node, Value)) ApplyCheckClick(Node, Value);
}

void TArborixBaseTree::ApplyCheckClick(PArborixNode Node, TCheckState NewState) {
  if (ChangeCheckState(Node, NewState)) DoChecked(Node);
}

// Sets one node's state and carries it down to the children and up to the parent. vsChecking marks
// nodes already being worked on, which stops the two directions from calling each other endlessly.
// False means that DoChecked is not called for the node.
bool TArborixBaseTree::ChangeCheckState(PArborixNode Node, TCheckState NewState) {
  if (Node->Has(vsChecking)) return false;
  Node->Include(vsChecking);
  // Clears vsChecking on each way out, including the early return below and exceptions; a flag
  // left set would block later changes to the node.
  struct TLeave {
    PArborixNode N;
    ~TLeave() { N->Exclude(vsChecking); }
  } leave{Node};
  if (Node->Has(vsInitialized) && Node->CheckState == NewState) return false;
  if (!Node->Has(vsInitialized)) InitNode(Node);
  // Only the outermost call sets the propagation state, and only the one that brings the depth
  // back to 0 clears it, on the normal and on the exception path.
  if (CheckPropagationDepth_ == 0) DoStateChange({tsCheckPropagation});
  ++CheckPropagationDepth_;
  bool result = true;
  try {
    const bool tracking = TreeOptions_->AutoOptions().Contains(toAutoTristateTracking);
    if (tracking && Node->CheckType == ctTriStateCheckBox &&
        (NewState == csCheckedNormal || NewState == csUncheckedNormal)) {
      // Children go through SetCheckState, so disabled ones and those whose change is refused keep
      // their state, and deeper levels follow by recursion.
      for (PArborixNode c = Node->FirstChild; c; c = c->NextSibling)
        if (c->CheckType == ctTriStateCheckBox || c->CheckType == ctCheckBox) SetCheckState(c, NewState);
      // The node's state is then taken from what the children really hold. If three are to be
      // checked and one is disabled and unchecked, the counts are 2 and 1 and the node becomes
      // mixed.
      int32_t checked = 0, unchecked = 0, mixed = 0;
      for (PArborixNode c = Node->FirstChild; c; c = c->NextSibling) {
        if (c->CheckType != ctTriStateCheckBox && c->CheckType != ctCheckBox) continue;
        if (c->CheckState == csCheckedNormal) ++checked;
        if (c->CheckState == csUncheckedNormal) ++unchecked;
        if (c->CheckState == csMixedNormal) ++mixed;
      }
      if (mixed > 0)
        NewState = csMixedNormal;
      else if (checked > 0)
        NewState = unchecked > 0 ? csMixedNormal : csCheckedNormal;
    }
    if (Node->CheckType == ctRadioButton && NewState == csCheckedNormal) {
      // The other radio buttons under the same parent are cleared directly, without DoChecking or
      // DoChecked, so handlers hear only about the button that was set.
      for (PArborixNode s = Node->Parent->FirstChild; s; s = s->NextSibling)
        if (s != Node && s->CheckType == ctRadioButton) s->CheckState = csUncheckedNormal;
      Invalidate();
    }
    Node->CheckState = NewState;
    PArborixNode parent = Node->Parent;
    if (parent != RootNode_ && !parent->Has(vsInitialized)) InitNode(parent);
    // A parent that carries vsChecking is the one that started this change and counts its children
    // itself, so it is not updated from here.
    if (tracking && parent != RootNode_ && !parent->Has(vsChecking) && !parent->Has(vsDisabled) &&
        (Node->CheckType == ctTriStateCheckBox || Node->CheckType == ctCheckBox) &&
        parent->CheckType == ctTriStateCheckBox)
      result = CheckParentCheckState(Node, NewState);
    InvalidateNode(Node);
  } catch (...) {
    if (--CheckPropagationDepth_ == 0) DoStateChange({}, {tsCheckPropagation});
    throw;
  }
  if (--CheckPropagationDepth_ == 0) DoStateChange({}, {tsCheckPropagation});
  return result;
}

// Derives the parent's state from its check box children: two of three checked gives mixed, three
// of three gives checked, none gives unchecked. A mixed child is counted but not as checked, so it
// forces a mixed parent. ApplyCheckClick then carries the change on to the next level up.
bool TArborixBaseTree::CheckParentCheckState(PArborixNode Node, TCheckState NewState) {
  PArborixNode parent = Node->Parent;
  int32_t count = 0, checked = 0;
  bool mixed = false;
  for (PArborixNode c = parent->FirstChild; c; c = c->NextSibling) {
    if (c->CheckType != ctTriStateCheckBox && c->CheckType != ctCheckBox) continue;
    ++count;
    const TCheckState s = c == Node ? NewState : c->CheckState;
    if (s == csCheckedNormal || s == csCheckedPressed) ++checked;
    if (s == csMixedNormal) mixed = true;
  }
  TCheckState parentState = csUncheckedNormal;
  if (checked > 0 || mixed) parentState = checked < count ? csMixedNormal : csCheckedNormal;
  if (!DoChecking(parent, parentState)) return false;
  ApplyCheckClick(parent, parentState);
  return true;
}

// Gives the state that follows in the cycle without changing a node. A tri-state box goes from
// unchecked to checked to mixed and back to unchecked, and pressed states count like their normal
// ones. A radio button only ever goes to checked, since it is cleared by choosing another one.
TCheckState TArborixBaseTree::DetermineNextCheckState(TCheckType CheckType, TCheckState CheckState) const {
  switch (CheckType) {
    case ctCheckBox:
      return CheckState == csCheckedNormal || CheckState == csCheckedPressed ? csUncheckedNormal
                                                                             : csCheckedNormal;
    case ctTriStateCheckBox:
      if (CheckState == csUncheckedNormal || CheckState == csUncheckedPressed) return csCheckedNormal;
      if (CheckState == csCheckedNormal || CheckState == csCheckedPressed) return csMixedNormal;
      return csUncheckedNormal;
    case ctRadioButton:
      return csCheckedNormal;
    default:
      return CheckState;
  }
}

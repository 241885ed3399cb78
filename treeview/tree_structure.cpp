// Structure changes: creating, initialising, moving and deleting nodes, and update brackets.
#include "treeview/base_tree.h"

#include <algorithm>

namespace {

constexpr const char* kNoUserDataSpace =
    "Cannot set initial user data because there is not enough user data space allocated.";
constexpr const char* kCrossTreeMove = "Cross-tree moves are not supported";
constexpr const char* kMoveIntoChild = "Target node cannot be a child node of the node to be moved.";

// Raises UpdateCount for a scope, restoring it also when an exception passes.
class TUpdateCountGuard {
 public:
  // Unlike BeginUpdate, the guard changes the counter alone: no updating event is sent and no
  // state flag is set. Work that tests UpdateCount_ == 0 is held back for the scope, and the code
  // after the scope has to do it.
  explicit TUpdateCountGuard(uint32_t& Count) : Count_(Count) { ++Count_; }
  ~TUpdateCountGuard() { --Count_; }

 private:
  uint32_t& Count_;
};

}  // namespace

// Outside an update the position cache may be kept in step; inside one it is rebuilt later.
// AddChild calls the other overload itself, because its own guard has already raised UpdateCount_
// by then.
void TArborixBaseTree::SetChildCount(PArborixNode Node, uint32_t NewChildCount) {
  SetChildCount(Node, NewChildCount, UpdateCount_ == 0);
}

void TArborixBaseTree::SetChildCount(PArborixNode Node, uint32_t NewChildCount, bool KeepCache) {
  if (TreeOptions_->MiscOptions().Contains(toReadOnly)) return;
  if (!Node) Node = RootNode_;
  if (NewChildCount == 0) {
    DeleteChildren(Node, false);
    return;
  }
  const uint32_t oldCount = Node->ChildCount;
  if (NewChildCount == oldCount) return;
  // A few rows appended outside an update join the position cache in place; more, or rows inside an update,
  // have it built again.
  const bool cacheInPlace =
      KeepCache && NewChildCount > oldCount && NewChildCount - oldCount <= 16 && CacheEditableInPlace();
  // This has to come before any link changes, so that no validation is walking the sibling list
  // while it is altered.
  if (!cacheInPlace) InterruptValidation();
  if (NewChildCount < oldCount) {
    // LastChild is read again on each turn because DeleteNode unlinks the node and lowers
    // ChildCount. Going from 5 children to 3 runs the loop for i = 3 and 4 and removes the last
    // two.
    for (uint32_t i = NewChildCount; i < oldCount; ++i) DeleteNode(Node->LastChild, true);
  } else {
    const uint32_t count = NewChildCount - oldCount;
    // The old last child marks where the appended rows begin, so the cache step below can walk
    // just the new ones. It is null when the node had no children, and the walk then starts at
    // FirstChild.
    PArborixNode oldLast = Node->LastChild;
    uint32_t index = 0;
    // Numbering continues from the last child, so with indexes 0 to 4 present the first new node
    // gets 5. With no children it starts at 0, and the node is first marked as having some.
    if (Node->LastChild)
      index = Node->LastChild->Index + 1;
    else
      Node->Include(vsHasChildren);
    Node->Exclude(vsAllChildrenHidden);
    Node->Exclude(vsHeightMeasured);
    const bool variable = TreeOptions_->MiscOptions().Contains(toVariableNodeHeight);
    if (variable) FontToLumora(*DrawingCanvas_, Font_);
    int64_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
      PArborixNode child = MakeNewNode();
      child->Index = index++;
      child->Parent = Node;
      child->PrevSibling = Node->LastChild;
      if (Node->LastChild)
        Node->LastChild->NextSibling = child;
      else
        Node->FirstChild = child;
      Node->LastChild = child;
      if (variable) {
        int32_t h = child->NodeHeight;
        DoMeasureItem(*DrawingCanvas_, child, h);
        // The height comes back from DoMeasureItem as a signed value, so a negative one is raised
        // to 0 before the cast; -5 would otherwise turn into a huge unsigned height.
        SetNodeHeightQuietly(child, static_cast<uint32_t>(std::max(h, 0)));
        child->TotalHeight = child->NodeHeight;
      }
      sum += child->NodeHeight;
    }
    // The new rows add to the total height only under an expanded parent, and to the visible count
    // only when that parent is itself fully visible. Both are passed on once for the whole batch
    // rather than for each child.
    if (Node->Has(vsExpanded)) {
      AdjustTotalHeight(Node, static_cast<int32_t>(sum), true);
      if (FullyVisible(Node)) VisibleCount_.fetch_add(count, std::memory_order_relaxed);
    }
    AdjustTotalCount(Node, static_cast<int32_t>(count), true);
    Node->ChildCount = NewChildCount;
    // Rows join the cache only now, when links, heights, totals and ChildCount all describe the
    // new list. They go in from front to back, in list order.
    if (cacheInPlace)
      for (PArborixNode added = oldLast ? oldLast->NextSibling : Node->FirstChild; added;
           added = added->NextSibling)
        CacheRowInserted(added);
    if (UpdateCount_ == 0 && AutoSortActive())
      Sort(Node, Header_->SortColumn(), Header_->SortDirection(), true);
    // A cache still in use was kept in step (or built afresh by the sort).
    if (CacheEditableInPlace())
      RowIndexMapStale_ = true;
    else
      InvalidateCache();
  }
  if (UpdateCount_ == 0) {
    ValidateCache();
    UpdateScrollBars(true);
    Invalidate();
  }
  StructureChange(Node == RootNode_ ? nullptr : Node, crChildAdded);
}

PArborixNode TArborixBaseTree::AddChild(PArborixNode Parent, void* UserData) {
  if (TreeOptions_->MiscOptions().Contains(toReadOnly)) return nullptr;
  if (!Parent) Parent = RootNode_;
  // The parent is initialised first because that can itself give it children. The count read below
  // then includes them, and the new node is appended after them.
  if (!Parent->Has(vsInitialized)) InitNode(Parent);
  {
    // This is read before the guard raises the counter; afterwards UpdateCount_ == 0 could not be
    // true and the cache would be given up for each added row.
    const bool keepCache = UpdateCount_ == 0;
    // Under the raised counter SetChildCount skips its own sorting, cache validation and scroll
    // bar update. They are done once further down, after the user data is stored, so that an
    // automatic sort compares a node that already has its data.
    TUpdateCountGuard guard(UpdateCount_);
    SetChildCount(Parent, Parent->ChildCount + 1, keepCache);
    Parent->Exclude(vsAllChildrenHidden);
  }
  // The new node is the last child only until the sort below, which may move it, so the pointer is
  // taken here.
  PArborixNode result = Parent->LastChild;
  if (UserData) {
    if (NodeDataSize_ < 8) throw EArborixTreeError(kNoUserDataSpace);
    void* data = GetNodeData(result);
    *static_cast<void**>(data) = UserData;
    result->Include(vsOnFreeNodeCallRequired);
  }
  if (!CacheEditableInPlace()) InvalidateCache();
  if (UpdateCount_ == 0) {
    ValidateCache();
    // A structure change left pending while the counter was raised is reported now, after the user
    // data has been stored.
    if (HasState(tsStructureChangePending))
      StructureChange(Parent == RootNode_ ? nullptr : Parent, crChildAdded);
    if (AutoSortActive()) Sort(Parent, Header_->SortColumn(), Header_->SortDirection(), true);
    InvalidateToBottom(Parent);
    if (HandleAllocated()) UpdateVerticalScrollBar(true);
  }
  return result;
}

void TArborixBaseTree::InitNode(PArborixNode Node) {
  TArborixNodeInitStates initStates;
  // A node that is already initialised is flagged as a repeat and leaves the counter alone.
  // UninitializedNodes_ drops only on the first initialisation, which ValidateChildren depends on
  // to find where to start.
  if (Node->Has(vsInitialized))
    initStates.Include(ivsReInit);
  else if (UninitializedNodes_ > 0)
    --UninitializedNodes_;
  const bool wasFiltered = Node->Has(vsFiltered);
  // The flag is set before DoInitNode runs, so a call from there that tests vsInitialized does not
  // start initialising the same node again.
  Node->Include(vsInitialized);
  DoInitNode(Node->Parent == RootNode_ ? nullptr : Node->Parent, Node, initStates);
  if (initStates.Contains(ivsDisabled)) Node->Include(vsDisabled);
  if (initStates.Contains(ivsHasChildren)) Node->Include(vsHasChildren);
  if (initStates.Contains(ivsSelected)) {
    PArborixNode single[1] = {Node};
    DoAddToSelectionArray(single, 1, false);
  }
  if (initStates.Contains(ivsMultiline)) Node->Include(vsMultiline);
  if (initStates.Contains(ivsFiltered)) {
    Node->Include(vsFiltered);
    // The height and the visible row are taken away only when the node was not filtered before.
    // Without wasFiltered, initialising a filtered node of height 18 a second time would subtract
    // 18 from the totals twice.
    if (!TreeOptions_->PaintOptions().Contains(toShowFilteredNodes) && !wasFiltered) {
      BeginNodeChange();
      AdjustTotalHeight(Node, -static_cast<int32_t>(Node->NodeHeight), true);
      if (FullyVisible(Node)) VisibleCount_.fetch_sub(1, std::memory_order_relaxed);
      InvalidateCache();
      UpdateScrollBars(true);
    }
  }
  if (Node->Has(vsExpanded) != initStates.Contains(ivsExpanded)) {
    if (initStates.Contains(ivsExpanded))
      ToggleNode(Node);
    else if (Node->Has(vsHasChildren))
      InitChildren(Node);
  }
}

void TArborixBaseTree::InitChildren(PArborixNode Node) {
  // The root is left out: its children are set through SetChildCount, not asked for here.
  if (!Node || Node == RootNode_ || !Node->Has(vsHasChildren)) return;
  uint32_t count = Node->ChildCount;
  // The count goes in as the present number of children and may be changed by the call; a false
  // result leaves the children as they are. With 3 children, an answer of 5 appends two and an
  // answer of 1 deletes the last two.
  if (DoInitChildren(Node, count)) {
    SetChildCount(Node, count);
    // SetChildCount with 0 leaves vsHasChildren set, so it is cleared here. Otherwise
    // ValidateChildren would ask for the children again each time it met this node.
    if (count == 0) Node->Exclude(vsHasChildren);
  }
}

void TArborixBaseTree::ReinitNode(PArborixNode Node, bool Recursive) {
  if (!Node || Node == RootNode_) {
    if (Recursive) ReinitChildren(Node, true);
    return;
  }
  // vsInitialized stays set, so InitNode treats this as a repeat and does not count the node
  // twice. Clearing vsHeightMeasured drops the claim that the present height is a measured one.
  Node->Exclude(vsChecking);
  Node->Exclude(vsDeleting);
  Node->Exclude(vsHeightMeasured);
  InitNode(Node);
  if (Recursive) ReinitChildren(Node, true);
}

void TArborixBaseTree::ReinitChildren(PArborixNode Node, bool Recursive) {
  if (!Node) Node = RootNode_;
  InitChildren(Node);
  for (PArborixNode run = Node->FirstChild; run;) {
    // The next sibling is read first, so the walk does not depend on the links of a node whose
    // initialisation has just run.
    PArborixNode next = run->NextSibling;
    ReinitNode(run, Recursive);
    run = next;
  }
}

void TArborixBaseTree::ResetNode(PArborixNode Node) {
  if (!Node || Node == RootNode_) {
    Clear();
    return;
  }
  DoResetNode(Node);
  DeleteChildren(Node, false);
  // This balances the decrement in InitNode, which will run again for this node once vsInitialized
  // is cleared below. A node that was never initialised is still in the count and must not be
  // added again.
  if (Node->Has(vsInitialized)) ++UninitializedNodes_;
  for (TArborixNodeState s :
       {vsInitialized, vsChecking, vsDeleting, vsExpanded, vsHasChildren, vsHeightMeasured})
    Node->Exclude(s);
  InvalidateNode(Node);
}

void TArborixBaseTree::ValidateNode(PArborixNode Node, bool Recursive) {
  // The root is never initialised itself: without Recursive there is nothing to do for it.
  if (!Node) Node = RootNode_;
  if (Node != RootNode_ && !Node->Has(vsInitialized)) InitNode(Node);
  if (Recursive) {
    if (Node->Has(vsHasChildren) && Node->ChildCount == 0) InitChildren(Node);
    for (PArborixNode c = Node->FirstChild; c; c = c->NextSibling) ValidateNode(c, true);
  }
}

void TArborixBaseTree::ValidateChildren(PArborixNode Node, bool Recursive) {
  if (!Node) Node = RootNode_;
  if (Node->Has(vsHasChildren) && Node->ChildCount == 0) InitChildren(Node);
  if (Recursive) {
    for (PArborixNode c = Node->FirstChild; c; c = c->NextSibling) ValidateNode(c, true);
    return;
  }
  // Every sort with initialisation passes here. When the tree's only nodes that may need it are the last
  // children (rows just appended, or none at all), the loop starts at them instead of walking the list.
  PArborixNode from = Node->LastChild;
  // Walks back from the end over uninitialised children until as many are found as the whole tree
  // has. With UninitializedNodes_ at 2 and the last two children uninitialised, trailing reaches 2
  // and the loop below starts at the first of them. With 0 it starts past the last child and does
  // nothing.
  uint64_t trailing = 0;
  while (from && trailing < UninitializedNodes_ && !from->Has(vsInitialized)) {
    ++trailing;
    from = from->PrevSibling;
  }
  // If the counts differ, some uninitialised nodes are elsewhere, perhaps earlier in this list, so
  // the full list is walked. A null from with equal counts means that the walk back covered all
  // the children, and the start is again FirstChild.
  from = trailing == UninitializedNodes_ ? (from ? from->NextSibling : Node->FirstChild) : Node->FirstChild;
  for (PArborixNode c = from; c; c = c->NextSibling)
    if (!c->Has(vsInitialized)) InitNode(c);
}

void TArborixBaseTree::DeleteNode(PArborixNode Node, bool Reindex) {
  if (!Node || Node == RootNode_ || TreeOptions_->MiscOptions().Contains(toReadOnly)) return;
  PArborixNode parent = Node->Parent;
  // While DeleteChildren empties the parent, vsClearing is set on it. The steps that concern the
  // parent, such as reports, cache handling and the hidden-children flag, are then skipped for the
  // single child and left to DeleteChildren.
  const bool parentClearing = parent->Has(vsClearing);
  if (!parentClearing) StructureChange(parent == RootNode_ ? nullptr : parent, crChildDeleted);
  const int32_t oldX = EffectiveOffsetX_, oldY = OffsetY_;
  if (Node->Has(vsSelected)) {
    if (UpdateCount_ > 0) {
      InternalRemoveFromSelection(Node);
    } else {
      // tsSynchMode is set around the removal and cleared afterwards only if it was not already
      // set, so a caller that had it on keeps it.
      const bool synch = HasState(tsSynchMode);
      DoStateChange({tsSynchMode});
      RemoveFromSelection(Node);
      if (!synch) DoStateChange({}, {tsSynchMode});
      InvalidateToBottom(parent);
    }
  } else {
    InvalidateToBottom(parent);
  }
  if (HasState(tsHint)) {
    CancelAppHint();
    DoStateChange({}, {tsHint});
  }
  // A single row deleted outside an update leaves the position cache in place.
  const bool cacheInPlace = !parentClearing && UpdateCount_ == 0 && Reindex && CacheEditableInPlace() &&
                            !(Node->Has(vsExpanded) && Node->ChildCount > 0);
  // The cache is told while the node is still linked in its place with its height intact; after
  // the disconnect below its position could no longer be found from the tree.
  if (cacheInPlace)
    CacheRowRemoved(Node);
  else if (!parentClearing)
    InterruptValidation();
  // Children go first, which brings the node's totals down to its own share. For a node with four
  // descendants TotalCount falls from 5 to 1 here, and the disconnect then subtracts the remaining
  // 1 from the parent. The node is freed last, so nothing below may use it.
  DeleteChildren(Node, false);
  InternalDisconnectNode(Node, false, Reindex);
  DoFreeNode(Node);
  if (!parentClearing) {
    DetermineHiddenChildrenFlag(parent);
    if (!CacheEditableInPlace()) InvalidateCache();
    if (UpdateCount_ == 0) {
      ValidateCache();
      UpdateScrollBars(true);
      if (oldX != EffectiveOffsetX_ || oldY != OffsetY_) Invalidate();
    }
  }
}

void TArborixBaseTree::DeleteChildren(PArborixNode Node, bool ResetHasChildren) {
  if (!Node || Node->ChildCount == 0 || TreeOptions_->MiscOptions().Contains(toReadOnly)) {
    if (Node && ResetHasChildren) Node->Exclude(vsHasChildren);
    return;
  }
  bool scrolled;
  {
    // The guard keeps the nested DeleteNode calls from validating the cache and updating scroll
    // bars one by one. Its scope ends before the test of UpdateCount_ below, which then sees the
    // caller's level again.
    TUpdateCountGuard guard(UpdateCount_);
    InterruptValidation();
    const int32_t oldX = EffectiveOffsetX_, oldY = OffsetY_;
    // Taken before the loop because vsExpanded is cleared afterwards. Each child deducts its own
    // row here, and deeper rows are deducted by the nested calls while their parents still count
    // as expanded.
    const bool parentVisible = Node == RootNode_ || (FullyVisible(Node) && Node->Has(vsExpanded));
    Node->Include(vsClearing);
    PArborixNode run = Node->LastChild;
    while (run) {
      if (parentVisible && IsEffectivelyVisible(run)) VisibleCount_.fetch_sub(1, std::memory_order_relaxed);
      // With vsDeleting set, InternalDisconnectNode returns before touching links, counts or
      // totals. That saves adjusting the ancestors for each child; this method sets the final
      // values once after the loop.
      run->Include(vsDeleting);
      PArborixNode prev = run->PrevSibling;
      if (prev) prev->NextSibling = nullptr;
      // Descendants of an invisible branch were never counted; their subtree goes as a whole.
      DeleteNode(run, true);
      run = prev;
    }
    Node->Exclude(vsClearing);
    if (ResetHasChildren) Node->Exclude(vsHasChildren);
    if (Node != RootNode_) Node->Exclude(vsExpanded);
    Node->ChildCount = 0;
    // The root has no ancestors to adjust, and a node being deleted leaves its ancestors' totals
    // to the call that is clearing its parent, so both get their values directly. Any other node
    // goes through the adjusting methods, given here the new value rather than a difference.
    if (Node == RootNode_ || Node->Has(vsDeleting)) {
      Node->TotalCount = 1;
      Node->TotalHeight = DefaultNodeHeight_ + NodeHeight(Node);
      if (Node == RootNode_) Node->TotalHeight = DefaultNodeHeight_;
    } else {
      AdjustTotalHeight(Node, IsEffectivelyFiltered(Node) ? 0 : static_cast<int32_t>(NodeHeight(Node)),
                        false);
      AdjustTotalCount(Node, 1, false);
    }
    Node->FirstChild = Node->LastChild = nullptr;
    scrolled = oldX != EffectiveOffsetX_ || oldY != OffsetY_;
  }
  InvalidateCache();
  if (UpdateCount_ == 0) {
    PackSelection();
    ValidateCache();
    UpdateScrollBars(true);
    if (scrolled)
      Invalidate();
    else
      InvalidateToBottom(Node);
  }
  StructureChange(Node, crChildDeleted);
}

void TArborixBaseTree::DeleteSelectedNodes() {
  if (SelectionCount_ <= 0 || TreeOptions_->MiscOptions().Contains(toReadOnly)) return;
  BeginUpdate();
  try {
    std::vector<PArborixNode> nodes = GetSortedSelection(true);
    // Nodes are deleted from the back, and siblings are renumbered only when the preceding entry
    // has another parent. If children 2 and 5 of one parent are selected, 5 goes without
    // renumbering, and deleting 2 then renumbers all that follow it in one pass.
    for (size_t i = nodes.size(); i-- > 1;) DeleteNode(nodes[i], nodes[i]->Parent != nodes[i - 1]->Parent);
    if (!nodes.empty()) DeleteNode(nodes[0], true);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TArborixBaseTree::Clear() {
  if (TreeOptions_->MiscOptions().Contains(toReadOnly) && !Destroying_) return;
  BeginUpdate();
  try {
    InterruptValidation();
    ClearSelection();
    // The stored node pointers are dropped before the nodes are freed, so none of them outlives
    // its node and the disconnecting of a formerly focused node starts no focus change.
    FocusedNode_ = nullptr;
    CurrentHotNode_ = nullptr;
    DropTargetNode_ = nullptr;
    LastChangedNode_ = nullptr;
    RangeAnchor_ = nullptr;
    CheckNode_ = nullptr;
    LastSearchNode_ = nullptr;
    LastHintNode_ = nullptr;
    RowResizeNode_ = nullptr;
    DeleteChildren(RootNode_, true);
    OffsetX_ = 0;
    OffsetY_ = 0;
    EffectiveOffsetX_ = 0;
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TArborixBaseTree::MoveTo(PArborixNode Source, PArborixNode Target, TArborixNodeAttachMode Mode,
                              bool ChildrenOnly) {
  if (Mode == amNoWhere || !Source || Source == RootNode_ || TreeOptions_->MiscOptions().Contains(toReadOnly))
    return;
  // Source and Target may be the same node only in this case: the children move out to stand
  // beside their own parent.
  const bool childrenCase = ChildrenOnly && (Mode == amInsertBefore || Mode == amInsertAfter);
  if (Source == Target && !childrenCase) return;
  bool allowed = Source != Target || childrenCase;
  TArborixBaseTree* targetTree = this;
  if (!Target) {
    Target = RootNode_;
    Mode = amAddChildFirst;
  } else {
    targetTree = TreeFromNode(Target);
  }
  // The root has no siblings, so inserting before or after it becomes adding at the front or the
  // back of its children. InternalConnectNode would otherwise look for the root's parent.
  if (Target == targetTree->RootNode_) {
    if (Mode == amInsertBefore) Mode = amAddChildFirst;
    if (Mode == amInsertAfter) Mode = amAddChildLast;
  }
  // The target's own children are created before anything is attached. Once a moved node raised
  // ChildCount above 0, ValidateChildren would no longer ask for them.
  if (!Target->Has(vsInitialized))
    targetTree->InitNode(Target);
  else if (Target->Has(vsHasChildren) && Target->ChildCount == 0)
    targetTree->InitChildren(Target);
  if (targetTree != this) throw EArborixTreeError(kCrossTreeMove);
  allowed = DoNodeMoving(Source, Target == RootNode_ ? nullptr : Target);
  if (allowed) {
    // Attaching a node below itself would make a loop cut off from the root, so this is checked
    // before any link changes.
    if (Source != Target && HasAsParent(Target, Source)) throw EArborixTreeError(kMoveIntoChild);
    BeginNodeChange();
    if (!ChildrenOnly) {
      InternalDisconnectNode(Source, true, true);
      InternalConnectNode(Source, Target, this, Mode);
      DoNodeMoved(Source);
    } else if (Mode == amAddChildFirst) {
      // Each child is put at the front, so the list is walked from the back: children 1, 2, 3 are
      // attached as 3, 2, 1 and end up as 1, 2, 3. The neighbour is saved first because connecting
      // overwrites the links. Renumbering the source is skipped since all its children leave.
      for (PArborixNode run = Source->LastChild; run;) {
        PArborixNode next = run->PrevSibling;
        InternalDisconnectNode(run, true, false);
        InternalConnectNode(run, Target, this, Mode);
        DoNodeMoved(run);
        run = next;
      }
    } else {
      for (PArborixNode run = Source->FirstChild; run;) {
        PArborixNode next = run->NextSibling;
        InternalDisconnectNode(run, true, false);
        InternalConnectNode(run, Target, this, Mode);
        DoNodeMoved(run);
        if (Mode == amInsertAfter) Target = run;  // keep the children's order after the target
        run = next;
      }
    }
  }
  InvalidateCache();
  if (UpdateCount_ == 0 && allowed) {
    ValidateCache();
    UpdateScrollBars(true);
    Invalidate();
  }
  StructureChange(ChildrenOnly ? nullptr : Source, crNodeMoved);
}

void TArborixBaseTree::InternalConnectNode(PArborixNode Node, PArborixNode Destination,
                                           TArborixBaseTree* Target, TArborixNodeAttachMode Mode) {
  PArborixNode parent = nullptr;
  switch (Mode) {
    case amInsertBefore: {
      parent = Destination->Parent;
      Node->PrevSibling = Destination->PrevSibling;
      Node->NextSibling = Destination;
      Destination->PrevSibling = Node;
      if (Node->PrevSibling)
        Node->PrevSibling->NextSibling = Node;
      else
        parent->FirstChild = Node;
      Node->Parent = parent;
      // The node takes over the destination's index and the rest shift up by one: inserted before
      // index 3, it becomes 3 and the destination 4.
      Node->Index = Destination->Index;
      for (PArborixNode run = Destination; run; run = run->NextSibling) ++run->Index;
      break;
    }
    case amInsertAfter: {
      parent = Destination->Parent;
      Node->NextSibling = Destination->NextSibling;
      Node->PrevSibling = Destination;
      Destination->NextSibling = Node;
      if (Node->NextSibling)
        Node->NextSibling->PrevSibling = Node;
      else
        parent->LastChild = Node;
      Node->Parent = parent;
      Node->Index = Destination->Index;
      // The loop starts at the new node, which was given the destination's index. Inserted after
      // index 3, it goes from 3 to 4 and the node behind it from 4 to 5.
      for (PArborixNode run = Node; run; run = run->NextSibling) ++run->Index;
      break;
    }
    case amAddChildFirst: {
      parent = Destination;
      Node->PrevSibling = nullptr;
      Node->NextSibling = Destination->FirstChild;
      if (Destination->FirstChild)
        Destination->FirstChild->PrevSibling = Node;
      else
        Destination->LastChild = Node;
      Destination->FirstChild = Node;
      Node->Parent = Destination;
      Node->Index = 0;
      for (PArborixNode run = Node->NextSibling; run; run = run->NextSibling) ++run->Index;
      break;
    }
    case amAddChildLast: {
      parent = Destination;
      Node->NextSibling = nullptr;
      Node->PrevSibling = Destination->LastChild;
      if (Destination->LastChild)
        Destination->LastChild->NextSibling = Node;
      else
        Destination->FirstChild = Node;
      Destination->LastChild = Node;
      Node->Parent = Destination;
      Node->Index = Node->PrevSibling ? Node->PrevSibling->Index + 1 : 0;
      break;
    }
    case amNoWhere:
      return;
  }
  ++parent->ChildCount;
  parent->Include(vsHasChildren);
  Target->AdjustTotalCount(parent, static_cast<int32_t>(Node->TotalCount), true);
  // A collapsed parent's total height does not include its children, so nothing is added then. The
  // test matches the one in InternalDisconnectNode, which keeps a move balanced.
  if (parent->Has(vsExpanded) && Node->Has(vsVisible)) {
    Target->AdjustTotalHeight(parent, static_cast<int32_t>(Node->TotalHeight), true);
    if (FullyVisible(Node)) {
      const uint32_t add = CountVisibleChildren(Node) + (IsEffectivelyVisible(Node) ? 1 : 0);
      Target->VisibleCount_.fetch_add(add, std::memory_order_relaxed);
    }
  }
  Node->Exclude(vsChecking);
  Node->Exclude(vsDeleting);
  Node->Exclude(vsClearing);
  if (parent != Target->RootNode_) {
    // One visible child is enough to clear the flag. A hidden child sets it only when it is the
    // sole child; with others present the flag already reflects them.
    if (IsEffectivelyVisible(Node))
      parent->Exclude(vsAllChildrenHidden);
    else if (parent->ChildCount == 1)
      parent->Include(vsAllChildrenHidden);
  }
}

void TArborixBaseTree::InternalDisconnectNode(PArborixNode Node, bool KeepFocus, bool Reindex) {
  if (Node == FocusedNode_ && !KeepFocus) {
    DoFocusNode(nullptr, false);
    DoFocusChanged(FocusedNode_, FocusedColumn_);
  }
  if (Node == RangeAnchor_) ResetRangeAnchor();
  PArborixNode parent = Node->Parent;
  if (parent != RootNode_ && !parent->Has(vsClearing)) {
    // Inside an update the flag is only noted as due, and EndUpdate works it out for all nodes in
    // one pass.
    if (UpdateCount_ > 0)
      DoStateChange({tsUpdateHiddenChildrenNeeded});
    else
      DetermineHiddenChildrenFlag(parent);
  }
  if (Node->Has(vsDeleting)) return;
  Node->Exclude(vsChecking);
  // Whether the node was counted as visible, taken before the parent may collapse below.
  const bool wasFullyVisible = FullyVisible(Node);
  --parent->ChildCount;
  // Like the visibility above, this must be read before the block below clears vsExpanded, or
  // removing the last child would leave its height in the ancestors' totals.
  const bool adjustHeight = parent->Has(vsExpanded) && Node->Has(vsVisible);
  if (parent->ChildCount == 0) {
    parent->Exclude(vsAllChildrenHidden);
    parent->Exclude(vsHasChildren);
    if (parent != RootNode_) parent->Exclude(vsExpanded);
  }
  AdjustTotalCount(parent, -static_cast<int32_t>(Node->TotalCount), true);
  if (adjustHeight) AdjustTotalHeight(parent, -static_cast<int32_t>(Node->TotalHeight), true);
  if (wasFullyVisible) {
    const uint32_t sub = CountVisibleChildren(Node) + (IsEffectivelyVisible(Node) ? 1 : 0);
    VisibleCount_.fetch_sub(sub, std::memory_order_relaxed);
  }
  if (Node->PrevSibling)
    Node->PrevSibling->NextSibling = Node->NextSibling;
  else
    parent->FirstChild = Node->NextSibling;
  if (Node->NextSibling) {
    Node->NextSibling->PrevSibling = Node->PrevSibling;
    // Following siblings move down by one: after removing index 2, the old 3 becomes 2. Without
    // Reindex the indexes keep a gap, so the caller must renumber later or remove the remaining
    // siblings too.
    if (Reindex) {
      uint32_t index = Node->Index;
      for (PArborixNode run = Node->NextSibling; run; run = run->NextSibling) run->Index = index++;
    }
  } else {
    parent->LastChild = Node->PrevSibling;
  }
}

void TArborixBaseTree::BeginUpdate() {
  if (Destroying_) return;
  // The begin event and the update state belong to the bracket that finds the counter at 0; nested
  // ones just raise it and report usUpdate.
  if (UpdateCount_ == 0) {
    DoUpdating(usBegin);
    SetUpdateState(true);
  } else {
    DoUpdating(usUpdate);
  }
  ++UpdateCount_;
  DoStateChange({tsUpdating});
}

void TArborixBaseTree::EndUpdate() {
  // The test keeps an unmatched call from wrapping the unsigned counter around from 0.
  if (UpdateCount_ > 0) --UpdateCount_;
  if (Destroying_) return;
  if (UpdateCount_ == 0 && HasState(tsUpdating)) {
    try {
      if (HasState(tsUpdateHiddenChildrenNeeded)) {
        DetermineHiddenChildrenFlagAllNodes();
        DoStateChange({}, {tsUpdateHiddenChildrenNeeded});
      }
      DoStateChange({}, {tsUpdating});
      PackSelection();
      InvalidateCache();
      ValidateCache();
      if (HandleAllocated()) UpdateScrollBars(false);
      if (HasState(tsStructureChangePending))
        DoStructureChange(LastStructureChangeNode_, LastStructureChangeReason_);
      if (HasState(tsChangePending)) DoChange(LastChangedNode_);
    } catch (...) {
      // When a step fails, the sort and the release of the update state still happen before the
      // exception goes on, so the tree is not left locked in its updating state by that failure.
      if (AutoSortActive()) SortTree(Header_->SortColumn(), Header_->SortDirection(), true);
      SetUpdateState(false);
      if (HandleAllocated()) Invalidate();
      throw;
    }
    // Sorting comes before SetUpdateState(false) and the repaint, so the rows are painted in their
    // final order.
    if (AutoSortActive()) SortTree(Header_->SortColumn(), Header_->SortDirection(), true);
    SetUpdateState(false);
    if (HandleAllocated()) Invalidate();
  }
  if (UpdateCount_ > 0) {
    DoUpdating(usUpdate);
  } else {
    DoUpdating(usEnd);
    EnsureNodeSelected();
  }
}

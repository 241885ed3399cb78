// Events and notifications: the operations that fire the tree's events, delayed change and structure-change
// notification, tree state changes, long operations and popup menus.
#include "treeview/base_tree.h"

#include <algorithm>

// ---- Change notification.

void TArborixBaseTree::NoteChangePending(bool IsStructureChange, PArborixNode Node, TChangeReason Reason) {
  if (IsStructureChange) {
    // A timer that is already running is stopped here, so the caller's SetTimer starts the full
    // delay again and a burst of changes ends in one delayed event.
    if (HasState(tsStructureChangePending))
      StopTimer(StructureChangeTimer);
    else
      DoStateChange({tsStructureChangePending});
    LastStructureChangeNode_ = Node;
    // crIgnore stands for no reason recorded yet. The first real reason is stored as it is, and a
    // second real one turns the record into crAccumulated, even when both are the same. A later
    // crIgnore leaves the record alone.
    if (LastStructureChangeReason_ == crIgnore)
      LastStructureChangeReason_ = Reason;
    else if (Reason != crIgnore)
      LastStructureChangeReason_ = crAccumulated;
  } else {
    if (HasState(tsChangePending))
      StopTimer(ChangeTimer);
    else
      DoStateChange({tsChangePending});
    LastChangedNode_ = Node;
  }
}

// The change is recorded before any test, so inside an update block the pending state and
// LastChangedNode_ stay behind although no event fires and no timer starts.
void TArborixBaseTree::Change(PArborixNode Node) {
  NoteChangePending(false, Node, crIgnore);
  if (UpdateCount_ > 0) return;
  // Without a window handle there is nothing to run a timer on, so the event is then raised at
  // once, as it is with no delay or in synchronous mode.
  if (ChangeDelay == 0 || HasState(tsSynchMode) || !HandleAllocated())
    DoChange(Node);
  else
    Host_->SetTimer(ChangeTimer, ChangeDelay);
}

// The timer is stopped first so that a direct call cannot be followed by a second event from a
// timer still running. While the tree is being destroyed the handler is skipped, but the pending
// record is cleared all the same.
void TArborixBaseTree::DoChange(PArborixNode Node) {
  StopTimer(ChangeTimer);
  if (OnChange && !Destroying_) OnChange(this, Node);
  // Cleared after the handler has returned, so the handler still sees tsChangePending.
  DoStateChange({}, {tsChangePending});
  LastChangedNode_ = nullptr;
}

void TArborixBaseTree::StructureChange(PArborixNode Node, TChangeReason Reason) {
  NoteChangePending(true, Node, Reason);
  if (UpdateCount_ > 0) return;
  if (ChangeDelay == 0 || HasState(tsSynchMode) || !HandleAllocated())
    DoStructureChange(Node, Reason);
  else
    Host_->SetTimer(StructureChangeTimer, ChangeDelay);
}

void TArborixBaseTree::DoStructureChange(PArborixNode Node, TChangeReason Reason) {
  StopTimer(StructureChangeTimer);
  if (OnStructureChange && !Destroying_) OnStructureChange(this, Node, Reason);
  DoStateChange({}, {tsStructureChangePending});
  LastStructureChangeNode_ = nullptr;
  // Back to crIgnore, the value NoteChangePending takes as an empty record; otherwise the next
  // single change would be reported as accumulated.
  LastStructureChangeReason_ = crIgnore;
}

// The event is raised only when the call alters something: a state in Enter that is not yet set,
// or one in Leave that is set. It comes before States_ is written, so a handler still reads the
// old states. A state named in both sets ends up cleared, because Leave is subtracted last.
void TArborixBaseTree::DoStateChange(TArborixTreeStates Enter, TArborixTreeStates Leave) {
  // The lock is held while the handler runs, and a handler may change states itself, so the lock
  // has to be one the same thread can take again.
  std::lock_guard<TReentrantLock> lock(StateLock_);
  if (OnStateChange && !Destroying_ && !((Enter - States_) + (Leave * States_)).Empty())
    OnStateChange(this, Enter, Leave);
  // Computed from States_ as it is after the handler, not from a copy taken before, so state
  // changes made inside the handler are kept.
  States_ = (States_ + Enter) - Leave;
}

void TArborixBaseTree::StopTimer(uint32_t Id) {
  if (HandleAllocated()) Host_->KillTimer(Id);
}

// ---- Long operations.

void TArborixBaseTree::StartLongOperation(TArborixOperationKind Kind) {
  // Operations can nest. Only the outermost start clears the cancel flag, so a cancel requested
  // during an outer operation survives the start of an inner one.
  if (OperationCount_++ == 0) OperationCanceled_ = false;
  if (OnStartOperation) OnStartOperation(this, Kind);
}

void TArborixBaseTree::FinishLongOperation(TArborixOperationKind Kind) {
  // An unmatched finish stops at zero. Going below it would keep the next start from being seen as
  // the outermost one and from clearing the cancel flag. The end event is raised either way.
  if (OperationCount_ > 0) --OperationCount_;
  if (OnEndOperation) OnEndOperation(this, Kind);
}

// ---- Popup menus.

TArborixPopupMenu* TArborixBaseTree::DoGetPopupMenu(PArborixNode Node, TColumnIndex Column, TPoint Position) {
  if (!OnGetPopupMenu) return nullptr;
  TArborixPopupMenu* menu = nullptr;
  bool askParent = true;
  // The node is asked first, then its ancestors in turn, until a handler supplies a menu, sets
  // askParent to false, or the invisible root is reached. Column and Position stay those of the
  // original node. Without a node there is a single call, with NoColumn.
  if (Node) {
    do {
      OnGetPopupMenu(this, Node, Column, Position, askParent, menu);
      Node = Node->Parent;
    } while (!menu && askParent && Node && Node != RootNode_);
  } else {
    OnGetPopupMenu(this, nullptr, NoColumn, Position, askParent, menu);
  }
  return menu;
}

// A menu assigned to the tree answers the question by itself. Otherwise the OnGetPopupMenu handler
// is run just to find out, so it must cope with being called when no menu is about to open.
bool TArborixBaseTree::NodeHasPopupMenu(PArborixNode Node, TColumnIndex Column, TPoint Position) {
  return PopupMenu || DoGetPopupMenu(Node, Column, Position);
}

void TArborixBaseTree::ShowNodePopupMenu(PArborixNode Node, TColumnIndex Column, TPoint Position) {
  TArborixPopupMenu* menu = DoGetPopupMenu(Node, Column, Position);
  if (!menu || !Host_) return;
  // Entered before the menu opens because HintShow refuses hints in this state. This method does
  // not leave the state again.
  DoStateChange({tsPopupMenuShown});
  Host_->PopupMenu(menu, Host_->ClientToScreen(Position));
}

// ---- Event operations.

void TArborixBaseTree::DoInitNode(PArborixNode Parent, PArborixNode Node,
                                  TArborixNodeInitStates& InitStates) {
  if (OnInitNode) OnInitNode(this, Parent, Node, InitStates);
}

// The result tells whether a handler was there to ask, not whether the node has children; the
// number comes back through ChildCount, which keeps the caller's value when there is no handler.
bool TArborixBaseTree::DoInitChildren(PArborixNode Node, uint32_t& ChildCount) {
  if (!OnInitChildren) return false;
  OnInitChildren(this, Node, ChildCount);
  return true;
}

void TArborixBaseTree::DoFreeNode(PArborixNode Node) {
  // Every remembered pointer to the node is dropped before its memory goes. NextNodeToSelect_ has
  // to be among them, because the selection step further down would otherwise select the node
  // being freed.
  if (Node == LastChangedNode_) LastChangedNode_ = nullptr;
  if (Node == CurrentHotNode_) CurrentHotNode_ = nullptr;
  if (Node == DropTargetNode_) DropTargetNode_ = nullptr;
  if (Node == LastStructureChangeNode_) LastStructureChangeNode_ = nullptr;
  if (Node == NextNodeToSelect_) NextNodeToSelect_ = nullptr;
  // The nodes the input code remembers as well: none may outlive the node.
  if (Node == LastSearchNode_) LastSearchNode_ = nullptr;
  if (Node == LastHintNode_) LastHintNode_ = nullptr;
  if (Node == RowResizeNode_) RowResizeNode_ = nullptr;
  if (Node == CheckNode_) CheckNode_ = nullptr;
  if (Node == HintData.Node) HintData.Node = nullptr;
  // With toAlwaysSelectNode the selection moves on before the node is freed, but only if the node
  // is the first selected one. Inside an update block this is left out, as is the
  // EnsureNodeSelected call at the end.
  if (UpdateCount_ == 0 && TreeOptions_->SelectionOptions().Contains(toAlwaysSelectNode)) {
    PArborixNode first = GetFirstSelected();
    if (first == Node) {
      if (NextNodeToSelect_) {
        SetSelected(NextNodeToSelect_, true);
      } else {
        // With no successor chosen, the parent takes over. The invisible root must not be
        // selected, so for a top-level node this yields null and EnsureNodeSelected has to deal
        // with it after the release.
        NextNodeToSelect_ = Node->Parent == RootNode_ ? nullptr : Node->Parent;
        if (NextNodeToSelect_) SetSelected(NextNodeToSelect_, true);
      }
    }
  }
  // A node that was never initialized is freed without an event, unless vsOnFreeNodeCallRequired
  // asks for one. The event comes before FreeNodeBlock since the handler still gets the node;
  // after that call the pointer must not be used.
  if (OnFreeNode && (Node->Has(vsInitialized) || Node->Has(vsOnFreeNodeCallRequired))) OnFreeNode(this, Node);
  FreeNodeBlock(Node);
  if (UpdateCount_ == 0) EnsureNodeSelected();
}

void TArborixBaseTree::DoResetNode(PArborixNode Node) {
  if (OnResetNode) OnResetNode(this, Node);
}

void TArborixBaseTree::DoUpdating(TArborixUpdateState State) {
  if (OnUpdating && !Destroying_) OnUpdating(this, State);
}

// Moving is allowed unless a handler objects, as with expanding and collapsing. DoDragAllowed and
// DoDragOver work the other way round: without a handler they refuse.
bool TArborixBaseTree::DoNodeMoving(PArborixNode Node, PArborixNode Target) {
  bool allowed = true;
  if (OnNodeMoving) OnNodeMoving(this, Node, Target, allowed);
  return allowed;
}

void TArborixBaseTree::DoNodeMoved(PArborixNode Node) {
  if (OnNodeMoved) OnNodeMoved(this, Node);
}

bool TArborixBaseTree::DoExpanding(PArborixNode Node) {
  bool allowed = true;
  if (OnExpanding) OnExpanding(this, Node, allowed);
  return allowed;
}

void TArborixBaseTree::DoExpanded(PArborixNode Node) {
  if (OnExpanded) OnExpanded(this, Node);
}

bool TArborixBaseTree::DoCollapsing(PArborixNode Node) {
  bool allowed = true;
  if (OnCollapsing) OnCollapsing(this, Node, allowed);
  return allowed;
}

void TArborixBaseTree::DoCollapsed(PArborixNode Node) {
  if (OnCollapsed) OnCollapsed(this, Node);
  // ToggleNode calls this after clearing vsExpanded, so a selected node inside the collapsed
  // branch already counts as hidden. The selection then passes to its visible parent, which is
  // selected before the hidden node is deselected. If there is no such parent but the root, the
  // hidden node is still deselected and EnsureNodeSelected picks a replacement.
  if (TreeOptions_->SelectionOptions().Contains(toAlwaysSelectNode)) {
    PArborixNode first = GetFirstSelected();
    if (first && !FullyVisible(first)) {
      PArborixNode visible = GetVisibleParent(first);
      if (visible && visible != RootNode_) SetSelected(visible, true);
      SetSelected(first, false);
    }
    if (SelectionCount_ == 0) EnsureNodeSelected();
  }
}

void TArborixBaseTree::DoAddToSelection(PArborixNode Node) {
  if (OnAddToSelection) OnAddToSelection(this, Node);
}

void TArborixBaseTree::DoRemoveFromSelection(PArborixNode Node) {
  if (OnRemoveFromSelection && !Destroying_) OnRemoveFromSelection(this, Node);
}

void TArborixBaseTree::DoFocusChanged(PArborixNode Node, TColumnIndex Column) {
  if (OnFocusChanged && !Destroying_) OnFocusChanged(this, Node, Column);
}

void TArborixBaseTree::DoChecked(PArborixNode Node) {
  if (OnChecked) OnChecked(this, Node);
}

void TArborixBaseTree::DoScroll(int32_t DeltaX, int32_t DeltaY) {
  if (OnScroll) OnScroll(this, DeltaX, DeltaY);
}

void TArborixBaseTree::DoMeasureItem(TLumoraDrawingCanvas& Canvas, PArborixNode Node, int32_t& NodeHeight) {
  if (OnMeasureItem) OnMeasureItem(this, Canvas, Node, NodeHeight);
}

TArborixImageList* TArborixBaseTree::DoGetImageIndex(PArborixNode Node, TArborixImageKind Kind,
                                                     TColumnIndex Column, bool& Ghosted, int32_t& Index) {
  // OnGetImageIndexEx takes precedence, and OnGetImageIndex is not called when both are set. Only
  // the extended event can name an image list, so with the plain one the result is null.
  TArborixImageList* list = nullptr;
  if (OnGetImageIndexEx)
    OnGetImageIndexEx(this, Node, Kind, Column, Ghosted, Index, list);
  else if (OnGetImageIndex)
    OnGetImageIndex(this, Node, Kind, Column, Ghosted, Index);
  return list;
}

void TArborixBaseTree::DoBeforeCellPaint(TLumoraDrawingCanvas& Canvas, PArborixNode Node, TColumnIndex Column,
                                         TArborixCellPaintMode Mode, const TRect& CellRect,
                                         TRect& ContentRect) {
  if (!OnBeforeCellPaint) return;
  // The control's font is put on the canvas first, so a handler that measures or draws text starts
  // from it and not from whatever the previous cell left there.
  FontToLumora(Canvas, Font_);
  // Asking for a content margin paints nothing, so nothing is invalidated by it either.
  OnBeforeCellPaint(this, Canvas, Node, Column, Mode, CellRect, ContentRect);
}

void TArborixBaseTree::DoAfterCellPaint(TLumoraDrawingCanvas& Canvas, PArborixNode Node, TColumnIndex Column,
                                        const TRect& CellRect) {
  if (OnAfterCellPaint) OnAfterCellPaint(this, Canvas, Node, Column, CellRect);
}

void TArborixBaseTree::DoHotChange(PArborixNode OldNode, PArborixNode NewNode) {
  if (OnHotChange && !Destroying_) OnHotChange(this, OldNode, NewNode);
}

void TArborixBaseTree::DoNodeClick(const THitInfo& HitInfo) {
  if (OnNodeClick) OnNodeClick(this, HitInfo);
}

void TArborixBaseTree::DoNodeDblClick(const THitInfo& HitInfo) {
  if (OnNodeDblClick) OnNodeDblClick(this, HitInfo);
}

int32_t TArborixBaseTree::DoIncrementalSearch(PArborixNode Node, const std::string& Text) {
  int32_t result = 0;
  if (OnIncrementalSearch) OnIncrementalSearch(this, Node, Text, result);
  return result;
}

bool TArborixBaseTree::DoDragOver(void* Source, TShiftState Shift, int32_t State, TPoint Pt, TDropMode Mode) {
  bool accept = false;
  if (OnDragOver) OnDragOver(this, Source, Shift, State, Pt, Mode, accept);
  return accept;
}

void TArborixBaseTree::DoDragDrop(void* Source, TShiftState Shift, TPoint Pt, TDropMode Mode) {
  if (OnDragDrop) OnDragDrop(this, Source, Shift, Pt, Mode);
}

bool TArborixBaseTree::DoDragAllowed(PArborixNode Node, TColumnIndex Column) {
  bool allowed = false;
  if (OnDragAllowed) OnDragAllowed(this, Node, Column, allowed);
  return allowed;
}

void TArborixBaseTree::DoGetCursor(int32_t& Cursor) {
  if (OnGetCursor) OnGetCursor(this, Cursor);
}

// CharCode and Shift are passed by reference, so a handler can replace the key as well as suppress
// its default handling by setting doDefault to false.
bool TArborixBaseTree::DoKeyAction(uint16_t& CharCode, TShiftState& Shift) {
  bool doDefault = true;
  if (OnKeyAction) OnKeyAction(this, CharCode, Shift, doDefault);
  return doDefault;
}

bool TArborixBaseTree::RowSplitterAllowed(TPoint P, PArborixNode Node, TColumnIndex Column) {
  // This is only the default: resizing is on, the node is a real one and the column is a valid
  // fixed one. The validity test must come before the column is indexed. The handler may overrule
  // the result in both directions, and it is also called when Node is null.
  bool allowed = TreeOptions_->MiscOptions().Contains(toNodeHeightResize) && Node && Node != RootNode_ &&
                 Column > NoColumn && Header_->Columns().IsValidColumn(Column) &&
                 Header_->Columns()[Column]->Options().Contains(coFixed);
  if (OnCanSplitterResizeNode) OnCanSplitterResizeNode(this, P, Node, Column, allowed);
  return allowed;
}

TPoint TArborixBaseTree::GetCellContentMargin(PArborixNode Node, TColumnIndex Column,
                                              TArborixCellContentMarginType MarginType,
                                              TLumoraDrawingCanvas* Canvas) {
  // The margin is measured by letting the paint handler adjust a content rectangle that starts out
  // equal to the cell; what it takes off each side is the margin. Without a handler there is none.
  if (!OnBeforeCellPaint) return TPoint{};
  if (!Canvas) Canvas = DrawingCanvas_.get();
  const TRect cell = GetDisplayRect(Node, Column, true);
  TRect content = cell;
  DoBeforeCellPaint(*Canvas, Node, Column, cpmGetContentMargin, cell, content);
  // For a cell of 100 by 20 at the origin whose content becomes 4..98 across and 1..20 down, the
  // top left margin is (4, 1), the bottom right one (2, 0), and the default case gives their sum,
  // (6, 1).
  switch (MarginType) {
    case MarginTopLeft:
      return TPoint{content.Left - cell.Left, content.Top - cell.Top};
    case MarginBottomRight:
      return TPoint{cell.Right - content.Right, cell.Bottom - content.Bottom};
    default:
      return TPoint{(content.Left - cell.Left) + (cell.Right - content.Right),
                    (content.Top - cell.Top) + (cell.Bottom - content.Bottom)};
  }
}

void TArborixBaseTree::DoDrawHint(TLumoraDrawingCanvas& HintCanvas, PArborixNode Node, const TRect& R,
                                  TColumnIndex Column) {
  if (OnDrawHint) OnDrawHint(this, HintCanvas, Node, R, Column);
}

void TArborixBaseTree::DoColumnResize(TColumnIndex Column) {
  if (Loading_ || !HandleAllocated()) return;
  // A multiline node's height depends on the column width, so its measured mark is removed and the
  // height is worked out anew. The NoInit walk keeps a resize from initializing nodes that have
  // not been needed so far.
  for (PArborixNode n = GetFirstNoInit(); n; n = GetNextNoInit(n))
    if (n->Has(vsInitialized) && n->Has(vsMultiline)) n->Exclude(vsHeightMeasured);
  UpdateHorizontalScrollBar(true);
  TArborixColumns& cols = Header_->Columns();
  if (cols.IsValidColumn(Column)) {
    TRect r = Host_->ClientArea();
    // Normally just the column and what follows it in reading direction is repainted. With
    // spanning, a cell of an earlier column may reach into this one, so the whole client area is
    // invalidated.
    if (!TreeOptions_->AutoOptions().Contains(toAutoSpanColumns)) {
      int32_t left, right;
      cols.GetColumnBounds(Column, left, right);
      if (UseRightToLeftAlignment())
        r.Right = right + GetVisibleClientWidthShift(true);
      else
        r.Left = left;
    }
    Host_->Invalidate(&r);
    Header_->Invalidate(cols[Column]);
  }
  // While the user drags the width, the window is painted at once so that the rows follow the
  // mouse. While widths are being distributed over the columns, both this repaint and the resize
  // event are held back.
  if (Header_->States.ContainsAll({hsWidthTrack}) && !Header_->States.Contains(hsDistributing))
    Host_->UpdateWindow();
  if (!Header_->States.Contains(hsDistributing) && OnColumnResize) OnColumnResize(Header_.get(), Column);
}

void TArborixBaseTree::DoShowScrollBar(TScrollBarKind Bar, bool Show) {
  if (Host_) Host_->ShowScrollBar(Bar, Show);
  if (OnShowScrollBar) OnShowScrollBar(this, Bar, Show);
}

void TArborixBaseTree::DoHeaderClick(const TArborixHeaderHitInfo& HitInfo, bool DblClick) {
  // A double click without an OnHeaderDblClick handler is dropped; it does not fall back to
  // OnHeaderClick.
  if (DblClick) {
    if (OnHeaderDblClick) OnHeaderDblClick(Header_.get(), HitInfo);
  } else if (OnHeaderClick) {
    OnHeaderClick(Header_.get(), HitInfo);
  }
}

void TArborixBaseTree::MainColumnChanged() {}

void TArborixBaseTree::CancelAppHint() {
  if (Host_) Host_->CancelHint();
}

TShiftState TArborixBaseTree::KeyboardShiftState() const {
  TShiftState s;
  // Without a host no key can be queried, and the result is the empty set, as if no modifier were
  // held.
  if (!Host_) return s;
  if (Host_->IsKeyDown(VK_SHIFT)) s.Include(ssShift);
  if (Host_->IsKeyDown(VK_MENU)) s.Include(ssAlt);
  if (Host_->IsKeyDown(VK_CONTROL)) s.Include(ssCtrl);
  if (Host_->IsKeyDown(VK_LWIN)) s.Include(ssMeta);
  return s;
}

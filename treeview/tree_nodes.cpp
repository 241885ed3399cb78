// The tree's life cycle, node storage, per-node queries, counts and heights, and the settings that act on
// nodes.
#include "base/log.h"
#include "render/graphics/engine.h"
#include "treeview/base_tree.h"
#include "treeview/internal/worker_thread.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

// ---- Geometry helpers.

bool IntersectRect(TRect& Dest, const TRect& A, const TRect& B) {
  // Each edge is worked out from the same edge of A and B alone, so Dest may be the same object as
  // either input.
  Dest.Left = std::max(A.Left, B.Left);
  Dest.Top = std::max(A.Top, B.Top);
  Dest.Right = std::min(A.Right, B.Right);
  Dest.Bottom = std::min(A.Bottom, B.Bottom);
  // Rectangles that do not meet come out inverted: 0 to 10 against 20 to 30 gives Left 20 and
  // Right 10. They are zeroed so that no caller goes on with such edges.
  if (IsRectEmpty(Dest)) {
    Dest = TRect{};
    return false;
  }
  return true;
}

// An empty input is left out altogether. Otherwise a zero rectangle joined with one from 50 to 60
// would stretch the result back to the origin.
TRect UnionRect(const TRect& A, const TRect& B) {
  if (IsRectEmpty(A)) return B;
  if (IsRectEmpty(B)) return A;
  return TRect{std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
               std::max(A.Bottom, B.Bottom)};
}

// A rectangle dragged upwards or to the left has its edges swapped; PaintTree passes the selection
// rectangle through here before it draws it.
TRect NormalizeRect(const TRect& R) {
  return TRect{std::min(R.Left, R.Right), std::min(R.Top, R.Bottom), std::max(R.Left, R.Right),
               std::max(R.Top, R.Bottom)};
}

// nearbyint follows the current rounding mode, by default to the nearest value with halves going
// to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundHalfEven(double Value) { return static_cast<int32_t>(std::nearbyint(Value)); }

// The product is formed in 64 bits and halves round away from zero: 13 * 144 / 96 is 19.5 and
// gives 20. A zero denominator gives -1, which callers cannot tell from a real result of -1.
int32_t MulDiv(int32_t Value, int32_t Numerator, int32_t Denominator) {
  if (Denominator == 0) return -1;
  int64_t p = static_cast<int64_t>(Value) * Numerator;
  int64_t d = Denominator;
  // The sign moves to the numerator, because adding half the divisor below rounds correctly only
  // with a positive divisor.
  if (d < 0) {
    p = -p;
    d = -d;
  }
  // Negative values are rounded as positive ones and negated afterwards, since integer division
  // cuts towards zero: -5 / 2 becomes -((5 + 1) / 2) = -3.
  return static_cast<int32_t>(p >= 0 ? (p + d / 2) / d : -((-p + d / 2) / d));
}

// ---- Node blocks.

namespace {
// Rounding up to a multiple of 8 keeps the data areas behind the record aligned; a record of 100
// bytes would take 104.
constexpr uint32_t RecordSize() { return (sizeof(TArborixNode) + 7) & ~7u; }
}  // namespace

// A block holds the record, then the internal areas, then the application's data. GetNodeData
// computes its address from the same order, so the two must change together. A data size still at
// -1 counts as 0.
uint32_t TArborixBaseTree::NodeBlockSize() const {
  return RecordSize() + TotalInternalDataSize_ + static_cast<uint32_t>(std::max(NodeDataSize_, 0));
}

PArborixNode TArborixBaseTree::MakeNewNode() {
  // -1 stands for a size not asked for yet. The first node created settles it for the ones that
  // follow, because the block size has to be the same for all of them.
  if (NodeDataSize_ == -1) {
    int32_t size = 8;
    DoGetNodeDataSize(size);
    // A negative answer ends up as 0 after the next line, so the question is not repeated for each
    // further node.
    NodeDataSize_ = size < 0 ? -1 : size;
    if (NodeDataSize_ < 0) NodeDataSize_ = 0;
  }
  // calloc also clears the internal and application areas behind the record, which the constructor
  // below does not reach.
  void* block = std::calloc(1, NodeBlockSize());
  if (!block) throw std::bad_alloc();
  auto* node = new (block) TArborixNode();
  // The totals include the node itself, so a node without children starts with a count of 1 and
  // with its own height.
  node->TotalCount = 1;
  node->NodeHeight = static_cast<uint16_t>(DefaultNodeHeight_);
  node->TotalHeight = DefaultNodeHeight_;
  node->Include(vsVisible);
  // In the default node alignment this is a percentage, and 50 puts the content in the middle of
  // the row; ComputeRowAnchors reads it as pixels in the other two modes.
  node->Align = 50;
  ++UninitializedNodes_;
  return node;
}

// The block comes from calloc with the node constructed in place, so it needs an explicit
// destructor call and free, not delete. Only a node that was not yet initialised still counts in
// UninitializedNodes_.
void TArborixBaseTree::FreeNodeBlock(PArborixNode Node) {
  if (!Node->Has(vsInitialized) && UninitializedNodes_ > 0) --UninitializedNodes_;
  Node->~TArborixNode();
  std::free(Node);
}

// Creates the root, or enlarges it when OldSize gives its present size. The root gets no
// application data area, which is why GetNodeData returns null for it.
void TArborixBaseTree::InitRootNode(uint32_t OldSize) {
  const uint32_t size = RecordSize() + TotalInternalDataSize_;
  if (!RootNode_) {
    void* block = std::calloc(1, size);
    if (!block) throw std::bad_alloc();
    RootNode_ = new (block) TArborixNode();
  } else {
    // If realloc fails the old block stays valid, and RootNode_ still points to it when the
    // exception leaves.
    void* block = std::realloc(static_cast<void*>(RootNode_), size);
    if (!block) throw std::bad_alloc();
    RootNode_ = static_cast<PArborixNode>(block);
    // realloc leaves the added bytes undefined; clearing them gives a new internal area the same
    // zeros as in a fresh node.
    if (size > OldSize) std::memset(static_cast<uint8_t*>(block) + OldSize, 0, size - OldSize);
    // Children point at the root; the block may have moved.
    for (PArborixNode c = RootNode_->FirstChild; c; c = c->NextSibling) c->Parent = RootNode_;
  }
  // The root's Parent holds the tree object, not a node. Loops that climb must therefore stop at
  // RootNode_ and not follow its Parent. The sibling links to itself are what TreeFromNode
  // recognises the root by.
  RootNode_->Parent = reinterpret_cast<PArborixNode>(this);
  RootNode_->PrevSibling = RootNode_;
  RootNode_->NextSibling = RootNode_;
  RootNode_->SetStates({vsInitialized, vsExpanded, vsHasChildren, vsVisible});
  // When a root that already has children is enlarged, its counts and heights must stay, so they
  // are set for a new root only.
  if (OldSize == 0) {
    RootNode_->TotalCount = 1;
    RootNode_->TotalHeight = DefaultNodeHeight_;
    RootNode_->NodeHeight = static_cast<uint16_t>(DefaultNodeHeight_);
  }
  RootNode_->Align = 50;
}

// Climbs to the node that is its own next sibling, the root, and takes the tree from its Parent.
// The node must be linked into a tree, or the climb has no end to reach.
TArborixBaseTree* TArborixBaseTree::TreeFromNode(PArborixNode Node) {
  if (!Node) return nullptr;
  while (Node->NextSibling != Node) Node = Node->Parent;
  return reinterpret_cast<TArborixBaseTree*>(Node->Parent);
}

namespace {

// The tree's sizes at 96 dots per inch; Scaled gives them at the font's density.
constexpr int32_t kDefaultNodeHeight = 25;
constexpr int32_t kDefaultIndent = 18;
constexpr int32_t kDefaultMargin = 4;  // Margin and TextMargin
constexpr int32_t kDefaultDragWidth = 200;
constexpr int32_t kDefaultDragHeight = 350;

}  // namespace

// ---- Life cycle.

TArborixBaseTree::TArborixBaseTree() {
  PaintBitmap_ = std::make_unique<TLumoraBitmap>();
  MeasureCanvas_ = CreateDefaultCanvas();
  DrawingCanvas_ = std::make_unique<TLumoraDrawingCanvas>();
  DrawingCanvas_->Attach(MeasureCanvas_.get());
  // The cache is built on the canvas of PaintBitmap_, so the bitmap has to be created first.
  ImageCache_ = std::make_unique<TTreeImageCache>(PaintBitmap_->Canvas());
  // These sizes must be in place before AfterConstruction, because InitRootNode copies
  // DefaultNodeHeight_ into the root's own height and total.
  DefaultNodeHeight_ = static_cast<uint32_t>(Scaled(kDefaultNodeHeight));
  Indent_ = static_cast<uint32_t>(Scaled(kDefaultIndent));
  Margin_ = Scaled(kDefaultMargin);
  TextMargin_ = Scaled(kDefaultMargin);
  DragWidth = Scaled(kDefaultDragWidth);
  DragHeight = Scaled(kDefaultDragHeight);
  // The helper objects from here on receive the tree before its root node exists, so their
  // constructors must not reach for nodes.
  ScrollBarOptions_ = std::make_unique<TScrollBarOptions>(this);
  Renderer_ = std::make_unique<TTreeRenderer>(ButtonStyle_);
  Header_ = std::make_unique<TArborixHeader>(this);
  Colors_ = std::make_unique<TArborixColors>(this);
  TreeOptions_ = std::make_unique<TArborixCustomTreeOptions>(this);
  // Paired with ReleaseThreadReference in the destructor.
  TWorkerThread::AddThreadReference();
  AfterConstruction();
}

void TArborixBaseTree::AfterConstruction() {
  if (!RootNode_) InitRootNode();
}

// Exchanges the options object while keeping the current settings. The old object is destroyed by
// the assignment at the end, so references to it must not be kept across this call.
void TArborixBaseTree::ReplaceOptions(std::unique_ptr<TArborixCustomTreeOptions> Options) {
  TArborixCustomTreeOptions* old = TreeOptions_.get();
  if (old) {
    // Copy the sets without reactions: the tree has not changed.
    Options->PaintOptions_ = old->PaintOptions_;
    Options->AnimationOptions_ = old->AnimationOptions_;
    Options->AutoOptions_ = old->AutoOptions_;
    Options->SelectionOptions_ = old->SelectionOptions_;
    Options->MiscOptions_ = old->MiscOptions_;
  }
  TreeOptions_ = std::move(Options);
}

TArborixBaseTree::~TArborixBaseTree() {
  // Set before anything else, so that SetImages, SetStateImages and the image list callbacks no
  // longer ask for a repaint of a tree that is going away.
  Destroying_ = true;
  InterruptValidation();
  TArborixMiscOptions misc = TreeOptions_->MiscOptions();
  // Read-only mode is taken out ahead of Clear, by writing the field directly so that no setter
  // reacts.
  TreeOptions_->MiscOptions_ = misc - toReadOnly;
  TWorkerThread::ReleaseThreadReference(this);
  // A destructor is noexcept by default, so an exception leaving Clear would end the program; it
  // is logged instead.
  try {
    Clear();
  } catch (const std::exception& e) {
    LogError("tree destruction", e.what());
  }
  // The list callbacks capture this tree, so the links are cut while it still exists.
  SetImages(nullptr);
  SetStateImages(nullptr);
  Host_ = nullptr;
  // The cache goes before the bitmap on whose canvas it was built; the bitmap itself lives until
  // the members are destroyed.
  ImageCache_.reset();
  DrawingCanvas_.reset();
  Header_.reset();
  if (RootNode_) FreeNodeBlock(RootNode_);
  RootNode_ = nullptr;
}

void TArborixBaseTree::SetHost(TArborixHost* Host) {
  if (Host_ == Host) return;
  // Validation and the two timers stop while Host_ still refers to the old window.
  if (Host_) {
    // The window goes away.
    InterruptValidation();
    StopTimer(ChangeTimer);
    StopTimer(StructureChangeTimer);
  }
  Host_ = Host;
  if (!Host_) return;
  // The first argument lists the states to enter, the second those to leave. This state is entered
  // and left at once.
  DoStateChange({tsWindowCreating});
  DoStateChange({}, {tsWindowCreating});
  if (TreeOptions_->PaintOptions().Contains(toThemeAware))
    DoStateChange({tsUseThemes});
  else
    DoStateChange({}, {tsUseThemes});
  // The density has to be known before AutoScale measures the font and before anything calls
  // Scaled.
  Font_.PixelsPerInch = Host_->PixelsPerInch();
  AutoScale();
  HScrollBarState_ = VScrollBarState_ = 0;
  if (Header_->States.Contains(hsFitPending)) Header_->RescaleHeader();
  if (Header_->Options().Contains(hoAutoResize)) Header_->AdjustAutoSize(-2, true);
  UpdateScrollBars(true);
  UpdateHeaderRect();
}

void TArborixBaseTree::Loaded() {
  // While this flag is set, SetRootNodeCount just notes the wanted count and SetNodeDataSize
  // rebuilds nothing. The rest of the method makes up for what was put off.
  Loading_ = false;
  if (HasState(tsNeedRootCountUpdate)) {
    DoStateChange({}, {tsNeedRootCountUpdate});
    const uint32_t count = RootNode_->ChildCount;
    if (count != 0) {
      const TArborixMiscOptions misc = TreeOptions_->MiscOptions();
      // Read-only mode is lifted while the nodes are created and put back on both ways out, after
      // success and after an exception.
      TreeOptions_->MiscOptions_ = misc - toReadOnly;
      // Until now the field held a wish, not a fact: with 5 left in it, the root would claim five
      // children for which no nodes exist.
      RootNode_->ChildCount = 0;
      BeginUpdate();
      try {
        SetChildCount(RootNode_, count);
      } catch (...) {
        EndUpdate();
        TreeOptions_->MiscOptions_ = misc;
        throw;
      }
      EndUpdate();
      TreeOptions_->MiscOptions_ = misc;
    }
  }
  const int32_t count = Header_->Columns().Count();
  // With three columns a main column of 7 becomes 2 and one of -1 becomes 0; without columns there
  // is none.
  if (count > 0)
    Header_->MainColumn_ = std::clamp(Header_->MainColumn_, 0, count - 1);
  else
    Header_->MainColumn_ = NoColumn;
  Header_->Columns().FixPositions();
  if (TreeOptions_->AutoOptions().Contains(toAutoBidiColumnOrdering))
    Header_->Columns().ReorderForReadingOrder(UseRightToLeftAlignment());
  if (Header_->States.Contains(hsFitPending))
    Header_->RescaleHeader();
  else
    Header_->RecalculateHeader();
}

void TArborixBaseTree::Assign(const TArborixBaseTree& Source) {
  if (TreeOptions_->MiscOptions().Contains(toReadOnly)) return;
  AutoScrollDelay = Source.AutoScrollDelay;
  AutoScrollInterval = Source.AutoScrollInterval;
  SetBiDiMode(Source.BiDiMode_);
  ChangeDelay = Source.ChangeDelay;
  SetCheckImageKind(Source.CheckImageKind_);
  SetColor(Source.Color_);
  Colors_->Assign(*Source.Colors_);
  SetDefaultNodeHeight(Source.DefaultNodeHeight_);
  DefaultPasteMode = Source.DefaultPasteMode;
  DragMode = Source.DragMode;
  SetFont(Source.Font_);
  Header_->Assign(*Source.Header_);
  HintMode = Source.HintMode;
  HotCursor = Source.HotCursor;
  SetImages(Source.Images_);
  SetIndent(Source.Indent_);
  SetMargin(Source.Margin_);
  SetNodeAlignment(Source.NodeAlignment_);
  // Outside loading, a different size clears the tree and creates its top-level nodes again, so it
  // is set before the root count.
  SetNodeDataSize(Source.NodeDataSize_);
  Source.TreeOptions_->AssignTo(*TreeOptions_);
  PopupMenu = Source.PopupMenu;
  // Only the number of top-level nodes is taken over; neither deeper levels nor the application's
  // node data are copied.
  SetRootNodeCount(Source.RootNode_->ChildCount);
  ScrollBarOptions_->Assign(*Source.ScrollBarOptions_);
  ShowHint = Source.ShowHint;
  SetStateImages(Source.StateImages_);
  SetSelectionCurveRadius(Source.SelectionCurveRadius_);
  SelectionBlendFactor = Source.SelectionBlendFactor;
  SetEmptyListMessage(Source.EmptyListMessage_);
  SetImagesWidth(Source.ImagesWidth_);
  SetStateImagesWidth(Source.StateImagesWidth_);
}

// Converts a size given for 96 dots per inch: 25 becomes 31 at 120 and 38 at 144.
int32_t TArborixBaseTree::Scaled(int32_t Value) const { return MulDiv(Value, Font_.PixelsPerInch, 96); }

// ---- Node storage and queries.

void* TArborixBaseTree::GetNodeData(PArborixNode Node) {
  // Also null while the size is still -1, that is before the first node has been created.
  if (NodeDataSize_ <= 0 || !Node || Node == RootNode_) return nullptr;
  // Read far more often than first touched (every comparison of a sort reads two): no write once set.
  if (!Node->Has(vsOnFreeNodeCallRequired)) Node->Include(vsOnFreeNodeCallRequired);
  return reinterpret_cast<uint8_t*>(Node) + RecordSize() + TotalInternalDataSize_;
}

// Returns the offset of the new area within a node block. Only the root's block is enlarged, so
// areas must be reserved before other nodes exist. Reserving 12 and then 4 bytes gives offsets 16
// bytes apart, since sizes are rounded up to 8.
uint32_t TArborixBaseTree::AllocateInternalDataArea(uint32_t Size) {
  const uint32_t result = RecordSize() + TotalInternalDataSize_;
  const uint32_t oldSize = RecordSize() + TotalInternalDataSize_;
  TotalInternalDataSize_ += (Size + 7) & ~7u;
  InitRootNode(oldSize);
  return result;
}

// Without a handler a node gets 8 bytes. The handler's answer goes back as it is; MakeNewNode
// deals with a negative one.
void TArborixBaseTree::DoGetNodeDataSize(int32_t& Size) {
  Size = 8;
  if (OnGetNodeDataSize) OnGetNodeDataSize(this, Size);
}

uint32_t TArborixBaseTree::ChildCount(PArborixNode Node) const {
  return (Node ? Node : RootNode_)->ChildCount;
}

// The flag is read after the node has been initialised, so this query can change the tree, unlike
// FullyVisible, which takes the flags as they stand.
bool TArborixBaseTree::IsVisible(PArborixNode Node) {
  if (!Node) Node = RootNode_;
  if (!Node->Has(vsInitialized)) InitNode(Node);
  return Node->Has(vsVisible);
}

// Tests the ancestors only: each must be visible and expanded. The node's own flag is left to the
// caller.
bool TArborixBaseTree::VisiblePath(PArborixNode Node) const {
  for (PArborixNode p = Node->Parent; p != RootNode_; p = p->Parent)
    if (!p->Has(vsExpanded) || !p->Has(vsVisible)) return false;
  return true;
}

// Filtering plays no part here. SetFiltered depends on that: it asks after setting vsFiltered and
// still needs to know whether the row was showing.
bool TArborixBaseTree::FullyVisible(PArborixNode Node) const {
  if (Node && Node != RootNode_ && Node->Has(vsVisible)) return VisiblePath(Node);
  return Node ? Node->Has(vsVisible) : false;
}

bool TArborixBaseTree::IsEffectivelyFiltered(PArborixNode Node) const {
  return Node && Node->Has(vsFiltered) && !TreeOptions_->PaintOptions().Contains(toShowFilteredNodes);
}

bool TArborixBaseTree::IsEffectivelyVisible(PArborixNode Node) const {
  return Node && Node->Has(vsVisible) && !IsEffectivelyFiltered(Node);
}

bool TArborixBaseTree::HasFilteredNodes() {
  for (PArborixNode n = GetFirst(); n; n = GetNext(n))
    if (n->Has(vsFiltered)) return true;
  return false;
}

bool TArborixBaseTree::HasChildren(PArborixNode Node) const {
  return (Node ? Node : RootNode_)->Has(vsHasChildren);
}

void TArborixBaseTree::SetHasChildren(PArborixNode Node, bool Value) {
  if (!Node || Node == RootNode_) return;
  // The flag may be set on a node without child nodes, as a promise of children to come; clearing
  // vsAllChildrenHidden then lets the expand button appear even with toAutoHideButtons.
  if (Value) {
    Node->Include(vsHasChildren);
    Node->Exclude(vsAllChildrenHidden);
  } else {
    Node->Exclude(vsHasChildren);
    if (Node->ChildCount == 0) Node->Include(vsAllChildrenHidden);
  }
  InvalidateNode(Node);
}

void TArborixBaseTree::SetDisabled(PArborixNode Node, bool Value) {
  if (!Node || Node == RootNode_ || Node->Has(vsDisabled) == Value) return;
  Node->Set(vsDisabled, Value);
  InvalidateNode(Node);
}

void TArborixBaseTree::SetMultiLine(PArborixNode Node, bool Value) {
  if (!Node || Node == RootNode_ || Node->Has(vsMultiline) == Value) return;
  Node->Set(vsMultiline, Value);
  // Text on several lines needs another height, so the next MeasureItemHeight has to measure the
  // row again.
  Node->Exclude(vsHeightMeasured);
  InvalidateNode(Node);
}

void TArborixBaseTree::SetCheckType(PArborixNode Node, TCheckType Value) {
  if (!Node || Node == RootNode_ || Node->CheckType == Value) return;
  Node->CheckType = Value;
  InvalidateNode(Node);
}

void TArborixBaseTree::SetExpanded(PArborixNode Node, bool Value) {
  if (Node && Node != RootNode_ && Node->Has(vsExpanded) != Value) ToggleNode(Node);
}

uint32_t TArborixBaseTree::NodeHeight(PArborixNode Node) {
  if (!Node || Node == RootNode_) return 0;
  // A node being deleted is neither initialised nor measured; its stored height is returned as it
  // is.
  if (TreeOptions_->MiscOptions().Contains(toVariableNodeHeight) && !Node->Has(vsDeleting)) {
    if (!Node->Has(vsInitialized)) InitNode(Node);
    MeasureItemHeight(*DrawingCanvas_, Node);
  }
  return Node->NodeHeight;
}

// The root stays internal: callers get null as the parent of a top-level node.
PArborixNode TArborixBaseTree::NodeParent(PArborixNode Node) const {
  if (!Node || Node == RootNode_ || Node->Parent == RootNode_) return nullptr;
  return Node->Parent;
}

uint32_t TArborixBaseTree::GetNodeLevel(PArborixNode Node) const {
  uint32_t level = 0;
  if (!Node || Node == RootNode_) return 0;
  for (PArborixNode p = Node->Parent; p != RootNode_; p = p->Parent) ++level;
  return level;
}

// The climb ends before the root, so passing the root as PotentialParent gives false, as does
// passing the node itself.
bool TArborixBaseTree::HasAsParent(PArborixNode Node, PArborixNode PotentialParent) const {
  if (!Node || !PotentialParent || Node == PotentialParent || Node == RootNode_) return false;
  for (PArborixNode p = Node->Parent; p != RootNode_; p = p->Parent)
    if (p == PotentialParent) return true;
  return false;
}

uint32_t TArborixBaseTree::CountVisibleChildren(PArborixNode Node) const {
  uint32_t result = 0;
  if (!Node->Has(vsExpanded)) return 0;
  for (PArborixNode c = Node->FirstChild; c; c = c->NextSibling) {
    // A hidden node takes its whole subtree with it, but a filtered one loses just its own row. A
    // visible child beside a filtered, expanded one with three visible children gives 1 + 3 = 4.
    if (!c->Has(vsVisible)) continue;
    result += CountVisibleChildren(c);
    if (IsEffectivelyVisible(c)) ++result;
  }
  return result;
}

void TArborixBaseTree::DetermineHiddenChildrenFlag(PArborixNode Node) {
  if (!Node || Node == RootNode_) return;
  if (Node->ChildCount == 0) {
    // Without child nodes the flag follows vsHasChildren: if children are promised, they must not
    // count as hidden yet.
    Node->Set(vsAllChildrenHidden, !Node->Has(vsHasChildren));
    return;
  }
  bool anyVisible = false;
  for (PArborixNode c = Node->FirstChild; c && !anyVisible; c = c->NextSibling)
    anyVisible = IsEffectivelyVisible(c);
  Node->Set(vsAllChildrenHidden, !anyVisible);
}

void TArborixBaseTree::DetermineHiddenChildrenFlagAllNodes() {
  // The walk must not initialise nodes, since only flags are recomputed.
  for (PArborixNode n = GetFirstNoInit(); n; n = GetNextNoInit(n)) DetermineHiddenChildrenFlag(n);
}

// ---- Counts and heights.

void TArborixBaseTree::AdjustTotalCount(PArborixNode Node, int32_t Value, bool Relative) {
  // An absolute value is turned into a difference, in 64 bits because the stored total is unsigned
  // and the change may be negative.
  const int64_t difference = Relative ? Value : static_cast<int64_t>(Value) - Node->TotalCount;
  if (difference == 0) return;
  // Counts go up through every ancestor to the root, whether expanded or not, unlike the heights
  // below.
  for (PArborixNode run = Node;; run = run->Parent) {
    run->TotalCount = static_cast<uint32_t>(run->TotalCount + difference);
    if (run == RootNode_) break;
  }
}

void TArborixBaseTree::AdjustTotalHeight(PArborixNode Node, int32_t Value, bool Relative) {
  const int64_t difference = Relative ? Value : static_cast<int64_t>(Value) - Node->TotalHeight;
  if (difference != 0) {
    for (PArborixNode run = Node;; run = run->Parent) {
      run->TotalHeight = static_cast<uint32_t>(run->TotalHeight + difference);
      // The change stops where the subtree is not shown. If a child of a collapsed node grows from
      // 25 to 40, its own total rises by 15 and the parent's stays as it is until it is expanded.
      if (!run->Has(vsVisible) || run == RootNode_ || !run->Parent->Has(vsExpanded)) break;
    }
  }
  UpdateVerticalRange();
}

// Stores the height alone; the caller is responsible for the totals.
void TArborixBaseTree::SetNodeHeightQuietly(PArborixNode Node, uint32_t Height) {
  Node->NodeHeight = static_cast<uint16_t>(std::min<uint32_t>(Height, 0xFFFF));
}

void TArborixBaseTree::SetNodeHeight(PArborixNode Node, uint32_t Value) {
  // Heights beyond the record's 16 bits are clamped rather than wrapped.
  Value = std::min<uint32_t>(Value, 0xFFFF);
  if (!Node || Node == RootNode_ || Node->NodeHeight == Value ||
      TreeOptions_->MiscOptions().Contains(toReadOnly))
    return;
  BeginNodeChange();
  const int32_t difference = static_cast<int32_t>(Value) - Node->NodeHeight;
  Node->NodeHeight = static_cast<uint16_t>(Value);
  // The height of a filtered node is not part of the totals, so there is nothing to pass on.
  // SetFiltered adds the height when the filter is lifted.
  if (IsEffectivelyFiltered(Node)) return;
  AdjustTotalHeight(Node, difference, true);
  InvalidateCache();
  if (HasState(tsValidating) || !FullyVisible(Node)) return;
  // MeasureItemHeight gets here in the middle of a paint, where no further repaint may be started;
  // an update block leaves the screen to its end.
  if (IsEffectivelyFiltered(Node) || UpdateCount_ > 0 || HasState(tsPainting) || HasState(tsSizing)) return;
  ValidateCache();
  InvalidateToBottom(Node);
  UpdateScrollBars(true);
}

void TArborixBaseTree::SetFiltered(PArborixNode Node, bool Value) {
  if (!Node || Node == RootNode_) return;
  if (!Node->Has(vsInitialized)) InitNode(Node);
  if (Node->Has(vsFiltered) == Value) return;
  BeginNodeChange();
  bool changed = false;
  const bool showFiltered = TreeOptions_->PaintOptions().Contains(toShowFilteredNodes);
  if (Value) {
    Node->Include(vsFiltered);
    // Only the node's own row leaves the total and the visible count; its children keep theirs.
    // When filtered nodes are shown, neither changes.
    if (!showFiltered) {
      AdjustTotalHeight(Node, -static_cast<int32_t>(NodeHeight(Node)), true);
      if (FullyVisible(Node)) {
        VisibleCount_.fetch_sub(1, std::memory_order_relaxed);
        changed = true;
      }
    }
    // DetermineHiddenChildrenFlag may look through all siblings. In an update block that is noted
    // once for later instead of being repeated for each filtered node.
    if (UpdateCount_ > 0)
      DoStateChange({tsUpdateHiddenChildrenNeeded});
    else
      DetermineHiddenChildrenFlag(Node->Parent);
  } else {
    Node->Exclude(vsFiltered);
    if (!showFiltered) {
      AdjustTotalHeight(Node, static_cast<int32_t>(NodeHeight(Node)), true);
      if (FullyVisible(Node)) {
        VisibleCount_.fetch_add(1, std::memory_order_relaxed);
        changed = true;
      }
    }
    // One visible child settles the parent's flag, so the siblings need no look.
    if (Node->Has(vsVisible)) Node->Parent->Exclude(vsAllChildrenHidden);
  }
  InvalidateCache();
  if (changed && UpdateCount_ == 0) {
    ValidateCache();
    UpdateScrollBars(true);
    Invalidate();
  }
}

void TArborixBaseTree::SetDefaultNodeHeight(uint32_t Value) {
  // 0 asks for the built-in height at the current density.
  if (Value == 0) Value = static_cast<uint32_t>(Scaled(kDefaultNodeHeight));
  if (Value == DefaultNodeHeight_) return;
  const int32_t difference = static_cast<int32_t>(Value) - static_cast<int32_t>(DefaultNodeHeight_);
  // The root's total contains its own height, which follows the default. With four rows of 25 the
  // total is 125, and a new default of 30 makes it 130; the existing rows keep their height.
  RootNode_->TotalHeight = static_cast<uint32_t>(static_cast<int64_t>(RootNode_->TotalHeight) + difference);
  RootNode_->NodeHeight = static_cast<uint16_t>(RootNode_->NodeHeight + difference);
  DefaultNodeHeight_ = Value;
  InvalidateCache();
  if (UpdateCount_ == 0 && HandleAllocated() && !Loading_) {
    ValidateCache();
    UpdateScrollBars(true);
    ScrollIntoView(FocusedNode_, TreeOptions_->SelectionOptions().Contains(toCenterScrollIntoView), true);
    Invalidate();
  }
}

// Heights at 96 dots per inch, which SetDensity scales. The default density gives 24, not the 25 a
// new tree starts with.
int32_t DensityNodeHeight(TArborixDensity Density) {
  switch (Density) {
    case vdCompact:
      return 18;
    case vdExpanded:
      return 30;
    default:
      return 24;
  }
}

void TArborixBaseTree::SetDensity(TArborixDensity Value) {
  if (Value == Density_) return;
  Density_ = Value;
  const uint32_t newHeight = static_cast<uint32_t>(Scaled(DensityNodeHeight(Value)));
  BeginUpdate();
  try {
    BeginNodeChange();
    for (PArborixNode n = GetFirstNoInit(); n; n = GetNextNoInit(n)) {
      if (n->NodeHeight == newHeight) continue;
      // The height is written directly because SetNodeHeight does nothing in a read-only tree; the
      // totals are therefore adjusted here.
      const int32_t difference = static_cast<int32_t>(newHeight) - n->NodeHeight;
      n->NodeHeight = static_cast<uint16_t>(newHeight);
      if (!IsEffectivelyFiltered(n)) AdjustTotalHeight(n, difference, true);
    }
    // The root's old height is still needed to take it out of the total, so this comes before
    // NodeHeight is overwritten.
    RootNode_->TotalHeight = static_cast<uint32_t>(static_cast<int64_t>(RootNode_->TotalHeight) + newHeight -
                                                   RootNode_->NodeHeight);
    RootNode_->NodeHeight = static_cast<uint16_t>(newHeight);
    DefaultNodeHeight_ = newHeight;
    Header_->SetHeight(Header_->Options().Contains(hoGroupView) ? 2 * static_cast<int32_t>(newHeight)
                                                                : static_cast<int32_t>(newHeight));
    InvalidateCache();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TArborixBaseTree::SetNodeDataSize(int32_t Value) {
  // Every negative value means that the size is asked for when the next node is created.
  if (Value < 0) Value = -1;
  if (Value == NodeDataSize_) return;
  NodeDataSize_ = Value;
  if (Loading_) return;
  // The size of a block is fixed once allocated, so all nodes are dropped and the same number of
  // top-level nodes is made anew. The count has to be read before Clear.
  const uint32_t count = RootNode_->ChildCount;
  Clear();
  SetRootNodeCount(count);
}

void TArborixBaseTree::SetRootNodeCount(uint32_t Value) {
  if (Loading_) {
    // No nodes are made during loading. The wanted count waits in the root's ChildCount until
    // Loaded picks it up.
    RootNode_->ChildCount = Value;
    DoStateChange({tsNeedRootCountUpdate});
    return;
  }
  if (RootNode_->ChildCount == Value) return;
  BeginUpdate();
  try {
    InterruptValidation();
    SetChildCount(RootNode_, Value);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TArborixBaseTree::AutoScale() {
  if (!TreeOptions_->AutoOptions().Contains(toAutoChangeScale)) return;
  FontToLumora(*DrawingCanvas_, Font_);
  const auto h = static_cast<uint32_t>(std::ceil(DrawingCanvas_->TextExtent("Tg").Y));
  // The font can only raise the default height; a smaller font leaves it alone.
  if (DefaultNodeHeight_ < h) SetDefaultNodeHeight(h);
}

void TArborixBaseTree::ChangeScale(int32_t Multiplier, int32_t Divisor) {
  if (Multiplier == Divisor || Divisor == 0 || !TreeOptions_->AutoOptions().Contains(toAutoChangeScale))
    return;
  // At least 1, because SetDefaultNodeHeight takes 0 as a request for the built-in height.
  SetDefaultNodeHeight(static_cast<uint32_t>(
      std::max(1, MulDiv(static_cast<int32_t>(DefaultNodeHeight_), Multiplier, Divisor))));
  Header_->ChangeScale(Multiplier, Divisor);
}

void TArborixBaseTree::ScaleForDpi(int32_t NewPixelsPerInch, int32_t OldPixelsPerInch) {
  if (NewPixelsPerInch <= 0 || OldPixelsPerInch <= 0 || NewPixelsPerInch == OldPixelsPerInch) return;
  const double factor = static_cast<double>(NewPixelsPerInch) / OldPixelsPerInch;
  // Halves go to the even neighbour here: 18 at a factor of 1.25 is 22.5 and gives 22, while
  // Scaled would give 23.
  auto scaled = [factor](int32_t Value) { return RoundHalfEven(Value * factor); };
  BeginUpdate();
  try {
    // The font renders at the new density first; from here on Scaled() gives the new density's defaults,
    // and a value that already equals its default there is left alone.
    Font_.PixelsPerInch = NewPixelsPerInch;
    BeginNodeChange();
    if (DefaultNodeHeight_ != static_cast<uint32_t>(Scaled(kDefaultNodeHeight))) {
      const bool variable = TreeOptions_->MiscOptions().Contains(toVariableNodeHeight);
      for (PArborixNode n = GetFirstNoInit(); n; n = GetNextNoInit(n)) {
        // Measured rows measure again at the new density.
        if (variable) n->Exclude(vsHeightMeasured);
        // The clamp keeps the result within the 16 bits of the record.
        const uint32_t height = static_cast<uint32_t>(std::clamp(scaled(n->NodeHeight), 0, 0xFFFF));
        if (height == n->NodeHeight) continue;
        const int32_t difference = static_cast<int32_t>(height) - n->NodeHeight;
        n->NodeHeight = static_cast<uint16_t>(height);
        if (!IsEffectivelyFiltered(n)) AdjustTotalHeight(n, difference, true);
      }
      // The root is not part of the loop; this call moves its own height and total along with the
      // default.
      SetDefaultNodeHeight(
          static_cast<uint32_t>(std::max(1, scaled(static_cast<int32_t>(DefaultNodeHeight_)))));
    }
    if (Indent_ != static_cast<uint32_t>(Scaled(kDefaultIndent)))
      Indent_ = static_cast<uint32_t>(std::max(0, scaled(static_cast<int32_t>(Indent_))));
    if (Margin_ != Scaled(kDefaultMargin)) Margin_ = scaled(Margin_);
    if (TextMargin_ != Scaled(kDefaultMargin)) TextMargin_ = scaled(TextMargin_);
    if (SelectionCurveRadius_ != 0)
      SelectionCurveRadius_ =
          static_cast<uint32_t>(std::max(0, scaled(static_cast<int32_t>(SelectionCurveRadius_))));
    if (DragHeight != Scaled(kDefaultDragHeight)) DragHeight = scaled(DragHeight);
    if (DragWidth != Scaled(kDefaultDragWidth)) DragWidth = scaled(DragWidth);
    // Requested image widths are device pixels here: they follow the density as the images do.
    if (ImagesWidth_ > 0) ImagesWidth_ = scaled(ImagesWidth_);
    if (StateImagesWidth_ > 0) StateImagesWidth_ = scaled(StateImagesWidth_);
    // Images cached for the old density are of no use at the new one.
    if (ImageCache_) ImageCache_->Clear();
    Header_->AutoScale(factor, factor);
    // A header font of its own renders at the new density; one that follows the tree's font takes it.
    if (!Header_->ParentFont()) Header_->Font().PixelsPerInch = NewPixelsPerInch;
    THeaderMessage message;
    message.Kind = hmkParentFontChanged;
    Header_->HandleMessage(message);
    MainColumnChanged();
    InvalidateCache();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  if (HandleAllocated()) {
    UpdateScrollBars(true);
    Invalidate();
  }
}

// ---- Simple published settings.

void TArborixBaseTree::SetAlignment(TAlignment Value) {
  if (Alignment_ == Value) return;
  Alignment_ = Value;
  if (!Loading_) Invalidate();
}

void TArborixBaseTree::SetAnimationDuration(uint32_t Value) {
  AnimationDuration_ = Value;
  // The option follows the duration: 0 switches the animated toggle off, any other value switches
  // it on.
  TArborixAnimationOptions a = TreeOptions_->AnimationOptions();
  TreeOptions_->SetAnimationOptions(Value != 0 ? a + toAnimatedToggle : a - toAnimatedToggle);
}

void TArborixBaseTree::SetBottomSpace(uint32_t Value) {
  if (BottomSpace_ == Value) return;
  BottomSpace_ = Value;
  UpdateVerticalScrollBar(true);
}

void TArborixBaseTree::SetButtonStyle(TArborixButtonStyle Value) {
  ButtonStyle_ = Value;
  // The renderer holds its own copy of the style, which must change together with the tree's.
  Renderer_->ButtonStyle = Value;
  if (HandleAllocated() && !Loading_) Invalidate();
}

void TArborixBaseTree::SetCheckImageKind(TCheckImageKind Value) {
  if (CheckImageKind_ == Value) return;
  CheckImageKind_ = Value;
  if (HandleAllocated() && UpdateCount_ == 0 && !Loading_) Invalidate();
}

void TArborixBaseTree::SetEmptyListMessage(const std::string& Value) {
  if (EmptyListMessage_ == Value) return;
  EmptyListMessage_ = Value;
  Invalidate();
}

void TArborixBaseTree::SetImages(TArborixImageList* Value) {
  if (Images_ == Value) return;
  TArborixImageList::Relink(Images_, ImagesLink_, Value, [this] {
    if (!Destroying_) Invalidate();
  });
  if (!Loading_ && !Destroying_) Invalidate();
}

void TArborixBaseTree::SetStateImages(TArborixImageList* Value) {
  if (StateImages_ == Value) return;
  TArborixImageList::Relink(StateImages_, StateImagesLink_, Value, [this] {
    if (!Destroying_) Invalidate();
  });
  if (HandleAllocated() && !Loading_ && !Destroying_) Invalidate();
}

void TArborixBaseTree::SetImagesWidth(int32_t Value) {
  if (ImagesWidth_ == Value) return;
  ImagesWidth_ = Value;
  Invalidate();
}

void TArborixBaseTree::SetStateImagesWidth(int32_t Value) {
  if (StateImagesWidth_ == Value) return;
  StateImagesWidth_ = Value;
  Invalidate();
}

void TArborixBaseTree::SetLineMode(TArborixLineMode Value) {
  if (LineMode_ == Value) return;
  LineMode_ = Value;
  if (HandleAllocated() && !Loading_) Invalidate();
}

void TArborixBaseTree::SetSelectionCurveRadius(uint32_t Value) {
  if (SelectionCurveRadius_ == Value) return;
  SelectionCurveRadius_ = Value;
  if (HandleAllocated() && !Loading_) Invalidate();
}

void TArborixBaseTree::SetMargin(int32_t Value) {
  if (Margin_ == Value) return;
  Margin_ = Value;
  if (HandleAllocated() && !Loading_) Invalidate();
}

void TArborixBaseTree::SetTextMargin(int32_t Value) {
  if (TextMargin_ == Value) return;
  TextMargin_ = Value;
  if (!Loading_) Invalidate();
}

void TArborixBaseTree::SetNodeAlignment(TArborixNodeAlignment Value) {
  if (NodeAlignment_ == Value) return;
  NodeAlignment_ = Value;
  if (HandleAllocated() && !Loading_) Invalidate();
}

void TArborixBaseTree::SetIndent(uint32_t Value) {
  if (Indent_ == Value) return;
  Indent_ = Value;
  // The indent affects how wide the rows are, so the scroll bars are worked out again, except in
  // an update block or without a window.
  if (!Loading_ && UpdateCount_ == 0 && HandleAllocated()) {
    UpdateScrollBars(true);
    Invalidate();
  }
}

void TArborixBaseTree::SetIncrementalSearch(TArborixIncrementalSearch Value) {
  if (IncrementalSearch_ == Value) return;
  IncrementalSearch_ = Value;
  // Switching the search off also drops the remembered node, so that no pointer to it outlives its
  // use.
  if (Value == isNone) {
    StopTimer(SearchTimer);
    SearchBuffer_.clear();
    LastSearchNode_ = nullptr;
  }
}

void TArborixBaseTree::SetTreeOptions(const TArborixCustomTreeOptions& Value) {
  Value.AssignTo(*TreeOptions_);
}

void TArborixBaseTree::SetColor(TColor Value) {
  if (Color_ == Value) return;
  Color_ = Value;
  if (!Loading_ && HandleAllocated()) Invalidate();
}

void TArborixBaseTree::SetFont(const TArborixFont& Value) {
  if (Font_ == Value) return;
  const int32_t ppi = Font_.PixelsPerInch;
  Font_ = Value;
  // A font without a density of its own keeps the one the tree had, which is why that was read
  // before the assignment.
  if (Font_.PixelsPerInch <= 0) Font_.PixelsPerInch = ppi;
  // The widget library's font-change notification.
  if (!Loading_) {
    AutoScale();
    if (HandleAllocated()) Invalidate();
  }
  THeaderMessage m;
  m.Kind = hmkParentFontChanged;
  Header_->HandleMessage(m);
  MainColumnChanged();
}

void TArborixBaseTree::SetBiDiMode(TBiDiMode Value) {
  if (BiDiMode_ == Value) return;
  // The offset computed next runs from the left edge of the content. With RangeX_ 1000, OffsetX_
  // -100 and a client width of 600 it is 100 from left to right and 300 from right to left.
  BiDiMode_ = Value;
  // The bidi-mode notification.
  if (UseRightToLeftAlignment())
    EffectiveOffsetX_ = std::max(0, static_cast<int32_t>(RangeX_) + OffsetX_ - ClientWidth());
  else
    EffectiveOffsetX_ = std::max(0, -OffsetX_);
  if (TreeOptions_->AutoOptions().Contains(toAutoBidiColumnOrdering))
    Header_->Columns().ReorderForReadingOrder(UseRightToLeftAlignment());
  THeaderMessage m;
  m.Kind = hmkBiDiModeChanged;
  Header_->HandleMessage(m);
  Header_->Invalidate(nullptr);
}

// TArborixBaseTree: the owner-drawn virtual tree and grid control.
//
// The tree holds no object per row: every row is a node block (types.h) with the application's data, and
// the application is asked for a row only when an operation needs it (initialisation on demand). Counts and
// heights are kept exact incrementally (TotalCount, TotalHeight walk up the ancestor chain only), so scroll
// ranges and positions never need a full walk; large trees keep a position cache built by a shared worker
// thread.
//
// Invariants (every operation keeps them):
//   - TotalCount(n) = 1 + the TotalCount of every child; the root's is 1 + the number of nodes.
//   - TotalHeight(n) = own + (n expanded ? Σ TotalHeight(c) over children with vsVisible : 0); own is
//     NodeHeight, or 0 while n is effectively filtered.
//   - VisibleCount = the number of fully and effectively visible nodes.
//   - Selection holds exactly the selected nodes, ascending by handle value (marked entries aside while an
//     update is open; the outermost EndUpdate packs them).
//   - No remembered handle (focus, anchor, hot node, drop target, pending change nodes) outlives its node.
//
// Tree states change only through DoStateChange, under StateLock (a re-entrant lock: state-change handlers
// may change states again). Transitions and the operations that make them:
//   tsUpdating: outermost BeginUpdate -> outermost EndUpdate.
//   tsValidationNeeded -> (ValidateCache hands the tree to the worker) tsValidating -> tsUseCache, all
//   through HandleChangeState; any change first calls InterruptValidation (tsStopValidation, waits until
//   the worker has left the tree) and InvalidateCache (clears the cache).
//   tsChangePending / tsStructureChangePending: Change / StructureChange -> DoChange / DoStructureChange.
//   tsPainting: one PaintTree. tsToggling: one ToggleNode.
//   Mouse and key press states: button or key down -> up (see the input handlers).
//
// Threads: everything runs on the GUI thread except DoValidateCache, which the worker runs while the GUI
// thread is kept away from node structure by InterruptValidation. Node states are atomic words; VisibleCount
// and the cache fields are read by the worker only while it owns the tree.
#pragma once

#include "base/threads.h"
#include "render/graphics/bitmap.h"
#include "render/graphics/drawing_canvas.h"
#include "treeview/header.h"
#include "treeview/options.h"
#include "treeview/painting.h"
#include "treeview/platform.h"
#include "treeview/rendering.h"
#include "treeview/types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Misuse of the structure operations.
class EArborixTreeError : public std::runtime_error {
 public:
  explicit EArborixTreeError(const std::string& Message) : std::runtime_error(Message) {}
};

enum TArborixNodeEnumerationMode : uint8_t {
  nemAll,
  nemChecked,
  nemChildren,
  nemInitialized,
  nemLeaves,
  nemLevel,
  nemAllNoInit,
  nemSelected,
  nemVisible,
  nemVisibleChildren,
  nemVisibleChildrenNoInit,
  nemVisibleNoInit,
};

class TArborixBaseTree;

// A walk over the tree for range-for loops: for (PArborixNode n : Tree.Nodes()) ...
struct TArborixNodeEnumeration {
  TArborixNodeEnumerationMode Mode = nemAll;
  TArborixBaseTree* Tree = nullptr;
  bool ConsiderChildrenAbove = false;
  PArborixNode Node = nullptr;
  uint32_t NodeLevel = 0;
  TCheckState State = csUncheckedNormal;
  bool IncludeFiltered = false;

  // The node after Current (nullptr: the first node).
  PArborixNode GetNext(PArborixNode Current) const;

  struct Iterator {
    const TArborixNodeEnumeration* E;
    PArborixNode Current;
    PArborixNode operator*() const { return Current; }
    Iterator& operator++() {
      Current = E->GetNext(Current);
      return *this;
    }
    bool operator!=(const Iterator& O) const { return Current != O.Current; }
  };
  Iterator begin() const { return Iterator{this, GetNext(nullptr)}; }
  Iterator end() const { return Iterator{this, nullptr}; }
};

enum TArborixCellPaintOption : uint8_t {
  cpoColumnColor,
  cpoFocusRect,
  cpoSelection,
  cpoDropMark,
  cpoGridLines
};
using TArborixCellPaintOptions = TEnumSet<TArborixCellPaintOption, 8>;

struct TArborixCellImageInfo {
  int32_t Index = -1;
  int32_t XPos = 0;
  int32_t YPos = 0;
  bool Ghosted = false;
  TArborixImageList* Images = nullptr;
};

// What every cell-painting step and event gets.
struct TArborixCellPaintInfo {
  TLumoraDrawingCanvas* Canvas = nullptr;
  TArborixCellPaintOptions PaintOptions;
  PArborixNode Node = nullptr;
  TColumnIndex Column = NoColumn;
  TColumnPosition Position = 0;
  TRect CellRect;
  TRect ContentRect;
  int32_t NodeWidth = 0;
  TAlignment Alignment = taLeftJustify;
  TBiDiMode BidiMode = bdLeftToRight;
  TPoint BrushOrigin;
  TArborixCellImageInfo ImageInfo[4];
};

// Which margin GetCellContentMargin reports.
enum TArborixCellContentMarginType : uint8_t { MarginAllSides, MarginTopLeft, MarginBottomRight };

// What the hint window needs to show a hint for a tree.
struct TArborixHintData {
  TArborixBaseTree* Tree = nullptr;
  PArborixNode Node = nullptr;
  TColumnIndex Column = NoColumn;
  TArborixHintKind HintKind = vhkText;
  TRect HintRect;
  std::string HintText;
  TArborixTooltipLineBreakStyle LineBreakStyle = hlbDefault;
};

// The answer of a hint request (HintShow): whether and where a hint shows, with what.
struct TArborixHintInfo {
  TPoint CursorPos;  // client coordinates
  bool Show = false;
  TRect CursorRect;  // the hint stays while the mouse is inside (client coordinates)
  TPoint HintPos;    // top-left of the hint window (client coordinates)
  int32_t HintMaxWidth = 0;
  std::string HintText;
  TArborixHintData Data;
};

// A window message of the mouse, with the keys and buttons held and the client position.
struct TArborixMouseMessage {
  TShiftState Keys;
  int32_t X = 0;
  int32_t Y = 0;
};

class TWorkerThread;

class TArborixBaseTree {
 public:
  // ---- Event types.
  using TNodeEvent = std::function<void(TArborixBaseTree* Sender, PArborixNode Node)>;
  using TNodeAllowedEvent = std::function<void(TArborixBaseTree* Sender, PArborixNode Node, bool& Allowed)>;
  using TInitNodeEvent = std::function<void(TArborixBaseTree* Sender, PArborixNode ParentNode,
                                            PArborixNode Node, TArborixNodeInitStates& InitialStates)>;
  using TInitChildrenEvent =
      std::function<void(TArborixBaseTree* Sender, PArborixNode Node, uint32_t& ChildCount)>;
  using TCompareEvent = std::function<void(TArborixBaseTree* Sender, PArborixNode Node1, PArborixNode Node2,
                                           TColumnIndex Column, int32_t& Result)>;
  using TStructureChangeEvent =
      std::function<void(TArborixBaseTree* Sender, PArborixNode Node, TChangeReason Reason)>;
  using TUpdatingEvent = std::function<void(TArborixBaseTree* Sender, TArborixUpdateState State)>;
  using TStateChangeEvent =
      std::function<void(TArborixBaseTree* Sender, TArborixTreeStates Enter, TArborixTreeStates Leave)>;
  using TOperationEvent = std::function<void(TArborixBaseTree* Sender, TArborixOperationKind Kind)>;
  using TNodeMovingEvent =
      std::function<void(TArborixBaseTree* Sender, PArborixNode Node, PArborixNode Target, bool& Allowed)>;
  using TGetNodeDataSizeEvent = std::function<void(TArborixBaseTree* Sender, int32_t& NodeDataSize)>;
  using TFocusChangingEvent =
      std::function<void(TArborixBaseTree* Sender, PArborixNode OldNode, PArborixNode NewNode,
                         TColumnIndex OldColumn, TColumnIndex NewColumn, bool& Allowed)>;
  using TFocusChangedEvent =
      std::function<void(TArborixBaseTree* Sender, PArborixNode Node, TColumnIndex Column)>;
  using TCheckingEvent =
      std::function<void(TArborixBaseTree* Sender, PArborixNode Node, TCheckState& NewState, bool& Allowed)>;
  using TScrollEvent = std::function<void(TArborixBaseTree* Sender, int32_t DeltaX, int32_t DeltaY)>;
  using TShowScrollBarEvent = std::function<void(TArborixBaseTree* Sender, TScrollBarKind Bar, bool Show)>;
  using TMeasureItemEvent = std::function<void(TArborixBaseTree* Sender, TLumoraDrawingCanvas& TargetCanvas,
                                               PArborixNode Node, int32_t& NodeHeight)>;
  using TGetImageEvent =
      std::function<void(TArborixBaseTree* Sender, PArborixNode Node, TArborixImageKind Kind,
                         TColumnIndex Column, bool& Ghosted, int32_t& ImageIndex)>;
  using TGetImageExEvent = std::function<void(TArborixBaseTree* Sender, PArborixNode Node,
                                              TArborixImageKind Kind, TColumnIndex Column, bool& Ghosted,
                                              int32_t& ImageIndex, TArborixImageList*& ImageList)>;
  using TGetImageTextEvent =
      std::function<void(TArborixBaseTree* Sender, PArborixNode Node, TArborixImageKind Kind,
                         TColumnIndex Column, std::string& ImageText)>;
  using TPaintEvent = std::function<void(TArborixBaseTree* Sender, TLumoraDrawingCanvas& TargetCanvas)>;
  using TAfterCellPaintEvent =
      std::function<void(TArborixBaseTree* Sender, TLumoraDrawingCanvas& TargetCanvas, PArborixNode Node,
                         TColumnIndex Column, const TRect& CellRect)>;
  using TBeforeCellPaintEvent = std::function<void(
      TArborixBaseTree* Sender, TLumoraDrawingCanvas& TargetCanvas, PArborixNode Node, TColumnIndex Column,
      TArborixCellPaintMode CellPaintMode, TRect CellRect, TRect& ContentRect)>;
  using TItemEraseEvent = std::function<void(TArborixBaseTree* Sender, TLumoraDrawingCanvas& TargetCanvas,
                                             PArborixNode Node, const TRect& ItemRect)>;
  using TBeforeItemEraseEvent =
      std::function<void(TArborixBaseTree* Sender, TLumoraDrawingCanvas& TargetCanvas, PArborixNode Node,
                         const TRect& ItemRect, TColor& ItemColor, TEraseAction& EraseAction)>;
  using TBeforeItemPaintEvent =
      std::function<void(TArborixBaseTree* Sender, TLumoraDrawingCanvas& TargetCanvas, PArborixNode Node,
                         const TRect& ItemRect, bool& CustomDraw)>;
  using TPaintBackgroundEvent = std::function<void(
      TArborixBaseTree* Sender, TLumoraDrawingCanvas& TargetCanvas, const TRect& R, bool& Handled)>;
  using TBeforeDrawLineEvent =
      std::function<void(TArborixBaseTree* Sender, PArborixNode Node, int32_t Level, int32_t& PosX)>;
  using THotChangeEvent =
      std::function<void(TArborixBaseTree* Sender, PArborixNode OldNode, PArborixNode NewNode)>;
  using TColumnClickEvent =
      std::function<void(TArborixBaseTree* Sender, TColumnIndex Column, TShiftState Shift)>;
  using TColumnResizeEvent = std::function<void(TArborixHeader* Sender, TColumnIndex Column)>;
  using TDragAllowedEvent =
      std::function<void(TArborixBaseTree* Sender, PArborixNode Node, TColumnIndex Column, bool& Allowed)>;
  using TDragOverEvent = std::function<void(TArborixBaseTree* Sender, void* Source, TShiftState Shift,
                                            int32_t State, TPoint Pt, TDropMode Mode, bool& Accept)>;
  using TDragDropEvent = std::function<void(TArborixBaseTree* Sender, void* Source, TShiftState Shift,
                                            TPoint Pt, TDropMode Mode)>;
  using TGetCellIsEmptyEvent =
      std::function<void(TArborixBaseTree* Sender, PArborixNode Node, TColumnIndex Column, bool& IsEmpty)>;
  using TGetCursorEvent = std::function<void(TArborixBaseTree* Sender, int32_t& Cursor)>;
  using TGetHelpContextEvent = std::function<void(TArborixBaseTree* Sender, PArborixNode Node,
                                                  TColumnIndex Column, int32_t& HelpContext)>;
  using TGetHintKindEvent = std::function<void(TArborixBaseTree* Sender, PArborixNode Node,
                                               TColumnIndex Column, TArborixHintKind& Kind)>;
  using TGetHintSizeEvent =
      std::function<void(TArborixBaseTree* Sender, PArborixNode Node, TColumnIndex Column, TRect& R)>;
  using TDrawHintEvent = std::function<void(TArborixBaseTree* Sender, TLumoraDrawingCanvas& HintCanvas,
                                            PArborixNode Node, TRect R, TColumnIndex Column)>;
  using TGetPopupMenuEvent =
      std::function<void(TArborixBaseTree* Sender, PArborixNode Node, TColumnIndex Column, TPoint P,
                         bool& AskParent, TArborixPopupMenu*& PopupMenu)>;
  using TIncrementalSearchEvent = std::function<void(TArborixBaseTree* Sender, PArborixNode Node,
                                                     const std::string& SearchText, int32_t& Result)>;
  using TKeyActionEvent =
      std::function<void(TArborixBaseTree* Sender, uint16_t& CharCode, TShiftState& Shift, bool& DoDefault)>;
  using TNotifyEvent = std::function<void(TArborixBaseTree* Sender)>;
  using THitInfoEvent = std::function<void(TArborixBaseTree* Sender, const THitInfo& HitInfo)>;
  using TNodeHeightDblClickResizeEvent =
      std::function<void(TArborixBaseTree* Sender, PArborixNode Node, TColumnIndex Column, TShiftState Shift,
                         TPoint P, bool& Allowed)>;
  using TNodeHeightTrackingEvent =
      std::function<void(TArborixBaseTree* Sender, PArborixNode Node, TColumnIndex Column, TShiftState Shift,
                         TPoint& TrackPoint, TPoint P, bool& Allowed)>;
  using TCanSplitterResizeNodeEvent = std::function<void(
      TArborixBaseTree* Sender, TPoint P, PArborixNode Node, TColumnIndex Column, bool& Allowed)>;
  // Header events (Sender is the header).
  using THeaderClickEvent = std::function<void(TArborixHeader* Sender, const TArborixHeaderHitInfo& HitInfo)>;
  using THeaderColumnEvent = std::function<void(TArborixHeader* Sender, TColumnIndex Column)>;
  using THeaderNotifyEvent = std::function<void(TArborixHeader* Sender)>;
  using THeaderDraggedEvent =
      std::function<void(TArborixHeader* Sender, TColumnIndex Column, TColumnPosition OldPosition)>;
  using THeaderDraggedOutEvent =
      std::function<void(TArborixHeader* Sender, TColumnIndex Column, TPoint DropPosition)>;
  using THeaderDraggingEvent =
      std::function<void(TArborixHeader* Sender, TColumnIndex Column, bool& Allowed)>;
  using THeaderMouseEvent = std::function<void(TArborixHeader* Sender, TMouseButton Button, TShiftState Shift,
                                               int32_t X, int32_t Y)>;
  using THeaderMouseMoveEvent =
      std::function<void(TArborixHeader* Sender, TShiftState Shift, int32_t X, int32_t Y)>;
  using TColumnWidthTrackingEvent =
      std::function<void(TArborixHeader* Sender, TColumnIndex Column, TShiftState Shift, TPoint& TrackPoint,
                         TPoint P, bool& Allowed)>;
  using TBeforeColumnWidthTrackingEvent =
      std::function<void(TArborixHeader* Sender, TColumnIndex Column, TShiftState Shift)>;
  using TColumnWidthDblClickResizeEvent = std::function<void(TArborixHeader* Sender, TColumnIndex Column,
                                                             TShiftState Shift, TPoint P, bool& Allowed)>;
  using THeaderHeightTrackingEvent =
      std::function<void(TArborixHeader* Sender, TPoint& P, TShiftState Shift, bool& Allowed)>;
  using TBeforeHeaderHeightTrackingEvent = std::function<void(TArborixHeader* Sender, TShiftState Shift)>;
  using TCanSplitterResizeColumnEvent =
      std::function<void(TArborixHeader* Sender, TPoint P, TColumnIndex Column, bool& Allowed)>;
  using TCanSplitterResizeHeaderEvent = std::function<void(TArborixHeader* Sender, TPoint P, bool& Allowed)>;
  using TBeforeAutoFitColumnEvent = std::function<void(TArborixHeader* Sender, TColumnIndex Column,
                                                       TSmartAutoFitType& SmartAutoFitType, bool& Allowed)>;
  using TBeforeAutoFitColumnsEvent =
      std::function<void(TArborixHeader* Sender, TSmartAutoFitType& SmartAutoFitType)>;
  using TBeforeGetMaxColumnWidthEvent =
      std::function<void(TArborixHeader* Sender, TColumnIndex Column, bool& UseSmartColumnWidth)>;
  using TAfterGetMaxColumnWidthEvent =
      std::function<void(TArborixHeader* Sender, TColumnIndex Column, int32_t& MaxWidth)>;
  using TGetHeaderCursorEvent = std::function<void(TArborixHeader* Sender, int32_t& Cursor)>;
  using THeaderDrawQueryElementsEvent = std::function<void(
      TArborixHeader* Sender, THeaderPaintInfo& PaintInfo, THeaderPaintElements& Elements)>;
  using TAdvancedHeaderPaintEvent = std::function<void(TArborixHeader* Sender, THeaderPaintInfo& PaintInfo,
                                                       const THeaderPaintElements& Elements)>;
  using THeaderDrawEvent =
      std::function<void(TArborixHeader* Sender, TLumoraDrawingCanvas& HeaderCanvas, TArborixColumn* Column,
                         const TRect& R, bool Hover, bool Pressed, TArborixDropMarkMode DropMark)>;

  TArborixBaseTree();
  // Frees every node (OnFreeNode fires for each; the other events stay silent while the tree goes). A
  // descendant whose OnFreeNode handler uses its own members calls Clear in its own destructor.
  virtual ~TArborixBaseTree();
  TArborixBaseTree(const TArborixBaseTree&) = delete;
  TArborixBaseTree& operator=(const TArborixBaseTree&) = delete;

  // Creates the root when none exists yet. The base constructor runs the base version; a descendant that
  // overrides it calls its own at the end of its constructor (C++ does not dispatch to a descendant from a
  // base constructor).
  virtual void AfterConstruction();
  // Copies the published settings of another tree through their setters (no node content).
  virtual void Assign(const TArborixBaseTree& Source);

  // ---- The window.
  // Attaches the window (creation: themes, scale, header fit, scroll bars) or, with nullptr, detaches it
  // (destruction: validation interrupted, change timers stopped).
  void SetHost(TArborixHost* Host);
  TArborixHost* Host() const { return Host_; }
  bool HandleAllocated() const { return Host_ && Host_->HandleAllocated(); }
  bool Destroying() const { return Destroying_; }
  bool Loading() const { return Loading_; }
  // Reading settings as a form would: RootNodeCount and column positions wait for Loaded.
  void BeginLoading() { Loading_ = true; }
  virtual void Loaded();

  // ---- Published properties.
  TArborixHeader& Header() { return *Header_; }
  const TArborixHeader& Header() const { return *Header_; }
  PArborixNode RootNode() const { return RootNode_; }
  uint32_t DefaultNodeHeight() const { return DefaultNodeHeight_; }
  void SetDefaultNodeHeight(uint32_t Value);
  uint32_t Indent() const { return Indent_; }
  void SetIndent(uint32_t Value);
  TArborixCustomTreeOptions& TreeOptions() { return *TreeOptions_; }
  const TArborixCustomTreeOptions& TreeOptions() const { return *TreeOptions_; }
  void SetTreeOptions(const TArborixCustomTreeOptions& Value);
  uint32_t UpdateCount() const { return UpdateCount_; }
  int32_t NodeDataSize() const { return NodeDataSize_; }
  void SetNodeDataSize(int32_t Value);
  TArborixTreeStates TreeStates() const { return States_; }
  PArborixNode FocusedNode() const { return FocusedNode_; }
  void SetFocusedNode(PArborixNode Value);
  TColumnIndex FocusedColumn() const { return FocusedColumn_; }
  void SetFocusedColumn(TColumnIndex Value);
  uint32_t ChangeDelay = 0;
  uint32_t VisibleCount() const { return VisibleCount_.load(std::memory_order_relaxed); }
  int32_t SelectedCount() const { return SelectionCount_; }
  PArborixNode HotNode() const { return CurrentHotNode_; }
  int32_t Margin() const { return Margin_; }
  void SetMargin(int32_t Value);
  int32_t TextMargin() const { return TextMargin_; }
  void SetTextMargin(int32_t Value);
  uint32_t AnimationDuration() const { return AnimationDuration_; }
  void SetAnimationDuration(uint32_t Value);
  bool WantTabs = false;
  TArborixNodeAlignment NodeAlignment() const { return NodeAlignment_; }
  void SetNodeAlignment(TArborixNodeAlignment Value);
  const std::string& EmptyListMessage() const { return EmptyListMessage_; }
  void SetEmptyListMessage(const std::string& Value);
  TArborixImageList* Images() const { return Images_; }
  void SetImages(TArborixImageList* Value);
  TArborixImageList* StateImages() const { return StateImages_; }
  void SetStateImages(TArborixImageList* Value);
  TCheckImageKind CheckImageKind() const { return CheckImageKind_; }
  void SetCheckImageKind(TCheckImageKind Value);
  TArborixColors& Colors() { return *Colors_; }
  void SetColors(const TArborixColors& Value) { Colors_->Assign(Value); }
  TArborixButtonStyle ButtonStyle() const { return ButtonStyle_; }
  void SetButtonStyle(TArborixButtonStyle Value);
  TArborixDensity Density() const { return Density_; }
  void SetDensity(TArborixDensity Value);
  TTreeRenderer& Renderer() { return *Renderer_; }
  TArborixLineMode LineMode() const { return LineMode_; }
  void SetLineMode(TArborixLineMode Value);
  uint32_t SelectionCurveRadius() const { return SelectionCurveRadius_; }
  void SetSelectionCurveRadius(uint32_t Value);
  uint8_t SelectionBlendFactor = 128;
  TArborixDrawSelectionMode DrawSelectionMode = smDottedRectangle;
  int32_t ImagesWidth() const { return ImagesWidth_; }
  void SetImagesWidth(int32_t Value);
  int32_t StateImagesWidth() const { return StateImagesWidth_; }
  void SetStateImagesWidth(int32_t Value);
  TAlignment Alignment() const { return Alignment_; }
  void SetAlignment(TAlignment Value);
  PArborixNode DropTargetNode() const { return DropTargetNode_; }
  int32_t DragWidth = 200;
  int32_t DragHeight = 350;
  TScrollBarOptions& ScrollBarOptions() { return *ScrollBarOptions_; }
  uint16_t AutoScrollInterval = 1;
  uint32_t AutoScrollDelay = 1000;
  uint32_t AutoExpandDelay = 1000;
  int32_t OffsetX() const { return OffsetX_; }
  int32_t OffsetY() const { return OffsetY_; }
  void SetOffsetX(int32_t Value);
  void SetOffsetY(int32_t Value);
  int32_t EffectiveOffsetX() const { return EffectiveOffsetX_; }
  uint32_t RangeX() const { return RangeX_; }
  uint32_t RangeY() const { return RangeY_; }
  uint32_t BottomSpace() const { return BottomSpace_; }
  void SetBottomSpace(uint32_t Value);
  TArborixNodeAttachMode DefaultPasteMode = amAddChildLast;
  TArborixIncrementalSearch IncrementalSearch() const { return IncrementalSearch_; }
  void SetIncrementalSearch(TArborixIncrementalSearch Value);
  uint32_t IncrementalSearchTimeout = 1000;
  TArborixSearchDirection IncrementalSearchDirection = sdForward;
  TArborixSearchStart IncrementalSearchStart = ssFocusedNode;
  const std::string& SearchBuffer() const { return SearchBuffer_; }
  bool OperationCanceled() const { return OperationCount_ > 0 && OperationCanceled_; }
  TArborixHintMode HintMode = hmTooltip;
  bool ShowHint = true;
  std::string Hint;
  int32_t HotCursor = crDefault;
  TDragMode DragMode = dmManual;
  TArborixPopupMenu* PopupMenu = nullptr;
  int32_t HelpContext = 0;
  // The control's colour, font and reading order.
  TColor Color() const { return Color_; }
  void SetColor(TColor Value);
  TArborixFont& Font() { return Font_; }
  void SetFont(const TArborixFont& Value);
  TBiDiMode BiDiMode() const { return BiDiMode_; }
  void SetBiDiMode(TBiDiMode Value);
  bool UseRightToLeftAlignment() const { return BiDiMode_ == bdRightToLeft; }
  bool UseRightToLeftReading() const { return BiDiMode_ != bdLeftToRight; }
  // The application's last paint scale (never below 1).
  double PaintScale() const { return PaintScale_; }
  TLumoraDrawingCanvas& DrawingCanvas() { return *DrawingCanvas_; }
  TTreeImageCache& ImageCache() { return *ImageCache_; }
  const TRect& HeaderRect() const { return HeaderRect_; }
  // Multiplies a 96-dpi length by the form's pixels per inch.
  int32_t Scaled(int32_t Value) const;
  // With toAutoChangeScale: the default row height grows to the font's text height.
  virtual void AutoScale();
  // The widget library's scale change by Multiplier / Divisor: with toAutoChangeScale the default row height
  // and the header (font, height, column widths) scale.
  virtual void ChangeScale(int32_t Multiplier, int32_t Divisor);
  // The window moved from OldPixelsPerInch to NewPixelsPerInch: the font renders at the new density; rows,
  // indent, margins, drag image, selection corners, image sizes and the header follow by the same factor,
  // each unless it already holds its default at the new density (whatever toAutoChangeScale says).
  void ScaleForDpi(int32_t NewPixelsPerInch, int32_t OldPixelsPerInch);

  // ---- Per-node queries (nil means the root where stated).
  void* GetNodeData(PArborixNode Node);
  template <typename T>
  T* GetNodeData(PArborixNode Node) {
    return static_cast<T*>(GetNodeData(Node));
  }
  virtual uint32_t AllocateInternalDataArea(uint32_t Size);
  uint32_t ChildCount(PArborixNode Node) const;
  void SetChildCount(PArborixNode Node, uint32_t NewChildCount);
  uint32_t RootNodeCount() const { return RootNode_->ChildCount; }
  void SetRootNodeCount(uint32_t Value);
  uint32_t TotalCount() const { return RootNode_->TotalCount; }
  bool Expanded(PArborixNode Node) const { return Node && Node->Has(vsExpanded); }
  void SetExpanded(PArborixNode Node, bool Value);
  bool Selected(PArborixNode Node) const { return Node && Node->Has(vsSelected); }
  void SetSelected(PArborixNode Node, bool Value);
  bool IsVisible(PArborixNode Node);
  bool VisiblePath(PArborixNode Node) const;
  bool FullyVisible(PArborixNode Node) const;
  bool IsEffectivelyFiltered(PArborixNode Node) const;
  bool IsEffectivelyVisible(PArborixNode Node) const;
  bool Filtered(PArborixNode Node) const { return Node && Node->Has(vsFiltered); }
  void SetFiltered(PArborixNode Node, bool Value);
  bool HasFilteredNodes();
  bool Disabled(PArborixNode Node) const { return Node && Node->Has(vsDisabled); }
  void SetDisabled(PArborixNode Node, bool Value);
  bool MultiLine(PArborixNode Node) const { return Node && Node->Has(vsMultiline); }
  void SetMultiLine(PArborixNode Node, bool Value);
  bool HasChildren(PArborixNode Node) const;
  void SetHasChildren(PArborixNode Node, bool Value);
  uint32_t NodeHeight(PArborixNode Node);
  void SetNodeHeight(PArborixNode Node, uint32_t Value);
  PArborixNode NodeParent(PArborixNode Node) const;
  uint32_t GetNodeLevel(PArborixNode Node) const;
  bool HasAsParent(PArborixNode Node, PArborixNode PotentialParent) const;
  virtual uint32_t CountVisibleChildren(PArborixNode Node) const;
  virtual void DetermineHiddenChildrenFlag(PArborixNode Node);
  virtual void DetermineHiddenChildrenFlagAllNodes();
  TCheckState CheckState(PArborixNode Node) const { return Node ? Node->CheckState : csUncheckedNormal; }
  void SetCheckState(PArborixNode Node, TCheckState Value);
  TCheckType CheckType(PArborixNode Node) const { return Node ? Node->CheckType : ctNone; }
  void SetCheckType(PArborixNode Node, TCheckType Value);
  bool IsRoot(PArborixNode Node) const { return Node == RootNode_; }
  // The tree that owns a node (walking up to its root).
  static TArborixBaseTree* TreeFromNode(PArborixNode Node);

  // ---- Structure changes.
  virtual PArborixNode AddChild(PArborixNode Parent, void* UserData = nullptr);
  virtual void InitNode(PArborixNode Node);
  virtual void InitChildren(PArborixNode Node);
  virtual void ReinitNode(PArborixNode Node, bool Recursive);
  virtual void ReinitChildren(PArborixNode Node, bool Recursive);
  virtual void ResetNode(PArborixNode Node);
  void ValidateNode(PArborixNode Node, bool Recursive);
  void ValidateChildren(PArborixNode Node, bool Recursive);
  void DeleteNode(PArborixNode Node, bool Reindex = true);
  void DeleteChildren(PArborixNode Node, bool ResetHasChildren = false);
  virtual void DeleteSelectedNodes();
  virtual void Clear();
  void MoveTo(PArborixNode Source, PArborixNode Target, TArborixNodeAttachMode Mode,
              bool ChildrenOnly = false);
  virtual void BeginUpdate();
  virtual void EndUpdate();

  // ---- Walks (see the navigation rules: the plain forms initialise what they pass, NoInit forms do not).
  PArborixNode GetFirst(bool ConsiderChildrenAbove = false);
  PArborixNode GetFirstNoInit(bool ConsiderChildrenAbove = false) const;
  PArborixNode GetNext(PArborixNode Node, bool ConsiderChildrenAbove = false);
  PArborixNode GetNextNoInit(PArborixNode Node, bool ConsiderChildrenAbove = false) const;
  PArborixNode GetPrevious(PArborixNode Node, bool ConsiderChildrenAbove = false);
  PArborixNode GetPreviousNoInit(PArborixNode Node, bool ConsiderChildrenAbove = false) const;
  PArborixNode GetLast(PArborixNode Node = nullptr, bool ConsiderChildrenAbove = false);
  PArborixNode GetLastNoInit(PArborixNode Node = nullptr, bool ConsiderChildrenAbove = false) const;
  PArborixNode GetFirstChild(PArborixNode Node);
  PArborixNode GetLastChild(PArborixNode Node);
  PArborixNode GetLastChildNoInit(PArborixNode Node) const;
  PArborixNode GetNextSibling(PArborixNode Node);
  PArborixNode GetPreviousSibling(PArborixNode Node);
  PArborixNode GetNextVisibleSibling(PArborixNode Node, bool IncludeFiltered = false);
  PArborixNode GetNextVisibleSiblingNoInit(PArborixNode Node, bool IncludeFiltered = false) const;
  PArborixNode GetPreviousVisibleSibling(PArborixNode Node, bool IncludeFiltered = false);
  PArborixNode GetPreviousVisibleSiblingNoInit(PArborixNode Node, bool IncludeFiltered = false) const;
  PArborixNode GetFirstVisibleChild(PArborixNode Node, bool IncludeFiltered = false);
  PArborixNode GetFirstVisibleChildNoInit(PArborixNode Node, bool IncludeFiltered = false) const;
  PArborixNode GetFirstVisible(PArborixNode Node = nullptr, bool ConsiderChildrenAbove = true,
                               bool IncludeFiltered = false);
  PArborixNode GetFirstVisibleNoInit(PArborixNode Node = nullptr, bool ConsiderChildrenAbove = true,
                                     bool IncludeFiltered = false) const;
  PArborixNode GetNextVisible(PArborixNode Node, bool ConsiderChildrenAbove = true);
  PArborixNode GetNextVisibleNoInit(PArborixNode Node, bool ConsiderChildrenAbove = true) const;
  PArborixNode GetPreviousVisible(PArborixNode Node, bool ConsiderChildrenAbove = true);
  PArborixNode GetPreviousVisibleNoInit(PArborixNode Node, bool ConsiderChildrenAbove = true) const;
  PArborixNode GetLastVisible(PArborixNode Node = nullptr, bool ConsiderChildrenAbove = true);
  PArborixNode GetLastVisibleNoInit(PArborixNode Node = nullptr, bool ConsiderChildrenAbove = true,
                                    bool IncludeFiltered = false) const;
  PArborixNode GetVisibleParent(PArborixNode Node, bool IncludeFiltered = false) const;
  PArborixNode GetFirstChecked(TCheckState State = csCheckedNormal, bool ConsiderChildrenAbove = false);
  PArborixNode GetNextChecked(PArborixNode Node, TCheckState State = csCheckedNormal,
                              bool ConsiderChildrenAbove = false);
  PArborixNode GetFirstInitialized(bool ConsiderChildrenAbove = false);
  PArborixNode GetNextInitialized(PArborixNode Node, bool ConsiderChildrenAbove = false);
  PArborixNode GetFirstSelected(bool ConsiderChildrenAbove = false);
  PArborixNode GetNextSelected(PArborixNode Node, bool ConsiderChildrenAbove = false);
  PArborixNode GetFirstLeaf();
  PArborixNode GetNextLeaf(PArborixNode Node);
  PArborixNode GetFirstLevel(uint32_t NodeLevel);
  PArborixNode GetNextLevel(PArborixNode Node, uint32_t NodeLevel);
  bool HasVisibleNextSibling(PArborixNode Node) const;
  bool HasVisiblePreviousSibling(PArborixNode Node) const;
  bool IsFirstVisibleChild(PArborixNode Parent, PArborixNode Node) const;
  bool IsLastVisibleChild(PArborixNode Parent, PArborixNode Node) const;
  int32_t CompareNodePositions(PArborixNode Node1, PArborixNode Node2,
                               bool ConsiderChildrenAbove = false) const;
  TArborixNodeEnumeration Nodes(bool ConsiderChildrenAbove = false);
  TArborixNodeEnumeration SelectedNodes(bool ConsiderChildrenAbove = false);
  TArborixNodeEnumeration VisibleNodes(PArborixNode Node = nullptr, bool ConsiderChildrenAbove = true,
                                       bool IncludeFiltered = false);
  TArborixNodeEnumeration CheckedNodes(TCheckState State = csCheckedNormal,
                                       bool ConsiderChildrenAbove = false);
  TArborixNodeEnumeration ChildNodes(PArborixNode Node);
  TArborixNodeEnumeration LevelNodes(uint32_t NodeLevel);
  TArborixNodeEnumeration NoInitNodes(bool ConsiderChildrenAbove = false);

  // ---- Scrolling and geometry.
  virtual bool DoSetOffsetXY(TPoint Value, TScrollUpdateOptions Options, const TRect* ClipRect = nullptr);
  virtual void UpdateScrollBars(bool DoRepaint);
  void UpdateHorizontalScrollBar(bool DoRepaint);
  void UpdateVerticalScrollBar(bool DoRepaint);
  void UpdateHorizontalRange();
  void UpdateVerticalRange();
  void UpdateRanges();
  bool ScrollIntoView(PArborixNode Node, bool Center, bool Horizontally = false);
  bool ScrollIntoView(TColumnIndex Column, bool Center);
  PArborixNode TopNode();
  void SetTopNode(PArborixNode Node);
  PArborixNode BottomNode();
  void SetBottomNode(PArborixNode Node);
  TRect GetDisplayRect(PArborixNode Node, TColumnIndex Column, bool TextOnly, bool Unclipped = false,
                       bool ApplyCellContentMargin = false);
  PArborixNode GetNodeAt(int32_t X, int32_t Y);
  PArborixNode GetNodeAt(int32_t X, int32_t Y, bool Relative, int32_t& NodeTop);
  virtual void GetHitTestInfoAt(int32_t X, int32_t Y, bool Relative, THitInfo& HitInfo);
  virtual TRect InvalidateNode(PArborixNode Node);
  void InvalidateToBottom(PArborixNode Node);
  void InvalidateColumn(TColumnIndex Column);
  void RepaintNode(PArborixNode Node);
  void Invalidate();
  virtual int32_t GetMaxColumnWidth(TColumnIndex Column, bool UseSmartColumnWidth = false);
  int32_t GetNodeLevelDifference(PArborixNode Node1, PArborixNode Node2) const;
  // The client rectangle without the header; the client width and height answer from it.
  TRect GetClientRect() const;
  int32_t ClientWidth() const;
  int32_t ClientHeight() const;
  // Header height when the header is visible, else 0.
  int32_t VisibleHeaderHeight() const;
  void GetBorderDimensions(int32_t& CX, int32_t& CY) const;
  virtual void UpdateHeaderRect();
  virtual int32_t GetMaxRightExtend();
  virtual int32_t GetVisibleClientWidthShift(bool ReduceByScrollBar);

  // ---- Position cache.
  void InvalidateCache();
  virtual void ValidateCache();
  void InterruptValidation();
  // Runs on the worker thread; true when the cache was built completely.
  virtual bool DoValidateCache();
  // Sets the back links, indexes and last child of Node's children again from the forward links, from From on
  // (the links before it did not change and From's back link is already set). The position cache follows
  // when the top level was sorted: a cache in use keeps its entries before From's rows and takes the rest
  // again; a long list without one gets it at once. Otherwise it is left to the worker.
  void RelinkSortedChildren(PArborixNode Node, PArborixNode From);
  // The absolute top of a visible node's row, and the row at an absolute position (null below the rows), from
  // the subtree heights alone (fixed row heights only).
  uint32_t AbsoluteNodeTop(PArborixNode Node) const;
  PArborixNode NodeAtAbsolutePosition(int64_t Position, uint32_t& NodeTop) const;
  PArborixNode FindInPositionCache(PArborixNode Node, uint32_t& CurrentPos) const;
  PArborixNode FindInPositionCache(uint32_t Position, uint32_t& CurrentPos) const;
  // The entries (for tests and diagnosis): node and absolute top.
  struct TCacheEntry {
    PArborixNode Node = nullptr;
    uint32_t AbsoluteTop = 0;
  };
  const std::vector<TCacheEntry>& PositionCache() const { return PositionCache_; }
  // The posted state change of the worker arrives here (GUI thread); an older generation is ignored.
  void HandleChangeState(TArborixTreeStates Enter, TArborixTreeStates Leave, uint64_t Generation);
  uint64_t ValidationGeneration() const { return ValidationGeneration_.load(std::memory_order_acquire); }

  // ---- Selection, focus and check states.
  virtual void AddToSelection(PArborixNode Node);
  virtual bool AddToSelection(const PArborixNode* Nodes, int32_t Count, bool ForceInsert = false);
  virtual void RemoveFromSelection(PArborixNode Node);
  virtual void InternalRemoveFromSelection(PArborixNode Node);
  void ClearSelection();
  virtual void InternalClearSelection();
  virtual void SelectAll(bool VisibleOnly);
  virtual void SelectNodes(PArborixNode StartNode, PArborixNode EndNode, bool AddOnly);
  virtual void ToggleSelection(PArborixNode StartNode, PArborixNode EndNode);
  virtual void UnselectNodes(PArborixNode StartNode, PArborixNode EndNode);
  std::vector<PArborixNode> GetSortedSelection(bool Resolve);
  virtual bool FindNodeInSelection(PArborixNode Node, int32_t& Index, int32_t LowBound, int32_t HighBound);
  virtual void ResetRangeAnchor();
  virtual void InternalCacheNode(PArborixNode Node);
  virtual void ClearTempCache();
  void HandleClickSelection(PArborixNode LastFocused, PArborixNode NewNode, TShiftState Shift,
                            bool DragPending);
  bool HandleDrawSelection(int32_t X, int32_t Y);
  bool IsMouseSelecting() const;
  virtual void UpdateNextNodeToSelect(PArborixNode Node);
  virtual void EnsureNodeSelected();
  virtual void EnsureNodeFocused();
  virtual void DoFocusNode(PArborixNode Node, bool Ask);
  virtual bool DoFocusChanging(PArborixNode OldNode, PArborixNode NewNode, TColumnIndex OldColumn,
                               TColumnIndex NewColumn);
  virtual void SetFocusedNodeAndColumn(PArborixNode Node, TColumnIndex Column);
  virtual bool DoChecking(PArborixNode Node, TCheckState& NewState);
  virtual void ApplyCheckClick(PArborixNode Node, TCheckState NewState);
  bool ChangeCheckState(PArborixNode Node, TCheckState NewState);
  virtual bool CheckParentCheckState(PArborixNode Node, TCheckState NewState);
  virtual TCheckState DetermineNextCheckState(TCheckType CheckType, TCheckState CheckState) const;
  // The selection array as kept (ascending handles), for tests and diagnosis.
  std::vector<PArborixNode> SelectionArray() const;
  PArborixNode RangeAnchor() const { return RangeAnchor_; }
  int32_t SelectedLevel() const { return SelectedLevel_; }
  bool SelectionLocked = false;
  PArborixNode NextNodeToSelect() const { return NextNodeToSelect_; }

  // ---- Sorting and long operations.
  virtual void Sort(PArborixNode Node, TColumnIndex Column, TSortDirection Direction, bool DoInit = true);
  virtual void SortTree(TColumnIndex Column, TSortDirection Direction, bool DoInit = true);
  virtual int32_t DoCompare(PArborixNode Node1, PArborixNode Node2, TColumnIndex Column);
  virtual void StartLongOperation(TArborixOperationKind Kind);
  virtual void FinishLongOperation(TArborixOperationKind Kind);

  // ---- Expansion.
  void ToggleNode(PArborixNode Node);
  virtual void FullExpand(PArborixNode Node = nullptr);
  virtual void FullCollapse(PArborixNode Node = nullptr);
  // The time-driven step loop behind the toggle animation.
  using TAnimateCallback = std::function<bool(uint32_t Step, uint32_t StepSize, void* Data)>;
  virtual bool Animate(uint32_t Steps, uint32_t Duration, const TAnimateCallback& Callback, void* Data);

  // ---- Notifications.
  void Change(PArborixNode Node);
  virtual void DoChange(PArborixNode Node);
  void StructureChange(PArborixNode Node, TChangeReason Reason);
  virtual void DoStructureChange(PArborixNode Node, TChangeReason Reason);
  // Enters and leaves tree states under the state lock, telling OnStateChange first.
  void DoStateChange(TArborixTreeStates Enter, TArborixTreeStates Leave = {});
  virtual TArborixPopupMenu* DoGetPopupMenu(PArborixNode Node, TColumnIndex Column, TPoint Position);
  void ShowNodePopupMenu(PArborixNode Node, TColumnIndex Column, TPoint Position);
  bool NodeHasPopupMenu(PArborixNode Node, TColumnIndex Column, TPoint Position);
  bool RowSplitterAllowed(TPoint P, PArborixNode Node, TColumnIndex Column);
  virtual TPoint GetCellContentMargin(PArborixNode Node, TColumnIndex Column,
                                      TArborixCellContentMarginType MarginType,
                                      TLumoraDrawingCanvas* Canvas = nullptr);
  void DoDrawHint(TLumoraDrawingCanvas& HintCanvas, PArborixNode Node, const TRect& R, TColumnIndex Column);
  virtual void DoColumnResize(TColumnIndex Column);
  virtual void DoShowScrollBar(TScrollBarKind Bar, bool Show);
  virtual void DoHeaderClick(const TArborixHeaderHitInfo& HitInfo, bool DblClick);
  // The main column changed (the string tree drops its cached widths).
  virtual void MainColumnChanged();

  // ---- Painting.
  // Paints the update rectangle R (client coordinates) onto a window's cairo context.
  virtual void Paint(TLumoraDeviceContext DC, const TRect& R);
  virtual void PaintTree(TLumoraDeviceContext Target, TRect Window, TPoint TargetPos,
                         TArborixCellPaintOptions PaintOptions);
  virtual void GetButtonSize(int32_t& Width, int32_t& Height) const;
  int32_t GetCheckImageWidth() const;
  int32_t GetCheckImageHeight() const;
  int32_t GetImagesWidth() const;
  int32_t GetImagesHeight() const;
  int32_t GetStateImagesWidth() const;
  int32_t GetStateImagesHeight() const;
  virtual int32_t CheckGlyphIndex(PArborixNode Node, TCheckType CheckType, TCheckState CheckState,
                                  bool Enabled) const;
  virtual void MeasureItemHeight(TLumoraDrawingCanvas& Canvas, PArborixNode Node);
  bool NodeHasImage(PArborixNode Node, TArborixImageKind Kind, TColumnIndex Column);
  virtual void PaintCellContent(TArborixCellPaintInfo& PaintInfo) { (void)PaintInfo; }
  // Width of a cell's content (the string tree measures its text; the base tree has none).
  virtual int32_t MeasureCellWidth(PArborixNode Node, TColumnIndex Column,
                                   TLumoraDrawingCanvas* Canvas = nullptr);
  virtual int32_t MeasureStaticTextWidth(PArborixNode Node, TColumnIndex Column,
                                         TLumoraDrawingCanvas* Canvas = nullptr);
  virtual bool DoGetCellIsEmpty(PArborixNode Node, TColumnIndex Column);
  virtual void GetTextInfo(PArborixNode Node, TColumnIndex Column, TArborixFont& AFont, TRect& R,
                           std::string& Text);
  // The row-index map's view of a top-level row (0 for others).
  uint32_t GetRootRowIndex(PArborixNode Node);

  // ---- Window messages and input (the window glue calls these).
  // A size change: the header and the scroll bars follow, then DoOnResize.
  void Resize();
  // After a size change (fires OnResize); descendants add their own layout (stretching columns).
  virtual void DoOnResize();
  void FocusGained();
  void FocusLost();
  void EnabledChanged();
  void CancelMode();
  // A context-menu request at a client point; true when the tree handled it.
  bool ContextMenu(TPoint ClientPos);
  // Key down; false when the tree did not use the key.
  bool KeyDown(uint16_t Key, TShiftState Shift);
  void KeyUp(uint16_t Key, TShiftState Shift);
  // A typed character (Unicode code point).
  void KeyChar(char32_t Char);
  void Timer(uint32_t Id);
  // Scroll-bar requests.
  enum TScrollCode : uint8_t {
    scLineUp,
    scLineDown,
    scPageUp,
    scPageDown,
    scThumbPosition,
    scThumbTrack,
    scTop,
    scBottom,
    scEndScroll,
  };
  void VScroll(TScrollCode Code, int32_t TrackPos);
  void HScroll(TScrollCode Code, int32_t TrackPos);
  void MouseWheel(int32_t WheelDelta, TShiftState Shift);
  void LButtonDown(const TArborixMouseMessage& Message);
  void LButtonUp(const TArborixMouseMessage& Message);
  void LButtonDblClk(const TArborixMouseMessage& Message);
  void RButtonDown(const TArborixMouseMessage& Message);
  void RButtonUp(const TArborixMouseMessage& Message);
  void RButtonDblClk(const TArborixMouseMessage& Message);
  void MButtonDown(const TArborixMouseMessage& Message);
  void MButtonUp(const TArborixMouseMessage& Message);
  void MButtonDblClk(const TArborixMouseMessage& Message);
  virtual void MouseMove(TShiftState Shift, int32_t X, int32_t Y);
  void MouseEnter();
  void MouseLeave();
  void CaptureLost();
  // Answers a hint request at a client point.
  void HintShow(TArborixHintInfo& HintInfo);
  virtual void HandleMouseDown(const TArborixMouseMessage& Message, THitInfo& HitInfo, int32_t Button);
  virtual void HandleMouseUp(TShiftState Keys, const THitInfo& HitInfo);
  virtual void HandleMouseDblClick(const TArborixMouseMessage& Message, const THitInfo& HitInfo);
  virtual void HandleHotTrack(int32_t X, int32_t Y);
  virtual void HandleIncrementalSearch(char32_t CharCode);
  bool UpdateSelectionRect(int32_t X, int32_t Y);
  bool AutoScrollAllowed() const;
  uint8_t ComputeScrollDirections(int32_t X, int32_t Y);
  void UpdateAutoScroll(int32_t X, int32_t Y);
  bool AutoScrollStep();
  TDropMode ComputeDropMode(TPoint P, const THitInfo& HitInfo, const TRect& NodeRect) const;
  // Dragging nodes inside the tree: the glue calls these while a drag started by the tree moves.
  int32_t DragOver(void* Source, TShiftState KeyState, int32_t DragState, TPoint Pt);
  void DragDrop(void* Source, TPoint Pt);
  void DoAutoExpand();
  void FinishDragState();
  // A drag runs (tsDragging) and the last drop mode.
  TDropMode LastDropMode() const { return LastDropMode_; }
  virtual bool DoKeyAction(uint16_t& CharCode, TShiftState& Shift);
  virtual void DetermineHitPositionLTR(THitInfo& HitInfo, int32_t Offset, int32_t Right,
                                       TAlignment Alignment);
  virtual void DetermineHitPositionRTL(THitInfo& HitInfo, int32_t Offset, int32_t Right,
                                       TAlignment Alignment);
  // The rubber band in absolute coordinates.
  TRect CurrentSelRect() const { return CurrentSelRect_; }

  // ---- Hints.
  virtual std::string GetNodeHintText(PArborixNode Node, TColumnIndex Column,
                                      TArborixTooltipLineBreakStyle& LineBreakStyle);
  virtual std::string GetNodeTooltipText(PArborixNode Node, TColumnIndex Column,
                                         TArborixTooltipLineBreakStyle& LineBreakStyle);
  virtual void DoGetHintKind(PArborixNode Node, TColumnIndex Column, TArborixHintKind& Kind);
  virtual bool UsesOwnerDrawHints() const { return false; }
  virtual void DoGetHintSize(PArborixNode Node, TColumnIndex Column, TRect& R);
  TRect LastHintRect;
  TArborixHintData HintData;

  // ---- Events.
  TNodeEvent OnAddToSelection, OnRemoveFromSelection, OnChange, OnChecked, OnCollapsed, OnExpanded,
      OnFreeNode, OnNodeMoved, OnResetNode;
  TNodeAllowedEvent OnCollapsing, OnExpanding;
  TInitNodeEvent OnInitNode;
  TInitChildrenEvent OnInitChildren;
  TCompareEvent OnCompareNodes;
  TStructureChangeEvent OnStructureChange;
  TUpdatingEvent OnUpdating;
  TStateChangeEvent OnStateChange;
  TOperationEvent OnStartOperation, OnEndOperation;
  TNodeMovingEvent OnNodeMoving;
  TGetNodeDataSizeEvent OnGetNodeDataSize;
  TFocusChangingEvent OnFocusChanging;
  TFocusChangedEvent OnFocusChanged;
  TCheckingEvent OnChecking;
  TScrollEvent OnScroll;
  TShowScrollBarEvent OnShowScrollBar;
  TMeasureItemEvent OnMeasureItem;
  TGetImageEvent OnGetImageIndex;
  TGetImageExEvent OnGetImageIndexEx;
  TGetImageTextEvent OnGetImageText;
  TPaintEvent OnBeforePaint, OnAfterPaint;
  TAfterCellPaintEvent OnAfterCellPaint;
  TBeforeCellPaintEvent OnBeforeCellPaint;
  TItemEraseEvent OnAfterItemErase, OnAfterItemPaint;
  TBeforeItemEraseEvent OnBeforeItemErase;
  TBeforeItemPaintEvent OnBeforeItemPaint;
  TPaintBackgroundEvent OnPaintBackground;
  TBeforeDrawLineEvent OnBeforeDrawTreeLine;
  THotChangeEvent OnHotChange;
  TColumnClickEvent OnColumnClick, OnColumnDblClick;
  TColumnResizeEvent OnColumnResize;
  TDragAllowedEvent OnDragAllowed;
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;
  TGetCellIsEmptyEvent OnGetCellIsEmpty;
  TGetCursorEvent OnGetCursor;
  TGetHelpContextEvent OnGetHelpContext;
  TGetHintKindEvent OnGetHintKind;
  TGetHintSizeEvent OnGetHintSize;
  TDrawHintEvent OnDrawHint;
  TGetPopupMenuEvent OnGetPopupMenu;
  TIncrementalSearchEvent OnIncrementalSearch;
  TKeyActionEvent OnKeyAction;
  TNotifyEvent OnMouseEnter, OnMouseLeave;
  THitInfoEvent OnNodeClick, OnNodeDblClick;
  TNodeHeightDblClickResizeEvent OnNodeHeightDblClickResize;
  TNodeHeightTrackingEvent OnNodeHeightTracking;
  TCanSplitterResizeNodeEvent OnCanSplitterResizeNode;
  // The widget library's own events the tree publishes.
  std::function<void(TArborixBaseTree*Sender, uint16_t&Key, TShiftState Shift)> OnKeyDown, OnKeyUp;
  std::function<void(TArborixBaseTree*Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>
      OnMouseDown, OnMouseUp;
  std::function<void(TArborixBaseTree* Sender, TShiftState Shift, int32_t X, int32_t Y)> OnMouseMove;
  // Asked first for every wheel notch (MousePos in client coordinates); a handler that sets Handled takes it.
  std::function<void(TArborixBaseTree* Sender, TShiftState Shift, int32_t WheelDelta, TPoint MousePos,
                     bool& Handled)>
      OnMouseWheel;
  TNotifyEvent OnClick, OnDblClick, OnResize, OnEnter, OnExit;
  // Header events.
  THeaderClickEvent OnHeaderClick, OnHeaderDblClick;
  THeaderColumnEvent OnAfterAutoFitColumn, OnAfterColumnWidthTracking;
  THeaderNotifyEvent OnAfterAutoFitColumns, OnAfterHeaderHeightTracking;
  TBeforeAutoFitColumnEvent OnBeforeAutoFitColumn;
  TBeforeAutoFitColumnsEvent OnBeforeAutoFitColumns;
  TBeforeColumnWidthTrackingEvent OnBeforeColumnWidthTracking;
  TBeforeGetMaxColumnWidthEvent OnBeforeGetMaxColumnWidth;
  TAfterGetMaxColumnWidthEvent OnAfterGetMaxColumnWidth;
  TBeforeHeaderHeightTrackingEvent OnBeforeHeaderHeightTracking;
  TCanSplitterResizeColumnEvent OnCanSplitterResizeColumn;
  TCanSplitterResizeHeaderEvent OnCanSplitterResizeHeader;
  TColumnWidthDblClickResizeEvent OnColumnWidthDblClickResize;
  TColumnWidthTrackingEvent OnColumnWidthTracking;
  TGetHeaderCursorEvent OnGetHeaderCursor;
  THeaderDraggedEvent OnHeaderDragged;
  THeaderDraggedOutEvent OnHeaderDraggedOut;
  THeaderDraggingEvent OnHeaderDragging;
  THeaderDrawEvent OnHeaderDraw;
  THeaderDrawQueryElementsEvent OnHeaderDrawQueryElements;
  TAdvancedHeaderPaintEvent OnAdvancedHeaderDraw;
  THeaderMouseEvent OnHeaderMouseDown, OnHeaderMouseUp;
  THeaderMouseMoveEvent OnHeaderMouseMove;
  THeaderHeightTrackingEvent OnHeaderHeightTracking, OnHeaderHeightDblClickResize;

 protected:
  // Replaces the option object with a descendant's class, keeping the sets (string trees use it in their
  // constructor).
  void ReplaceOptions(std::unique_ptr<TArborixCustomTreeOptions> Options);

  // Event operations: each fires its event with the defaults described where the event is used.
  virtual void DoInitNode(PArborixNode Parent, PArborixNode Node, TArborixNodeInitStates& InitStates);
  virtual bool DoInitChildren(PArborixNode Node, uint32_t& ChildCount);
  virtual void DoFreeNode(PArborixNode Node);
  virtual void DoResetNode(PArborixNode Node);
  virtual void DoGetNodeDataSize(int32_t& Size);
  virtual void DoUpdating(TArborixUpdateState State);
  virtual bool DoNodeMoving(PArborixNode Node, PArborixNode Target);
  virtual void DoNodeMoved(PArborixNode Node);
  virtual bool DoExpanding(PArborixNode Node);
  virtual void DoExpanded(PArborixNode Node);
  virtual bool DoCollapsing(PArborixNode Node);
  virtual void DoCollapsed(PArborixNode Node);
  virtual void DoAddToSelection(PArborixNode Node);
  virtual void DoRemoveFromSelection(PArborixNode Node);
  virtual void DoFocusChanged(PArborixNode Node, TColumnIndex Column);
  virtual void DoChecked(PArborixNode Node);
  virtual void DoScroll(int32_t DeltaX, int32_t DeltaY);
  virtual void DoMeasureItem(TLumoraDrawingCanvas& Canvas, PArborixNode Node, int32_t& NodeHeight);
  virtual TArborixImageList* DoGetImageIndex(PArborixNode Node, TArborixImageKind Kind, TColumnIndex Column,
                                             bool& Ghosted, int32_t& Index);
  virtual void DoBeforeCellPaint(TLumoraDrawingCanvas& Canvas, PArborixNode Node, TColumnIndex Column,
                                 TArborixCellPaintMode Mode, const TRect& CellRect, TRect& ContentRect);
  virtual void DoAfterCellPaint(TLumoraDrawingCanvas& Canvas, PArborixNode Node, TColumnIndex Column,
                                const TRect& CellRect);
  virtual void DoHotChange(PArborixNode OldNode, PArborixNode NewNode);
  virtual void DoNodeClick(const THitInfo& HitInfo);
  virtual void DoNodeDblClick(const THitInfo& HitInfo);
  virtual int32_t DoIncrementalSearch(PArborixNode Node, const std::string& Text);
  virtual bool DoDragOver(void* Source, TShiftState Shift, int32_t State, TPoint Pt, TDropMode Mode);
  virtual void DoDragDrop(void* Source, TShiftState Shift, TPoint Pt, TDropMode Mode);
  virtual bool DoDragAllowed(PArborixNode Node, TColumnIndex Column);
  virtual void DoGetCursor(int32_t& Cursor);

  // Painting steps (string trees override the cell content and the width measurement).
  virtual void PlaceImage(TArborixImageList* ImageList, TBiDiMode BidiMode, int32_t VAlign,
                          TRect& ContentRect, TArborixCellImageInfo& ImageInfo, int32_t ListWidthSetting);
  virtual TColumnIndex SpanCellRect(TArborixCellPaintInfo& PaintInfo);
  virtual int32_t ComputeLineImages(PArborixNode Node, std::vector<TArborixLineType>& LineImage);
  virtual void PaintDropMark(TLumoraDrawingCanvas& Canvas, PArborixNode Node, const TRect& R);
  void PaintColumnDropMark(TLumoraDrawingCanvas& Canvas, const TRect& R, TArborixDropMarkMode Mode);
  void DrawHorzLine(TArborixCellPaintInfo& PaintInfo, int32_t Left, int32_t Right, int32_t Top);
  void DrawVertLine(TArborixCellPaintInfo& PaintInfo, int32_t Top, int32_t Bottom, int32_t Left);
  void FetchImageSlot(TArborixCellPaintInfo& PaintInfo, TArborixImageKind Kind, int32_t InfoIndex,
                      TArborixImageList* DefaultImages);
  virtual void PaintCheckBox(TLumoraDrawingCanvas& Canvas, const TArborixCellImageInfo& ImageInfo,
                             bool Selected);
  virtual void PaintSlotImage(TArborixCellPaintInfo& PaintInfo, int32_t InfoIndex, bool DoOverlay);
  virtual void PaintExpandButton(TLumoraDrawingCanvas& Canvas, PArborixNode Node, TColumnIndex Column,
                                 const TRect& R, int32_t ButtonX, int32_t ButtonY, TBiDiMode BidiMode);
  virtual void PaintLineImages(TArborixCellPaintInfo& PaintInfo, int32_t VAlignment, int32_t IndentSize,
                               const std::vector<TArborixLineType>& LineImage);
  virtual void PaintRubberBand(TLumoraDrawingCanvas& Canvas, const TRect& R);
  virtual void PaintCellSelection(TArborixCellPaintInfo& PaintInfo);

  // Walks and states shared by the parts of the control.
  bool InternalToggleRequired(PArborixNode Node) const;
  void InternalConnectNode(PArborixNode Node, PArborixNode Destination, TArborixBaseTree* Target,
                           TArborixNodeAttachMode Mode);
  void InternalDisconnectNode(PArborixNode Node, bool KeepFocus, bool Reindex = true);
  void AdjustTotalCount(PArborixNode Node, int32_t Value, bool Relative = false);
  void AdjustTotalHeight(PArborixNode Node, int32_t Value, bool Relative = false);
  void SetUpdateState(bool Updating) { (void)Updating; }
  void NoteChangePending(bool IsStructureChange, PArborixNode Node, TChangeReason Reason);
  bool HasState(TArborixTreeState S) const { return States_.Contains(S); }
  // Automatic sorting is on and the header names a real sort column (sorting by no column would only
  // initialise every row).
  bool AutoSortActive() const;
  void StopTimer(uint32_t Id);
  TArborixBaseTree* Self() { return this; }
  // Called on the thread that made the tree (its GUI thread).
  bool MainThread() const { return std::this_thread::get_id() == GuiThread_; }
  // The tree's text alignment and reading order of a column (the tree's own without columns).
  void ColumnAlignment(TColumnIndex Column, TAlignment& Align, TBiDiMode& Bidi) const;
  bool IsFocused() const { return Host_ && Host_->Focused(); }
  bool IsEnabled() const { return !Host_ || Host_->Enabled(); }
  TShiftState KeyboardShiftState() const;
  void UpdateCursor();
  void CancelAppHint();

  PArborixNode CheckNode_ = nullptr;
  TCheckState PendingCheckState_ = csUncheckedNormal;
  PArborixNode CurrentHotNode_ = nullptr;
  TColumnIndex CurrentHotColumn_ = 0;
  bool HotOnButton_ = false;
  PArborixNode DropTargetNode_ = nullptr;
  TDropMode LastDropMode_ = dmNowhere;

 private:
  friend class TWorkerThread;
  friend class TArborixHeader;
  friend class TArborixColumns;
  friend class TArborixColumn;
  friend class TArborixCustomTreeOptions;
  friend class TCustomStringTreeOptions;
  friend class TArborixColors;
  friend class TScrollBarOptions;

  PArborixNode MakeNewNode();
  uint32_t OwnHeightInTotals(PArborixNode Node) const;
  uint32_t ChildrenHeight(PArborixNode Node) const;
  void InitRootNode(uint32_t OldSize = 0);
  void FreeNodeBlock(PArborixNode Node);
  uint32_t NodeBlockSize() const;
  void SetNodeHeightQuietly(PArborixNode Node, uint32_t Height);
  // Keeps the worker away from node structure before a change.
  void BeginNodeChange() { InterruptValidation(); }
  bool DoAddToSelectionArray(const PArborixNode* Nodes, int32_t Count, bool ForceInsert);
  void PackSelection();
  // KeepCache: the position cache may be edited in place for a few appended rows.
  void SetChildCount(PArborixNode Node, uint32_t NewChildCount, bool KeepCache);
  // Sorts Node's children (more than one) in place: one pass of comparisons confirms the order or finds the
  // list's ordered runs, which are then merged (a list in many pieces gets the full merge sort). Only the
  // rows from the first one that moved are relinked and renumbered.
  void SortNodeList(PArborixNode Node, TColumnIndex Column, TSortDirection Direction);
  // True when the position cache is complete, current and not being built, so that a change of a few rows can
  // be applied to it in place (fixed row heights only).
  bool CacheEditableInPlace() const;
  // Keeps the cache in step with one row that is about to leave the tree order (its links and index still
  // valid) or has just joined it (links and indexes of its siblings already renumbered). Only for a node that
  // shows no descendants; one that shows no row leaves the cache alone. Either drops the cache when it cannot
  // be edited in place.
  void CacheRowRemoved(PArborixNode Node);
  void CacheRowInserted(PArborixNode Node);
  // Whether an edit for Node's row applies: false when the row shows in no walk (the cache stays) or the
  // cache cannot be edited in place (it is dropped).
  bool CacheEditApplies(PArborixNode Node);
  // Adds an entry in the middle of the gap after Entry when that gap has grown to twice the usual spacing.
  void SplitLongCacheGap(size_t Entry);
  // The index of the last cache entry before Node in tree order (AtOrBefore: or at it), -1 when none.
  int32_t CacheEntryBefore(PArborixNode Node, bool AtOrBefore) const;
  void DoSortRecursive(PArborixNode Node, TColumnIndex Column, TSortDirection Direction, bool DoInit);
  void ToggleAnimation(PArborixNode Node, bool Collapsing, int32_t HeightDelta, bool& NeedFullInvalidate,
                       bool& PosHoldable, bool& FitsAbove, bool& NodeInView, bool& Fits);
  void CollectSelectedNodesLTR(TColumnIndex MainColumn, int32_t NodeLeft, int32_t NodeRight,
                               TAlignment Alignment, const TRect& OldRect, const TRect& NewRect,
                               bool& Changed);
  void CollectSelectedNodesRTL(TColumnIndex MainColumn, int32_t NodeLeft, int32_t NodeRight,
                               TAlignment Alignment, const TRect& OldRect, const TRect& NewRect,
                               bool& Changed);
  void HandleNavigationKey(uint16_t Key, TShiftState Shift);
  void SetupSearchNavigation(PArborixNode& Run, bool FindNext, bool Backward, bool& Found);
  PArborixNode SearchStep(PArborixNode Run, bool Backward, bool ChildrenAbove);
  PArborixNode SearchFirst(bool Backward);
  void EraseRow(TArborixCellPaintInfo& PaintInfo, bool Offset, TRect R);
  void ComputeRowAnchors(bool HasImages, bool HasStateImages, PArborixNode Node, int32_t& VAlign,
                         int32_t& VButtonAlign);
  void AdjustContentByIndent(TArborixCellPaintInfo& PaintInfo, int32_t Levels);
  void DrawLineSegment(TArborixCellPaintInfo& PaintInfo, int32_t X, int32_t Y, int32_t H, int32_t VAlign,
                       TArborixLineType Style, bool Reverse);
  bool InitFirstColumn(TArborixCellPaintInfo& PaintInfo);
  void PaintBelowRows(TLumoraDrawingCanvas& Canvas, const TRect& Window, TPoint Target, int32_t TargetTop,
                      int32_t TargetBottom, const TRect& SelectRect, bool DrawRubberBand,
                      TArborixCellPaintOptions PaintOptions);
  void PaintEmptyListMessage(TLumoraDrawingCanvas& Canvas, const TRect& Window, TPoint Target);
  void ShowScrollBarCached(TScrollBarKind Bar, bool Show, uint8_t& State);
  void ButtonDown(TArborixTreeState ButtonState, const TArborixMouseMessage& Message, int32_t Button);

  TArborixHost* Host_ = nullptr;
  std::thread::id GuiThread_ = std::this_thread::get_id();
  bool Destroying_ = false;
  bool Loading_ = false;
  std::unique_ptr<TArborixHeader> Header_;
  PArborixNode RootNode_ = nullptr;
  uint32_t DefaultNodeHeight_ = 25;
  uint32_t Indent_ = 18;
  std::unique_ptr<TArborixCustomTreeOptions> TreeOptions_;
  uint32_t UpdateCount_ = 0;
  int32_t NodeDataSize_ = -1;
  TArborixTreeStates States_;
  TReentrantLock StateLock_;
  PArborixNode FocusedNode_ = nullptr;
  TColumnIndex FocusedColumn_ = NoColumn;
  TChangeReason LastStructureChangeReason_ = crIgnore;
  PArborixNode LastStructureChangeNode_ = nullptr;
  PArborixNode LastChangedNode_ = nullptr;
  std::vector<TCacheEntry> PositionCache_;
  std::atomic<uint32_t> VisibleCount_{0};
  // Nodes of the tree made (MakeNewNode) or reset (ResetNode) and not initialised through it since
  // (InitNode) nor freed (FreeNodeBlock). A node whose state is set from outside stays counted, so the count
  // is never too low: 0 means that every node is initialised.
  uint64_t UninitializedNodes_ = 0;
  std::atomic<uint64_t> ValidationGeneration_{0};
  // Selection: handles ascending; a set lowest bit marks an entry removed while an update was open.
  std::vector<uintptr_t> Selection_;
  int32_t SelectionCount_ = 0;
  PArborixNode RangeAnchor_ = nullptr;
  int32_t CheckPropagationDepth_ = 0;
  int32_t SelectedLevel_ = -1;
  std::vector<PArborixNode> TempNodeCache_;
  int32_t TempNodeCount_ = 0;
  int32_t Margin_ = 4;
  int32_t TextMargin_ = 4;
  uint32_t AnimationDuration_ = 200;
  TArborixNodeAlignment NodeAlignment_ = naProportional;
  std::string EmptyListMessage_;
  std::map<PArborixNode, uint32_t> RowIndexMap_;
  bool RowIndexMapStale_ = true;
  TArborixImageList* Images_ = nullptr;
  TArborixImageList* StateImages_ = nullptr;
  int32_t ImagesLink_ = 0;
  int32_t StateImagesLink_ = 0;
  TCheckImageKind CheckImageKind_ = ckSystem;
  std::unique_ptr<TArborixColors> Colors_;
  TArborixButtonStyle ButtonStyle_ = bsRectangle;
  TArborixDensity Density_ = vdStandard;
  std::unique_ptr<TTreeRenderer> Renderer_;
  TArborixLineMode LineMode_ = lmNormal;
  uint32_t SelectionCurveRadius_ = 0;
  int32_t ImagesWidth_ = 0;
  int32_t StateImagesWidth_ = 0;
  TAlignment Alignment_ = taLeftJustify;
  std::unique_ptr<TScrollBarOptions> ScrollBarOptions_;
  int32_t OffsetX_ = 0;
  int32_t OffsetY_ = 0;
  int32_t EffectiveOffsetX_ = 0;
  uint32_t RangeX_ = 0;
  uint32_t RangeY_ = 0;
  uint32_t BottomSpace_ = 0;
  TArborixIncrementalSearch IncrementalSearch_ = isNone;
  std::string SearchBuffer_;
  PArborixNode LastSearchNode_ = nullptr;
  uint32_t TotalInternalDataSize_ = 0;
  uint32_t OperationCount_ = 0;
  bool OperationCanceled_ = false;
  PArborixNode NextNodeToSelect_ = nullptr;
  TColor Color_ = clWindow;
  TArborixFont Font_;
  TBiDiMode BiDiMode_ = bdLeftToRight;
  double PaintScale_ = 1.0;
  std::unique_ptr<TLumoraBitmap> PaintBitmap_;
  std::unique_ptr<TLumoraCanvas> MeasureCanvas_;
  std::unique_ptr<TLumoraDrawingCanvas> DrawingCanvas_;
  std::unique_ptr<TTreeImageCache> ImageCache_;
  TRect HeaderRect_;
  uint8_t HScrollBarState_ = 0;
  uint8_t VScrollBarState_ = 0;
  // Input.
  PArborixNode LastHintNode_ = nullptr;
  TRect CurrentSelRect_;
  TRect PreviousSelRect_;
  TShiftState DrawSelShiftState_;
  PArborixNode RowResizeNode_ = nullptr;
  TColumnIndex RowResizeColumn_ = 0;
  TPoint RowResizeAnchor_;
  TPoint LastClickPoint_;
  uint8_t AutoScrollDirections_ = 0;
  uint32_t AutoScrollStartTime_ = 0;
  TPoint DragPressPoint_;
  bool DragPendingFromMouse_ = false;
  bool SuppressNextDblClickToggle_ = false;
};

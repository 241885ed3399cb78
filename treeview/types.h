// The tree control's value types: the node record and its states, the tree's own states, the enumerations
// shared by every part of the control, integer rectangles and points, and the widget colour constants.
//
// A node is one heap block (the record, the internal data area, the application's data area) that the tree
// allocates and frees; its handle (PArborixNode) is the only identity a node has. Node states are read by
// the position-cache worker thread, so they live in an atomic word; every other field is changed only on the
// GUI thread while that worker is kept away from the tree (see base_tree.h).
#pragma once

#include "base/enum_set.h"
#include "base/shift_state.h"
#include "render/graphics/web_color.h"

#include <atomic>
#include <cstdint>

// ---- Integer geometry (client and tree coordinates are whole pixels).
struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TPoint& A, const TPoint& B) { return A.X == B.X && A.Y == B.Y; }
};

// Left and top are inside, right and bottom outside.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  TPoint TopLeft() const { return TPoint{Left, Top}; }
  friend bool operator==(const TRect& A, const TRect& B) {
    return A.Left == B.Left && A.Top == B.Top && A.Right == B.Right && A.Bottom == B.Bottom;
  }
};

inline TRect Rect(int32_t L, int32_t T, int32_t R, int32_t B) { return TRect{L, T, R, B}; }
// No area: right not beyond left or bottom not below top.
inline bool IsRectEmpty(const TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }
inline void OffsetRect(TRect& R, int32_t DX, int32_t DY) {
  R.Left += DX;
  R.Right += DX;
  R.Top += DY;
  R.Bottom += DY;
}
inline void InflateRect(TRect& R, int32_t DX, int32_t DY) {
  R.Left -= DX;
  R.Right += DX;
  R.Top -= DY;
  R.Bottom += DY;
}
inline bool PtInRect(const TRect& R, TPoint P) {
  return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom;
}
// False (and Dest empty) when the rectangles do not overlap.
bool IntersectRect(TRect& Dest, const TRect& A, const TRect& B);
// The smallest rectangle holding both; an empty rectangle counts as nothing.
TRect UnionRect(const TRect& A, const TRect& B);
// Left <= Right and Top <= Bottom.
TRect NormalizeRect(const TRect& R);
// Rounds half to even, as the control's layout rules ask.
int32_t RoundHalfEven(double Value);
// Value × Numerator / Denominator rounded to nearest (the platform's MulDiv); -1 for a zero denominator.
int32_t MulDiv(int32_t Value, int32_t Numerator, int32_t Denominator);

// ---- Columns.
using TColumnIndex = int32_t;
using TColumnPosition = uint32_t;
constexpr TColumnIndex NoColumn = -1;
constexpr TColumnIndex InvalidColumn = -2;

// ---- Node record.
enum TArborixNodeState : uint8_t {
  vsInitialized,
  vsChecking,
  vsDisabled,
  vsDeleting,
  vsExpanded,
  vsHasChildren,
  vsVisible,
  vsSelected,
  vsOnFreeNodeCallRequired,
  vsAllChildrenHidden,
  vsClearing,
  vsMultiline,
  vsHeightMeasured,
  vsToggling,
  vsFiltered,
};
using TArborixNodeStates = TEnumSet<TArborixNodeState, 16>;

enum TCheckState : uint8_t {
  csUncheckedNormal,
  csUncheckedPressed,
  csCheckedNormal,
  csCheckedPressed,
  csMixedNormal,
  csMixedPressed,
};
enum TCheckType : uint8_t { ctNone, ctTriStateCheckBox, ctCheckBox, ctRadioButton };

struct TArborixNode;
using PArborixNode = TArborixNode*;

// One row. Sibling lists are doubly linked; the root's PrevSibling and NextSibling are the root itself and
// its Parent is the owning tree (never a node: upward walks stop at the root).
struct TArborixNode {
  uint32_t Index = 0;
  uint32_t ChildCount = 0;
  uint16_t NodeHeight = 0;
  std::atomic<uint16_t> States{0};
  uint8_t Align = 50;
  TCheckState CheckState = csUncheckedNormal;
  TCheckType CheckType = ctNone;
  uint32_t TotalCount = 1;
  uint32_t TotalHeight = 0;
  PArborixNode Parent = nullptr;
  PArborixNode PrevSibling = nullptr;
  PArborixNode NextSibling = nullptr;
  PArborixNode FirstChild = nullptr;
  PArborixNode LastChild = nullptr;

  bool Has(TArborixNodeState S) const { return (States.load(std::memory_order_relaxed) >> S) & 1u; }
  void Include(TArborixNodeState S) {
    States.fetch_or(static_cast<uint16_t>(1u << S), std::memory_order_relaxed);
  }
  void Exclude(TArborixNodeState S) {
    States.fetch_and(static_cast<uint16_t>(~(1u << S)), std::memory_order_relaxed);
  }
  void Set(TArborixNodeState S, bool On) { On ? Include(S) : Exclude(S); }
  TArborixNodeStates GetStates() const {
    return TArborixNodeStates::FromBits(States.load(std::memory_order_relaxed));
  }
  void SetStates(TArborixNodeStates S) {
    States.store(static_cast<uint16_t>(S.Bits()), std::memory_order_relaxed);
  }
};

enum TArborixNodeInitState : uint8_t {
  ivsDisabled,
  ivsExpanded,
  ivsHasChildren,
  ivsMultiline,
  ivsSelected,
  ivsFiltered,
  ivsReInit,
};
using TArborixNodeInitStates = TEnumSet<TArborixNodeInitState, 8>;

// ---- The tree's own states.
enum TArborixTreeState : uint8_t {
  tsCancelHintAnimation,
  tsChangePending,
  tsCheckPropagation,
  tsCollapsing,
  tsToggleFocusedSelection,
  tsClearPending,
  tsDrawSelPending,
  tsDrawSelecting,
  tsExpanding,
  tsNodeHeightTracking,
  tsNodeHeightTrackPending,
  tsHint,
  tsInAnimation,
  tsIncrementalSearching,
  tsIncrementalSearchPending,
  tsIterating,
  tsKeyCheckPending,
  tsLeftButtonDown,
  tsLeftDblClick,
  tsMouseCheckPending,
  tsMiddleButtonDown,
  tsMiddleDblClick,
  tsNeedRootCountUpdate,
  tsPainting,
  tsRightButtonDown,
  tsRightDblClick,
  tsPopupMenuShown,
  tsScrolling,
  tsScrollPending,
  tsSizing,
  tsStopValidation,
  tsStructureChangePending,
  tsSynchMode,
  tsThumbTracking,
  tsWheelScrolling,
  tsToggling,
  tsUpdateHiddenChildrenNeeded,
  tsUpdating,
  tsUseCache,
  tsUserDragObject,
  tsUseThemes,
  tsValidating,
  tsPreviouslySelectedLocked,
  tsValidationNeeded,
  tsDragging,
  tsDragPending,
  tsDragFinished,
  tsWindowCreating,
};
using TArborixTreeStates = TEnumSet<TArborixTreeState, 48>;

// ---- Enumerations shared by the control's parts.
enum TArborixNodeAttachMode : uint8_t {
  amNoWhere,
  amInsertBefore,
  amInsertAfter,
  amAddChildFirst,
  amAddChildLast
};
enum TChangeReason : uint8_t {
  crIgnore,
  crAccumulated,
  crChildAdded,
  crChildDeleted,
  crNodeAdded,
  crNodeCopied,
  crNodeMoved,
};
enum TArborixUpdateState : uint8_t { usBegin, usBeginSynch, usSynch, usUpdate, usEnd, usEndSynch };
enum TSortDirection : uint8_t { sdAscending, sdDescending, sdNone };
enum TArborixOperationKind : uint8_t { okAutoFitColumns, okGetMaxColumnWidth, okSortNode, okSortTree };
enum TArborixCellPaintMode : uint8_t { cpmPaint, cpmGetContentMargin };
enum TArborixHintKind : uint8_t { vhkText, vhkOwnerDraw };
enum TArborixHintMode : uint8_t { hmDefault, hmHint, hmHintAndDefault, hmTooltip };
enum TArborixTooltipLineBreakStyle : uint8_t { hlbDefault, hlbForceSingleLine, hlbForceMultiLine };
enum TArborixNodeAlignment : uint8_t { naFromBottom, naFromTop, naProportional };
enum TArborixDrawSelectionMode : uint8_t { smDottedRectangle, smBlendedRectangle };
enum TArborixLineMode : uint8_t { lmNormal, lmBands };
enum TArborixButtonStyle : uint8_t { bsRectangle, bsTriangle };
enum TArborixDensity : uint8_t { vdCompact, vdStandard, vdExpanded };
enum TCheckImageKind : uint8_t { ckSystem, ckLight, ckDark };
enum TArborixIncrementalSearch : uint8_t { isAll, isNone, isInitializedOnly, isVisibleOnly };
enum TArborixSearchDirection : uint8_t { sdForward, sdBackward };
enum TArborixSearchStart : uint8_t { ssAlwaysStartOver, ssLastHit, ssFocusedNode };
enum TDropMode : uint8_t { dmNowhere, dmAbove, dmOnNode, dmBelow };
enum TDragMode : uint8_t { dmManual, dmAutomatic };
enum TArborixTextType : uint8_t { ttNormal, ttStatic };
enum TArborixImageKind : uint8_t { ikNormal, ikSelected, ikState, ikOverlay };
enum TEraseAction : uint8_t { eaColor, eaDefault, eaNone };
enum TArborixLineType : uint8_t {
  ltNone,
  ltBottomRight,
  ltTopDown,
  ltTopDownRight,
  ltRight,
  ltTopRight,
  ltLeft,
  ltLeftBottom,
};
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
enum TBiDiMode : uint8_t { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };
enum TScrollStyle : uint8_t {
  ssNone,
  ssHorizontal,
  ssVertical,
  ssBoth,
  ssAutoHorizontal,
  ssAutoVertical,
  ssAutoBoth
};
enum TArborixScrollBarStyle : uint8_t { sbmRegular, sbm3D };
enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };
enum TArborixDropMarkMode : uint8_t { dmmNone, dmmLeft, dmmRight };

// Where a point lies relative to the rows.
enum THitPosition : uint8_t {
  hiAbove,
  hiBelow,
  hiNowhere,
  hiOnItem,
  hiOnItemButton,
  hiOnItemButtonExact,
  hiOnItemCheckbox,
  hiOnItemIndent,
  hiOnItemLabel,
  hiOnItemLeft,
  hiOnItemRight,
  hiOnNormalIcon,
  hiOnStateIcon,
  hiToLeft,
  hiToRight,
  hiUpperSplitter,
  hiLowerSplitter,
};
using THitPositions = TEnumSet<THitPosition, 32>;

struct THitInfo {
  PArborixNode HitNode = nullptr;
  THitPositions HitPositions;
  TColumnIndex HitColumn = NoColumn;
  TPoint HitPoint;
};

enum TScrollUpdateOption : uint8_t {
  suoRepaintHeader,
  suoRepaintScrollBars,
  suoScrollClientArea,
  suoUpdateNCArea
};
using TScrollUpdateOptions = TEnumSet<TScrollUpdateOption, 8>;
inline constexpr TScrollUpdateOptions DefaultScrollUpdateFlags{suoRepaintHeader, suoRepaintScrollBars,
                                                               suoScrollClientArea, suoUpdateNCArea};

// Mouse cursors the control chooses (the widget library's numbers).
enum : int16_t { crDefault = 0, crDrag = -12, crHSplit = -14, crVSplit = -15, crHandPoint = -21 };

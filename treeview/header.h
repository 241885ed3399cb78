// The tree control's columns and header.
//
// TArborixColumns keeps the columns in creation order (a column index names a column) and a separate display
// order (PositionToIndex: entry p is the column shown at position p). Invariants: PositionToIndex is a
// permutation of 0..Count-1; each column's Position is its place there; Left of each column is the sum of
// the widths of the visible columns before it; fixed columns form a contiguous run at the start.
//
// TArborixHeader is the strip at the top of the tree's window: it owns the columns, knows the sort column
// and direction, and handles the mouse over the header (clicks, column and height resizing, column
// dragging). Header states: idle -> hsWidthTrackWait -> hsWidthTrack (first move) -> idle (release, Escape,
// focus loss); the same for hsHeightTrack* and hsColumnDragWait -> hsColumnDrag. hsDistributing and
// hsFitting mark ResizeColumns and RescaleHeader; hsFitPending a rescale owed while the tree had no window.
#pragma once

#include "render/graphics/drawing_canvas.h"
#include "treeview/types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TArborixBaseTree;
class TArborixHeader;
class TArborixImageList;
class TTreeImageCache;
class TLumoraBitmap;
class TArborixPopupMenu;
struct TArborixFont;

enum TArborixColumnOption : uint8_t {
  coAllowClick,
  coDraggable,
  coEnabled,
  coParentBidiMode,
  coParentColor,
  coResizable,
  coShowDropMark,
  coVisible,
  coAutoSpring,
  coFixed,
  coSmartResize,
  coAllowFocus,
  coWrapCaption,
  coUseCaptionAlignment,
  coEditable,
};
using TArborixColumnOptions = TEnumSet<TArborixColumnOption, 16>;
// $48FF: coAllowClick .. coVisible, coAllowFocus, coEditable.
TArborixColumnOptions DefaultColumnOptions();

enum TArborixColumnStyle : uint8_t { vsText, vsOwnerDraw };
enum TArborixHeaderColumnLayout : uint8_t { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum TSmartAutoFitType : uint8_t { smaAllColumns, smaNoColumn, smaUseColumnOption };

class TArborixColumns;

class TArborixColumn {
 public:
  explicit TArborixColumn(TArborixColumns* Owner);
  virtual ~TArborixColumn();
  TArborixColumn(const TArborixColumn&) = delete;
  TArborixColumn& operator=(const TArborixColumn&) = delete;

  TArborixColumns* Collection() const { return Owner_; }
  TArborixHeader* Header() const;
  TArborixBaseTree* Tree() const;
  // The column's index (creation order).
  TColumnIndex Index() const;

  virtual std::string GetText() const { return Text_; }
  virtual void SetText(const std::string& Value);
  std::string Hint;
  const std::string& GroupText() const { return GroupText_; }
  void SetGroupText(const std::string& Value);

  int32_t Left() const { return Left_; }
  int32_t Width() const { return Width_; }
  void SetWidth(int32_t Value);
  TColumnPosition Position() const { return Position_; }
  void SetPosition(TColumnPosition Value);
  int32_t MinWidth() const { return MinWidth_; }
  void SetMinWidth(int32_t Value);
  int32_t MaxWidth() const { return MaxWidth_; }
  void SetMaxWidth(int32_t Value);
  TArborixColumnStyle Style() const { return Style_; }
  void SetStyle(TArborixColumnStyle Value);
  int32_t ImageIndex() const { return ImageIndex_; }
  void SetImageIndex(int32_t Value);
  TBiDiMode BiDiMode() const { return BiDiMode_; }
  void SetBiDiMode(TBiDiMode Value);
  TArborixHeaderColumnLayout Layout() const { return Layout_; }
  void SetLayout(TArborixHeaderColumnLayout Value);
  int32_t Margin() const { return Margin_; }
  void SetMargin(int32_t Value);
  int32_t Spacing() const { return Spacing_; }
  void SetSpacing(int32_t Value);
  TArborixColumnOptions Options() const { return Options_; }
  void SetOptions(TArborixColumnOptions Value);
  bool Visible() const { return Options_.Contains(coVisible); }
  void SetVisible(bool Value);
  bool Fixed() const { return Options_.Contains(coFixed); }
  void SetFixed(bool Value);
  intptr_t Tag = 0;
  TAlignment Alignment() const { return Alignment_; }
  void SetAlignment(TAlignment Value);
  TAlignment CaptionAlignment() const;
  void SetCaptionAlignment(TAlignment Value);
  int32_t LastWidth() const { return LastWidth_; }
  TColor Color() const { return Color_; }
  void SetColor(TColor Value);
  bool BonusPixel = false;
  float SpringRest = 0;
  const std::string& CaptionText() const { return CaptionText_; }
  bool CheckBox() const { return CheckBox_; }
  void SetCheckBox(bool Value);
  TCheckType CheckType() const { return CheckType_; }
  void SetCheckType(TCheckType Value);
  TCheckState CheckState() const { return CheckState_; }
  void SetCheckState(TCheckState Value);
  TRect ImageRect;
  bool HasImage = false;
  TSortDirection DefaultSortDirection = sdAscending;

  // Left edge in client coordinates (scrolled unless fixed).
  int32_t GetLeft() const;
  TRect GetRect() const;
  void GetAbsoluteBounds(int32_t& ALeft, int32_t& ARight) const;
  std::string GetDisplayName() const;
  void RestoreLastWidth();
  void ParentBiDiModeChanged();
  void ParentColorChanged();
  void Assign(const TArborixColumn& Source);
  bool Equals(const TArborixColumn& Other) const;

  // Places header glyph, sort glyph and caption inside the cell C (already shrunk); see header painting.
  void ComputeHeaderLayout(TLumoraDrawingCanvas& Canvas, const TRect& C, bool ShowHeaderGlyph,
                           bool ShowSortGlyph, TPoint& GlyphPos, TPoint& SortGlyphPos, TPoint& SortGlyphSize,
                           TRect& TextBounds);

 private:
  friend class TArborixColumns;
  friend class TArborixHeader;
  void Changed();

  TArborixColumns* Owner_;
  std::string Text_;
  std::string GroupText_;
  int32_t Left_ = 0;
  int32_t Width_ = 50;
  TColumnPosition Position_ = 0;
  int32_t MinWidth_ = 10;
  int32_t MaxWidth_ = 10000;
  TArborixColumnStyle Style_ = vsText;
  int32_t ImageIndex_ = -1;
  TBiDiMode BiDiMode_ = bdLeftToRight;
  TArborixHeaderColumnLayout Layout_ = blGlyphLeft;
  int32_t Margin_ = 4;
  int32_t Spacing_ = 3;
  TArborixColumnOptions Options_;
  TAlignment Alignment_ = taLeftJustify;
  TAlignment CaptionAlignment_ = taLeftJustify;
  int32_t LastWidth_ = 50;
  TColor Color_ = clWindow;
  std::string CaptionText_;
  bool CheckBox_ = false;
  TCheckType CheckType_ = ctCheckBox;
  TCheckState CheckState_ = csUncheckedNormal;
};

struct TArborixHeaderHitInfo;

class TArborixColumns {
 public:
  explicit TArborixColumns(TArborixHeader* Header);
  virtual ~TArborixColumns();
  TArborixColumns(const TArborixColumns&) = delete;
  TArborixColumns& operator=(const TArborixColumns&) = delete;

  TArborixHeader* Header() const { return Header_; }
  int32_t Count() const { return static_cast<int32_t>(Items_.size()); }
  // The column of an index (nullptr outside 0..Count-1).
  TArborixColumn* Items(TColumnIndex Index) const;
  TArborixColumn* operator[](TColumnIndex Index) const { return Items(Index); }
  TArborixColumn* Add();
  void Delete(TColumnIndex Index);
  void Clear();
  void BeginUpdate();
  void EndUpdate();
  bool Updating() const { return UpdateCount_ > 0; }

  bool IsValidColumn(TColumnIndex Column) const { return Column >= 0 && Column < Count(); }
  bool ColumnAllowsFocus(TColumnIndex Column) const;
  TColumnIndex ColumnAtPosition(TColumnPosition P) const;
  TColumnIndex ColumnFromPosition(TPoint P, bool Relative = true) const;
  TColumnIndex ColumnAndBoundsAt(TPoint P, int32_t& ALeft, int32_t& ARight, bool Relative = true) const;
  void GetColumnBounds(TColumnIndex Column, int32_t& ALeft, int32_t& ARight) const;
  TColumnIndex GetFirstVisibleColumn(bool ConsiderAllowFocus = false) const;
  TColumnIndex GetLastVisibleColumn(bool ConsiderAllowFocus = false) const;
  TColumnIndex GetNextColumn(TColumnIndex Column) const;
  TColumnIndex GetPreviousColumn(TColumnIndex Column) const;
  TColumnIndex GetNextVisibleColumn(TColumnIndex Column, bool ConsiderAllowFocus = false) const;
  TColumnIndex GetPreviousVisibleColumn(TColumnIndex Column, bool ConsiderAllowFocus = false) const;
  int32_t GetVisibleFixedWidth() const;
  int32_t TotalWidth() const;
  int32_t GetAverageWidth() const;
  void SetColumnWidth(TColumnIndex Column, int32_t Width);
  void AdjustPosition(bool Force = false);
  void FixPositions();
  void ReorderForReadingOrder(bool RightToLeft);
  // The collection's change notification; Item nullptr means no particular column.
  void Update(TArborixColumn* Item);
  void Assign(const TArborixColumns& Source);
  bool Equals(const TArborixColumns& Other) const;
  const std::vector<TColumnIndex>& PositionToIndex() const { return PositionToIndex_; }

  // Mouse support of the header.
  bool UpdateHover(TPoint P);
  void DetermineDownColumn(TPoint P);
  void HandleClick(TPoint P, TMouseButton Button, bool Force, bool DblClick);
  bool CanSplitterResize(TPoint P, TColumnIndex Column);

  // Paints the header into R of the target cairo context; HorizontalOffset is minus the tree's
  // EffectiveOffsetX.
  virtual void PaintHeader(TLumoraDeviceContext Target, const TRect& R, int32_t HorizontalOffset);
  // Paints one horizontal part of the row: the source area R of the header row onto Canvas at Target.
  virtual void PaintHeaderRow(TLumoraDrawingCanvas& Canvas, const TRect& R, TPoint Target, int32_t RTLShift);
  // The application draws chosen elements itself (hoOwnerDraw with both advanced events assigned).
  bool AdvancedOwnerDraw() const;

  int32_t DefaultWidth = 50;
  TColumnIndex HoverIndex = NoColumn;
  TColumnIndex DownIndex = NoColumn;
  TColumnIndex TrackIndex = NoColumn;
  TColumnIndex ClickIndex = NoColumn;
  bool CheckBoxHit = false;
  bool NeedPositionsFix = false;
  bool Clearing = false;
  TColumnIndex DragIndex = NoColumn;
  TColumnIndex DropTarget = NoColumn;
  bool DropBefore = false;

  TLumoraBitmap& HeaderBitmap() { return *HeaderBitmap_; }
  TTreeImageCache& ImageCache() { return *ImageCache_; }

 private:
  friend class TArborixColumn;
  void FixPositionArray();
  void RemoveFromPositions(TColumnIndex Index);
  void DrawHeaderCellBackground(TLumoraDrawingCanvas& Canvas, const TRect& R, bool Hot, bool Pressed,
                                bool Separator);
  void PaintGroupRow(TLumoraDrawingCanvas& Canvas, const TRect& R, TPoint Target, int32_t RTLShift,
                     bool FixedPart);
  void PaintColumnCell(TLumoraDrawingCanvas& Canvas, TArborixColumn& Column, const TRect& Cell,
                       TTreeImageCache& Cache);

  TArborixHeader* Header_;
  std::vector<std::unique_ptr<TArborixColumn>> Items_;
  std::vector<TColumnIndex> PositionToIndex_;
  int32_t UpdateCount_ = 0;
  std::unique_ptr<TLumoraBitmap> HeaderBitmap_;
  std::unique_ptr<TTreeImageCache> ImageCache_;
};

enum TArborixHeaderOption : uint8_t {
  hoAutoResize,
  hoColumnResize,
  hoDblClickResize,
  hoDrag,
  hoGroupView,
  hoHotTrack,
  hoOwnerDraw,
  hoShowHint,
  hoShowImages,
  hoShowSortGlyphs,
  hoVisible,
  hoAutoSpring,
  hoFullRepaintOnResize,
  hoHeightResize,
  hoHeightDblClickResize,
  hoHeaderClickAutoSort,
};
using TArborixHeaderOptions = TEnumSet<TArborixHeaderOption, 16>;

enum TArborixHeaderStyle : uint8_t { hsThickButtons, hsFlatButtons, hsPlates };

enum TArborixHeaderState : uint8_t {
  hsColumnDrag = 1,
  hsColumnDragWait = 2,
  hsWidthTrack = 4,
  hsWidthTrackWait = 5,
  hsHeightTrack = 6,
  hsHeightTrackWait = 7,
  hsDistributing = 8,
  hsFitting = 9,
  hsFitPending = 10,
};
using TArborixHeaderStates = TEnumSet<TArborixHeaderState, 16>;

enum TArborixHeaderHitPosition : uint8_t { hhiNoWhere, hhiOnColumn, hhiOnIcon, hhiOnCheckbox };
using TArborixHeaderHitPositions = TEnumSet<TArborixHeaderHitPosition, 8>;

// The parts of a header cell an application may draw itself in the advanced owner-draw mode.
enum THeaderPaintElement : uint8_t { hpeBackground, hpeDropMark, hpeHeaderGlyph, hpeSortGlyph, hpeText };
using THeaderPaintElements = TEnumSet<THeaderPaintElement, 8>;

// What the header's owner-draw events get about the cell being painted (Column is null for the row's own
// background).
struct THeaderPaintInfo {
  TLumoraDrawingCanvas* TargetCanvas = nullptr;
  TArborixColumn* Column = nullptr;
  TRect PaintRectangle;
  TRect TextRectangle;
  bool IsHoverIndex = false;
  bool IsDownIndex = false;
  bool IsEnabled = false;
  bool ShowHeaderGlyph = false;
  bool ShowSortGlyph = false;
  bool ShowRightBorder = false;
  TArborixDropMarkMode DropMark = dmmNone;
  TPoint GlyphPos;
  TPoint SortGlyphPos;
};

struct TArborixHeaderHitInfo {
  int32_t X = 0;
  int32_t Y = 0;
  TMouseButton Button = mbLeft;
  TShiftState Shift;
  TColumnIndex Column = NoColumn;
  TArborixHeaderHitPositions HitPosition;
};

// Percentage limits of the fixed area (0 = no limit).
class TArborixFixedAreaConstraints {
 public:
  explicit TArborixFixedAreaConstraints(TArborixHeader* Owner) : Owner_(Owner) {}
  uint8_t MaxHeightPercent() const { return MaxHeightPercent_; }
  uint8_t MaxWidthPercent() const { return MaxWidthPercent_; }
  uint8_t MinHeightPercent() const { return MinHeightPercent_; }
  uint8_t MinWidthPercent() const { return MinWidthPercent_; }
  void SetMaxHeightPercent(uint8_t Value);
  void SetMaxWidthPercent(uint8_t Value);
  void SetMinHeightPercent(uint8_t Value);
  void SetMinWidthPercent(uint8_t Value);
  void Assign(const TArborixFixedAreaConstraints& Source);
  std::function<void()> OnChange;

 private:
  void Change();
  TArborixHeader* Owner_;
  uint8_t MaxHeightPercent_ = 0, MaxWidthPercent_ = 0, MinHeightPercent_ = 0, MinWidthPercent_ = 0;
};

// The header's window-message view: what HandleMessage needs of a tree window message.
enum THeaderMessageKind : uint8_t {
  hmkSize,
  hmkKillFocus,
  hmkKeyDown,
  hmkMouseMove,
  hmkLButtonDown,
  hmkLButtonUp,
  hmkLButtonDblClk,
  hmkRButtonDown,
  hmkRButtonUp,
  hmkRButtonDblClk,
  hmkMButtonDown,
  hmkMButtonUp,
  hmkMButtonDblClk,
  hmkParentFontChanged,
  hmkMouseLeave,
  hmkBiDiModeChanged,
};
struct THeaderMessage {
  THeaderMessageKind Kind = hmkMouseMove;
  TPoint Pos;          // client coordinates of the tree window
  TShiftState Shift;   // keys and buttons held
  uint16_t Key = 0;    // key down: the virtual key
  int32_t Result = 0;  // set by a consumed message that answers
};

class TArborixHeader {
 public:
  explicit TArborixHeader(TArborixBaseTree* Owner);
  virtual ~TArborixHeader();
  TArborixHeader(const TArborixHeader&) = delete;
  TArborixHeader& operator=(const TArborixHeader&) = delete;

  TArborixBaseTree* Treeview() const { return Owner_; }
  TArborixColumns& Columns() { return *Columns_; }
  const TArborixColumns& Columns() const { return *Columns_; }
  bool UseColumns() const { return Columns_->Count() > 0; }

  int32_t Height() const { return Height_; }
  void SetHeight(int32_t Value);
  int32_t DefaultHeight() const { return DefaultHeight_; }
  void SetDefaultHeight(int32_t Value);
  int32_t MinHeight() const { return MinHeight_; }
  void SetMinHeight(int32_t Value);
  int32_t MaxHeight() const { return MaxHeight_; }
  void SetMaxHeight(int32_t Value);
  TArborixHeaderOptions Options() const { return Options_; }
  void SetOptions(TArborixHeaderOptions Value);
  TArborixHeaderStyle Style() const { return Style_; }
  void SetStyle(TArborixHeaderStyle Value);
  TColor Background() const { return Background_; }
  void SetBackground(TColor Value);
  TColumnIndex AutoSizeIndex() const { return AutoSizeIndex_; }
  void SetAutoSizeIndex(TColumnIndex Value);
  TColumnIndex MainColumn() const { return UseColumns() ? MainColumn_ : NoColumn; }
  void SetMainColumn(TColumnIndex Value);
  TColumnIndex SortColumn() const { return SortColumn_; }
  void SetSortColumn(TColumnIndex Value);
  TSortDirection SortDirection() const { return SortDirection_; }
  void SetSortDirection(TSortDirection Value);
  TArborixImageList* Images() const { return Images_; }
  void SetImages(TArborixImageList* Value);
  int32_t ImagesWidth() const { return ImagesWidth_; }
  void SetImagesWidth(int32_t Value);
  TArborixFont& Font() { return *Font_; }
  void SetFont(const TArborixFont& Value);
  bool ParentFont() const { return ParentFont_; }
  void SetParentFont(bool Value);
  TArborixFixedAreaConstraints& FixedAreaConstraints() { return FixedAreaConstraints_; }
  TArborixPopupMenu* PopupMenu = nullptr;
  TArborixHeaderStates States;
  int32_t LastClientWidth = 0;
  TPoint DragStart;
  TPoint TrackPoint;

  void Assign(const TArborixHeader& Source);
  void Invalidate(TArborixColumn* Column, bool ExpandToBorder = false);
  void InvalidateGroup(TArborixColumn* Column);
  void RecalculateHeader();
  bool InHeader(TPoint P) const;
  bool InHeaderSplitterArea(TPoint P) const;
  bool HandleMessage(THeaderMessage& Message);
  int32_t ResizeColumns(int32_t ChangeBy, TColumnIndex RangeStartCol, TColumnIndex RangeEndCol,
                        TArborixColumnOptions Options = {coVisible});
  void AutoFitColumns(TSmartAutoFitType SmartAutoFitType = smaUseColumnOption,
                      TColumnIndex RangeStartCol = -1, TColumnIndex RangeEndCol = -1);
  void RestoreColumns();
  void RescaleHeader();
  void AdjustAutoSize(TColumnIndex CurrentIndex, bool Force = false);
  void AutoSpring();
  void ChangeScale(int32_t M, int32_t D);
  void AutoScale(double HorzFactor, double VertFactor);
  // A visible group row: some visible column has a non-empty GroupText.
  bool HasGroupRow() const;
  // A header state of its own (dragging or tracking).
  bool IsBusy() const;
  void BeginUpdate() { Columns_->BeginUpdate(); }
  void EndUpdate() { Columns_->EndUpdate(); }

 private:
  friend class TArborixColumns;
  friend class TArborixColumn;
  friend class TArborixBaseTree;
  TColumnIndex DetermineSplitterIndex(TPoint P);
  bool InColumnResizeZone(TPoint P);
  bool InHeightZone(TPoint P);
  void DragTo(TPoint P);
  void FixedAreaConstraintsChanged();

  TArborixBaseTree* Owner_;
  std::unique_ptr<TArborixColumns> Columns_;
  int32_t Height_ = 25;
  std::unique_ptr<TArborixFont> Font_;
  bool ParentFont_ = false;
  TArborixHeaderOptions Options_;
  TArborixHeaderStyle Style_ = hsFlatButtons;
  TColor Background_ = clBtnFace;
  TColumnIndex AutoSizeIndex_ = 0;
  TColumnIndex MainColumn_ = NoColumn;
  int32_t MaxHeight_ = 10000;
  int32_t MinHeight_ = 10;
  int32_t DefaultHeight_ = 25;
  TArborixFixedAreaConstraints FixedAreaConstraints_;
  TArborixImageList* Images_ = nullptr;
  int32_t ImagesLink_ = 0;
  int32_t ImagesWidth_ = 0;
  TColumnIndex SortColumn_ = NoColumn;
  TSortDirection SortDirection_ = sdAscending;
};

// The tree control's settings objects: option sets, colours and scroll-bar options.
//
// Each object belongs to one tree and pushes a change to it at once (repaint, selection reset, cache
// rebuild) unless the tree is loading or has no window. The option sets keep their members in the order
// and with the defaults the stored numbers rely on (a new string tree reports paint options 6833, auto
// options 857, selection options 580, misc options 10, string options 2).
#pragma once

#include "treeview/types.h"

#include <array>
#include <cstdint>

class TArborixBaseTree;

enum TArborixPaintOption : uint8_t {
  toHideFocusRect,
  toHideSelection,
  toHotTrack,
  toPopupMode,
  toShowButtons,
  toShowDropmark,
  toShowHorzGridLines,
  toShowRoot,
  toShowRootTreeLines,
  toShowTreeLines,
  toShowVertGridLines,
  toThemeAware,
  toUseBlendedImages,
  toGhostedIfUnfocused,
  toFullVertGridLines,
  toAlwaysHideSelection,
  toUseBlendedSelection,
  toChildrenAbove,
  toFixedIndent,
  toShowFilteredNodes,
};
using TArborixPaintOptions = TEnumSet<TArborixPaintOption, 32>;

enum TArborixAnimationOption : uint8_t { toAnimatedToggle, toAdvancedAnimatedToggle };
using TArborixAnimationOptions = TEnumSet<TArborixAnimationOption, 8>;

enum TArborixAutoOption : uint8_t {
  toAutoDropExpand,
  toAutoExpand,
  toAutoScroll,
  toAutoScrollOnExpand,
  toAutoSort,
  toAutoSpanColumns,
  toAutoTristateTracking,
  toAutoHideButtons,
  toAutoDeleteMovedNodes,
  toAutoChangeScale,
  toAutoFreeOnCollapse,
  toAutoBidiColumnOrdering,
};
using TArborixAutoOptions = TEnumSet<TArborixAutoOption, 16>;

enum TArborixSelectionOption : uint8_t {
  toDisableDrawSelection,
  toExtendedFocus,
  toFullRowSelect,
  toLevelSelectConstraint,
  toMiddleClickSelect,
  toMultiSelect,
  toRightClickSelect,
  toSiblingSelectConstraint,
  toCenterScrollIntoView,
  toSimpleDrawSelection,
  toAlwaysSelectNode,
  toRestoreSelection,
};
using TArborixSelectionOptions = TEnumSet<TArborixSelectionOption, 16>;

enum TArborixMiscOption : uint8_t {
  toCheckSupport,
  toFullRepaintOnResize,
  toGridExtensions,
  toToggleOnDblClick,
  toReadOnly,
  toVariableNodeHeight,
  toFullRowDrag,
  toNodeHeightResize,
  toNodeHeightDblClickResize,
  toReverseFullExpandHotKey,
};
using TArborixMiscOptions = TEnumSet<TArborixMiscOption, 16>;

enum TArborixStringOption : uint8_t { toShowStaticText, toAutoAcceptEditChange };
using TArborixStringOptions = TEnumSet<TArborixStringOption, 8>;

// The option sets of a tree. Setters ignore an unchanged value, store, then make the tree react.
class TArborixCustomTreeOptions {
 public:
  explicit TArborixCustomTreeOptions(TArborixBaseTree* Owner);
  virtual ~TArborixCustomTreeOptions() = default;
  TArborixCustomTreeOptions(const TArborixCustomTreeOptions&) = delete;
  TArborixCustomTreeOptions& operator=(const TArborixCustomTreeOptions&) = delete;

  TArborixBaseTree* Owner() const { return Owner_; }
  TArborixPaintOptions PaintOptions() const { return PaintOptions_; }
  TArborixAnimationOptions AnimationOptions() const { return AnimationOptions_; }
  TArborixAutoOptions AutoOptions() const { return AutoOptions_; }
  TArborixSelectionOptions SelectionOptions() const { return SelectionOptions_; }
  TArborixMiscOptions MiscOptions() const { return MiscOptions_; }

  void SetPaintOptions(TArborixPaintOptions Value);
  void SetAnimationOptions(TArborixAnimationOptions Value);
  void SetAutoOptions(TArborixAutoOptions Value);
  void SetSelectionOptions(TArborixSelectionOptions Value);
  void SetMiscOptions(TArborixMiscOptions Value);

  // The five sets through the destination's setters (paint, animation, auto, selection, misc).
  virtual void AssignTo(TArborixCustomTreeOptions& Dest) const;

 protected:
  friend class TArborixBaseTree;
  TArborixBaseTree* Owner_;
  TArborixPaintOptions PaintOptions_;
  TArborixAnimationOptions AnimationOptions_;
  TArborixAutoOptions AutoOptions_;
  TArborixSelectionOptions SelectionOptions_;
  TArborixMiscOptions MiscOptions_;
};

// Adds the string tree's options.
class TCustomStringTreeOptions : public TArborixCustomTreeOptions {
 public:
  explicit TCustomStringTreeOptions(TArborixBaseTree* Owner);
  TArborixStringOptions StringOptions() const { return StringOptions_; }
  void SetStringOptions(TArborixStringOptions Value);
  void AssignTo(TArborixCustomTreeOptions& Dest) const override;

 protected:
  TArborixStringOptions StringOptions_;
};
using TStringTreeOptions = TCustomStringTreeOptions;

// The 19 colours of a tree, by index.
enum TArborixColorIndex : uint8_t {
  ciDisabledColor,
  ciDropMarkColor,
  ciDropTargetColor,
  ciFocusedSelectionColor,
  ciGridLineColor,
  ciTreeLineColor,
  ciUnfocusedSelectionColor,
  ciBorderColor,
  ciHotColor,
  ciFocusedSelectionBorderColor,
  ciUnfocusedSelectionBorderColor,
  ciDropTargetBorderColor,
  ciSelectionRectangleBlendColor,
  ciSelectionRectangleBorderColor,
  ciHeaderHotColor,
  ciSelectionTextColor,
  ciUnfocusedColor,
  ciOddRowColor,
  ciEvenRowColor,
  ciColorCount,
};

class TArborixColors {
 public:
  explicit TArborixColors(TArborixBaseTree* Owner);
  TArborixColors(const TArborixColors&) = delete;
  TArborixColors& operator=(const TArborixColors&) = delete;

  // The stored value; system colours stay symbolic (ColorToWebColor resolves them when drawing).
  TColor GetColor(TArborixColorIndex Index) const { return Colors_[Index]; }
  void SetColor(TArborixColorIndex Index, TColor Value);
  void Assign(const TArborixColors& Source);

  TColor DisabledColor() const { return Colors_[ciDisabledColor]; }
  TColor DropMarkColor() const { return Colors_[ciDropMarkColor]; }
  TColor DropTargetColor() const { return Colors_[ciDropTargetColor]; }
  TColor FocusedSelectionColor() const { return Colors_[ciFocusedSelectionColor]; }
  TColor GridLineColor() const { return Colors_[ciGridLineColor]; }
  TColor TreeLineColor() const { return Colors_[ciTreeLineColor]; }
  TColor UnfocusedSelectionColor() const { return Colors_[ciUnfocusedSelectionColor]; }
  TColor BorderColor() const { return Colors_[ciBorderColor]; }
  TColor HotColor() const { return Colors_[ciHotColor]; }
  TColor FocusedSelectionBorderColor() const { return Colors_[ciFocusedSelectionBorderColor]; }
  TColor UnfocusedSelectionBorderColor() const { return Colors_[ciUnfocusedSelectionBorderColor]; }
  TColor DropTargetBorderColor() const { return Colors_[ciDropTargetBorderColor]; }
  TColor SelectionRectangleBlendColor() const { return Colors_[ciSelectionRectangleBlendColor]; }
  TColor SelectionRectangleBorderColor() const { return Colors_[ciSelectionRectangleBorderColor]; }
  TColor HeaderHotColor() const { return Colors_[ciHeaderHotColor]; }
  TColor SelectionTextColor() const { return Colors_[ciSelectionTextColor]; }
  TColor UnfocusedColor() const { return Colors_[ciUnfocusedColor]; }
  TColor OddRowColor() const { return Colors_[ciOddRowColor]; }
  TColor EvenRowColor() const { return Colors_[ciEvenRowColor]; }
  // The derived colours: the tree's background, the header font's and the tree font's colour.
  TColor BackGroundColor() const;
  TColor HeaderFontColor() const;
  TColor NodeFontColor() const;

 private:
  TArborixBaseTree* Owner_;
  std::array<TColor, ciColorCount> Colors_;
};

class TScrollBarOptions {
 public:
  explicit TScrollBarOptions(TArborixBaseTree* Owner);
  TScrollBarOptions(const TScrollBarOptions&) = delete;
  TScrollBarOptions& operator=(const TScrollBarOptions&) = delete;

  TArborixBaseTree* GetOwner() const { return Owner_; }
  bool AlwaysVisible() const { return AlwaysVisible_; }
  void SetAlwaysVisible(bool Value);
  TScrollStyle ScrollBars() const { return ScrollBars_; }
  void SetScrollBars(TScrollStyle Value);
  TArborixScrollBarStyle ScrollBarStyle = sbmRegular;
  int32_t HorizontalIncrement = 20;  // 1 .. 10000
  int32_t VerticalIncrement = 20;
  void Assign(const TScrollBarOptions& Source);

  // The style carries the horizontal or the vertical bar (the automatic styles count too).
  bool HasHorizontal() const;
  bool HasVertical() const;

 private:
  bool AlwaysVisible_ = false;
  TArborixBaseTree* Owner_;
  TScrollStyle ScrollBars_ = ssBoth;
};

// The row height of a density at 96 pixels per inch: 18, 24 or 30.
int32_t DensityNodeHeight(TArborixDensity Density);

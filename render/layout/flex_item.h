// Flex lines and flex items: an item's flex base size, hypothetical main size and limits; a line's flexible
// lengths (grow and shrink factors held as integer thousandths), the items laid out at their resolved main
// size, the line's cross size and baseline, and the items' positions with justify-content, auto margins
// and align-self.
//
// The main axis is horizontal for row containers (TLumoraFlexItemRow) and vertical for column containers
// (TLumoraFlexItemColumn). Factors are saturated at 2^31 - 1 thousandths and summed in 64 bits.
#pragma once

#include "render/graphics/types.h"

#include <cstdint>
#include <span>

class TLumoraFormattingContext;
class TLumoraRenderItem;
class TLumoraFlexLine;

// align-self / align-items codes.
enum : int32_t {
  faAuto = 0,
  faNormal = 1,
  faStretch = 2,
  faBaseline = 3,
  faCenter = 4,
  faStart = 5,
  faEnd = 6,
  faSelfStart = 7,
  faSelfEnd = 8,
  faFlexStart = 9,
  faFlexEnd = 10,
};

// justify-content codes.
enum : int32_t {
  fjNormal = 0,
  fjFlexStart = 1,
  fjFlexEnd = 2,
  fjCenter = 3,
  fjSpaceBetween = 4,
  fjSpaceAround = 5,
  fjStart = 6,
  fjEnd = 7,
  fjLeft = 8,
  fjRight = 9,
  fjSpaceEvenly = 10,
  fjStretch = 11,
};

// A flex factor (flex-grow, flex-shrink) in thousandths, rounded half to even, saturated at 2^31 - 1.
int32_t FlexFactorThousandths(float Factor);

class TLumoraFlexItem {
 public:
  explicit TLumoraFlexItem(TLumoraRenderItem* Item) : FItem(Item) {}
  virtual ~TLumoraFlexItem() = default;

  void Init(const TLumoraBlockConstraints& C, TLumoraFormattingContext* Context, int32_t AlignItems);
  void PlaceInLine(TLumoraFlexLine& Line, float Pos, const TLumoraBlockConstraints& C,
                   TLumoraFormattingContext* Context);
  static int32_t CompareOrder(const TLumoraFlexItem& A, const TLumoraFlexItem& B);
  // Whether PlaceInLine places the item again, so that the line's earlier placements only size it.
  bool PlacedAgainInLine() const;
  // Places the item at (0, 0) for the line to read its size, as a size-only placement when PlaceInLine
  // places it again.
  void PlaceToSize(const TLumoraBlockConstraints& C, TLumoraFormattingContext* Context);

  virtual void ApplyAutoMainMargins() = 0;
  virtual bool ApplyAutoCrossMargins(float CrossStart, float CrossSize) = 0;
  virtual void SetMainPosition(float P) = 0;
  virtual void SetCrossPosition(float P) = 0;
  virtual float GetMainOuterSize() const = 0;
  virtual float GetCrossOuterSize() const = 0;
  virtual void ComputeBaseSize(const TLumoraBlockConstraints& C, TLumoraFormattingContext* Context,
                               int32_t AlignItems) = 0;
  virtual void AlignStretch(TLumoraFlexLine& Line, const TLumoraBlockConstraints& C,
                            TLumoraFormattingContext* Context) = 0;
  virtual void AlignBaseline(TLumoraFlexLine& Line) = 0;
  virtual void RelayoutCross(TLumoraFlexLine&, const TLumoraBlockConstraints&, TLumoraFormattingContext*) {}
  // Whether aligning the item in the cross axis lays it out again (SelfAligned: it keeps its own cross size
  // rather than stretching).
  virtual bool AligningPlaces(bool SelfAligned) const = 0;
  // The outer adjustment: margins, plus paddings and borders for content-box, along the main axis.
  virtual float OuterAdjustment() const = 0;

  TLumoraRenderItem* FItem;  // not owned
  float FBaseSize = 0;
  // A row item's share of its container's max-content width, measured when FContributes is set: the
  // max-content width (a definite width when there is one) held to the flex base size as a maximum when
  // the item cannot grow and as a minimum when it cannot shrink, then to the min and max main sizes.
  // Otherwise the flex base size.
  float FContribution = 0;
  // A row item's share of its container's min-content width: its minimum main size, or its definite width
  // when larger, held as FContribution is.
  float FMinContribution = 0;
  // Set before Init when the container reports how wide its content wants to be (its content is being
  // measured, or its own width shrinks to its content).
  bool FContributes = false;
  float FMinMainSize = 0;
  TLumoraOptionalFloat FMaxMainSize = TLumoraOptionalFloat::CreateDefault(0);
  float FTargetMainSize = 0;
  int32_t FGrow = 0;
  int32_t FShrink = 0;
  float FScaledShrink = 0;
  bool FFrozen = false;
  uint8_t FClampState = 0;  // 0 none, 1 inflexible, 2 min violation, 3 max violation
  int32_t FOrder = 0;
  int32_t FSourceIndex = 0;
  TLumoraOptionalFloat FAutoMarginMainStart = TLumoraOptionalFloat::CreateDefault(0);
  TLumoraOptionalFloat FAutoMarginMainEnd = TLumoraOptionalFloat::CreateDefault(0);
  bool FAutoMarginCrossStart = false;
  bool FAutoMarginCrossEnd = false;
  int32_t FAlign = 0;
};

class TLumoraFlexItemRow : public TLumoraFlexItem {
 public:
  using TLumoraFlexItem::TLumoraFlexItem;
  void ApplyAutoMainMargins() override;
  bool ApplyAutoCrossMargins(float CrossStart, float CrossSize) override;
  void SetMainPosition(float P) override;
  void SetCrossPosition(float P) override;
  float GetMainOuterSize() const override;
  float GetCrossOuterSize() const override;
  void ComputeBaseSize(const TLumoraBlockConstraints& C, TLumoraFormattingContext* Context,
                       int32_t AlignItems) override;
  void AlignStretch(TLumoraFlexLine& Line, const TLumoraBlockConstraints& C,
                    TLumoraFormattingContext* Context) override;
  void AlignBaseline(TLumoraFlexLine& Line) override;
  bool AligningPlaces(bool SelfAligned) const override;
  float OuterAdjustment() const override;
};

class TLumoraFlexItemColumn : public TLumoraFlexItem {
 public:
  using TLumoraFlexItem::TLumoraFlexItem;
  void ApplyAutoMainMargins() override;
  bool ApplyAutoCrossMargins(float CrossStart, float CrossSize) override;
  void SetMainPosition(float P) override;
  void SetCrossPosition(float P) override;
  float GetMainOuterSize() const override;
  float GetCrossOuterSize() const override;
  void ComputeBaseSize(const TLumoraBlockConstraints& C, TLumoraFormattingContext* Context,
                       int32_t AlignItems) override;
  void AlignStretch(TLumoraFlexLine& Line, const TLumoraBlockConstraints& C,
                    TLumoraFormattingContext* Context) override;
  void AlignBaseline(TLumoraFlexLine& Line) override;
  bool AligningPlaces(bool SelfAligned) const override;
  void RelayoutCross(TLumoraFlexLine& Line, const TLumoraBlockConstraints& C,
                     TLumoraFormattingContext* Context) override;
  float OuterAdjustment() const override;
};

// A run of the container's ordered items. The items and the run's storage belong to the container
// (TLumoraRenderFlex), which keeps them until its next layout.
class TLumoraFlexLine {
 public:
  TLumoraFlexLine(bool Reverse, bool WrapReverse, bool MultiLine)
      : FReverse(Reverse), FWrapReverse(WrapReverse), FMultiLine(MultiLine) {}

  void ResolveSizes(float MainSize, bool SkipFlex, bool IsRow, const TLumoraBlockConstraints& C,
                    TLumoraFormattingContext* Context);
  void ResolveFlexibleLengths(float Available);
  void Grow(float Available);
  void Shrink(float Available);
  float GetGapsTotal() const;
  // Positions the items; returns the lowest margin-box bottom of the line's items.
  float PositionItems(float MainSize, int32_t Justify, bool IsRow, const TLumoraBlockConstraints& C,
                      TLumoraFormattingContext* Context);
  void DistributeAutoMargins(float Free);

  std::span<TLumoraFlexItem*> FItems;
  float FCrossStart = 0;
  float FMainSize = 0;
  float FCrossSize = 0;
  // The sum of the items' FContribution and the gaps between them.
  float FContribution = 0;
  int32_t FAutoMainStartCount = 0;
  int32_t FAutoMainEndCount = 0;
  TLumoraBaselineOffset FBaseline;
  bool FReverse;
  bool FWrapReverse;
  // A line of a wrapping container: its cross size is its items', never lowered to the container's (the
  // lines of a container too small for them overflow it rather than overlap).
  bool FMultiLine;
  float FGap = 0;

 private:
  // True when every item is frozen.
  bool FixViolations();
};

// Flex containers (display flex and inline-flex): the children become flex items (text runs and inline boxes
// wrapped in anonymous blocks), the items break into lines, each line resolves its flexible lengths and
// aligns its items (flex_item.h), and the lines are placed with align-content. The box model (width,
// height, their limits) is the block's.
//
// Departures from the standard: percentages in row-gap and column-gap are read as plain numbers.
#pragma once

#include "render/layout/flex_item.h"
#include "render/layout/render_block.h"

#include <memory>
#include <vector>

class TLumoraRenderFlex : public TLumoraRenderBlock {
 public:
  using TLumoraRenderBlock::TLumoraRenderBlock;
  ~TLumoraRenderFlex() override;

  std::unique_ptr<TLumoraRenderItem> Normalize() override;
  std::unique_ptr<TLumoraRenderItem> Clone() const override;
  float LayoutContent(float X, float Y, bool Relayout, const TLumoraBlockConstraints& Constraints,
                      TLumoraFormattingContext* Context) override;
  float ContentFirstBaseline() const override;
  float ContentLastBaseline() const override;

  // H lowered to the constraints' max height, then raised to their min height.
  static float ClampToHeightLimits(float H, const TLumoraBlockConstraints& C);
  const std::vector<TLumoraFlexLine>& Lines() const { return FLines; }

 private:
  // Makes the container's items and breaks them into FLines.
  void BuildLines(const TLumoraBlockConstraints& C, TLumoraFormattingContext* Context, bool IsRow,
                  float MainSize, bool SingleLine);
  float Baseline(bool Last) const;
  // A row's auto width shrinks to its content here: an inline flex box, a float, an absolutely positioned
  // box (the caller reads the width the row reports and lays it out again at that width).
  bool ShrinksToContent() const;

  // Kept from one layout to the next and cleared, not freed, when the container is laid out again, so a
  // container laid out many times builds its items and lines without allocating: the items of a row or a
  // column container (one of the two is empty), the in-flow items in order-modified document order without
  // line breaks (each line is a run of it), and the lines. About 90 bytes an item and 40 a line.
  std::vector<TLumoraFlexItemRow> FRowItems;
  std::vector<TLumoraFlexItemColumn> FColumnItems;
  std::vector<TLumoraFlexItem*> FOrdered;
  std::vector<TLumoraFlexLine> FLines;
};

// Registers the flex container class (RegisterLayoutClasses calls it).
void RegisterFlexClasses();

// The block formatting context: a block whose children are all blocks (block-level boxes, floats and
// out-of-flow boxes), stacked one under another with clearance, float avoidance and margin collapsing
// between siblings, between a block and its first and last child, and through empty boxes.
//
// The arithmetic differs from CSS 2.1 in a few places on purpose: two adjoining negative margins add up; a
// negative bottom margin followed by a positive top margin leaves only the top margin; the margins of an
// empty first child of a block that collapses with its children are dropped; an empty box raises the
// collapsed gap only up to what the next child's top margin adds.
#pragma once

#include "render/layout/render_block.h"

class TLumoraRenderBlockContext : public TLumoraRenderBlock {
 public:
  using TLumoraRenderBlock::TLumoraRenderBlock;
  std::unique_ptr<TLumoraRenderItem> Clone() const override;
  float LayoutContent(float X, float Y, bool Relayout, const TLumoraBlockConstraints& Constraints,
                      TLumoraFormattingContext* Context) override;
  // Cell content: vertical-align middle or bottom moves the children within a fixed height.
  float AlignedContentBottom() const override;
  void ShiftContent(float DY) override;
  float ContentFirstBaseline() const override;
  float ContentLastBaseline() const override;
};

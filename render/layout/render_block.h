// Block containers and inline boxes.
//
// TLumoraRenderBlock owns the block box model (widths with min/max and fit-content, heights with aspect ratio
// and min/max, list-marker images), float placement (PlaceFloat) and normalisation, which turns a block's
// raw children into either a block formatting context (TLumoraRenderBlockContext: every child a block, runs
// of inline content wrapped in anonymous blocks) or an inline formatting context
// (TLumoraRenderInlineContext), after splitting inline boxes around the blocks inside them. A plain
// TLumoraRenderBlock lays out nothing. TLumoraRenderInline is the item of inline boxes, to which line
// layout gives one fragment box per line piece; TLumoraRenderText that of text runs.
#pragma once

#include "render/layout/render_item.h"

#include <vector>

class TLumoraRenderBlock : public TLumoraRenderItem {
 public:
  using TLumoraRenderItem::TLumoraRenderItem;

  float Layout(float X, float Y, const TLumoraBlockConstraints& Constraints,
               TLumoraFormattingContext* Context, bool Relayout) override;
  std::unique_ptr<TLumoraRenderItem> Normalize() override;
  std::unique_ptr<TLumoraRenderItem> Clone() const override;
  // Lays the children out under the block's own constraints; returns the content width they need.
  virtual float LayoutContent(float X, float Y, bool Relayout, const TLumoraBlockConstraints& Constraints,
                              TLumoraFormattingContext* Context);
  // The content's reaction to a float just placed beside it (1 left, 2 right).
  virtual void ReflowAroundFloat(int32_t Side, const TLumoraBlockConstraints& Constraints,
                                 TLumoraFormattingContext* Context);
  // Places a floated child from Top down and records it; returns the room the floats of this block's
  // context take on that line.
  float PlaceFloat(TLumoraRenderItem* Child, float Top, const TLumoraBlockConstraints& C,
                   TLumoraFormattingContext* Context);
  // Where a float is laid out before it is positioned (SizeFloat): the width its layout reported, the first
  // top from the search start that its clear allows, and the edges the floats already placed leave there.
  struct TFloatSlot {
    float Reported = 0;
    float LineTop = 0;
    float LineLeft = 0;
    float LineRight = 0;
  };
  // The first part of PlaceFloat: lays the floated child out in its slot from Top, an auto width shrunk to
  // its content.
  TFloatSlot SizeFloat(TLumoraRenderItem* Child, float Top, const TLumoraBlockConstraints& C,
                       TLumoraFormattingContext* Context);
  // The rest of PlaceFloat but the reflow: moves the sized child down to where it fits, records it and
  // gives it its relative shift; returns the room the floats of this block's context take on its line.
  float PositionFloat(TLumoraRenderItem* Child, const TFloatSlot& Slot, const TLumoraBlockConstraints& C,
                      TLumoraFormattingContext* Context);
  // The width the content needs when laid out in Room (0 gives the min-content width, kMaxContentRoom the
  // max-content width), measured in a formatting context of its own. The children hold that layout after.
  float MeasureContentWidth(float Room);

 private:
  // width min-content or max-content, and min-width or max-width fit-content, min-content or max-content:
  // the content's intrinsic widths become definite constraints in C (content-box values). Available: the
  // content-box room the containing block leaves (for fit-content).
  void ApplyIntrinsicWidths(float Available, TLumoraBlockConstraints& C);
};

class TLumoraRenderInline : public TLumoraRenderItem {
 public:
  using TLumoraRenderItem::TLumoraRenderItem;

  float ContentFirstBaseline() const override;
  float ContentLastBaseline() const override { return ContentFirstBaseline(); }
  std::unique_ptr<TLumoraRenderItem> Clone() const override;
  void GetBoxes(std::vector<TLumoraPosition>& List) const override { List = FBoxes; }
  const std::vector<TLumoraPosition>& BoxesFor(std::vector<TLumoraPosition>&) const override {
    return FBoxes;
  }
  void AddBox(const TLumoraPosition& Box) override { FBoxes.push_back(Box); }
  void ClearBoxes() override { FBoxes.clear(); }
  // Moves the fragment boxes: an inline box is where its fragments are.
  void ShiftY(float DY) override;
  const std::vector<TLumoraPosition>& Boxes() const { return FBoxes; }

 private:
  std::vector<TLumoraPosition> FBoxes;
};

// The item of a text run. A run is never cut across lines, so its content box is its only box: it keeps no
// fragment boxes and has no children. Pages hold one per word and space, so it adds no fields.
class TLumoraRenderText : public TLumoraRenderItem {
 public:
  using TLumoraRenderItem::TLumoraRenderItem;

  float ContentFirstBaseline() const override;
  float ContentLastBaseline() const override { return ContentFirstBaseline(); }
  std::unique_ptr<TLumoraRenderItem> Clone() const override;
};

// Splits an inline item around the in-flow blocks inside it (nested inline boxes included) in one pass:
// the parts in order, alternately a clone of the inline holding the children between two blocks, and a
// block (first and last always a clone). Empty when there is no block inside. The item's children move into
// the parts; the item itself is left without children.
std::vector<std::unique_ptr<TLumoraRenderItem>> SplitInlineAroundBlocks(TLumoraRenderItem& Inline);

// The content items normalisation makes (defined with their kinds).
std::unique_ptr<TLumoraRenderBlock> MakeBlockContext(TLumoraElement* Element);
std::unique_ptr<TLumoraRenderBlock> MakeInlineContext(TLumoraElement* Element);

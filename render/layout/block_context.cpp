// Block formatting context layout.
#include "render/layout/block_context.h"

#include "render/css/css_properties.h"
#include "render/layout/formatting_context.h"
#include "render/layout/render_table.h"
#include "render/layout/room_probe.h"

#include <algorithm>

// Stacks a block's children from top to bottom and works out the block's height, its widest
// reported child and its baselines. LayoutContent makes one pass in which a running y and the last
// bottom margin, carried, go from child to child, while the shared formatting context tells how
// much room floats leave at a given y. A child's margins can grow while it is placed, so they are
// read again afterwards, and the block's own margins grow in turn for its parent to read. The
// baseline and cell alignment methods use the positions this pass leaves, so they need it to have
// run.
std::unique_ptr<TLumoraRenderBlock> MakeBlockContext(TLumoraElement* Element) {
  return std::make_unique<TLumoraRenderBlockContext>(Element);
}

std::unique_ptr<TLumoraRenderItem> TLumoraRenderBlockContext::Clone() const {
  return std::make_unique<TLumoraRenderBlockContext>(FElement);
}

namespace {

// These boxes are placed beside floats as a whole. Other blocks keep their full width, and it is
// the lines inside them that floats shorten.
bool AvoidsFloats(const TLumoraRenderItem& C) {
  const TLumoraElement* e = C.Element();
  return e->IsReplaced() || e->EstablishesFormattingContext() || C.Css().Display == ldTable;
}

// Whether an auto-width table laid out in some room keeps that layout at the narrower width it reported:
// without percentage columns its columns take their maxima, which still fit, and without percentage
// edges its box does not change, so it is not laid out again.
bool KeepsLayoutAtReportedWidth(const TLumoraRenderItem& Table) {
  const auto* table = dynamic_cast<const TLumoraRenderTable*>(&Table);
  // A false answer costs no more than a second layout, so anything that is not a table with a
  // built grid gets one.
  if (!table || !table->Grid() || table->Grid()->HasPercentColumn) return false;
  const TLumoraCssProperties& css = Table.Css();
  for (const TLumoraCssLength* edge : {&css.MarginLeft, &css.MarginRight, &css.PaddingLeft, &css.PaddingRight,
                                       &css.BorderLeftWidth, &css.BorderRightWidth})
    if (edge->DependsOnPercent()) return false;
  return true;
}

}  // namespace

float TLumoraRenderBlockContext::LayoutContent(float, float, bool Relayout, const TLumoraBlockConstraints& C,
                                               TLumoraFormattingContext* Context) {
  float y = 0, carried = 0, width = 0;
  bool first = true;
  TLumoraRenderItem* lastChild = nullptr;
  for (size_t i = 0; i < FChildren.size(); ++i) {
    TLumoraRenderItem* child = Child(i);
    const TLumoraCssProperties& cc = child->Css();
    const bool outOfFlow = cc.Position == lpAbsolute || cc.Position == lpFixed;
    if (outOfFlow) FReadRelayout = true;
    // Out-of-flow children are placed on the first layout and skipped when the block is laid out
    // again.
    if (Relayout && outOfFlow) continue;
    if (cc.Float != efNone && !outOfFlow) {
      width = std::max(width, PlaceFloat(child, y, C, Context));
      continue;
    }
    if (cc.Display == ldNone) continue;
    if (outOfFlow) {
      const float reported = child->Place(0, y, C, Context, false);
      // Shrinks an auto-width box to its content: if it filled more than the width it reported, it
      // is placed again in exactly that width.
      if (child->MarginBoxWidth() > reported && cc.Width.IsKeyword()) {
        TLumoraBlockConstraints w;
        TLumoraBlockConstraints::WithWidth(C, w, reported, 0);
        child->Place(0, y, w, Context, false);
      }
      continue;
    }
    float parentTop = Edges().Margins.Top;
    y = Context->GetClearY(cc.Clear, cc.Float, y);
    float childX = 0, available = C.RenderWidth.Value, rightLimit = available;
    // The margins are read before the child is placed, so they have to be resolved here.
    child->ResolveBoxEdges(C.Width.Value);
    const bool avoids = AvoidsFloats(*child);
    float leftEdge = 0;
    if (avoids) {
      float rightEdge;
      Context->GetLineEdges(y, available, leftEdge, rightEdge);
      // The border edge, not the margin edge, meets the float: with a float ending at 100 and a
      // left margin of 10 the child starts at 90. On the right, too, the margin may reach under
      // the float.
      if (leftEdge != 0) childX = leftEdge - child->Margins().Left;
      if (rightEdge != C.RenderWidth.Value) rightLimit = rightEdge + child->Margins().Right;
      if (cc.Width.IsKeyword()) available = rightLimit - leftEdge;
    }
    const float beforeY = y;
    const float top = child->Margins().Top;
    const bool collapseIntoParent = first && CollapsesTopMargin();
    if (collapseIntoParent) {
      // Pulls the child up so that its border edge sits at the parent's content top, and hands its
      // margin to the parent. With a parent margin of 10 and a child margin of 25, y becomes -25
      // and the parent's top margin 25.
      if (top > 0) {
        y -= top;
        if (top > Edges().Margins.Top) parentTop = top;
      }
    } else if (top > 0) {
      // y already includes the previous bottom margin, so backing up by the smaller one leaves the
      // larger as the gap: 20 then 30 backs up 20 and leaves 30.
      y -= std::min(carried, top);
    }
    TLumoraBlockConstraints w;
    TLumoraBlockConstraints::WithWidth(C, w, available, 0);
    float reported = child->Place(childX, y, w, Context, false);
    if (cc.Display == ldTable && cc.Width.IsKeyword() && reported < available &&
        !((C.SizeMode & 4) == 0 && KeepsLayoutAtReportedWidth(*child))) {
      TLumoraBlockConstraints narrow;
      TLumoraBlockConstraints::WithWidth(C, narrow, reported, 0);
      reported = child->Place(childX, y, narrow, Context, false);
    }
    const float top2 = child->Margins().Top;
    // Placing the child may have raised its top margin to that of its own first child, so the
    // collapse is completed with the new value. With 20 carried, a margin going from 5 to 15
    // overlaps 10 more, and the gap stays 20.
    if (top2 > top) {
      if (collapseIntoParent) {
        child->ShiftY(-(top2 - top));
        y -= top2 - top;
        if (top2 > parentTop) parentTop = top2;
      } else {
        const float d = std::min(carried, top2) - (top > 0 ? std::min(carried, top) : 0);
        if (d > 0) {
          child->ShiftY(-d);
          y -= d;
        }
      }
    }
    // The room that auto margins share: beside the floats for a box that avoids them.
    float autoRoom = available;
    if (avoids) {
      autoRoom = rightLimit - leftEdge;
      const float right = child->Pos().X - child->LeftOutline() + child->MarginBoxWidth();
      NoteRoomTest(rightLimit - (child->Pos().X - child->LeftOutline()), child->MarginBoxWidth());
      // The box is too wide for the room beside the floats, so it moves down to the first line the
      // context finds for it.
      if (right > rightLimit) {
        const float wBox = child->MarginBoxWidth();
        const float newY = Context->FindLineY(y, wBox, wBox);
        if (newY != y) {
          y = newY;
          float l, r;
          Context->GetLineEdges(newY, wBox, l, r);
          child->Position().X = l + child->LeftOutline();
          child->Position().Y = newY + child->TopOutline();
          y = newY - child->Margins().Top;
          // Once moved down, the child no longer touches the parent's content top, so its margin
          // is not lent to the parent.
          if (collapseIntoParent) parentTop = Edges().Margins.Top;
          // The edges above were asked for the box's own width; auto margins share the room of the
          // whole container at the new line.
          Context->GetLineEdges(newY, C.RenderWidth.Value, l, r);
          autoRoom = r - l;
        }
      }
    }
    // The box moves by as much as its left margin changed: a legacy text-align also replaces a margin that
    // was not auto and is already in the box's position.
    const float leftBefore = child->Margins().Left;
    child->CalcAutoMargins(autoRoom);
    if (const float shift = child->Margins().Left - leftBefore; shift != 0) child->Position().X += shift;
    width = std::max(width, reported);
    // Stores the collapsed top margin on this block, where the parent's layout finds it after
    // placing the block.
    TLumoraMargins margins = Edges().Margins;
    margins.Top = parentTop;
    SetMargins(margins);
    const bool empty =
        child->Pos().Height == 0 && child->Paddings().Height() == 0 && child->Borders().Height() == 0;
    // An empty box takes no height: y returns to its value from before the margins, and the larger
    // margin goes on in carried. Since first stays true, the next child can still collapse with
    // the parent.
    if (empty) {
      y = beforeY;
      carried = std::max(carried, std::max(child->Margins().Top, child->Margins().Bottom));
    } else {
      y += child->MarginBoxHeight();
      carried = child->Margins().Bottom;
      lastChild = child;
      first = false;
    }
    // Comes after y has advanced, so a relative offset does not move the siblings that follow.
    child->ApplyRelativeShift(C);
  }
  // A definite positive height replaces the content's height, except in a table cell, which takes
  // its height from the content here.
  if (C.Height.Kind != TLumoraConstraintValue::ckAuto && C.Height.Value > 0 && Css().Display != ldTableCell) {
    FPos.Height = C.Height.Value;
  } else {
    FPos.Height = y;
    if (CollapsesBottomMargin()) {
      // Moves the last margin from inside the block to its own bottom margin: with y at 120, 20
      // carried and an own margin of 5, the height is 100 and the margin 20. The child's margin is
      // cleared so that it does not count twice.
      FPos.Height -= carried;
      TLumoraMargins margins = Edges().Margins;
      margins.Bottom = std::max(margins.Bottom, carried);
      SetMargins(margins);
      if (lastChild && lastChild->Margins().Bottom != 0) lastChild->MarginsRef().Bottom = 0;
    }
  }
  return width;
}

// Takes the maximum over the children rather than the last child's value, as a float can reach
// lower than the boxes after it. Without children the result is 0.
float TLumoraRenderBlockContext::AlignedContentBottom() const {
  float bottomMost = 0;
  for (size_t i = 0; i < FChildren.size(); ++i) {
    const TLumoraRenderItem* c = Child(i);
    bottomMost = std::max(bottomMost, c->StaticY() + c->Pos().Height + c->Margins().Height() +
                                          c->Paddings().Height() + c->Borders().Height());
  }
  return bottomMost;
}

// Moves all children by the same amount, so the distances between them hold; the block's own size
// is left alone.
void TLumoraRenderBlockContext::ShiftContent(float DY) {
  for (size_t i = 0; i < FChildren.size(); ++i) Child(i)->ShiftY(DY);
}

namespace {

bool TakesBaseline(const TLumoraRenderItem& C) {
  const TLumoraCssProperties& css = C.Css();
  return css.Display != ldNone && css.Position != lpAbsolute && css.Position != lpFixed;
}

}  // namespace

// Measured from the block's margin edge: the child's margin-box top, plus the block's own top
// edges, plus the child's baseline. A child box starting at 10, block edges of 8 and a child
// baseline of 12 give 30. With no child to ask, the bottom border edge serves as the baseline.
float TLumoraRenderBlockContext::ContentFirstBaseline() const {
  for (size_t i = 0; i < FChildren.size(); ++i) {
    const TLumoraRenderItem* c = Child(i);
    if (!TakesBaseline(*c)) continue;
    return c->StaticY() - c->Margins().Top - c->Paddings().Top - c->Borders().Top + Edges().Margins.Top +
           Edges().Paddings.Top + Edges().Borders.Top + c->GetFirstBaseline();
  }
  return MarginBoxHeight() - Edges().Margins.Bottom;
}

// The same sum as for the first baseline, searched from the end. The decrement inside the
// condition lets the unsigned index stop at 0 and copes with an empty list.
float TLumoraRenderBlockContext::ContentLastBaseline() const {
  for (size_t i = FChildren.size(); i-- > 0;) {
    const TLumoraRenderItem* c = Child(i);
    if (!TakesBaseline(*c)) continue;
    return c->StaticY() - c->Margins().Top - c->Paddings().Top - c->Borders().Top + Edges().Margins.Top +
           Edges().Paddings.Top + Edges().Borders.Top + c->GetLastBaseline();
  }
  return MarginBoxHeight() - Edges().Margins.Bottom;
}

// Inline formatting context layout.
#include "render/layout/inline_context.h"

#include "render/css/css_properties.h"
#include "render/dom/document_base.h"
#include "render/layout/formatting_context.h"

#include <algorithm>

std::unique_ptr<TLumoraRenderBlock> MakeInlineContext(TLumoraElement* Element) {
  return std::make_unique<TLumoraRenderInlineContext>(Element);
}

TLumoraRenderInlineContext::~TLumoraRenderInlineContext() = default;

std::unique_ptr<TLumoraRenderItem> TLumoraRenderInlineContext::Clone() const {
  return std::make_unique<TLumoraRenderInlineContext>(FElement);
}

namespace {

enum : int32_t { weLeaf = 0, weOpen = 1, weClose = 2 };

// Visits the inline content of Item in order: inline boxes (display inline, not floated) are descended
// into with open and close events; atomic inline-level boxes, text runs and floats are leaves.
template <typename F>
void WalkInline(TLumoraRenderItem* Item, F&& Visit) {
  for (size_t i = 0; i < Item->ChildCount(); ++i) {
    TLumoraRenderItem* c = Item->Child(i);
    const TLumoraCssProperties& css = c->Css();
    if (css.Float != efNone) {
      Visit(c, weLeaf);
    } else if (css.Display == ldInline) {
      Visit(c, weOpen);
      WalkInline(c, Visit);
      Visit(c, weClose);
    } else if (css.Display == ldInlineBlock || css.Display == ldInlineTable || css.Display == ldInlineText ||
               css.Display == ldInlineFlex || css.Display == ldInlineGrid) {
      Visit(c, weLeaf);
    }
  }
}

}  // namespace

float TLumoraRenderInlineContext::FirstLineIndent() const {
  const TLumoraCssProperties& css = Css();
  float indent = 0;
  if (css.ListStyleType != 0 && css.ListStylePosition == 0) indent += css.GetFontSize();
  const float ti = css.TextIndent.CalcPercent(FConstraints.Width.Value);
  if (ti != 0) indent += ti;
  return indent;
}

float TLumoraRenderInlineContext::LayoutContent(float, float, bool,
                                                const TLumoraBlockConstraints& Constraints,
                                                TLumoraFormattingContext* Context) {
  FLineBoxes.clear();
  FLineCount = 0;
  FMaxWidth = 0;
  const TLumoraCssProperties& css = Css();
  const TLumoraElement* parent = FElement->GetParent();
  const bool cell = css.Display == ldTableCell || (parent && parent->GetComputedCss().Display == ldTableCell);
  TLumoraDocumentBase* doc = FElement->GetDocument();
  FEmptyLinesCollapse = cell && doc && doc->Mode() != qmNoQuirks;
  const uint8_t ws = css.WhiteSpace;
  FCollapseSpace = ws == 0 || ws == 1 || ws == 3;
  FSkipSpace = FCollapseSpace;
  FConstraints = Constraints;
  FContext = Context;
  WalkInline(this, [&](TLumoraRenderItem* Item, int32_t Event) {
    if (Event == weLeaf) {
      const TLumoraElement* e = Item->Element();
      if (FCollapseSpace) {
        if (e->IsCollapsibleSpace()) {
          if (FSkipSpace) {
            Item->SetSkip(true);
            return;
          }
          FSkipSpace = true;
        } else {
          FSkipSpace = e->IsBreak();
        }
      }
      AddItem(std::make_unique<TLumoraLineBoxItem>(Item), false);
    } else if (Event == weOpen) {
      Item->ClearBoxes();
      AddItem(std::make_unique<TLumoraLbiStart>(Item), false);
    } else {
      AddItem(std::make_unique<TLumoraLbiEnd>(Item), false);
    }
  });
  FinishLine(true);
  if (!FLineBoxes.empty()) FPos.Height = FLineBoxes.back()->GetBottom();
  FContext = nullptr;
  // The items have their places: only the ends of the first and the last line are read from now on.
  FLineCount = FLineBoxes.size();
  if (FLineCount > 0) {
    const TLumoraLineBox& first = *FLineBoxes.front();
    const TLumoraLineBox& last = *FLineBoxes.back();
    FFirstLine = TLineEnd{first.GetTop(), first.GetHeight(), first.GetBaseline()};
    FLastLine = TLineEnd{last.GetTop(), last.GetHeight(), last.GetBaseline()};
  }
  std::vector<std::unique_ptr<TLumoraLineBox>>().swap(FLineBoxes);
  return FMaxWidth;
}

void TLumoraRenderInlineContext::AddItem(std::unique_ptr<TLumoraLineBoxItem> Item, bool StartLine) {
  TLumoraRenderItem* r = Item->Item();
  const TLumoraCssProperties& css = r->Css();
  if (css.Display == ldNone) return;
  if (css.Float != efNone && Item->GetKind() == lbkContent) {
    float y = 0;
    if (!FLineBoxes.empty())
      y = FLineBoxes.back()->EndsWithPlainBreak() ? FLineBoxes.back()->GetBottom()
                                                  : FLineBoxes.back()->GetTop();
    FMaxWidth = std::max(FMaxWidth, PlaceFloat(r, y, FConstraints, FContext));
    return;
  }
  const float renderWidth = FConstraints.RenderWidth.Value;
  TLumoraLineGeometry g;
  g.Top = FLineBoxes.empty() ? 0 : FLineBoxes.back()->GetTop();
  g.StartTop = g.Top;
  FContext->GetLineEdges(g.Top, renderWidth, g.Left, g.Right);
  if (Item->GetKind() == lbkContent) {
    const TLumoraElement* e = r->Element();
    if (e->IsAtomicInline()) {
      TLumoraBlockConstraints w;
      TLumoraBlockConstraints::WithWidth(FConstraints, w, g.Right, 0);
      float reported = r->Place(g.Left, g.Top, w, FContext, false);
      if (r->MarginBoxWidth() > reported && css.Width.IsKeyword()) {
        TLumoraBlockConstraints narrow;
        TLumoraBlockConstraints::WithWidth(FConstraints, narrow, reported, 0);
        reported = r->Place(g.Left, g.Top, narrow, FContext, false);
      }
      Item->SetItemWidth(reported);
    } else if (css.Display == ldInlineText) {
      TLumoraSize size;
      r->Element()->GetIntrinsicSize(size, g.Right);
      r->Position().Width = size.Width;
      r->Position().Height = size.Height;
      Item->SetItemWidth(size.Width);
    }
  }
  bool needNew = true;
  if (!StartLine && !FLineBoxes.empty()) {
    TLumoraLineBox& line = *FLineBoxes.back();
    if (line.CanAdd(*Item, Css().WhiteSpace)) {
      needNew = false;
    } else {
      TLumoraLineBoxItems moved;
      if (line.FindBreak(*Item, moved)) {
        if (!moved.empty()) {
          bool firstMoved = true;
          for (auto& m : moved) {
            AddItem(std::move(m), firstMoved);
            firstMoved = false;
          }
          AddItem(std::move(Item), false);
          return;
        }
        const float needed = line.GetUsedWidth() + Item->GetWidth();
        if (FConstraints.SizeMode & 4) {
          needNew = false;
        } else if (needed <= renderWidth) {
          const float y = FContext->FindLineY(line.GetTop(), needed, renderWidth);
          if (y > line.GetTop()) {
            const float oldLeft = FContext->GetLeftEdge(line.GetTop());
            const float newLeft = FContext->GetLeftEdge(y);
            line.Relocate(y, line.GetLeft() + (newLeft - oldLeft), FContext->GetRightEdge(y, renderWidth));
            needNew = false;
          }
        }
      }
    }
    if (!needNew && r->Element()->EstablishesFormattingContext() &&
        Item->GetItemWidth() > line.GetRight() - line.GetLeft())
      needNew = true;
  }
  if (needNew) {
    NewLine(*Item, g);
  } else if (!FLineBoxes.empty()) {
    g.Top = FLineBoxes.back()->GetTop();
    if (g.Top != g.StartTop) FContext->GetLineEdges(g.Top, renderWidth, g.Left, g.Right);
  }
  FLineBoxes.back()->AddItem(std::move(Item));
}

float TLumoraRenderInlineContext::NewLine(TLumoraLineBoxItem& Item, TLumoraLineGeometry& G) {
  TLumoraRenderItem* r = Item.Item();
  const TLumoraElement* e = r->Element();
  if (!FLineBoxes.empty() && e->IsBreak() && r->Css().Clear != ecNone)
    FLineBoxes.back()->SetEndsWithClearedBreak();
  TLumoraLineBoxItems carried = FinishLine(false);
  const float renderWidth = FConstraints.RenderWidth.Value;
  G.Top = FLineBoxes.empty() ? 0 : FLineBoxes.back()->GetBottom();
  G.Top = FContext->GetClearY(r->Css().Clear, r->Css().Float, G.Top);
  G.Left = 0;
  G.Right = renderWidth;
  FContext->GetLineEdges(G.Top, renderWidth, G.Left, G.Right);
  if (e->IsInlineLevel() || e->EstablishesFormattingContext()) {
    const float needed =
        std::max(Item.GetItemWidth(), Item.GetKind() == lbkContent ? r->MarginBoxWidth() : 0.0f);
    if (G.Right - G.Left < needed) {
      G.Top = FContext->FindLineY(G.Top, needed, renderWidth);
      FContext->GetLineEdges(G.Top, renderWidth, G.Left, G.Right);
      if (e->EstablishesFormattingContext() && Item.GetKind() == lbkContent) {
        TLumoraBlockConstraints w;
        TLumoraBlockConstraints::WithWidth(FConstraints, w, G.Right - G.Left, 0);
        r->Place(G.Left, G.Top, w, FContext, false);
      }
    }
  }
  const float indent = FLineBoxes.empty() ? FirstLineIndent() : 0;
  const TLumoraCssProperties& css = Css();
  FLineBoxes.push_back(std::make_unique<TLumoraLineBox>(G.Top, G.Left + indent, G.Right, css.LineHeight,
                                                        css.LineHeightPx, css.FontMetrics, css.TextAlign,
                                                        FEmptyLinesCollapse));
  for (auto& c : carried) FLineBoxes.back()->AddItem(std::move(c));
  return G.Top;
}

TLumoraLineBoxItems TLumoraRenderInlineContext::FinishLine(bool Last) {
  if (FLineBoxes.empty()) return {};
  TLumoraLineBox& line = *FLineBoxes.back();
  TLumoraLineBoxItems carried = line.Finish(Last, FConstraints);
  if (line.IsEmpty() && Last && !line.HasOnlyBreaks()) {
    FLineBoxes.pop_back();
  } else {
    FMaxWidth = std::max(FMaxWidth, line.GetLeft() + line.GetContentWidth());
  }
  return carried;
}

void TLumoraRenderInlineContext::ReflowAroundFloat(int32_t Side, const TLumoraBlockConstraints&,
                                                   TLumoraFormattingContext*) {
  if (FLineBoxes.empty() || !FContext) return;
  TLumoraLineBox& line = *FLineBoxes.back();
  float newLeft, newRight;
  FContext->GetLineEdges(line.GetTop(), FConstraints.RenderWidth.Value, newLeft, newRight);
  const float indent = FLineBoxes.size() == 1 ? FirstLineIndent() : 0;
  if (line.GetLeft() - indent >= newLeft && line.GetRight() <= newRight) return;
  if (newLeft <= line.GetLeft() && line.GetLeft() + line.GetLayoutWidthSum() <= newRight) return;
  const TLumoraLineBoxItem* first = line.FirstContentItem();
  const uint8_t clear = first ? first->Item()->Css().Clear : static_cast<uint8_t>(ecNone);
  const bool clearMatch =
      clear == ecBoth || (Side == 1 && clear == ecLeft) || (Side == 2 && clear == ecRight);
  TLumoraLineBoxItems items;
  if (!clearMatch) {
    line.MoveItemsFrom(0, items);
    FLineBoxes.pop_back();
  } else {
    line.RelocateKeep(newLeft + indent, newRight, items);
  }
  for (auto& i : items) AddItem(std::move(i), false);
}

void TLumoraRenderInlineContext::ApplyLegacyAlignment() {
  TLineEnd lastLine;
  if (!LineEnd(/*First=*/false, lastLine)) return;
  const float bottomMost = lastLine.Bottom();
  if (bottomMost >= FPos.Height) return;
  const uint8_t va = Css().VerticalAlign;
  float dy = 0;
  if (va == 5)
    dy = (FPos.Height - bottomMost) * 0.5f;
  else if (va == 6)
    dy = FPos.Height - bottomMost;
  if (dy == 0) return;
  ForgetLayout();
  FFirstLine.Top += dy;
  FLastLine.Top += dy;
  // What the lines placed moves with them: every leaf but the floats (which no line holds) and the runs the
  // lines left out (skipped).
  WalkInline(this, [&](TLumoraRenderItem* Item, int32_t Event) {
    if (Event == weLeaf && Item->Css().Float == efNone && !Item->Skip()) Item->ShiftY(dy);
  });
  // Inline boxes (and the inline boxes inside them) move their fragments too.
  std::vector<TLumoraRenderItem*> stack;
  for (size_t i = 0; i < ChildCount(); ++i) stack.push_back(Child(i));
  while (!stack.empty()) {
    TLumoraRenderItem* c = stack.back();
    stack.pop_back();
    if (c->Css().Display != ldInline) continue;
    c->ShiftY(dy);
    for (size_t i = 0; i < c->ChildCount(); ++i) stack.push_back(c->Child(i));
  }
}

float TLumoraRenderInlineContext::ContentFirstBaseline() const {
  TLineEnd l;
  if (!LineEnd(/*First=*/true, l)) return MarginBoxHeight() - Edges().Margins.Bottom;
  return Edges().Margins.Top + Edges().Borders.Top + Edges().Paddings.Top + l.Bottom() - l.Baseline;
}

float TLumoraRenderInlineContext::ContentLastBaseline() const {
  TLineEnd l;
  if (!LineEnd(/*First=*/false, l)) return MarginBoxHeight();
  return Edges().Margins.Top + Edges().Borders.Top + Edges().Paddings.Top + l.Bottom() - l.Baseline;
}

bool TLumoraRenderInlineContext::LineEnd(bool First, TLineEnd& Line) const {
  if (FLineCount == 0) return false;
  Line = First ? FFirstLine : FLastLine;
  return true;
}

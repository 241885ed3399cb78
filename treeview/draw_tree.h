// The draw tree: a tree whose cells the application paints itself. Every cell's content is painted by
// OnDrawNode, its width comes from OnGetNodeWidth and its content margin from OnGetCellContentMargin; hints
// are owner-drawn (OnGetHintSize, OnDrawHint) unless OnGetHintKind makes them text, and only a text hint
// asks OnGetHint for its text.
#pragma once

#include "treeview/base_tree.h"

#include <string>

class TArborixCustomDrawTree : public TArborixBaseTree {
 public:
  using TDrawNodeEvent =
      std::function<void(TArborixBaseTree* Sender, const TArborixCellPaintInfo& PaintInfo)>;
  using TGetNodeWidthEvent = std::function<void(TArborixBaseTree* Sender, TLumoraDrawingCanvas& TargetCanvas,
                                                PArborixNode Node, TColumnIndex Column, int32_t& NodeWidth)>;
  using TGetCellContentMarginEvent =
      std::function<void(TArborixBaseTree* Sender, TLumoraDrawingCanvas& TargetCanvas, PArborixNode Node,
                         TColumnIndex Column, TArborixCellContentMarginType MarginType, TPoint& Margin)>;
  using TGetHintEvent =
      std::function<void(TArborixBaseTree* Sender, PArborixNode Node, TColumnIndex Column,
                         TArborixTooltipLineBreakStyle& LineBreakStyle, std::string& HintText)>;

  int32_t MeasureCellWidth(PArborixNode Node, TColumnIndex Column,
                           TLumoraDrawingCanvas* Canvas = nullptr) override;
  TPoint GetCellContentMargin(PArborixNode Node, TColumnIndex Column,
                              TArborixCellContentMarginType MarginType,
                              TLumoraDrawingCanvas* Canvas = nullptr) override;
  std::string GetNodeHintText(PArborixNode Node, TColumnIndex Column,
                              TArborixTooltipLineBreakStyle& LineBreakStyle) override;
  bool UsesOwnerDrawHints() const override { return true; }

  TDrawNodeEvent OnDrawNode;
  TGetNodeWidthEvent OnGetNodeWidth;
  TGetCellContentMarginEvent OnGetCellContentMargin;
  TGetHintEvent OnGetHint;

 protected:
  void PaintCellContent(TArborixCellPaintInfo& PaintInfo) override;
};

// The class forms and views create.
class TArborixDrawTree : public TArborixCustomDrawTree {};

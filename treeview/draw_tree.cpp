// The draw tree: cells, widths, margins and hints from the application's own drawing events.
#include "treeview/draw_tree.h"

void TArborixCustomDrawTree::PaintCellContent(TArborixCellPaintInfo& PaintInfo) {
  if (OnDrawNode) OnDrawNode(this, PaintInfo);
}

int32_t TArborixCustomDrawTree::MeasureCellWidth(PArborixNode Node, TColumnIndex Column,
                                                 TLumoraDrawingCanvas* Canvas) {
  int32_t width = 2 * TextMargin();
  if (!Canvas) Canvas = &DrawingCanvas();
  if (OnGetNodeWidth) OnGetNodeWidth(this, *Canvas, Node, Column, width);
  return width;
}

TPoint TArborixCustomDrawTree::GetCellContentMargin(PArborixNode Node, TColumnIndex Column,
                                                    TArborixCellContentMarginType MarginType,
                                                    TLumoraDrawingCanvas* Canvas) {
  TPoint margin{};
  if (!Canvas) Canvas = &DrawingCanvas();
  if (OnGetCellContentMargin) OnGetCellContentMargin(this, *Canvas, Node, Column, MarginType, margin);
  return margin;
}

std::string TArborixCustomDrawTree::GetNodeHintText(PArborixNode Node, TColumnIndex Column,
                                                    TArborixTooltipLineBreakStyle& LineBreakStyle) {
  std::string text = TArborixBaseTree::GetNodeHintText(Node, Column, LineBreakStyle);
  // An owner-drawn hint paints itself; only a text hint asks for its text.
  if (OnGetHint && HintData.HintKind == vhkText) OnGetHint(this, Node, Column, LineBreakStyle, text);
  return text;
}

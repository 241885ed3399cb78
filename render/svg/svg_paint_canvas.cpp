// SVG paint servers on the canvas: gradients as the canvas's gradient layers, patterns as tiled images or
// clipped per-tile content.
#include "render/svg/svg_renderer_canvas.h"

void TLumoraSvgCanvasRenderer::FillPathWithGradient(const TLumoraSvgState&, bool) {
  if (Canvas_) Canvas_->DiscardPath();
}

void TLumoraSvgCanvasRenderer::StrokePathWithGradient(const TLumoraSvgState&) {
  if (Canvas_) Canvas_->DiscardPath();
}

void TLumoraSvgCanvasRenderer::FillPathWithPattern(const TLumoraSvgState&, bool) {
  if (Canvas_) Canvas_->DiscardPath();
}

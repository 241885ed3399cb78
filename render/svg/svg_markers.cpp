// SVG markers at the ends of lines, polylines and paths.
#include "render/svg/svg_renderer.h"

void TLumoraSvgRendererBase::MeasurePathEnds(const TLumoraSvgPathCmdList&, TLumoraSvgPathEnds& Ends) const {
  Ends = TLumoraSvgPathEnds();
}

void TLumoraSvgRendererBase::DrawMarkers(const TDOMElement*, const TLumoraSvgState&, float, float, float,
                                         float, float, float) {}

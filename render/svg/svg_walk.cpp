// The SVG element walk: which elements are drawn and how container elements draw their content.
#include "render/svg/svg_renderer.h"

void TLumoraSvgRendererBase::WalkChildren(const TDOMElement*, const TLumoraSvgState&) {}

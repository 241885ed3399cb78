// SVG paint servers: linear and radial gradients and patterns, read from their elements and resolved through
// their href chains.
#include "render/svg/svg_renderer.h"

void TLumoraSvgRendererBase::ParseGradient(const TDOMElement*, bool) {}

void TLumoraSvgRendererBase::CollectGradients(const TDOMElement*) {}

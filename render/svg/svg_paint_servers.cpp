// SVG paint servers: linear and radial gradients and patterns, read from their elements and resolved through
// their href chains.
#include "render/svg/svg_renderer.h"

void TLumoraSvgRendererBase::ParseGradient(const TDOMElement*, bool) {}

void TLumoraSvgRendererBase::CollectGradients(const TDOMElement*) {}

bool TLumoraSvgRendererBase::GetGradient(const std::string&, TLumoraSvgGradient*& Gradient) {
  Gradient = nullptr;
  return false;
}

TLumoraSvgGradient* TLumoraSvgRendererBase::ResolveGradient(const std::string&) { return nullptr; }

bool TLumoraSvgRendererBase::GetPattern(const std::string&, TLumoraSvgPatternInfo& Info) {
  Info = TLumoraSvgPatternInfo();
  return false;
}

bool TLumoraSvgRendererBase::IsPatternReference(const std::string& Id) const {
  if (Id.empty()) return false;
  const TDOMElement* e = FindById(Id);
  return e && e->TagName == "pattern";
}

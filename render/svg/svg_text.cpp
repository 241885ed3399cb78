// SVG text: the text content of elements and the drawing of text elements.
#include "render/svg/svg_renderer.h"

namespace {

bool IsBlank(char C) { return static_cast<unsigned char>(C) <= 32; }

void CollectInto(const TDOMElement* Element, std::string& Out) {
  for (const TDOMNode* n = Element->FirstChild; n; n = n->NextSibling) {
    if (n->NodeType == TDOMNode::ntText) {
      const std::string& t = n->NodeValue;
      size_t b = 0, e = t.size();
      while (b < e && IsBlank(t[b])) ++b;
      while (e > b && IsBlank(t[e - 1])) --e;
      Out.append(t, b, e - b);
    } else if (n->NodeType == TDOMNode::ntElement) {
      const auto* child = static_cast<const TDOMElement*>(n);
      if (child->TagName == "desc" || child->TagName == "title" || child->TagName == "metadata") continue;
      CollectInto(child, Out);
    }
  }
}

}  // namespace

std::string TLumoraSvgRendererBase::CollectText(const TDOMElement* Element) const {
  std::string out;
  if (Element) CollectInto(Element, out);
  return out;
}

void TLumoraSvgRendererBase::RenderText(const TDOMElement*, const TLumoraSvgState&) {}

// Fuzz target: the SVG renderer's XML reader. Reading never crashes; the tree keeps its depth limit, its
// links agree and its element names are lower-cased.
#include "render/svg/simple_xml.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Check(const TDOMNode* N, int Depth) {
  if (Depth > MaxXmlDepth + 1) std::abort();
  if (N->NodeType == TDOMNode::ntElement) {
    const auto* e = static_cast<const TDOMElement*>(N);
    if (e->AttrNames.size() != e->AttrValues.size()) std::abort();
    for (char c : e->TagName)
      if (c >= 'A' && c <= 'Z') std::abort();
  }
  const TDOMNode* prev = nullptr;
  for (const TDOMNode* c = N->FirstChild; c; c = c->NextSibling) {
    if (c->ParentNode != N || c->PreviousSibling != prev) std::abort();
    Check(c, Depth + 1);
    prev = c;
  }
  if (N->LastChild != prev) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::unique_ptr<TXMLDocument> doc = ParseXml(std::string_view(reinterpret_cast<const char*>(Data), Size));
  if (doc) Check(doc->DocumentElement(), 0);
  return 0;
}

// A parsed HTML tree as text.
#include "render/dom/html_tree_text.h"

#include "render/dom/html_parser.h"

#include <algorithm>
#include <utility>
#include <vector>

// Walks the tree with an explicit stack, so deep nesting costs heap memory rather than call stack.
// Each popped node appends its own lines to the output before its children are pushed, which puts
// parents ahead of their descendants and siblings in document order. The root passed in is never
// pushed: its children print at depth 0, and a root without children gives an empty string.
std::string HtmlTreeToText(const TLumoraHtmlNode& Document) {
  std::string out;
  // Depth-first without recursion: (node, depth) pairs, children pushed last to first.
  std::vector<std::pair<const TLumoraHtmlNode*, size_t>> pending;
  for (auto it = Document.Children().rbegin(); it != Document.Children().rend(); ++it)
    pending.emplace_back(it->get(), 0);
  while (!pending.empty()) {
    // Copied out, not bound by reference, because pop_back destroys the stack entry.
    const auto [node, depth] = pending.back();
    pending.pop_back();
    const std::string indent = "| " + std::string(depth * 2, ' ');
    switch (node->Kind()) {
      case nkElement: {
        out += indent + "<";
        if (node->Namespace == nsSvg) out += "svg ";
        if (node->Namespace == nsMathMl) out += "math ";
        out += node->Name + ">\n";
        std::vector<const TLumoraHtmlAttribute*> attributes;
        for (const TLumoraHtmlAttribute& a : node->Attributes) attributes.push_back(&a);
        // Sorts pointers so the node keeps its own attribute order; a stable sort leaves equal
        // names in source order.
        std::stable_sort(
            attributes.begin(), attributes.end(),
            [](const TLumoraHtmlAttribute* A, const TLumoraHtmlAttribute* B) { return A->Name < B->Name; });
        for (const TLumoraHtmlAttribute* a : attributes)
          out += indent + "  " + a->Name + "=\"" + a->Value + "\"\n";
        break;
      }
      case nkText:
      case nkWhitespace:
        out += indent + "\"" + node->Data + "\"\n";
        break;
      case nkComment:
        out += indent + "<!-- " + node->Data + " -->\n";
        break;
      case nkDocument:
        out += indent + "#document\n";
        break;
    }
    for (auto it = node->Children().rbegin(); it != node->Children().rend(); ++it)
      pending.emplace_back(it->get(), depth + 1);
  }
  return out;
}

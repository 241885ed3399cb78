// Building a document from HTML text: the parsed node tree made into elements.
#include "render/dom/el_misc.h"
#include "render/dom/html_parser.h"
#include "render/view/document.h"

#include <utility>
#include <vector>

namespace {

// A title element inside an svg element stays a plain element.
bool HasSvgAncestor(const TLumoraHtmlNode& Node) {
  for (const TLumoraHtmlNode* p = Node.Parent(); p; p = p->Parent())
    if (p->Kind() == nkElement && p->Name == "svg") return true;
  return false;
}

}  // namespace

std::unique_ptr<TLumoraDocument> TLumoraDocument::CreateFromString(std::string_view Html,
                                                                   TLumoraContainer* Container,
                                                                   std::string_view MasterCss,
                                                                   std::string_view UserCss) {
  auto doc = std::make_unique<TLumoraDocument>(Container);
  std::unique_ptr<TLumoraHtmlNode> tree = ParseHtml(Html);
  doc->SetMode(tree->QuirksMode);
  // Depth first in document order without recursion: (node, the element its element goes into).
  std::vector<std::pair<const TLumoraHtmlNode*, TLumoraElement*>> stack;
  const auto& top = tree->Children();
  for (auto it = top.rbegin(); it != top.rend(); ++it)
    if ((*it)->Kind() == nkElement) stack.emplace_back(it->get(), nullptr);
  while (!stack.empty()) {
    const auto [node, parent] = stack.back();
    stack.pop_back();
    switch (node->Kind()) {
      case nkElement: {
        const bool svgTitle = node->Name == "title" && HasSvgAncestor(*node);
        TLumoraElement* e = doc->CreateElementFor(node->Name, node->Attributes, svgTitle);
        if (parent)
          parent->AppendChild(e);
        else if (!doc->Root())
          doc->SetRoot(e);
        const auto& children = node->Children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(it->get(), e);
        break;
      }
      case nkText:
        doc->AppendTextNode(parent, node->Data, /*Whitespace=*/false);
        break;
      case nkWhitespace:
        doc->AppendTextNode(parent, node->Data, /*Whitespace=*/true);
        break;
      case nkComment: {
        if (!parent) break;
        TLumoraElement* comment = doc->AddElement(std::make_unique<TLumoraElComment>(doc.get()));
        comment->AppendData(node->Data);
        parent->AppendChild(comment);
        break;
      }
      default:
        break;
    }
  }
  tree.reset();
  doc->SetStylesheets(MasterCss, UserCss);
  doc->Restyle();
  return doc;
}

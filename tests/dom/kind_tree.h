// A styled tree whose elements are made by the document's tag factory (the element kinds), with the hooks
// of the kinds in place (::before and ::after boxes).
#pragma once

#include "render/dom/element_factory.h"
#include "tests/dom/styled_tree.h"

class TKindTree : public TStyledTree {
 public:
  TKindTree() { RegisterElementKinds(); }
  ~TKindTree() { CreatePseudoElementHook = nullptr; }

  // The kind for Name with attributes, appended to Parent (or made the root when there is none yet).
  template <typename T = TLumoraHtmlTag>
  T* Kind(std::string_view Name, TLumoraElement* Parent = nullptr,
          std::initializer_list<std::pair<std::string, std::string>> Attributes = {}) {
    std::vector<TLumoraHtmlAttribute> attributes;
    for (const auto& [name, value] : Attributes) attributes.push_back(TLumoraHtmlAttribute{name, value});
    TLumoraElement* e = Doc.AddElement(CreateElementKind(Name, attributes, &Doc));
    for (const auto& a : attributes) e->SetAttribute(a.Name, a.Value);
    if (Parent)
      Parent->AppendChild(e);
    else if (!Doc.Root())
      Doc.SetRoot(e);
    return dynamic_cast<T*>(e);
  }
};

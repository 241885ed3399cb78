// A styled element tree laid out through the layout items, for the layout tests: elements built directly,
// styled by an author sheet with the engine's cascade, normalised and placed at a viewport width.
#pragma once

#include "render/dom/element_factory.h"
#include "render/dom/html_tag.h"
#include "render/dom/text_element.h"
#include "render/layout/render_item.h"
#include "tests/dom/styled_tree.h"

#include <cstdio>
#include <string>

// "x,y wxh" of a box.
inline std::string Str(const TLumoraPosition& P) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%g,%g %gx%g", P.X, P.Y, P.Width, P.Height);
  return buf;
}

class TLayoutTree : public TStyledTree {
 public:
  std::unique_ptr<TLumoraRenderItemBase> RootItem;

  // The element kind for Name (the document's tag factory) with attributes, appended to Parent.
  template <typename T = TLumoraHtmlTag>
  T* Kind(std::string_view Name, TLumoraElement* Parent,
          std::initializer_list<std::pair<std::string, std::string>> Attributes = {}) {
    TLumoraElement* e = Doc.AddElement(CreateElementKind(Name, {}, &Doc));
    for (const auto& [name, value] : Attributes) e->SetAttribute(name, value);
    if (Parent)
      Parent->AppendChild(e);
    else if (!Doc.Root())
      Doc.SetRoot(e);
    return dynamic_cast<T*>(e);
  }
  // Paints the page as the document does: the root's own box, then its stacking context (Clip empty:
  // everything).
  void Paint(const TLumoraPosition& Clip = {}) {
    Host.Calls.clear();
    Host.Borders.clear();
    if (Root()->Element()) Root()->Element()->Draw(nullptr, 0, 0, Clip, Root());
    Root()->PaintStacked(nullptr, 0, 0, Clip, true);
  }
  // Cuts Text into runs as the document does (words and white-space runs).
  void Words(std::string_view Text, TLumoraElement* Parent) {
    Host.SplitText(Text, [&](std::string_view Piece, bool IsSpace) {
      std::unique_ptr<TLumoraElement> run;
      if (IsSpace)
        run = std::make_unique<TLumoraElSpace>(&Doc, Piece);
      else
        run = std::make_unique<TLumoraElText>(&Doc, Piece);
      Parent->AppendChild(Doc.AddElement(std::move(run)));
    });
  }
  // Styles with Css (after a block reset), builds and normalises the render tree, lays it out.
  void Layout(std::string_view Css, float Width = 800, float Height = 600) {
    SetCss("html,body,div,p,ul,ol,li,section,h1{display:block} li{display:list-item}", Css);
    Restyle();
    RegisterLayoutClasses();
    for (TLumoraElement* e : Doc.Elements()) e->ClearRenderItems();
    RootItem = Doc.Root()->CreateRenderItem(nullptr);
    auto* root = static_cast<TLumoraRenderItem*>(RootItem.get());
    if (auto replacement = root->Normalize()) RootItem = std::move(replacement);
    TLumoraBlockConstraints cb;
    cb.Init();
    cb.Width = TLumoraConstraintValue::Create(Width, TLumoraConstraintValue::ckFixed);
    cb.Height = TLumoraConstraintValue::Create(Height, TLumoraConstraintValue::ckFixed);
    Root()->Place(0, 0, cb, nullptr, false);
    if (Root()->CollectPositioned()) Root()->LayoutPositioned(0);
  }
  TLumoraRenderItem* Root() { return static_cast<TLumoraRenderItem*>(RootItem.get()); }
  // The border box of Element's first render item in document coordinates.
  static TLumoraPosition Box(const TLumoraElement* Element) {
    auto* item = static_cast<TLumoraRenderItem*>(Element->GetFirstRenderItem());
    if (!item) return {};
    TLumoraPosition p = item->GetAbsolutePosition();
    p.Inflate(item->Paddings());
    p.Inflate(item->Borders());
    return p;
  }
};

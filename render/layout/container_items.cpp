// Items of flex and grid containers.
#include "render/layout/container_items.h"

#include "render/css/css_properties.h"
#include "render/dom/html_tag.h"
#include "render/layout/render_block.h"

#include <algorithm>

namespace {

// The item that takes Item's place after normalisation (Item itself when it stays).
std::unique_ptr<TLumoraRenderItem> Normalized(std::unique_ptr<TLumoraRenderItem> Item,
                                              TLumoraRenderItem* Parent) {
  // The parent is set before Normalize runs, and again on a replacement, which is a different
  // object. The replaced item is destroyed when this function returns.
  Item->SetParent(Parent);
  if (std::unique_ptr<TLumoraRenderItem> replacement = Item->Normalize()) {
    replacement->SetParent(Parent);
    return replacement;
  }
  return Item;
}

}  // namespace

bool IsOutOfFlow(const TLumoraRenderItem* R) {
  const uint8_t p = R->Css().Position;
  return p == lpAbsolute || p == lpFixed;
}

float ContainerGapPx(const TLumoraCssLength& L) { return L.IsKeyword() ? 0 : std::max(0.0f, L.GetValue()); }

// Makes one pass in source order: text collects in run, and any other child first closes the run,
// so items keep the order of the children.
std::vector<std::unique_ptr<TLumoraRenderItem>> MakeContainerItems(
    std::vector<std::unique_ptr<TLumoraRenderItemBase>> Children, TLumoraRenderItem* Container,
    bool (*SkipLeadingText)(const TLumoraElement& Text)) {
  std::vector<std::unique_ptr<TLumoraRenderItem>> run, result;
  result.reserve(Children.size());  // every item holds one child or more
  // Anonymous items inherit from the container.
  auto anonymousBlock = [&](size_t Children) {
    // The parameter is the number of children to reserve room for and hides the outer Children.
    TLumoraHtmlTag* anon = TLumoraHtmlTag::CreateAnonymous(Container->Element(), "display: block");
    auto block = std::make_unique<TLumoraRenderBlock>(anon);
    block->MutableChildren().reserve(Children);
    return block;
  };
  auto flush = [&]() {
    while (!run.empty() && run.back()->Element()->IsSpace()) run.pop_back();
    // A run that held nothing but white space is empty by now and makes no item.
    if (!run.empty()) {
      auto block = anonymousBlock(run.size());
      for (auto& r : run) block->AddChild(std::move(r));
      result.push_back(Normalized(std::move(block), Container));
    }
    run.clear();
  };
  for (auto& c : Children) {
    // Ownership moves from the base pointer to the derived one; the unchecked cast relies on each
    // child really being a TLumoraRenderItem.
    std::unique_ptr<TLumoraRenderItem> child(static_cast<TLumoraRenderItem*>(c.release()));
    const TLumoraElement* e = child->Element();
    if (e && e->GetComputedCss().Display == ldInlineText) {
      if (run.empty() && SkipLeadingText(*e)) continue;  // freed here
      run.push_back(std::move(child));
      continue;
    }
    flush();
    // A child without an element is taken as it is, like a block-level box.
    if (!e || e->IsBlockLevel() || IsOutOfFlow(child.get())) {
      result.push_back(Normalized(std::move(child), Container));
    } else {
      // An inline box is wrapped alone and does not join a text run, so "text, inline box, text"
      // gives three items.
      std::unique_ptr<TLumoraRenderItem> item = Normalized(std::move(child), Container);
      auto block = anonymousBlock(1);
      block->AddChild(std::move(item));
      result.push_back(Normalized(std::move(block), Container));
    }
  }
  // Closes a run that reaches the end of the children.
  flush();
  for (auto& r : result) r->SetParent(Container);
  return result;
}

// The document model's part of a render item, and the render-item class table.
#include "render/dom/render_item_base.h"

#include <cstring>

namespace {

TLumoraRenderItemFactory gRenderItemClasses[ricCount] = {};

}  // namespace

const TLumoraRenderItems TLumoraRenderItemParts::kNone;
const TLumoraBoxEdges TLumoraRenderItemBase::kNoEdges;

bool TLumoraBoxEdges::IsZero() const {
  // Bit for bit, so that a negative zero is kept as it was written.
  static_assert(sizeof(TLumoraBoxEdges) == 12 * sizeof(float), "edges without padding");
  return std::memcmp(this, &TLumoraRenderItemBase::kNoEdges, sizeof *this) == 0;
}

TLumoraRenderItemBase::~TLumoraRenderItemBase() {
  // Frees the subtree without recursion, so that a deep tree cannot exhaust the stack: each item is freed
  // after its children were taken from it.
  TLumoraRenderItems pending = FChildren.Take();
  while (!pending.empty()) {
    std::unique_ptr<TLumoraRenderItemBase> item = std::move(pending.back());
    pending.pop_back();
    if (!item) continue;
    for (auto& child : item->FChildren.Take()) pending.push_back(std::move(child));
  }
}

void TLumoraRenderItemBase::AddChild(std::unique_ptr<TLumoraRenderItemBase> Child) {
  Child->FParent = this;
  FChildren.push_back(std::move(Child));
}

void RegisterRenderItemClass(TLumoraRenderItemClass Class, TLumoraRenderItemFactory Factory) {
  if (Class < ricCount) gRenderItemClasses[Class] = Factory;
}

TLumoraRenderItemFactory RenderItemClass(TLumoraRenderItemClass Class) {
  return Class < ricCount ? gRenderItemClasses[Class] : nullptr;
}

// The SVG image hook.
#include "render/graphics/svg_image.h"

#include <mutex>

namespace {
std::mutex gFactoryLock;
TLumoraSvgRendererFactory& Factory() {
  static TLumoraSvgRendererFactory factory;
  return factory;
}
}  // namespace

void SetSvgRendererFactory(TLumoraSvgRendererFactory F) {
  std::lock_guard lock(gFactoryLock);
  Factory() = std::move(F);
}

std::unique_ptr<TLumoraSvgImageRenderer> CreateSvgRenderer(TLumoraCanvas& Canvas) {
  TLumoraSvgRendererFactory f;
  {
    std::lock_guard lock(gFactoryLock);
    f = Factory();
  }
  return f ? f(Canvas) : nullptr;
}

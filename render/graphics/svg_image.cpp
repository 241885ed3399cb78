// The SVG image hook.
#include "render/graphics/svg_image.h"

#include "base/threads.h"

namespace {
// Keeps the installed factory in a function-local static, guarded by one lock for installing and
// fetching.
TMutex gFactoryLock;
TLumoraSvgRendererFactory& Factory() {
  static TLumoraSvgRendererFactory factory;
  return factory;
}
}  // namespace

void SetSvgRendererFactory(TLumoraSvgRendererFactory F) {
  TLockGuard lock(gFactoryLock);
  Factory() = std::move(F);
}

std::unique_ptr<TLumoraSvgImageRenderer> CreateSvgRenderer(TLumoraCanvas& Canvas) {
  TLumoraSvgRendererFactory f;
  {
    TLockGuard lock(gFactoryLock);
    // Copied so that the factory runs with the lock already released.
    f = Factory();
  }
  return f ? f(Canvas) : nullptr;
}

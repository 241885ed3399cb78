// The per-thread canvas.
#include "render/graphics/engine.h"

#include "render/graphics/internal/cairo_canvas.h"

std::unique_ptr<TLumoraCanvas> CreateDefaultCanvas() { return std::make_unique<TLumoraCairoCanvas>(); }

TLumoraCanvas* GetThreadCanvas() {
  // Freed when its thread ends (the main thread's at program end).
  thread_local std::unique_ptr<TLumoraCanvas> canvas = CreateDefaultCanvas();
  return canvas.get();
}

// The per-thread canvas: every control, view, bitmap and drawing canvas that is given no canvas uses it.
#pragma once

#include "render/graphics/canvas.h"

#include <memory>

// A new canvas of the platform's back end (Cairo).
std::unique_ptr<TLumoraCanvas> CreateDefaultCanvas();
// The calling thread's canvas, made on the first call in that thread and kept until the thread ends.
TLumoraCanvas* GetThreadCanvas();

// Resolving the font- and viewport-relative units of CSS lengths to pixels.
#pragma once

#include "render/css/media_query.h"
#include "render/graphics/css_length.h"
#include "render/graphics/types.h"

class TLumoraContainer;

// What relative units resolve against, filled per element (InitLengthContext, in the document model).
struct TLumoraLengthContext {
  TLumoraContainer* Container = nullptr;  // the element's host; null without one
  float RootFontSize = 16;                // the rem base
  TLumoraMediaFeatures Media;             // its width and height are the viewport's
};

// Pixels: keywords 0; none, %, px, fr and calc as stored; em, ex and ch from Font (size, x-height, zero
// advance); viewport units (and container units, here against the viewport) from the context's media; rem
// from RootFontSize; absolute units at 96 per inch. Clamped with ClampCssPixels.
float LengthToPx(const TLumoraCssLength& Length, const TLumoraFontMetrics& Font,
                 const TLumoraLengthContext& Context);
// Turns every unit but none, %, px, fr and calc into px (LengthToPx); keywords stay; a px value that is
// NaN or beyond ±10,000,000 is clamped.
void NormalizeLength(TLumoraCssLength& Length, const TLumoraFontMetrics& Font,
                     const TLumoraLengthContext& Context);

// The default colours of the tag bar, handed out in turn to tags made without a colour of their own.
#pragma once

#include "render/graphics/web_color.h"

#include <vector>

using TLumoraTagPaletteArray = std::vector<TLumoraWebColor>;

// Eight opaque colours (none of them the current-colour marker), in the order they are handed out: blue,
// green, orange, purple, teal, red, brown, blue grey.
TLumoraTagPaletteArray DefaultTagPalette();

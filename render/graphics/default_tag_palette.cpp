// The default colours of the tag bar.
#include "render/graphics/default_tag_palette.h"

// Builds a new vector on each call, so a caller may reorder or change its copy without affecting
// what later calls return.
TLumoraTagPaletteArray DefaultTagPalette() {
  return {
      TLumoraWebColor::Create(33, 150, 243, 255), TLumoraWebColor::Create(76, 175, 80, 255),
      TLumoraWebColor::Create(255, 152, 0, 255),  TLumoraWebColor::Create(156, 39, 176, 255),
      TLumoraWebColor::Create(0, 150, 136, 255),  TLumoraWebColor::Create(244, 67, 54, 255),
      TLumoraWebColor::Create(121, 85, 72, 255),  TLumoraWebColor::Create(96, 125, 139, 255),
  };
}

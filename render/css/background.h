// The computed background of an element and the paint-layer record handed to the host.
//
// The record holds what the style computation stores for the background properties; building its layers
// (geometry against a render item's boxes, painting through the host) belongs to the document-model
// library, which reads render items.
#pragma once

#include "render/graphics/borders.h"
#include "render/graphics/css_length.h"
#include "render/graphics/types.h"
#include "render/graphics/web_color.h"

#include <cstdint>
#include <string>
#include <vector>

// Background attachment, repeat and box codes (the keyword positions of the properties).
enum : uint8_t { baScroll = 0, baFixed = 1 };
enum : uint8_t { brRepeat = 0, brRepeatX = 1, brRepeatY = 2, brNoRepeat = 3 };
enum : uint8_t { bbBorderBox = 0, bbPaddingBox = 1, bbContentBox = 2 };

// One layer of a background as the host paints it (TLumoraContainer's DrawSolidFill, DrawImage and
// gradient operations).
struct TLumoraBackgroundLayer {
  TLumoraPosition BorderBox;  // the element's border box
  TLumoraBorderRadii Radii;   // resolved against the border box
  TLumoraPosition ClipBox;    // the painting area
  TLumoraPosition ImageRect;  // image layers: the first tile; zero for the colour layer
  uint8_t Attachment = baScroll;
  uint8_t Repeat = brRepeat;
  bool IsRoot = false;  // the element is the root element

  void Init() { *this = TLumoraBackgroundLayer{}; }
};

// The computed background: one layer per declared image (the first declared on top) and the colour as the
// bottom layer. The per-layer lists may be shorter than the image list: layer i uses entry i modulo the
// list's length.
class TLumoraBackground {
 public:
  std::string BaseUrl;  // what image URLs are resolved against
  TLumoraWebColor Color = TLumoraWebColor::Transparent();
  std::vector<int32_t> Attachments;  // baScroll, baFixed
  std::vector<TLumoraCssLength> PositionsX;
  std::vector<TLumoraCssLength> PositionsY;
  std::vector<TLumoraCssSize> Sizes;  // width keyword 0 auto, 1 cover, 2 contain; height keyword 0 auto
  std::vector<int32_t> Repeats;       // brRepeat ... brNoRepeat
  std::vector<int32_t> Clips;         // bbBorderBox, bbPaddingBox, bbContentBox
  std::vector<int32_t> Origins;       // the same codes
};

// The computed background of an element and the paint-layer record handed to the host.
//
// The record holds what the style computation stores for the background properties and answers what its
// layers are; building a layer's geometry against a render item's boxes and painting it through the host
// belong to the document-model library, which reads render items (render/dom/background_paint.h).
#pragma once

#include "render/css/gradient.h"
#include "render/graphics/borders.h"
#include "render/graphics/css_length.h"
#include "render/graphics/types.h"
#include "render/graphics/web_color.h"

#include <cstdint>
#include <memory>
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

// Layer kinds (GetLayerKind).
enum : uint8_t { blkNothing = 0, blkColor = 1, blkUrl = 2, blkLinear = 3, blkRadial = 4, blkConic = 5 };

// What an image layer shows, for the painter: its address and what it resolves against.
struct TLumoraBackgroundImage {
  std::string Url;
  std::string BaseUrl;
};

struct TLumoraBackgroundColor {
  TLumoraWebColor Color;
};

// The computed background: one layer per declared image (the first declared on top) and the colour as the
// bottom layer. The per-layer lists may be shorter than the image list: layer i uses entry i modulo the
// list's length, and an empty list (nothing declared) gives every layer the property's initial value.
// Layers 0 .. n-1 are the images (n = Images.size(), 0 painted last), layer n the colour when it is not
// fully transparent; painters walk from the highest index down to 0.
class TLumoraBackground {
 public:
  std::vector<std::unique_ptr<TLumoraCssImage>> Images;  // one per declared image, in declaration order
  std::string BaseUrl;                                   // what image URLs are resolved against
  TLumoraWebColor Color = TLumoraWebColor::Transparent();
  std::vector<int32_t> Attachments;  // baScroll, baFixed
  std::vector<TLumoraCssLength> PositionsX;
  std::vector<TLumoraCssLength> PositionsY;
  std::vector<TLumoraCssSize> Sizes;  // width keyword 0 auto, 1 cover, 2 contain; height keyword 0 auto
  std::vector<int32_t> Repeats;       // brRepeat ... brNoRepeat
  std::vector<int32_t> Clips;         // bbBorderBox, bbPaddingBox, bbContentBox
  std::vector<int32_t> Origins;       // the same codes

  // Nothing to paint: a fully transparent colour and no image that is not empty.
  bool IsEmpty() const;
  // The images plus 1 when the colour has any non-zero channel.
  int32_t GetLayerCount() const;
  // blkColor for layer n, the image's kind for 0 .. n-1, blkNothing for an empty image and outside.
  uint8_t GetLayerKind(int32_t I) const;
  // The URL of a URL-image layer; null for any other layer.
  std::unique_ptr<TLumoraBackgroundImage> GetImage(int32_t I) const;
  // The colour of layer n; null for any other layer.
  std::unique_ptr<TLumoraBackgroundColor> GetColorLayer(int32_t I) const;
};

// Fuzz target: the native host's image bytes. The first byte chooses whether the image is decoded with a
// cache key (multi-frame images are then registered as animations); the rest is sniffed and decoded on the
// real canvas. Never crashes; sniffing puts the stream back; a decoded image has a size, and an animation
// registered under the key starts with the image it answered.
#include "render/graphics/engine.h"
#include "render/graphics/stream.h"
#include "render/svg/svg_renderer_canvas.h"
#include "render/view/native_container.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const std::unique_ptr<TLumoraCanvas> canvas = [] {
    RegisterSvgImageRenderer();
    return CreateDefaultCanvas();
  }();
  if (Size < 1) return 0;
  const std::string key = Data[0] & 1 ? "https://fuzz.test/image" : "";
  TLumoraMemoryStream stream(Data + 1, Size - 1);
  const uint8_t format = TLumoraNativeContainer::SniffImageFormat(stream);
  if (format > ifWebP || stream.Position() != 0) std::abort();
  TLumoraNativeContainer host(canvas.get());
  TLumoraImageHandle image = host.DecodeImageStream(stream, key);
  if (!image) return 0;
  float w = -1, h = -1;
  canvas->GetImageSize(image, w, h);
  if (!(w >= 0) || !(h >= 0)) std::abort();
  if (host.HasAnimation(key)) {
    if (host.GetAnimatedImage(key, "")->FirstFrame() != image) std::abort();
  } else {
    canvas->FreeImage(image);  // a still image is the caller's
  }
  return 0;
}

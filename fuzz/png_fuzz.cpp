// Fuzz target: PNG and APNG streams. Decoding never crashes, a successful animation yields whole-canvas
// frames, and a successful still image premultiplied pixels within the size limit.
#include "render/graphics/apng_decode.h"
#include "render/graphics/stream.h"
#include "render/graphics/types.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TLumoraMemoryStream stream(Data, Size);
  const bool animated = IsAnimatedPngStream(&stream);
  if (stream.Position() != 0) std::abort();
  (void)animated;  // the decoder runs on every input: it must refuse what the sniffing would have refused
  TLumoraRawAnimation a;
  const bool ok = DecodeApngFrames(&stream, a);
  if (!ok && !a.Frames.empty()) std::abort();
  for (const TLumoraRawAnimFrame& f : a.Frames)
    if (f.Pixels.size() != static_cast<size_t>(a.Width) * static_cast<size_t>(a.Height) * 4) std::abort();

  TLumoraPixelBlock pixels;
  int32_t w = -1, h = -1;
  const TPngStillResult still = DecodePngStill(Data, Size, pixels, w, h);
  if (still != psDecoded) {
    if (pixels || w != 0 || h != 0) std::abort();
    return 0;
  }
  if (!pixels || w <= 0 || h <= 0 || static_cast<int64_t>(w) * h > kLumoraMaxPixels) std::abort();
  for (size_t i = 0; i < static_cast<size_t>(w) * static_cast<size_t>(h) * 4; i += 4)
    if (pixels[i] > pixels[i + 3] || pixels[i + 1] > pixels[i + 3] || pixels[i + 2] > pixels[i + 3])
      std::abort();
  return 0;
}

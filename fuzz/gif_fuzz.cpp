// Fuzz target: GIF streams. Decoding never crashes, and a successful one yields whole-canvas frames.
#include "render/graphics/gif_decode.h"
#include "render/graphics/stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TLumoraMemoryStream stream(Data, Size);
  if (!IsGifStream(&stream) || stream.Position() != 0) return 0;
  TLumoraRawAnimation a;
  const bool ok = DecodeGifFrames(&stream, a);
  if (!ok && !a.Frames.empty()) std::abort();
  for (const TLumoraRawAnimFrame& f : a.Frames)
    if (f.Pixels.size() != static_cast<size_t>(a.Width) * static_cast<size_t>(a.Height) * 4) std::abort();
  return 0;
}

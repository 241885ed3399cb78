// Fuzz target: PNG and APNG streams. Decoding never crashes, and a successful one yields whole-canvas frames.
#include "render/graphics/apng_decode.h"
#include "render/graphics/stream.h"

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
  return 0;
}

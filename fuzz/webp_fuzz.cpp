// Fuzz target: WebP files and the bare bitstreams inside them (lossy, lossless, alpha plane). Decoding never
// crashes, and whatever is returned has the size it claims.
#include "render/graphics/stream.h"
#include "render/graphics/webp_decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Reads every byte of a block so that a short one shows under the address sanitizer.
void Touch(const uint8_t* P, size_t N) {
  volatile uint8_t sum = 0;
  for (size_t i = 0; i < N; ++i) sum = static_cast<uint8_t>(sum + P[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  int32_t w = 0, h = 0;
  if (TLumoraPixelBlock px = DecodeWebPBgra(Data, Size, w, h)) {
    if (w <= 0 || h <= 0) std::abort();
    Touch(px.get(), static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  }
  TLumoraMemoryStream stream(Data, Size);
  if (IsAnimatedWebPStream(&stream)) {
    TLumoraRawAnimation a;
    const bool ok = DecodeWebPFrames(&stream, a);
    if (!ok && !a.Frames.empty()) std::abort();
    for (const TLumoraRawAnimFrame& f : a.Frames)
      if (f.Pixels.size() != static_cast<size_t>(a.Width) * static_cast<size_t>(a.Height) * 4) std::abort();
  }
  // The bare bitstreams, so that mutations reach them without a valid container around.
  const TBytes lossy = DecodeVP8(Data, Size, w, h);
  if (!lossy.empty() && lossy.size() != static_cast<size_t>(w) * static_cast<size_t>(h) * 4) std::abort();
  TBytes rgba;
  if (DecodeVP8L(Data, Size, rgba, w, h) &&
      rgba.size() != static_cast<size_t>(w) * static_cast<size_t>(h) * 4)
    std::abort();
  if (Size > 2) {
    const int32_t aw = 1 + Data[0] % 64, ah = 1 + Data[1] % 64;
    const TBytes alpha = DecodeAlphaPlane(Data + 2, Size - 2, aw, ah);
    if (!alpha.empty() && alpha.size() != static_cast<size_t>(aw) * static_cast<size_t>(ah)) std::abort();
  }
  return 0;
}

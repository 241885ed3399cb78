// Pixel blocks: the buffers the still-image decoders hand out.
//
// A block holds 4 bytes per pixel, blue, green, red, alpha, rows top to bottom with stride width × 4. It
// belongs to the caller and is released with FreeWebPRgba (TLumoraPixelBlock does that by itself).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

// Releases a block from DecodeWebPBgra, DecodeWebPRgba, DecodePngStill or DecodeStillImage; nullptr is
// ignored.
void FreeWebPRgba(uint8_t* Pixels);

struct TLumoraPixelBlockFree {
  void operator()(uint8_t* Pixels) const { FreeWebPRgba(Pixels); }
};
using TLumoraPixelBlock = std::unique_ptr<uint8_t[], TLumoraPixelBlockFree>;

// A block of Bytes uninitialised bytes (at least one); empty when memory runs out.
inline TLumoraPixelBlock NewPixelBlock(size_t Bytes) {
  return TLumoraPixelBlock(static_cast<uint8_t*>(std::malloc(Bytes ? Bytes : 1)));
}

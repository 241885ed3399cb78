// PNG decoding: animated PNGs (APNG) into whole-canvas animation frames, and still PNGs into pixel blocks.
#pragma once

#include "render/graphics/pixel_block.h"
#include "render/graphics/raw_animation.h"

#include <cstddef>
#include <cstdint>

class TLumoraStream;

// True when the stream is a PNG whose "acTL" chunk comes within its first 32 chunks and before any image
// data. The stream position is always restored.
bool IsAnimatedPngStream(TLumoraStream* Stream);

// Decodes the frames of an APNG, composed on its canvas with their dispose and blend operations. Animation
// is reset first and stays empty on false (no "acTL", an invalid header or frame, corrupt image data). A
// stream that ends early keeps the frames decoded so far (true). On a signature mismatch the position is
// restored; otherwise the stream is left where reading stopped. Never throws.
bool DecodeApngFrames(TLumoraStream* Stream, TLumoraRawAnimation& Animation);

enum TPngStillResult : uint8_t {
  psDecoded,   // Pixels, Width and Height are set
  psFailed,    // a PNG this decoder takes, but damaged, too large (kLumoraMaxPixels) or without image data
  psNotTaken,  // not a PNG, or one this decoder leaves to others (an interlaced image, an invalid header)
};

// The image of a PNG read from the stream's position (the default image of an APNG: its frames are not
// read) as premultiplied B, G, R, A pixels with stride Width × 4, decoded as the APNG frames are: the same
// header rules, sample conversion and transparency keys; gamma and colour profiles are not applied. The
// image data is inflated and converted a row at a time as it is read, a piece at a time from a file, so
// that nothing but the pixels is held whole. Chunks after the image data are not read. All outputs are
// cleared first; the stream is left where reading stopped. Never throws.
TPngStillResult DecodePngStill(TLumoraStream* Stream, TLumoraPixelBlock& Pixels, int32_t& Width,
                               int32_t& Height);
// The same from a block of memory.
TPngStillResult DecodePngStill(const uint8_t* Data, size_t Length, TLumoraPixelBlock& Pixels, int32_t& Width,
                               int32_t& Height);

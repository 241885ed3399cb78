// WebP decoding: the RIFF container, still images (lossy with alpha, lossless), animations, and the
// still-image reader that covers every other format through the system's image loaders.
//
// Pixel blocks are those of pixel_block.h.
#pragma once

#include "base/bytes.h"
#include "render/graphics/pixel_block.h"
#include "render/graphics/raw_animation.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class TLumoraStream;

// A still WebP (lossy, lossy with alpha, or lossless) as straight-alpha pixels; nullptr on failure.
TLumoraPixelBlock DecodeWebPBgra(const uint8_t* Data, size_t Length, int32_t& Width, int32_t& Height);
// The same image premultiplied. False for no data or any decoding failure.
bool DecodeWebPRgba(const uint8_t* Data, size_t Length, int32_t& Width, int32_t& Height,
                    TLumoraPixelBlock& Pixels);

// True when the stream starts with "RIFF", "WEBP", a "VP8X" chunk with the animation flag; the position is
// restored.
bool IsAnimatedWebPStream(TLumoraStream* Stream);
// Decodes an animated WebP into composed frames. Animation is reset first and stays empty on false; frames
// decoded before damaged data are kept (true). The stream position is always put back.
bool DecodeWebPFrames(TLumoraStream* Stream, TLumoraRawAnimation& Animation);

// Any still image from the start of the stream (whatever its position): WebP by this decoder, PNG by
// DecodePngStill (interlaced PNGs excepted), other formats (JPEG, GIF as its first frame, BMP, TIFF, the
// Netpbm formats, ...) and interlaced PNGs by the system's image loaders.
// Premultiplied pixels with Stride = Width × 4. All outputs are cleared first.
bool DecodeStillImage(TLumoraStream* Stream, TLumoraPixelBlock& Pixels, int32_t& Width, int32_t& Height,
                      int32_t& Stride);

// ---- The bitstream decoders (also used by tests and tools) ----

// A lossless ("VP8L") bitstream into Width × Height pixels of red, green, blue, alpha bytes.
bool DecodeVP8L(const uint8_t* Data, size_t Length, TBytes& Rgba, int32_t& Width, int32_t& Height);
// The same image as blue, green, red, alpha in a block of its own; nullptr on failure.
TLumoraPixelBlock DecodeVP8LBlock(const uint8_t* Data, size_t Length, int32_t& Width, int32_t& Height);
// An "ALPH" payload into Width × Height alpha bytes; empty when there is none or it cannot be decoded.
TBytes DecodeAlphaPlane(const uint8_t* Data, size_t Length, int32_t Width, int32_t Height);
// A lossy key frame ("VP8 ") into Width × Height pixels of blue, green, red, alpha 255; empty on failure.
// Width and Height are set as soon as the frame header is read.
TBytes DecodeVP8(const uint8_t* Data, size_t Length, int32_t& Width, int32_t& Height);
// The same pixels in a block of their own (no copy); nullptr on failure.
TLumoraPixelBlock DecodeVP8Block(const uint8_t* Data, size_t Length, int32_t& Width, int32_t& Height);

// Animated PNG (APNG) decoding into whole-canvas animation frames.
#pragma once

#include "render/graphics/raw_animation.h"

class TLumoraStream;

// True when the stream is a PNG whose "acTL" chunk comes within its first 32 chunks and before any image
// data. The stream position is always restored.
bool IsAnimatedPngStream(TLumoraStream* Stream);

// Decodes the frames of an APNG, composed on its canvas with their dispose and blend operations. Animation
// is reset first and stays empty on false (no "acTL", an invalid header or frame, corrupt image data). A
// stream that ends early keeps the frames decoded so far (true). On a signature mismatch the position is
// restored; otherwise the stream is left where reading stopped. Never throws.
bool DecodeApngFrames(TLumoraStream* Stream, TLumoraRawAnimation& Animation);

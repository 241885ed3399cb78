// GIF decoding (GIF87a and GIF89a) into whole-canvas animation frames.
#pragma once

#include "render/graphics/raw_animation.h"

class TLumoraStream;

// True when the stream starts with "GIF87a" or "GIF89a" at its position; the position is restored.
bool IsGifStream(TLumoraStream* Stream);

// Decodes every image of the stream into composed frames with their delays, the logical screen size and
// the "NETSCAPE2.0" loop count (1 without it). Animation is reset first and stays empty on false. Frames
// decoded before damaged or truncated data are kept (true). On a signature mismatch the position is
// restored; otherwise the stream is left where reading stopped. Never throws.
bool DecodeGifFrames(TLumoraStream* Stream, TLumoraRawAnimation& Animation);

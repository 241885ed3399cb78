// The decoded form of an animation as the GIF, APNG and animated WebP decoders hand it out.
#pragma once

#include "base/bytes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One whole-canvas frame: Width × Height × 4 bytes, rows top to bottom without padding, each pixel blue,
// green, red, alpha with straight (not premultiplied) alpha. Delay is in milliseconds as decoded; no
// minimum is applied here.
struct TLumoraRawAnimFrame {
  TBytes Pixels;
  int32_t Delay = 0;
};

using TLumoraRawAnimFrameArray = std::vector<TLumoraRawAnimFrame>;

// Canvas size, loop count (0 repeats for ever, n plays n times) and the composed frames.
struct TLumoraRawAnimation {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t LoopCount = 0;
  TLumoraRawAnimFrameArray Frames;

  void Reset() {
    Width = Height = LoopCount = 0;
    Frames.clear();
  }
};

// Turns straight-alpha B, G, R, A pixels into premultiplied ones in place: alpha 0 clears the colour bytes,
// alpha 255 keeps them, otherwise each colour byte c becomes floor((c × alpha + 127) / 255).
void PremultiplyBgra(uint8_t* Pixels, size_t PixelCount);

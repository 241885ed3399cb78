// Lossy WebP key frames ("VP8 ").
#include "render/graphics/webp_decoder.h"

TBytes DecodeVP8(const uint8_t*, size_t, int32_t& Width, int32_t& Height) {
  Width = Height = 0;
  return {};
}

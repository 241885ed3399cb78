// pulsarin-dev decode FILE OUT.pam [--frame N]: one decoded frame of an image file as a PAM file
// (RGB_ALPHA, straight alpha), through the program's own decoders: GIF, APNG, animated WebP, still WebP,
// and the system's image loaders for every other format.
#include "render/graphics/apng_decode.h"
#include "render/graphics/bitmap.h"
#include "render/graphics/gif_decode.h"
#include "render/graphics/stream.h"
#include "render/graphics/webp_decoder.h"
#include "tools/commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

bool WritePam(const std::string& Path, const uint8_t* Bgra, int Width, int Height) {
  std::FILE* f = std::fopen(Path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", Width,
               Height);
  std::vector<uint8_t> row(static_cast<size_t>(Width) * 4);
  bool ok = true;
  for (int y = 0; y < Height && ok; ++y) {
    const uint8_t* s = Bgra + static_cast<size_t>(y) * static_cast<size_t>(Width) * 4;
    uint8_t* d = row.data();
    for (int x = 0; x < Width; ++x, s += 4, d += 4) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      d[3] = s[3];
    }
    ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int DevDecode(std::span<char*> Args) {
  if (Args.size() != 2 && !(Args.size() == 4 && std::strcmp(Args[2], "--frame") == 0)) {
    std::fprintf(stderr, "usage: pulsarin-dev decode FILE OUT.pam [--frame N]\n");
    return 2;
  }
  long frameIndex = 0;
  if (Args.size() == 4) {
    char* end = nullptr;
    frameIndex = std::strtol(Args[3], &end, 10);
    if (!end || *end || frameIndex < 0) {
      std::fprintf(stderr, "decode: --frame needs a frame number from 0\n");
      return 2;
    }
  }
  // The animation decoders read the file as a stream, as the program does; only a still image is read whole.
  TLumoraFileStream file;
  if (!file.Open(Args[0])) {
    std::fprintf(stderr, "decode: cannot open %s\n", Args[0]);
    return 1;
  }
  TLumoraRawAnimation animation;
  const char* kind = nullptr;
  if (IsGifStream(&file) && DecodeGifFrames(&file, animation)) {
    kind = "GIF";
  } else if (file.Seek(0) && IsAnimatedPngStream(&file) && DecodeApngFrames(&file, animation)) {
    kind = "APNG";
  } else if (file.Seek(0) && IsAnimatedWebPStream(&file) && DecodeWebPFrames(&file, animation)) {
    kind = "animated WebP";
  }
  if (kind) {
    if (static_cast<size_t>(frameIndex) >= animation.Frames.size()) {
      std::fprintf(stderr, "decode: %s has %zu frames\n", Args[0], animation.Frames.size());
      return 1;
    }
    const TLumoraRawAnimFrame& frame = animation.Frames[static_cast<size_t>(frameIndex)];
    if (!WritePam(Args[1], frame.Pixels.data(), animation.Width, animation.Height)) {
      std::fprintf(stderr, "decode: cannot write %s\n", Args[1]);
      return 1;
    }
    std::printf("%s %dx%d, %zu frames, loop count %d; frame %ld (delay %d ms) written\n", kind,
                animation.Width, animation.Height, animation.Frames.size(), animation.LoopCount, frameIndex,
                frame.Delay);
    return 0;
  }
  if (frameIndex != 0) {
    std::fprintf(stderr, "decode: %s is a still image; it has only frame 0\n", Args[0]);
    return 1;
  }
  // A WebP is decoded with straight alpha; every other still image is read from the file by the still-image
  // reader, as the program reads it.
  int32_t width = 0, height = 0;
  TLumoraPixelBlock pixels;
  uint8_t head[12];
  if (file.Seek(0) && file.ReadExact(head, sizeof head) && std::memcmp(head, "RIFF", 4) == 0 &&
      std::memcmp(head + 8, "WEBP", 4) == 0) {
    TBytes data;
    if (file.Seek(0) && file.ReadRest(data, file.Size()))
      pixels = DecodeWebPBgra(data.data(), data.size(), width, height);
    kind = "WebP";
  }
  if (!pixels) {
    int32_t stride = 0;
    if (!DecodeStillImage(&file, pixels, width, height, stride)) {
      std::fprintf(stderr, "decode: %s is not an image these decoders can read\n", Args[0]);
      return 1;
    }
    // The still-image reader hands out premultiplied pixels.
    UnpremultiplyBgra(pixels.get(), static_cast<size_t>(width) * static_cast<size_t>(height));
    kind = "still image";
  }
  if (!WritePam(Args[1], pixels.get(), width, height)) {
    std::fprintf(stderr, "decode: cannot write %s\n", Args[1]);
    return 1;
  }
  std::printf("%s %dx%d written\n", kind, width, height);
  return 0;
}

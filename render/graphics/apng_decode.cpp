// APNG decoding: chunks, frame control, filters, sample unpacking and frame composition.
#include "render/graphics/apng_decode.h"

#include "render/graphics/animated_image.h"
#include "render/graphics/encoding.h"
#include "render/graphics/stream.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

const uint8_t kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

struct TLumoraApngContext {
  int32_t Width = 0, Height = 0;
  uint8_t BitDepth = 0, ColorType = 0, Interlace = 0;
  bool HasPalette = false;
  std::array<std::array<uint8_t, 4>, 256> Palette{};  // red, green, blue, alpha
  int32_t PaletteCount = 0;
  bool HasGreyKey = false;
  uint16_t GreyKey = 0;
  bool HasColorKey = false;
  uint16_t KeyRed = 0, KeyGreen = 0, KeyBlue = 0;
  uint32_t PlayCount = 0;
  bool DefaultImageInAnimation = false;
  bool Stop = false;
  TBytes Canvas;
  TBytes SavedCanvas;
  TLumoraRawAnimFrameArray Frames;
};

struct TLumoraApngFrame {
  int32_t Width = 0, Height = 0, XOffset = 0, YOffset = 0;
  int32_t Delay = 0;
  uint8_t DisposeOp = 0, BlendOp = 0;
};

uint32_t Be32(const uint8_t* P) {
  return static_cast<uint32_t>(P[0]) << 24 | static_cast<uint32_t>(P[1]) << 16 |
         static_cast<uint32_t>(P[2]) << 8 | P[3];
}
uint16_t Be16(const uint8_t* P) { return static_cast<uint16_t>(P[0] << 8 | P[1]); }

bool ParsePngHeader(TLumoraApngContext& C, const TBytes& D) {
  if (D.size() < 13) return false;
  C.Width = static_cast<int32_t>(Be32(&D[0]));
  C.Height = static_cast<int32_t>(Be32(&D[4]));
  C.BitDepth = D[8];
  C.ColorType = D[9];
  C.Interlace = D[12];
  if (C.Width <= 0 || C.Height <= 0 || C.Interlace != 0) return false;
  switch (C.ColorType) {
    case 0:
      return C.BitDepth == 1 || C.BitDepth == 2 || C.BitDepth == 4 || C.BitDepth == 8 || C.BitDepth == 16;
    case 2:
    case 4:
    case 6:
      return C.BitDepth == 8 || C.BitDepth == 16;
    case 3:
      return C.BitDepth == 1 || C.BitDepth == 2 || C.BitDepth == 4 || C.BitDepth == 8;
    default:
      return false;
  }
}

void ParsePngPalette(TLumoraApngContext& C, const TBytes& D) {
  const size_t count = std::min<size_t>(D.size() / 3, 256);
  for (size_t i = 0; i < count; ++i) C.Palette[i] = {D[i * 3], D[i * 3 + 1], D[i * 3 + 2], 255};
  C.PaletteCount = static_cast<int32_t>(count);
  C.HasPalette = true;
}

void ParsePngTransparency(TLumoraApngContext& C, const TBytes& D) {
  if (C.ColorType == 0) {
    if (D.size() >= 2) C.HasGreyKey = true, C.GreyKey = Be16(&D[0]);
  } else if (C.ColorType == 2) {
    if (D.size() >= 6) {
      C.HasColorKey = true;
      C.KeyRed = Be16(&D[0]);
      C.KeyGreen = Be16(&D[2]);
      C.KeyBlue = Be16(&D[4]);
    }
  } else if (C.ColorType == 3) {
    const size_t n = std::min<size_t>(static_cast<size_t>(C.PaletteCount), D.size());
    for (size_t i = 0; i < n; ++i) C.Palette[i][3] = D[i];
  }
}

bool ParseApngFrameControl(const TBytes& D, TLumoraApngFrame& F) {
  if (D.size() < 26) return false;
  F.Width = static_cast<int32_t>(Be32(&D[4]));
  F.Height = static_cast<int32_t>(Be32(&D[8]));
  F.XOffset = static_cast<int32_t>(Be32(&D[12]));
  F.YOffset = static_cast<int32_t>(Be32(&D[16]));
  const uint32_t num = Be16(&D[20]);
  uint32_t den = Be16(&D[22]);
  if (den == 0) den = 100;
  F.Delay = static_cast<int32_t>(num * 1000 / den);
  F.DisposeOp = D[24];
  F.BlendOp = D[25];
  return F.Width > 0 && F.Height > 0;
}

uint8_t Paeth(int A, int B, int C) {
  const int p = A + B - C;
  const int pa = std::abs(p - A), pb = std::abs(p - B), pc = std::abs(p - C);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(A);
  if (pb <= pc) return static_cast<uint8_t>(B);
  return static_cast<uint8_t>(C);
}

// Undoes the row filters in place; the rows keep their leading filter byte. Data holds Height rows of
// RowLength + 1 bytes.
bool UnfilterPngRows(uint8_t* Data, size_t Height, size_t RowLength, size_t Unit) {
  for (size_t y = 0; y < Height; ++y) {
    uint8_t* row = Data + y * (RowLength + 1);
    const uint8_t type = row[0];
    uint8_t* cur = row + 1;
    const uint8_t* up = y > 0 ? row - RowLength : nullptr;  // the previous row's samples
    switch (type) {
      case 0:
        break;
      case 1:
        for (size_t i = Unit; i < RowLength; ++i) cur[i] = static_cast<uint8_t>(cur[i] + cur[i - Unit]);
        break;
      case 2:
        if (up)
          for (size_t i = 0; i < RowLength; ++i) cur[i] = static_cast<uint8_t>(cur[i] + up[i]);
        break;
      case 3:
        for (size_t i = 0; i < RowLength; ++i) {
          const int left = i >= Unit ? cur[i - Unit] : 0;
          const int above = up ? up[i] : 0;
          cur[i] = static_cast<uint8_t>(cur[i] + ((left + above) >> 1));
        }
        break;
      case 4:
        for (size_t i = 0; i < RowLength; ++i) {
          const int left = i >= Unit ? cur[i - Unit] : 0;
          const int above = up ? up[i] : 0;
          const int upLeft = (up && i >= Unit) ? up[i - Unit] : 0;
          cur[i] = static_cast<uint8_t>(cur[i] + Paeth(left, above, upLeft));
        }
        break;
      default:
        return false;
    }
  }
  return true;
}

// One pixel of an unfiltered row (samples at Row) as blue, green, red, alpha into Out.
inline void PngPixelToBgra(const TLumoraApngContext& C, const uint8_t* Row, size_t X, uint8_t* Out) {
  const int depth = C.BitDepth;
  const size_t sampleBytes = depth == 16 ? 2 : 1;
  switch (C.ColorType) {
    case 0: {
      uint8_t g;
      bool keyed;
      if (depth == 16) {
        const uint16_t v = Be16(Row + X * 2);
        g = static_cast<uint8_t>(v >> 8);
        keyed = C.HasGreyKey && v == C.GreyKey;
      } else if (depth == 8) {
        g = Row[X];
        keyed = C.HasGreyKey && Row[X] == C.GreyKey;
      } else {
        // Samples below 8 bits, most significant first; each spread to a byte and scaled.
        const int perByte = 8 / depth;
        const int shift = 8 - depth * (static_cast<int>(X % static_cast<size_t>(perByte)) + 1);
        const uint8_t s =
            static_cast<uint8_t>((Row[X / static_cast<size_t>(perByte)] >> shift) & ((1u << depth) - 1));
        g = static_cast<uint8_t>(s * 255 / ((1 << depth) - 1));
        keyed = C.HasGreyKey && s == C.GreyKey;
      }
      Out[0] = Out[1] = Out[2] = g;
      Out[3] = keyed ? 0 : 255;
      break;
    }
    case 2: {
      if (depth == 16) {
        const uint8_t* p = Row + X * 6;
        const uint16_t r = Be16(p), g = Be16(p + 2), b = Be16(p + 4);
        const uint8_t r8 = p[0], g8 = p[2], b8 = p[4];
        Out[0] = b8, Out[1] = g8, Out[2] = r8;
        Out[3] = (C.HasColorKey && r == C.KeyRed && g == C.KeyGreen && b == C.KeyBlue) ? 0 : 255;
      } else {
        const uint8_t* p = Row + X * 3;
        const uint8_t r = p[0], g = p[1], b = p[2];
        Out[0] = b, Out[1] = g, Out[2] = r;
        Out[3] = (C.HasColorKey && r == C.KeyRed && g == C.KeyGreen && b == C.KeyBlue) ? 0 : 255;
      }
      break;
    }
    case 3: {
      uint8_t index;
      if (depth == 8) {
        index = Row[X];
      } else {
        const int perByte = 8 / depth;
        const int shift = 8 - depth * (static_cast<int>(X % static_cast<size_t>(perByte)) + 1);
        index = static_cast<uint8_t>((Row[X / static_cast<size_t>(perByte)] >> shift) & ((1u << depth) - 1));
      }
      if (index >= C.PaletteCount) {
        Out[0] = Out[1] = Out[2] = Out[3] = 0;
      } else {
        const auto& e = C.Palette[index];
        Out[0] = e[2], Out[1] = e[1], Out[2] = e[0], Out[3] = e[3];
      }
      break;
    }
    case 4: {
      const uint8_t* p = Row + X * 2 * sampleBytes;
      const uint8_t g = p[0], a = p[sampleBytes];
      Out[0] = Out[1] = Out[2] = g;
      Out[3] = a;
      break;
    }
    default: {  // 6
      const uint8_t* p = Row + X * 4 * sampleBytes;
      const uint8_t r = p[0], g = p[sampleBytes], b = p[2 * sampleBytes], a = p[3 * sampleBytes];
      Out[0] = b, Out[1] = g, Out[2] = r, Out[3] = a;
      break;
    }
  }
}

// Converts the unfiltered rows (Height rows of RowLength + 1 bytes at Buffer) into Width x Height pixels of
// blue, green, red, alpha at the start of the same buffer, which holds at least that many bytes. Where a
// pixel takes at least as many bytes coded as decoded, the pixels are converted first to last (a pixel is
// never written over one not yet read); otherwise last to first.
void PngRowsToBgra(const TLumoraApngContext& C, uint8_t* Buffer, size_t Width, size_t Height,
                   size_t RowLength, size_t BitsPerPixel) {
  uint8_t px[4];
  auto convert = [&](size_t Y, size_t X) {
    PngPixelToBgra(C, Buffer + Y * (RowLength + 1) + 1, X, px);
    std::memcpy(Buffer + (Y * Width + X) * 4, px, 4);
  };
  if (BitsPerPixel >= 32) {
    for (size_t y = 0; y < Height; ++y)
      for (size_t x = 0; x < Width; ++x) convert(y, x);
  } else {
    for (size_t y = Height; y-- > 0;)
      for (size_t x = Width; x-- > 0;) convert(y, x);
  }
}

// The frame's image data into Width x Height pixels of blue, green, red, alpha at the start of Pixels: one
// buffer the size of the larger of the inflated rows and the pixels, inflated into, unfiltered and converted
// in place.
bool DecodePngImageData(const TLumoraApngContext& C, const TBytes& Data, int32_t Width, int32_t Height,
                        std::unique_ptr<uint8_t[]>& Pixels) {
  Pixels.reset();
  if (Width <= 0 || Height <= 0) return false;
  int channels;
  switch (C.ColorType) {
    case 0:
    case 3:
      channels = 1;
      break;
    case 2:
      channels = 3;
      break;
    case 4:
      channels = 2;
      break;
    case 6:
      channels = 4;
      break;
    default:
      return false;
  }
  if (C.ColorType == 3 && !C.HasPalette) return false;
  const size_t unit = std::max(1, (C.BitDepth * channels + 7) / 8);
  const uint64_t rowLength = (static_cast<uint64_t>(Width) * channels * C.BitDepth + 7) / 8;
  const uint64_t expected = (rowLength + 1) * static_cast<uint64_t>(Height);
  if (expected > 0x7FFFFFFFu) return false;
  const uint64_t pixelBytes = static_cast<uint64_t>(Width) * static_cast<uint64_t>(Height) * 4;
  const size_t size = static_cast<size_t>(std::max(expected, pixelBytes));
  Pixels.reset(new (std::nothrow) uint8_t[size]);  // not zero-filled: inflating writes it
  if (!Pixels) return false;
  if (Data.empty() || !InflateInto(Data.data(), Data.size(), Pixels.get(), static_cast<size_t>(expected)) ||
      !UnfilterPngRows(Pixels.get(), static_cast<size_t>(Height), static_cast<size_t>(rowLength), unit)) {
    Pixels.reset();
    return false;
  }
  PngRowsToBgra(C, Pixels.get(), static_cast<size_t>(Width), static_cast<size_t>(Height),
                static_cast<size_t>(rowLength), static_cast<size_t>(channels) * C.BitDepth);
  return true;
}

bool RenderApngFrame(TLumoraApngContext& C, const TBytes& Data, const TLumoraApngFrame& F, bool First) {
  if (F.XOffset < 0 || F.YOffset < 0) return false;
  if (F.Width > C.Width || C.Width - F.XOffset < F.Width) return false;
  if (F.Height > C.Height || C.Height - F.YOffset < F.Height) return false;
  if (Data.empty()) return false;
  std::unique_ptr<uint8_t[]> pixels;
  if (!DecodePngImageData(C, Data, F.Width, F.Height, pixels)) return false;
  uint8_t dispose = F.DisposeOp;
  if (First && dispose == 2) dispose = 1;
  if (dispose == 2) SnapshotAnimCanvas(C.Canvas, C.SavedCanvas);
  CompositeAnimFrame(C.Canvas, C.Width, pixels.get(),
                     static_cast<size_t>(F.Width) * static_cast<size_t>(F.Height) * 4, F.XOffset, F.YOffset,
                     F.Width, F.Height, F.BlendOp == 1);
  pixels.reset();  // the frame's own pixels go before the canvas is copied into the frame list
  if (!AppendAnimFrame(C.Canvas, F.Delay, C.Frames)) {
    C.Stop = true;
    return true;
  }
  if (dispose == 1)
    ClearAnimCanvasRect(C.Canvas, C.Width, C.Height, F.XOffset, F.YOffset, F.Width, F.Height);
  else if (dispose == 2)
    RestoreAnimCanvas(C.Canvas, C.SavedCanvas);
  return true;
}

bool DecodeApng(TLumoraStream* Stream, TLumoraRawAnimation& Animation) {
  const int64_t start = Stream->Position();
  uint8_t sig[8];
  if (!Stream->ReadExact(sig, 8) || std::memcmp(sig, kPngSignature, 8) != 0) {
    Stream->Seek(start);
    return false;
  }
  TLumoraApngContext c;
  bool first = true, pending = false, idatSeen = false, actlSeen = false, headerSeen = false;
  uint32_t framesExpected = 0;
  TLumoraApngFrame frame;
  TBytes buffer;
  TBytes chunk;
  for (;;) {
    uint8_t head[8];
    if (!Stream->ReadExact(head, 8)) break;
    const uint32_t length = Be32(head);
    const uint64_t left = static_cast<uint64_t>(Stream->Size() - Stream->Position());
    if (length > left) break;
    chunk.resize(length);
    if (length > 0 && !Stream->ReadExact(chunk.data(), length)) break;
    const char* type = reinterpret_cast<const char*>(head + 4);
    if (std::memcmp(type, "IHDR", 4) == 0) {
      // A second header would resize the canvas under the frames already decoded: the file is refused.
      if (headerSeen) return false;
      headerSeen = true;
      if (!ParsePngHeader(c, chunk)) return false;
      if (!AllocAnimCanvas(c.Canvas, c.Width, c.Height)) return false;
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      ParsePngPalette(c, chunk);
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      ParsePngTransparency(c, chunk);
    } else if (std::memcmp(type, "acTL", 4) == 0) {
      if (chunk.size() < 8) return false;
      framesExpected = Be32(&chunk[0]);
      c.PlayCount = Be32(&chunk[4]);
      actlSeen = true;
    } else if (std::memcmp(type, "fcTL", 4) == 0) {
      if (!headerSeen) return false;  // a frame before the header has no canvas to go on
      if (pending) {
        if (!RenderApngFrame(c, buffer, frame, first)) return false;
        if (c.Stop) break;
        first = false;
        pending = false;
        buffer.clear();
      }
      if (!ParseApngFrameControl(chunk, frame)) return false;
      pending = true;
      if (!idatSeen) c.DefaultImageInAnimation = true;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      idatSeen = true;
      if (pending && c.DefaultImageInAnimation && !chunk.empty())
        buffer.insert(buffer.end(), chunk.begin(), chunk.end());
    } else if (std::memcmp(type, "fdAT", 4) == 0) {
      if (pending && chunk.size() > 4) buffer.insert(buffer.end(), chunk.begin() + 4, chunk.end());
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      if (pending) {
        if (!RenderApngFrame(c, buffer, frame, first)) return false;
        pending = false;
      }
      break;
    }
    if (!Stream->Skip(4)) break;  // the CRC, never verified
  }
  if (!actlSeen || c.Frames.empty()) return false;
  if (framesExpected > 0 && c.Frames.size() > framesExpected) c.Frames.resize(framesExpected);
  Animation.Width = c.Width;
  Animation.Height = c.Height;
  Animation.LoopCount = static_cast<int32_t>(c.PlayCount);
  Animation.Frames = std::move(c.Frames);
  return true;
}

}  // namespace

bool IsAnimatedPngStream(TLumoraStream* Stream) {
  if (!Stream) return false;
  const int64_t pos = Stream->Position();
  bool result = false;
  uint8_t sig[8];
  if (Stream->ReadExact(sig, 8) && std::memcmp(sig, kPngSignature, 8) == 0) {
    for (int i = 0; i < 32; ++i) {
      uint8_t head[8];
      if (!Stream->ReadExact(head, 8)) break;
      const char* type = reinterpret_cast<const char*>(head + 4);
      if (std::memcmp(type, "acTL", 4) == 0) {
        result = true;
        break;
      }
      if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
      if (!Stream->Skip(static_cast<int64_t>(Be32(head)) + 4)) break;
    }
  }
  Stream->Seek(pos);
  return result;
}

bool DecodeApngFrames(TLumoraStream* Stream, TLumoraRawAnimation& Animation) {
  Animation.Reset();
  if (!Stream) return false;
  try {
    return DecodeApng(Stream, Animation);
  } catch (const std::exception&) {
    Animation.Reset();
    return false;
  }
}

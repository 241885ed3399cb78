// WebP container, still images, animations, and the still-image reader for every other format.
#include "render/graphics/webp_decoder.h"

#include "render/graphics/animated_image.h"
#include "render/graphics/apng_decode.h"
#include "render/graphics/image_size.h"
#include "render/graphics/internal/cairo_handles.h"
#include "render/graphics/stream.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Turns WebP data and other still formats into blocks of blue, green, red, alpha bytes.
// DecodeWebPBgra finds the image chunk and hands it to the lossless or lossy decoder, giving
// straight alpha, which DecodeWebPRgba then premultiplies in place. For animations, DecodeFrames
// has the chunks of a frame wrapped as a small file, sends that back through DecodeWebPBgra and
// composites the result on one canvas that persists between frames. DecodeStillImage tries the PNG
// decoder first, then WebP, then gdk-pixbuf, which sees only formats recognised by their first
// bytes.
uint32_t Le16(const uint8_t* P) { return static_cast<uint32_t>(P[0] | P[1] << 8); }
uint32_t Le24(const uint8_t* P) { return static_cast<uint32_t>(P[0] | P[1] << 8 | P[2] << 16); }
// The top byte is cast before the shift because a byte of 0x80 or more shifted by 24 would not fit
// a signed int.
uint32_t Le32(const uint8_t* P) { return Le24(P) | static_cast<uint32_t>(P[3]) << 24; }

struct TRiffChunk {
  const uint8_t* Payload = nullptr;
  size_t Size = 0;
};

// Walks the chunks from Start for the first one named FourCC.
bool FindRiffChunk(const uint8_t* Start, size_t Length, const char* FourCC, TRiffChunk& Chunk) {
  size_t pos = 0;
  // pos never passes Length, so the subtraction cannot wrap; fewer than 8 bytes left cannot hold a
  // chunk header.
  while (Length - pos >= 8) {
    const uint8_t* head = Start + pos;
    const uint64_t size = Le32(head + 4);
    const size_t left = Length - pos - 8;
    if (std::memcmp(head, FourCC, 4) == 0) {
      // A chunk cut short by the end of the data counts as not found, so a returned Payload has
      // Size readable bytes behind it.
      if (size > left) return false;
      Chunk.Payload = head + 8;
      Chunk.Size = static_cast<size_t>(size);
      return true;
    }
    // Chunks are padded to an even length: a size of 5 gives a step of 8 + 5 + 1 = 14. The sum is
    // made in 64 bits, where even the largest 32-bit size cannot overflow.
    const uint64_t step = 8 + size + (size & 1);
    if (step > Length - pos) return false;
    pos += static_cast<size_t>(step);
  }
  return false;
}

struct TWebPContainer {
  bool Lossless = false;
  bool AlphaFlag = false;
  TRiffChunk Image;
};

// Each search starts again from the first chunk, so the order of the chunks does not matter. A
// lossless image is preferred when both kinds are present, and a file without VP8X simply has no
// alpha flag.
bool ParseWebPContainer(const uint8_t* Data, size_t Length, TWebPContainer& C) {
  if (Length < 12 || std::memcmp(Data, "RIFF", 4) != 0 || std::memcmp(Data + 8, "WEBP", 4) != 0) return false;
  const uint8_t* chunks = Data + 12;
  const size_t left = Length - 12;
  TRiffChunk vp8x;
  if (FindRiffChunk(chunks, left, "VP8X", vp8x) && vp8x.Size >= 10)
    C.AlphaFlag = (vp8x.Payload[0] & 0x10) != 0;
  if (FindRiffChunk(chunks, left, "VP8L", C.Image)) {
    C.Lossless = true;
    return true;
  }
  return FindRiffChunk(chunks, left, "VP8 ", C.Image);
}

// Builds the small file that carries one animation frame's chunks and decodes it as a still image;
// nullptr when it cannot be decoded or has another size than the frame says.
TLumoraPixelBlock DecodeAnmfFrame(const uint8_t* Data, int64_t Offset, int64_t N, int64_t Available,
                                  int32_t Width, int32_t Height) {
  // The upper limit is 2147483647 - 30, so that the frame plus the 30 bytes put before it still
  // fits a signed 32-bit size. The range is tested by subtraction, since Offset + N might
  // overflow.
  if (N <= 0 || N > 2147483617 || Width <= 0 || Height <= 0 || Offset < 0 || Available - Offset < N)
    return nullptr;
  TBytes file;
  file.reserve(static_cast<size_t>(N) + 30);
  auto put32 = [&](uint32_t V) {
    for (int s = 0; s < 32; s += 8) file.push_back(static_cast<uint8_t>(V >> s));
  };
  auto put24 = [&](uint32_t V) {
    for (int s = 0; s < 24; s += 8) file.push_back(static_cast<uint8_t>(V >> s));
  };
  file.insert(file.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own 8-byte header: 4 for "WEBP", 18 for the VP8X chunk and N for
  // the frame's chunks make N + 22.
  put32(static_cast<uint32_t>(N + 22));
  file.insert(file.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'});
  put32(10);
  // The alpha flag is set for every frame, because DecodeWebPBgra looks for an ALPH chunk only
  // when it is on. A lossy frame without that chunk just stays opaque.
  file.insert(file.end(), {0x10, 0, 0, 0});
  // The format stores canvas sizes less one, in 24 bits.
  put24(static_cast<uint32_t>(Width - 1));
  put24(static_cast<uint32_t>(Height - 1));
  file.insert(file.end(), Data + Offset, Data + Offset + N);
  int32_t w = 0, h = 0;
  TLumoraPixelBlock block = DecodeWebPBgra(file.data(), file.size(), w, h);
  if (!block || w != Width || h != Height) return nullptr;
  return block;
}

// Damage found after the first good frame leaves the loop by break, which keeps the frames
// composed so far; the test after the loop decides whether there is anything to return. The
// signature is read unchecked, so Data needs at least 12 bytes.
bool DecodeFrames(const TBytes& Data, TLumoraRawAnimation& Animation) {
  const uint8_t* d = Data.data();
  const size_t length = Data.size();
  if (std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WEBP", 4) != 0) return false;
  bool vp8xSeen = false, animated = false;
  int32_t canvasW = 0, canvasH = 0, loopCount = 0;
  TLumoraAnimComposer canvas;
  bool allocated = false;
  size_t pos = 12;
  while (length - pos >= 8) {
    const uint8_t* head = d + pos;
    const int32_t size = static_cast<int32_t>(Le32(head + 4));
    // A size of 2^31 or more turns negative in the cast and ends the walk here, as does a chunk
    // that runs past the data.
    if (size < 0 || static_cast<size_t>(size) > length - pos - 8) break;
    const uint8_t* payload = head + 8;
    if (std::memcmp(head, "VP8X", 4) == 0) {
      if (!vp8xSeen && size >= 10) {
        vp8xSeen = true;
        animated = (payload[0] & 0x02) != 0;
        canvasW = static_cast<int32_t>(Le24(payload + 4)) + 1;
        canvasH = static_cast<int32_t>(Le24(payload + 7)) + 1;
      }
    } else if (std::memcmp(head, "ANIM", 4) == 0) {
      // The loop count follows the four bytes of background colour, which are not used; it stays 0
      // without an ANIM chunk.
      if (size >= 6) loopCount = static_cast<int32_t>(Le16(payload + 4));
    } else if (std::memcmp(head, "ANMF", 4) == 0) {
      if (!vp8xSeen) break;
      if (!animated) return false;
      // 16 bytes of frame header and at least one byte of image data.
      if (size < 17) break;
      // Offsets are stored halved and sizes less one: a stored 5 means x = 10, while a stored
      // width of 99 means 100.
      const int32_t x = 2 * static_cast<int32_t>(Le24(payload)),
                    y = 2 * static_cast<int32_t>(Le24(payload + 3));
      const int32_t w = static_cast<int32_t>(Le24(payload + 6)) + 1,
                    h = static_cast<int32_t>(Le24(payload + 9)) + 1;
      const int32_t duration = static_cast<int32_t>(Le24(payload + 12));
      // Bit 0 asks for the frame's area to be cleared afterwards; bit 1 switches blending off, so
      // a clear bit means blend.
      const bool dispose = payload[15] & 1, blend = !(payload[15] & 2);
      if (static_cast<int64_t>(x) + w > canvasW || static_cast<int64_t>(y) + h > canvasH) break;
      // The canvas is allocated once, at the first frame that passes the checks, and later frames
      // draw over what it holds.
      if (!allocated && !(allocated = canvas.Alloc(canvasW, canvasH))) break;
      if (!canvas.HasRoom()) break;  // the frame list would refuse the frame
      const TLumoraPixelBlock pixels = DecodeAnmfFrame(d, static_cast<int64_t>(pos) + 8 + 16, size - 16,
                                                       static_cast<int64_t>(length), w, h);
      if (!pixels) break;
      // The frame lies inside the canvas (checked above).
      uint8_t* target = canvas.Canvas();
      // With a canvas 100 pixels wide, x = 10, y = 2 and row = 1, the target row starts at (3 *
      // 100 + 10) * 4 = byte 1240.
      for (int32_t row = 0; row < h; ++row)
        CompositeAnimRow(
            target +
                (static_cast<size_t>(y + row) * static_cast<size_t>(canvasW) + static_cast<size_t>(x)) * 4,
            pixels.get() + static_cast<size_t>(row) * static_cast<size_t>(w) * 4, static_cast<size_t>(w),
            blend);
      if (!canvas.Append(duration)) break;
      // Clearing comes after Append, so that it shapes the next frame and not the one just added.
      if (dispose) canvas.ClearRect(x, y, w, h);
    }
    pos += 8 + static_cast<size_t>(size) + (static_cast<size_t>(size) & 1);
    // An odd-sized last chunk without its padding byte puts pos one past the end, where length -
    // pos would wrap to a huge value.
    if (pos > length) break;
  }
  if (!animated || canvas.Frames().empty()) return false;
  Animation.Width = canvasW;
  Animation.Height = canvasH;
  Animation.LoopCount = loopCount;
  Animation.Frames = std::move(canvas.Frames());
  return true;
}

// The system loader for the still formats the program reads through the platform (PNG, JPEG, GIF, BMP, TIFF
// and Netpbm), chosen by the file's first bytes; nullptr for anything else. The loader is never left to pick
// a format by itself: that would hand outside files to whatever readers happen to be installed.
const char* PlatformLoaderType(const uint8_t* Data, size_t Length) {
  auto starts = [&](std::initializer_list<uint8_t> Magic) {
    // The length test comes first, so short data never gets read past its end.
    if (Length < Magic.size()) return false;
    size_t i = 0;
    for (uint8_t b : Magic)
      if (Data[i++] != b) return false;
    return true;
  };
  if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return "png";
  if (starts({0xFF, 0xD8, 0xFF})) return "jpeg";
  if (starts({'G', 'I', 'F', '8'})) return "gif";
  if (starts({'B', 'M'})) return "bmp";
  if (starts({'I', 'I', 0x2A, 0x00}) || starts({'M', 'M', 0x00, 0x2A})) return "tiff";
  if (Length >= 2 && Data[0] == 'P' && Data[1] >= '1' && Data[1] <= '7') return "pnm";
  return nullptr;
}

// The system's image loaders, for the still formats our own decoders do not take.
bool PlatformImageToPixels(const uint8_t* Data, size_t Length, TLumoraPixelBlock& Pixels, int32_t& Width,
                           int32_t& Height) {
  const char* type = PlatformLoaderType(Data, Length);
  if (!type) return false;
  // The loaders allocate the declared picture before they read a pixel: a size beyond the limit is refused
  // before they see it.
  int64_t declaredWidth = 0, declaredHeight = 0;
  // Dividing the limit avoids overflow in the product and is just as exact: with a limit of 100
  // and a height of 30, width 3 passes and 4 is refused.
  if (!DeclaredImageSize(type, Data, Length, declaredWidth, declaredHeight) || declaredWidth <= 0 ||
      declaredHeight <= 0 || declaredWidth > kLumoraMaxPixels / declaredHeight)
    return false;
  const TGObjectPtr<GdkPixbufLoader> owned(gdk_pixbuf_loader_new_with_type(type, nullptr));
  GdkPixbufLoader* loader = owned.get();
  if (!loader) return false;
  bool ok = gdk_pixbuf_loader_write(loader, Data, Length, nullptr);
  // The close call stands first in the expression so that it runs even after a failed write; a
  // loader has to be closed before it is released.
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  // The pixbuf belongs to the loader, so its pixels must be copied out while owned is alive.
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  bool result = false;
  if (pixbuf && gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
      gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    // The size is tested again on the decoded picture, which need not match the declared one. With
    // alpha, a fourth channel must exist because s[3] is read below.
    if (w > 0 && h > 0 && static_cast<int64_t>(w) * h <= kLumoraMaxPixels && channels >= (alpha ? 4 : 3)) {
      const guint8* src = gdk_pixbuf_read_pixels(pixbuf);
      Pixels = NewPixelBlock(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
      if (Pixels) {
        for (int y = 0; y < h; ++y) {
          // Source rows may end in padding, so they are stepped by the row stride, while the
          // output rows are packed.
          const guint8* s = src + static_cast<size_t>(y) * static_cast<size_t>(stride);
          uint8_t* o = Pixels.get() + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
          for (int x = 0; x < w; ++x, s += channels, o += 4) {
            const unsigned a = alpha ? s[3] : 255;
            if (a == 0) {
              o[0] = o[1] = o[2] = o[3] = 0;
              continue;
            }
            // Red and blue change places and colours are premultiplied, rounding down: 200 at
            // alpha 128 gives 200 * 128 / 255 = 100.
            o[0] = static_cast<uint8_t>(a == 255 ? s[2] : s[2] * a / 255);
            o[1] = static_cast<uint8_t>(a == 255 ? s[1] : s[1] * a / 255);
            o[2] = static_cast<uint8_t>(a == 255 ? s[0] : s[0] * a / 255);
            o[3] = static_cast<uint8_t>(a);
          }
        }
        Width = w;
        Height = h;
        result = true;
      }
    }
  }
  return result;
}

}  // namespace

// Only for memory from the malloc family; a null pointer is allowed.
void FreeWebPRgba(uint8_t* Pixels) { std::free(Pixels); }

TLumoraPixelBlock DecodeWebPBgra(const uint8_t* Data, size_t Length, int32_t& Width, int32_t& Height) {
  Width = Height = 0;
  if (!Data) return nullptr;
  try {
    TWebPContainer c;
    if (!ParseWebPContainer(Data, Length, c)) return nullptr;
    if (c.Lossless) {
      int32_t w = 0, h = 0;
      TLumoraPixelBlock block = DecodeVP8LBlock(c.Image.Payload, c.Image.Size, w, h);
      if (!block) return nullptr;
      // The outputs are set only once a block exists, so Width and Height stay 0 on failure.
      Width = w;
      Height = h;
      return block;
    }
    int32_t w = 0, h = 0;
    TLumoraPixelBlock block = DecodeVP8Block(c.Image.Payload, c.Image.Size, w, h);
    if (!block) return nullptr;
    TRiffChunk alph;
    // The lossy decoder delivers alpha 255 everywhere; the plane overwrites every fourth byte. If
    // it cannot be decoded the picture is kept opaque instead of failing.
    if (c.AlphaFlag && Length > 12 && FindRiffChunk(Data + 12, Length - 12, "ALPH", alph)) {
      const TBytes plane = DecodeAlphaPlane(alph.Payload, alph.Size, w, h);
      if (!plane.empty())
        for (size_t i = 0; i < plane.size(); ++i) block[i * 4 + 3] = plane[i];
    }
    Width = w;
    Height = h;
    return block;
  } catch (const std::exception&) {
    // Standard exceptions, such as a failed allocation, become an ordinary failure for the caller.
    return nullptr;
  }
}

bool DecodeWebPRgba(const uint8_t* Data, size_t Length, int32_t& Width, int32_t& Height,
                    TLumoraPixelBlock& Pixels) {
  Pixels.reset();
  if (!Data || Length == 0) return false;
  Pixels = DecodeWebPBgra(Data, Length, Width, Height);
  if (!Pixels) return false;
  PremultiplyBgra(Pixels.get(), static_cast<size_t>(Width) * static_cast<size_t>(Height));
  return true;
}

bool IsAnimatedWebPStream(TLumoraStream* Stream) {
  if (!Stream) return false;
  const int64_t pos = Stream->Position();
  uint8_t b[24];
  // The 24 bytes are the 12-byte file header, the 8-byte chunk header and the first 4 payload
  // bytes, so the flags sit at b[20]. A short read stops the chain before b is looked at.
  const bool ok = Stream->ReadExact(b, 24) && std::memcmp(b, "RIFF", 4) == 0 &&
                  std::memcmp(b + 8, "WEBP", 4) == 0 && std::memcmp(b + 12, "VP8X", 4) == 0 &&
                  (b[20] & 0x02) != 0;
  Stream->Seek(pos);
  return ok;
}

bool DecodeWebPFrames(TLumoraStream* Stream, TLumoraRawAnimation& Animation) {
  Animation.Reset();
  if (!Stream) return false;
  const int64_t pos = Stream->Position();
  const int64_t left = Stream->Size() - pos;
  // The lower bound also covers the signature bytes that DecodeFrames reads without a check.
  if (left < 21 || left > 2147483647) return false;
  try {
    TBytes data;
    const bool read = Stream->ReadRest(data, left);
    // Put back before the read result is tested, so that both outcomes restore the position.
    Stream->Seek(pos);
    if (!read) return false;
    if (!DecodeFrames(data, Animation)) {
      Animation.Reset();
      return false;
    }
    return true;
  } catch (const std::exception&) {
    // The exception may have come from the read itself, before the position was put back.
    Stream->Seek(pos);
    Animation.Reset();
    return false;
  }
}

bool DecodeStillImage(TLumoraStream* Stream, TLumoraPixelBlock& Pixels, int32_t& Width, int32_t& Height,
                      int32_t& Stride) {
  Pixels.reset();
  Width = Height = Stride = 0;
  if (!Stream || Stream->Size() <= 0) return false;
  try {
    // PNG by the decoder the animations use, straight from the stream: it inflates and converts each row
    // as it reads the image data, so that no copy of the file is held.
    if (!Stream->Seek(0)) return false;
    // A PNG that fails here is final; only psNotTaken goes on to the other decoders.
    switch (DecodePngStill(Stream, Pixels, Width, Height)) {
      case psDecoded:
        Stride = Width * 4;
        return true;
      case psFailed:
        return false;
      case psNotTaken:
        break;
    }
    // A memory stream is decoded in place; any other stream is read whole first.
    TBytes copy;
    const uint8_t* data;
    size_t length;
    if (auto* mem = dynamic_cast<TLumoraMemoryStream*>(Stream)) {
      data = mem->Memory();
      length = static_cast<size_t>(mem->Size());
    } else {
      // The PNG attempt may have moved the position, hence the second seek.
      if (!Stream->Seek(0) || !Stream->ReadRest(copy, 2147483647)) return false;
      data = copy.data();
      length = copy.size();
    }
    // A WebP that fails to decode falls through, but PlatformLoaderType knows no RIFF signature,
    // so the result is still false.
    if (length >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0) {
      if (DecodeWebPRgba(data, length, Width, Height, Pixels)) {
        Stride = Width * 4;
        return true;
      }
    }
    Width = Height = 0;
    if (!PlatformImageToPixels(data, length, Pixels, Width, Height)) {
      Pixels.reset();
      return false;
    }
    Stride = Width * 4;
    return true;
  } catch (const std::exception&) {
    Pixels.reset();
    return false;
  }
}

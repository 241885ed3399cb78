// The abstract canvas: shared caches, stroke settings, capture export, tiling and the default operations.
#include "render/graphics/canvas.h"

#include "render/graphics/animated_image.h"
#include "render/graphics/apng_decode.h"
#include "render/graphics/gif_decode.h"
#include "render/graphics/stream.h"
#include "render/graphics/webp_decoder.h"

#include <png.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <system_error>

namespace {

// Supplies what canvas back ends share: font caches with text widths, image and animation loading,
// tiling, gradient-filled paths and the export of captures as PNG or BMP. Many other operations
// have a default here that does nothing or reports failure, and the shared code is written to
// cope, as when tiling falls back to single draws if a capture is refused. Fonts come from two
// caches, one that keeps them until ReleaseSharedFonts and one that counts holders, and both
// delete through DeleteFont so that the measured widths go with the font.
std::atomic<int32_t> gCanvasCounter{0};

// Writes the lowest byte first, whatever the host's order: 0x01020304 in 4 bytes becomes 04 03 02
// 01.
void PutLE(std::string& Out, uint32_t V, int Bytes) {
  for (int i = 0; i < Bytes; ++i) Out += static_cast<char>((V >> (8 * i)) & 0xFF);
}

// The io pointer is the stream that WritePng16 registers with png_set_write_fn, so it has to
// outlive the write struct.
void PngWrite(png_structp Png, png_bytep Data, png_size_t Length) {
  auto* out = static_cast<std::ostream*>(png_get_io_ptr(Png));
  out->write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Length));
}

void PngFlush(png_structp Png) { static_cast<std::ostream*>(png_get_io_ptr(Png))->flush(); }

// Writes 16-bit RGBA rows; false when libpng reports an error.
bool WritePng16(std::ostream& Stream, int32_t W, int32_t H, std::vector<uint16_t>& Rgba) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Built before setjmp, so that a jump back from libpng does not skip its destructor.
  std::vector<png_bytep> rows(static_cast<size_t>(H));
  // setjmp returns 0 the first time. An error inside a later libpng call jumps back here with
  // another value, and the structs are freed on that path.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &Stream, PngWrite, PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(W), static_cast<png_uint_32>(H), 16, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The samples are sRGB; without saying so, readers would take 16-bit samples as linear light.
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  png_set_swap(png);  // the samples are in host (little-endian) order; PNG stores them big-endian
  // The row pointers refer straight into Rgba without a copy, so it must stay unchanged until
  // png_write_image returns.
  for (int32_t y = 0; y < H; ++y)
    rows[y] = reinterpret_cast<png_bytep>(&Rgba[static_cast<size_t>(y) * W * 4]);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// fetch_add returns the value before the addition, so the first canvas gets id 1. Being atomic, it
// gives canvases made on different threads different ids.
TLumoraCanvas::TLumoraCanvas() : CanvasId_(gCanvasCounter.fetch_add(1) + 1) {}

TLumoraCanvas::~TLumoraCanvas() = default;

void TLumoraCanvas::ReleaseSharedFonts() {
  // The map is moved out first, so the member is already empty while fonts are being deleted. The
  // clear is needed because a moved-from map has no guaranteed content.
  auto fonts = std::move(SharedFonts_);
  SharedFonts_.clear();
  for (auto& [key, font] : fonts) DeleteFont(font.Handle);
  auto pooled = std::move(PooledFonts_);
  PooledFonts_.clear();
  PoolKeys_.clear();
  IdleFonts_ = 0;
  // Pooled fonts are deleted even while they have holders, so handles from AcquireFont must not be
  // used or released after this call.
  for (auto& [handle, font] : pooled) DeleteFont(handle);
}

// A constant generation keeps the font cache keys stable; a canvas whose font set can change has
// to return a new number after each change.
int32_t TLumoraCanvas::FontSetGeneration() const { return 0; }

std::unique_ptr<TLumoraSurface> TLumoraCanvas::CreateSurface(int32_t, int32_t) { return nullptr; }

// The outputs are cleared even though the result is false. The capture exports then write nothing
// and do not call FreePixelBuffer.
bool TLumoraCanvas::ReadCapturedPixels(uint8_t*& Buffer, int32_t& Width, int32_t& Height, int32_t& Stride) {
  Buffer = nullptr;
  Width = Height = Stride = 0;
  return false;
}

void TLumoraCanvas::FreePixelBuffer(uint8_t*) {}
float TLumoraCanvas::GetDeviceScale(TLumoraDeviceContext, int32_t, int32_t) { return 1.0f; }
bool TLumoraCanvas::BeginSurfaceDraw(TLumoraSurface*, float) { return false; }
void TLumoraCanvas::EndSurfaceDraw() {}
void TLumoraCanvas::Clear(const TLumoraWebColor&) {}
void TLumoraCanvas::DrawSurface(TLumoraSurface*, float, float, float, float, float) {}
void TLumoraCanvas::PushOpacity(float) {}
void TLumoraCanvas::PopOpacity() {}
void TLumoraCanvas::PushOpacityInDeviceBox(float Opacity, const TLumoraPosition&) { PushOpacity(Opacity); }
bool TLumoraCanvas::GetDeviceTransform(TLumoraMatrix&) { return false; }
void TLumoraCanvas::PushImageMask(TLumoraImageHandle, float, float, float, float) {}
void TLumoraCanvas::PopImageMask() {}
bool TLumoraCanvas::TryPushClipSource(void*) { return false; }
void TLumoraCanvas::PopClipSource() {}

bool TLumoraCanvas::BeginMaskLayer() { return false; }
bool TLumoraCanvas::EndMaskLayer() { return false; }
bool TLumoraCanvas::DrawingFailed() const { return false; }

// Written so that NaN, like any ratio below 1, ends up as 1.
void TLumoraCanvas::SetStrokeMiterLimit(float Ratio) { MiterLimit_ = Ratio >= 1 ? Ratio : 1; }

void TLumoraCanvas::SetLineCapJoin(uint8_t Cap, uint8_t Join) {
  LineCap_ = Cap;
  LineJoin_ = Join;
}

void TLumoraCanvas::SetDashPattern(const std::vector<float>& Dashes, float Offset) {
  DashArray_ = Dashes;
  DashOffset_ = Offset;
}

void TLumoraCanvas::ClearDashPattern() {
  DashArray_.clear();
  DashOffset_ = 0;
}

bool TLumoraCanvas::AddMemoryFont(const void*, int32_t, uintptr_t& Handle) {
  Handle = 0;
  return false;
}

void TLumoraCanvas::RemoveMemoryFont(uintptr_t) {}

bool TLumoraCanvas::GetTextEnds(std::string_view, TLumoraFontHandle, float, bool, TLumoraTextEnds& Ends) {
  Ends.clear();
  return false;
}

void TLumoraCanvas::DrawTextLine(std::string_view Text, TLumoraFontHandle Font, const TLumoraWebColor& Color,
                                 float X, float Y, bool) {
  DrawTextAt(Text, Font, Color, X, Y);
}

void TLumoraCanvas::DrawTextBaseline(std::string_view Text, TLumoraFontHandle Font,
                                     const TLumoraFontMetrics& Metrics, const TLumoraWebColor& Color, float X,
                                     float BaselineY) {
  // DrawText takes the top of the line, so the ascent is subtracted: a baseline at 100 with ascent
  // 12 starts at 88. The large width leaves the text practically unlimited.
  DrawText(Text, Font, Color, X, BaselineY - Metrics.Ascent, 1000000, Metrics.Height);
}

void TLumoraCanvas::StrokeText(std::string_view, TLumoraFontHandle, const TLumoraFontMetrics&,
                               const TLumoraWebColor&, float, float, float) {}

bool TLumoraCanvas::GetImageAspectRatio(TLumoraImageHandle, float& Ratio) {
  Ratio = 0;
  return false;
}

void TLumoraCanvas::DrawImageTiled(TLumoraImageHandle Image, float OriginX, float OriginY, float TileW,
                                   float TileH, float AreaX, float AreaY, float AreaW, float AreaH) {
  // The negated comparisons reject NaN sizes as well as zero and negative ones, which keeps the
  // divisions below valid.
  if (!Image || !(TileW > 0) || !(TileH > 0) || !(AreaW > 0) || !(AreaH > 0)) return;
  // The 2 extra allow for tiles cut off at both edges, so this is an upper estimate of the columns
  // to draw.
  const double cols = static_cast<double>(AreaW) / TileW + 2;
  const double rows = static_cast<double>(AreaH) / TileH + 2;
  // Too many single draws: a block of several tiles is captured as one image and tiled instead.
  // For 4 × 4 tiles on 1000 × 1000 the estimate is 252 × 252 = 63504 draws; the block takes 64 ×
  // 64 tiles, 256 units a side, and the second pass needs about 6 × 6.
  if (cols * rows > 4096) {
    const double nx = std::ceil(std::max(1.0, std::min({cols, 256.0, 256.0 / TileW})));
    const double ny = std::ceil(std::max(1.0, std::min({rows, 256.0, 256.0 / TileH})));
    float sx, sy;
    GetTransformScale(sx, sy);
    // The capture gets at least one pixel per unit and more under an enlarging transform, so the
    // block stays sharp: 256 units at scale 2 give 512 pixels, with 4096 as the limit.
    const double pw =
        std::ceil(std::min(4096.0, std::max(1.0, std::max(1.0, static_cast<double>(sx)) * nx * TileW)));
    const double ph =
        std::ceil(std::min(4096.0, std::max(1.0, std::max(1.0, static_cast<double>(sy)) * ny * TileH)));
    // A block of a single tile would not reduce the number of draws, and the call below would
    // repeat itself with the same sizes. If the capture is refused, the code goes on to the direct
    // loop.
    if (nx * ny > 1 && BeginImageCapture(static_cast<int32_t>(pw), static_cast<int32_t>(ph))) {
      // Maps tile units to capture pixels, so the whole tiles fill the rounded pixel size exactly:
      // 512 pixels for 256 units give a factor of 2.
      ConcatTransform(static_cast<float>(pw / (nx * TileW)), 0, 0, static_cast<float>(ph / (ny * TileH)), 0,
                      0);
      for (int j = 0; j < static_cast<int>(ny); ++j)
        for (int i = 0; i < static_cast<int>(nx); ++i) DrawImage(Image, i * TileW, j * TileH, TileW, TileH);
      TLumoraImageHandle big = EndImageCapture();
      if (big) {
        // The origin can stay the same because the block starts at a tile corner and holds whole
        // tiles, so the pattern does not shift.
        DrawImageTiled(big, OriginX, OriginY, static_cast<float>(nx * TileW), static_cast<float>(ny * TileH),
                       AreaX, AreaY, AreaW, AreaH);
        FreeImage(big);
      }
      return;
    }
    // Reached when no block could be captured. To bound the work, tiles are stretched until an
    // axis has at most 1000 by the estimate above (998 + 2), at the price of a coarser pattern.
    if (cols * rows > 1000000) {
      if (cols > 1000) TileW = AreaW / 998;
      if (rows > 1000) TileH = AreaH / 998;
    }
  }
  // Finds the tile edge at or before the area's start. With tiles of 10 from origin 0, an area at
  // 25 gives 2.5, fraction 0.5, start 20. An area at -5 gives -0.5, raised to 0.5, start -10;
  // without that step the start would lie inside the area.
  auto start = [](float Area, float Origin, float Tile) {
    double f = (static_cast<double>(Area) - Origin) / Tile;
    f -= std::trunc(f);
    if (f < 0) f += 1;
    return Area - f * Tile;
  };
  const double startX = start(AreaX, OriginX, TileW), startY = start(AreaY, OriginY, TileH);
  // Counts from the tile edge, not from the area: with area 25 to 55 and start 20, 35 / 10 rounds
  // up to 4 tiles. The outer tiles may reach past the area, and nothing here clips them.
  const int64_t ncols = static_cast<int64_t>(std::ceil((AreaW + AreaX - startX) / TileW));
  const int64_t nrows = static_cast<int64_t>(std::ceil((AreaH + AreaY - startY) / TileH));
  // Positions are computed from the index in double, so rounding errors do not add up across a
  // long row.
  for (int64_t r = 0; r < nrows; ++r)
    for (int64_t c = 0; c < ncols; ++c)
      DrawImage(Image, static_cast<float>(startX + c * TileW), static_cast<float>(startY + r * TileH), TileW,
                TileH);
}

TLumoraImageHandle TLumoraCanvas::LoadImageFromStream(TLumoraStream* Stream) {
  if (!Stream) return nullptr;
  TLumoraPixelBlock pixels;
  int32_t w, h, stride;
  if (!DecodeStillImage(Stream, pixels, w, h, stride) || !pixels) return nullptr;
  // The pixel block is freed on return, so CreateImageFromRGBA must not keep the pointer.
  return CreateImageFromRGBA(w, h, pixels.get(), stride);
}

// Failure shows in two ways: a file that cannot be opened throws, while one that opens but cannot
// be decoded gives nullptr.
TLumoraImageHandle TLumoraCanvas::LoadImageFromFile(const std::string& FileName) {
  TLumoraFileStream in;
  if (!in.Open(FileName))
    throw std::ios_base::failure("Cannot open file \"" + FileName + "\"",
                                 std::error_code(errno, std::generic_category()));
  return LoadImageFromStream(&in);
}

std::unique_ptr<TLumoraAnimatedImage> TLumoraCanvas::LoadAnimatedImage(TLumoraStream* Stream) {
  if (!Stream) return nullptr;
  TLumoraRawAnimation raw;
  bool ok = false;
  // The probes run one after the other on the same stream, so each has to leave the position where
  // it found it for the next probe or the decoder.
  if (IsGifStream(Stream))
    ok = DecodeGifFrames(Stream, raw);
  else if (IsAnimatedPngStream(Stream))
    ok = DecodeApngFrames(Stream, raw);
  else if (IsAnimatedWebPStream(Stream))
    ok = DecodeWebPFrames(Stream, raw);
  if (!ok || raw.Frames.empty()) return nullptr;
  auto anim = std::make_unique<TLumoraAnimatedImage>();
  anim->SetWidth(raw.Width);
  anim->SetHeight(raw.Height);
  anim->SetLoopCount(raw.LoopCount);
  for (TLumoraRawAnimFrame& frame : raw.Frames) {
    // The decoded frames carry straight alpha, while images are made from premultiplied pixels.
    // This must come before the image is created.
    PremultiplyBgra(frame.Pixels.data(), frame.Pixels.size() / 4);
    // A frame with fewer bytes than the canvas needs counts as failed, so that no pixels are read
    // past its end.
    TLumoraImageHandle image =
        frame.Pixels.size() >= static_cast<size_t>(raw.Width) * raw.Height * 4
            ? CreateImageFromRGBA(raw.Width, raw.Height, frame.Pixels.data(), raw.Width * 4)
            : nullptr;
    TBytes().swap(frame.Pixels);  // the raw pixels go at once
    // The animation is all or nothing: one failed frame frees the images already added, which
    // belong to this canvas, and the caller gets nullptr.
    if (!image) {
      for (int32_t i = 0; i < anim->FrameCount(); ++i) FreeImage(anim->GetFrame(i).Image);
      return nullptr;
    }
    anim->AddFrame(image, frame.Delay);
  }
  return anim;
}

TLumoraImageHandle TLumoraCanvas::CreateSvgImage(const void*, int32_t) { return nullptr; }
void* TLumoraCanvas::GetImageSvgRenderer(TLumoraImageHandle) { return nullptr; }
bool TLumoraCanvas::BeginImageCapture(int32_t, int32_t) { return false; }
TLumoraImageHandle TLumoraCanvas::EndImageCapture() { return nullptr; }

void TLumoraCanvas::GetTransformScale(float& SX, float& SY) { SX = SY = 1.0f; }

void TLumoraCanvas::SaveCapturePng(std::ostream& Stream) {
  uint8_t* buf;
  int32_t w, h, stride;
  // A failed read returns at once and hands over no buffer; after a successful one FreePixelBuffer
  // is called even if the size is empty.
  if (!ReadCapturedPixels(buf, w, h, stride)) return;
  if (buf && w > 0 && h > 0) {
    std::vector<uint16_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = buf + static_cast<size_t>(y) * stride;
      uint16_t* out = &rgba[static_cast<size_t>(y) * w * 4];
      for (int32_t x = 0; x < w; ++x, row += 4, out += 4) {
        unsigned b = row[0], g = row[1], r = row[2];
        const unsigned a = row[3];
        // Alpha 0 would divide by zero and 255 needs no change. The rounding is the same as in
        // UnpremultiplyBgra.
        if (a != 0 && a != 255) {
          auto un = [a](unsigned c) { return std::min(255u, (c * 255 + a / 2) / a); };
          b = un(b);
          g = un(g);
          r = un(r);
        }
        // 257 is 65535 / 255, so the 8-bit range fills the 16-bit one exactly: 255 becomes 65535
        // and 128 becomes 32896. The order changes from B, G, R to R, G, B here.
        out[0] = static_cast<uint16_t>(r * 257);
        out[1] = static_cast<uint16_t>(g * 257);
        out[2] = static_cast<uint16_t>(b * 257);
        out[3] = static_cast<uint16_t>(a * 257);
      }
    }
    WritePng16(Stream, w, h, rgba);
  }
  FreePixelBuffer(buf);
}

void TLumoraCanvas::SaveCapturePngFile(const std::string& FileName) {
  std::ofstream out;
  // Exceptions are on just while the file is opened, so failing to open throws. They are switched
  // off before the export, where a write error merely sets the stream's state.
  out.exceptions(std::ios::failbit | std::ios::badbit);
  out.open(FileName, std::ios::binary | std::ios::trunc);
  out.exceptions(std::ios::goodbit);
  SaveCapturePng(out);
}

void TLumoraCanvas::SaveCaptureBmp(std::ostream& Stream) {
  uint8_t* buf;
  int32_t w, h, stride;
  if (!ReadCapturedPixels(buf, w, h, stride)) return;
  if (buf && w > 0 && h > 0) {
    const uint32_t size = static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * 4;
    std::string header = "BM";
    // The pixels start after 54 bytes: a file header of 14 and an info header of 40.
    PutLE(header, 54 + size, 4);
    PutLE(header, 0, 4);
    PutLE(header, 54, 4);
    PutLE(header, 40, 4);
    PutLE(header, static_cast<uint32_t>(w), 4);
    // A positive height declares the rows bottom-up, which is why the loop below starts with the
    // last row.
    PutLE(header, static_cast<uint32_t>(h), 4);
    PutLE(header, 1, 2);
    // At 32 bits a pixel, rows are always a multiple of 4 bytes, so the padding BMP asks for is
    // not needed. The colours are written premultiplied, as captured.
    PutLE(header, 32, 2);
    PutLE(header, 0, 4);
    PutLE(header, size, 4);
    // Resolution and palette counts, four fields of 4 bytes, stay zero and complete the 40-byte
    // info header.
    header.append(16, '\0');
    Stream.write(header.data(), static_cast<std::streamsize>(header.size()));
    for (int32_t y = h - 1; y >= 0; --y)
      Stream.write(reinterpret_cast<const char*>(buf + static_cast<size_t>(y) * stride),
                   static_cast<std::streamsize>(w) * 4);
  }
  FreePixelBuffer(buf);
}

void TLumoraCanvas::SaveCaptureBmpFile(const std::string& FileName) {
  std::ofstream out;
  out.exceptions(std::ios::failbit | std::ios::badbit);
  out.open(FileName, std::ios::binary | std::ios::trunc);
  out.exceptions(std::ios::goodbit);
  SaveCaptureBmp(out);
}

void TLumoraCanvas::BeginPath() {}
void TLumoraCanvas::MoveTo(float, float) {}
void TLumoraCanvas::LineTo(float, float) {}
void TLumoraCanvas::CurveTo(float, float, float, float, float, float) {}
void TLumoraCanvas::ClosePath() {}
void TLumoraCanvas::FillPath(const TLumoraWebColor&, uint8_t) {}
void TLumoraCanvas::StrokePath(const TLumoraWebColor&, float) {}
void TLumoraCanvas::FillStrokePath(const TLumoraWebColor&, const TLumoraWebColor&, float, uint8_t) {}
// Starting a new path is what drops the current one, so a back end that overrides BeginPath gets
// this too.
void TLumoraCanvas::DiscardPath() { BeginPath(); }
void TLumoraCanvas::ClipToPath(uint8_t) {}

namespace {
// The gradient space of a layer with its own transform is the unit square, with a margin.
template <class TFill>
void FillPathWithGradient(TLumoraCanvas& C, const TLumoraGradientBase* Layer, uint8_t FillRule, TFill Fill) {
  // Saving the state confines both the clip and the layer's transform to this fill.
  C.SaveState();
  // The clip is set before the layer's transform, so that the matrix moves the gradient and not
  // the path's outline.
  C.ClipToPath(FillRule);
  const TLumoraBorderRadii none;
  if (Layer && Layer->HasTransform) {
    const TLumoraMatrix& m = Layer->Transform;
    C.ConcatTransform(m.M11, m.M12, m.M21, m.M22, m.DX, m.DY);
    // Covers -1 to 2 on both axes: the unit square plus one unit on each side.
    Fill(-1.0f, -1.0f, 3.0f, 3.0f, none);
  } else {
    // The box is far larger than a drawing, so the clip alone decides what is painted.
    Fill(-1000000.0f, -1000000.0f, 2000000.0f, 2000000.0f, none);
  }
  C.RestoreState();
}
}  // namespace

void TLumoraCanvas::FillPathLinearGradient(const TLumoraLinearGradientLayer* Layer, uint8_t FillRule) {
  FillPathWithGradient(*this, Layer, FillRule,
                       [&](float X, float Y, float W, float H, const TLumoraBorderRadii& R) {
                         FillLinearGradient(X, Y, W, H, R, Layer);
                       });
}

void TLumoraCanvas::FillPathRadialGradient(const TLumoraRadialGradientLayer* Layer, uint8_t FillRule) {
  FillPathWithGradient(*this, Layer, FillRule,
                       [&](float X, float Y, float W, float H, const TLumoraBorderRadii& R) {
                         FillRadialGradient(X, Y, W, H, R, Layer);
                       });
}

// Nothing is stroked, but the path is still dropped, so that it does not run into the next one.
void TLumoraCanvas::StrokePathLinearGradient(const TLumoraLinearGradientLayer*, float) { DiscardPath(); }
void TLumoraCanvas::StrokePathRadialGradient(const TLumoraRadialGradientLayer*, float) { DiscardPath(); }
void TLumoraCanvas::ConcatTransform(float, float, float, float, float, float) {}
bool TLumoraCanvas::IsTransformSupported() { return true; }
void TLumoraCanvas::SetViewportSize(int32_t, int32_t) {}
void TLumoraCanvas::SetScale(float NewScale) { Scale_ = NewScale; }

TLumoraFontHandle TLumoraCanvas::GetSharedFont(const TLumoraFontDescription& Desc,
                                               TLumoraFontMetrics& Metrics) {
  // The font set decides the family a name resolves to: a font made before it changed is not handed out.
  const std::string key =
      TLumoraFontDescription::CacheKey(Desc) + ":fs=" + std::to_string(FontSetGeneration());
  const auto it = SharedFonts_.find(key);
  if (it != SharedFonts_.end()) {
    Metrics = it->second.Metrics;
    return it->second.Handle;
  }
  Metrics.Clear();
  TLumoraFontHandle font = CreateFont(Desc, Metrics);
  if (font) {
    // The cache keeps this handle until ReleaseSharedFonts. It must not go to ReleaseFont, which
    // would not find it in the pool and would delete it while it is still cached. Failures are not
    // stored, so the next request tries again.
    SharedFonts_.emplace(key, TLumoraSharedFont{font, Metrics});
  } else {
    Metrics.Clear();
  }
  return font;
}

TLumoraFontHandle TLumoraCanvas::AcquireFont(const TLumoraFontDescription& Desc,
                                             TLumoraFontMetrics& Metrics) {
  // The back end keeps the decoration in the font, and the font set decides the family a name resolves to.
  std::string key = TLumoraFontDescription::CacheKey(Desc);
  key += ":dl=" + std::to_string(Desc.DecorationLine);
  key += ":fs=" + std::to_string(FontSetGeneration());
  if (const auto it = PoolKeys_.find(key); it != PoolKeys_.end()) {
    TPooledFont& font = PooledFonts_.at(it->second);
    // A font without holders counts as idle, so taking it up again removes it from that count. Its
    // handle and metrics are reused without a call to CreateFont.
    if (font.Holders++ == 0) --IdleFonts_;
    Metrics = font.Metrics;
    return it->second;
  }
  TLumoraFontHandle handle = CreateFont(Desc, Metrics);
  if (!handle) return nullptr;
  // The key is copied here before the next line moves it away; swapping the two lines would store
  // an empty or unspecified key.
  PoolKeys_.emplace(key, handle);
  PooledFonts_.emplace(handle, TPooledFont{std::move(key), Metrics, 1, 0});
  return handle;
}

void TLumoraCanvas::ReleaseFont(TLumoraFontHandle Font) {
  const auto it = PooledFonts_.find(Font);
  if (it == PooledFonts_.end()) {
    // Handles the pool does not know have no holder count and are deleted at once.
    DeleteFont(Font);
    return;
  }
  TPooledFont& font = it->second;
  // A release too many is ignored, so the count cannot fall below zero. Otherwise the font stays
  // in use while another holder is left.
  if (font.Holders == 0 || --font.Holders > 0) return;
  // A counter instead of a time: it only has to order the releases, and a higher value means
  // released later.
  font.ReleasedAt = ++ReleaseClock_;
  // Idle fonts are kept for reuse up to kMaxIdleFonts; one more makes the longest idle font go.
  if (++IdleFonts_ <= kMaxIdleFonts) return;
  auto oldest = PooledFonts_.end();
  // The font just released is idle, so the search always finds one and oldest is valid below.
  // Fonts with holders are passed over.
  for (auto p = PooledFonts_.begin(); p != PooledFonts_.end(); ++p)
    if (p->second.Holders == 0 &&
        (oldest == PooledFonts_.end() || p->second.ReleasedAt < oldest->second.ReleasedAt))
      oldest = p;
  // The handle is copied and the key entry erased first, because both are read from the pool entry
  // that the next erase destroys.
  const TLumoraFontHandle handle = oldest->first;
  PoolKeys_.erase(oldest->second.Key);
  PooledFonts_.erase(oldest);
  --IdleFonts_;
  DeleteFont(handle);
}

void TLumoraCanvas::DeleteFont(TLumoraFontHandle Font) {
  // Widths are stored by handle. If they stayed, a new font that got the same handle value would
  // be given the old font's widths.
  TextWidths_.erase(Font);
  FreeFont(Font);
}

float TLumoraCanvas::CachedTextWidth(TLumoraFontHandle Font, std::string_view Text) {
  // The index operator makes an empty width cache on a font's first use. Measuring is passed as a
  // callback, so WidthOf decides when to run it.
  return TextWidths_[Font].WidthOf(Text, [&] { return MeasureText(Text, Font); });
}

size_t TLumoraCanvas::TextWidthCacheSize(TLumoraFontHandle Font) const {
  // Uses find, so that asking for the size does not create a cache entry.
  const auto it = TextWidths_.find(Font);
  return it == TextWidths_.end() ? 0 : it->second.Size();
}

std::unique_ptr<TLumoraSurface> TLumoraCanvas::CreateSurfaceChecked(int32_t W, int32_t H) {
  // The product is taken in 64 bits: 70000 × 70000 is 4.9 billion, which would overflow int32_t
  // and could slip under the limit.
  if (W <= 0 || H <= 0 || static_cast<int64_t>(W) * H > kLumoraMaxPixels) return nullptr;
  std::unique_ptr<TLumoraSurface> s = CreateSurface(W, H);
  // A surface without pixel memory counts as refused and is destroyed here, so callers can rely on
  // Bits of a surface they receive.
  if (s && !s->Bits()) return nullptr;
  return s;
}

void TLumoraCanvas::FillRoundRectUniform(float X, float Y, float W, float H, float Radius,
                                         const TLumoraWebColor& Color) {
  const TLumoraBorderRadii r{Radius, Radius, Radius, Radius, Radius, Radius, Radius, Radius};
  FillRoundRect(X, Y, W, H, r, Color);
}

void TLumoraCanvas::DrawTextAt(std::string_view Text, TLumoraFontHandle Font, const TLumoraWebColor& Color,
                               float X, float Y) {
  // The box is made so large that X and Y alone place the text.
  DrawText(Text, Font, Color, X, Y, 1000000, 1000000);
}

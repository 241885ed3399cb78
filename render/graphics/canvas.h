// The one drawing interface of the program, TLumoraCanvas, and the off-screen pixel surface.
//
// Layout, the SVG renderer, the views and controls, the drawing canvas and the off-screen bitmaps all draw
// through a TLumoraCanvas. The base class fixes the operations and their order, keeps the caches every back
// end shares (fonts by description, text widths per font), holds the stroke settings paths use, and
// implements a few operations itself: capture export as PNG or BMP, image tiling by repeated drawing, file
// loading through a stream. The back end draws with Cairo (see engine.h for the per-thread canvas).
//
// Coordinates are CSS pixels (96 per inch) in the current transform; the back end multiplies them by Scale()
// to reach device pixels. Colours are straight-alpha TLumoraWebColor values. Pixel buffers exchanged with a
// canvas are 32 bits per pixel, premultiplied, byte order B, G, R, A, rows top to bottom.
//
// Frames: a drawing frame is opened with BeginDraw (a window's cairo context), BeginSurfaceDraw (a surface),
// BeginImageCapture (a new image) or BeginPixelCapture (a readable buffer) and closed with the matching end;
// drawing operations are issued only inside a frame. Surface drawing and image capture may nest inside a
// window frame and restore the previous target when they end.
//
// State: SaveState saves the transform and the clip/layer depth; RestoreState restores both and pops every
// clip, layer and mask pushed since. Each PushClipRect, PushOpacity, PushImageMask and ClipToPath is undone
// by one pop (RestoreState, PopOpacity, PopImageMask) in reverse order.
//
// Ownership: fonts from CreateFont belong to the caller (DeleteFont), fonts from GetSharedFont to the canvas;
// images belong to the caller (FreeImage). Drawing never raises: failures draw nothing and return
// nullptr/false/0.
#pragma once

#include "render/graphics/borders.h"
#include "render/graphics/font_description.h"
#include "render/graphics/gradient_layer.h"
#include "render/graphics/image_handle.h"
#include "render/graphics/text_width_cache.h"
#include "render/graphics/types.h"
#include "render/graphics/web_color.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

typedef struct _cairo cairo_t;
class TLumoraStream;
class TLumoraAnimatedImage;

// The back end's font and image objects; only the canvas that made one understands it. nullptr is "none".
class TLumoraFontObject {
 public:
  virtual ~TLumoraFontObject() = default;
};
using TLumoraFontHandle = TLumoraFontObject*;
struct TLumoraImage {
  virtual ~TLumoraImage() = default;
};

// A window's drawing context: the cairo context of the widget library's paint event.
using TLumoraDeviceContext = cairo_t*;

struct TLumoraSharedFont {
  TLumoraFontHandle Handle = nullptr;
  TLumoraFontMetrics Metrics;
};

// For each line of a text laid out to a width, the 1-based byte position of the line's last byte.
using TLumoraTextEnds = std::vector<int32_t>;

// Line caps (butt, round, square) and joins (miter, round, bevel) of path strokes.
enum : uint8_t { lcButt = 0, lcRound = 1, lcSquare = 2 };
enum : uint8_t { ljMiter = 0, ljRound = 1, ljBevel = 2 };

// An off-screen pixel surface: Width × Height pixels of premultiplied B, G, R, A, rows top to bottom, Stride
// bytes apart.
class TLumoraSurface {
 public:
  virtual ~TLumoraSurface() = default;
  int32_t Width() const { return Width_; }
  int32_t Height() const { return Height_; }
  int32_t Stride() const { return Stride_; }
  // The first byte of the pixel memory; nullptr when the surface has none.
  virtual uint8_t* Bits() = 0;
  // Copies the surface to the rectangle (X, Y, W, H) of a window context: blended with per-pixel alpha when
  // Opaque is false, copied when true; stretched when the sizes differ. False when the platform call failed.
  virtual bool PresentToDC(TLumoraDeviceContext DC, int32_t X, int32_t Y, int32_t W, int32_t H,
                           bool Opaque) = 0;

 protected:
  int32_t Width_ = 0;
  int32_t Height_ = 0;
  int32_t Stride_ = 0;
};

class TLumoraCanvas {
 public:
  TLumoraCanvas();
  virtual ~TLumoraCanvas();
  TLumoraCanvas(const TLumoraCanvas&) = delete;
  TLumoraCanvas& operator=(const TLumoraCanvas&) = delete;

  // Unique per canvas in the process; the first canvas gets 1.
  int32_t CanvasId() const { return CanvasId_; }
  float Scale() const { return Scale_; }
  uint8_t LineCap() const { return LineCap_; }
  uint8_t LineJoin() const { return LineJoin_; }
  const std::vector<float>& DashArray() const { return DashArray_; }
  float DashOffset() const { return DashOffset_; }
  // Path strokes' miter limit as the ratio of a miter's length to the stroke width (2 unless set).
  float StrokeMiterLimit() const { return MiterLimit_; }

  // ---- Virtual operations, in the order of the interface.
  // Width of Text in Font, uncached.
  virtual float MeasureText(std::string_view Text, TLumoraFontHandle Font) = 0;
  virtual void FreeFont(TLumoraFontHandle Font) = 0;
  virtual std::unique_ptr<TLumoraSurface> CreateSurface(int32_t W, int32_t H);
  // The pixels of a pixel capture in a new buffer (released with FreePixelBuffer); false with all outputs
  // cleared when there is none.
  virtual bool ReadCapturedPixels(uint8_t*& Buffer, int32_t& Width, int32_t& Height, int32_t& Stride);
  virtual void FreePixelBuffer(uint8_t* Buffer);
  virtual void BeginDraw(TLumoraDeviceContext DC) = 0;
  virtual void EndDraw() = 0;
  virtual float GetDeviceScale(TLumoraDeviceContext DC, int32_t W, int32_t H);
  virtual bool BeginSurfaceDraw(TLumoraSurface* Surface, float Scale);
  virtual void EndSurfaceDraw();
  // Replaces every pixel of the current target, alpha included (only while a surface drawing is open).
  virtual void Clear(const TLumoraWebColor& Color);
  virtual void DrawSurface(TLumoraSurface* Surface, float X, float Y, float W, float H, float Opacity);
  virtual void SaveState() = 0;
  virtual void RestoreState() = 0;
  virtual void PushOpacity(float Opacity);
  virtual void PopOpacity();
  // PushOpacity for drawing known to stay inside Box, a rectangle in device pixels of the current target
  // (the space GetDeviceTransform maps to): the layer covers only that rectangle (with a pixel to spare on
  // every side) and what is drawn outside it is lost. Ended by PopOpacity like any layer.
  virtual void PushOpacityInDeviceBox(float Opacity, const TLumoraPosition& Box);
  // The current transform from user space to device pixels of the current target; false when there is no
  // target or the transform is singular (nothing is drawn then).
  virtual bool GetDeviceTransform(TLumoraMatrix& M);
  virtual void PushImageMask(TLumoraImageHandle Image, float X, float Y, float W, float H);
  virtual void PopImageMask();
  // A mask drawn with the canvas's own operations: BeginMaskLayer starts an off-screen layer in which the
  // mask's content is drawn (in the current transform); EndMaskLayer turns that layer into a mask (its
  // luminance times its alpha) for everything drawn until the matching PopImageMask. BeginMaskLayer false:
  // no layer (nothing to end or pop). EndMaskLayer false: the content was unbalanced or the layer could not
  // be made; the drawing is then hidden until the pop, which is still due.
  virtual bool BeginMaskLayer();
  virtual bool EndMaskLayer();
  // No back end provides shape clip sources; callers fall back to other means when this is false.
  virtual bool TryPushClipSource(void* Source);
  virtual void PopClipSource();
  virtual void SetLineCapJoin(uint8_t Cap, uint8_t Join);
  virtual void SetDashPattern(const std::vector<float>& Dashes, float Offset);
  virtual void ClearDashPattern();
  // Below 1 (or not a number) gives 1.
  virtual void SetStrokeMiterLimit(float Ratio);
  virtual void PushClipRect(const TLumoraPosition& Box, const TLumoraBorderRadii& Radii) = 0;
  virtual void FillRect(float X, float Y, float W, float H, const TLumoraWebColor& Color) = 0;
  virtual void FillRoundRect(float X, float Y, float W, float H, const TLumoraBorderRadii& Radii,
                             const TLumoraWebColor& Color) = 0;
  virtual void FillLinearGradient(float X, float Y, float W, float H, const TLumoraBorderRadii& Radii,
                                  const TLumoraLinearGradientLayer* Layer) = 0;
  virtual void FillRadialGradient(float X, float Y, float W, float H, const TLumoraBorderRadii& Radii,
                                  const TLumoraRadialGradientLayer* Layer) = 0;
  virtual void FillConicGradient(float X, float Y, float W, float H, const TLumoraBorderRadii& Radii,
                                 const TLumoraConicGradientLayer* Layer) = 0;
  // Box is the outer edge of the border. Flag is passed on to nested calls and has no effect here.
  virtual void DrawBorders(const TLumoraBorders& Borders, const TLumoraPosition& Box, bool Flag = false) = 0;
  virtual TLumoraFontHandle CreateFont(const TLumoraFontDescription& Desc, TLumoraFontMetrics& Metrics) = 0;
  virtual bool AddMemoryFont(const void* Data, int32_t Size, uintptr_t& Handle);
  virtual void RemoveMemoryFont(uintptr_t Handle);
  // A number that changes whenever the set of installed families changes (a memory font added or
  // removed), so that a font made before then is not handed out again: the same request may now resolve
  // to another family. 0 for back ends without memory fonts.
  virtual int32_t FontSetGeneration() const;
  // Draws in the box X, Y, W, H from its top-left corner.
  virtual void DrawText(std::string_view Text, TLumoraFontHandle Font, const TLumoraWebColor& Color, float X,
                        float Y, float W, float H) = 0;
  virtual bool GetTextEnds(std::string_view Text, TLumoraFontHandle Font, float MaxWidth, bool RightToLeft,
                           TLumoraTextEnds& Ends);
  virtual void DrawTextLine(std::string_view Text, TLumoraFontHandle Font, const TLumoraWebColor& Color,
                            float X, float Y, bool RightToLeft);
  virtual void DrawTextBaseline(std::string_view Text, TLumoraFontHandle Font,
                                const TLumoraFontMetrics& Metrics, const TLumoraWebColor& Color, float X,
                                float BaselineY);
  virtual void StrokeText(std::string_view Text, TLumoraFontHandle Font, const TLumoraFontMetrics& Metrics,
                          const TLumoraWebColor& Color, float StrokeWidth, float X, float BaselineY);
  // 96 / 72 pixels per point.
  virtual float PointsToPixels(float Points) = 0;
  virtual TLumoraImageHandle LoadImageFile(const std::string& FileName) = 0;
  virtual TLumoraImageHandle CreateImageFromRGBA(int32_t Width, int32_t Height, const uint8_t* Pixels,
                                                 int32_t Stride) = 0;
  virtual void FreeImage(TLumoraImageHandle Image) = 0;
  virtual void GetImageSize(TLumoraImageHandle Image, float& W, float& H) = 0;
  virtual bool GetImageAspectRatio(TLumoraImageHandle Image, float& Ratio);
  virtual void DrawImage(TLumoraImageHandle Image, float X, float Y, float W, float H) = 0;
  // Tiles aligned to the origin, covering the area; tiles are not clipped to the area (callers clip).
  virtual void DrawImageTiled(TLumoraImageHandle Image, float OriginX, float OriginY, float TileW,
                              float TileH, float AreaX, float AreaY, float AreaW, float AreaH);
  // A still image from a stream of encoded data (WebP, PNG, JPEG, GIF's first frame, BMP, TIFF, Netpbm);
  // nullptr when it cannot be decoded.
  virtual TLumoraImageHandle LoadImageFromStream(TLumoraStream* Stream);
  // Opens the file (raising std::ios_base::failure when it cannot) and calls LoadImageFromStream.
  virtual TLumoraImageHandle LoadImageFromFile(const std::string& FileName);
  virtual TLumoraImageHandle CreateSvgImage(const void* Data, int32_t Size);
  virtual void* GetImageSvgRenderer(TLumoraImageHandle Image);
  // A GIF, APNG or animated WebP as canvas images (owned by the caller, who frees each frame's image with
  // FreeImage); nullptr for a still image, a null stream or anything that cannot be fully decoded (no image
  // is left behind then).
  virtual std::unique_ptr<TLumoraAnimatedImage> LoadAnimatedImage(TLumoraStream* Stream);
  virtual bool BeginImageCapture(int32_t W, int32_t H);
  virtual TLumoraImageHandle EndImageCapture();
  virtual void GetTransformScale(float& SX, float& SY);
  virtual void BeginPixelCapture(int32_t W, int32_t H, const TLumoraWebColor& ClearColor) = 0;
  virtual void EndPixelCapture() = 0;
  // A 16-bit RGBA PNG of the pixel capture; nothing is written when there is none.
  virtual void SaveCapturePng(std::ostream& Stream);
  // Creates (or truncates) the file; raises std::ios_base::failure when it cannot.
  virtual void SaveCapturePngFile(const std::string& FileName);
  // A 32-bit uncompressed bottom-up BMP of the pixel capture, premultiplied bytes as they are.
  virtual void SaveCaptureBmp(std::ostream& Stream);
  virtual void SaveCaptureBmpFile(const std::string& FileName);
  virtual void FillEllipse(float X, float Y, float W, float H, const TLumoraWebColor& Color) = 0;
  virtual void DrawEllipse(float X, float Y, float W, float H, const TLumoraWebColor& Color,
                           float LineWidth) = 0;
  virtual void DrawRect(float X, float Y, float W, float H, const TLumoraWebColor& Color,
                        float LineWidth) = 0;
  // Dash: 0 solid, 2 dotted, 3 dashed (the border style codes).
  virtual void DrawLine(float X1, float Y1, float X2, float Y2, const TLumoraWebColor& Color, float LineWidth,
                        uint8_t Dash) = 0;
  // Coords holds x0, y0, x1, y1, ...; High is the index of the last element used.
  virtual void DrawPolyline(const float* Coords, int32_t High, const TLumoraWebColor& Color,
                            float LineWidth) = 0;
  virtual void BeginPath();
  virtual void MoveTo(float X, float Y);
  virtual void LineTo(float X, float Y);
  virtual void CurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3);
  virtual void ClosePath();
  // FillRule 1 even-odd; any other value non-zero winding.
  virtual void FillPath(const TLumoraWebColor& Color, uint8_t FillRule);
  virtual void StrokePath(const TLumoraWebColor& Color, float LineWidth);
  virtual void FillStrokePath(const TLumoraWebColor& FillColor, const TLumoraWebColor& StrokeColor,
                              float LineWidth, uint8_t FillRule);
  virtual void DiscardPath();
  virtual void ClipToPath(uint8_t FillRule);
  virtual void FillPathLinearGradient(const TLumoraLinearGradientLayer* Layer, uint8_t FillRule);
  virtual void FillPathRadialGradient(const TLumoraRadialGradientLayer* Layer, uint8_t FillRule);
  virtual void StrokePathLinearGradient(const TLumoraLinearGradientLayer* Layer, float LineWidth);
  virtual void StrokePathRadialGradient(const TLumoraRadialGradientLayer* Layer, float LineWidth);
  // Multiplies the current transform: the given matrix applies first.
  virtual void ConcatTransform(float M11, float M12, float M21, float M22, float DX, float DY);
  virtual bool IsTransformSupported();
  virtual void SetViewportSize(int32_t W, int32_t H);
  virtual void SetScale(float NewScale);
  // True when the current frame's target has failed and drawing since then has been lost (the pixels of
  // a capture are then not the picture asked for). Values that would make the target fail are refused
  // before they reach it; this reports what could not be foreseen (memory).
  virtual bool DrawingFailed() const;

  // ---- Non-virtual operations.
  // The canvas-owned font for a description (shared by every description with the same cache key).
  TLumoraFontHandle GetSharedFont(const TLumoraFontDescription& Desc, TLumoraFontMetrics& Metrics);
  // Drops the font's width cache, then frees it.
  void DeleteFont(TLumoraFontHandle Font);
  // The canvas's pooled font for a request: made on the first request, then handed to every holder that
  // asks for the same font (the same cache key, decoration and font set), so that documents drawn through
  // one canvas share their fonts and the fonts' width caches instead of each making its own. A pooled font
  // is never changed. Each AcquireFont is matched by one ReleaseFont; a font no holder keeps stays pooled
  // for the next request, and once more than kMaxIdleFonts are kept so the least recently released goes.
  // nullptr (not pooled) when the back end makes no font.
  TLumoraFontHandle AcquireFont(const TLumoraFontDescription& Desc, TLumoraFontMetrics& Metrics);
  // One holder gives back a font from AcquireFont; any other font is deleted (DeleteFont).
  void ReleaseFont(TLumoraFontHandle Font);
  static constexpr size_t kMaxIdleFonts = 64;
  // Pooled fonts: all of them, and the ones no holder keeps (for tests).
  size_t PooledFontCount() const { return PooledFonts_.size(); }
  size_t IdleFontCount() const { return IdleFonts_; }
  // MeasureText through the font's width cache (TLumoraTextWidthCache: at most 4096 texts, cleared when
  // full).
  float CachedTextWidth(TLumoraFontHandle Font, std::string_view Text);
  // nullptr unless 0 < W, 0 < H and W × H ≤ 67,108,864, or when the surface got no pixel memory.
  std::unique_ptr<TLumoraSurface> CreateSurfaceChecked(int32_t W, int32_t H);
  void FillRoundRectUniform(float X, float Y, float W, float H, float Radius, const TLumoraWebColor& Color);
  void DrawTextAt(std::string_view Text, TLumoraFontHandle Font, const TLumoraWebColor& Color, float X,
                  float Y);

  // Number of entries in a font's width cache (for diagnosis and tests).
  size_t TextWidthCacheSize(TLumoraFontHandle Font) const;

 protected:
  // Back ends call this first in their destructor, while they still exist: every shared and every pooled
  // font is deleted.
  void ReleaseSharedFonts();

  float Scale_ = 1.0f;
  uint8_t LineCap_ = lcButt;
  uint8_t LineJoin_ = ljMiter;
  std::vector<float> DashArray_;
  float DashOffset_ = 0;
  float MiterLimit_ = 2;

 private:
  std::unordered_map<TLumoraFontHandle, TLumoraTextWidthCache> TextWidths_;
  std::unordered_map<std::string, TLumoraSharedFont> SharedFonts_;
  // The font pool (AcquireFont): by request key, and by handle with its holders and, while no holder keeps
  // it, when it was released (ReleaseClock_ then; the least recent goes first). Releasing and taking back
  // a font allocates nothing.
  struct TPooledFont {
    std::string Key;
    TLumoraFontMetrics Metrics;
    uint32_t Holders = 0;
    uint64_t ReleasedAt = 0;
  };
  std::unordered_map<std::string, TLumoraFontHandle> PoolKeys_;
  std::unordered_map<TLumoraFontHandle, TPooledFont> PooledFonts_;
  size_t IdleFonts_ = 0;
  uint64_t ReleaseClock_ = 0;
  int32_t CanvasId_ = 0;
};

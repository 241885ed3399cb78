// Off-screen bitmaps for flicker-free painting: a surface of the canvas, drawn with the bitmap's own drawing
// canvas and presented with per-pixel alpha; SVG resources of the program as images.
//
// States: no surface → sized (SetSize made a surface) → drawing (between a successful BeginDraw/BeginPaint
// and EndDraw/DrawTo) → sized. SetSize to another size ends a drawing first; destroying the bitmap ends one
// too. The surface survives presents, so a bitmap can be presented again without redrawing. A refused size
// leaves the bitmap without surface: drawing cannot begin, presents do nothing, the size getters return 0.
#pragma once

#include "base/bytes.h"
#include "render/graphics/canvas.h"
#include "render/graphics/drawing_canvas.h"

#include <cstdint>
#include <memory>
#include <string_view>

class TLumoraBitmap {
 public:
  // Canvas nullptr means the calling thread's canvas (GetThreadCanvas).
  explicit TLumoraBitmap(TLumoraCanvas* Canvas = nullptr);
  TLumoraBitmap(int32_t Width, int32_t Height, TLumoraCanvas* Canvas = nullptr);
  ~TLumoraBitmap();
  TLumoraBitmap(const TLumoraBitmap&) = delete;
  TLumoraBitmap& operator=(const TLumoraBitmap&) = delete;

  TLumoraCanvas* Canvas() const { return Canvas_; }
  TLumoraSurface* Surface() const { return Surface_.get(); }
  TLumoraDrawingCanvas& Drawing() { return Drawing_; }
  float Scale() const { return Scale_; }
  void SetScale(float Value) { Scale_ = Value; }
  bool IsDrawing() const { return Drawing_.Canvas() != nullptr; }

  // Nothing when the size is already this one (no surface counts as 0 × 0); otherwise ends a drawing and
  // makes a new surface (none for an empty size or more than 67,108,864 pixels).
  void SetSize(int32_t Width, int32_t Height);
  // The drawing canvas sized Width / Scale × Height / Scale; nullptr when a drawing is open, there is no
  // surface, Scale ≤ 0 or the surface drawing cannot begin.
  TLumoraDrawingCanvas* BeginDraw();
  TLumoraDrawingCanvas* BeginDrawCleared(const TLumoraWebColor& Color);
  void EndDraw();
  // A drawing for a Width × Height device-pixel rectangle of a window context, cleared to ClearColor, at
  // PaintScale (outside 0.1 .. 16 counts as 1) times the context's device scale.
  TLumoraDrawingCanvas* BeginPaint(TLumoraDeviceContext DC, int32_t Width, int32_t Height,
                                   const TLumoraWebColor& ClearColor, float PaintScale);
  // EndDraw, then PresentTo.
  void DrawTo(TLumoraDeviceContext DC, int32_t X, int32_t Y, int32_t W, int32_t H, bool Opaque);
  // Blended by alpha (Opaque false) or copied (true); stretched when the sizes differ.
  void PresentTo(TLumoraDeviceContext DC, int32_t X, int32_t Y, int32_t W, int32_t H, bool Opaque);
  void DrawOnCanvas(TLumoraCanvas& Target, float X, float Y, float W, float H, float Opacity);

  int32_t GetWidth() const;
  int32_t GetHeight() const;
  int32_t GetStride() const;
  uint8_t* GetBits() const;
  // The first byte of a row; nullptr without a surface or for a row outside the bitmap.
  uint8_t* ScanLine(int32_t Row) const;
  // The pixels with straight alpha (B, G, R, A, rows top to bottom, stride width × 4), as the widget
  // library's bitmaps take them; empty without a surface.
  TBytes ToStraightBgra() const;

 private:
  TLumoraCanvas* Canvas_;
  std::unique_ptr<TLumoraSurface> Surface_;
  TLumoraDrawingCanvas Drawing_;
  float Scale_ = 1.0f;
};

// Un-premultiplies one pixel run in place: alpha 0 and 255 stay as they are, otherwise each colour byte c
// becomes min(255, floor((c × 255 + floor(a / 2)) / a)).
void UnpremultiplyBgra(uint8_t* Pixels, size_t PixelCount);

// An SVG image from the program's resources (nullptr when there is no such resource or it cannot be loaded);
// Canvas nullptr means the thread's canvas. The image belongs to the caller (that canvas's FreeImage).
TLumoraImageHandle LoadSvgResource(std::string_view Name, TLumoraCanvas* Canvas = nullptr);
// That SVG drawn into a Width × Height bitmap; false (and nothing left allocated) when there is no such
// resource or the drawing cannot begin. Pixels receives straight-alpha B, G, R, A.
bool RenderSvgResourceToPixels(std::string_view Name, int32_t Width, int32_t Height, TBytes& Pixels);

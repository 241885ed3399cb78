// Off-screen bitmaps.
#include "render/graphics/bitmap.h"

#include "render/graphics/engine.h"
#include "resources/resources.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Keeps an off-screen picture in a canvas surface, lets callers draw into it and hands the result
// to a window context, another canvas or a byte buffer. BeginDraw opens the surface on the canvas
// and then attaches the bitmap's drawing canvas; EndDraw undoes both in reverse, and the
// attachment is what marks a drawing as open. The surface's pixels stay premultiplied; straight
// alpha is made in a copy. The SVG helpers at the end run the whole cycle: load, draw, end, copy
// out, free.
float SaneScale(float V) { return std::isnan(V) || V < 0.1f || V > 16.0f ? 1.0f : V; }
}  // namespace

TLumoraBitmap::TLumoraBitmap(TLumoraCanvas* Canvas) : Canvas_(Canvas ? Canvas : GetThreadCanvas()) {}

TLumoraBitmap::TLumoraBitmap(int32_t Width, int32_t Height, TLumoraCanvas* Canvas) : TLumoraBitmap(Canvas) {
  SetSize(Width, Height);
}

// The body runs before the members are destroyed, so the drawing is closed while Surface_ still
// exists.
TLumoraBitmap::~TLumoraBitmap() { EndDraw(); }

void TLumoraBitmap::SetSize(int32_t Width, int32_t Height) {
  if (GetWidth() == Width && GetHeight() == Height) return;
  EndDraw();
  // The old surface goes before the new one is made, so the two are not held together and a
  // refused size leaves none.
  Surface_.reset();
  Surface_ = Canvas_->CreateSurfaceChecked(Width, Height);
}

TLumoraDrawingCanvas* TLumoraBitmap::BeginDraw() {
  // The negated comparison also refuses a NaN scale. BeginSurfaceDraw comes last, so no later
  // check can fail and leave it open.
  if (IsDrawing() || !Surface_ || !(Scale_ > 0) || !Canvas_->BeginSurfaceDraw(Surface_.get(), Scale_))
    return nullptr;
  Drawing_.AttachSized(Canvas_, Surface_->Width() / Scale_, Surface_->Height() / Scale_, Scale_);
  return &Drawing_;
}

TLumoraDrawingCanvas* TLumoraBitmap::BeginDrawCleared(const TLumoraWebColor& Color) {
  TLumoraDrawingCanvas* d = BeginDraw();
  if (d) Canvas_->Clear(Color);
  return d;
}

void TLumoraBitmap::EndDraw() {
  if (!IsDrawing()) return;
  Drawing_.Detach();
  Canvas_->EndSurfaceDraw();
}

TLumoraDrawingCanvas* TLumoraBitmap::BeginPaint(TLumoraDeviceContext DC, int32_t Width, int32_t Height,
                                                const TLumoraWebColor& ClearColor, float PaintScale) {
  if (IsDrawing()) return nullptr;
  const float e = SaneScale(Canvas_->GetDeviceScale(DC, Width, Height));
  // A Width of 101 at device scale 1.5 gives 151.5, which becomes 152 pixels.
  const double pw = std::nearbyint(static_cast<double>(Width) * e),
               ph = std::nearbyint(static_cast<double>(Height) * e);
  if (!(pw > 0) || !(ph > 0)) return nullptr;
  SetSize(static_cast<int32_t>(pw), static_cast<int32_t>(ph));
  const float d = SaneScale(PaintScale);
  const float saved = Scale_;
  // BeginDraw takes its scale from Scale_, so the combined value stands there for that call alone
  // and the SetScale value returns afterwards. With 300 pixels, PaintScale 2 and device scale 1.5,
  // the canvas is 300 / 3 = 100 units wide.
  Scale_ = d * e;
  TLumoraDrawingCanvas* r = BeginDrawCleared(ClearColor);
  Scale_ = saved;
  return r;
}

void TLumoraBitmap::DrawTo(TLumoraDeviceContext DC, int32_t X, int32_t Y, int32_t W, int32_t H, bool Opaque) {
  EndDraw();
  PresentTo(DC, X, Y, W, H, Opaque);
}

void TLumoraBitmap::PresentTo(TLumoraDeviceContext DC, int32_t X, int32_t Y, int32_t W, int32_t H,
                              bool Opaque) {
  if (Surface_) Surface_->PresentToDC(DC, X, Y, W, H, Opaque);
}

void TLumoraBitmap::DrawOnCanvas(TLumoraCanvas& Target, float X, float Y, float W, float H, float Opacity) {
  if (Surface_) Target.DrawSurface(Surface_.get(), X, Y, W, H, Opacity);
}

int32_t TLumoraBitmap::GetWidth() const { return Surface_ ? Surface_->Width() : 0; }
int32_t TLumoraBitmap::GetHeight() const { return Surface_ ? Surface_->Height() : 0; }
int32_t TLumoraBitmap::GetStride() const { return Surface_ ? Surface_->Stride() : 0; }
uint8_t* TLumoraBitmap::GetBits() const { return Surface_ ? Surface_->Bits() : nullptr; }

uint8_t* TLumoraBitmap::ScanLine(int32_t Row) const {
  uint8_t* bits = GetBits();
  if (!bits || Row < 0 || Row >= GetHeight()) return nullptr;
  return bits + static_cast<size_t>(Row) * GetStride();
}

void UnpremultiplyBgra(uint8_t* Pixels, size_t PixelCount) {
  for (size_t i = 0; i < PixelCount; ++i, Pixels += 4) {
    const unsigned a = Pixels[3];
    if (a == 0 || a == 255) continue;
    // Adding a / 2 rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. A colour
    // above its alpha is capped: 200 at alpha 100 gives 510, stored as 255.
    for (int k = 0; k < 3; ++k)
      Pixels[k] = static_cast<uint8_t>(std::min(255u, (Pixels[k] * 255u + a / 2) / a));
  }
}

TBytes TLumoraBitmap::ToStraightBgra() const {
  const uint8_t* bits = GetBits();
  if (!bits) return {};
  const int32_t w = GetWidth(), h = GetHeight(), stride = GetStride();
  TBytes out(static_cast<size_t>(w) * h * 4);
  // The output rows are packed while the surface has its own stride, so one copy of the whole
  // block would not do.
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(&out[static_cast<size_t>(y) * w * 4], bits + static_cast<size_t>(y) * stride,
                static_cast<size_t>(w) * 4);
  UnpremultiplyBgra(out.data(), static_cast<size_t>(w) * h);
  return out;
}

TLumoraImageHandle LoadSvgResource(std::string_view Name, TLumoraCanvas* Canvas) {
  if (!ResourceExists(Name)) return nullptr;
  const std::span<const uint8_t> data = FindResource(Name);
  TLumoraCanvas* c = Canvas ? Canvas : GetThreadCanvas();
  return c->CreateSvgImage(data.data(), static_cast<int32_t>(data.size()));
}

bool RenderSvgResourceToPixels(std::string_view Name, int32_t Width, int32_t Height, TBytes& Pixels) {
  Pixels.clear();
  TLumoraImageHandle image = LoadSvgResource(Name, nullptr);
  if (!image) return false;
  bool ok = false;
  {
    TLumoraBitmap bmp(Width, Height, nullptr);
    if (TLumoraDrawingCanvas* d = bmp.BeginDrawCleared(TLumoraWebColor::Transparent())) {
      d->DrawImage(image, 0, 0, static_cast<float>(Width), static_cast<float>(Height));
      bmp.EndDraw();
      Pixels = bmp.ToStraightBgra();
      ok = true;
    }
  }
  // The image was loaded with a null canvas, hence on the thread's canvas, and has to be freed
  // there. The bitmap is already gone by then.
  GetThreadCanvas()->FreeImage(image);
  return ok;
}

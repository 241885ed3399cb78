// Pictures of SVG documents drawn by the renderer on the real canvas.
#include "tests/svg/svg_pictures.h"

#include "render/graphics/engine.h"
#include "render/svg/svg_renderer_canvas.h"

TTestImage Premultiplied(TTestImage Image) {
  // Alpha stays as it is. The added 127 makes the integer division round to nearest: 200 at alpha
  // 128 gives (25600 + 127) / 255 = 100.
  for (size_t i = 0; i < Image.Rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      Image.Rgba[i + c] = static_cast<uint8_t>((Image.Rgba[i + c] * Image.Rgba[i + 3] + 127) / 255);
  return Image;
}

bool DrawSvgPicture(const std::string& Svg, int Width, int Height, TTestImage& Image) {
  std::unique_ptr<TLumoraCanvas> canvas = CreateDefaultCanvas();
  TLumoraSvgCanvasRenderer renderer(canvas.get());
  float w = 0, h = 0;
  // Loading comes before the capture begins, so this early return leaves no capture open.
  if (!renderer.LoadSvg(Svg, w, h)) return false;
  canvas->BeginPixelCapture(Width, Height, TLumoraWebColor::Transparent());
  renderer.RenderSvg(0, 0, static_cast<float>(Width), static_cast<float>(Height));
  const bool failed = canvas->DrawingFailed();
  uint8_t* bits = nullptr;
  int32_t pw = 0, ph = 0, stride = 0;
  const bool ok = canvas->ReadCapturedPixels(bits, pw, ph, stride);
  if (ok) {
    Image.Width = pw;
    Image.Height = ph;
    Image.Rgba.resize(static_cast<size_t>(pw) * ph * 4);
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        // Rows are stepped by the stride the canvas reports, which need not equal pw * 4; Image is
        // packed without gaps.
        const uint8_t* s = bits + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;  // B, G, R, A
        uint8_t* d = &Image.Rgba[(static_cast<size_t>(y) * pw + x) * 4];
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = s[3];
      }
    // Only a successful read hands over a buffer to free, while the capture is ended on either
    // path.
    canvas->FreePixelBuffer(bits);
  }
  canvas->EndPixelCapture();
  return ok && !failed;
}

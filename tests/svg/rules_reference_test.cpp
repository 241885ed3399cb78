// One small document per drawing rule (gradient transforms, focal points, exact curve boxes, luminance
// masks, viewport fitting, bounding-box clip units, percentage stroke widths, the full-circle arc, miter
// limits, hsl colours), drawn on the real canvas and compared pixel by pixel with the picture rsvg-convert
// drew of it (tests/svg/data/rules/NAME.png, made by scripts/regen-svg-references).
#include "render/graphics/engine.h"
#include "render/svg/svg_renderer_canvas.h"
#include "tests/support/image_compare.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

constexpr int kSize = 64;

// Straight RGBA to premultiplied, so that colours under low alpha weigh as little as they show.
TTestImage Premultiplied(TTestImage Image) {
  for (size_t i = 0; i < Image.Rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      Image.Rgba[i + c] = static_cast<uint8_t>((Image.Rgba[i + c] * Image.Rgba[i + 3] + 127) / 255);
  return Image;
}

// Our picture of the document, premultiplied RGBA.
bool Draw(const std::string& Svg, TTestImage& Image) {
  std::unique_ptr<TLumoraCanvas> canvas = CreateDefaultCanvas();
  TLumoraSvgCanvasRenderer renderer(canvas.get());
  float w = 0, h = 0;
  if (!renderer.LoadSvg(Svg, w, h)) return false;
  canvas->BeginPixelCapture(kSize, kSize, TLumoraWebColor::Transparent());
  renderer.RenderSvg(0, 0, kSize, kSize);
  uint8_t* bits = nullptr;
  int32_t pw = 0, ph = 0, stride = 0;
  const bool ok = canvas->ReadCapturedPixels(bits, pw, ph, stride) && !canvas->DrawingFailed();
  if (bits) {
    Image.Width = pw;
    Image.Height = ph;
    Image.Rgba.resize(static_cast<size_t>(pw) * ph * 4);
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        const uint8_t* s = bits + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;  // B, G, R, A
        uint8_t* d = &Image.Rgba[(static_cast<size_t>(y) * pw + x) * 4];
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = s[3];
      }
    canvas->FreePixelBuffer(bits);
  }
  canvas->EndPixelCapture();
  return ok;
}

}  // namespace

TEST(SvgRules, MatchReferencePictures) {
  RegisterSvgImageRenderer();
  const std::string dir = SourceDir() + "/tests/svg/data/rules";
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".svg") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 13u);
  for (const std::string& svg : files) {
    const std::string name = std::filesystem::path(svg).stem().string();
    SCOPED_TRACE(name);
    TTestImage reference, ours;
    std::string error;
    ASSERT_TRUE(ReadPng(dir + "/" + name + ".png", reference, error))
        << error << " (scripts/regen-svg-references makes it)";
    ASSERT_TRUE(Draw(ReadFileText(svg), ours));
    // Anti-aliased edges differ by a few levels between the rasterisers; a wrong rule moves whole areas.
    constexpr int kTolerance = 24;
    const TTestImage expected = Premultiplied(reference);
    const TImageDiff diff = CompareImages(ours, expected, kTolerance);
    ASSERT_TRUE(diff.SameSize);
    const double share = static_cast<double>(diff.PixelsOverTolerance) / (kSize * kSize);
    if (share > 0.01) {
      std::string message;
      ImagesMatch(ours, expected, kTolerance, "rules-" + name, message);
      ADD_FAILURE() << diff.Describe() << "; " << share * 100 << "% of the pixels differ\n" << message;
    }
  }
}

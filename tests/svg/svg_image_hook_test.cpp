// The canvas's SVG image hook: once installed, canvases make SVG images with this renderer, so SVG
// resources, .svg files and SVG data: images inside documents draw.
#include "render/graphics/bitmap.h"
#include "render/graphics/engine.h"
#include "render/svg/svg_renderer_canvas.h"
#include "tests/support/temp_dir.h"
#include "tests/svg/recording_canvas.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

// Straight B, G, R, A of the pixel.
const uint8_t* At(const TBytes& Bgra, int Width, int X, int Y) {
  return &Bgra[(static_cast<size_t>(Y) * Width + X) * 4];
}

}  // namespace

TEST(SvgImageHook, ResourcesDraw) {
  RegisterSvgImageRenderer();
  TBytes pixels;
  ASSERT_TRUE(RenderSvgResourceToPixels("STATUS_ONLINE_SVG", 32, 32, pixels));
  ASSERT_EQ(pixels.size(), 32u * 32 * 4);
  // The green disc at the edge of the icon, white check mark strokes inside, transparent corners.
  const uint8_t* edge = At(pixels, 32, 3, 16);
  EXPECT_EQ(edge[3], 255);
  EXPECT_NEAR(edge[2], 0x63, 2);
  EXPECT_NEAR(edge[1], 0xBE, 2);
  EXPECT_NEAR(edge[0], 0x1E, 2);
  EXPECT_EQ(At(pixels, 32, 0, 0)[3], 0);
  EXPECT_FALSE(RenderSvgResourceToPixels("NO_SUCH_RESOURCE", 16, 16, pixels));
}

TEST(SvgImageHook, FilesAndSizes) {
  RegisterSvgImageRenderer();
  TTempDir dir;
  WriteFileText(dir.File("a.svg"), "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 40 20'/>");
  std::unique_ptr<TLumoraCanvas> canvas = CreateDefaultCanvas();
  TLumoraImageHandle image = canvas->LoadImageFile(dir.File("a.svg"));
  ASSERT_NE(image, nullptr);
  float w = 0, h = 0, ratio = 0;
  canvas->GetImageSize(image, w, h);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 20);
  EXPECT_TRUE(canvas->GetImageAspectRatio(image, ratio));  // no intrinsic size: an aspect ratio
  EXPECT_EQ(ratio, 2);
  auto* renderer = static_cast<TLumoraSvgImageRenderer*>(canvas->GetImageSvgRenderer(image));
  ASSERT_NE(renderer, nullptr);
  EXPECT_NE(dynamic_cast<TLumoraSvgCanvasRenderer*>(renderer), nullptr);
  canvas->FreeImage(image);
}

// An SVG image inside an SVG document, as a data: URI, is drawn through a renderer of its own.
TEST(SvgImageHook, NestedSvgImages) {
  RegisterSvgImageRenderer();
  std::unique_ptr<TLumoraCanvas> canvas = CreateDefaultCanvas();
  TLumoraSvgCanvasRenderer r(canvas.get());
  float w, h;
  ASSERT_TRUE(r.LoadSvg(
      "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
      "<image width='10' height='10' href=\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' "
      "viewBox='0 0 1 1'%3E%3Crect width='1' height='1' fill='%2300f'/%3E%3C/svg%3E\"/></svg>",
      w, h));
  canvas->BeginPixelCapture(10, 10, TLumoraWebColor::Transparent());
  r.RenderSvg(0, 0, 10, 10);
  uint8_t* bits = nullptr;
  int32_t pw, ph, stride;
  ASSERT_TRUE(canvas->ReadCapturedPixels(bits, pw, ph, stride));
  const uint8_t* p = bits + 5 * stride + 5 * 4;
  EXPECT_EQ(p[0], 255);  // blue
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[2], 0);
  EXPECT_EQ(p[3], 255);
  canvas->FreePixelBuffer(bits);
  canvas->EndPixelCapture();
}

// Pixels of shapes the comparison with rsvg-convert cannot show: a multiply-blended rectangle is filled.
TEST(SvgImageHook, BlendedShapesKeepTheirFill) {
  std::unique_ptr<TLumoraCanvas> canvas = CreateDefaultCanvas();
  TLumoraSvgCanvasRenderer r(canvas.get());
  float w, h;
  ASSERT_TRUE(
      r.LoadSvg("<svg width='4' height='4'><rect width='4' height='4' fill='#00ff00' "
                "style='mix-blend-mode:multiply'/></svg>",
                w, h));
  canvas->BeginPixelCapture(4, 4, TLumoraWebColor::Transparent());
  r.RenderSvg(0, 0, 4, 4);
  uint8_t* bits = nullptr;
  int32_t pw, ph, stride;
  ASSERT_TRUE(canvas->ReadCapturedPixels(bits, pw, ph, stride));
  EXPECT_EQ(bits[2 * stride + 2 * 4 + 1], 255);
  EXPECT_EQ(bits[2 * stride + 2 * 4 + 3], 255);
  canvas->FreePixelBuffer(bits);
  canvas->EndPixelCapture();
}

namespace {

// A canvas that draws SVG images as the real one does, through a renderer of their own on this canvas, and
// counts the fills.
class TNestingCanvas : public TRecordingCanvas {
 public:
  struct TSvgImage : TLumoraImage {
    std::unique_ptr<TLumoraSvgCanvasRenderer> Renderer;
  };
  TLumoraImageHandle CreateSvgImage(const void* Data, int32_t Size) override {
    auto image = std::make_unique<TSvgImage>();
    image->Renderer = std::make_unique<TLumoraSvgCanvasRenderer>(this);
    float w, h;
    if (!image->Renderer->LoadSvgFromBuffer(Data, Size, w, h)) return nullptr;
    return image.release();
  }
  void DrawImage(TLumoraImageHandle Image, float X, float Y, float W, float H) override {
    if (auto* svg = dynamic_cast<TSvgImage*>(Image)) svg->Renderer->RenderSvg(X, Y, W, H);
  }
  void FillPath(const TLumoraWebColor&, uint8_t) override { ++Fills; }
  void SaveState() override {}
  void RestoreState() override {}
  void MoveTo(float, float) override {}
  void LineTo(float, float) override {}
  void ClosePath() override {}
  void ConcatTransform(float, float, float, float, float, float) override {}
  long long Fills = 0;
};

std::string PercentEncoded(const std::string& Text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : Text) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

// Four levels of SVG images, each drawing the next 100 times: 100,000,000 rectangles without a shared
// budget. Every image inside the outermost drawing shares one budget, so the drawing ends at once.
TEST(SvgImageHook, NestedImagesShareOneBudget) {
  std::string doc =
      "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1 1'><rect width='1' height='1'/></svg>";
  for (int level = 0; level < 4; ++level) {
    std::string next =
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'><defs><image id='i' width='10' "
        "height='10' href='data:image/svg+xml," +
        PercentEncoded(doc) + "'/></defs>";
    for (int k = 0; k < 100; ++k) next += "<use href='#i'/>";
    doc = next + "</svg>";
  }
  TNestingCanvas canvas;
  TLumoraSvgCanvasRenderer r(&canvas);
  float w, h;
  ASSERT_TRUE(r.LoadSvg(doc, w, h));
  r.RenderSvg(0, 0, 10, 10);
  EXPECT_GT(canvas.Fills, 1000);
  EXPECT_LE(canvas.Fills, NestedImageElementBudget);
  // A second drawing has its own budget.
  const long long first = canvas.Fills;
  r.RenderSvg(0, 0, 10, 10);
  EXPECT_EQ(canvas.Fills, 2 * first);
}

// Tests for the abstract canvas's own logic on a recording back end: caches, shared fonts, tiling, surfaces,
// capture export, and the per-thread canvas.
#include "render/graphics/canvas.h"

#include "render/graphics/engine.h"
#include "tests/support/null_canvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <thread>

namespace {

class TFakeFont : public TLumoraFontObject {
 public:
  explicit TFakeFont(std::string Key) : Key(std::move(Key)) {}
  std::string Key;
};

class TFakeImage : public TLumoraImage {
 public:
  TFakeImage(int W, int H) : W(W), H(H) {}
  int W, H;
};

class TFakeSurface : public TLumoraSurface {
 public:
  TFakeSurface(int W, int H, bool WithBits) : Pixels(WithBits ? static_cast<size_t>(W) * H * 4 : 0) {
    Width_ = W;
    Height_ = H;
    Stride_ = W * 4;
  }
  uint8_t* Bits() override { return Pixels.empty() ? nullptr : Pixels.data(); }
  bool PresentToDC(TLumoraDeviceContext, int32_t, int32_t, int32_t, int32_t, bool) override { return true; }
  std::vector<uint8_t> Pixels;
};

// Records what the abstract canvas asks of its back end.
class TRecordingCanvas : public TNullCanvas {
 public:
  ~TRecordingCanvas() override { ReleaseSharedFonts(); }
  int Measures = 0, FontsCreated = 0, FontsFreed = 0, ImageDraws = 0, Captures = 0, ImagesFreed = 0;
  std::vector<std::string> Calls;
  std::vector<TLumoraPosition> Draws;
  bool SurfaceHasBits = true;
  // The captured pixels ReadCapturedPixels hands out.
  int32_t CapW = 0, CapH = 0;
  std::vector<uint8_t> Cap;
  int BuffersOut = 0;

  float MeasureText(std::string_view Text, TLumoraFontHandle) override {
    ++Measures;
    return static_cast<float>(Text.size()) * 7;
  }
  void FreeFont(TLumoraFontHandle Font) override {
    ++FontsFreed;
    if (FreedCounter) ++*FreedCounter;
    delete Font;
  }
  std::unique_ptr<TLumoraSurface> CreateSurface(int32_t W, int32_t H) override {
    return std::make_unique<TFakeSurface>(W, H, SurfaceHasBits);
  }
  bool ReadCapturedPixels(uint8_t*& Buffer, int32_t& W, int32_t& H, int32_t& Stride) override {
    if (Cap.empty()) return TLumoraCanvas::ReadCapturedPixels(Buffer, W, H, Stride);
    Buffer = new uint8_t[Cap.size()];
    std::memcpy(Buffer, Cap.data(), Cap.size());
    W = CapW;
    H = CapH;
    Stride = CapW * 4;
    ++BuffersOut;
    return true;
  }
  void FreePixelBuffer(uint8_t* Buffer) override {
    if (Buffer) --BuffersOut;
    delete[] Buffer;
  }
  void SaveState() override { Calls.push_back("Save"); }
  void RestoreState() override { Calls.push_back("Restore"); }
  void FillRoundRect(float X, float Y, float W, float H, const TLumoraBorderRadii& R,
                     const TLumoraWebColor&) override {
    Calls.push_back("FillRoundRect " + std::to_string(static_cast<int>(R.BottomLeftY)));
    Draws.push_back({X, Y, W, H});
  }
  void FillLinearGradient(float X, float Y, float W, float H, const TLumoraBorderRadii&,
                          const TLumoraLinearGradientLayer*) override {
    Calls.push_back("FillLinearGradient");
    Draws.push_back({X, Y, W, H});
  }
  TLumoraFontHandle CreateFont(const TLumoraFontDescription& Desc, TLumoraFontMetrics& Metrics) override {
    ++FontsCreated;
    if (Desc.Family == "fail") return nullptr;
    Metrics.FontSize = Desc.Size;
    Metrics.Valid = true;
    return new TFakeFont(Desc.Family);
  }
  void DrawText(std::string_view Text, TLumoraFontHandle, const TLumoraWebColor&, float X, float Y, float W,
                float H) override {
    Calls.push_back("DrawText " + std::string(Text));
    Draws.push_back({X, Y, W, H});
  }
  TLumoraImageHandle CreateImageFromRGBA(int32_t W, int32_t H, const uint8_t*, int32_t) override {
    return new TFakeImage(W, H);
  }
  void FreeImage(TLumoraImageHandle Image) override {
    ++ImagesFreed;
    delete Image;
  }
  void DrawImage(TLumoraImageHandle, float X, float Y, float W, float H) override {
    ++ImageDraws;
    Draws.push_back({X, Y, W, H});
  }
  bool BeginImageCapture(int32_t W, int32_t H) override {
    ++Captures;
    CaptureW = W;
    CaptureH = H;
    Calls.push_back("BeginImageCapture");
    return true;
  }
  TLumoraImageHandle EndImageCapture() override {
    Calls.push_back("EndImageCapture " + std::to_string(ImageDraws));
    return new TFakeImage(CaptureW, CaptureH);
  }
  void ConcatTransform(float M11, float, float, float M22, float, float) override {
    Calls.push_back("Concat " + std::to_string(M11) + " " + std::to_string(M22));
  }
  void ClipToPath(uint8_t Rule) override { Calls.push_back("ClipToPath " + std::to_string(Rule)); }

  int32_t CaptureW = 0, CaptureH = 0;
  int* FreedCounter = nullptr;
};

}  // namespace

TEST(TLumoraCanvas, TextWidthCacheIsBoundedAndStaysCorrect) {
  TRecordingCanvas c;
  TLumoraFontMetrics m;
  TLumoraFontDescription d;
  d.Family = "A";
  d.Size = 10;
  TLumoraFontHandle f = c.CreateFont(d, m);
  for (int i = 0; i < 4096; ++i)
    EXPECT_EQ(c.CachedTextWidth(f, std::to_string(i) + "x"), (std::to_string(i).size() + 1) * 7.0f);
  EXPECT_EQ(c.TextWidthCacheSize(f), 4096u);
  EXPECT_EQ(c.Measures, 4096);
  EXPECT_EQ(c.CachedTextWidth(f, "0x"), 14);  // cached: no new measure
  EXPECT_EQ(c.Measures, 4096);
  EXPECT_EQ(c.CachedTextWidth(f, "new text"), 56);  // the 4097th string clears the cache first
  EXPECT_EQ(c.TextWidthCacheSize(f), 1u);
  EXPECT_EQ(c.CachedTextWidth(f, "0x"), 14);  // measured again, still right
  EXPECT_EQ(c.Measures, 4098);
  c.DeleteFont(f);
  EXPECT_EQ(c.TextWidthCacheSize(f), 0u);
  EXPECT_EQ(c.FontsFreed, 1);
}

// The table's two bounds, entries and text bytes: the text that would pass either clears it first, a text
// longer than all the bytes is never stored, and every width found is the one stored for that text.
TEST(TLumoraTextWidthCache, BothBoundsClearItAndWidthsStayRight) {
  TLumoraTextWidthCache c;
  const std::string big(TLumoraTextWidthCache::kMaxTextBytes / 4, 'b');
  const struct {
    std::string Text;
    size_t SizeAfter;  // entries once it is added
  } cases[] = {
      {"a", 1},
      {"b", 2},
      {big + "1", 3},
      {big + "2", 4},
      {big + "3", 5},
      {big + "4", 1},  // the fourth big text passes the byte bound: the table is cleared first
      {std::string(TLumoraTextWidthCache::kMaxTextBytes + 1, 'x'), 1},  // too long: not stored
  };
  float width = 1;
  for (const auto& item : cases) {
    SCOPED_TRACE(item.Text.size());
    EXPECT_FALSE(c.Find(item.Text));
    c.Add(item.Text, width);
    EXPECT_EQ(c.Size(), item.SizeAfter);
    if (item.Text.size() <= TLumoraTextWidthCache::kMaxTextBytes) {
      EXPECT_EQ(c.Find(item.Text), width);
    }
    width += 1;
  }
  EXPECT_FALSE(c.Find("a"));
  // Many short texts through every growth of the slots: each keeps its own width.
  TLumoraTextWidthCache d;
  for (int i = 0; i < static_cast<int>(TLumoraTextWidthCache::kMaxEntries); ++i)
    d.Add(std::to_string(i), static_cast<float>(i));
  for (int i = 0; i < static_cast<int>(TLumoraTextWidthCache::kMaxEntries); ++i)
    ASSERT_EQ(d.Find(std::to_string(i)), static_cast<float>(i)) << i;
  EXPECT_FALSE(d.Find("-1"));
}

TEST(TLumoraCanvas, SharedFontsIgnoreDecorationAndAreReleased) {
  int freed = 0;
  {
    TRecordingCanvas c;
    c.FreedCounter = &freed;
    TLumoraFontDescription a;
    a.Family = "Sans";
    a.Size = 12;
    TLumoraFontDescription b = a;
    b.DecorationLine = 1;
    b.DecorationColor = TLumoraWebColor::Create(255, 0, 0);
    TLumoraFontMetrics ma, mb;
    TLumoraFontHandle fa = c.GetSharedFont(a, ma), fb = c.GetSharedFont(b, mb);
    EXPECT_EQ(fa, fb);
    EXPECT_EQ(c.FontsCreated, 1);
    EXPECT_TRUE(mb.Valid);
    EXPECT_EQ(mb.FontSize, 12);
    a.Size = 13;
    EXPECT_NE(c.GetSharedFont(a, ma), fa);
    TLumoraFontDescription bad;
    bad.Family = "fail";
    EXPECT_EQ(c.GetSharedFont(bad, ma), nullptr);
    EXPECT_FALSE(ma.Valid);
    EXPECT_EQ(c.GetSharedFont(bad, ma), nullptr);
    EXPECT_EQ(c.FontsCreated, 4);  // failures are not cached
    EXPECT_EQ(freed, 0);
  }
  EXPECT_EQ(freed, 2);
}

// The font pool: holders of one request share one font, counted; a font no holder keeps is handed out
// again, and past the bound the least recently released idle font is freed, never a held one.
TEST(TLumoraCanvas, PooledFontsAreSharedCountedAndBounded) {
  int freed = 0;
  {
    TRecordingCanvas c;
    c.FreedCounter = &freed;
    auto desc = [](float Size, uint32_t Decoration) {
      TLumoraFontDescription d;
      d.Family = "Sans";
      d.Size = Size;
      d.DecorationLine = Decoration;
      return d;
    };
    TLumoraFontMetrics m;
    TLumoraFontHandle a = c.AcquireFont(desc(10, 0), m), b = c.AcquireFont(desc(10, 0), m);
    EXPECT_EQ(a, b);
    EXPECT_EQ(m.FontSize, 10);
    // The back end keeps the decoration in the font: another decoration is another font.
    TLumoraFontHandle u = c.AcquireFont(desc(10, 1), m);
    EXPECT_NE(u, a);
    EXPECT_EQ(c.FontsCreated, 2);
    c.ReleaseFont(a);
    EXPECT_EQ(c.IdleFontCount(), 0u);  // the second holder keeps it
    c.ReleaseFont(b);
    c.ReleaseFont(u);
    EXPECT_EQ(c.IdleFontCount(), 2u);
    EXPECT_EQ(freed, 0);
    EXPECT_EQ(c.AcquireFont(desc(10, 0), m), a);  // idle, handed out again: held from here on
    EXPECT_EQ(c.FontsCreated, 2);

    const int extra = static_cast<int>(TLumoraCanvas::kMaxIdleFonts) + 10;
    for (int i = 0; i < extra; ++i) c.ReleaseFont(c.AcquireFont(desc(100.0f + i, 0), m));
    EXPECT_EQ(c.IdleFontCount(), TLumoraCanvas::kMaxIdleFonts);
    EXPECT_EQ(freed, 11);  // the underlined font, then the ten oldest of the loop
    EXPECT_EQ(c.AcquireFont(desc(10, 0), m), a);
    const int created = c.FontsCreated;
    c.AcquireFont(desc(100.0f + extra - 1, 0), m);  // the newest idle font: still pooled
    EXPECT_EQ(c.FontsCreated, created);
    c.AcquireFont(desc(100, 0), m);  // the oldest: freed, made again
    EXPECT_EQ(c.FontsCreated, created + 1);

    // Failures are not pooled; a font the pool did not make is deleted on release.
    TLumoraFontDescription bad = desc(10, 0);
    bad.Family = "fail";
    EXPECT_EQ(c.AcquireFont(bad, m), nullptr);
    TLumoraFontHandle own = c.CreateFont(desc(10, 0), m);
    c.ReleaseFont(own);
    EXPECT_EQ(freed, 12);
    EXPECT_EQ(c.PooledFontCount(), TLumoraCanvas::kMaxIdleFonts + 2);  // two held, one made again
  }
  EXPECT_EQ(freed, 12 + static_cast<int>(TLumoraCanvas::kMaxIdleFonts) + 2);  // the canvas frees the rest
}

// A font made before the set of installed families changed is not handed out again: the same request may
// resolve to another family now.
TEST(TLumoraCanvas, PooledAndSharedFontsFollowTheFontSet) {
  class TGenerationCanvas : public TRecordingCanvas {
   public:
    int32_t FontSetGeneration() const override { return Generation; }
    int32_t Generation = 0;
  } c;
  TLumoraFontDescription d;
  d.Family = "Sans";
  d.Size = 12;
  TLumoraFontMetrics m;
  TLumoraFontHandle before = c.AcquireFont(d, m);
  c.ReleaseFont(before);
  TLumoraFontHandle sharedBefore = c.GetSharedFont(d, m);
  EXPECT_EQ(c.GetSharedFont(d, m), sharedBefore);
  EXPECT_EQ(c.FontsCreated, 2);
  c.Generation = 1;
  EXPECT_NE(c.AcquireFont(d, m), before);
  EXPECT_NE(c.GetSharedFont(d, m), sharedBefore);
  EXPECT_EQ(c.FontsCreated, 4);
}

TEST(TLumoraCanvas, CreateSurfaceCheckedLimits) {
  TRecordingCanvas c;
  EXPECT_NE(c.CreateSurfaceChecked(8192, 8192), nullptr);
  EXPECT_EQ(c.CreateSurfaceChecked(8192, 8193), nullptr);
  EXPECT_EQ(c.CreateSurfaceChecked(0, 10), nullptr);
  EXPECT_EQ(c.CreateSurfaceChecked(-5, 10), nullptr);
  EXPECT_EQ(c.CreateSurfaceChecked(1 << 30, 1 << 30), nullptr);  // the product is taken in 64 bits
  c.SurfaceHasBits = false;
  EXPECT_EQ(c.CreateSurfaceChecked(10, 10), nullptr);
}

TEST(TLumoraCanvas, TilingBuildsABigTileForManySmallOnes) {
  TRecordingCanvas c;
  TFakeImage img(1, 1);
  c.DrawImageTiled(&img, 0, 0, 1, 1, 0, 0, 1000, 1000);
  EXPECT_EQ(c.Captures, 1);
  EXPECT_EQ(c.CaptureW, 256);
  EXPECT_EQ(c.CaptureH, 256);
  EXPECT_EQ(c.ImageDraws, 65536 + 16);  // the big tile's copies, then 4 × 4 big tiles
  EXPECT_EQ(c.ImagesFreed, 1);
  EXPECT_EQ(c.Draws.back().Width, 256);
  EXPECT_EQ(c.Draws.back().X, 768);
}

TEST(TLumoraCanvas, TilesAlignToTheOrigin) {
  struct TCase {
    float OriginX, AreaX, AreaW, Tile;
    float FirstX;
    int Count;
  } cases[] = {
      {0, 0, 100, 25, 0, 4},
      {10, 0, 100, 25, -15, 5},  // (0 - 10) / 25 = -0.4 → fraction 0.6 → start at -15
      {0, 30, 40, 25, 25, 2},    // starts on the tile boundary before the area
      {0, 0, 0, 25, 0, 0},       // an empty area draws nothing
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.OriginX);
    TRecordingCanvas c;
    TFakeImage img(1, 1);
    c.DrawImageTiled(&img, t.OriginX, 0, t.Tile, 10, t.AreaX, 0, t.AreaW, 10);
    EXPECT_EQ(c.ImageDraws, t.Count);
    if (t.Count) {
      EXPECT_FLOAT_EQ(c.Draws.front().X, t.FirstX);
    }
  }
  TRecordingCanvas c;
  c.DrawImageTiled(nullptr, 0, 0, 1, 1, 0, 0, 10, 10);
  EXPECT_EQ(c.ImageDraws, 0);
}

TEST(TLumoraCanvas, SavesBmpBytesExactly) {
  TRecordingCanvas c;
  c.CapW = 1;
  c.CapH = 2;
  c.Cap = {1, 2, 3, 4, 5, 6, 7, 8};  // top row, then bottom row
  std::ostringstream out;
  c.SaveCaptureBmp(out);
  const std::string b = out.str();
  ASSERT_EQ(b.size(), 62u);
  const unsigned char want[62] = {'B', 'M', 62, 0, 0, 0, 0, 0,  0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0,
                                  0,   2,   0,  0, 0, 1, 0, 32, 0, 0, 0,  0, 0, 8, 0,  0, 0, 0, 0, 0, 0,
                                  0,   0,   0,  0, 0, 0, 0, 0,  0, 0, 0,  0, 5, 6, 7,  8, 1, 2, 3, 4};
  EXPECT_EQ(std::memcmp(b.data(), want, 62), 0);
  EXPECT_EQ(c.BuffersOut, 0);
  TRecordingCanvas empty;
  std::ostringstream none;
  empty.SaveCaptureBmp(none);
  EXPECT_TRUE(none.str().empty());
}

TEST(TLumoraCanvas, FillPathGradientBracketsTheFill) {
  TRecordingCanvas c;
  TLumoraLinearGradientLayer g;
  c.FillPathLinearGradient(&g, 1);
  EXPECT_EQ(c.Calls, (std::vector<std::string>{"Save", "ClipToPath 1", "FillLinearGradient", "Restore"}));
  EXPECT_EQ(c.Draws.back().X, -1000000);
  c.Calls.clear();
  g.HasTransform = true;
  g.Transform = MatrixScale(100, 50);
  c.FillPathLinearGradient(&g, 0);
  EXPECT_EQ(c.Calls, (std::vector<std::string>{"Save", "ClipToPath 0", "Concat 100.000000 50.000000",
                                               "FillLinearGradient", "Restore"}));
  EXPECT_EQ(c.Draws.back().X, -1);
  EXPECT_EQ(c.Draws.back().Width, 3);
}

TEST(TLumoraCanvas, DefaultsAndHelpers) {
  TRecordingCanvas c;
  c.SetDashPattern({3, 1}, 2);
  EXPECT_EQ(c.DashArray(), (std::vector<float>{3, 1}));
  c.ClearDashPattern();
  EXPECT_TRUE(c.DashArray().empty());
  EXPECT_EQ(c.DashOffset(), 0);
  c.FillRoundRectUniform(1, 2, 3, 4, 9, TLumoraWebColor::Black());
  EXPECT_EQ(c.Calls.back(), "FillRoundRect 9");
  TLumoraFontMetrics m;
  m.Ascent = 10;
  m.Height = 14;
  c.DrawTextBaseline("x", nullptr, m, TLumoraWebColor::Black(), 5, 30);
  EXPECT_EQ(c.Draws.back().Y, 20);
  EXPECT_EQ(c.Draws.back().Width, 1000000);
  EXPECT_EQ(c.Draws.back().Height, 14);
  TLumoraTextEnds ends{1};
  EXPECT_FALSE(c.GetTextEnds("abc", nullptr, 10, false, ends));
  EXPECT_TRUE(ends.empty());
  EXPECT_THROW(c.LoadImageFromFile("/nonexistent/file.png"), std::ios_base::failure);
}

TEST(GetThreadCanvas, OnePerThread) {
  TLumoraCanvas* a = GetThreadCanvas();
  EXPECT_EQ(a, GetThreadCanvas());
  TLumoraCanvas* b = nullptr;
  int32_t idB = 0;
  std::thread t([&] {
    b = GetThreadCanvas();
    idB = b->CanvasId();
  });
  t.join();
  EXPECT_NE(a, b);
  EXPECT_NE(a->CanvasId(), idB);
  EXPECT_GT(a->CanvasId(), 0);
}

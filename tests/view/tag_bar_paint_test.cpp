// The tag bar core painting with the real canvas into a cairo image, fonts pinned: the default family finds
// its installed stand-in and the pills show their colours.
#include "render/graphics/engine.h"
#include "render/view/tag_bar_base.h"
#include "render/view/tag_bar_colors.h"
#include "tests/support/test_fonts.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct TCairoImage {
  explicit TCairoImage(int W, int H)
      : Surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H)), Context(cairo_create(Surface)) {}
  ~TCairoImage() {
    cairo_destroy(Context);
    cairo_surface_destroy(Surface);
  }
  // Straight red, green, blue of an opaque pixel.
  std::string Rgb(int X, int Y) {
    cairo_surface_flush(Surface);
    const unsigned char* row =
        cairo_image_surface_get_data(Surface) + Y * cairo_image_surface_get_stride(Surface);
    const unsigned char* p = row + 4 * X;
    return std::to_string(p[2]) + "," + std::to_string(p[1]) + "," + std::to_string(p[0]);
  }
  cairo_surface_t* Surface;
  cairo_t* Context;
};

}  // namespace

TEST(TagBarPaint, RealFontPillsAndColours) {
  if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError();
  std::unique_ptr<TLumoraCanvas> canvas = CreateDefaultCanvas();
  TLumoraTagBarCore bar(canvas.get());
  int32_t height = 36;
  bar.Hooks.ClientWidth = [] { return 400; };
  bar.Hooks.ClientHeight = [&] { return height; };
  bar.Hooks.SetClientHeight = [&](int32_t H) { height = H; };
  const TLumoraWebColor blue = TLumoraWebColor::Create(33, 150, 243),
                        red = TLumoraWebColor::Create(244, 67, 54);
  bar.AddTag("web", blue);
  bar.AddTag("db", red);
  bar.SetTagChecked(2, true);
  // 13 px of the pinned sans face: a line of about 15 px, rows of 26.
  ASSERT_NE(bar.Font(), nullptr);
  EXPECT_NEAR(bar.RowHeight(), 26, 2);
  EXPECT_EQ(height, bar.AutoHeightValue());

  TCairoImage image(400, height);
  bar.Paint(image.Context);
  const TLumoraTagPillLayout& web = bar.Layouts().at(0);
  const TLumoraTagPillLayout& db = bar.Layouts().at(1);
  ASSERT_GT(web.Metrics.TextWidth, 10);
  // Unchecked: the background inside the ring; checked: the tag colour. Probe just inside the left end,
  // beside the text.
  const int y = static_cast<int>(web.Y + 3);
  EXPECT_EQ(image.Rgb(static_cast<int>(web.X + web.Metrics.Width / 2), y), "255,255,255");
  EXPECT_EQ(image.Rgb(static_cast<int>(db.X + db.Metrics.Width / 2), y), "244,67,54");
  // Outside the pills: the background; the far right edge of the client area too.
  EXPECT_EQ(image.Rgb(399, 1), "255,255,255");
  // The text of the checked pill is white on red: some pixel in its text box is bright.
  bool white = false;
  for (int x = static_cast<int>(db.X + db.Metrics.TextX); x < db.X + db.Metrics.TextX + db.Metrics.TextWidth;
       ++x)
    for (int yy = static_cast<int>(db.Y + 5); yy < db.Y + db.Metrics.Height - 5; ++yy)
      if (image.Rgb(x, yy) == "255,255,255") white = true;
  EXPECT_TRUE(white);
}

TEST(TagBarPaint, NamesAreTextNotMarkup) {
  if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError();
  std::unique_ptr<TLumoraCanvas> canvas = CreateDefaultCanvas();
  TLumoraTagBarCore bar(canvas.get());
  bar.AddTag("<b>x</b> &amp;", TLumoraWebColor::Create(33, 150, 243));
  bar.AddTag("x &", TLumoraWebColor::Create(33, 150, 243));
  uint8_t part = 0;
  bar.HitTest(-1, -1, part);
  ASSERT_EQ(bar.Layouts().size(), 2u);
  // Every character of the name takes room: a markup reading would leave "x &".
  EXPECT_GT(bar.Layouts()[0].Metrics.TextWidth, 3 * bar.Layouts()[1].Metrics.TextWidth);
}

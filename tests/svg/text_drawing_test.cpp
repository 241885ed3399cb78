// SVG text drawn on the real canvas: glyphs at their exact, unrounded positions, and font sizes beyond what
// the font engine takes.
#include "tests/support/image_compare.h"
#include "tests/svg/svg_pictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The alpha-weighted centre, in x, of each run of inked columns of the picture (each glyph of a text whose
// glyphs stand apart).
std::vector<double> GlyphCentres(const TTestImage& Image) {
  std::vector<double> centres;
  double mass = 0, moment = 0;
  for (int x = 0; x < Image.Width; ++x) {
    double column = 0;
    for (int y = 0; y < Image.Height; ++y)
      column += Image.Rgba[(static_cast<size_t>(y) * Image.Width + x) * 4 + 3];
    if (column > 0) {
      mass += column;
      moment += column * (x + 0.5);
    } else if (mass > 0) {
      centres.push_back(moment / mass);
      mass = moment = 0;
    }
  }
  if (mass > 0) centres.push_back(moment / mass);
  return centres;
}

}  // namespace

// A text moved by a quarter pixel moves every glyph by a quarter pixel: glyphs are neither snapped to whole
// pixels nor to positions rounded from the ones measured. (The rasteriser's own sampling of the edges moves
// a centre by a few hundredths of a pixel; a snapped glyph would be off by a quarter or more.)
TEST(SvgTextDrawing, QuarterPixelMovesMoveEveryGlyph) {
  std::vector<double> first;
  for (int step = 0; step <= 8; ++step) {
    SCOPED_TRACE(step);
    const std::string x = std::to_string(10 + 0.25 * step);
    TTestImage image;
    ASSERT_TRUE(
        DrawSvgPicture("<svg xmlns='http://www.w3.org/2000/svg' width='200' height='40'><text x='" + x +
                           "' y='30' font-family='DejaVu Sans' font-size='24'>l i l l i l</text></svg>",
                       200, 40, image));
    const std::vector<double> centres = GlyphCentres(image);
    ASSERT_EQ(centres.size(), 6u);
    if (step == 0) {
      first = centres;
      continue;
    }
    for (size_t g = 0; g < centres.size(); ++g) EXPECT_NEAR(centres[g] - first[g], 0.25 * step, 0.07) << g;
  }
}

// A font size beyond what the font engine takes is drawn at the largest it takes, without a word from the
// libraries, and the drawing goes on; text whose size on the device exceeds it (a large text under a scale)
// is skipped alone, reported once.
TEST(SvgTextDrawing, HugeFontSizes) {
  const std::string after = "<rect x='50' y='50' width='10' height='10' fill='#00ff00'/>";
  struct {
    std::string Body;
    bool Reported;
  } cases[] = {
      {"<text x='0' y='60' font-size='3000000'>A</text>", false},
      {"<text x='0' y='60' font-size='3e6' stroke='red'>A</text>", false},
      {"<g transform='scale(10)'><text x='0' y='6' font-size='10000'>A</text><text font-size='7000' "
       "stroke='red'>B</text></g>",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Body);
    TTestImage image;
    testing::internal::CaptureStderr();
    const bool drawn = DrawSvgPicture(
        "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'>" + c.Body + after + "</svg>", 64, 64,
        image);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(drawn);
    const uint8_t* p = &image.Rgba[(55 * 64 + 55) * 4];
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{0, 255, 0, 255}));
    if (!c.Reported) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find("a text skipped"), std::string::npos) << err;
      EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line
    }
  }
}

// The tag bar's colour rules.
#include "render/view/tag_bar_colors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// std::to_string promotes the byte channels to int, so 33 prints as "33" and not as a character.
// Comparing whole strings makes a failed check show all four channels of both colours.
std::string RgbaText(const TLumoraWebColor& C) {
  return std::to_string(C.R) + "," + std::to_string(C.G) + "," + std::to_string(C.B) + "," +
         std::to_string(C.A);
}

TLumoraWebColor Rgb(uint8_t R, uint8_t G, uint8_t B, uint8_t A = 255) {
  return TLumoraWebColor::Create(R, G, B, A);
}

}  // namespace

TEST(TagBarColors, IsDarkColorThreshold) {
  struct {
    TLumoraWebColor Color;
    bool Dark;
    // Goes into SCOPED_TRACE, so a failed row is reported by its reason.
    const char* Why;
  } cases[] = {
      {Rgb(0, 0, 0, 0), false, "fully transparent black is never dark"},
      {Rgb(0, 0, 0), true, "opaque black"},
      {Rgb(128, 128, 128), true, "luminance 0.2159, just below 0.22"},
      {Rgb(130, 130, 130), false, "luminance 0.2232, just above 0.22"},
      {Rgb(255, 255, 255), false, "white"},
      {Rgb(30, 30, 30, 1), true, "any alpha but 0 counts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    EXPECT_EQ(IsDarkColor(c.Color), c.Dark);
  }
  // Pins the two greys that bracket the 0.22 threshold. The 1e-4 tolerance is far smaller than
  // their distance from it, about 0.004 and 0.003.
  EXPECT_NEAR(TagLuminance(Rgb(128, 128, 128)), 0.2159, 1e-4);
  EXPECT_NEAR(TagLuminance(Rgb(130, 130, 130)), 0.2232, 1e-4);
}

TEST(TagBarColors, PillTextColorOverThePalette) {
  for (const TLumoraWebColor& c : DefaultTagPalette()) {
    SCOPED_TRACE(RgbaText(c));
    // Staying under 0.5 goes with the white text expected below, which must not depend on the
    // background when the pill is filled.
    EXPECT_LT(TagLuminance(c), 0.5f);
    EXPECT_EQ(RgbaText(PillTextColor(c, /*Filled=*/true, /*DarkBackground=*/false)), "255,255,255,255");
    EXPECT_EQ(RgbaText(PillTextColor(c, /*Filled=*/true, /*DarkBackground=*/true)), "255,255,255,255");
  }
  // The brightest palette colour is the orange.
  EXPECT_NEAR(TagLuminance(Rgb(255, 152, 0)), 0.4372, 1e-4);
  // A yellow has luminance 0.81: dark text on it.
  EXPECT_EQ(RgbaText(PillTextColor(Rgb(255, 235, 59), true, false)), "30,30,30,255");
  // Not filled: a deep tone on light, a pale one on dark, of the tag's hue and at most 70 % saturation.
  float h = 0, s = 0, l = 0;
  // This blue has saturation of about 90 %, so the 70 % cap applies, while its hue of about 206.6
  // must survive.
  const TLumoraWebColor deep = PillTextColor(Rgb(33, 150, 243), false, false);
  TagRgbToHsl(deep.R, deep.G, deep.B, h, s, l);
  EXPECT_NEAR(l, 25, 0.5);
  EXPECT_NEAR(s, 70, 1);
  EXPECT_NEAR(h, 207, 1);
  const TLumoraWebColor pale = PillTextColor(Rgb(33, 150, 243), false, true);
  TagRgbToHsl(pale.R, pale.G, pale.B, h, s, l);
  EXPECT_NEAR(l, 85, 0.5);
}

TEST(TagBarColors, FillTonesKeepTheHue) {
  // A grey has no saturation to keep: the fills are greys of the given lightness.
  EXPECT_EQ(RgbaText(NormalFillColor(Rgb(100, 100, 100), false)), "235,235,235,255");  // 92 %
  EXPECT_EQ(RgbaText(NormalFillColor(Rgb(100, 100, 100), true)), "56,56,56,255");      // 22 %
  struct {
    TLumoraWebColor (*Fn)(const TLumoraWebColor&, bool);
    bool Dark;
    // The red's saturation of 90 exceeds each cap in the table, so the result is expected at the
    // cap itself and not merely below it.
    float MaxSaturation, Lightness;
  } tones[] = {
      {NormalFillColor, false, 45, 92},   {NormalFillColor, true, 45, 22},   {HoverFillColor, false, 55, 85},
      {HoverFillColor, true, 55, 28},     {PressedFillColor, false, 60, 75}, {PressedFillColor, true, 60, 36},
      {DisabledFillColor, false, 10, 90}, {DisabledFillColor, true, 10, 24},
  };
  const TLumoraWebColor red = Rgb(244, 67, 54);  // hue 4.4, saturation 90
  for (const auto& t : tones) {
    // Lightness differs in all eight rows, so it is enough to identify the failing one.
    SCOPED_TRACE(std::to_string(t.Lightness));
    const TLumoraWebColor c = t.Fn(red, t.Dark);
    float h = 0, s = 0, l = 0;
    TagRgbToHsl(c.R, c.G, c.B, h, s, l);
    EXPECT_EQ(c.A, 255);
    EXPECT_NEAR(l, t.Lightness, 0.6);
    // Rounding to bytes is coarse near white: at saturation 45 and lightness 92 the channels span
    // about 18 steps, so one step shifts saturation by about 2.5.
    EXPECT_NEAR(s, t.MaxSaturation, 2.5);
    // At saturation 10 and lightness 90 the span is about 5 steps, and one step can turn the hue
    // by some 12 degrees.
    if (t.MaxSaturation >= 45) {  // at 10 % the byte channels hardly carry a hue
      EXPECT_NEAR(h, 4.4, 2);
    }
  }
}

TEST(TagBarColors, HslToColorStaysInRange) {
  // Converting NaN or an out-of-range float to an integer is undefined in C++, so such values have
  // to be dealt with before the channels become bytes.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float hues[] = {-720, -1, 0, 59.5f, 180, 359.9f, 360, 1000, nan, inf};
  const float levels[] = {-50, 0, 0.1f, 50, 99.9f, 100, 150, nan, -inf};
  for (float h : hues)
    for (float s : levels)
      for (float l : levels) {
        const TLumoraWebColor c = TagHslToColor(h, s, l, 77);
        EXPECT_EQ(c.A, 77);
        // The channels are bytes, so range is given; check the extremes land where they must.
        if (l == 100) {
          // Full lightness must give white whatever the hue and saturation, even when those are
          // NaN or infinite.
          EXPECT_EQ(RgbaText(c), "255,255,255,77");
        }
        // Takes in -50 and -inf as well as 0. NaN fails both comparisons, so for a NaN lightness
        // only the alpha is checked.
        if (l <= 0) {
          EXPECT_EQ(RgbaText(c), "0,0,0,77");
        }
      }
  EXPECT_EQ(RgbaText(TagHslToColor(0, 100, 50, 255)), "255,0,0,255");
  EXPECT_EQ(RgbaText(TagHslToColor(120, 100, 25, 255)), "0,128,0,255");  // 127.5 rounds half to even: 128
  EXPECT_EQ(RgbaText(TagHslToColor(240, 100, 50, 255)), "0,0,255,255");
}

TEST(TagBarColors, BordersMutedAndScrollGreys) {
  EXPECT_EQ(RgbaText(PillBorderColor(Rgb(1, 2, 3))), "1,2,3,200");
  EXPECT_EQ(RgbaText(CheckedBorderColor(Rgb(1, 2, 3))), "1,2,3,80");
  // Alpha is replaced, not scaled: 9 becomes 10.
  EXPECT_EQ(RgbaText(TagWithAlpha(Rgb(1, 2, 3, 9), 10)), "1,2,3,10");
  EXPECT_EQ(RgbaText(MutedContrastColor(Rgb(255, 255, 255))), "128,128,128,255");  // half-way to black
  EXPECT_EQ(RgbaText(MutedContrastColor(Rgb(0, 0, 0))), "128,128,128,255");        // half-way to white
  // Each channel moves half-way to 255: (20 + 255) / 2 = 137.5, rounded to 138.
  EXPECT_EQ(RgbaText(MutedContrastColor(Rgb(20, 40, 60))), "138,148,158,255");
  EXPECT_EQ(RgbaText(ScrollArrowColor(Rgb(255, 255, 255))), "128,128,128,160");
  EXPECT_EQ(RgbaText(ScrollButtonColor(Rgb(255, 255, 255))), "128,128,128,24");
  // Half-way to white from 32 would be about 144, so 208 pins a stronger contrast on dark. Arrow
  // and button share the grey and differ only in alpha.
  EXPECT_EQ(RgbaText(ScrollArrowColor(Rgb(32, 32, 32))), "208,208,208,160");
  EXPECT_EQ(RgbaText(ScrollButtonColor(Rgb(32, 32, 32))), "208,208,208,24");
  EXPECT_EQ(RgbaText(TagMixColor(Rgb(0, 0, 0), Rgb(200, 100, 50), 0.5f)), "100,50,25,255");
}

TEST(TagBarColors, DefaultPaletteIsAFreshArrayEachTime) {
  TLumoraTagPaletteArray a = DefaultTagPalette();
  // ASSERT ends the test here on a wrong size, before a[0] and a[7] could index past the end.
  ASSERT_EQ(a.size(), 8u);
  EXPECT_EQ(RgbaText(a[0]), "33,150,243,255");
  EXPECT_EQ(RgbaText(a[7]), "96,125,139,255");
  // Overwriting an element and then clearing the array would expose shared elements or a shared
  // size in the next call.
  a[0] = Rgb(1, 1, 1);
  a.clear();
  EXPECT_EQ(RgbaText(DefaultTagPalette()[0]), "33,150,243,255");
}

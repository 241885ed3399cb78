// Tests for the web colour: parsing, names, hexadecimal, mixing, HSL and luminance.
#include "render/graphics/web_color.h"

#include "tests/support/net_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

// Takes int so that the tables need no casts. Values must lie in 0 to 255, as the cast wraps: 256
// would become 0.
TLumoraWebColor C(int R, int G, int B, int A = 255) {
  return TLumoraWebColor::Create(static_cast<uint8_t>(R), static_cast<uint8_t>(G), static_cast<uint8_t>(B),
                                 static_cast<uint8_t>(A));
}

// The IsCurrentColor marker is compared on its own, because TLumoraWebColor::Equals treats the
// current colour and black as the same and would hide a lost marker.
void ExpectColor(const TLumoraWebColor& Actual, const TLumoraWebColor& Expected) {
  EXPECT_EQ(Actual.R, Expected.R);
  EXPECT_EQ(Actual.G, Expected.G);
  EXPECT_EQ(Actual.B, Expected.B);
  EXPECT_EQ(Actual.A, Expected.A);
  EXPECT_EQ(Actual.IsCurrentColor, Expected.IsCurrentColor);
}

}  // namespace

// Three or four digits are doubled, so "a" becomes 0xAA = 170, and the fourth or eighth digit
// completes the alpha. "12 34 56" has eight characters, a valid length, and fails on its spaces.
TEST(TLumoraWebColor, ParsesHexForms) {
  struct TCase {
    const char* Text;
    bool Ok;
    TLumoraWebColor Want;
  } cases[] = {
      {"#abc", true, C(170, 187, 204)},
      {"abc", true, C(170, 187, 204)},  // the "#" is optional
      {"#abcd", true, C(170, 187, 204, 221)},
      {"#11223380", true, C(0x11, 0x22, 0x33, 128)},
      {"#A0b0C0", true, C(0xA0, 0xB0, 0xC0)},
      {"#12345", false, {}},
      {"#", false, {}},
      {"", false, {}},
      {"#ggg", false, {}},
      {"12 34 56", false, {}},
      {"##abc", false, {}},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Text);
    TLumoraWebColor c = C(1, 2, 3, 4);
    EXPECT_EQ(TryParseHexColor(t.Text, c), t.Ok);
    ExpectColor(c, t.Ok ? t.Want : C(1, 2, 3, 4));  // a failure leaves the colour alone
  }
}

// Surrounding white space is trimmed, form feed included, and names match in either case. The two
// kinds of failure differ: blank text keeps the colour passed in, while an unknown word returns
// false and still overwrites it with transparent black.
TEST(TLumoraWebColor, ParsesWebColorText) {
  TLumoraWebColor c;
  EXPECT_TRUE(TryParseWebColor("  Red \n", c));
  ExpectColor(c, C(255, 0, 0));
  EXPECT_TRUE(TryParseWebColor("CurrentColor", c));
  ExpectColor(c, TLumoraWebColor::CurrentColor());
  EXPECT_TRUE(TryParseWebColor("transparent", c));
  ExpectColor(c, C(0, 0, 0, 0));
  EXPECT_TRUE(TryParseWebColor("\t#0f0\f", c));
  ExpectColor(c, C(0, 255, 0));

  c = C(1, 2, 3, 4);
  EXPECT_FALSE(TryParseWebColor(" \r\n", c));
  ExpectColor(c, C(1, 2, 3, 4));  // empty text leaves it alone
  EXPECT_FALSE(TryParseWebColor("notacolour", c));
  ExpectColor(c, C(0, 0, 0, 0));
  EXPECT_FALSE(TryParseWebColor("rgb(1,2,3)", c));
}

// The count pins the size of the table, so a name added or dropped has to be matched here and in
// the count of 148 in the reference test below.
TEST(TLumoraWebColor, NamedColorsHaveTheirValues) {
  size_t count = 0;
  for (const TDefColor& d : kDefColors) {
    ASSERT_NE(d.Name, nullptr);
    ++count;
  }
  EXPECT_EQ(count, 149u);
  TLumoraWebColor c;
  EXPECT_TRUE(TryGetNamedColor("MediumPurple", c));
  // The blue of 216 here, and the red of 216 in palevioletred, stand where the CSS list has 219.
  // The reference test skips these two names for that reason.
  ExpectColor(c, C(147, 112, 216));
  EXPECT_TRUE(TryGetNamedColor("palevioletred", c));
  ExpectColor(c, C(216, 112, 147));
  EXPECT_TRUE(TryGetNamedColor("rebeccapurple", c));
  ExpectColor(c, C(0x66, 0x33, 0x99));
  EXPECT_TRUE(TryGetNamedColor("GREY", c));
  ExpectColor(c, C(128, 128, 128));
  // The lookup does not trim, unlike TryParseWebColor, so a trailing space makes the name unknown.
  EXPECT_FALSE(TryGetNamedColor("grey ", c));
}

// Every name against an independent table: the system python's imaging module knows the same names.
TEST(TLumoraWebColor, NamedColorsMatchReferenceTable) {
  const std::string python = SystemTool("python3");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  std::string script = "from PIL import ImageColor\nfor n in [";
  // The loop starts at 1 and leaves out the first table entry, so 149 entries give 148 names.
  for (size_t i = 1; i < std::size(kDefColors); ++i) script += std::string("'") + kDefColors[i].Name + "',";
  script += "]:\n  r,g,b=ImageColor.getrgb(n)[:3]\n  print(n, r, g, b)\n";
  std::string out;
  // A nonzero exit, as when PIL cannot be imported, skips the test and shows the script's output.
  if (RunProgram({python, "-c", script}, &out) != 0) GTEST_SKIP() << "PIL is not available: " << out;
  std::istringstream in(out);
  std::string name;
  int r, g, b, seen = 0;
  while (in >> name >> r >> g >> b) {
    // Counted before the two deviations are skipped, so that the total matches the names sent. The
    // check on the total also stops an empty output from passing with nothing compared.
    ++seen;
    if (name == "mediumpurple" || name == "palevioletred") continue;  // the two kept deviations
    SCOPED_TRACE(name);
    TLumoraWebColor c;
    ASSERT_TRUE(TryGetNamedColor(name, c));
    ExpectColor(c, C(r, g, b));
  }
  EXPECT_EQ(seen, 148);
}

// Alpha 0 is left out of the text, giving six digits, while 128 and even the opaque 255 are
// written as two more digits.
TEST(TLumoraWebColor, FormatsHex) {
  EXPECT_EQ(TLumoraWebColor::ToHex(C(255, 0, 0, 0)), "FF0000");
  EXPECT_EQ(TLumoraWebColor::ToHex(C(255, 0, 0, 128)), "FF000080");
  EXPECT_EQ(TLumoraWebColor::ToHex(C(10, 11, 12)), "0A0B0CFF");
}

// The weight is held to 0 to 1, so 7 gives the second colour and −3 the first. The mix with 5
// tells the rounding rules apart: 2.5 becomes 2, where rounding halves up would give 3.
TEST(TLumoraWebColor, MixesWithRoundingHalfToEven) {
  const auto black = TLumoraWebColor::Black(), white = TLumoraWebColor::White();
  ExpectColor(TLumoraWebColor::Mix(black, white, 0.5), C(128, 128, 128));  // 127.5 rounds to even
  ExpectColor(TLumoraWebColor::Mix(black, C(5, 5, 5), 0.5), C(2, 2, 2));   // 2.5 rounds to even
  ExpectColor(TLumoraWebColor::Mix(black, white, 7), white);
  ExpectColor(TLumoraWebColor::Mix(black, white, -3), black);
  ExpectColor(TLumoraWebColor::Mix(TLumoraWebColor::CurrentColor(), white, 0), black);  // marker cleared
}

// Equality looks past the current-colour marker, and the current colour carries black's channels.
// Setting an alpha yields a plain colour with the marker cleared.
TEST(TLumoraWebColor, CurrentColorEqualsBlack) {
  EXPECT_TRUE(TLumoraWebColor::Equals(TLumoraWebColor::CurrentColor(), TLumoraWebColor::Black()));
  EXPECT_TRUE(TLumoraWebColor::NotEquals(TLumoraWebColor::Black(), TLumoraWebColor::White()));
  ExpectColor(TLumoraWebColor::WithAlpha(TLumoraWebColor::CurrentColor(), 7), C(0, 0, 0, 7));
}

// Hue is in degrees, saturation and lightness in percent, and the RGB results run from 0 to 1. A
// hue outside the circle is wrapped, −30 to 330, and NaN or infinity counts as 0, which is red.
TEST(TLumoraWebColor, ConvertsHsl) {
  double r, g, b, r2, g2, b2;
  HslToRgb(-30, 100, 50, r, g, b);
  HslToRgb(330, 100, 50, r2, g2, b2);
  EXPECT_DOUBLE_EQ(r, r2);
  EXPECT_DOUBLE_EQ(g, g2);
  EXPECT_DOUBLE_EQ(b, b2);
  HslToRgb(std::numeric_limits<double>::quiet_NaN(), 100, 50, r, g, b);
  EXPECT_DOUBLE_EQ(r, 1);
  EXPECT_DOUBLE_EQ(g, 0);
  EXPECT_DOUBLE_EQ(b, 0);
  HslToRgb(std::numeric_limits<double>::infinity(), 100, 50, r, g, b);
  EXPECT_DOUBLE_EQ(r, 1);
  // Full saturation at lightness 25 gives a peak of 2 × 0.25 = 0.5, and hue 120 puts it in green.
  HslToRgb(120, 100, 25, r, g, b);
  EXPECT_DOUBLE_EQ(g, 0.5);
  EXPECT_DOUBLE_EQ(r, 0);

  double h, s, l;
  // RgbToHsl takes channels of 0 to 255. Blue is the largest, so the hue is 60 × (4 + (0 − 128) /
  // 255) ≈ 209.88.
  RgbToHsl(0, 128, 255, h, s, l);
  EXPECT_NEAR(h, 209.88, 0.01);
  EXPECT_NEAR(s, 100, 1e-9);
  EXPECT_NEAR(l, 50, 0.01);
  RgbToHsl(255, 0, 255, h, s, l);  // red and blue tie: red wins
  EXPECT_NEAR(h, 300, 1e-9);
  // A grey has no spread between its channels, so there is no hue to compute. It must come out as
  // 0 and not as the result of dividing by zero.
  RgbToHsl(77, 77, 77, h, s, l);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
}

// Channels are made linear before they are weighted: 128 / 255 ≈ 0.502 becomes ((0.502 + 0.055) /
// 1.055)^2.4 ≈ 0.216, well below one half.
TEST(TLumoraWebColor, RelativeLuminance) {
  EXPECT_DOUBLE_EQ(RelativeLuminance(TLumoraWebColor::White()), 1.0);
  EXPECT_DOUBLE_EQ(RelativeLuminance(TLumoraWebColor::Black()), 0.0);
  EXPECT_NEAR(RelativeLuminance(C(128, 128, 128)), 0.2158605, 1e-6);
}

// The ratio is (lighter + 0.05) / (darker + 0.05), so black and white give 1.05 / 0.05 = 21 in
// either order, and a colour against itself gives 1.
TEST(TLumoraWebColor, ContrastRatio) {
  const struct {
    TLumoraWebColor A, B;
    double Ratio;
  } cases[] = {
      {TLumoraWebColor::Black(), TLumoraWebColor::White(), 21.0},
      {TLumoraWebColor::White(), TLumoraWebColor::Black(), 21.0},  // either order
      {C(119, 119, 119), TLumoraWebColor::White(), 4.478},         // #777 on white: just below 4.5
      {C(118, 118, 118), TLumoraWebColor::White(), 4.542},         // #767676: the lightest grey that reads
      {C(12, 34, 56), C(12, 34, 56), 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(TLumoraWebColor::ToHex(c.A));
    EXPECT_NEAR(ContrastRatio(c.A, c.B), c.Ratio, 0.001);
  }
}

// A TColor keeps red in its lowest byte, so 0x00336699 has red 0x99 and blue 0x33. With 0xFF in
// the top byte, the low byte is an index for the resolver: 5 yields 0x00010203, which is read the
// same way as (3, 2, 1).
TEST(TLumoraWebColor, FromTColor) {
  ExpectColor(WebColorFromTColor(0x00336699, 200), C(0x99, 0x66, 0x33, 200));
  // A system colour goes through the installed resolver.
  SetSystemColorResolver([](int Index) { return Index == 5 ? 0x00010203u : 0u; });
  ExpectColor(WebColorFromTColor(static_cast<TColor>(0xFF000005u), 255), C(3, 2, 1));
  // The resolver is shared state, so it is cleared for the tests that follow. With none installed,
  // a system colour comes out as white.
  SetSystemColorResolver({});
  ExpectColor(WebColorFromTColor(static_cast<TColor>(0xFF000005u), 255), C(255, 255, 255));
}

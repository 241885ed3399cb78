// SVG values and references: numbers, lengths, lists, colours, url references and image cache keys.
#include "render/svg/svg_renderer.h"
#include "tests/svg/recording_renderer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

using R = TLumoraSvgRendererBase;

// The whole text has to be one number, otherwise the result is 0. Large magnitudes are clamped to
// 1e15 with their sign kept, so an exponent such as 1e400 never yields infinity.
TEST(SvgValues, ParseSvgNumber) {
  struct {
    const char* Text;
    float Value;
  } cases[] = {
      {"12", 12},
      {"-3.5", -3.5f},
      {"+2", 2},
      {".5", 0.5f},
      {"5.", 5},
      {"1e2", 100},
      {"1E-2", 0.01f},
      {"1e+3", 1000},
      {"abc", 0},
      {"1.5.5", 0},  // not one number
      {"", 0},
      {"-", 0},
      {"1e", 0},
      {" 1", 0},  // no trimming here
      {"12px", 0},
      {"1e400", 1e15f},
      {"-1e400", -1e15f},
      {"1e-70", 0},
      {"0e400", 0},                                // no digit 1-9: 0, not 1e15
      {"1000000000000000000000000000000", 1e15f},  // 31 integer digits
      {"123456789012345678", 1e15f},               // within the digit limit, then clamped
      {"-99999999999999999999", -1e15f},
      {"1e14", 1e14f},
      {"nan", 0},
      {"inf", 0},
      {"0x10", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // The comparison is exact: the result must be the same float the compiler makes of the
    // literal.
    EXPECT_EQ(R::ParseSvgNumber(c.Text), c.Value);
  }
}

// The decimal separator is "." whatever the process locale says.
TEST(SvgValues, NumbersIgnoreTheProcessLocale) {
  // The string returned by setlocale may be overwritten by a later call, so it is copied before
  // the locale changes.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  const char* de = std::setlocale(LC_ALL, "de_DE.UTF-8");
  // A failed setlocale leaves the locale as it was, so stopping here needs no restoring.
  ASSERT_NE(de, nullptr) << "the de_DE.UTF-8 locale is missing (scripts/install-deps generates it)";
  EXPECT_EQ(R::ParseSvgNumber("1.5"), 1.5f);
  EXPECT_EQ(R::ParseSvgNumber("1,5"), 0);
  // One centimetre is 96 / 2.54 = 37.795277 pixels.
  EXPECT_EQ(R::ParseLength("2.5cm"), 2.5f * 37.795277f);
  TLumoraWebColor c;
  EXPECT_TRUE(R::ParseSvgColor("rgba(0,0,0,0.5)", c));
  // Half of 255 is 127.5, which rounds to 128. Had the parser stopped at the dot, the alpha would
  // be 0.
  EXPECT_EQ(c.A, 128);
  const TLumoraSingleArray list = R::ParseNumberList("0.25 1.75");
  EXPECT_EQ(list, (TLumoraSingleArray{0.25f, 1.75f}));
  // The locale belongs to the whole process and would leak into later tests. The checks above are
  // EXPECTs, which carry on after a mismatch, so this line is still reached.
  std::setlocale(LC_ALL, saved.c_str());
}

// Absolute units convert at 96 pixels to the inch. Without a reference, em and rem keep their bare
// number and a percentage becomes a fraction. Units are matched in lower case, so "10PX" gives 0.
// The limit applies to the converted value: 1e14in would be 9.6e15 and is cut to 1e15.
TEST(SvgValues, ParseLength) {
  struct {
    const char* Text;
    float Value;
  } cases[] = {
      {"12", 12},     {" 12px ", 12}, {"1in", 96},       {"72pt", 96}, {"2.54cm", 96},
      {"25.4mm", 96}, {"1pc", 16},    {"3em", 3},        {"2rem", 2},  {"50%", 0.5f},
      {"%", 0},       {"", 0},        {"1e20", 1e15f},   {"10PX", 0},  {"px", 0},
      {"\t7\n", 7},   {"-4px", -4},   {"1e14in", 1e15f},  // clamped after the unit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // The tolerance scales with the expected value, so cases that expect 0 must match exactly.
    EXPECT_NEAR(R::ParseLength(c.Text), c.Value, std::fabs(c.Value) * 1e-6f);
  }
  // The reference matters only to percentages: 50% of 200 is 100, while "10" and "1in" ignore it.
  EXPECT_EQ(R::ParseLengthRef("50%", 200), 100);
  EXPECT_EQ(R::ParseLengthRef("10", 200), 10);
  EXPECT_EQ(R::ParseLengthRef(" 25% ", 40), 10);
  EXPECT_EQ(R::ParseLengthRef("%", 40), 0);
  EXPECT_EQ(R::ParseLengthRef("1in", 40), 96);
}

TEST(SvgValues, TryParseLengthAndRelativeLengths) {
  float v = 1;
  EXPECT_TRUE(R::TryParseLength(" -3", v));
  EXPECT_EQ(v, -3);
  EXPECT_FALSE(R::TryParseLength("auto", v));
  // A failed parse overwrites the output with 0 rather than keeping the earlier -3, so a caller's
  // default has to be set after the call.
  EXPECT_EQ(v, 0);
  EXPECT_FALSE(R::TryParseLength("", v));
  EXPECT_TRUE(R::TryParseLength(".5", v));
  EXPECT_EQ(v, 0.5f);
  EXPECT_TRUE(R::TryParseLength("+x", v));  // starts like a number: read, as 0
  EXPECT_EQ(v, 0);

  // Trailing space and upper case are accepted here, although ParseLength does not know units in
  // upper case.
  EXPECT_TRUE(R::IsRelativeLength("50% "));
  EXPECT_TRUE(R::IsRelativeLength("2EM"));
  EXPECT_TRUE(R::IsRelativeLength("2rem"));
  EXPECT_FALSE(R::IsRelativeLength("2px"));
  EXPECT_FALSE(R::IsRelativeLength(""));
  // The second argument is the font size that %, em and rem multiply; rem gets no separate root
  // size. Absolute units ignore it: 12pt is 12 * 96 / 72 = 16.
  EXPECT_EQ(R::ParseFontRelativeLength("150%", 10), 15);
  EXPECT_EQ(R::ParseFontRelativeLength("2em", 10), 20);
  EXPECT_EQ(R::ParseFontRelativeLength("2rem", 10), 20);
  EXPECT_NEAR(R::ParseFontRelativeLength("12pt", 10), 16, 1e-5);
  EXPECT_EQ(R::ParseFontRelativeLength("7", 10), 7);
}

TEST(SvgValues, ViewBoxAndNumberLists) {
  float x, y, w, h;
  R::ParseViewBox("0,0 100,50", x, y, w, h);
  EXPECT_EQ((std::vector<float>{x, y, w, h}), (std::vector<float>{0, 0, 100, 50}));
  // With only three numbers the height comes back as 0, not as the 50 left in h by the call
  // before.
  R::ParseViewBox("0 0 100", x, y, w, h);
  EXPECT_EQ(h, 0);
  // A run of commas and white space acts as one separator, and numbers after the fourth are
  // ignored.
  R::ParseViewBox(" -5,,\t6  7 8 9", x, y, w, h);
  EXPECT_EQ((std::vector<float>{x, y, w, h}), (std::vector<float>{-5, 6, 7, 8}));

  struct {
    const char* Text;
    TLumoraSingleArray Values;
  } cases[] = {
      {"M", {}},           {"-.5-.5", {-0.5f, -0.5f}}, {"10-20", {10, -20}}, {"0.5.5", {0.5f, 0.5f}},
      {"1e2,3", {100, 3}}, {"1,x,2", {1, 2}},          {"+ - . 4", {4}},     {"1e+2 2E-1", {100, 0.2f}},
      {"3e", {3}},       // an "e" without digits is not part of the number
      {"e5 7", {0, 7}},  // an exponent without digits before it is a token, read as 0
      {"1,e2", {1, 0}},    {"1,E-2 x", {1, 0}},        {"5px 6", {5, 6}},    {"", {}},
  };
  // A sign or a second dot starts a new number, so "10-20" and "0.5.5" each hold two. Stray
  // letters and lone signs are skipped without ending the list.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(R::ParseNumberList(c.Text), c.Values);
  }
  // A run of digits longer than a token starts the next token.
  EXPECT_EQ(R::ParseNumberList(std::string(250, '1')).size(), 2u);
}

// An odd count is repeated to make dashes and gaps pair up: "5,3,2" becomes six entries. A
// negative entry or a sum of zero empties the list, while a single zero beside a positive entry is
// kept.
TEST(SvgValues, ParseDashArray) {
  struct {
    const char* Text;
    TLumoraSingleArray Values;
  } cases[] = {
      {"5 -1", {}}, {"0 0", {}}, {"", {}}, {"4", {4, 4}}, {"5,3,2", {5, 3, 2, 5, 3, 2}}, {"2 0", {2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(R::ParseDashArray(c.Text), c.Values);
  }
}

// Components outside the range are clamped, so 300 becomes 255 and -5 becomes 0. A var() takes its
// fallback, nested ones included, and fails when it has none or the fallback is no colour.
TEST(SvgValues, ParseSvgColor) {
  struct {
    const char* Text;
    bool Ok;
    int R, G, B, A;
  } cases[] = {
      {"#f00", true, 255, 0, 0, 255},
      {"red", true, 255, 0, 0, 255},
      {"RED", true, 255, 0, 0, 255},
      {" #00ff0080 ", true, 0, 255, 0, 128},
      {"f00", true, 255, 0, 0, 255},
      {"transparent", true, 0, 0, 0, 0},
      {"rgb(255 0 0 / 50%)", true, 255, 0, 0, 128},
      {"rgba(0,0,0,0.5)", true, 0, 0, 0, 128},
      {"rgb(300,-5,0)", true, 255, 0, 0, 255},
      {"rgb(100%, 50%, 0%)", true, 255, 128, 0, 255},  // 127.5 rounds to even: 128
      {"RGB(1,2,3)", true, 1, 2, 3, 255},
      {"rgba(1,2,3)", true, 1, 2, 3, 255},
      {"rgb(1,2,3,0.5)", true, 1, 2, 3, 128},
      {"rgb(1.5,2.5,0.5)", true, 2, 2, 0, 255},  // halves to even
      {"rgb(1e2,0,0)", false, 0, 0, 0, 0},
      {"rgb(1,2)", false, 0, 0, 0, 0},
      {"rgb(1,\n2,3)", false, 0, 0, 0, 0},
      {"var(--c, #00f)", true, 0, 0, 255, 255},
      {"var(--a, var(--b, lime))", true, 0, 255, 0, 255},
      {"var(--c)", false, 0, 0, 0, 0},
      {"var(--c, none)", false, 0, 0, 0, 0},
      {"none", false, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0},
      {"bogus", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // The odd starting colour shows whether a failed parse wrote to the output; with zeros, a
    // stray write of transparent black would go unnoticed.
    TLumoraWebColor col = TLumoraWebColor::Create(9, 9, 9, 9);
    EXPECT_EQ(R::ParseSvgColor(c.Text, col), c.Ok);
    if (c.Ok) {
      EXPECT_EQ(ColorText(col), ColorText(TLumoraWebColor::Create(c.R, c.G, c.B, c.A)));
      EXPECT_FALSE(col.IsCurrentColor);
    } else {
      EXPECT_EQ(ColorText(col), "#09090909");  // untouched
    }
  }
  TLumoraWebColor cc;
  // This keyword succeeds by setting a flag, so callers must test IsCurrentColor before they use
  // the channels.
  EXPECT_TRUE(R::ParseSvgColor("currentColor", cc));
  EXPECT_TRUE(cc.IsCurrentColor);
}

// The id is what follows the "#", without quotes or spaces, and ends at the closing bracket if
// there is one. Anything before the "#" is dropped, so "url(x.svg#a)" also gives "a". Text without
// a "#" gives an empty id.
TEST(SvgValues, ExtractUrlId) {
  struct {
    const char* Text;
    const char* Id;
  } cases[] = {
      {"url(#grad)", "grad"}, {"url( #grad )", "grad"}, {"#grad", "grad"},
      {"url(#a) red", "a"},   {"url(#'a')", "a"},       {"none", ""},
      {"url('#a')", "a"},     {"url(\"#a\")", "a"},     {"url(#)", ""},
      {"url(#a", "a"},        {"url(x.svg#a)", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(R::ExtractUrlId(c.Text), c.Id);
  }
}

// FNV-1a and djb2 of the whole href, checked against values computed independently.
TEST(SvgValues, SvgImageCacheKey) {
  // The prefix and 251 letters make 256 characters, the longest data URI tested here that is still
  // its own key.
  const std::string short256 = "data:" + std::string(251, 'A');
  EXPECT_EQ(R::SvgImageCacheKey(short256), short256);
  // Length alone does not shorten a key: an href that is not a data URI is kept whole.
  const std::string other(300, 'x');
  EXPECT_EQ(R::SvgImageCacheKey(other), other);
  // At 300 characters the URI is replaced by its length and two 32-bit hashes in hexadecimal.
  const std::string uri = "data:" + std::string(295, 'A');
  const std::string key = R::SvgImageCacheKey(uri);
  // python3: fnv=0x811C9DC5; for b in s: fnv=((fnv^b)*16777619)&0xFFFFFFFF
  //          djb=5381;       for b in s: djb=(djb*33+b)&0xFFFFFFFF
  EXPECT_EQ(key, "data:300:D7232DF60380EAE0");
  // The prefix is compared with case, so "DATA:" is treated like any other href.
  EXPECT_EQ(R::SvgImageCacheKey("DATA:" + std::string(295, 'A')), "DATA:" + std::string(295, 'A'));
}

TEST(SvgValues, GetAttrAndViewportDiagonal) {
  TRecordingRenderer r;
  r.Load("<svg a='1' e='' xlink:href='#x'/>");
  EXPECT_EQ(r.GetAttr(r.Root(), "a", "d"), "1");
  // An empty attribute counts as missing and yields the default, as does a null element.
  EXPECT_EQ(r.GetAttr(r.Root(), "e", "d"), "d");
  EXPECT_EQ(r.GetAttr(r.Root(), "missing", "d"), "d");
  EXPECT_EQ(r.GetAttr(nullptr, "a", "d"), "d");
  EXPECT_EQ(r.GetHref(r.Root()), "#x");
  // The diagonal is normalised by the square root of 2: 30 by 40 gives about 35.36, not 50.
  r.SetViewport(30, 40);
  EXPECT_NEAR(r.ViewportDiagonal(), std::sqrt((900.0 + 1600.0) / 2), 1e-4);
}

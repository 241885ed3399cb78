// Tests of the CSS value parsers: lengths under masks, calc(), min(), max(), clamp(), angles, colours,
// URLs, positions, sizes, border parts, font parts and track sizes.
#include "render/css/css_values.h"

#include "tests/css/css_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The length of Css (one component value) under Mask, or "fail".
std::string Length(std::string_view Css, uint32_t Mask, std::string_view Keywords = {}) {
  // A function with its arguments is one component value, so "calc(10px 20px)" has size 1 and
  // reaches the parser, while two separate lengths would not.
  const TLumoraCssTokenList v = CssValues(Css);
  TLumoraCssLength l;
  // The size test comes first so that v[0] is never read from an empty list.
  if (v.size() != 1 || !ParseLengthToken(v[0].get(), l, Mask, Keywords)) return "fail";
  return DescribeLength(l);
}

TEST(CssValues, ParseLengthToken) {
  const struct {
    const char* Css;
    // The bits, as the cases show them: 1 allows lengths, 2 percentages, 4 numbers, 8 integers,
    // and 16 refuses negative values. So 19 is 16 + 2 + 1, a non-negative length or percentage,
    // and 7 is a length, percentage or number.
    uint32_t Mask;
    const char* Expected;
  } cases[] = {
      {"0", 3, "0px"},  // 0 is a length whatever the mask
      {"0", 8, "0px"},        {"5", 3, "fail"},        {"5", 8, "5"},
      {"5.5", 8, "fail"},  // integers only
      {"5.5", 7, "5.5"},      {"-1px", 19, "fail"},    {"-1px", 3, "-1px"},
      {"-5", 23, "fail"},     {"10PX", 3, "10px"},                               // units are lowered
      {"10deg", 3, "fail"},                                                      // not a length unit
      {"2em", 3, "2em"},                                                         // relative units kept
      {"1.5fr", 19, "1.5fr"}, {"3cqmax", 3, "3cqmax"}, {"50%", 1, "fail"},       // percentages need their bit
      {"50%", 2, "50%"},      {"-5%", 19, "fail"},     {"1e9px", 3, "1e+07px"},  // dimensions clamped to 1e7
      {"1e20", 7, "1e+09"},                                                      // numbers to 1e9
      {"auto", 3, "fail"},    {"'x'", 3, "fail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Css << " mask " << c.Mask);
    EXPECT_EQ(Length(c.Css, c.Mask), c.Expected);
  }
  // Keywords are matched whatever their case, and the result is the word's position in the list,
  // counted from 0.
  EXPECT_EQ(Length("AUTO", 3, "auto"), "kw0");
  // The list is split at semicolons; "min-content" is its third entry, hence kw2. Reordering such
  // a list changes the stored numbers.
  EXPECT_EQ(Length("min-content", 19, "auto;fit-content;min-content;max-content"), "kw2");
  EXPECT_EQ(Length("nothing", 19, "auto"), "fail");
}

// A sum folds into one pixel part and one percentage part, and stays a calc value only when it
// needs both. "calc(1in - 1pt * 72)" is 96px - 72 * 96/72 px = 0px, and "calc(50%)" becomes a
// plain 50%.
TEST(CssValues, Calc) {
  const struct {
    const char* Css;
    uint32_t Mask;
    const char* Expected;
  } cases[] = {
      {"calc(10px + 50%)", 3, "calc(10px+50%)"},
      {"calc(2 * 10px)", 3, "20px"},
      {"calc(10px * 2)", 3, "20px"},
      {"calc(10px/4)", 3, "2.5px"},  // no spaces needed around * and /
      {"calc(10px / 0)", 3, "fail"},
      {"calc(10px + 2)", 3, "fail"},  // a length and a non-zero number
      {"calc(0 + 10px)", 3, "10px"},
      {"calc(5)", 3, "fail"},  // a number where numbers are not allowed
      {"calc(5)", 7, "5"},
      {"calc(10px 20px)", 3, "10px"},              // the tokens after the first sum are not looked at
      {"calc(-5px)", 19, "0px"},                   // non-negative: a negative total is 0
      {"calc(-5px + 10%)", 19, "calc(-5px+10%)"},  // one part positive: kept
      {"calc(50%)", 3, "50%"},
      {"calc(1in - 1pt * 72)", 3, "0px"},
      {"calc((10px + 5px) * 2)", 3, "30px"},
      {"calc(calc(2 * 3) * 1px)", 3, "6px"},
      {"calc(10px * 10px)", 3, "fail"},
      {"calc(1em)", 3, "fail"},  // relative units need a calc base
      {"calc()", 3, "fail"},
      {"calc(1e30px * 1e30)", 3, "1e+07px"},
      {"CALC(1PX + 1PX)", 3, "2px"},
  };
  // No calc base is set while these cases run, which is why "calc(1em)" fails here and succeeds
  // further down.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    EXPECT_EQ(Length(c.Css, c.Mask), c.Expected);
  }
  // Sizes that relative units resolve against. Em and Rem differ so that a mix-up of the two would
  // show. The base is declared outside the block because the scope is given its address and must
  // not outlive it.
  TLumoraCalcBase base;
  base.Em = 16;
  base.Rem = 20;
  base.ViewportWidth = 800;
  base.ViewportHeight = 600;
  {
    // Makes the base current for this block only; CurrentCalcBase() is checked to be null again
    // after it.
    TLumoraCalcBaseScope scope(&base);
    EXPECT_EQ(Length("calc(1em)", 3), "16px");
    EXPECT_EQ(Length("calc(1em + 2px)", 3), "18px");
    EXPECT_EQ(Length("calc(1rem)", 3), "20px");
    // 10vw is 80px and 10vh is 60px, which leaves 20px.
    EXPECT_EQ(Length("calc(10vw - 10vh)", 3), "20px");
    // The smaller side is 600 and the larger 800, so this is 60px + 80px.
    EXPECT_EQ(Length("calc(10vmin + 10vmax)", 3), "140px");
    EXPECT_EQ(Length("calc(1ex)", 3), "fail");  // an ex size of 0
    EXPECT_EQ(Length("calc(1ch)", 3), "fail");
    // A base does not help here: q is not among the units that DescribeLength can name.
    EXPECT_EQ(Length("calc(1q)", 3), "fail");
  }
  EXPECT_EQ(CurrentCalcBase(), nullptr);
}

// A length holds at most three terms. Pure pixel arguments fold into one term and pure percentages
// into another, so min(10px, 20px, 5%, 6%) needs only two, while an argument mixing both takes a
// term of its own. clamp() is not folded, since its three arguments have different roles.
TEST(CssValues, MinMaxClamp) {
  const struct {
    const char* Css;
    const char* Expected;
  } cases[] = {
      {"min(10px, 20px, 5%, 6%)", "min(10px+0%,0px+5%)"},  // pixels folded, percentages folded
      {"max(10px, 20px, 5%, 6%)", "max(20px+0%,0px+6%)"},
      {"min(1px + 1%, 2px + 2%, 3px + 3%, 4px)", "fail"},  // four terms
      {"min(1px + 1%, 2px + 2%, 3px)", "min(1px+1%,2px+2%,3px+0%)"},
      {"min(7px)", "min(7px+0%)"},
      {"clamp(1px, 2px)", "fail"},
      {"clamp(100px, 50%, 200px)", "clamp(100px+0%,0px+50%,200px+0%)"},
      {"min(10px 20px)", "fail"},
      {"max()", "fail"},
      {"min(5, 3)", "min(3px+0%)"},  // bare numbers count as pixels
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    // Mask 3 has no bit for numbers, yet "min(5, 3)" passes: the check that refuses a plain "5"
    // does not apply to bare numbers inside these functions.
    EXPECT_EQ(Length(c.Css, 3), c.Expected);
  }
  // With a percentage inside, the result depends on the size it is taken of, so the three terms
  // are kept and only resolved in CalcPercent.
  const TLumoraCssTokenList clamp = CssValues("clamp(100px, 50%, 200px)");
  TLumoraCssLength l;
  ASSERT_TRUE(ParseLengthToken(clamp[0].get(), l, 3));
  // 50% of 1000 is 500, above the upper bound of 200.
  EXPECT_EQ(l.CalcPercent(1000), 200);
  // 50% of 100 is 50, below the lower bound of 100.
  EXPECT_EQ(l.CalcPercent(100), 100);
}

// Results are in degrees: 100grad is 100 * 0.9 = 90, half a turn is 180, and 25% is a quarter of
// 360 where percentages are allowed. Zero may go without a unit, but 5 may not.
TEST(CssValues, Angles) {
  const struct {
    const char* Css;
    bool AllowPercent;
    float Expected;  // NAN: refused
  } cases[] = {{"90deg", false, 90},    {"100grad", false, 90}, {"3.14159265rad", false, 180},
               {"0.5turn", false, 180}, {"0", false, 0},        {"5", false, NAN},
               {"25%", true, 90},       {"25%", false, NAN},    {"1px", false, NAN},
               {"90DEG", false, 90}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    const TLumoraCssTokenList v = CssValues(c.Css);
    float d = -1;
    const bool ok = ParseAngleToken(v[0].get(), d, c.AllowPercent);
    // NAN compares unequal even to itself, so the refused cases have to be found with isnan.
    EXPECT_EQ(ok, !std::isnan(c.Expected));
    if (ok) {
      // The radian case gives pi to nine digits and the result is a float, so it only comes near
      // 180.
      EXPECT_NEAR(d, c.Expected, 1e-3);
    }
  }
}

std::string Color(std::string_view Css) {
  const TLumoraCssTokenList v = CssValues(Css);
  TLumoraWebColor c;
  if (v.size() != 1 || !ParseColorToken(v[0].get(), c)) return "fail";
  // currentColor has no channels of its own until it is used, so it is reported by its flag.
  // Otherwise the digits are red, green, blue and alpha.
  return c.IsCurrentColor ? "current" : "#" + TLumoraWebColor::ToHex(c);
}

// Channels outside 0 to 255 are clamped, so rgb(300, -5, 0) is plain red, while a wrong number of
// channels or a channel with a unit fails the whole colour. In short hex form each digit is
// doubled: #0f08 is 00 FF 00 88.
TEST(CssValues, Colors) {
  const struct {
    const char* Css;
    const char* Expected;
  } cases[] = {
      {"rgb(255 0 0 / 50%)", "#FF000080"},  // 127.5 rounds to even
      {"rgba(255, 0, 0, 0.5)", "#FF000080"},
      {"hsl(120deg 100% 50%)", "#00FF00FF"},
      {"hsl(-120, 100%, 50%)", "#0000FFFF"},  // hue 240
      {"hsl(480, 100%, 50%)", "#00FF00FF"},   // wrapped
      {"rgb(1, 2)", "fail"},
      {"rgb(1, 2, 3, 4, 5)", "fail"},
      {"rgb(300, -5, 0)", "#FF0000FF"},
      {"rgb(1px, 2, 3)", "fail"},
      {"#0f08", "#00FF0088"},
      {"#12345", "fail"},
      {"RED", "#FF0000FF"},
      {"currentColor", "current"},
      {"notacolor", "fail"},
      {"rgb()", "fail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    EXPECT_EQ(Color(c.Css), c.Expected);
  }
  TLumoraWebColor c;
  const TLumoraCssTokenList autoToken = CssValues("auto");
  // For decorations "auto" is accepted and means the current colour. The general parser must still
  // refuse it, as checked below, so the two are not interchangeable.
  EXPECT_TRUE(ParseDecorationColor(autoToken[0].get(), c));
  EXPECT_TRUE(c.IsCurrentColor);
  EXPECT_FALSE(ParseColorToken(autoToken[0].get(), c));
}

TEST(CssValues, Urls) {
  const struct {
    const char* Css;
    const char* Expected;
  } cases[] = {{"url( a b.png )", "fail"},  // spaces inside an unquoted url: a bad url
               {"url(  a.png  )", "a.png"}, {"url(' a.png ')", "a.png"},  // the string trimmed
               {"src(\"f.ttf\")", "f.ttf"}, {"url('a' 'b')", "fail"},
               {"'a.png'", "fail"},         {"none", "fail"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    const TLumoraCssTokenList v = CssValues(c.Css);
    std::string url;
    // && binds tighter than ?:, so both tests decide between the results, and url is read only
    // after ParseUrlToken has filled it.
    EXPECT_EQ(v.size() == 1 && ParseUrlToken(v[0].get(), url) ? url : std::string("fail"), c.Expected);
  }
  const TLumoraCssTokenList none = CssValues("none");
  // Starts non-empty, so the check below proves that "none" clears the output instead of leaving
  // it untouched.
  std::string url = "x";
  EXPECT_TRUE(ParseImageOrNone(none[0].get(), url));
  EXPECT_EQ(url, "");
  // "none" counts as an image here, and gradient names match in any case.
  for (const char* image :
       {"none", "url(a)", "linear-gradient(red, blue)", "Repeating-Conic-Gradient(red, blue)"}) {
    const TLumoraCssTokenList v = CssValues(image);
    EXPECT_TRUE(IsBackgroundImageToken(v[0].get())) << image;
  }
  // The temporary list lives until the end of the full expression, so the raw pointer stays valid
  // during the call.
  EXPECT_FALSE(IsBackgroundImageToken(CssValues("red")[0].get()));
}

// In these results kw0 is left, kw2 is top and kw4 is center. Two keywords may come in either
// order and are stored as X then Y, but once a length is involved the first value must be X and
// the second Y, so "top 10px" fails. A lone value leaves the other axis at center.
TEST(CssValues, Positions) {
  const struct {
    const char* Css;
    // When set, keywords are turned into percentages: center is 50%, right and bottom are 100%.
    bool ToPercent;
    const char* Expected;  // "X Y consumed", or "fail"
  } cases[] = {
      {"top left", false, "kw0 kw2 2"},
      {"left top", false, "kw0 kw2 2"},
      {"left left", false, "fail"},
      {"10px top", false, "10px kw2 2"},
      {"top", false, "kw4 kw2 1"},
      {"10px right", false, "fail"},
      {"top 10px", false, "fail"},
      {"center top", false, "kw4 kw2 2"},
      {"right bottom", true, "100% 100% 2"},
      {"center", true, "50% 50% 1"},
      {"25% 75% 5px", false, "25% 75% 2"},  // only two values are read
      {"red", false, "fail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    const TLumoraCssTokenList v = CssValues(c.Css);
    // Goes in as the first token to read and comes out as the first one not read. Printing it
    // shows that "25% 75% 5px" stops at 2 and leaves the third value to the caller.
    int32_t i = 0;
    TLumoraCssLength x, y;
    const std::string got = ParsePositionPair(v, i, x, y, c.ToPercent)
                                ? DescribeLength(x) + " " + DescribeLength(y) + " " + std::to_string(i)
                                : "fail";
    EXPECT_EQ(got, c.Expected);
  }
}

// Here kw0 is auto, kw1 cover and kw2 contain. cover and contain set both sides from one token, so
// "contain auto" leaves "auto" unread. A single length leaves the height at auto, also when the
// next word cannot be a height, as in "10px cover".
TEST(CssValues, BackgroundSizes) {
  const struct {
    const char* Css;
    const char* Expected;
  } cases[] = {{"cover", "kw1 kw1 1"},       {"contain auto", "kw2 kw2 1"}, {"50%", "50% kw0 1"},
               {"10px 20px", "10px 20px 2"}, {"auto 20px", "kw0 20px 2"},   {"-5px", "fail"},
               {"10px cover", "10px kw0 1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    const TLumoraCssTokenList v = CssValues(c.Css);
    int32_t i = 0;
    TLumoraCssSize s;
    EXPECT_EQ(ParseBackgroundSizeLayer(v, i, s)
                  ? DescribeLength(s.Width) + " " + DescribeLength(s.Height) + " " + std::to_string(i)
                  : "fail",
              c.Expected);
  }
  // A position with a size after "/"; a bad size leaves the index on the "/".
  const TLumoraCssTokenList v = CssValues("center / 50% x");
  int32_t i = 0;
  TLumoraCssLength x, y;
  TLumoraCssSize s;
  ASSERT_TRUE(ParsePositionAndSize(v, i, x, y, s));
  // The size is the one value after the slash, so its height is auto; the "x" that follows does
  // not make the call fail.
  EXPECT_EQ(DescribeLength(s.Width) + " " + DescribeLength(s.Height), "50% kw0");
  const TLumoraCssTokenList bad = CssValues("center / red");
  // The call above moved the index, so it has to start from 0 again for the new list.
  i = 0;
  EXPECT_FALSE(ParsePositionAndSize(bad, i, x, y, s));
  // Only "center" at index 0 was consumed; the slash is token 1.
  EXPECT_EQ(i, 1);
}

// A part that is missing gets its default: a medium width of 3px, style 0 and the current colour.
// An empty list therefore succeeds with all three defaults. thin is 1px and thick is 5px; style 2
// is dotted and 4 solid. Naming the same part twice fails.
TEST(CssValues, BorderParts) {
  const struct {
    const char* Css;
    const char* Expected;
  } cases[] = {{"2px solid", "2px 4 current"}, {"red", "3px 0 #FF0000FF"},
               {"solid solid", "fail"},        {"thick dotted blue", "5px 2 #0000FFFF"},
               {"", "3px 0 current"},          {"-1px", "fail"},
               {"thin", "1px 0 current"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    const TLumoraCssTokenList v = CssValues(c.Css);
    TLumoraCssLength w;
    // Left unset on purpose of the call below: it is read only on success, so ParseBorderParts
    // must write it even when the input names no style, as with "red".
    int32_t style;
    TLumoraWebColor color;
    EXPECT_EQ(ParseBorderParts(v, w, style, color)
                  ? DescribeLength(w) + " " + std::to_string(style) + " " +
                        (color.IsCurrentColor ? "current" : "#" + TLumoraWebColor::ToHex(color))
                  : "fail",
              c.Expected);
  }
  TLumoraCssLength items[4];
  // The result is the number of values read, with 0 for failure. Five values are refused as a
  // whole, not cut to four.
  EXPECT_EQ(ParseOneToFourLengths(CssValues("1px 2px 3px"), items, 3), 3);
  EXPECT_EQ(ParseOneToFourLengths(CssValues("1px 2px 3px 4px 5px"), items, 3), 0);
  EXPECT_EQ(ParseOneToFourLengths(CssValues(""), items, 3), 0);
}

// There is no failure result: reading stops at the first token that does not belong and leaves it
// to the caller. "italic bold 12px" stops at index 2, on the font size, and "12px" alone stops at
// 0.
TEST(CssValues, FontPrefix) {
  const struct {
    const char* Css;
    const char* Expected;  // style variant weight consumed
  } cases[] = {
      {"italic bold 12px", "1 0 kw1 2"},
      {"normal normal normal normal", "0 0 kw0 3"},  // at most three tokens
      {"oblique small-caps 700 x", "1 1 700 3"},
      {"titling-caps 12px", "0 1 kw0 1"},  // variants above small-caps fold to it
      {"12px", "0 0 kw0 0"},
      {"bold bold", "0 0 kw1 1"},  // a second weight ends the prefix
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    const TLumoraCssTokenList v = CssValues(c.Css);
    // style and variant have no starting value, so ParseFontPrefix must set them even when it
    // consumes nothing; the "12px" case relies on that.
    int32_t i = 0, style, variant;
    TLumoraCssLength weight;
    ParseFontPrefix(v, i, style, variant, weight);
    EXPECT_EQ(std::to_string(style) + " " + std::to_string(variant) + " " + DescribeLength(weight) + " " +
                  std::to_string(i),
              c.Expected);
  }
}

// The families come back as one comma-separated string, so a name that holds a comma or a quote
// must be quoted to stay one name when the string is split again. An empty entry, or a reserved
// word such as inherit inside the list, fails the whole list.
TEST(CssValues, FontFamilies) {
  const struct {
    const char* Css;
    const char* Expected;
  } cases[] = {
      {"Arial, sans-serif", "Arial,sans-serif"},
      {"Segoe UI, Tahoma", "Segoe UI,Tahoma"},
      {"'Times New Roman', serif", "Times New Roman,serif"},
      {"'A, B', x", "\"A, B\",x"},             // a name holding a comma is quoted
      {"'Say \"hi\"'", "\"Say \"\"hi\"\"\""},  // inner quotes doubled
      {"Arial, inherit", "fail"},
      {"Arial,, x", "fail"},
      {"12px", "fail"},
      {"", "fail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    // Whitespace kept: family names of several words join with single spaces.
    const TLumoraCssTokenList v = TokenizeCssValues(c.Css, ppComponentValues, nullptr);
    std::string families;
    EXPECT_EQ(ParseFontFamilyList(v, 0, families) ? families : "fail", c.Expected);
  }
}

// minmax() adds three lengths for one track: the marker keyword 32766, then the minimum and the
// maximum. Code walking the vector must therefore skip three entries at a marker and one
// otherwise. Both sides are required.
TEST(CssValues, TrackSizes) {
  const struct {
    const char* Css;
    const char* Expected;
  } cases[] = {{"minmax(10px, 1fr)", "kw32766 10px 1fr"},
               {"auto", "kw0"},
               {"max-content", "kw2"},
               {"25%", "25%"},
               {"minmax(10px)", "fail"},
               {"minmax(, 1fr)", "fail"},
               {"-5px", "fail"},
               {"red", "fail"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    const TLumoraCssTokenList v = CssValues(c.Css);
    std::vector<TLumoraCssLength> tracks;
    std::string got;
    // v[0] is read without a size test, so a case added to this table must hold at least one
    // component value.
    if (ParseTrackSize(v[0].get(), tracks))
      for (const auto& t : tracks) got += (got.empty() ? "" : " ") + DescribeLength(t);
    else
      got = "fail";
    EXPECT_EQ(got, c.Expected);
  }
}

}  // namespace

// Tests for the ASCII text helpers and the border records.
#include "render/graphics/text_utils.h"

#include "base/strings.h"
#include "render/graphics/borders.h"

#include <gtest/gtest.h>

TEST(TextUtils, TrimAndCase) {
  EXPECT_EQ(TrimChars("  \tabc \n", " \n\r\t\f"), "abc");
  EXPECT_EQ(TrimChars("   ", " \n\r\t\f"), "");
  // The literals are split because a hex escape runs on through all hex digits that follow:
  // without the break, B and C would be read as part of \x84.
  EXPECT_EQ(LowerCase("\xC3\x84"
                      "BC"),
            "\xC3\x84"
            "bc");  // the bytes of Ä stay as they are
  EXPECT_TRUE(SameText("ABC", "abc"));
  EXPECT_FALSE(SameText("ABC", "abcd"));
  // The second argument must already be in lower case, since the first alone is folded. That is
  // why "SOLID" as a key does not match "solid".
  EXPECT_TRUE(EqualsLowerKey("Solid", "solid"));
  EXPECT_FALSE(EqualsLowerKey("solid", "SOLID"));
}

// Positions count from 1, and negative ones from the end: −2 in the five letters of "hello" is 5 +
// 1 − 2 = 4. At 5 too few letters are left for "lo", and −9 lies before the start. An empty
// substring matches even past the end.
TEST(TextUtils, SubstringAt) {
  EXPECT_TRUE(SubstringAt("hello", -2, "lo"));  // position 4
  EXPECT_FALSE(SubstringAt("hello", 5, "lo"));
  EXPECT_TRUE(SubstringAt("hello", 1, "he"));
  EXPECT_TRUE(SubstringAt("hello", 99, ""));
  EXPECT_FALSE(SubstringAt("hello", -9, "h"));
}

// The index counts from 0 and includes empty items, so "b" in "a;;b" is at 2. The third argument
// is what comes back when the word is not found, and an empty word counts as not found.
TEST(TextUtils, DelimitedLists) {
  EXPECT_EQ(IndexOfDelimitedWord("b", "a;;b", 7, ';'), 2);
  EXPECT_EQ(IndexOfDelimitedWord("", "a", 7, ';'), 7);
  EXPECT_EQ(IndexOfDelimitedWord("c", "a;b;", 7, ';'), 7);
  EXPECT_EQ(IndexOfDelimitedWord("solid", "none;hidden;dotted;dashed;solid", -1, ';'), 4);
  EXPECT_TRUE(InDelimitedList("x", "y;x", ';'));
  EXPECT_FALSE(InDelimitedList("", "y;x", ';'));
}

// Both the start and the result count from 1, which leaves 0 free to mean no match. From position
// 2 the inner pair at 4 and 6 is stepped over and the result is 8. A start past the end also gives
// 0.
TEST(TextUtils, FindClosingBracket) {
  EXPECT_EQ(FindClosingBracket("f(a(b)c)d", 2, '(', ')'), 8);
  EXPECT_EQ(FindClosingBracket("f(a(b", 2, '(', ')'), 0);
  EXPECT_EQ(FindClosingBracket("()", 3, '(', ')'), 0);
}

// Drop characters separate items and vanish, while Keep characters become items of their own. An
// opening quote works only if it is also a delimiter. The quoted part then stays in one piece with
// its quotes, so the comma and space in "f(a, b)" do not split it. With no delimiters at all the
// list stays empty, even for "x y".
TEST(TextUtils, SplitString) {
  struct TCase {
    const char* Text;
    const char* Drop;
    const char* Keep;
    const char* Quotes;
    std::vector<std::string> Want;
  } cases[] = {
      {"f(a, b) c", " (", ",", "(", {"f(a, b)", "c"}},
      {"f(a, b) c", " ", ",", "(", {"f(a", ",", "b)", "c"}},  // "(" is no delimiter, so no quote
      {"a 'b c' d", " '", "", "'", {"a", "'b c'", "d"}},
      {"a 'b c", " '", "", "'", {"a", "'b c"}},  // an unclosed quote takes the rest
      {"a,,b,", "", ",", "", {"a", ",", ",", "b", ","}},
      {"", " ", "", "", {}},
      {"x y", "", "", "", {}},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Text);
    std::vector<std::string> list;
    SplitString(t.Text, list, t.Drop, t.Keep, t.Quotes);
    EXPECT_EQ(list, t.Want);
  }
}

// Three bare hex digits are padded with zeros, not doubled: "abc" becomes "#0a0b0c". Text that
// already has its "#", or that holds a character that is no hex digit, comes back merely trimmed.
TEST(TextUtils, NumbersAndLegacyColours) {
  EXPECT_EQ(LeadingDigits("12.5px"), "12");
  EXPECT_EQ(LeadingNumber("12.5px"), "12.5");
  EXPECT_EQ(LeadingNumber("px"), "");
  EXPECT_EQ(NormalizeHexColor(" abc "), "#0a0b0c");
  EXPECT_EQ(NormalizeHexColor("aabbcc"), "#aabbcc");
  EXPECT_EQ(NormalizeHexColor("#abc"), "#abc");
  EXPECT_EQ(NormalizeHexColor(" red "), "red");
  EXPECT_EQ(NormalizeHexColor("abg"), "abg");
}

// All radii shrink by one factor, taken from the tightest side: on the height of 20, 50 + 50 = 100
// gives 0.2, and 50 becomes 10 in both directions. In the second box 30 + 30 fits in 100 and 5 + 5
// in 20, so nothing changes.
TEST(TLumoraBorderRadii, FitToBox) {
  TLumoraBorderRadii r{50, 50, 50, 50, 50, 50, 50, 50};
  r.FitToBox(100, 20);
  EXPECT_FLOAT_EQ(r.TopLeftX, 10);
  EXPECT_FLOAT_EQ(r.TopLeftY, 10);
  EXPECT_FLOAT_EQ(r.BottomLeftX, 10);
  TLumoraBorderRadii s{30, 5, 30, 5, 30, 5, 30, 5};
  s.FitToBox(100, 20);
  EXPECT_FLOAT_EQ(s.TopRightX, 30);
  EXPECT_FLOAT_EQ(s.TopRightY, 5);
  // A negative radius becomes 0. HasRadii is still true because of the vertical 3, until deflating
  // the top by 5 uses it up.
  TLumoraBorderRadii n{-4, 3, 0, 0, 0, 0, 0, 0};
  n.FitToBox(100, 100);
  EXPECT_EQ(n.TopLeftX, 0);
  EXPECT_TRUE(n.HasRadii());
  n.Deflate(TLumoraMargins{0, 0, 5, 0});
  EXPECT_FALSE(n.HasRadii());
  n.Inflate(TLumoraMargins{1, 2, 3, 4});
  EXPECT_EQ(n.TopLeftX, 1);
  EXPECT_EQ(n.TopRightY, 3);
  EXPECT_EQ(n.BottomRightX, 2);
  EXPECT_EQ(n.BottomLeftY, 4);
}

// A horizontal radius takes its percentage from the width, 50% of 200 = 100, and a vertical one
// from the height, 50% of 40 = 20. The first array entry sets TopLeftX alone.
TEST(TLumoraBorderRadii, ResolvesPercentagesAgainstTheBox) {
  TLumoraCssLength radii[8];
  for (auto& l : radii) l = TLumoraCssLength::Create(50, cssUnitsPercentage);
  radii[0] = TLumoraCssLength::Create(8, cssUnitsPx);
  const TLumoraBorderRadii r = ResolveBorderRadii(radii, 200, 40);
  EXPECT_FLOAT_EQ(r.TopLeftX, 8);
  EXPECT_FLOAT_EQ(r.TopLeftY, 20);
  EXPECT_FLOAT_EQ(r.TopRightX, 100);
  EXPECT_FLOAT_EQ(r.TopRightY, 20);
}

// Inset darkens the top and left (128 to 64) and lightens the right and bottom (128 to 191,
// halfway to 255, cut down). Outset does the reverse. Shaded sides become solid and keep their
// alpha.
TEST(TLumoraBorders, ShadesInsetAndOutset) {
  TLumoraBorders b;
  b.Init(2, bsInset, TLumoraWebColor::Create(128, 128, 128, 200));
  TLumoraBorders::ShadeInsetOutset(b);
  for (const TLumoraBorderSide* s : {&b.Top, &b.Left}) {
    EXPECT_EQ(s->Style, bsSolid);
    EXPECT_EQ(s->Color.R, 64);
    EXPECT_EQ(s->Color.A, 200);
  }
  for (const TLumoraBorderSide* s : {&b.Right, &b.Bottom}) {
    EXPECT_EQ(s->Style, bsSolid);
    EXPECT_EQ(s->Color.G, 191);
  }
  TLumoraBorders o;
  o.Init(1, bsOutset, TLumoraWebColor::Create(0, 255, 128));
  o.Left.Style = bsDotted;
  TLumoraBorders::ShadeInsetOutset(o);
  EXPECT_EQ(o.Top.Color.R, 127);  // lightened: 0 → 127, 255 → 255
  EXPECT_EQ(o.Top.Color.G, 255);
  EXPECT_EQ(o.Bottom.Color.G, 127);   // darkened
  EXPECT_EQ(o.Left.Style, bsDotted);  // other styles are left alone
}

TEST(TLumoraBorders, FromCssAndVisibility) {
  TLumoraCssBorders css;
  EXPECT_FALSE(CssBordersVisible(css));
  css.Top.Width = TLumoraCssLength::Create(2, cssUnitsEm);  // the number as stored, no conversion
  css.Top.Style = bsDashed;
  css.Top.Color = TLumoraWebColor::Create(1, 2, 3);
  EXPECT_TRUE(CssBordersVisible(css));
  TLumoraBorders b;
  b.Radii.TopLeftX = 5;
  b.FromCss(css);
  EXPECT_EQ(b.Top.Width, 2);
  EXPECT_EQ(b.Top.Style, bsDashed);
  EXPECT_EQ(b.Radii.TopLeftX, 5);  // radii untouched
  EXPECT_TRUE(b.IsVisible());
  b.Clear();
  EXPECT_FALSE(b.IsVisible());
}

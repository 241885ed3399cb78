// Tests of media queries: parsing, every feature, the range forms, three-valued logic and list-lists.
#include "render/css/media_query.h"

#include "tests/css/css_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks media queries from text to answer: a string is parsed into a list, the list is evaluated
// against a set of device features, and the result is compared with the expected one. This helper
// is that path in one call and drops the list afterwards, so table rows share no state. The rows
// treat the default features as a screen of 800 by 600 px; tests that need another device pass
// their own copy. The last two tests leave this path: one calls the logic operators directly, the
// other drives a group of lists that remembers its result between updates.
bool Matches(std::string_view Media, const TLumoraMediaFeatures& F = Screen()) {
  return ParseMediaQueryList(Media)->Evaluate(F);
}

// Empty text matches, but an empty member of a list does not: "print," has nothing after its comma
// and stays false on a screen. In the same way "not" needs something to negate: "not print" is
// true here, while "not" alone is invalid and gives false, not the opposite of false.
TEST(MediaQueries, TypesAndNegation) {
  const struct {
    const char* Media;
    bool Expected;
  } cases[] = {
      {"", true},
      {"screen", true},
      {"SCREEN", true},
      {"all", true},
      {"print", false},
      {"tv", false},
      {"nonsense", false},
      {"not print", true},
      {"not screen", false},
      {"only screen", true},
      {"print, screen", true},
      {"print,", false},
      {"only", false},
      {"screen and", false},
      {"layer", false},
      {"not", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Media);
    EXPECT_EQ(Matches(c.Media), c.Expected);
  }
  TLumoraMediaFeatures tv = Screen();
  tv.MediaType = mtTv;
  EXPECT_FALSE(Matches("tv", tv));  // only all, print and screen can ever match
  EXPECT_TRUE(Matches("all", tv));
}

TEST(MediaQueries, Features) {
  TLumoraMediaFeatures dark = Screen();
  dark.DarkColorScheme = true;
  // Equal sides are the boundary of orientation: a square counts as portrait, so landscape needs a
  // width strictly above the height.
  TLumoraMediaFeatures square = Screen(500, 500);
  // Height 0 would make the aspect ratio a division by zero. With a width of 800 the rows expect a
  // huge ratio instead; with both sides 0 they expect the feature to be false.
  TLumoraMediaFeatures flat = Screen(800, 0);
  TLumoraMediaFeatures mono = Screen();
  // Both fields change together, since (color) and (monochrome) written without a value ask
  // whether their own number is not 0.
  mono.Color = 0;
  mono.Monochrome = 1;
  const struct {
    const char* Media;
    TLumoraMediaFeatures Features;
    bool Expected;
  } cases[] = {
      {"(min-width: 800px)", Screen(), true},  // equal within 0.00001
      {"(max-width: 799.99px)", Screen(), false},
      {"(width > 800px)", Screen(), false},
      {"(width >= 800px)", Screen(), true},
      {"(400px <= width < 900px)", Screen(), true},
      {"(900px > width > 400px)", Screen(), true},
      {"(900px > width > 850px)", Screen(), false},
      {"(800px = width)", Screen(), true},
      {"(width < = 900px)", Screen(), false},       // a space inside the comparison: general enclosed
      {"(width < /**/ = 900px)", Screen(), false},  // a comment between two spaces parts it as well
      {"(width </**/= 900px)", Screen(), true},     // a comment alone leaves no space
      {"(min-width: 50em)", Screen(), true},        // 800 px at 16 px per em
      {"(min-width: 51em)", Screen(), false},
      {"(min-width: 800vw)", Screen(), true},  // viewport units as pixels
      {"(min-width: 10%)", Screen(), false},
      {"(min-width: 600)", Screen(), false},
      {"(min-width: 0)", Screen(), true},
      {"(min-width: 8.3333333in)", Screen(), true},
      {"(height: 600px)", Screen(), true},
      {"(orientation: landscape)", Screen(), true},
      {"(orientation: portrait)", square, true},
      {"(orientation: landscape)", square, false},
      {"(aspect-ratio: 4/3)", Screen(), true},
      {"(min-aspect-ratio: 16/9)", Screen(), false},
      {"(max-aspect-ratio: 1/0)", Screen(), true},  // 1/0 is infinite
      {"(min-aspect-ratio: 1000)", flat, true},     // height 0: the ratio is 1e9
      {"(aspect-ratio: 1)", Screen(0, 0), false},   // no size at all: the feature is false
      {"(device-aspect-ratio: 4/3)", Screen(), true},
      {"(resolution: 1dppx)", Screen(), true},
      {"(resolution: 96dpi)", Screen(), true},
      {"(min-resolution: 2dppx)", Screen(), false},
      {"(max-resolution: infinite)", Screen(), true},
      {"(resolution: 37.795276dpcm)", Screen(), true},
      {"(hover)", Screen(), true},
      {"(any-hover: hover)", Screen(), true},
      {"(hover: none)", Screen(), false},
      {"(pointer: fine)", Screen(), true},
      {"(pointer: coarse)", Screen(), false},
      {"(any-pointer)", Screen(), true},
      {"(prefers-reduced-motion)", Screen(), false},
      {"(prefers-reduced-motion: no-preference)", Screen(), true},
      {"(prefers-color-scheme: dark)", dark, true},
      {"(prefers-color-scheme: dark)", Screen(), false},
      {"(prefers-color-scheme: light)", Screen(), true},
      {"(min-orientation: portrait)", Screen(), false},  // discrete: no min-/max-
      {"(color)", Screen(), true},
      {"(color)", mono, false},
      {"(monochrome)", Screen(), false},
      {"(monochrome)", mono, true},
      {"(min-color: 8)", Screen(), true},
      {"(color-index)", Screen(), false},
      {"(device-width: 800px)", Screen(), true},
      {"(device-height > 500px)", Screen(), true},
      {"(width)", Screen(), true},
      {"(width)", Screen(0, 0), false},
      {"(foo: bar)", Screen(), false},
      {"(infinite < 5px)", Screen(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Media);
    EXPECT_EQ(Matches(c.Media, c.Features), c.Expected);
  }
}

// An unknown feature is neither true nor false until the end, where a query left at unknown does
// not match. So "(foo: bar) or (color)" is unknown or true, which is true, while "not (foo: bar)"
// stays unknown and fails.
TEST(MediaQueries, ConditionsAndUnknown) {
  const struct {
    const char* Media;
    bool Expected;
  } cases[] = {
      {"screen and (foo: bar)", false},
      {"not (foo: bar)", false},  // not unknown is unknown
      {"(foo: bar) or (color)", true},
      {"(foo: bar) and (color)", false},
      {"not (print-thing)", false},
      {"screen and (color) or (hover)", false},  // or after a media type: invalid, "not all"
      {"(color) and (hover) or (x)", false},     // and mixed with or: invalid
      {"(color) and (hover) and (min-width: 1px)", true},
      {"(color) or (hover) or (monochrome)", true},
      {"not (color)", false},
      {"((color) and (hover))", true},
      {"(not (color))", false},
      {"screen and not (color)", false},
      {"screen and (not (monochrome))", true},
      {"f(x)", false},        // general enclosed
      {"(color), f(", true},  // a list matches when any query does
      {"f(", false},
      {"not screen and (monochrome)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Media);
    EXPECT_EQ(Matches(c.Media), c.Expected);
  }
  // An invalid query becomes "not all": the list still holds it.
  EXPECT_EQ(ParseMediaQueryList("screen and (color) or (hover), print")->Queries.size(), 2u);
  // White space alone gives a list of no queries, not a list with one invalid query, which would
  // be false.
  EXPECT_TRUE(ParseMediaQueryList("  ")->Queries.empty());
}

// The results follow from ranking false below unknown below true: and takes the lower operand, or
// takes the higher, and not swaps the ends and leaves the middle alone.
TEST(MediaQueries, ThreeValuedLogic) {
  EXPECT_EQ(MediaNot(mrUnknown), mrUnknown);
  EXPECT_EQ(MediaAnd(mrUnknown, mrFalse), mrFalse);
  EXPECT_EQ(MediaAnd(mrUnknown, mrTrue), mrUnknown);
  EXPECT_EQ(MediaOr(mrUnknown, mrTrue), mrTrue);
  EXPECT_EQ(MediaOr(mrUnknown, mrFalse), mrUnknown);
}

// Update returns whether the combined answer changed, not the answer itself, which IsActive gives.
// The calls therefore build on each other and their order matters.
TEST(MediaQueries, ListListsReportFlips) {
  auto narrow = ParseMediaQueryList("(max-width: 600px)");
  auto colour = ParseMediaQueryList("(color)");
  TLumoraMediaQueryListList ll;
  EXPECT_FALSE(ll.IsActive());
  ll.Add(std::move(narrow));
  ll.Add(std::move(colour));
  EXPECT_FALSE(ll.Update(Screen(800, 600)));  // false before, false now
  EXPECT_TRUE(ll.Update(Screen(500, 600)));
  EXPECT_TRUE(ll.IsActive());
  EXPECT_FALSE(ll.Update(Screen(400, 600)));  // still true
  // The width stays at 400, so the first list still matches and the flip can come only from the
  // colour list.
  TLumoraMediaFeatures mono = Screen(400, 600);
  mono.Color = 0;
  EXPECT_TRUE(ll.Update(mono));  // both lists must match
  EXPECT_FALSE(ll.IsActive());
  // With no list to refuse, the answer is true. The first Update reports a flip because the object
  // starts inactive, as the check on ll before its first Update shows.
  TLumoraMediaQueryListList empty;
  EXPECT_TRUE(empty.Update(Screen()));
  EXPECT_TRUE(empty.IsActive());
  // Taking the owned lists does not shrink Lists(): both calls report two entries, in this order.
  EXPECT_EQ(ll.TakeOwnedLists().size(), 2u);
  EXPECT_EQ(ll.Lists().size(), 2u);
}

}  // namespace

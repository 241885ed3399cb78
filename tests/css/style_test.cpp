// Tests of declaration blocks: order and importance, inherit, aliases, deferred math, every longhand's
// grammar and the shorthands' expansions.
#include "render/css/style.h"

#include "render/css/string_id.h"
#include "tests/css/css_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace {

// Checks declaration blocks by parsing CSS text and comparing a printed form of what was stored.
// The usual path is Declare, which parses into a fresh block, then Dump, which puts the stored
// values in declaration order, then DescribeValue, which prints one value with the help of this
// function for colours. Tests of merging, deferred math and sharing work on blocks directly,
// because there the order numbers, the counter and the marks matter as well as the values. An
// empty result means that nothing was stored, which is how the tables state that a declaration is
// refused.
std::string Color(const TLumoraWebColor& C) {
  return C.IsCurrentColor ? "current" : "#" + TLumoraWebColor::ToHex(C);
}

// The printed form keeps apart values that look alike but are stored differently: 1.5 is a float
// or an integer without a unit, 1px is a length, quotes mark a string and brackets mark a list. A
// change here changes the expected text of nearly all the tables below.
std::string DescribeValue(const TLumoraPropertyValue& V) {
  std::string s;
  switch (V.Kind) {
    // Returns at once, so a missing value never gets the importance mark added at the end.
    case pvNone:
      return "none";
    case pvInherit:
      s = "inherit";
      break;
    case pvInteger:
      s = std::to_string(V.IntValue);
      break;
    case pvIntegerList:
      // The text is empty only before the first item, so that item brings the opening bracket and
      // later ones a comma: 1 and 3 give [1,3].
      for (int32_t i : *V.IntList) s += (s.empty() ? "[" : ",") + std::to_string(i);
      s += "]";
      break;
    case pvLength:
      s = DescribeLength(V.Length);
      break;
    case pvLengthList:
      for (const auto& l : *V.LengthList) s += (s.empty() ? "[" : ",") + DescribeLength(l);
      s += "]";
      break;
    case pvFloat:
      s = CssNum(V.FloatValue);
      break;
    case pvColor:
      s = Color(V.Color);
      break;
    case pvString:
      // The quotes are put round the stored text without escaping, so a value that holds quotes
      // itself shows them doubled, as in content=''a' counter(x)'.
      s = "'" + V.StrValue + "'";
      break;
    case pvStringList:
      for (const auto& t : *V.StringList) s += (s.empty() ? "[" : ",") + t;
      s += "]";
      break;
    case pvSizeList:
      for (const auto& z : *V.SizeList)
        s += (s.empty() ? "[" : ",") + DescribeLength(z.Width) + " " + DescribeLength(z.Height);
      s += "]";
      break;
    case pvTokens:
      // The marks follow the closing bracket directly: "tokens(var(--w))var" is the token text
      // var(--w) plus the mark that it holds a variable, and "deferred" in the same place means
      // math that waits for a calc base.
      s = "tokens(" + CssTokensToText(*V.ValueTokens, 0, -1, true) + ")";
      if (V.HasVar) s += "var";
      if (V.DeferredCalc) s += "deferred";
      break;
  }
  // An exclamation mark at the end stands for !important, so one string compares value and
  // importance together.
  return V.Important ? s + "!" : s;
}

// Every stored value as "name=value" in declaration order.
std::string Dump(const TLumoraStyle& S) {
  // Pointers are sorted instead of the entries, because the block keeps its values in id order and
  // has to stay that way. They hold only while S is unchanged.
  std::vector<const std::pair<int32_t, TLumoraPropertyValue>*> entries;
  for (const auto& e : S.Values()) entries.push_back(&e);
  // A stable sort leaves values with equal order numbers in the id order of the block, so the text
  // is the same on each run.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto* A, const auto* B) { return A->second.Order < B->second.Order; });
  std::string s;
  for (const auto* e : entries)
    s += (s.empty() ? "" : " | ") + StringIdToName(e->first) + "=" + DescribeValue(e->second);
  return s;
}

// The fixed base address is what turns up in the expected -baseurl values. The block is new on
// each call, so no earlier declaration can win over or hide the one under test.
std::string Declare(std::string_view Css) {
  TLumoraStyle s;
  s.Parse(Css, "http://base/");
  return Dump(s);
}

TEST(TLumoraStyle, OrderAndImportance) {
  TLumoraStyle s;
  s.Parse("color: red; COLOR: blue", "");
  // Orders count declarations from 1, not stored values: the second declaration has order 2
  // although the block holds one colour.
  EXPECT_EQ(s.GetProperty(lsid_color).Order, 2);
  EXPECT_EQ(Dump(s), "color=#0000FFFF");
  EXPECT_EQ(Declare("color: red !important; color: blue"), "color=#FF0000FF!");
  EXPECT_EQ(Declare("color: red; color: blue !important"), "color=#0000FFFF!");
  EXPECT_EQ(Declare("color: red !important; color: blue !important"), "color=#0000FFFF!");
  // Asking for a property that was not declared gives a value of kind pvNone, not a failure.
  EXPECT_EQ(s.GetProperty(lsid_width).Kind, pvNone);

  // PutValue directly: equal orders replace, an earlier order of the same importance does not.
  TLumoraStyle p;
  // The calls from here on build on each other, each meeting the value the last one left. The
  // lengths run from 1px to 6px so that the printed value tells which call won.
  p.PutValue(lsid_width, MakeLengthValue(TLumoraCssLength::Create(1, cssUnitsPx), false), 5);
  p.PutValue(lsid_width, MakeLengthValue(TLumoraCssLength::Create(2, cssUnitsPx), false), 4);
  EXPECT_EQ(DescribeValue(p.GetProperty(lsid_width)), "1px");
  p.PutValue(lsid_width, MakeLengthValue(TLumoraCssLength::Create(3, cssUnitsPx), false), 5);
  EXPECT_EQ(DescribeValue(p.GetProperty(lsid_width)), "3px");
  p.PutValue(lsid_width, MakeLengthValue(TLumoraCssLength::Create(4, cssUnitsPx), true), 1);
  EXPECT_EQ(DescribeValue(p.GetProperty(lsid_width)), "4px!");  // important beats any order
  p.PutValue(lsid_width, MakeLengthValue(TLumoraCssLength::Create(5, cssUnitsPx), false), 99);
  EXPECT_EQ(DescribeValue(p.GetProperty(lsid_width)), "4px!");
  // Both values are important now, so order decides again: 0 is below the stored 1 and the new
  // value is refused.
  p.PutValue(lsid_width, MakeLengthValue(TLumoraCssLength::Create(6, cssUnitsPx), true), 0);
  EXPECT_EQ(DescribeValue(p.GetProperty(lsid_width)), "4px!");  // an earlier important one does not
}

TEST(TLumoraStyle, CombineRenumbers) {
  TLumoraStyle element, rule;
  // Repeated heights push the counter to 5 with only two values stored, so the rule's width, order
  // 1 in its own block, would lose to the element's width of order 5 if orders were compared as
  // they are.
  element.Parse("height: 1px; height: 2px; height: 3px; height: 4px; width: 20px", "");
  ASSERT_EQ(element.Counter(), 5);
  rule.Parse("width: 10px", "");
  element.Combine(rule);
  EXPECT_EQ(DescribeValue(element.GetProperty(lsid_width)), "10px");
  // The added order is the element's counter plus the order in the rule, 5 + 1 = 6. That is what
  // lets a block combined later win over equally important values combined earlier.
  EXPECT_EQ(element.GetProperty(lsid_width).Order, 6);
  EXPECT_EQ(element.Counter(), 6);
  // The combined values are copies: the rule is untouched and owns its own lists.
  TLumoraStyle tracks;
  tracks.Parse("grid-template-columns: 1px 2px", "");
  element.Combine(tracks);
  // Clearing the source first makes the next check fail if the combined value still leaned on the
  // source's list.
  tracks.Clear();
  EXPECT_EQ(DescribeValue(element.GetProperty(lsid_grid_template_columns)), "[1px,2px]");
}

// A and B hold the same values with the same orders, in id order.
void ExpectSameBlock(const TLumoraStyle& A, const TLumoraStyle& B) {
  // A fatal check, because the loop indexes B with A's count and would read past the end of a
  // shorter block.
  ASSERT_EQ(A.Count(), B.Count());
  for (size_t i = 0; i < A.Count(); ++i) {
    EXPECT_EQ(A.Values()[i].first, B.Values()[i].first);
    EXPECT_EQ(DescribeValue(A.Values()[i].second), DescribeValue(B.Values()[i].second));
    EXPECT_EQ(A.Values()[i].second.Order, B.Values()[i].second.Order);
  }
  // Comparing the two blocks cannot show this: both could be out of order in the same way. Merging
  // in one pass relies on the id order.
  EXPECT_TRUE(std::is_sorted(A.Values().begin(), A.Values().end(),
                             [](const auto& X, const auto& Y) { return X.first < Y.first; }));
}

// Combine merges the two id-sorted blocks in one pass: the result must be what storing the added block's
// values one by one after the element's declarations gives (new ids among old ones, importance, kept and
// replaced values). CombineParsed, adding a style attribute parsed once, must leave the block as parsing the
// text into it would: the same values, orders, counter and marks, also where the attribute repeats a
// property or drops a var() value of its own.
TEST(TLumoraStyle, CombineMatchesStoringEachValueAndParsingInPlace) {
  const struct {
    const char* Element;
    const char* Added;
  } cases[] = {
      {"", "width: 1px; color: red"},
      {"width: 1px; color: red", ""},
      {"width: 1px", "height: 2px; margin: 3px; z-index: 4"},  // new ids before, between and after
      {"margin: 1px; z-index: 2", "width: 5px; margin-left: 6px; order: 7"},
      {"width: 1px !important; color: red", "width: 2px; color: blue !important"},      // important stays
      {"width: 1px; height: 2px; color: red", "color: blue; height: 3px; width: 4px"},  // every id replaced
      {"padding: 1px; margin: 2px !important", "padding-left: 3px !important; margin: 4px; top: 5px"},
      {"margin: 1px", "margin-left: 2px; margin: 3px; margin-top: 4px !important"},
      {"color: red", "color: var(--x); color: blue !important"},  // the var() value is dropped inside
      {"width: 1px", "width: calc(2em + 1px); --x: 5px; height: var(--x)"},
      {"padding: 1px !important", "padding: 2px; padding-left: inherit; font: bold 12px serif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Element) + " + " + c.Added);
    TLumoraStyle merged, expected, added, parsedInPlace, combinedParsed;
    // Four blocks start from the same element text and then take different routes: merged uses
    // Combine, expected stores value by value, parsedInPlace parses the added text into itself,
    // and combinedParsed uses CombineParsed. They are compared in pairs, the first with the second
    // and the third with the fourth.
    for (TLumoraStyle* s : {&merged, &expected, &parsedInPlace, &combinedParsed}) s->Parse(c.Element, "");
    added.Parse(c.Added, "");
    merged.Combine(added);
    // Read once before anything is added, so that all the added values are shifted by the same
    // amount. With the element "width: 1px" the base is 1, and an added value of order 2 is stored
    // with order 3.
    const int32_t base = expected.Counter();
    for (const auto& [id, value] : added.Values()) {
      // PutValue takes the value over, while added is still needed for CombineParsed below, so
      // each value is copied first.
      TLumoraPropertyValue copy;
      CopyPropertyValue(value, copy);
      expected.PutValue(id, std::move(copy), base + value.Order);
    }
    ExpectSameBlock(merged, expected);
    // The counter moves on by the added block's whole count of declarations, including ones that
    // left no value of their own because a later one replaced them.
    EXPECT_EQ(merged.Counter(), base + added.Counter());

    parsedInPlace.Parse(c.Added, "");
    combinedParsed.CombineParsed(added);
    ExpectSameBlock(combinedParsed, parsedInPlace);
    EXPECT_EQ(combinedParsed.Counter(), parsedInPlace.Counter());
    // The marks have to agree as well as the values. In the row where color: blue !important
    // replaces var(--x) inside the added text, no variable is left in the values, so comparing
    // values alone would not show a difference in the mark.
    EXPECT_EQ(combinedParsed.HasVars(), parsedInPlace.HasVars());
    EXPECT_EQ(combinedParsed.HasDeferredCalc(), parsedInPlace.HasDeferredCalc());
  }
}

// A later shorthand beats an earlier longhand and the reverse, inside a block and across Combine.
TEST(TLumoraStyle, ShorthandAndLonghandOrder) {
  TLumoraStyle a;
  a.Parse("margin-left: 5px; margin: 1px", "");
  EXPECT_EQ(DescribeValue(a.GetProperty(lsid_margin_left)), "1px");
  TLumoraStyle b;
  b.Parse("margin: 1px; margin-left: 5px", "");
  EXPECT_EQ(DescribeValue(b.GetProperty(lsid_margin_left)), "5px");

  // Each block numbers its declarations from 1, so on their own the longhand and the shorthand are
  // level. Only the sequence of the Combine calls decides between them.
  TLumoraStyle longhand, shorthand;
  longhand.Parse("margin-left: 5px", "");
  shorthand.Parse("margin: 1px", "");
  TLumoraStyle e1;
  e1.Combine(longhand);
  e1.Combine(shorthand);
  EXPECT_EQ(DescribeValue(e1.GetProperty(lsid_margin_left)), "1px");
  TLumoraStyle e2;
  e2.Combine(shorthand);
  e2.Combine(longhand);
  EXPECT_EQ(DescribeValue(e2.GetProperty(lsid_margin_left)), "5px");
  // The later longhand replaces its own side alone; the other sides keep what the shorthand gave
  // them.
  EXPECT_EQ(DescribeValue(e2.GetProperty(lsid_margin_right)), "1px");
}

TEST(TLumoraStyle, InheritAliasesAndEmptyValues) {
  // An ordinary property without a value is refused, but a custom property may be empty and stores
  // an empty token list, which is different from not being declared.
  EXPECT_EQ(Declare("width:"), "");
  EXPECT_EQ(Declare("--x:"), "--x=tokens()");
  EXPECT_EQ(Declare("word-wrap: break-word"), "overflow-wrap=1");
  EXPECT_EQ(Declare("word-wrap: inherit"), "word-wrap=inherit");  // under the alias's own id
  EXPECT_EQ(Declare("margin: inherit"),
            "margin-top=inherit | margin-right=inherit | margin-bottom=inherit | margin-left=inherit");
  EXPECT_EQ(Declare("border-radius: inherit"), "border-radius=inherit");  // not in the inherit table
  // Pins the size of the shorthand table, so adding or dropping a shorthand has to be a deliberate
  // change here too.
  EXPECT_EQ(ShorthandIds().size(), 21u);
  EXPECT_EQ(Declare("font: inherit"),
            "font-style=inherit | font-variant=inherit | font-weight=inherit | "
            "font-size=inherit | line-height=inherit | font-family=inherit");
  EXPECT_EQ(Declare("grid-gap: 5px"), "row-gap=5px | column-gap=5px");
  EXPECT_EQ(Declare("grid-row-gap: 5px"), "row-gap=5px");
  EXPECT_EQ(Declare("font-variant-caps: small-caps"), "font-variant=1");
  EXPECT_EQ(Declare("-webkit-user-select: none"), "user-select=2");
  EXPECT_EQ(Declare("-MS-user-select: all"), "user-select=3");
  // Two of these names are used inside the block: other declarations store values under them, as
  // border-top-left-radius does with its -x part. Written in CSS as they stand, they store
  // nothing.
  EXPECT_EQ(Declare("unknown-thing: 1px; background-image-baseurl: x; border-top-left-radius-x: 1px"), "");
  // These words are refused for width, but initial is accepted for some properties: LonghandCases
  // expects values for display and visibility.
  EXPECT_EQ(Declare("width: unset; width: initial; width: revert"), "");
}

TEST(TLumoraStyle, CustomPropertiesAndVar) {
  // A custom property keeps the case of its name and its tokens unchecked, since its meaning
  // depends on where it is used.
  EXPECT_EQ(Declare("--Main-Color: red blue"), "--Main-Color=tokens(red blue)");
  EXPECT_EQ(Declare("--x: a ) b"), "");  // not a possible value
  EXPECT_EQ(Declare("--x: inherit"), "--x=inherit");
  EXPECT_EQ(Declare("width: var(--w)"), "width=tokens(var(--w))var");
  // A shorthand with var() cannot be split before the variable is known, so the whole text waits
  // under the shorthand's own id, not under the four sides.
  EXPECT_EQ(Declare("margin: 1px VAR(--m)"), "margin=tokens(1px VAR(--m))var");
  TLumoraStyle s;
  s.Parse("color: var(--c)", "");
  EXPECT_TRUE(s.HasVars());
  // The value is held as tokens only; the string field stays empty.
  EXPECT_EQ(s.GetProperty(lsid_color).StrValue, "");
}

TEST(TLumoraStyle, DeferredMath) {
  TLumoraStyle s;
  // The calc() stands between two plain declarations, so its order is 2 while the counter ends at
  // 3. Resolving it must change neither number.
  s.Parse("height: 1px; width: calc(1em + 2px); max-width: 2em", "b");
  EXPECT_EQ(DescribeValue(s.GetProperty(lsid_width)), "tokens(calc(1em + 2px))deferred");
  EXPECT_EQ(DescribeValue(s.GetProperty(lsid_max_width)), "2em");  // no math: stored at once
  EXPECT_TRUE(s.HasDeferredCalc());
  const int32_t order = s.GetProperty(lsid_width).Order;
  TLumoraCalcBase base;
  base.Em = 16;
  s.ResolveAllDeferredCalc(base);
  // With Em at 16 the sum is 1 * 16 + 2 = 18 px.
  EXPECT_EQ(DescribeValue(s.GetProperty(lsid_width)), "18px");
  // The resolved value keeps the order of its declaration. A new order would let it win over
  // declarations that came after it.
  EXPECT_EQ(s.GetProperty(lsid_width).Order, order);
  EXPECT_EQ(s.Counter(), 3);
  // Resolving leaves nothing behind: no fixed order and, as the next line checks, no current calc
  // base that would affect later parsing.
  EXPECT_EQ(s.FixedOrder(), 0);
  EXPECT_EQ(CurrentCalcBase(), nullptr);
  // A deferred value that does not fit its property at resolution keeps the unparsed value.
  TLumoraStyle bad;
  // A length times a length is not a length, so the value parses as tokens but cannot become a
  // width.
  bad.Parse("width: calc(1em * 1em)", "");
  bad.ResolveDeferredCalc(lsid_width, base);
  EXPECT_EQ(bad.GetProperty(lsid_width).Kind, pvTokens);
  // With a calc base in force the value is parsed at once.
  TLumoraCalcBaseScope scope(&base);
  // The em part becomes pixels at once, 1 * 16 = 16, but 50% needs a size that is not known yet.
  // So min() is kept with both sides written as pixels plus percent.
  EXPECT_EQ(Declare("width: min(1em, 50%)"), "width=min(16px+0%,0px+50%)");
}

// Every keyword of every keyword list stores its position, in the form its property stores it.
TEST(TLumoraStyle, KeywordListsFromTheTable) {
  const std::vector<int32_t> ids = KeywordListIds();
  // Pins the number of keyword lists, so that a list that drops out of the table is noticed and
  // not just left untested by the loop.
  EXPECT_EQ(ids.size(), 41u);
  for (int32_t id : ids) {
    const std::string name = StringIdToName(id);
    std::vector<std::string> keywords;
    std::string_view list = KeywordListOf(id);
    // Splits the list at semicolons. The last keyword has none after it, so find fails and min
    // puts its end at the list's size; start then becomes size + 1 and the loop stops. For "a;b"
    // the ends are 1 and 3, and start runs 0, 2, 4.
    for (size_t start = 0; start <= list.size();) {
      const size_t end = std::min(list.find(';', start), list.size());
      keywords.emplace_back(list.substr(start, end - start));
      start = end + 1;
    }
    for (size_t i = 0; i < keywords.size(); ++i) {
      SCOPED_TRACE(name + ": " + keywords[i]);
      std::string upper = keywords[i];
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      TLumoraStyle s;
      // Goes in below Parse, with the property id given directly, so a failure points at the value
      // grammar and not at the lookup of the name.
      s.AddPropertyText(id, upper, "", false);  // matched without ASCII case
      const std::string n = std::to_string(i);
      std::string expected;
      // Most properties store the bare position; the branches are those with another form. Four
      // background properties wrap it in a list with one item per layer. For
      // text-emphasis-position, position i sets bit (i + 31) mod 32: position 0 sets bit 31, which
      // prints as a negative number, and position 3 sets bit 2, which is 4. font-variant stores 0
      // for its first keyword and 1 for the rest. overflow writes two values, one per axis.
      if (id == lsid_font_weight)
        expected = name + "=kw" + n;
      else if (id == lsid_background_attachment || id == lsid_background_repeat ||
               id == lsid_background_origin || id == lsid_background_clip)
        expected = name + "=[" + n + "]";
      else if (id == lsid_align_items && i == 0)
        expected = "";  // align-items refuses auto
      else if (id == lsid_text_emphasis_position)
        expected = name + "=" + std::to_string(static_cast<int32_t>(1u << ((i + 31) % 32)));
      else if (id == lsid_font_variant)
        expected = name + "=" + std::to_string(std::min<size_t>(i, 1));
      else if (id == lsid_overflow)
        expected = "overflow-x=" + n + " | overflow=" + n;
      else
        expected = name + "=" + n;
      // Dump shows the whole block, so a keyword that also stored a second, unexpected property
      // fails here.
      EXPECT_EQ(Dump(s), expected);
    }
  }
}

// One declaration per row and the full dump of what it stores. A number after kw is a keyword kept
// in a length value, so "width: auto" gives kw0 and cannot be mistaken for a width of 0px. A
// refused declaration stores nothing at all, not a default.
TEST(TLumoraStyle, LonghandCases) {
  // Some values share one number or type between two meanings. For grid lines a negative integer
  // is a span, so "span 2" is -2, and the line -1 is stored with the unit fr to stay apart from a
  // span. In alignment the second word is added to the number: "last baseline" is 515 = 512 + 3
  // and "baseline first" is 259 = 256 + 3, whichever word comes first.
  const struct {
    // In track lists minmax() takes three entries: the marker kw32766, then the minimum and the
    // maximum. So "10px repeat(2, minmax(5px, 1fr))" is 1 + 2 * 3 = 7 entries for three tracks,
    // and code that walks the list has to step over the triple as one track.
    const char* Css;
    // Ranges are handled in two ways. Opacity is clamped to 0 and 1, and a positive aspect ratio
    // to 1e-07 and 1e+07, while a ratio of 0, a negative width or a font weight of 1001 is
    // refused. For color itself, currentcolor becomes inherit, because it could only refer to its
    // own value; other colour properties keep it as current.
    const char* Expected;
  } cases[] = {
      {"display: INLINE-FLEX", "display=17"},
      {"display: initial", "display=2"},
      {"visibility: initial", "visibility=0"},
      {"display: block flow", ""},
      {"display: contents", ""},
      {"position: initial", ""},
      {"font-style: oblique 10deg", ""},
      {"font-style: oblique", "font-style=1"},
      {"font-variant: titling-caps", "font-variant=1"},
      {"vertical-align: 5px", ""},
      {"outline-style: dashed", "outline-style=3"},
      {"width: -5px", ""},
      {"margin-left: -5px", "margin-left=-5px"},
      {"width: 0", "width=0px"},
      {"width: 10", ""},
      {"width: auto", "width=kw0"},
      {"max-width: none", "max-width=kw0"},
      {"z-index: 3", "z-index=3"},
      {"z-index: 3.5", ""},
      {"z-index: auto", "z-index=kw0"},
      {"line-height: 1.5", "line-height=1.5"},
      {"line-height: -1", ""},
      {"font-size: larger", "font-size=kw8"},
      {"opacity: 150%", "opacity=1"},
      {"opacity: -3", "opacity=0"},
      {"opacity: 0.25", "opacity=0.25"},
      {"color: CurrentColor", "color=inherit"},
      {"color: #abc", "color=#AABBCCFF"},
      {"background-color: currentcolor", "background-color=current"},
      {"text-decoration-color: auto", "text-decoration-color=current"},
      {"border-left-width: thick", "border-left-width=5px"},
      {"border-top-left-radius: 5px 10%", "border-top-left-radius-x=5px | border-top-left-radius-y=10%"},
      {"border-top-left-radius: 5px", "border-top-left-radius-x=5px | border-top-left-radius-y=5px"},
      {"font-weight: 650", "font-weight=650"},
      {"font-weight: 1001", ""},
      {"font-family: Segoe UI, 'Noto Sans', sans-serif", "font-family='Segoe UI,Noto Sans,sans-serif'"},
      {"list-style-image: url(b.png)", "list-style-image='b.png' | list-style-image-baseurl='http://base/'"},
      {"list-style-image: none", "list-style-image='' | list-style-image-baseurl='http://base/'"},
      {"flex-grow: 2.5", "flex-grow=2.5"},
      {"flex-shrink: -1", ""},
      {"order: -3", "order=-3"},
      {"order: 1.5", ""},
      {"text-decoration-line: underline blink line-through", "text-decoration-line=5"},
      {"text-decoration-line: none", "text-decoration-line=0"},
      {"text-emphasis-position: over right", "text-emphasis-position=-2147483644"},  // bit 31 and 4
      {"align-self: last baseline", "align-self=515"},
      {"align-self: baseline first", "align-self=259"},
      {"align-items: safe end", "align-items=2054"},
      {"justify-content: space-evenly", "justify-content=10"},
      {"align-items: unsafe center", "align-items=1028"},
      {"align-items: safe normal", ""},
      {"align-items: auto", ""},
      {"justify-self: auto", "justify-self=0"},
      {"grid-column-start: -1", "grid-column-start=-1fr"},
      {"grid-column-start: span 2", "grid-column-start=-2"},
      {"grid-column-start: 3", "grid-column-start=3"},
      {"grid-column-start: 0", ""},
      {"grid-column-start: span 0", ""},
      {"grid-column-start: auto", "grid-column-start=kw0"},
      {"grid-column-start: main", ""},
      {"grid-template-columns: none", "grid-template-columns=kw0"},
      {"grid-template-columns: repeat(3, 1fr 2fr)", "grid-template-columns=[1fr,2fr,1fr,2fr,1fr,2fr]"},
      {"grid-template-columns: 10px repeat(2, minmax(5px, 1fr))",
       "grid-template-columns=[10px,kw32766,5px,1fr,kw32766,5px,1fr]"},
      {"grid-template-columns: repeat(auto-fill, 10px)", ""},
      {"grid-template-columns: repeat(2, red)", ""},
      {"aspect-ratio: 16 / 9", "aspect-ratio=1.777778"},
      {"aspect-ratio: auto 4/3", "aspect-ratio=1.333333"},
      {"aspect-ratio: 4/3 auto", "aspect-ratio=1.333333"},
      {"aspect-ratio: 0", ""},
      {"aspect-ratio: auto", ""},
      {"aspect-ratio: 1e-9", "aspect-ratio=1e-07"},
      {"aspect-ratio: 1e9", "aspect-ratio=1e+07"},
      {"background-repeat: repeat-x, no-repeat", "background-repeat=[1,3]"},
      {"background-repeat: repeat-x no-repeat", ""},
      {"background-position: top left, 10px 20%",
       "background-position-x=[0%,10px] | background-position-y=[0%,20%]"},
      {"background-position: left 10px top", ""},
      {"background-size: cover, 10px auto", "background-size=[kw1 kw1,10px kw0]"},
      {"background-image: url(a.png), none",
       "background-image=tokens(url(a.png) none) | "
       "background-image-baseurl='http://base/'"},
      {"background-image: url(a.png) none", ""},
      {"cursor: pointer", "cursor='pointer'"},
      {"content: 'a' counter(x)", "content=''a' counter(x)'"},
      {"transform: translate(1px,2px) rotate(3deg)", "transform='translate(1px , 2px) rotate(3deg)'"},
      {"counter-increment: a 1 b", "counter-increment=[a,1,b]"},
      {"fill: red", "fill='red'"},
  };
  for (const auto& c : cases) {
    // Puts the CSS of the row into the failure message, since the rows share one check.
    SCOPED_TRACE(c.Css);
    EXPECT_EQ(Declare(c.Css), c.Expected);
  }
}

// The rows give the longhands in the order they are stored, so they pin the expansion order as
// well as the values. For border that is left, right, top, bottom, unlike margin, which starts at
// the top.
TEST(TLumoraStyle, ShorthandCases) {
  // Parts left out are filled in: "border-top: red" also stores a width of 3px and style 0,
  // replacing what earlier declarations gave. Box sides are filled from their opposites: in
  // "margin: 1px 2px 3px" the left side takes the 2px of the right one.
  const struct {
    // In "background" each comma starts a layer, and each layer adds one item to the lists: two
    // images give [0%,0%] for the position. The colour is a single value and may stand only in the
    // last layer. Two box words go to origin and clip in turn, so "padding-box content-box" gives
    // origin 1 and clip 2, and a third is refused.
    const char* Css;
    // In "list-style" the word none can mean the type or the image, and is settled by what else is
    // there. "square none" already has a type, so none is the image; "none none" fills both. A
    // third none, or "square none url(a.png)", has one part too many and is refused.
    const char* Expected;
  } cases[] = {
      {"margin: 1px 2px 3px", "margin-top=1px | margin-right=2px | margin-bottom=3px | margin-left=2px"},
      {"margin: 1px 2px 3px 4px 5px", ""},
      {"margin: auto 10%", "margin-top=kw0 | margin-right=10% | margin-bottom=kw0 | margin-left=10%"},
      {"padding: 1px -1px", ""},
      {"border-width: thin 2px",
       "border-top-width=1px | border-right-width=2px | border-bottom-width=1px | "
       "border-left-width=2px"},
      {"border-style: dotted solid double dashed",
       "border-top-style=2 | border-right-style=4 | "
       "border-bottom-style=5 | border-left-style=3"},
      {"border-color: red blue",
       "border-top-color=#FF0000FF | border-right-color=#0000FFFF | "
       "border-bottom-color=#FF0000FF | border-left-color=#0000FFFF"},
      {"border: 2px solid",
       "border-left-width=2px | border-right-width=2px | border-top-width=2px | border-bottom-width=2px | "
       "border-left-style=4 | border-right-style=4 | border-top-style=4 | border-bottom-style=4 | "
       "border-left-color=current | border-right-color=current | border-top-color=current | "
       "border-bottom-color=current"},
      {"border: solid solid", ""},
      {"border-top: red", "border-top-width=3px | border-top-style=0 | border-top-color=#FF0000FF"},
      {"outline: 1px dotted", "outline-width=1px | outline-style=2 | outline-color=current"},
      {"border-radius: 10px / 5px",
       "border-top-left-radius-x=10px | border-top-right-radius-x=10px | border-bottom-right-radius-x=10px | "
       "border-bottom-left-radius-x=10px | border-top-left-radius-y=5px | border-top-right-radius-y=5px | "
       "border-bottom-right-radius-y=5px | border-bottom-left-radius-y=5px"},
      {"border-radius: 10px /", ""},
      {"border-radius: 1px 2px",
       "border-top-left-radius-x=1px | border-top-right-radius-x=2px | border-bottom-right-radius-x=1px | "
       "border-bottom-left-radius-x=2px | border-top-left-radius-y=1px | border-top-right-radius-y=2px | "
       "border-bottom-right-radius-y=1px | border-bottom-left-radius-y=2px"},
      {"border-radius-y: 3px",
       "border-top-left-radius-y=3px | border-top-right-radius-y=3px | "
       "border-bottom-right-radius-y=3px | border-bottom-left-radius-y=3px"},
      {"border-spacing: 2px 4px", "-lumora-border-spacing-x=2px | -lumora-border-spacing-y=4px"},
      {"border-spacing: 2px 10%", ""},
      {"overflow: hidden", "overflow-x=1 | overflow=1"},
      {"overflow: hidden scroll", "overflow-x=1 | overflow=2"},
      {"overflow: hidden nope", ""},
      {"overflow-y: auto", "overflow=3"},
      {"overflow-y: auto auto", ""},
      {"overflow-x: scroll", "overflow-x=2"},
      {"gap: 5px", "row-gap=5px | column-gap=5px"},
      {"gap: 5px 10% 1px", "row-gap=5px | column-gap=10%"},
      {"background: url(a.png) no-repeat center / 50% red",
       "background-color=#FF0000FF | background-image=tokens(url(a.png)) | "
       "background-image-baseurl='http://base/' "
       "| background-position-x=[50%] | background-position-y=[50%] | background-size=[50% kw0] | "
       "background-repeat=[3] | background-attachment=[0] | background-origin=[1] | background-clip=[0]"},
      {"background: url(b.png), url(a.png) red",
       "background-color=#FF0000FF | background-image=tokens(url(b.png) url(a.png)) | "
       "background-image-baseurl='http://base/' | background-position-x=[0%,0%] | "
       "background-position-y=[0%,0%] | background-size=[kw0 kw0,kw0 kw0] | background-repeat=[0,0] | "
       "background-attachment=[0,0] | background-origin=[1,1] | background-clip=[0,0]"},
      {"background: red, url(a.png)", ""},  // a colour outside the final layer
      {"background: padding-box content-box",
       "background-color=#000000 | background-image=tokens(none) | background-image-baseurl='http://base/' | "
       "background-position-x=[0%] | background-position-y=[0%] | background-size=[kw0 kw0] | "
       "background-repeat=[0] | background-attachment=[0] | background-origin=[1] | background-clip=[2]"},
      {"background: padding-box content-box border-box", ""},
      {"background: fixed 10px 20px",
       "background-color=#000000 | background-image=tokens(none) | "
       "background-image-baseurl='http://base/' | background-position-x=[10px] | "
       "background-position-y=[20px] | background-size=[kw0 kw0] | "
       "background-repeat=[0] | background-attachment=[1] | "
       "background-origin=[1] | background-clip=[0]"},
      {"list-style: none",
       "list-style-type=0 | list-style-position=1 | list-style-image='' | "
       "list-style-image-baseurl='http://base/'"},
      {"list-style: square none",
       "list-style-type=3 | list-style-position=1 | list-style-image='' | "
       "list-style-image-baseurl='http://base/'"},
      {"list-style: none none",
       "list-style-type=0 | list-style-position=1 | list-style-image='' | "
       "list-style-image-baseurl='http://base/'"},
      {"list-style: none none none", ""},
      {"list-style: square none url(a.png)", ""},
      {"list-style: inside url(a.png)",
       "list-style-type=2 | list-style-position=0 | list-style-image='a.png' | "
       "list-style-image-baseurl='http://base/'"},
      {"font: italic bold 12px/1.5 Arial, sans-serif",
       "font-style=1 | font-variant=0 | font-weight=kw1 | font-size=12px | line-height=1.5 | "
       "font-family='Arial,sans-serif'"},
      {"font: 12px", ""},
      {"font: menu",
       "font-style=0 | font-variant=0 | font-weight=kw0 | font-size=kw3 | line-height=kw0 | "
       "font-family='menu'"},
      {"font: Menu", ""},  // the system font words are matched with their case
      {"font: 10px/-2px serif",
       "font-style=0 | font-variant=0 | font-weight=kw0 | font-size=10px | "
       "line-height=-2px | font-family='serif'"},
      {"text-decoration: underline red",
       "text-decoration-color=#FF0000FF | text-decoration-line=1 | "
       "text-decoration-thickness=kw0 | text-decoration-style=0"},
      {"text-decoration: none",
       "text-decoration-line=0 | text-decoration-color=inherit | "
       "text-decoration-thickness=inherit | text-decoration-style=inherit"},
      {"text-decoration: wavy 2px",
       "text-decoration-line=0 | text-decoration-style=4 | "
       "text-decoration-thickness=2px | text-decoration-color=inherit"},
      {"text-emphasis: 'x' red", "text-emphasis-color=#FF0000FF | text-emphasis-style='x'"},
      {"text-emphasis: filled circle", "text-emphasis-style='filled circle'"},
      {"flex: 2", "flex-grow=2 | flex-shrink=1 | flex-basis=0%"},
      {"flex: auto", "flex-grow=1 | flex-shrink=1 | flex-basis=kw0"},
      {"flex: none", "flex-grow=0 | flex-shrink=0 | flex-basis=kw0"},
      {"flex: initial", "flex-grow=0 | flex-shrink=1 | flex-basis=kw0"},
      {"flex: 10px 3", "flex-grow=3 | flex-shrink=1 | flex-basis=10px"},
      {"flex: 1 2 0", "flex-grow=1 | flex-shrink=2 | flex-basis=0px"},
      {"flex: 1 2 3 4", ""},
      {"flex: 1 -2", ""},
      {"flex-flow: wrap column", "flex-direction=2 | flex-wrap=1"},
      {"flex-flow: wrap wrap", ""},
      {"grid-column: 2", "grid-column-start=2 | grid-column-end=kw0"},
      {"grid-column: 1 / span 2", "grid-column-start=1 | grid-column-end=-2"},
      {"grid-row: / 2", ""},
      {"grid-row: bad / 3", "grid-row-end=3"},  // each side on its own
  };
  // A failing part normally makes the whole shorthand store nothing, which the empty rows check.
  // The row "grid-row: bad / 3" is the exception and still stores its end.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    EXPECT_EQ(Declare(c.Css), c.Expected);
  }
}

// ---- Mended faults

// A track list keeps at most 1000 tracks while repeat() is expanded: a few bytes of CSS do not store a
// million lengths.
TEST(TLumoraStyle, TrackListsStopAt1000Tracks) {
  // The repeated unit is itself 1000 tracks long, so repeat(1000, ...) around it asks for 1000 *
  // 1000 tracks, and the limit has to hold during expansion.
  std::string unit;
  for (int i = 0; i < 1000; ++i) unit += " 1px";
  TLumoraStyle s;
  s.Parse("grid-template-columns: repeat(1000," + unit + ")", "");
  // A fatal check, because the next line follows the list pointer, which is only meaningful for
  // this kind.
  ASSERT_EQ(s.GetProperty(lsid_grid_template_columns).Kind, pvLengthList);
  EXPECT_EQ(s.GetProperty(lsid_grid_template_columns).LengthList->size(), 1000u);
  s.Parse("grid-template-rows: repeat(5000, 1px)", "");
  EXPECT_EQ(s.GetProperty(lsid_grid_template_rows).LengthList->size(), 1000u);
  // minmax() triples are whole tracks: 1000 tracks of three entries.
  s.Parse("grid-template-rows: repeat(2000, minmax(1px, 2px))", "");
  // The limit counts tracks, not entries: 1000 tracks of marker, minimum and maximum make 3000. A
  // limit on entries would stop at 1000, in the middle of a triple.
  EXPECT_EQ(s.GetProperty(lsid_grid_template_rows).LengthList->size(), 3000u);
  // Tokens past the limit are still checked.
  s.Parse("grid-template-columns: repeat(1000, 1px) 5px red", "");
  EXPECT_EQ(s.GetProperty(lsid_grid_template_columns).LengthList->size(), 1000u);  // the earlier value stays
  TLumoraStyle fresh;
  // The same text in a block without an earlier value: nothing is stored, so the bad token refuses
  // the declaration and the list is not just cut at the limit.
  fresh.Parse("grid-template-columns: repeat(1000, 1px) 5px red", "");
  EXPECT_EQ(fresh.GetProperty(lsid_grid_template_columns).Kind, pvNone);
}

// Integers too large for the field take the nearest end of the range, so the sign and the
// direction of sorting survive. The value 2147483520 is the largest 32-bit float below 2147483648
// and has to pass unchanged.
TEST(TLumoraStyle, OrderOutsideThe32BitRangeIsClamped) {
  EXPECT_EQ(Declare("order: 10000000000"), "order=2147483647");
  EXPECT_EQ(Declare("order: -10000000000"), "order=-2147483648");
  EXPECT_EQ(Declare("order: 2147483520"), "order=2147483520");
}

}  // namespace

// Covers what sharing equal blocks depends on: SameValues must notice a difference in any kind of
// value, importance or order, equal blocks must have equal hashes, and IsShareable must refuse
// blocks that hold tokens.
TEST(TLumoraStyle, BlocksCompareByEveryValueAndOnlyPlainOnesShare) {
  const auto parsed = [](const char* Text) {
    auto s = std::make_unique<TLumoraStyle>();
    s->Parse(Text, "");
    return s;
  };
  // The declarations of the reference block; a variant swaps one of them in place, so that the declaration
  // count and every order stay the same and only the value differs.
  const std::vector<std::string> decls = {"display:inline",
                                          "color:#123",
                                          "width:10px",
                                          "font-family:a, b",
                                          "opacity:.5",
                                          "counter-reset:x 2",
                                          "background-position:1px 2px",
                                          "background-size:3px 4px",
                                          "background-repeat:no-repeat"};
  // Builds the text with one declaration replaced. An index equal to the number of declarations
  // matches none of them and gives the unchanged base text.
  const auto joined = [&](size_t Swap, const char* With) {
    std::string text;
    for (size_t i = 0; i < decls.size(); ++i) text += (i == Swap ? std::string(With) : decls[i]) + ";";
    return text;
  };
  const std::string base = joined(decls.size(), "");
  const auto reference = parsed(base.c_str());
  // The comparisons below are about blocks that could be shared, so the test stops if the
  // reference is not one.
  ASSERT_TRUE(reference->IsShareable());
  const std::unique_ptr<TLumoraStyle> copy = reference->Clone();
  EXPECT_TRUE(copy->SameValues(*reference));
  // Equal blocks need equal hashes, or a lookup by hash would miss them. The reverse is not
  // checked, because different blocks may have the same hash.
  EXPECT_EQ(copy->ValuesHash(), reference->ValuesHash());
  // Parsed separately, this block has its own strings and lists, so equality has to come from
  // their contents and not from their addresses.
  EXPECT_TRUE(parsed(base.c_str())->SameValues(*reference));
  // One value of each kind changed in place, one more declaration, or the same values in another order.
  const struct {
    const char* Name;
    size_t Swap;
    const char* Text;
  } differ[] = {
      {"keyword", 0, "display:block"},
      {"colour", 1, "color:#124"},
      {"current colour", 1, "color:currentcolor"},
      {"length", 2, "width:10.5px"},
      {"length unit", 2, "width:10em"},
      {"string", 3, "font-family:a, c"},
      {"float", 4, "opacity:.6"},
      {"string list", 5, "counter-reset:x 3"},
      {"length list", 6, "background-position:1px 3px"},
      {"size list", 7, "background-size:3px 5px"},
      {"integer list", 8, "background-repeat:repeat-x"},
      {"important", 2, "width:10px !important"},
  };
  for (const auto& c : differ) {
    SCOPED_TRACE(c.Name);
    const auto other = parsed(joined(c.Swap, c.Text).c_str());
    // The variant is parsed twice to show that it equals itself. Without that, a comparison that
    // failed for some kind of value on principle would pass the two checks for a difference.
    const auto again = parsed(joined(c.Swap, c.Text).c_str());
    EXPECT_FALSE(other->SameValues(*reference));
    // Checked in both directions, since a comparison that walks only one block could miss
    // something in the other.
    EXPECT_FALSE(reference->SameValues(*other));
    EXPECT_TRUE(again->SameValues(*other));
  }
  // The base text ends with a semicolon, so this adds a tenth declaration after nine identical
  // ones; a comparison that stopped at the shorter block would call them equal.
  EXPECT_FALSE(parsed((base + "margin-top:0").c_str())->SameValues(*reference));
  // Ids and values agree here and only the order numbers are swapped. Orders decide who wins when
  // the block is combined with others, so they are part of what has to be equal.
  EXPECT_FALSE(parsed("color:red; width:1px")->SameValues(*parsed("width:1px; color:red")));  // orders differ
  // Blocks holding component values are worked on in place per element: never shared.
  for (const char* text : {"--gap:4px", "margin-left:var(--gap)", "width:calc(1em + 2px)"}) {
    SCOPED_TRACE(text);
    // The three texts are a custom property, a var() value and deferred math. Each is stored as
    // tokens, and the last two are replaced by a result that depends on the element, which would
    // leak into other elements if the block were shared.
    EXPECT_FALSE(parsed(text)->IsShareable());
  }
}

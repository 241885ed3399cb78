// Tests of selectors: An+B against the public suite, parsing and validity, specificity, IsDynamic,
// combinators and cascade order.
#include "render/css/css_selector.h"

#include "core/json.h"
#include "core/unicode_text.h"
#include "render/css/css_parser.h"
#include "render/css/string_id.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace {

// Goes through component values because ParseSelectorList expects functions and attribute brackets
// as built blocks. An empty result means that the text was rejected.
TLumoraCssSelectorList Parse(std::string_view Css, uint32_t Flags = 0, uint8_t Quirks = 0) {
  const TLumoraCssTokenList values = TokenizeCssValues(Css, ppComponentValues, nullptr);
  return ParseSelectorList(values, Flags, Quirks);
}

// Fields are written from the most to the least significant: in the tables below B counts ids, C
// classes, attributes and pseudo-classes, and D types and pseudo-elements.
std::string SpecificityText(const TLumoraSpecificity& S) {
  return std::to_string(S.A) + "," + std::to_string(S.B) + "," + std::to_string(S.C) + "," +
         std::to_string(S.D);
}

// Cases of the suite where ParseNth departs from CSS Syntax's An+B, by input.
const std::map<std::string, std::string>& AnPlusBFailures() {
  // Built once on the first call; the included file supplies the initialiser entries, keyed by
  // input text.
  static const std::map<std::string, std::string> list = {
#include "tests/css/anb_xfail.inc"
  };
  return list;
}

TEST(CssParsingSuite, AnPlusB) {
  const std::string dir = SharedTestDataDir() + "css-parsing-tests/";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << "the CSS parsing suite is missing: " << dir;
  TJsonDocument doc;
  doc.ParseUtf8(ReadFileText(dir + "An+B.json"));
  const TJsonNode* root = doc.Root();
  ASSERT_NE(root, nullptr);
  int cases = 0;
  // The array alternates input and expected answer, hence the step of 2; the bound makes sure that
  // the answer exists before it is read.
  for (int32_t i = 0; i + 1 < root->Count(); i += 2) {
    const std::string input = Utf16ToUtf8(root->GetChild(i)->GetString());
    const TJsonNode& want = *root->GetChild(i + 1);
    // The arguments as :nth-child() sees them: their component values' source texts joined.
    const TLumoraCssTokenList values = TokenizeCssValues(input, ppComponentValues, nullptr);
    std::string text;
    for (const auto& t : values) text += CssTokenToText(*t, false);
    int32_t a = 0, b = 0;
    const bool ok = ParseNth(text, a, b);
    bool same;
    // A null answer means that the input must be rejected. Otherwise the answer is the pair A, B,
    // compared only after parsing succeeded.
    if (want.Kind() == jkNull)
      same = !ok;
    else
      same = ok && a == want.GetChild(0)->GetInt64() && b == want.GetChild(1)->GetInt64();
    ++cases;
    // A listed input must still disagree, so an entry that has become outdated fails the test and
    // has to be removed from the list.
    if (AnPlusBFailures().contains(input)) {
      EXPECT_FALSE(same) << "listed as an expected failure but passes: \"" << input << "\"";
      continue;
    }
    EXPECT_TRUE(same) << "case \"" << input
                      << "\": " << (ok ? std::to_string(a) + "," + std::to_string(b) : "invalid");
  }
  // Keeps an empty or cut-off data file from passing without having tested anything.
  EXPECT_GT(cases, 50);
}

TEST(CssSelectors, Validity) {
  const struct {
    const char* Css;
    uint32_t Flags;
    size_t Count;  // selectors kept
  } cases[] = {
      {"*", 0, 1},
      {"", 0, 0},
      {"a,,b", 0, 0},
      {"a,,b", spForgiving, 2},
      {":not()", 0, 0},
      {"a:not()", 0, 0},
      {":is(:nope, ::before)", 0, 1},  // :is() of only invalid arguments is valid
      {":not(::after)", 0, 0},
      {"a::before", 0, 1},
      {"a::before:hover", 0, 1},
      {"a::before.x", 0, 0},
      {"::first-line", 0, 0},
      {":first-line", 0, 0},
      {"a:before", 0, 1},
      {"a::before", spNoPseudoElements, 0},
      {"#1a", 0, 0},
      {"a > b", 0, 1},
      {"a >", 0, 0},
      {"> a", 0, 0},
      {"a || b", 0, 0},
      {"a:has(b)", 0, 0},
      {"a:nth-of-type(2n of .x)", 0, 0},
      {"[x=]", 0, 0},
      {"[x=1]", 0, 0},
      {"[x=y z]", 0, 0},
      {"[x]", 0, 1},
      {"ns|a", 0, 1},
      {"*|*", 0, 1},
      {"|a", 0, 1},
      {".", 0, 0},
      {"a:lang(en)", 0, 1},
      {"a:future-thing", 0, 0},
      {"a:where(.x, #y)", 0, 1},
      {"a, b , c", 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    // One invalid selector rejects the whole list, so "a,,b" gives 0. With spForgiving only the
    // bad entries are dropped and 2 remain. The arguments of :is() are always read in the
    // forgiving way, those of :not() are not.
    EXPECT_EQ(Parse(c.Css, c.Flags).size(), c.Count);
  }
  const TLumoraCssSelectorList is = Parse(":is(::before, .x)");
  ASSERT_EQ(is.size(), 1u);
  ASSERT_EQ(is[0]->Compound->Items.size(), 1u);
  EXPECT_EQ(is[0]->Compound->Items[0]->Selectors->size(), 1u);  // only .x
  const TLumoraCssSelectorList star = Parse("*");
  // The universal selector is stored as the compound's tag, not as an item, so code that walks
  // Items alone does not see it.
  EXPECT_EQ(star[0]->Compound->TagId, StarStringId());
  EXPECT_TRUE(star[0]->Compound->Items.empty());
  const TLumoraCssSelectorList empty = Parse(":is(:nope)");
  ASSERT_EQ(empty.size(), 1u);
  // An :is() whose arguments were all dropped keeps an empty list instead of losing the selector.
  EXPECT_TRUE(empty[0]->Compound->Items[0]->Selectors->empty());
}

TEST(CssSelectors, NthArguments) {
  const struct {
    const char* Css;
    int32_t A, B;
    // 0 means that "of" was written with nothing after it: the list exists but is empty. -2 marks
    // a row whose whole selector must be rejected.
    int SelectorsAfterOf;  // -1: no list
  } cases[] = {
      {":nth-child(n)", 1, 0, -1},
      {":nth-child(-n+3)", -1, 3, -1},
      {":nth-child(+5)", 0, 5, -1},
      {":nth-child(2n + 1)", 2, 1, -1},
      {":nth-child(even)", 2, 0, -1},
      {":nth-child(ODD)", 2, 1, -1},
      {":nth-child(2n+1 of .x)", 2, 1, 1},
      {":nth-child(3n of)", 3, 0, 0},
      {":nth-last-child(- n + 2)", 0, 0, -2},  // invalid: "- n"
      {":nth-of-type(3)", 0, 3, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    const TLumoraCssSelectorList list = Parse(c.Css);
    // Has to come before the size check below, which expects exactly one selector.
    if (c.SelectorsAfterOf == -2) {
      EXPECT_TRUE(list.empty());
      continue;
    }
    ASSERT_EQ(list.size(), 1u);
    const TLumoraAttrSelector& item = *list[0]->Compound->Items[0];
    // The keywords are stored as numbers: even is 2n+0 and odd is 2n+1. A lone number such as +5
    // has A = 0 and so selects a single position.
    EXPECT_EQ(item.NthA, c.A);
    EXPECT_EQ(item.NthB, c.B);
    if (c.SelectorsAfterOf < 0) {
      EXPECT_EQ(item.Selectors, nullptr);
    } else {
      ASSERT_NE(item.Selectors, nullptr);
      EXPECT_EQ(item.Selectors->size(), static_cast<size_t>(c.SelectorsAfterOf));
    }
  }
}

TEST(CssSelectors, Attributes) {
  const struct {
    const char* Css;
    const char* Name;
    int32_t Operator;
    bool CaseInsensitive;
    const char* Value;
  } cases[] = {
      {"[TYPE=Text]", "type", aoEquals, true, "text"},  // one of the 46 case-insensitive names
      {"[data-x=Foo]", "data-x", aoEquals, false, "Foo"},
      {"[type=Text s]", "type", aoEquals, false, "Text"},
      {"[x=y I]", "x", aoEquals, true, "y"},
      {"[x|=en]", "x", aoDashMatch, false, "en"},
      {"[x ~= 'a b' ]", "x", aoIncludes, false, "a b"},
      {"[x^=a]", "x", aoPrefix, false, "a"},
      {"[x$=a]", "x", aoSuffix, false, "a"},
      {"[x*=a]", "x", aoSubstring, false, "a"},
      {"[ x ]", "x", aoPresence, false, ""},
      {"[lang=EN]", "lang", aoEquals, true, "en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    const TLumoraCssSelectorList list = Parse(c.Css);
    ASSERT_EQ(list.size(), 1u);
    const TLumoraAttrSelector& a = *list[0]->Compound->Items[0];
    EXPECT_EQ(a.Kind, skAttribute);
    EXPECT_EQ(StringIdToName(a.NameId), c.Name);
    EXPECT_EQ(a.Operator, c.Operator);
    EXPECT_EQ(a.CaseInsensitive, c.CaseInsensitive);
    // The value is stored in lower case when the comparison ignores case, so [TYPE=Text] holds
    // "text". The s flag overrides the built-in name list and leaves "Text" as written; the i flag
    // itself may be in either case.
    EXPECT_EQ(a.Value, c.Value);
    // A missing prefix and an empty one, as in [|x] below, give the same id; only the star prefix
    // has a different meaning.
    EXPECT_EQ(a.NamespaceId, EmptyStringId());
  }
  EXPECT_EQ(Parse("[*|x]")[0]->Compound->Items[0]->NamespaceId, StarStringId());
  // Prefixes are lowered like attribute names.
  EXPECT_EQ(StringIdToName(Parse("[SVG|x]")[0]->Compound->Items[0]->NamespaceId), "svg");
  EXPECT_EQ(Parse("[|x]")[0]->Compound->Items[0]->NamespaceId, EmptyStringId());
}

TEST(CssSelectors, QuirksModeLowersIdsAndClasses) {
  for (uint8_t mode : {0, 1, 2}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const TLumoraCssSelectorList list = Parse("#Foo.Bar", 0, mode);
    ASSERT_EQ(list.size(), 1u);
    const auto& items = list[0]->Compound->Items;
    // Only mode 1 lowers the text; modes 0 and 2 both keep it as written.
    EXPECT_EQ(items[0]->Value, mode == 1 ? "foo" : "Foo");
    EXPECT_EQ(items[1]->Value, mode == 1 ? "bar" : "Bar");
    // The id has to be interned from the lowered text, or NameId and Value would stand for
    // different names.
    EXPECT_EQ(items[0]->NameId, InternStringId(items[0]->Value));
  }
}

TEST(CssSelectors, Combinators) {
  const struct {
    const char* Css;
    int32_t Combinator;
  } cases[] = {{"a > b", scChild},       {"a>b", scChild},
               {"a + b", scNextSibling}, {"a ~ b", scSubsequentSibling},
               {"a b", scDescendant},    {"a\n\tb", scDescendant}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    const TLumoraCssSelectorList list = Parse(c.Css);
    ASSERT_EQ(list.size(), 1u);
    // The list entry is the rightmost compound, and Left leads to the one before it. The
    // combinator is stored on the right-hand side and tells how that compound relates to Left.
    EXPECT_EQ(list[0]->Combinator, c.Combinator);
    EXPECT_EQ(list[0]->Compound->TagId, lsid_b);
    ASSERT_NE(list[0]->Left, nullptr);
    EXPECT_EQ(list[0]->Left->Compound->TagId, lsid_a);
  }
}

TEST(CssSelectors, SpecificityAndDynamic) {
  const struct {
    const char* Css;
    const char* Specificity;
    bool Dynamic;
  } cases[] = {
      {"#a .b c", "0,1,1,1", false},
      {":is(#a, .b)", "0,1,0,0", false},
      {":where(#a)", "0,0,0,0", false},
      {":not(.a, #b)", "0,1,0,0", false},
      {":nth-child(2n of .a)", "0,0,2,0", false},
      {"::before", "0,0,0,1", false},
      {"a::before", "0,0,0,2", false},
      {"*", "0,0,0,0", false},
      {"a:hover", "0,0,1,1", true},
      {":is(a:focus)", "0,0,1,1", true},
      {"a:link", "0,0,1,1", true},
      {"a:target", "0,0,1,1", true},
      {"a:checked", "0,0,1,1", true},
      {"a:first-child", "0,0,1,1", false},
      {":root", "0,0,1,0", false},
      {":empty", "0,0,1,0", false},
      {":lang(en)", "0,0,1,0", false},
      {":not(.x)", "0,0,1,0", false},
      {"a:hover b", "0,0,1,2", true},  // taken over from the left part
      {"ul li:nth-child(odd) > a[href]", "0,0,2,3", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    TLumoraCssSelectorList list = Parse(c.Css);
    ASSERT_EQ(list.size(), 1u);
    // :is() and :not() count as their most specific argument, so :not(.a, #b) gives one id, and
    // :where() counts nothing. :nth-child() counts itself plus its "of" list, giving 2 in C for
    // (2n of .a). The last row adds three types, one pseudo-class and one attribute to 0,0,2,3.
    CalcSpecificity(*list[0]);
    EXPECT_EQ(SpecificityText(list[0]->Specificity), c.Specificity);
    EXPECT_EQ(list[0]->IsDynamic, c.Dynamic);
  }
  // Pseudo-element names are lowered when parsed, so the name searched for has to be given in
  // lower case.
  EXPECT_TRUE(HasSimpleSelector(*Parse("a::AFTER")[0], skPseudoElement, "after"));
  // Without a name any item of this kind matches. The search also follows Left, since the
  // pseudo-element here is not in the rightmost compound.
  EXPECT_TRUE(HasSimpleSelector(*Parse("a::after b")[0], skPseudoElement, std::nullopt));  // any compound
  EXPECT_FALSE(HasSimpleSelector(*Parse("a::after")[0], skPseudoElement, "before"));
  EXPECT_FALSE(HasSimpleSelector(*Parse("a.x")[0], skPseudoElement, std::nullopt));
  EXPECT_TRUE(IsStaticPseudoClass(lsid_root));
  EXPECT_TRUE(IsStaticPseudoClass(lsid_empty));
  // A pseudo-class that is not static is what makes a selector dynamic, as the a:hover row above
  // shows.
  EXPECT_FALSE(IsStaticPseudoClass(lsid_hover));
}

TEST(CssSelectors, SortingIsStableByOrder) {
  TLumoraCssSelectorList list = Parse(".c, a b c d e, #x, .d, div");
  for (size_t i = 0; i < list.size(); ++i) {
    // The order is the position in the source and decides between equal specificities: .c (0) must
    // stay before .d (3). Both Order and Specificity have to be set before sorting.
    list[i]->Order = static_cast<int32_t>(i);
    CalcSpecificity(*list[i]);
  }
  // Sorts the weakest first, so the strongest comes last. Fields are compared one after another
  // and not added up: five types (0,0,0,5) still rank below a single class (0,0,1,0).
  SortSelectors(list);
  std::vector<int32_t> orders;
  for (const auto& s : list) orders.push_back(s->Order);
  // div (0,0,0,1), a b c d e (0,0,0,5), .c and .d (0,0,1,0, in order), #x.
  EXPECT_EQ(orders, (std::vector<int32_t>{4, 1, 0, 3, 2}));
}

TEST(CssSelectors, LongChainsAreFreedWithoutRecursion) {
  std::string css = "a";
  // Makes one selector of 50001 compounds linked through Left. Freeing it by nested destructor
  // calls would need stack for each link and could overflow.
  for (int i = 0; i < 50000; ++i) css += ">a";
  TLumoraCssSelectorList list = Parse(css);
  ASSERT_EQ(list.size(), 1u);
  // Frees the chain explicitly inside the test, so a crash would happen at this step.
  list.clear();
}

}  // namespace

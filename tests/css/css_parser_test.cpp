// Tests of the parser's own rules: nesting limit, rules, declarations with !important, and the token-list
// utilities.
#include "render/css/css_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds functions and bracketed blocks into single tokens with children. Tests that call
// TokenizeCss instead leave that work to the rule and declaration parsers.
TLumoraCssTokenList Values(std::string_view Css) {
  return TokenizeCssValues(Css, ppComponentValues, nullptr);
}

std::string Text(TLumoraCssTokenSpan List) { return CssTokensToText(List); }

// Nests 300 levels with each kind of opener, well past the limit. The closers below the limit must
// still be matched up, or the trailing y would end up inside a block or be lost.
TEST(TLumoraCssParser, NestingStopsAt256Levels) {
  for (const char* open : {"(", "f(", "["}) {
    SCOPED_TRACE(open);
    const std::string close = std::string(open) == "[" ? "]" : ")";
    std::string css;
    for (int i = 0; i < 300; ++i) css += open;
    css += "x";
    for (int i = 0; i < 300; ++i) css += close;
    css += " y";
    TLumoraCssTokenList list = Values(css);
    ASSERT_EQ(list.size(), 3u);  // the outermost value, whitespace, y: every closer was consumed
    EXPECT_EQ(list[2]->Text, "y");
    int levels = 0;
    const TLumoraCssToken* t = list[0].get();
    // Follows the first child downwards. HasChildren() tells whether a token is of a kind that can
    // hold children, not whether it has some, so the empty token at the limit is counted before
    // the walk ends.
    while (t && t->HasChildren()) {
      ++levels;
      t = t->Children.empty() ? nullptr : t->Children[0].get();
      if (t && !t->HasChildren()) ADD_FAILURE() << "content below the limit: " << t->Source;
    }
    // 256 levels are built; the one that would be the 257th is there, empty.
    EXPECT_EQ(levels, 257);
  }
}

TEST(TLumoraCssParser, SkippingUnbalancedContentBelowTheLimit) {
  // None of the 300 openers is closed, so the outermost block runs to the end of the input and
  // remains the only token.
  std::string css(300, '(');
  css += "a]b}c";  // stray closers of other kinds do not end the skipped content
  TLumoraCssTokenList list = Values(css);
  ASSERT_EQ(list.size(), 1u);
}

TEST(TLumoraCssParser, RuleLists) {
  {
    TLumoraCssTokenList tokens = TokenizeCss("div");
    EXPECT_TRUE(ParseRuleList(tokens, true).empty());  // no block before the end: no rule
  }
  {
    TLumoraCssTokenList tokens = TokenizeCss("} a{} <!-- b{c:d} --> @import 'x'; @media screen {p{}}");
    const TLumoraCssRawRuleList rules = ParseRuleList(tokens, true);
    ASSERT_EQ(rules.size(), 4u);
    EXPECT_EQ(Text(rules[0].Prelude), "} a");  // a stray closer joins the next prelude
    // Kind 0 is a qualified rule and Kind 1 an at-rule; only the latter is checked for a Name
    // here.
    EXPECT_EQ(rules[0].Kind, 0);
    ASSERT_NE(rules[0].Block, nullptr);
    EXPECT_EQ(rules[0].Block->TokenType, ctkBraceBlock);
    EXPECT_EQ(Text(rules[1].Prelude), "b");  // HTML comment markers skipped at the top level
    EXPECT_EQ(Text(rules[1].Block->Children), "c:d");
    EXPECT_EQ(rules[2].Kind, 1);
    EXPECT_EQ(rules[2].Name, "import");
    // The prelude begins straight after the at-keyword, so its leading space is kept. The
    // semicolon ends the rule without belonging to the prelude, and no block is created.
    EXPECT_EQ(Text(rules[2].Prelude), " 'x'");
    EXPECT_EQ(rules[2].Block, nullptr);
    EXPECT_EQ(rules[3].Name, "media");
    EXPECT_EQ(Text(rules[3].Prelude), " screen ");
    ASSERT_NE(rules[3].Block, nullptr);
    // Inside a block the markers start a qualified rule.
    const TLumoraCssRawRuleList inner = ParseRuleList(TokenizeCss("<!-- p{} q{}"), false);
    ASSERT_EQ(inner.size(), 2u);
    EXPECT_EQ(inner[0].Prelude[0]->TokenType, ctkCdo);
  }
  {
    // Rules from component values already built: the block is copied.
    TLumoraCssTokenList values = Values("a { b: c } @x { y }");
    const TLumoraCssRawRuleList rules = ParseRuleList(values, true);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(Text(rules[0].Block->Children), " b: c ");
    // The copied block has no source text of its own, so its content has to be read from Children.
    EXPECT_EQ(rules[0].Block->Source, "");
    EXPECT_EQ(Text(rules[1].Block->Children), " y ");
  }
}

struct TDecl {
  std::string Name;
  std::string Value;
  bool Important;
};

// Copies the declarations into plain strings, so the results do not depend on the token list,
// which is destroyed on return. RuleCount may be null when the caller does not care about nested
// rules.
std::vector<TDecl> Declarations(std::string_view Css, size_t* RuleCount = nullptr) {
  TLumoraCssTokenList tokens = TokenizeCss(Css);
  TLumoraCssRawDeclarationList declarations;
  TLumoraCssRawRuleList rules;
  // One pass fills both lists: declarations go into the first, nested rules and at-rules into the
  // second.
  ParseDeclarationList(tokens, declarations, rules);
  if (RuleCount) *RuleCount = rules.size();
  std::vector<TDecl> out;
  for (const auto& d : declarations) out.push_back({d.Name, CssTokensToText(d.Value), d.Important});
  return out;
}

TEST(TLumoraCssParser, Declarations) {
  const struct {
    const char* Name;
    const char* Css;
    std::vector<std::pair<std::string, std::string>> Expected;  // name, value
    bool Important;                                             // of the first declaration
  } cases[] = {
      {"plain", "color:red", {{"color", "red"}}, false},
      {"name lowered, value kept", "COLOR : Red ", {{"color", "Red"}}, false},
      {"custom property keeps its case", "--Main: 1px", {{"--Main", "1px"}}, false},
      {"no colon: dropped", "color red; a:b", {{"a", "b"}}, false},
      {"! important with a space", "color: red ! important", {{"color", "red"}}, true},
      {"!IMPORTANT", "color:red!IMPORTANT", {{"color", "red"}}, true},
      {"only !important", "color:!important", {{"color", ""}}, true},
      {"important without !", "color: red important", {{"color", "red important"}}, false},
      {"!important not at the end", "color: red !important x", {{"color", "red !important x"}}, false},
      {"empty value", "color:;", {{"color", ""}}, false},
      {"semicolons and spaces", ";; a:1 ;; b : 2;", {{"a", "1"}, {"b", "2"}}, false},
      {"a block in the value", "a: f(x) {y; z}; b: 2", {{"a", "f(x) {y; z}"}, {"b", "2"}}, false},
      {"junk skipped to the semicolon", "12px; a: b", {{"a", "b"}}, false},
      {"element rule read as a declaration", "p {x:y}; a:b", {{"a", "b"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<TDecl> got = Declarations(c.Css);
    // Must stop the test on a mismatch, because the loop below indexes Expected by the size of the
    // result.
    ASSERT_EQ(got.size(), c.Expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Name, c.Expected[i].first);
      EXPECT_EQ(got[i].Value, c.Expected[i].second);
    }
    if (!got.empty()) {
      EXPECT_EQ(got[0].Important, c.Important);
    }
  }
}

TEST(TLumoraCssParser, NestedRulesAndAtRulesInDeclarationLists) {
  size_t rules = 0;
  // The closing brace ends a nested rule, so d:4 is found without a semicolon before it. The first
  // rule starts with & and is read as a rule, whereas the "p {x:y}" row above starts with an
  // identifier and is tried as a declaration, then dropped for want of a colon.
  const std::vector<TDecl> got = Declarations("a:1; & p { b: 2 } @media print { c: 3 } d:4", &rules);
  EXPECT_EQ(rules, 2u);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Name, "a");
  EXPECT_EQ(got[1].Name, "d");
}

TEST(TLumoraCssParser, SplitTokensByComma) {
  const struct {
    const char* Css;
    std::vector<std::string> Runs;
  } cases[] = {
      {"a,,b", {"a", "", "b"}},        {"a b", {"a b"}}, {",a,", {"", "a", ""}}, {"", {""}},
      {"f(a,b), c", {"f(a,b)", " c"}},  // commas inside functions do not split
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    const TLumoraCssTokenList list = Values(c.Css);
    std::vector<std::string> runs;
    // There is one run more than there are top-level commas, so an empty list still yields one
    // empty run. Whitespace around a comma stays in its run, as in " c".
    for (TLumoraCssTokenSpan run : SplitTokensByComma(list)) runs.push_back(Text(run));
    EXPECT_EQ(runs, c.Runs);
  }
}

TEST(TLumoraCssParser, WellFormedAndValidValues) {
  const struct {
    const char* Css;
    bool WellFormed;
    bool Valid;  // from index 0
  } cases[] = {
      {"", false, false},         {"red", true, true},      {"f()", false, false},  // an empty function
      {"f(x)", true, true},       {"( )", true, true},  // whitespace counts as content
      {"a)", false, false},       {"a;b", true, false},     {"a!b", true, false},
      {"'a\n", false, false},  // bad string
      {"url(a b)", false, false}, {"f(g())", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    const TLumoraCssTokenList list = Values(c.Css);
    // Well-formedness looks into functions too: f(g()) fails because of the empty inner one. A
    // valid value must also be free of semicolons and exclamation marks at the top level, so a;b
    // passes the first check and fails the second.
    EXPECT_EQ(IsWellFormed(list), c.WellFormed);
    EXPECT_EQ(IsValidValueFrom(list, 0), c.Valid);
  }
  // The five tokens are a, space, !, space, b. Starting at 3 leaves the ! behind; 5 is past the
  // end, and -1 is refused rather than counted from the end as TokenAt does.
  const TLumoraCssTokenList list = Values("a ! b");
  EXPECT_TRUE(IsValidValueFrom(list, 3));
  EXPECT_FALSE(IsValidValueFrom(list, 5));
  EXPECT_FALSE(IsValidValueFrom(list, -1));
}

TEST(TLumoraCssParser, ListUtilities) {
  TLumoraCssTokenList list = Values("  a b c  ");
  // Negative indices count from the end, and an index outside the list in either direction gives
  // null.
  EXPECT_EQ(TokenAt(list, -1)->TokenType, ctkWhitespace);
  EXPECT_EQ(TokenAt(list, 1)->Text, "a");
  EXPECT_EQ(TokenAt(list, 99), nullptr);
  EXPECT_EQ(TokenAt(list, -99), nullptr);
  int32_t i = 0;
  // The index is advanced in place, and the result tells whether any whitespace was passed.
  EXPECT_TRUE(SkipWhitespaceTokens(list, i));
  EXPECT_EQ(i, 1);
  EXPECT_FALSE(SkipWhitespaceTokens(list, i));
  TrimWhitespaceTokens(list);
  EXPECT_EQ(Text(list), "a b c");
  // Of the five tokens in "a b c", -2 is index 3, the space before c. The count of 10 is cut to
  // the two tokens left.
  DeleteTokens(list, -2, 10);  // from the last but one, clipped
  EXPECT_EQ(Text(list), "a b");
  // A start past the end and a count of zero both leave the list unchanged.
  DeleteTokens(list, 7, 1);
  DeleteTokens(list, 0, 0);
  EXPECT_EQ(Text(list), "a b");

  TLumoraCssTokenList copy;
  CloneTokens(list, copy);
  EXPECT_EQ(Text(copy), "a b");
  // The copy must own tokens of its own, not share those of the source list.
  EXPECT_NE(copy[0].get(), list[0].get());
  EXPECT_EQ(CloneToken(nullptr), nullptr);
}

TEST(TLumoraCssParser, RemoveWhitespaceWithKeep) {
  // Keep the spaces that stand between two idents, in any list and inside functions.
  const TLumoraKeepSpaceFunc betweenIdents = [](const TLumoraCssToken* Before, const TLumoraCssToken* After) {
    return Before && After && Before->TokenType == ctkIdent && After->TokenType == ctkIdent;
  };
  TLumoraCssTokenList list =
      TokenizeCssValues(" a b , f( c d , 1 ) ", ppComponentValues | ppRemoveWhitespace, betweenIdents);
  // The space between a and b survives, also between c and d inside the function, while those
  // beside a comma, a parenthesis or the end of the list go.
  EXPECT_EQ(Text(list), "a b,f(c d,1)");
  list = TokenizeCssValues(" a b , f( c d ) ", ppComponentValues | ppRemoveWhitespace, nullptr);
  // Without a predicate no space is kept, so the texts of neighbouring identifiers run together.
  EXPECT_EQ(Text(list), "ab,f(cd)");
  // A comment between two spaces leaves two whitespace tokens in a row: the second is judged with the
  // first already gone, so it stands between the idents and stays.
  list = TokenizeCssValues("a /**/ b", ppComponentValues | ppRemoveWhitespace, betweenIdents);
  EXPECT_EQ(Text(list), "a b");

  // A long list (rebuilt at once) gives the same as a short one.
  std::string css;
  for (int k = 0; k < 40; ++k) css += "x" + std::to_string(k) + " , ";
  TLumoraCssTokenList longList = TokenizeCssValues(css, ppComponentValues, nullptr);
  // Each of the 40 rounds adds four tokens: a name, a space, a comma and a space. The check guards
  // the length, since a short list would not exercise the long-list path.
  ASSERT_GT(longList.size(), 50u);
  RemoveWhitespaceTokens(longList, betweenIdents);
  EXPECT_EQ(Text(longList).substr(0, 9), "x0,x1,x2,");
  std::string longCss = "a /**/ b";
  for (int k = 0; k < 40; ++k) longCss += " , y" + std::to_string(k);
  longList = TokenizeCssValues(longCss, ppComponentValues, nullptr);
  ASSERT_GT(longList.size(), 50u);
  RemoveWhitespaceTokens(longList, betweenIdents);
  // Repeats the case of two whitespace tokens in a row at the head of a long list, where the same
  // single space must remain.
  EXPECT_EQ(Text(longList).substr(0, 9), "a b,y0,y1");
}

TEST(TLumoraCssParser, Serialisation) {
  const TLumoraCssTokenList list = Values("f(1,2) [a] {b}");
  // The arguments after the list are the first index, the number of tokens (-1 for all up to the
  // end) and whether to put a space between tokens.
  EXPECT_EQ(CssTokensToText(list, 0, 1, false), "f(1,2)");
  EXPECT_EQ(CssTokensToText(list, 0, 1, true), "f(1 , 2)");
  EXPECT_EQ(CssTokensToText(list, 2, -1, false), "[a] {b}");
  // Three tokens are written: [a], the space and {b}. The two separators and the space token
  // itself make three spaces.
  EXPECT_EQ(CssTokensToText(list, 2, 3, true), "[a]   {b}");
  EXPECT_EQ(CssTokensToText(list, 9, 1, false), "");
}

TEST(TLumoraCssParser, OneDeclarationThroughTheCursor) {
  const TLumoraCssTokenList tokens = TokenizeCss("foo:;bar:;");
  TLumoraCssParser parser(tokens);
  const TLumoraCssRawDeclaration d = parser.ConsumeDeclaration();
  EXPECT_EQ(d.Name, "foo");
  // The cursor method takes everything after the colon and does not stop at a semicolon. Splitting
  // at semicolons happens in ParseDeclarationList, so a direct caller must limit the tokens first.
  EXPECT_EQ(CssTokensToText(d.Value), ";bar:;");
}

}  // namespace

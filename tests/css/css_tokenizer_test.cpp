// Tests of the tokenizer's own rules: numbers, escapes, url( ), preprocessing, malformed UTF-8, sources.
#include "render/css/css_tokenizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// One token as text: kind(text) with numbers as kind(number unit int|float).
std::string Describe(const TLumoraCssToken& T) {
  // Shared by the three numeric kinds. %g prints at most six significant digits, and " float"
  // comes from the token's flag, not its value: "1e3" reads "num(1000 float)" although 1000 is
  // whole.
  auto num = [&](const char* Kind) {
    std::string s = std::string(Kind) + "(";
    char buf[32];
    snprintf(buf, sizeof buf, "%g", static_cast<double>(T.Number));
    s += buf;
    if (!T.Text.empty()) s += " " + T.Text;
    return s + (T.IsFloat ? " float)" : ")");
  };
  switch (T.TokenType) {
    case ctkIdent:
      return "ident(" + T.Text + ")";
    case ctkFunctionName:
      return "fn(" + T.Text + ")";
    case ctkAtKeyword:
      return "at(" + T.Text + ")";
    case ctkHash:
      return "hash(" + T.Text + (T.IsIdHash ? " id)" : ")");
    case ctkString:
      return "string(" + T.Text + ")";
    case ctkBadString:
      return "bad-string";
    case ctkUrl:
      return "url(" + T.Text + ")";
    case ctkBadUrl:
      return "bad-url";
    case ctkWhitespace:
      return "ws";
    case ctkCdo:
      return "cdo";
    case ctkCdc:
      return "cdc";
    case ctkNumber:
      return num("num");
    case ctkPercentage:
      return num("pct");
    case ctkDimension:
      return num("dim");
    default:
      // A delimiter's token type is its own character code, so the cast gives the character back.
      // It keeps a single byte, so this suits ASCII delimiters only; a kind without a case above,
      // such as ctkEof, would also land here and print a meaningless byte.
      return "delim(" + std::string(1, static_cast<char>(T.TokenType)) + ")";
  }
}

// Whitespace tokens show as "ws", so the single spaces put between descriptions can't be taken for
// input. An empty list gives "", which is what the comment-only case expects.
std::string Describe(const TLumoraCssTokenList& List) {
  std::string s;
  for (const auto& t : List) s += (s.empty() ? "" : " ") + Describe(*t);
  return s;
}

TEST(TLumoraCssTokenizer, TokenCases) {
  const struct {
    const char* Name;
    // A std::string rather than a const char*, because the NUL case holds a zero byte in its
    // middle and a C string would end there.
    std::string Css;
    const char* Expected;
  } cases[] = {
      {"empty", "", ""},
      {"only a comment", "/* x */", ""},
      {"unterminated comment", "a /* b c", "ident(a) ws"},
      {"comments between tokens", "a/**/b", "ident(a) ident(b)"},
      {"separators are delimiters", "a,b", "ident(a) delim(,) ident(b)"},
      {"braces", "{}", "delim({) delim(})"},
      {"one whitespace token", " \t\n", "ws"},
      {"url unquoted", "url( x )", "url(x)"},
      {"url quoted", "url('x')", "fn(url) string(x) delim())"},
      {"url quoted after a space", "url( 'x')", "fn(url) ws string(x) delim())"},
      {"url in capitals", "URL(x)", "url(x)"},
      {"url with a space inside", "url(a b)", "bad-url"},
      {"url with a quote inside", "url(a\"b)c", "bad-url ident(c)"},
      {"bad url remnant with an escaped parenthesis", "url(a b\\)c)d", "bad-url ident(d)"},
      {"url with a control character", "url(a\x01)x", "bad-url ident(x)"},
      {"url with an escape", "url(a\\)b)", "url(a)b)"},
      {"url running to the end", "url(abc", "url(abc)"},
      {"string cut by a line feed", "'a\nb", "bad-string ws ident(b)"},
      {"string continued over a line", "'a\\\nb'", "string(ab)"},
      {"backslash at the end of a string", "'ab\\", "string(ab)"},
      {"unterminated string", "\"abc", "string(abc)"},
      {"dimension", "12px", "dim(12 px)"},
      {"float dimension", "1.5em", "dim(1.5 em float)"},
      {"exponent number", "1e3", "num(1000 float)"},
      {"percentage", "50%", "pct(50)"},
      {"e is a unit when no digit follows", "1e", "dim(1 e)"},
      {"plus and a point", "+.5", "num(0.5 float)"},
      {"minus ident", "-x", "ident(-x)"},
      {"double minus ident", "--x", "ident(--x)"},
      {"negative number", "-5", "num(-5)"},
      {"CDC", "-->", "cdc"},
      {"CDO", "<!--", "cdo"},
      {"a lone minus", "- x", "delim(-) ws ident(x)"},
      {"hash not an identifier", "#1a", "hash(1a)"},
      {"hash identifier", "#a1", "hash(a1 id)"},
      {"hash without a name", "# x", "delim(#) ws ident(x)"},
      {"at-keyword", "@media", "at(media)"},
      {"at followed by a space", "@ x", "delim(@) ws ident(x)"},
      {"backslash before a line feed", "\\\nx", "delim(\\) ws ident(x)"},
      {"escape with its space", "\\41 BC", "ident(ABC)"},
      {"escape of zero", "\\0", "ident(\xEF\xBF\xBD)"},
      {"escape of a surrogate", "\\D800", "ident(\xEF\xBF\xBD)"},
      {"escape beyond Unicode", "\\110000", "ident(\xEF\xBF\xBD)"},
      {"escape of a non-hex character", "\\.a", "ident(.a)"},
      {"escape at the end", "a\\", "ident(a\xEF\xBF\xBD)"},
      {"function", "rgb(1)", "fn(rgb) num(1) delim())"},
      {"CR LF is one line feed", "a\r\nb", "ident(a) ws ident(b)"},
      {"CR and FF are line feeds", "a\r\fb", "ident(a) ws ident(b)"},
      {"NUL reads as U+FFFD", std::string("a\0b", 3),
       "ident(a\xEF\xBF\xBD"
       "b)"},
      {"a bad byte",
       "a\xFF"
       "b",
       "ident(a\xEF\xBF\xBD"
       "b)"},
      {"a cut sequence", "\xE4\xB8", "ident(\xEF\xBF\xBD)"},
      {"an overlong lead byte", "\xC0\x80", "ident(\xEF\xBF\xBD\xEF\xBF\xBD)"},
      {"non-ASCII names",
       "r\xC3\xAA"
       "d",
       "ident(r\xC3\xAA"
       "d)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Describe(TokenizeCss(c.Css)), c.Expected);
  }
}

// Very long, very large and very small numbers must end in a finite float. For example 99e29 is
// 9.9e30, which the cap brings down to 1e30, and the same cap holds for negative numbers.
TEST(TLumoraCssTokenizer, NumberLimits) {
  const struct {
    const char* Text;
    // Written as a double and narrowed for the comparison. EXPECT_FLOAT_EQ allows a difference of
    // four units in the last place, so digits dropped after the first 18 don't show.
    double Expected;
  } cases[] = {
      {"123456789012345678901234567890",
       1.2345678901234568e29},                            // 30 digits: the extra ones raise the exponent
      {"123456789012345678901", 1.23456789012345678e20},  // 21 digits: the first 18 kept
      {"1e400", 1e30},
      {"-1e400", -1e30},
      {"99e29", 1e30},  // within the exponent limit, above the magnitude cap
      {"1e-70", 0},
      {"1e-61", 0},
      {"0.5e-1", 0.05},
      {"000123", 123},
      {"0.000000000000000000000000001234", 1.234e-27},  // leading zeros are not significant
      {"1.00000000000000000000000000001", 1},
      {"+7", 7},
      {"-0", 0},
      {"12e+2", 1200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const TLumoraCssTokenList list = TokenizeCss(c.Text);
    // Stops this test before list[0] is read from an empty list. It also proves that the sign,
    // fraction and exponent stay in one token: "12e+2" must not split at the plus.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->TokenType, ctkNumber);
    EXPECT_FLOAT_EQ(list[0]->Number, static_cast<float>(c.Expected));
    // CssNumberValue converts the bare text without a token, and must apply the same limits as the
    // tokenizer.
    EXPECT_FLOAT_EQ(CssNumberValue(c.Text), static_cast<float>(c.Expected));
  }
}

// A token keeps the text it was read from beside its decoded value, so joining the sources
// restores quotes, escapes and even an unterminated string: "\41 BC" comes back as written, not as
// "ABC".
TEST(TLumoraCssTokenizer, SourcesJoinToTheInputWithoutComments) {
  const char* inputs[] = {
      "a:hover > b.c[d~='e'] { color: #fff !important; margin: -1.5e2px 50% }",
      "@media (min-width: 10em) and url( x ) \\41 BC url('y')",
      "'a\\\nb' \"unterminated",
  };
  for (const char* in : inputs) {
    SCOPED_TRACE(in);
    EXPECT_EQ(CssTokensToText(TokenizeCss(in)), in);
  }
  EXPECT_EQ(CssTokensToText(TokenizeCss("a /* x */ b/**/c")), "a  bc");
  // Line ends are normalised before the sources are taken, so a CR LF comes back as a single line
  // feed.
  EXPECT_EQ(CssTokensToText(TokenizeCss("a\r\nb")), "a\nb");
}

TEST(TLumoraCssTokenizer, LowerIdent) {
  // Whitespace tokens are kept, so the four words sit at the even indexes 0, 2, 4 and 6.
  const TLumoraCssTokenList list = TokenizeCss("ReD --Main-Color Ärger 12px");
  EXPECT_EQ(list[0]->LowerIdent(), "red");
  // Names starting with "--" are custom properties, which CSS compares case-sensitively, so they
  // must not be lowered.
  EXPECT_EQ(list[2]->LowerIdent(), "--Main-Color");
  EXPECT_EQ(list[4]->LowerIdent(), "\xC3\x84rger");  // only A-Z are lowered
  // A dimension is not an identifier: the result is empty, not its unit "px".
  EXPECT_EQ(list[6]->LowerIdent(), "");
}

// The end is sticky: asking again after the last token keeps giving ctkEof, so a caller may read
// past the end.
TEST(TLumoraCssTokenizer, NextTokenEndsWithEof) {
  TLumoraCssTokenizer t("a");
  EXPECT_EQ(t.NextToken()->TokenType, ctkIdent);
  EXPECT_EQ(t.NextToken()->TokenType, ctkEof);
  EXPECT_EQ(t.NextToken()->TokenType, ctkEof);
}

}  // namespace

// The HTML tokenizer's own rules: line ends, duplicate attributes, comments, CDATA, text-element end tags,
// DOCTYPE identifiers and character references.
#include "render/dom/html_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

std::vector<TLumoraToken> Tokenize(const std::string& Text, TLumoraTokenizerState State = tsData,
                                   bool AllowCdata = false, const std::string& LastStartTag = {}) {
  TLumoraTokenizer tokenizer(Text);
  tokenizer.SetState(State);
  tokenizer.SetAllowCdata(AllowCdata);
  if (!LastStartTag.empty()) tokenizer.SetLastStartTagNameForTest(LastStartTag);
  std::vector<TLumoraToken> tokens;
  // One token for them all, as the tree builder reads them: each must come out whole from the last one.
  TLumoraToken token;
  for (int guard = 0; guard < 10000; ++guard) {
    EXPECT_TRUE(tokenizer.NextToken(token));
    if (token.Kind == ttEndOfFile) return tokens;
    tokens.push_back(token);
  }
  ADD_FAILURE() << "no end of file";
  return tokens;
}

// The text of the character tokens, joined.
std::string Characters(const std::vector<TLumoraToken>& Tokens) {
  std::string s;
  for (const TLumoraToken& t : Tokens)
    if (t.Kind == ttCharacter) s += t.Data;
  return s;
}

std::string AttributeText(const TLumoraToken& Token) {
  std::string s;
  for (const TLumoraHtmlAttribute& a : Token.Attributes) s += a.Name + "=" + a.Value + ";";
  return s;
}

}  // namespace

TEST(TLumoraTokenizer, CarriageReturnsReadAsLineFeeds) {
  for (const char* text : {"a\r\nb", "a\rb", "a\nb"}) {
    SCOPED_TRACE(text);
    const std::vector<TLumoraToken> tokens = Tokenize(text);
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0].CodePoint, 'a');
    EXPECT_EQ(tokens[1].CodePoint, '\n');
    EXPECT_EQ(tokens[1].Data, "\n");
    EXPECT_EQ(tokens[2].CodePoint, 'b');
  }
  // Also inside attribute values and comments.
  const std::vector<TLumoraToken> tokens = Tokenize("<a b='1\r\n2\r3'><!--x\r\ny-->");
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(AttributeText(tokens[0]), "b=1\n2\n3;");
  EXPECT_EQ(tokens[1].Data, "x\ny");
}

TEST(TLumoraTokenizer, TagsAndAttributes) {
  struct TCase {
    std::string Text;
    TLumoraTokenKind Kind;
    const char* Name;
    const char* Attributes;
    bool SelfClosing;
  } cases[] = {
      {"<A HREF=x Href=y>", ttStartTag, "a", "href=x;", false},  // the first of a name wins
      {"<a />", ttStartTag, "a", "", true},                      // no attribute with an empty name
      {"<br/>", ttStartTag, "br", "", true},
      {"<p class=\"a b\" id='c' data-x=d e>", ttStartTag, "p", "class=a b;id=c;data-x=d;e=;", false},
      {"<a =b>", ttStartTag, "a", "=b=;", false},  // "=" may start a name
      {"<a b=x\"y<`>", ttStartTag, "a", "b=x\"y<`;", false},
      {"<a\0b c\0=\0>"s, ttStartTag,
       "a\xEF\xBF\xBD"
       "b",
       "c\xEF\xBF\xBD=\xEF\xBF\xBD;", false},
      {"</DIV class=x>", ttEndTag, "div", "class=x;", false},  // end tags carry what was written
      {"<a b='c'd>", ttStartTag, "a", "b=c;d=;", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const std::vector<TLumoraToken> tokens = Tokenize(c.Text);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].Kind, c.Kind);
    EXPECT_EQ(tokens[0].Name, c.Name);
    EXPECT_EQ(AttributeText(tokens[0]), c.Attributes);
    EXPECT_EQ(tokens[0].SelfClosing, c.SelfClosing);
  }
}

TEST(TLumoraTokenizer, DuplicateAttributesBeyondSixteen) {
  // 20 attributes whose 18th repeats the 2nd: 19 remain and the 2nd keeps its value.
  std::string text = "<x";
  for (int i = 1; i <= 20; ++i) text += " a" + std::to_string(i == 18 ? 2 : i) + "=v" + std::to_string(i);
  text += ">";
  std::vector<TLumoraToken> tokens = Tokenize(text);
  ASSERT_EQ(tokens.size(), 1u);
  ASSERT_EQ(tokens[0].Attributes.size(), 19u);
  EXPECT_EQ(tokens[0].Attributes[1].Name, "a2");
  EXPECT_EQ(tokens[0].Attributes[1].Value, "v2");
  EXPECT_EQ(tokens[0].Attributes[17].Name, "a19");

  // Many attributes with repeats on both sides of 16, in upper and lower case.
  text = "<x";
  for (int i = 0; i < 200; ++i)
    text += (i % 2 ? " N" : " n") + std::to_string(i % 50) + "=" + std::to_string(i);
  tokens = Tokenize(text + ">");
  ASSERT_EQ(tokens.size(), 1u);
  ASSERT_EQ(tokens[0].Attributes.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(tokens[0].Attributes[i].Name, "n" + std::to_string(i));
    EXPECT_EQ(tokens[0].Attributes[i].Value, std::to_string(i));
  }
  // The next tag starts with a fresh set of names.
  tokens = Tokenize(text + "><y n1=a n1=b>");
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(AttributeText(tokens[1]), "n1=a;");
}

TEST(TLumoraTokenizer, Comments) {
  struct TCase {
    const char* Text;
    const char* Data;
  } cases[] = {
      {"<!--a<!--b-->", "a<!--b"},  // a comment opened inside a comment
      {"<!---->", ""},
      {"<!-->", ""},
      {"<!--->", ""},
      {"<!-- a -- b -->", " a -- b "},
      {"<!--a--!>", "a"},
      {"<!--a--!-->", "a--!"},
      {"<!--a---->", "a--"},
      {"<?xml x?>", "?xml x?"},
      {"</3>", "3"},
      {"<!x>", "x"},
      {"<!--unclosed", "unclosed"},
      {"<![CDATA[x]]>", "[CDATA[x]]"},  // no CDATA in HTML content
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const std::vector<TLumoraToken> tokens = Tokenize(c.Text);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].Kind, ttComment);
    EXPECT_EQ(tokens[0].Data, c.Data);
  }
}

TEST(TLumoraTokenizer, CdataWhereAllowed) {
  std::vector<TLumoraToken> tokens = Tokenize("<![CDATA[x]]>y", tsData, /*AllowCdata=*/true);
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].Kind, ttCharacter);
  EXPECT_EQ(tokens[0].Data, "x");
  EXPECT_EQ(tokens[1].Data, "y");
  tokens = Tokenize("<![CDATA[a]]b]]]><![CDATA[", tsData, true);
  EXPECT_EQ(Characters(tokens), "a]]b]");
}

TEST(TLumoraTokenizer, EndTagsInTextElements) {
  // In a title, "</x" that is not the title's end tag is one token and the text goes on.
  std::vector<TLumoraToken> tokens = Tokenize("a</x>b</title>c", tsRcdata, false, "title");
  ASSERT_EQ(tokens.size(), 6u);
  EXPECT_EQ(tokens[1].Kind, ttCharacter);
  EXPECT_EQ(tokens[1].CodePoint, '<');
  EXPECT_EQ(tokens[1].Data, "</x");
  EXPECT_EQ(tokens[2].Data, ">");
  EXPECT_EQ(tokens[4].Kind, ttEndTag);
  EXPECT_EQ(tokens[4].Name, "title");
  EXPECT_EQ(tokens[5].Data, "c");

  // The end tag matches without case; the text keeps the case it was written in.
  tokens = Tokenize("</TITLEx</TiTlE >", tsRcdata, false, "title");
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].Data, "</TITLEx");
  EXPECT_EQ(tokens[1].Kind, ttEndTag);

  struct TCase {
    TLumoraTokenizerState State;
    std::string Text;
    const char* Characters;
  } cases[] = {
      {tsRawtext, "<b>&amp;</style", "<b>&amp;</style"},
      {tsRcdata, "<b>&amp;</", "<b>&</"},
      {tsScriptData, "<!--<script></script>--></script", "<!--<script></script>--></script"},
      {tsPlaintext, "</plaintext>&amp;\0x"s, "</plaintext>&amp;\xEF\xBF\xBDx"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Characters(Tokenize(c.Text, c.State, false, "style")), c.Characters);
  }
  // Script data: an escaped "<script>" keeps "</script>" inside the text until "-->".
  tokens = Tokenize("<!--<script>x</script>y-->z</script>", tsScriptData, false, "script");
  ASSERT_FALSE(tokens.empty());
  EXPECT_EQ(tokens.back().Kind, ttEndTag);
  EXPECT_EQ(Characters(tokens), "<!--<script>x</script>y-->z");
}

TEST(TLumoraTokenizer, Doctype) {
  struct TCase {
    const char* Text;
    const char* Name;
    const char* PublicId;
    const char* SystemId;
    bool ForceQuirks;
  } cases[] = {
      {"<!DOCTYPE html>", "html", "", "", false},
      {"<!DOCTYPE html PUBLIC \"\">", "html", "", "", false},  // an empty identifier is no identifier
      {"<!doctype HTML public 'a' \"b\">", "html", "a", "b", false},
      {"<!DOCTYPE html SYSTEM 'about:legacy-compat'>", "html", "", "about:legacy-compat", false},
      {"<!DOCTYPE>", "", "", "", true},
      {"<!DOCTYPE html PUBLIC>", "html", "", "", true},
      {"<!DOCTYPE html bogus>", "html", "", "", true},
      {"<!DOCTYPE html PUBLIC \"a>", "html", "a", "", true},
      {"<!DOCTYPE html SYSTEM \"b\" x>", "html", "", "b", false},  // junk after the system identifier
      {"<!DOCTYPE html PUBLIC\"a\"'b'>", "html", "a", "b", false},
      {"<!DOCTYPE", "", "", "", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const std::vector<TLumoraToken> tokens = Tokenize(c.Text);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].Kind, ttDoctype);
    EXPECT_EQ(tokens[0].Name, c.Name);
    EXPECT_EQ(tokens[0].PublicId, c.PublicId);
    EXPECT_EQ(tokens[0].SystemId, c.SystemId);
    EXPECT_EQ(tokens[0].ForceQuirks, c.ForceQuirks);
  }
}

TEST(TLumoraTokenizer, CharacterReferences) {
  struct TCase {
    const char* Text;
    const char* Characters;
  } cases[] = {
      {"&#x110000;", "\xEF\xBF\xBD"},
      {"&#0;", "\xEF\xBF\xBD"},
      {"&#128;", "\xE2\x82\xAC"},
      {"&#99999999999999999999;", "\xEF\xBF\xBD"},  // clamped, never overflows
      {"&#", "&#"},
      {"&#x;", "&#x;"},
      {"&#65", "A"},  // the semicolon is optional
      {"&#X41;x", "Ax"},
      {"&ampx", "&x"},
      {"&amp;", "&"},
      {"&AMP", "&"},
      {"&notit;", "\xC2\xACit;"},
      {"&notin;", "\xE2\x88\x89"},
      {"&noti", "\xC2\xACi"},
      {"&copy2",
       "\xC2\xA9"
       "2"},
      {"&apos", "&apos"},  // apos needs its semicolon
      {"&nosuch;", "&nosuch;"},
      {"& x", "& x"},
      {"&", "&"},
      {"&;", "&;"},
      {"&NotEqualTilde;", "\xE2\x89\x82\xCC\xB8"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Characters(Tokenize(c.Text)), c.Characters);
  }
  // Two code points in one token: CodePoint is the first.
  const std::vector<TLumoraToken> tokens = Tokenize("&NotEqualTilde;");
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].CodePoint, 0x2242);
}

TEST(TLumoraTokenizer, CharacterReferencesInAttributes) {
  struct TCase {
    const char* Text;
    const char* Value;
  } cases[] = {
      {"<a b=\"&amp=\">", "&amp="},  // legacy name without ";" before "=" stays text
      {"<a b=\"&amp;=\">", "&="},   {"<a b=\"&ampx\">", "&ampx"},  // ... and before a letter or digit
      {"<a b=\"&amp1\">", "&amp1"}, {"<a b=\"&amp-\">", "&-"},    {"<a b='&lt;&#x41;&gt'>", "<A>"},
      {"<a b=&amp>", "&"},          {"<a b=&amp;>", "&"},         {"<a b=\"&notit;\">", "&notit;"},
      {"<a b=\"&\">", "&"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const std::vector<TLumoraToken> tokens = Tokenize(c.Text);
    ASSERT_EQ(tokens.size(), 1u);
    ASSERT_EQ(tokens[0].Attributes.size(), 1u);
    EXPECT_EQ(tokens[0].Attributes[0].Value, c.Value);
  }
}

TEST(TLumoraTokenizer, LongReferenceNamesStayText) {
  // An ampersand and 40 letters: looked up at most 33 characters far, then read as plain text.
  const std::string text = "&" + std::string(40, 'x') + ";";
  EXPECT_EQ(Characters(Tokenize(text)), text);
  // The longest real name still resolves.
  EXPECT_EQ(Characters(Tokenize("&CounterClockwiseContourIntegral;")), "\xE2\x88\xB3");
}

TEST(TLumoraTokenizer, MalformedUtf8ReadsAsReplacement) {
  const std::vector<TLumoraToken> tokens = Tokenize(std::string("a\xC3(\xF0\x9F\x98\x80\xFF", 8));
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(tokens[1].CodePoint, 0xFFFD);
  EXPECT_EQ(tokens[2].CodePoint, '(');
  EXPECT_EQ(tokens[3].CodePoint, 0x1F600);
  EXPECT_EQ(tokens[4].CodePoint, 0xFFFD);
}

TEST(TLumoraTokenizer, TextComesOneCharacterAToken) {
  // Each token's text and code point: one character a token in every text state, however long the run of
  // plain text or white space; CR and CR LF read as one LF; a NUL is dropped text in data and U+FFFD
  // elsewhere; a two-code-point reference is one token.
  struct TCase {
    TLumoraTokenizerState State;
    std::string Text;
    std::vector<std::string> Data;
    std::vector<int32_t> CodePoints;
  } cases[] = {
      {tsData, "ab  c\t", {"a", "b", " ", " ", "c", "\t"}, {'a', 'b', ' ', ' ', 'c', '\t'}},
      {tsData, "a\r\nb", {"a", "\n", "b"}, {'a', '\n', 'b'}},
      {tsData, "a\rb", {"a", "\n", "b"}, {'a', '\n', 'b'}},
      {tsData, " \r\n\r ", {" ", "\n", "\n", " "}, {' ', '\n', '\n', ' '}},
      {tsData, "x&amp;y&#32;", {"x", "&", "y", " "}, {'x', '&', 'y', ' '}},
      {tsData, "&NotEqualTilde;z", {"\xE2\x89\x82\xCC\xB8", "z"}, {0x2242, 'z'}},
      {tsData, std::string("a\0b", 3), {"a", "", "b"}, {'a', 0, 'b'}},
      {tsRcdata, std::string("a\0&lt;", 6), {"a", "\xEF\xBF\xBD", "<"}, {'a', 0xFFFD, '<'}},
      {tsRawtext, "a&lt;", {"a", "&", "l", "t", ";"}, {'a', '&', 'l', 't', ';'}},
      {tsScriptData, "if x", {"i", "f", " ", "x"}, {'i', 'f', ' ', 'x'}},
      {tsPlaintext, "<b>\xC3\xA9", {"<", "b", ">", "\xC3\xA9"}, {'<', 'b', '>', 0xE9}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const std::vector<TLumoraToken> tokens = Tokenize(c.Text, c.State);
    ASSERT_EQ(tokens.size(), c.Data.size());
    for (size_t i = 0; i < tokens.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(tokens[i].Kind, ttCharacter);
      EXPECT_EQ(tokens[i].Data, c.Data[i]);
      EXPECT_EQ(tokens[i].CodePoint, c.CodePoints[i]);
    }
  }
}

TEST(TLumoraTokenizer, ReusedTokenKeepsNothingOfTheLast) {
  // Tags, text and a DOCTYPE in turn through one token: nothing of one token shows in the next.
  const std::vector<TLumoraToken> tokens = Tokenize("<!DOCTYPE html SYSTEM 's'><a x=1 y=2 />t<b>u</a z=3>");
  ASSERT_EQ(tokens.size(), 6u);
  EXPECT_EQ(tokens[1].Attributes.size(), 2u);
  EXPECT_TRUE(tokens[1].SelfClosing);
  for (const size_t i : {2u, 4u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tokens[i].Kind, ttCharacter);
    EXPECT_TRUE(tokens[i].Name.empty());
    EXPECT_TRUE(tokens[i].Attributes.empty());
    EXPECT_TRUE(tokens[i].SystemId.empty());
    EXPECT_EQ(tokens[i].Data.size(), 1u);
  }
  EXPECT_EQ(tokens[3].Name, "b");
  EXPECT_TRUE(tokens[3].Attributes.empty());
  EXPECT_FALSE(tokens[3].SelfClosing);
  EXPECT_EQ(tokens[5].Kind, ttEndTag);
  EXPECT_EQ(tokens[5].Attributes.size(), 1u);
}

TEST(TLumoraTokenizer, EndOfFileRepeats) {
  for (const char* text : {"", "x", "<a", "<!--", "<!DOCTYPE html", "</", "<a b='"}) {
    SCOPED_TRACE(text);
    TLumoraTokenizer tokenizer(text);
    TLumoraToken token;
    int endOfFile = 0;
    for (int i = 0; i < 20; ++i) {
      tokenizer.NextToken(token);
      if (token.Kind == ttEndOfFile) ++endOfFile;
    }
    EXPECT_GE(endOfFile, 17);
    EXPECT_EQ(token.Kind, ttEndOfFile);
  }
}

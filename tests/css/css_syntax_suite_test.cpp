// The tokenizer and parser against the public CSS parsing test suite (testdata/css-parsing-tests).
//
// An adapter writes our results in the suite's JSON form: delimiters as one-character strings, whitespace
// as " ", functions and blocks as nested arrays, bad strings, bad urls and stray closers as the suite's
// error entries, numbers with their source text. The parser reports no parse errors, so the suite's other
// error entries ("invalid", "empty", "extra-input", "eof-in-string", ...) are dropped from the expected side.
// Each case the Part departs from the suite on is listed below with its reason; a listed case must still
// fail, so the list cannot go stale.
#include "core/json.h"
#include "core/unicode_text.h"
#include "render/css/css_parser.h"
#include "render/graphics/encoding.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// A JSON value of the suite's form.
struct TJ {
  enum TKind { jNull, jBool, jNum, jStr, jArr } Kind = jNull;
  bool B = false;
  double N = 0;
  std::string S;
  std::vector<TJ> A;

  static TJ Str(std::string V) {
    TJ j;
    j.Kind = jStr;
    j.S = std::move(V);
    return j;
  }
  static TJ Num(double V) {
    TJ j;
    j.Kind = jNum;
    j.N = V;
    return j;
  }
  static TJ Bool(bool V) {
    TJ j;
    j.Kind = jBool;
    j.B = V;
    return j;
  }
  static TJ Arr(std::vector<TJ> V = {}) {
    TJ j;
    j.Kind = jArr;
    j.A = std::move(V);
    return j;
  }
};

std::string Show(const TJ& J) {
  switch (J.Kind) {
    case TJ::jNull:
      return "null";
    case TJ::jBool:
      return J.B ? "true" : "false";
    case TJ::jNum: {
      char buf[64];
      snprintf(buf, sizeof buf, "%.9g", J.N);
      return buf;
    }
    case TJ::jStr:
      return "\"" + J.S + "\"";
    case TJ::jArr: {
      std::string s = "[";
      for (size_t i = 0; i < J.A.size(); ++i) s += (i ? ", " : "") + Show(J.A[i]);
      return s + "]";
    }
  }
  return "?";
}

TJ FromJson(const TJsonNode& N) {
  switch (N.Kind()) {
    case jkNull:
      return TJ{};
    case jkBoolean:
      return TJ::Bool(N.GetBoolean());
    case jkNumber: {
      const std::string t = Utf16ToUtf8(N.GetNumberText());
      return TJ::Num(std::stod(t));
    }
    case jkString:
      return TJ::Str(Utf16ToUtf8(N.GetString()));
    default: {
      TJ a = TJ::Arr();
      for (TJsonNode* c = N.FirstChild(); c; c = c->NextSibling()) a.A.push_back(FromJson(*c));
      return a;
    }
  }
}

// An error entry of the suite that stands for a token of ours: bad string, bad url, stray closers.
bool IsTokenError(const TJ& J) {
  if (J.Kind != TJ::jArr || J.A.size() != 2 || J.A[0].Kind != TJ::jStr || J.A[0].S != "error") return false;
  const std::string& what = J.A[1].S;
  return what == "bad-string" || what == "bad-url" || what == ")" || what == "]" || what == "}";
}
bool IsErrorEntry(const TJ& J) {
  return J.Kind == TJ::jArr && J.A.size() == 2 && J.A[0].Kind == TJ::jStr && J.A[0].S == "error";
}

// The expected side without the parse-error entries; nullopt when the whole value is such an entry.
std::optional<TJ> DropParseErrors(const TJ& J) {
  if (IsErrorEntry(J) && !IsTokenError(J)) return std::nullopt;
  if (J.Kind != TJ::jArr) return J;
  TJ out = TJ::Arr();
  for (const TJ& e : J.A)
    if (auto kept = DropParseErrors(e)) out.A.push_back(std::move(*kept));
  return out;
}

bool Same(const TJ& Expected, const TJ& Actual) {
  if (Expected.Kind != Actual.Kind) return false;
  switch (Expected.Kind) {
    case TJ::jNull:
      return true;
    case TJ::jBool:
      return Expected.B == Actual.B;
    case TJ::jNum:  // our numbers are floats
      return std::fabs(Expected.N - Actual.N) <= 1e-6 * std::max(1.0, std::fabs(Expected.N));
    case TJ::jStr:
      return Expected.S == Actual.S;
    case TJ::jArr:
      if (Expected.A.size() != Actual.A.size()) return false;
      for (size_t i = 0; i < Expected.A.size(); ++i)
        if (!Same(Expected.A[i], Actual.A[i])) return false;
      return true;
  }
  return false;
}

// The number's own text at the start of a numeric token's source (sign, digits, fraction, exponent).
std::string NumberRepr(const std::string& Source) {
  size_t i = 0;
  auto digit = [&](size_t k) { return k < Source.size() && Source[k] >= '0' && Source[k] <= '9'; };
  if (i < Source.size() && (Source[i] == '+' || Source[i] == '-')) ++i;
  while (digit(i)) ++i;
  if (i < Source.size() && Source[i] == '.' && digit(i + 1)) {
    i += 2;
    while (digit(i)) ++i;
  }
  if (i < Source.size() && (Source[i] == 'e' || Source[i] == 'E')) {
    size_t k = i + 1;
    if (k < Source.size() && (Source[k] == '+' || Source[k] == '-')) ++k;
    if (digit(k)) {
      i = k;
      while (digit(i)) ++i;
    }
  }
  return Source.substr(0, i);
}

TJ Values(TLumoraCssTokenSpan List);

TJ Value(const TLumoraCssToken& T) {
  auto entry = [](std::initializer_list<TJ> Items) { return TJ::Arr(std::vector<TJ>(Items)); };
  switch (T.TokenType) {
    case ctkIdent:
      return entry({TJ::Str("ident"), TJ::Str(T.Text)});
    case ctkAtKeyword:
      return entry({TJ::Str("at-keyword"), TJ::Str(T.Text)});
    case ctkHash:
      return entry({TJ::Str("hash"), TJ::Str(T.Text), TJ::Str(T.IsIdHash ? "id" : "unrestricted")});
    case ctkString:
      return entry({TJ::Str("string"), TJ::Str(T.Text)});
    case ctkUrl:
      return entry({TJ::Str("url"), TJ::Str(T.Text)});
    case ctkBadString:
      return entry({TJ::Str("error"), TJ::Str("bad-string")});
    case ctkBadUrl:
      return entry({TJ::Str("error"), TJ::Str("bad-url")});
    case ctkWhitespace:
      return TJ::Str(" ");
    case ctkCdo:
      return TJ::Str("<!--");
    case ctkCdc:
      return TJ::Str("-->");
    case ctkNumber:
      return entry({TJ::Str("number"), TJ::Str(NumberRepr(T.Source)), TJ::Num(T.Number),
                    TJ::Str(T.IsFloat ? "number" : "integer")});
    case ctkPercentage:
      return entry({TJ::Str("percentage"), TJ::Str(NumberRepr(T.Source)), TJ::Num(T.Number),
                    TJ::Str(T.IsFloat ? "number" : "integer")});
    case ctkDimension:
      return entry({TJ::Str("dimension"), TJ::Str(NumberRepr(T.Source)), TJ::Num(T.Number),
                    TJ::Str(T.IsFloat ? "number" : "integer"), TJ::Str(T.Text)});
    case ctkFunction: {
      TJ f = entry({TJ::Str("function"), TJ::Str(T.Text)});
      for (const TJ& c : Values(T.Children).A) f.A.push_back(c);
      return f;
    }
    case ctkParenBlock:
    case ctkBracketBlock:
    case ctkBraceBlock: {
      const char* kind = T.TokenType == ctkParenBlock ? "()" : T.TokenType == ctkBracketBlock ? "[]" : "{}";
      TJ b = entry({TJ::Str(kind)});
      for (const TJ& c : Values(T.Children).A) b.A.push_back(c);
      return b;
    }
    case ')':
    case ']':
    case '}':
      return entry({TJ::Str("error"), TJ::Str(std::string(1, static_cast<char>(T.TokenType)))});
    default: {
      std::string s;
      Utf8AppendCodePoint(s, static_cast<uint32_t>(T.TokenType));
      return TJ::Str(s);
    }
  }
}

TJ Values(TLumoraCssTokenSpan List) {
  TJ a = TJ::Arr();
  for (const auto& t : List) a.A.push_back(Value(*t));
  return a;
}

TJ Rule(const TLumoraCssRawRule& R) {
  TJ block = R.Block ? Values(R.Block->Children) : TJ{};
  if (R.Kind == 0) return TJ::Arr({TJ::Str("qualified rule"), Values(R.Prelude), block});
  return TJ::Arr({TJ::Str("at-rule"), TJ::Str(R.Name), Values(R.Prelude), block});
}

TJ Declaration(const TLumoraCssRawDeclaration& D) {
  return TJ::Arr({TJ::Str("declaration"), TJ::Str(D.Name), Values(D.Value), TJ::Bool(D.Important)});
}

// ---- One adapter per file: our result for an input, nullopt for "nothing".

std::optional<TJ> ComponentValueList(const std::string& Css) {
  TLumoraCssTokenList list = TokenizeCss(Css);
  ToComponentValues(list);
  return Values(list);
}

std::optional<TJ> OneComponentValue(const std::string& Css) {
  TLumoraCssTokenList list = TokenizeCss(Css);
  ToComponentValues(list);
  TrimWhitespaceTokens(list);
  if (list.size() != 1) return std::nullopt;  // empty, or extra input
  return Value(*list[0]);
}

std::optional<TJ> DeclarationList(const std::string& Css) {
  TLumoraCssTokenList tokens = TokenizeCss(Css);
  TLumoraCssRawDeclarationList declarations;
  TLumoraCssRawRuleList rules;
  ParseDeclarationList(tokens, declarations, rules);
  TJ out = TJ::Arr();
  for (const auto& d : declarations) out.A.push_back(Declaration(d));
  for (const auto& r : rules) out.A.push_back(Rule(r));
  return out;
}

std::optional<TJ> OneDeclaration(const std::string& Css) {
  TLumoraCssTokenList tokens = TokenizeCss(Css);
  int32_t i = 0;
  SkipWhitespaceTokens(tokens, i);
  if (i >= static_cast<int32_t>(tokens.size()) || tokens[static_cast<size_t>(i)]->TokenType != ctkIdent)
    return std::nullopt;
  TLumoraCssParser parser(TLumoraCssTokenSpan(tokens).subspan(static_cast<size_t>(i)));
  TLumoraCssRawDeclaration d = parser.ConsumeDeclaration();
  if (d.Name.empty()) return std::nullopt;
  return Declaration(d);
}

std::optional<TJ> RuleList(const std::string& Css, bool TopLevel) {
  TLumoraCssTokenList tokens = TokenizeCss(Css);
  TJ out = TJ::Arr();
  for (const auto& r : ParseRuleList(tokens, TopLevel)) out.A.push_back(Rule(r));
  return out;
}

struct TSuiteFile {
  const char* File;
  std::optional<TJ> (*Adapter)(const std::string& Css);
};

// Cases where the Part departs from the suite, by input text.
const std::map<std::string, std::string>& SyntaxExpectedFailures() {
  static const std::map<std::string, std::string> list = {
#include "tests/css/css_syntax_suite_xfail.inc"
  };
  return list;
}

void RunFile(const std::string& Dir, const TSuiteFile& F, std::vector<std::string>& UnexpectedPasses) {
  const std::string text = ReadFileText(Dir + F.File);
  TJsonDocument doc;
  doc.ParseUtf8(text);
  const TJsonNode* root = doc.Root();
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->Count() % 2, 0);
  int cases = 0;
  for (int32_t i = 0; i + 1 < root->Count(); i += 2) {
    const std::string input = Utf16ToUtf8(root->GetChild(i)->GetString());
    const std::optional<TJ> expected = DropParseErrors(FromJson(*root->GetChild(i + 1)));
    const std::optional<TJ> actual = F.Adapter(input);
    const bool same = expected.has_value() == actual.has_value() && (!expected || Same(*expected, *actual));
    const auto xfail = SyntaxExpectedFailures().find(input);
    ++cases;
    if (xfail != SyntaxExpectedFailures().end()) {
      if (same) UnexpectedPasses.push_back(input);
      continue;
    }
    EXPECT_TRUE(same) << F.File << " case " << Show(TJ::Str(input)) << "\n  expected "
                      << (expected ? Show(*expected) : "nothing") << "\n  actual   "
                      << (actual ? Show(*actual) : "nothing");
  }
  EXPECT_GT(cases, 0);
}

TEST(CssParsingSuite, AllFiles) {
  const std::string dir = SharedTestDataDir() + "css-parsing-tests/";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << "the CSS parsing suite is missing: " << dir;
  // stylesheet_bytes.json is about finding a stylesheet's encoding from bytes, BOM and @charset; the
  // engine reads every stylesheet as UTF-8, so it has nothing to run here.
  const TSuiteFile files[] = {
      {"component_value_list.json", ComponentValueList},
      {"one_component_value.json", OneComponentValue},
      {"declaration_list.json", DeclarationList},
      {"one_declaration.json", OneDeclaration},
      {"rule_list.json", [](const std::string& Css) { return RuleList(Css, false); }},
      {"stylesheet.json", [](const std::string& Css) { return RuleList(Css, true); }},
  };
  std::vector<std::string> unexpectedPasses;
  for (const auto& f : files) {
    SCOPED_TRACE(f.File);
    RunFile(dir, f, unexpectedPasses);
  }
  for (const auto& input : unexpectedPasses)
    ADD_FAILURE() << "listed as an expected failure but passes: " << input;
}

}  // namespace

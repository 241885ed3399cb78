// The HTML tokenizer against the public tokenizer tests (testdata/html5lib-tests/tokenizer/*.test).
//
// Each test runs once per initial state it names (set with SetState; the CDATA section state also allows
// CDATA), with its last start tag, on its input as UTF-8 (doubleEscaped inputs and outputs decoded first).
// Adapter: our character tokens are joined as the suite expects; parse errors are not compared (the
// tokenizer reports none); DOCTYPE names and identifiers that the suite gives as null are compared as
// empty (the tokenizer keeps no difference between a missing and an empty identifier), and the suite's
// correctness flag is compared with the negation of ForceQuirks; end tags are compared by name only.
// xmlViolation.test is not run: it tests the coercion of a DOM into an XML infoset.
//
// Tests that cannot pass are listed below with the reason; a listed test must still fail.
#include "core/json.h"
#include "render/dom/html_tokenizer.h"
#include "render/graphics/encoding.h"
#include "tests/support/test_data.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kLoneSurrogate =
    "the input holds a lone surrogate, which UTF-8 text cannot carry (it reads as U+FFFD)";

struct TExpectedFailure {
  std::string_view File;
  int Index;  // 0-based position in the file's "tests" list
  std::string_view Reason;
};

const TExpectedFailure kExpectedFailures[] = {
#include "tests/dom/html_tokenizer_suite_xfail.inc"
};

const char* const kFiles[] = {
    "contentModelFlags.test",
    "domjs.test",
    "entities.test",
    "escapeFlag.test",
    "namedEntities.test",
    "numericEntities.test",
    "pendingSpecChanges.test",
    "test1.test",
    "test2.test",
    "test3.test",
    "unicodeChars.test",
    "unicodeCharsProblematic.test",
};

// One token as the suite writes it.
struct TSuiteToken {
  std::string Kind;
  std::string Name;
  std::string Data;  // character data or comment text
  std::string PublicId, SystemId;
  bool Correct = true;
  bool SelfClosing = false;
  std::map<std::string, std::string> Attributes;

  bool operator==(const TSuiteToken&) const = default;
};

std::string Show(const std::vector<TSuiteToken>& Tokens) {
  std::string s;
  for (const TSuiteToken& t : Tokens) {
    s += "[" + t.Kind + " name=" + t.Name + " data=" + t.Data;
    if (t.Kind == "DOCTYPE")
      s += " public=" + t.PublicId + " system=" + t.SystemId + (t.Correct ? " correct" : " quirks");
    for (const auto& [k, v] : t.Attributes) s += " " + k + "=" + v;
    if (t.SelfClosing) s += " />";
    s += "]\n";
  }
  return s;
}

// UTF-16 (with \uHHHH escapes decoded when DoubleEscaped) to UTF-8; a lone surrogate is written as the
// three bytes of its code unit (ill-formed UTF-8) and reported through LoneSurrogate.
std::string ToUtf8(const std::u16string& Text, bool DoubleEscaped, bool* LoneSurrogate = nullptr) {
  std::u16string units;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (DoubleEscaped && Text[i] == u'\\' && i + 5 < Text.size() && Text[i + 1] == u'u') {
      const std::string hex(Text.begin() + static_cast<ptrdiff_t>(i) + 2,
                            Text.begin() + static_cast<ptrdiff_t>(i) + 6);
      units.push_back(static_cast<char16_t>(std::stoul(hex, nullptr, 16)));
      i += 5;
      continue;
    }
    units.push_back(Text[i]);
  }
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (LoneSurrogate) *LoneSurrogate = true;
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      continue;
    }
    Utf8AppendCodePoint(out, c);
  }
  return out;
}

std::string Text(const TJsonNode* Node, bool DoubleEscaped) {
  if (Node == nullptr || Node->Kind() == jkNull) return {};
  return ToUtf8(Node->GetString(), DoubleEscaped);
}

std::vector<TSuiteToken> ExpectedTokens(const TJsonNode& Output, bool DoubleEscaped) {
  std::vector<TSuiteToken> tokens;
  for (int i = 0; i < Output.Count(); ++i) {
    const TJsonNode* t = Output.GetChild(i);
    TSuiteToken token;
    token.Kind = Text(t->GetChild(0), false);
    if (token.Kind == "Character") {
      token.Data = Text(t->GetChild(1), DoubleEscaped);
      if (!tokens.empty() && tokens.back().Kind == "Character") {
        tokens.back().Data += token.Data;
        continue;
      }
    } else if (token.Kind == "Comment") {
      token.Data = Text(t->GetChild(1), DoubleEscaped);
    } else if (token.Kind == "StartTag") {
      token.Name = Text(t->GetChild(1), DoubleEscaped);
      const TJsonNode* attributes = t->GetChild(2);
      for (int a = 0; a < attributes->Count(); ++a) {
        const TJsonNode* attribute = attributes->GetChild(a);
        token.Attributes[ToUtf8(attribute->Name(), DoubleEscaped)] = Text(attribute, DoubleEscaped);
      }
      token.SelfClosing = t->Count() > 3 && t->GetChild(3)->GetBoolean();
    } else if (token.Kind == "EndTag") {
      token.Name = Text(t->GetChild(1), DoubleEscaped);
    } else if (token.Kind == "DOCTYPE") {
      token.Name = Text(t->GetChild(1), DoubleEscaped);
      token.PublicId = Text(t->GetChild(2), DoubleEscaped);
      token.SystemId = Text(t->GetChild(3), DoubleEscaped);
      token.Correct = t->GetChild(4)->GetBoolean();
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

std::optional<TLumoraTokenizerState> StateNamed(const std::string& Name) {
  if (Name == "Data state") return tsData;
  if (Name == "PLAINTEXT state") return tsPlaintext;
  if (Name == "RCDATA state") return tsRcdata;
  if (Name == "RAWTEXT state") return tsRawtext;
  if (Name == "Script data state") return tsScriptData;
  if (Name == "CDATA section state") return tsCdataSection;
  return std::nullopt;
}

std::vector<TSuiteToken> OurTokens(const std::string& Input, TLumoraTokenizerState State,
                                   const std::string& LastStartTag) {
  TLumoraTokenizer tokenizer(Input);
  tokenizer.SetState(State);
  if (State == tsCdataSection) tokenizer.SetAllowCdata(true);
  if (!LastStartTag.empty()) tokenizer.SetLastStartTagNameForTest(LastStartTag);
  std::vector<TSuiteToken> tokens;
  TLumoraToken token;
  // Far more than any test needs; a tokenizer that stops making progress fails instead of hanging.
  for (int guard = 0; guard < 100000; ++guard) {
    tokenizer.NextToken(token);
    TSuiteToken t;
    switch (token.Kind) {
      case ttEndOfFile:
        return tokens;
      case ttCharacter:
        // U+0000 comes as a token with empty data.
        if (!tokens.empty() && tokens.back().Kind == "Character") {
          tokens.back().Data += token.CodePoint == 0 ? std::string(1, '\0') : token.Data;
          continue;
        }
        t.Kind = "Character";
        t.Data = token.CodePoint == 0 ? std::string(1, '\0') : token.Data;
        break;
      case ttComment:
        t.Kind = "Comment";
        t.Data = token.Data;
        break;
      case ttStartTag:
        t.Kind = "StartTag";
        t.Name = token.Name;
        t.SelfClosing = token.SelfClosing;
        for (const TLumoraHtmlAttribute& a : token.Attributes) t.Attributes[a.Name] = a.Value;
        break;
      case ttEndTag:
        t.Kind = "EndTag";
        t.Name = token.Name;
        break;
      case ttDoctype:
        t.Kind = "DOCTYPE";
        t.Name = token.Name;
        t.PublicId = token.PublicId;
        t.SystemId = token.SystemId;
        t.Correct = !token.ForceQuirks;
        break;
    }
    tokens.push_back(std::move(t));
  }
  ADD_FAILURE() << "no end-of-file token";
  return tokens;
}

class THtmlTokenizerSuite : public testing::TestWithParam<const char*> {};

TEST_P(THtmlTokenizerSuite, File) {
  const std::string file = GetParam();
  const std::string dir = SharedTestDataDir();
  ASSERT_FALSE(dir.empty()) << "the shared test data is missing (set PULSARIN_TESTDATA)";
  std::ifstream in(dir + "html5lib-tests/tokenizer/" + file, std::ios::binary);
  const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(json.empty()) << "cannot read " << file;
  TJsonDocument doc;
  doc.SetMaxDepth(16);
  doc.ParseUtf8(json);
  const TJsonNode* tests = doc.Root()->FindMember(u"tests");
  ASSERT_NE(tests, nullptr);

  std::map<int, std::string_view> expectedFailures;
  for (const TExpectedFailure& f : kExpectedFailures)
    if (f.File == file) {
      ASSERT_LT(f.Index, tests->Count());
      expectedFailures[f.Index] = f.Reason;
    }

  for (int i = 0; i < tests->Count(); ++i) {
    const TJsonNode* test = tests->GetChild(i);
    const TJsonNode* escaped = test->FindMember(u"doubleEscaped");
    const bool doubleEscaped = escaped != nullptr && escaped->GetBoolean();
    bool loneSurrogate = false;
    const std::string input = ToUtf8(test->FindMember(u"input")->GetString(), doubleEscaped, &loneSurrogate);
    const std::string description = Text(test->FindMember(u"description"), false);
    const std::vector<TSuiteToken> expected = ExpectedTokens(*test->FindMember(u"output"), doubleEscaped);
    std::string lastStartTag;
    if (const TJsonNode* last = test->FindMember(u"lastStartTag")) lastStartTag = Text(last, false);
    std::vector<std::string> states = {"Data state"};
    if (const TJsonNode* list = test->FindMember(u"initialStates")) {
      states.clear();
      for (int s = 0; s < list->Count(); ++s) states.push_back(Text(list->GetChild(s), false));
    }

    bool passed = true;
    std::string report;
    for (const std::string& stateName : states) {
      const std::optional<TLumoraTokenizerState> state = StateNamed(stateName);
      ASSERT_TRUE(state.has_value()) << stateName;
      const std::vector<TSuiteToken> ours = OurTokens(input, *state, lastStartTag);
      if (ours != expected) {
        passed = false;
        report += stateName + "\nexpected:\n" + Show(expected) + "ours:\n" + Show(ours);
      }
    }
    const auto listed = expectedFailures.find(i);
    if (listed != expectedFailures.end()) {
      EXPECT_FALSE(passed) << file << " #" << i << " (" << description << ") is listed (" << listed->second
                           << ") but passes";
      if (listed->second == kLoneSurrogate) {
        EXPECT_TRUE(loneSurrogate) << file << " #" << i;
      }
    } else {
      EXPECT_TRUE(passed) << file << " #" << i << " (" << description << ")\n" << report;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tokenizer, THtmlTokenizerSuite, testing::ValuesIn(kFiles),
                         [](const testing::TestParamInfo<const char*>& Info) {
                           std::string name = Info.param;
                           return name.substr(0, name.size() - 5);
                         });

}  // namespace

/*
 * Checks JSON documents from both sides: texts parsed into a node tree and written back, and trees
 * built node by node. The error tests run through two helpers that turn an exception into plain
 * data, a record with message and place for parse errors and a message string for tree errors,
 * with "ok" for success, so tables and single lines can compare them. The document works on UTF-16
 * text, and small converters let most expected texts be plain UTF-8 literals. Each test makes its
 * own documents, so no state passes between tests.
 */
#include "core/json.h"

#include "core/unicode_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

namespace {
std::u16string U(std::string_view S) { return Utf8ToUtf16(S); }
std::string A(std::u16string_view S) { return Utf16ToUtf8(S); }

// ToText without further arguments writes the compact form, with no white space between tokens.
std::string Compact(const TJsonDocument& D) {
  std::u16string t;
  D.ToText(t);
  return A(t);
}

// The text goes in through ParseUtf8, so the decoding of the bytes is tested along with the
// parser. A parse error is not caught here and fails the calling test.
std::string RoundTrip(std::string_view Text) {
  TJsonDocument d;
  d.ParseUtf8(Text);
  return Compact(d);
}

// Position, line and column count from 1, so the zeros left in place after a successful parse
// cannot be taken for the place of an error.
struct TParseFailure {
  std::string Message;
  int32_t Position = 0, Line = 0, Column = 0;
};

// The depth limit is set on each call, so these results do not depend on the limit a new document
// starts with.
TParseFailure ParseFailure(std::u16string_view Text, int32_t MaxDepth = 256) {
  TJsonDocument d;
  d.SetMaxDepth(MaxDepth);
  try {
    d.Parse(Text);
  } catch (const EJsonParseError& e) {
    EXPECT_EQ(std::string(e.what()), e.BareMessage() + " at line " + std::to_string(e.Line()) + ", column " +
                                         std::to_string(e.Column()));
    return {e.BareMessage(), e.Position(), e.Line(), e.Column()};
  }
  return {"ok"};
}

// Runs Fn and returns the message of the tree error it throws, or "ok". Exceptions of other types
// pass through and fail the test.
std::string TreeError(const std::function<void()>& Fn) {
  try {
    // Handlers are tried in the order written. With the parse error first it gives a fixed text
    // even where it is an EJsonError too, and so cannot pass for a tree error with an expected
    // message.
    Fn();
  } catch (const EJsonParseError&) {
    return "parse error";
  } catch (const EJsonError& e) {
    return e.what();
  }
  return "ok";
}
}  // namespace

TEST(TJsonDocument, ParseErrorsCarryTheirPositions) {
  struct TCase {
    std::u16string Text;
    const char* Message;
    int32_t Position, Line, Column;
  } cases[] = {
      {u"", "Expected JSON value", 1, 1, 1},
      {u"   ", "Expected JSON value", 4, 1, 4},
      {u"01", "Leading zero in number", 2, 1, 2},
      {u"-", "Invalid number", 2, 1, 2},
      {u"-x", "Invalid number", 2, 1, 2},
      {u"1.", "Fraction requires a digit", 3, 1, 3},
      {u"1e+", "Exponent requires a digit", 4, 1, 4},
      {u"tru", "Invalid literal", 1, 1, 1},
      {u"nul", "Invalid literal", 1, 1, 1},
      {u"truex", "Unexpected text after JSON value", 5, 1, 5},
      {u"[1,]", "Expected JSON value", 4, 1, 4},
      {u"{\"a\":1,}", "Expected object member name", 8, 1, 8},
      {u"[1 2]", "Expected comma or closing bracket", 4, 1, 4},
      {u"{\"a\":1 \"b\"}", "Expected comma or closing brace", 8, 1, 8},
      {u"{\"a\" 1}", "Expected colon after object member name", 6, 1, 6},
      {u"{a:1}", "Expected object member name", 2, 1, 2},
      {u"[", "Expected JSON value", 2, 1, 2},
      {u"\"abc", "Unterminated string", 5, 1, 5},
      {u"\"a\tb\"", "Unescaped control character in string", 3, 1, 3},
      {u"\"\\x\"", "Invalid string escape", 3, 1, 3},
      {u"\"\\", "Invalid string escape", 3, 1, 3},
      {u"\"\\u12G4\"", "Invalid Unicode escape", 6, 1, 6},
      {u"\"\\uD800\"", "High surrogate must be followed by a low surrogate", 8, 1, 8},
      {u"\"\\uD800\\u0041\"", "High surrogate must be followed by a low surrogate", 14, 1, 14},
      {u"\"\\uDC00\"", "Unpaired low surrogate", 8, 1, 8},
      {std::u16string{u'"', 0xD800, u'x', u'"'}, "Unpaired high surrogate", 3, 1, 3},
      {std::u16string{u'"', 0xDC00, u'"'}, "Unpaired low surrogate", 2, 1, 2},
      {std::u16string{u'[', u'\n', u'1', 0, u']'}, "Raw null character is not allowed", 4, 2, 2},
      // CR LF counts as one line break, as LF does; a lone CR is one too.
      {u"[\r\n1,\r\n x]", "Expected JSON value", 9, 3, 2},
      {u"[\n1,\n x]", "Expected JSON value", 7, 3, 2},
      {u"[\r1,\r x]", "Expected JSON value", 7, 3, 2},
  };
  for (const TCase& c : cases) {
    // Several rows share a message, so the row's index is added. The subtraction works only
    // because c is a reference into the array; a copy would have an unrelated address.
    SCOPED_TRACE(std::string(c.Message) + " @" + std::to_string(&c - cases));
    const TParseFailure f = ParseFailure(c.Text);
    EXPECT_EQ(f.Message, c.Message);
    EXPECT_EQ(f.Position, c.Position);
    EXPECT_EQ(f.Line, c.Line);
    EXPECT_EQ(f.Column, c.Column);
  }
}

TEST(TJsonDocument, NestingLimit) {
  // nested(2) is [[]]: the innermost array is empty, so the depth is exactly N.
  const auto nested = [](int N) { return std::u16string(N, u'[') + std::u16string(N, u']'); };
  EXPECT_EQ(ParseFailure(nested(8), 8).Message, "ok");
  // The limit itself is still allowed: eight levels pass with a limit of 8 and the ninth fails.
  EXPECT_EQ(ParseFailure(nested(9), 8).Message, "Maximum nesting depth exceeded");
  EXPECT_EQ(ParseFailure(nested(256)).Message, "ok");
  EXPECT_EQ(ParseFailure(nested(257)).Message, "Maximum nesting depth exceeded");
  // Depth is counted along one path, not across siblings.
  EXPECT_EQ(ParseFailure(u"[[],[],{\"a\":1}]", 2).Message, "ok");
  // The outer array is level 1, the object level 2 and its member array level 3. The number in the
  // same place in the text before it adds no level.
  EXPECT_EQ(ParseFailure(u"[[],[],{\"a\":[]}]", 2).Message, "Maximum nesting depth exceeded");
  // A very deep limit parses, writes and frees without running out of stack.
  TJsonDocument d;
  // The limit has to be raised first, or the 200000 levels would be refused before they could put
  // any load on the stack. The freeing is tested when d goes out of scope.
  d.SetMaxDepth(1000000);
  d.Parse(nested(200000));
  std::u16string t;
  d.ToText(t);
  EXPECT_EQ(t, nested(200000));
  d.SetMaxDepth(0);
  // A limit of zero is accepted when set and refused by the next Parse, with a tree error and not
  // a parse error, as the text itself is not at fault.
  EXPECT_EQ(TreeError([&] { d.Parse(u"1"); }), "MaxDepth must be at least one");
}

TEST(TJsonDocument, RoundTripsKeepTextsAndOrder) {
  struct TCase {
    const char* In;
    const char* Out;
  } cases[] = {
      {"1.50E+02", "1.50E+02"},
      {" {\"b\" : [1, -0, 2.5e-3, true, false, null], \"a\":{}, \"a\":[]} ",
       "{\"b\":[1,-0,2.5e-3,true,false,null],\"a\":{},\"a\":[]}"},
      {"\"\\u0041\\/\\\"\\\\\\b\\f\\n\\r\\t\\u001f\\u0000\"", "\"A/\\\"\\\\\\b\\f\\n\\r\\t\\u001F\\u0000\""},
      {"\"h\xC3\xA9 \xF0\x9F\x98\x80 \\ud83d\\ude00\"", "\"h\xC3\xA9 \xF0\x9F\x98\x80 \xF0\x9F\x98\x80\""},
      {"\xEF\xBB\xBF[]", "[]"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},  // numbers stay text
      {"-1.7976931348623157e309", "-1.7976931348623157e309"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.In);
    EXPECT_EQ(RoundTrip(c.In), c.Out);
    // The written form has to be stable: parsed and written once more, it comes out unchanged.
    EXPECT_EQ(RoundTrip(c.Out), c.Out);
  }
}

TEST(TJsonDocument, FailedParseKeepsTheOldRoot) {
  TJsonDocument d;
  d.Parse(u"[1]");
  TJsonNode* root = d.Root();
  EXPECT_THROW(d.Parse(u"[1,"), EJsonParseError);
  // Comparing pointers asks for more than equal content: the old tree itself must survive, so
  // nodes held from before a failed parse stay valid.
  EXPECT_EQ(d.Root(), root);
  // The byte 0xC3 opens a two-byte character, but a quote follows. The error is one of Unicode
  // conversion, not of JSON syntax, and the old root has to survive this too.
  EXPECT_THROW(d.ParseUtf8("\"\xC3\""), EXmlJsonUnicodeError);
  EXPECT_EQ(d.Root(), root);
  EXPECT_EQ(TreeError([] {
              TJsonDocument e;
              std::u16string t;
              e.ToText(t);
            }),
            "Document has no root value");
}

// The refused calls come first and work on the same tree that is filled afterwards, so anything a
// failed add left behind would also show in the texts compared at the end.
TEST(TJsonNode, BuildingChecksParentsAndNames) {
  TJsonDocument d;
  TJsonNode* root = d.NewRoot(jkObject);
  TJsonNode* list = root->AddArrayMember(u"list");
  EXPECT_EQ(TreeError([&] { list->AddStringMember(u"x", u"y"); }), "Array values cannot have a member name");
  EXPECT_EQ(TreeError([&] { root->AddString(u"y"); }), "Object values require a member name");
  EXPECT_EQ(TreeError([&] { root->FindMember(u"list")->GetChild(0); }), "Child index 0 is out of range");
  TJsonNode* s = root->AddStringMember(u"s", u"v");
  EXPECT_EQ(TreeError([&] { s->AddNull(); }), "Values can only be added to arrays or objects");
  EXPECT_EQ(TreeError([&] { root->AddChild(nullptr, u"n", true); }), "Child is not assigned");
  EXPECT_EQ(TreeError([&] { list->FindMember(u"x"); }), "Member lookup requires an object");
  EXPECT_EQ(TreeError([&] { s->GetChild(0); }), "Child lookup requires an array or object");
  // Number text given by the caller has to follow the JSON grammar, just as in a parsed text,
  // where 01 is refused for its leading zero.
  EXPECT_EQ(TreeError([&] { list->AddNumberText(u"01"); }), "Invalid JSON number");
  EXPECT_EQ(list->Count(), 0);  // failed adds leave the parent unchanged
  EXPECT_EQ(TreeError([&] { s->GetNumberText(); }), "Value is not a number");
  EXPECT_EQ(TreeError([&] { s->GetBoolean(); }), "Value is not a Boolean");
  EXPECT_EQ(TreeError([&] { list->GetString(); }), "Value is not a string");

  list->AddNumberText(u"42");
  list->AddBoolean(true);
  list->AddNull();
  TJsonNode* inner = list->AddObject();
  inner->AddNumberMember(u"pi", 3.14159);
  root->AddBooleanMember(u"on", false);
  EXPECT_EQ(list->Count(), 4);
  EXPECT_EQ(list->FirstChild()->NextSibling()->GetBoolean(), true);
  // The list holds 42, true, null and an object, so the one before the last is null.
  EXPECT_EQ(list->LastChild()->PrevSibling()->Kind(), jkNull);
  EXPECT_EQ(inner->Parent(), list);
  TJsonNode* found = nullptr;
  EXPECT_TRUE(root->TryGetMember(u"on", found));
  EXPECT_FALSE(found->GetBoolean());
  EXPECT_FALSE(root->TryGetMember(u"ON", found));  // names compare exactly
  // Members are written in the order they were added. The list stays first although it was filled
  // only after "s" had been added.
  EXPECT_EQ(Compact(d), "{\"list\":[42,true,null,{\"pi\":3.14159}],\"s\":\"v\",\"on\":false}");

  std::u16string pretty;
  // The indent is repeated once for each level, and the pretty form also puts a space after the
  // colon.
  d.ToText(pretty, /*Pretty=*/true, u"  ", u"\n");
  EXPECT_EQ(A(pretty),
            "{\n  \"list\": [\n    42,\n    true,\n    null,\n    {\n      \"pi\": 3.14159\n    }\n  ],\n"
            "  \"s\": \"v\",\n  \"on\": false\n}");
  std::ostringstream out;
  d.SaveToStream(&out, false);
  EXPECT_EQ(out.str(), "{\"list\":[42,true,null,{\"pi\":3.14159}],\"s\":\"v\",\"on\":false}");
}

// SetNumber writes at most 15 significant digits: a third becomes 0.333333333333333, which does
// not read back as exactly the same double. Exponents have a capital E with no plus sign or
// leading zeros, as in 1E20.
TEST(TJsonNode, NumbersAndIntegers) {
  TJsonDocument d;
  TJsonNode* n = d.NewRoot(jkNumber);
  struct TCase {
    double Value;
    const char* Text;
  } cases[] = {
      {0.1, "0.1"},
      {1e20, "1E20"},
      {1.5e-5, "1.5E-5"},
      {-2.5, "-2.5"},
      {100, "100"},
      {0, "0"},
      {123456789012345.0, "123456789012345"},
      {1.0 / 3, "0.333333333333333"},
      {2147483647, "2147483647"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    n->SetNumber(c.Value);
    EXPECT_EQ(A(n->GetNumberText()), c.Text);
  }
  // JSON has no spelling for infinity or NaN, so SetNumber has to refuse them.
  EXPECT_EQ(TreeError([&] { n->SetNumber(1.0 / 0.0); }), "Value cannot be represented as a JSON number");
  EXPECT_EQ(TreeError([&] { n->SetNumber(std::nan("")); }), "Value cannot be represented as a JSON number");

  struct TIntCase {
    const char* Text;
    // Holds either the number printed back or the message of the error, so one string comparison
    // serves both outcomes.
    const char* Result;
  } ints[] = {
      {"42", "42"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"4.2E1", "Value is not an Int64"},
      {"42.0", "Value is not an Int64"},
      {"9223372036854775808", "Value is not an Int64"},
  };
  // GetInt64 goes by the spelling: 42.0 and 4.2E1 are refused although both equal 42. The lowest
  // Int64 is accepted, while 9223372036854775808 is one above the highest.
  for (const TIntCase& c : ints) {
    SCOPED_TRACE(c.Text);
    TJsonDocument e;
    e.Parse(U(c.Text));
    std::string r;
    try {
      r = std::to_string(e.Root()->GetInt64());
    } catch (const EJsonError& x) {
      r = x.what();
    }
    EXPECT_EQ(r, c.Result);
  }
  TJsonDocument s;
  s.Parse(u"\"5\"");
  // A string of digits is not converted, and the message is the same as for a number that does not
  // fit.
  EXPECT_EQ(TreeError([&] { s.Root()->GetInt64(); }), "Value is not an Int64");
}

// Strings are not checked when they are stored, only when they are written, so the adds succeed
// and ToText throws. The two cases are a high surrogate at the end of a string inside an array and
// a lone low surrogate as the root value.
TEST(TJsonNode, WritingAnUnpairedSurrogateFails) {
  TJsonDocument d;
  TJsonNode* root = d.NewRoot(jkArray);
  root->AddString(std::u16string{u'a', 0xD800});
  std::u16string t;
  EXPECT_EQ(TreeError([&] { d.ToText(t); }), "String contains an unpaired UTF-16 surrogate");
  TJsonDocument e;
  e.NewRoot(jkString)->SetString(std::u16string{0xDC00});
  EXPECT_EQ(TreeError([&] { e.ToText(t); }), "String contains an unpaired UTF-16 surrogate");
}

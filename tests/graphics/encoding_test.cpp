// Tests for the Unicode helpers: UTF-8 decoding with repair, encoding, grapheme clusters and classes.
#include "render/graphics/encoding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

// Collects what repeated decoding yields, with 1-based byte positions: the loop stops once pos
// passes the last byte. It finishes only because each call moves pos forward, even over malformed
// bytes. Positions receives pos after each step, so the two bytes C3 28 give 2, then 3.
std::vector<uint32_t> DecodeAll(std::string_view Text, std::vector<size_t>* Positions = nullptr) {
  std::vector<uint32_t> r;
  size_t pos = 1;
  while (pos <= Text.size()) {
    r.push_back(Utf8NextCodePoint(Text, pos));
    if (Positions) Positions->push_back(pos);
  }
  return r;
}

// Goes through the encoder under test, so a code point it refuses would vanish from the string
// without notice.
std::string U8(std::initializer_list<uint32_t> Cps) {
  std::string s;
  for (uint32_t c : Cps) Utf8AppendCodePoint(s, c);
  return s;
}

// Lists the 1-based position just past each cluster, so the last entry is the byte length plus
// one. For example, "e" with U+0301 takes three bytes and forms one cluster, giving {4}.
std::vector<size_t> Clusters(std::string_view Text) {
  std::vector<size_t> ends;
  size_t pos = 1;
  while (pos <= Text.size()) {
    const size_t next = NextGraphemeBoundary(Text, pos);
    // A boundary that does not advance ends the loop, so a faulty result shows up as a short list
    // and not as a hang.
    if (next <= pos) break;
    ends.push_back(next);
    pos = next;
  }
  return ends;
}

}  // namespace

// One U+FFFD stands for the longest prefix that could still begin a valid sequence. E2 82 is such
// a prefix and yields one mark. ED may not be followed by A0, so ED, A0 and 80 are each replaced
// separately, yielding three.
TEST(Utf8, DecodesMaximalSubparts) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::vector<uint32_t> Want;
  } cases[] = {
      {"bad continuation", "\xC3\x28", {0xFFFD, '('}},
      {"truncated at end", "\xE2\x82", {0xFFFD}},
      {"encoded surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"overlong", "\xC0\xAF", {0xFFFD, 0xFFFD}},
      {"overlong three", "\xE0\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"good mix", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {'a', 0xE9, 0x20AC, 0x1F600}},
      {"lone lead then ascii", "\xF0\x9F\x98z", {0xFFFD, 'z'}},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    EXPECT_EQ(DecodeAll(t.Bytes), t.Want);
  }
  std::vector<size_t> positions;
  DecodeAll("\xC3\x28", &positions);
  EXPECT_EQ(positions, (std::vector<size_t>{2, 3}));  // the 28 is not swallowed
  // Past the end the decoder returns 0 and leaves the position alone. A real NUL also decodes to
  // 0, so only the position tells the two apart.
  size_t pos = 5;
  EXPECT_EQ(Utf8NextCodePoint("abc", pos), 0u);
  EXPECT_EQ(pos, 5u);
}

TEST(Utf8, Sanitizes) {
  // Repair can lengthen the text: two truncated bytes become the three bytes of U+FFFD.
  EXPECT_EQ(Utf8Sanitize("\xE2\x82"), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf8Sanitize("ok \xEF\xBF\xBD"), "ok \xEF\xBF\xBD");  // a real U+FFFD is good
  EXPECT_EQ(Utf8Sanitize("a\xC3\x28z\xED\xA0\x80"), "a\xEF\xBF\xBD(z\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  const std::string good = "Grüße 中文 \xF0\x9F\x98\x80";
  EXPECT_EQ(Utf8Sanitize(good), good);
}

TEST(Utf8, EncodesAndSteps) {
  std::string s;
  // Surrogates and values above 0x10FFFF append nothing, not even a replacement mark.
  Utf8AppendCodePoint(s, 0xD800);
  Utf8AppendCodePoint(s, 0x110000);
  EXPECT_EQ(s, "");
  Utf8AppendCodePoint(s, 0x1F600);
  EXPECT_EQ(s, "\xF0\x9F\x98\x80");
  // The values sit at the edges of the encoded lengths: 0x7FF is the last two-byte value, 0x800
  // the first three-byte one, 0xFFFF the last, and 0x10FFFF the highest of four bytes.
  EXPECT_EQ(U8({0x41, 0x7FF, 0x800, 0xFFFF, 0x10FFFF}), "A\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF");

  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // \x80 escape. The letter a is at position 1, the emoji at 2 to 5, b at 6, and 7 is the end.
  const std::string t =
      "a\xF0\x9F\x98\x80"
      "b";
  // One unit for "a" and two for the emoji lead to 6. A count of 2 ends inside the pair and moves
  // on to 6 as well, while 99 stops at the end.
  EXPECT_EQ(Utf8SkipUtf16Units(t, 1, 3), 6u);
  EXPECT_EQ(Utf8SkipUtf16Units(t, 1, 2), 6u);  // the pair is never split
  EXPECT_EQ(Utf8SkipUtf16Units(t, 1, 99), 7u);
  size_t p = 6;
  Utf8StepBack(t, p);
  EXPECT_EQ(p, 2u);
  Utf8StepBack(t, p);
  EXPECT_EQ(p, 1u);
  Utf8StepBack(t, p);
  EXPECT_EQ(p, 1u);
}

TEST(Grapheme, ExtendTableMembership) {
  EXPECT_EQ(std::string(UnicodeTablesVersion()).empty(), false);
  for (uint32_t c :
       {0x300u, 0x36Fu, 0x483u, 0x489u, 0x591u, 0x200Cu, 0x200Du, 0xFE0Fu, 0xFF9Eu, 0xFF9Fu, 0x1F3FBu,
        0x1F3FFu, 0xE0020u, 0xE007Fu, 0xE0100u, 0xE01EFu, 0x093Eu /* a spacing mark */})
    EXPECT_TRUE(IsGraphemeExtend(c)) << std::hex << c;
  // 0x2FF, 0x370 and 0xE01F0 lie just outside accepted ranges. The Hangul vowel 0x1160 and
  // trailing consonant 0x11A8 are not extenders either; they join through the syllable rules.
  for (uint32_t c : {0x41u, 0x2FFu, 0x370u, 0x1100u, 0x1160u, 0x11A8u, 0xAC00u, 0x1F600u, 0xE01F0u, 0u})
    EXPECT_FALSE(IsGraphemeExtend(c)) << std::hex << c;
}

// Ends are byte positions. Three regional indicators of four bytes each pair up from the left, so
// the first two end at 9 and the third stands alone, ending at 13.
TEST(Grapheme, Clusters) {
  struct TCase {
    const char* Name;
    std::string Text;
    std::vector<size_t> Ends;
  } cases[] = {
      {"combining accent", U8({'e', 0x301}), {4}},
      {"three regional indicators", U8({0x1F1E9, 0x1F1EA, 0x1F1EB}), {9, 13}},
      {"zwj sequence", U8({0x1F469, 0x200D, 0x1F4BB}), {12}},
      {"CR LF", "\r\n", {3}},
      {"LF CR", "\n\r", {2, 3}},
      {"L V T", U8({0x1100, 0x1161, 0x11A8}), {10}},
      {"LV T then L", U8({0xAC00, 0x11A8, 0x1100}), {7, 10}},
      {"emoji with modifier", U8({0x1F44D, 0x1F3FD, 'x'}), {9, 10}},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    EXPECT_EQ(Clusters(t.Text), t.Ends);
  }
  EXPECT_EQ(NextGraphemeBoundary("abc", 4), 4u);
}

// The published grapheme break tests of the installed Unicode data, limited to the rules these helpers
// implement: rows with controls, prepended marks, zero-width joiners or pictographs (whose rules are
// simplified here) and rows that mix regional indicators with marks are left out.
TEST(Grapheme, PublishedBreakTestSubset) {
  const std::string dir = "/usr/share/unicode/auxiliary/";
  std::ifstream props(dir + "GraphemeBreakProperty.txt"), tests(dir + "GraphemeBreakTest.txt");
  if (!props || !tests) GTEST_SKIP() << "unicode-data is not installed";
  std::map<uint32_t, std::pair<uint32_t, std::string>> ranges;  // first → (last, property)
  std::string line;
  while (std::getline(props, line)) {
    // Without a '#', find returns npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    const size_t semi = line.find(';');
    if (semi == std::string::npos) continue;
    std::istringstream cp(line.substr(0, semi)), pr(line.substr(semi + 1));
    std::string range, prop;
    cp >> range;
    pr >> prop;
    const size_t dots = range.find("..");
    const uint32_t lo = std::stoul(range.substr(0, dots), nullptr, 16);
    const uint32_t hi = dots == std::string::npos ? lo : std::stoul(range.substr(dots + 2), nullptr, 16);
    ranges[lo] = {hi, prop};
  }
  // upper_bound finds the first range starting after c, so the one before it is the only
  // candidate, given ranges that do not overlap. With just 300..36F loaded, 0x370 steps back to
  // that range, exceeds its last value and is "Other".
  auto prop = [&](uint32_t c) -> std::string {
    auto it = ranges.upper_bound(c);
    if (it == ranges.begin()) return "Other";
    --it;
    return c <= it->second.first ? it->second.second : "Other";
  };
  const std::set<std::string> excluded = {"Control", "CR", "LF", "Prepend", "ZWJ"};
  int checked = 0, lineNo = 0;
  while (std::getline(tests, line)) {
    // Counted before comment lines are dropped, so the trace names the real line in the file.
    ++lineNo;
    line = line.substr(0, line.find('#'));
    if (line.empty()) continue;
    std::istringstream in(line);
    std::string tok;
    std::string text;
    std::vector<size_t> ends;
    bool skip = false, hasRI = false, hasMark = false;
    while (in >> tok) {
      if (tok == "\xC3\xB7") {  // ÷
        // The sign that opens a row comes before any text and is not an end. A row of ÷ 0061 ÷
        // 0062 ÷ gives {2, 3}.
        if (!text.empty()) ends.push_back(text.size() + 1);
      } else if (tok != "\xC3\x97") {  // ×
        const uint32_t c = std::stoul(tok, nullptr, 16);
        const std::string p = prop(c);
        // 0xD800 must go because the encoder appends nothing for it, which would leave the
        // expected ends out of step with the text.
        if (excluded.count(p) || c == 0xD800 || (c >= 0x1F000 && c <= 0x1FAFF && p == "Other")) skip = true;
        hasRI = hasRI || p == "Regional_Indicator";
        hasMark = hasMark || p == "Extend" || p == "SpacingMark";
        Utf8AppendCodePoint(text, c);
      }
    }
    if (skip || (hasRI && hasMark) || text.empty()) continue;
    SCOPED_TRACE("GraphemeBreakTest.txt line " + std::to_string(lineNo));
    EXPECT_EQ(Clusters(text), ends);
    ++checked;
  }
  // Keeps the test from passing emptily if parsing or the filters drop nearly every row.
  EXPECT_GT(checked, 200);
}

TEST(UnicodeClasses, HangulCjkAndLineBreak) {
  EXPECT_EQ(HangulSyllableType(0x1100), 1);
  EXPECT_EQ(HangulSyllableType(0x1160), 2);
  EXPECT_EQ(HangulSyllableType(0x11A8), 3);
  // 0xAC00 has no trailing consonant (type 4), while 0xAC01 adds one (type 5), which is why a
  // vowel cannot join the latter below.
  EXPECT_EQ(HangulSyllableType(0xAC00), 4);
  EXPECT_EQ(HangulSyllableType(0xAC01), 5);
  EXPECT_EQ(HangulSyllableType(0x302E), 6);
  EXPECT_EQ(HangulSyllableType('a'), 0);
  EXPECT_TRUE(HangulSyllablesJoin(0x1100, 0xAC00));
  EXPECT_TRUE(HangulSyllablesJoin(0xAC00, 0x302F));
  EXPECT_FALSE(HangulSyllablesJoin(0xAC01, 0x1160));
  EXPECT_EQ(LineBreakClass(0xAC00), 2);
  EXPECT_EQ(LineBreakClass(0x4E2D), 1);
  EXPECT_EQ(LineBreakClass(0x200B), 1);
  EXPECT_EQ(LineBreakClass(0x20001), 1);
  EXPECT_EQ(LineBreakClass('a'), 0);
  // Three classes only: fullwidth punctuation is a fullwidth form, ASCII punctuation and digits are other.
  EXPECT_EQ(LineBreakClass(0xFF0C), 1);
  EXPECT_EQ(LineBreakClass(0xFF08), 1);
  EXPECT_EQ(LineBreakClass(0x3000), 1);
  EXPECT_EQ(LineBreakClass(0x3002), 0);
  EXPECT_EQ(LineBreakClass('.'), 0);
  EXPECT_EQ(LineBreakClass('7'), 0);
  // Punctuation, hyphens and digits come before the width classes: a fullwidth comma is closing punctuation.
  EXPECT_EQ(TextBreakClass(0xFF0C), lbcClose);
  EXPECT_EQ(TextBreakClass(0x3002), lbcClose);
  EXPECT_EQ(TextBreakClass(0xFF08), lbcOpen);
  EXPECT_EQ(TextBreakClass(0x2010), lbcHyphen);
  EXPECT_EQ(TextBreakClass('7'), lbcDigit);
  // The arguments are the left and right neighbours, and order matters: no break before closing or
  // after opening punctuation. A hyphen allows a break after it unless a digit follows, which
  // keeps "-7" whole.
  EXPECT_FALSE(MayBreakBetween(lbcIdeographic, lbcClose));
  EXPECT_FALSE(MayBreakBetween(lbcOpen, lbcIdeographic));
  EXPECT_TRUE(MayBreakBetween(lbcClose, lbcIdeographic));
  EXPECT_TRUE(MayBreakBetween(lbcHyphen, lbcOther));
  EXPECT_FALSE(MayBreakBetween(lbcHyphen, lbcDigit));
  EXPECT_FALSE(MayBreakBetween(lbcHangul, lbcHangul));
  EXPECT_EQ(CjkWidthClass(0x30A2), 1);
  EXPECT_EQ(CjkWidthClass(0xFFA5), 2);
  EXPECT_EQ(CjkWidthClass(0x1100), 2);
  // 0x10FF is the last value before the Hangul Jamo block that starts at 0x1100.
  EXPECT_EQ(CjkWidthClass(0x10FF), 0);
}

/*
 * Checks conversion between UTF-8, UTF-16 and Latin-1, and the text helpers built around it. Two
 * local helpers turn the conversion exception into its message, so tables can compare "ok" and
 * error texts in the same way. The strict decoder and encoder stop at the first malformed unit and
 * report its position, while the lenient decoder replaces or marks bad bytes and goes on. The
 * remaining tests cover the growing UTF-16 buffer, stream output, line cleaning and
 * case-insensitive search.
 */
#include "core/unicode_text.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {
std::string DecodeError(std::string_view Bytes, bool SkipBom = false) {
  std::u16string out;
  try {
    DecodeUtf8(out, Bytes, SkipBom);
  } catch (const EXmlJsonUnicodeError& e) {
    // Only this exception type becomes text; another type would escape and fail the test.
    return e.what();
  }
  return "ok";
}

std::string EncodeError(std::u16string_view Text) {
  std::string out;
  try {
    EncodeUtf8(out, Text);
  } catch (const EXmlJsonUnicodeError& e) {
    return e.what();
  }
  return "ok";
}
}  // namespace

TEST(DecodeUtf8, ByteOrderMark) {
  std::u16string out;
  // The literal is split because a hex escape takes as many digits as follow: joined, \xBF and A
  // would be read as one escape, \xBFA.
  DecodeUtf8(out,
             "\xEF\xBB\xBF"
             "A",
             /*SkipBom=*/true);
  EXPECT_EQ(out, u"A");
  DecodeUtf8(out,
             "\xEF\xBB\xBF"
             "A",
             /*SkipBom=*/false);
  // The same string is passed again and holds no leftover "A" in front, so decoding replaces the
  // content instead of appending to it.
  EXPECT_EQ(out, u"\uFEFFA");
  DecodeUtf8(out, "\xEF\xBB\xBF", /*SkipBom=*/true);  // only "longer than 2 bytes" counts: 3 is enough
  EXPECT_EQ(out, u"");
}

TEST(DecodeUtf8, RejectsMalformedSequencesAtTheirFirstByte) {
  struct TCase {
    const char* Bytes;
    size_t Size;
    const char* Expected;
  } cases[] = {
      {"\xC0\x80", 2, "Invalid UTF-8 at byte 0"},          // overlong NUL
      {"A\xE0\x80\x80", 4, "Invalid UTF-8 at byte 1"},     // overlong three-byte form
      {"\xED\xA0\x80", 3, "Invalid UTF-8 at byte 0"},      // encoded surrogate
      {"\xF4\x90\x80\x80", 4, "Invalid UTF-8 at byte 0"},  // above U+10FFFF
      {"\xE2\x82", 2, "Invalid UTF-8 at byte 0"},          // truncated
      {"ab\x80", 3, "Invalid UTF-8 at byte 2"},            // lone continuation byte
      {"\xF5\x80\x80\x80", 4, "Invalid UTF-8 at byte 0"},  // never a first byte
      {"\xC3\xA9\xC3(", 5, "Invalid UTF-8 at byte 2"},     // continuation missing
      {"\xEF\xBB\xBF\xFF", 4, "Invalid UTF-8 at byte 3"},  // offsets count a skipped mark
      {"\xF0\x9F\x98\x80\xE2\x82\xAC", 7, "ok"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Expected);
    EXPECT_EQ(DecodeError(std::string_view(c.Bytes, c.Size), /*SkipBom=*/true), c.Expected);
  }
}

TEST(Utf8AndUtf16, SurrogatePairsRoundTrip) {
  std::u16string out;
  DecodeUtf8(out, "\xF0\x9F\x98\x80", false);
  // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give 0xD83D, and its lower ten,
  // 0x200, give 0xDE00.
  EXPECT_EQ(out, (std::u16string{0xD83D, 0xDE00}));
  std::string bytes;
  EncodeUtf8(bytes, out);
  EXPECT_EQ(bytes, "\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf16ToUtf8(u"aé€\U0010FFFF"), "a\xC3\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF");
  EXPECT_EQ(Utf8ToUtf16("a\xC3\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF"), u"aé€\U0010FFFF");
}

TEST(EncodeUtf8, UnpairedSurrogatesFail) {
  // The reported number is the zero-based index of the bad unit plus 2: index 0 gives 2 and index
  // 1 gives 3.
  EXPECT_EQ(EncodeError(std::u16string{0xDC00}), "Invalid UTF-16 at character 2");
  EXPECT_EQ(EncodeError(std::u16string{u'A', 0xD800}), "Invalid UTF-16 at character 3");
  EXPECT_EQ(EncodeError(std::u16string{0xD800, u'B'}), "Invalid UTF-16 at character 2");
  EXPECT_EQ(EncodeError(std::u16string{u'x', 0xDBFF, 0xDFFF}), "ok");
}

TEST(TUnicodeBuilder, GrowsByDoubling) {
  TUnicodeBuilder b;
  EXPECT_EQ(b.Capacity(), 0);
  b.Append(std::u16string(65, u'x'));
  EXPECT_EQ(b.Capacity(), 128);
  EXPECT_EQ(b.Length, 65);
  b.Append(u"");
  b.AppendChar(u'y');
  EXPECT_EQ(b.ToString(), std::u16string(65, u'x') + u"y");
  b.Append(std::u16string(300, u'z'));
  // 66 units plus 300 make 366, which no longer fits in 256, so the capacity goes from 128 to 512
  // in this one call.
  EXPECT_EQ(b.Capacity(), 512);
  b.Clear();
  EXPECT_EQ(b.Length, 0);
  EXPECT_EQ(b.ToString(), u"");
}

TEST(WriteBytesToStream, WritesAllOrRefusesWithoutAStream) {
  std::ostringstream out;
  WriteBytesToStream(&out, "abc");
  WriteBytesToStream(&out, "");
  EXPECT_EQ(out.str(), "abc");
  try {
    WriteBytesToStream(nullptr, "x");
    // Reached only if the null stream is accepted without an exception.
    FAIL();
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "Stream is not assigned");
  }
}

TEST(CleanTextLine, Latin1IsConvertedAndControlCharactersLeftOut) {
  const struct {
    const char* In;
    const char* Out;
    bool Valid;  // the input is UTF-8
  } cases[] = {
      {"Caf\xE9 M\xFCller", "Caf\xC3\xA9 M\xC3\xBCller", false},
      {"Caf\xC3\xA9", "Caf\xC3\xA9", true},                  // UTF-8 stays as it is
      {"a\r\nb\tc\x1B[0m\x7F", "abc[0m", true},              // C0 and DEL
      {"x\xC2\x85y\xC2\x9Fz\xC2\xA0", "xyz\xC2\xA0", true},  // C1 go, a no-break space stays
      {"\x85\xA0", "\xC2\xA0", false},                       // Latin-1 C1 goes too
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0", false},           // an encoded surrogate is not UTF-8 (0x80 is C1)
      {"\xC0\xAF", "\xC3\x80\xC2\xAF", false},               // nor an overlong form
      {"\xF0\x9F\x98\x80 ok", "\xF0\x9F\x98\x80 ok", true},
      {"", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.In);
    EXPECT_EQ(IsValidUtf8(c.In), c.Valid);
    // Input that is not valid UTF-8 as a whole is read as Latin-1, byte by byte, and control
    // characters are dropped from the result. So ED A0 80 becomes U+00ED and U+00A0, and U+0080
    // disappears.
    const std::string out = CleanTextLine(c.In);
    EXPECT_EQ(out, c.Out);
    EXPECT_TRUE(IsValidUtf8(out));
  }
  // The lengths are explicit because a NUL byte would end a plain literal early. Unlike
  // CleanTextLine, this conversion keeps control characters.
  EXPECT_EQ(Latin1ToUtf8(std::string("\x00\x41\xFF", 3)), std::string("\x00"
                                                                      "A\xC3\xBF",
                                                                      4));
}

TEST(ContainsTextIgnoringCase, EveryLetterNotOnlyAscii) {
  struct TCase {
    const char* Text;
    const char* Needle;
    bool Found;
  };
  const TCase cases[] = {
      {"Hello World", "hello WORLD", true},
      {"Hello World", "absent", false},
      {"Gr\xC3\xBC\xC3\x9F"
       "e aus K\xC3\x96LN",
       "k\xC3\xB6ln", true},                                                      // Grüße aus KÖLN / köln
      {"\xC3\x89T\xC3\x89 \xD0\x9C\xD0\x98\xD0\xA0", "\xC3\xA9t\xC3\xA9", true},  // ÉTÉ / été
      {"\xC3\x89T\xC3\x89 \xD0\x9C\xD0\x98\xD0\xA0", "\xD0\xBC\xD0\xB8\xD1\x80", true},  // МИР / мир
      {"\xC3\x89T\xC3\x89", "ete", false},  // an accent is not a letter case
      // A byte that is not UTF-8 (Latin-1 É) equals only itself.
      {"caf\xC9 ouvert", "caf\xC9", true},
      {"caf\xC9 ouvert", "caf\xE9", false},
      {"caf\xC9 ouvert", "caf\xC3\x89", false},
      {"anything", "", true},
      {"", "x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Text << " / " << c.Needle);
    EXPECT_EQ(ContainsTextIgnoringCase(c.Text, c.Needle), c.Found);
  }
}

TEST(DecodeUtf8Lenient, ReplacesOrMarksWhatIsNotUtf8) {
  EXPECT_EQ(DecodeUtf8Lenient("a\xC3\xA9\xFF"
                              "b"),
            U"a\u00E9\uFFFDb");
  // Each byte of the truncated sequence gets its own mark, and the byte value is added to the
  // base, so different bad bytes stay distinguishable.
  EXPECT_EQ(DecodeUtf8Lenient("\xE2\x82", true),
            (std::u32string{kInvalidUtf8Byte + 0xE2, kInvalidUtf8Byte + 0x82}));
  EXPECT_EQ(DecodeUtf8Lenient("\xF0\x9F\x98\x80"), U"\U0001F600");
}

// Tests of @font-face rules and of reading the family name stored in font data.
#include "render/css/font_face.h"

#include "render/css/css_parser.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_fonts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

// Runs @font-face blocks and in-memory font data through the parsers and compares the results with
// expected values. Block tests go through Face, which tokenizes the text and parses it against one
// fixed base address; a null result means the block yields no entry. Name tests build a tiny font
// with Sfnt, whose strings Utf16Be encodes where needed, and hand it to ReadFontFamilyName through
// Family; an empty result means no usable name. One further test reads a real font file from disk.
std::unique_ptr<TLumoraFontFaceEntry> Face(std::string_view Block) {
  const TLumoraCssTokenList values = TokenizeCssValues(Block, ppComponentValues, nullptr);
  return ParseFontFace(values, "http://base/");
}

TEST(FontFaces, Families) {
  const struct {
    const char* Block;
    const char* Family;  // null: no entry
  } cases[] = {
      {"font-family: My Font; src: url(a.ttf)", "My Font"},
      {"font-family: 'My  Font'; src: url(a.ttf)", "My  Font"},
      {"font-family: A, B; src: url(a.ttf)", "A"},
      {"font-family: A; src: local(A)", nullptr},  // only local() sources
      {"src: url(a.ttf)", nullptr},                // no family
      {"font-family: ; src: url(a.ttf)", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Block);
    auto f = Face(c.Block);
    // Null cases end here, since the checks below dereference f.
    if (!c.Family) {
      EXPECT_EQ(f, nullptr);
      continue;
    }
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Family, c.Family);
    EXPECT_EQ(f->BaseUrl, "http://base/");
    EXPECT_FALSE(f->Loaded);
  }
}

TEST(FontFaces, Sources) {
  auto f = Face("font-family: F; src: url(a.ttf) format(\"TrueType\"), url(b.woff), local(x), url('c.otf')");
  ASSERT_NE(f, nullptr);
  // Four sources are listed but local(x) yields none, so c.otf moves up to index 2.
  ASSERT_EQ(f->Sources.size(), 3u);
  EXPECT_EQ(f->Sources[0].Url, "a.ttf");
  EXPECT_EQ(f->Sources[0].Format, "truetype");  // lowered
  EXPECT_EQ(f->Sources[1].Url, "b.woff");
  EXPECT_EQ(f->Sources[1].Format, "");
  EXPECT_EQ(f->Sources[2].Url, "c.otf");
  // A blank before the quoted address: the address is still the string, not the empty text (which would
  // resolve to the stylesheet itself).
  auto spaced = Face("font-family: F; src: url( \"a.ttf\") format('truetype')");
  ASSERT_NE(spaced, nullptr);
  ASSERT_EQ(spaced->Sources.size(), 1u);
  EXPECT_EQ(spaced->Sources[0].Url, "a.ttf");
  EXPECT_EQ(spaced->Sources[0].Format, "truetype");
}

TEST(FontFaces, WeightAndStyle) {
  // The range is checked before rounding: 1000.4 would round to 1000, yet falls back to 400.
  // Halves go to the even number, 400.5 to 400 and 999.5 to 1000. Of two weights the first is
  // kept.
  const struct {
    const char* Value;
    int32_t Weight;
  } weights[] = {{"bold", 700},  {"BOLD", 700},   {"normal", 400}, {"550", 550},
                 {"400.5", 400}, {"999.5", 1000}, {"1000.4", 400}, {"0", 400},
                 {"1200", 400},  {"bolder", 400}, {"100 900", 100}};
  for (const auto& w : weights) {
    SCOPED_TRACE(w.Value);
    auto f = Face(std::string("font-family: F; src: url(a); font-weight: ") + w.Value);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Weight, w.Weight);
  }
  EXPECT_TRUE(Face("font-family: F; src: url(a); font-style: oblique 10deg")->Italic);
  EXPECT_TRUE(Face("font-family: F; src: url(a); font-style: ITALIC")->Italic);
  EXPECT_FALSE(Face("font-family: F; src: url(a); font-style: normal")->Italic);
  // Quotes come off only as a matching pair; a lone quote is not its own partner and stays.
  EXPECT_EQ(UnquoteCss("'a'"), "a");
  EXPECT_EQ(UnquoteCss("\"a'"), "\"a'");
  EXPECT_EQ(UnquoteCss("'"), "'");
}

// ---- The 'name' table

struct TNameRecord {
  uint16_t Platform, Encoding, NameId;
  // Raw stored bytes, so each case picks the encoding itself: UTF-16BE for platforms 0 and 3,
  // single bytes for platform 1.
  std::string Bytes;
};

// Writes big-endian over existing bytes, so S must already reach At + 2. Bits above the low 16 are
// dropped: 0x12345 is stored as 23 45.
void Put16(std::string& S, size_t At, uint32_t V) {
  S[At] = static_cast<char>(V >> 8);
  S[At + 1] = static_cast<char>(V);
}
void Put32(std::string& S, size_t At, uint32_t V) {
  Put16(S, At, V >> 16);
  Put16(S, At + 2, V & 0xFFFF);
}

// Font data with one table, 'name', holding Records; TableOffset replaces the table's offset when set.
std::string Sfnt(const std::vector<TNameRecord>& Records,
                 std::optional<uint32_t> TableOffset = std::nullopt) {
  // The 12-byte file header plus one 16-byte table record.
  const size_t table = 28;
  // Strings follow the 6-byte table header and 12 bytes per record; two records put them 30 bytes
  // into the table.
  const size_t storage = 6 + 12 * Records.size();
  std::string s(table + storage, '\0');
  Put32(s, 0, 0x00010000);
  Put16(s, 4, 1);
  s.replace(12, 4, "name");
  // The record's checksum and length fields stay zero, so the expected names need a reader that
  // does not rely on them.
  Put32(s, 20, TableOffset.value_or(table));
  Put16(s, table + 2, static_cast<uint32_t>(Records.size()));
  Put16(s, table + 4, static_cast<uint32_t>(storage));
  std::string strings;
  for (size_t j = 0; j < Records.size(); ++j) {
    const size_t r = table + 6 + 12 * j;
    Put16(s, r, Records[j].Platform);
    Put16(s, r + 2, Records[j].Encoding);
    Put16(s, r + 6, Records[j].NameId);
    Put16(s, r + 8, static_cast<uint32_t>(Records[j].Bytes.size()));
    // Taken before the append, so it marks where this record's bytes begin, counted from the
    // string storage. After the 8 bytes of "Mac Name" the next record gets offset 8.
    Put16(s, r + 10, static_cast<uint32_t>(strings.size()));
    strings += Records[j].Bytes;
  }
  return s + strings;
}

std::string Utf16Be(std::u16string_view S) {
  std::string out;
  // Works per code unit, so a surrogate pair passes through as two: U+20000 becomes D8 40 DC 00.
  for (char16_t c : S) {
    out += static_cast<char>(c >> 8);
    out += static_cast<char>(c & 0xFF);
  }
  return out;
}

std::string Family(const std::string& Data) {
  return ReadFontFamilyName(reinterpret_cast<const uint8_t*>(Data.data()), Data.size());
}

TEST(FontFaces, ReadFontFamilyNameOfDejaVuSans) {
  ASSERT_TRUE(std::filesystem::exists(kDejaVuSansFile)) << kDejaVuSansFile;
  EXPECT_EQ(Family(ReadFileText(kDejaVuSansFile)), "DejaVu Sans");
}

TEST(FontFaces, ReadFontFamilyNameCases) {
  const struct {
    const char* Name;
    // A std::string keeps its length across zero bytes, which UTF-16 text and table fields are
    // full of.
    std::string Data;
    std::string Expected;
  } cases[] = {
      {"too short", std::string(11, '\0'), ""},
      {"no name table", std::string(40, '\0'), ""},
      {"Macintosh before Windows", Sfnt({{1, 0, 1, "Mac Name"}, {3, 1, 1, Utf16Be(u"Win Name")}}),
       "Win Name"},
      {"Macintosh only", Sfnt({{1, 0, 1, "Mac Name"}}), "Mac Name"},
      {"Unicode platform only", Sfnt({{0, 3, 1, Utf16Be(u"Uni")}}), ""},
      {"other name ids skipped", Sfnt({{3, 1, 2, Utf16Be(u"Bold")}, {3, 1, 1, Utf16Be(u"Fam")}}), "Fam"},
      // A CJK family and a character beyond the BMP (a surrogate pair) come out as UTF-8.
      {"CJK family", Sfnt({{3, 1, 1, Utf16Be(u"\u6587\u6CC9\u9A5B \U00020000")}}),
       "\xE6\x96\x87\xE6\xB3\x89\xE9\xA9\x9B \xF0\xA0\x80\x80"},
      {"unpaired surrogates",
       Sfnt({{3, 1, 1,
              Utf16Be(u"a") + std::string("\xD8\x00", 2) + Utf16Be(u"b") + std::string("\xDC\x00", 2)}}),
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"odd length", Sfnt({{3, 1, 1, Utf16Be(u"ab") + "c"}}), "ab\xEF\xBF\xBD"},
      {"table offset near 2^32", Sfnt({{3, 1, 1, Utf16Be(u"x")}}, 0xFFFFFFF8u), ""},
      {"table offset 0", Sfnt({{3, 1, 1, Utf16Be(u"x")}}, 0), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Offset 0xFFFFFFF8 must not wrap in 32-bit sums, where adding 8 gives 0. Offset 0 lays the
    // table over the file header, whose bytes 2 and 3 read as a record count of zero.
    EXPECT_EQ(Family(c.Data), c.Expected);
  }
  // A string that runs past the end is skipped (the Macintosh name before it stays).
  std::string cut = Sfnt({{1, 0, 1, "Mac"}, {3, 1, 1, Utf16Be(u"Windows")}});
  // "Windows" takes 14 bytes and 10 remain, while its record still claims 14.
  cut.resize(cut.size() - 4);
  EXPECT_EQ(Family(cut), "Mac");
  // String offsets near the 16-bit limit point past the data.
  std::string far = Sfnt({{3, 1, 1, Utf16Be(u"x")}});
  // Overwrites the string offset of the first record: table at 28, header 6, field at 10.
  Put16(far, 28 + 6 + 10, 0xFFFF);
  EXPECT_EQ(Family(far), "");
  EXPECT_EQ(ReadFontFamilyName(nullptr, 100), "");
}

}  // namespace

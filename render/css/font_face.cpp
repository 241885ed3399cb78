// @font-face rules and the font 'name' table reader.
#include "render/css/font_face.h"

#include "base/strings.h"
#include "render/css/css_parser.h"
#include "render/graphics/encoding.h"

#include <cmath>

namespace {

// Name must be given in lower case, since only the token's text is folded: URL(...) matches "url".
bool IsFunctionNamed(const TLumoraCssToken& T, std::string_view Name) {
  return T.TokenType == ctkFunction && LowerCase(T.Text) == Name;
}

// The first child of a function that is not whitespace; null when there is none.
const TLumoraCssToken* FirstArgument(const TLumoraCssToken& Fn) {
  for (const auto& c : Fn.Children)
    if (c->TokenType != ctkWhitespace) return c.get();
  return nullptr;
}

// Big-endian reads without a bounds check: the caller must already know that the last byte, At + 1
// here and At + 3 in U32, lies inside the data.
uint32_t U16(const uint8_t* D, uint64_t At) { return static_cast<uint32_t>(D[At] << 8 | D[At + 1]); }
uint32_t U32(const uint8_t* D, uint64_t At) {
  // The bytes are widened before shifting because a byte of 0x80 or more, promoted to a signed
  // int, would not fit after a shift by 24.
  return static_cast<uint32_t>(D[At]) << 24 | static_cast<uint32_t>(D[At + 1]) << 16 |
         static_cast<uint32_t>(D[At + 2]) << 8 | D[At + 3];
}

// The caller checks that Start + Length stays inside the data. Malformed input never fails: each
// unpaired surrogate becomes U+FFFD.
std::string DecodeUtf16Be(const uint8_t* D, uint64_t Start, uint64_t Length) {
  std::string out;
  uint64_t i = 0;
  while (i + 1 < Length) {
    uint32_t u = U16(D, Start + i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < Length) {
        const uint32_t low = U16(D, Start + i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          i += 2;
          // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          Utf8AppendCodePoint(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          continue;
        }
      }
      // Only the high surrogate has been consumed, so the unit after it is decoded in its own
      // right on the next pass.
      u = 0xFFFD;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      u = 0xFFFD;
    }
    Utf8AppendCodePoint(out, u);
  }
  if (i < Length) Utf8AppendCodePoint(out, 0xFFFD);  // an odd byte left over
  return out;
}

}  // namespace

std::string UnquoteCss(std::string_view Text) {
  // The size test keeps a lone quote character from counting as both its own opening and closing
  // quote.
  if (Text.size() >= 2 && (Text.front() == '"' || Text.front() == '\'') && Text.back() == Text.front())
    return std::string(Text.substr(1, Text.size() - 2));
  return std::string(Text);
}

// Appends to Sources in list order. A token that starts no URL is passed over singly, so an entry
// such as local(x) adds nothing.
void ParseFontFaceSrc(TLumoraCssTokenSpan Tokens, std::vector<TLumoraFontFaceSrc>& Sources) {
  size_t i = 0;
  while (i < Tokens.size()) {
    const TLumoraCssToken& t = *Tokens[i];
    TLumoraFontFaceSrc src;
    if (t.TokenType == ctkUrl) {
      src.Url = t.Text;
    } else if (IsFunctionNamed(t, "url") && !t.Children.empty()) {
      // The address is the first argument after any blanks: url( "a.ttf") names a.ttf, not the empty
      // address (which would resolve to the stylesheet itself).
      const TLumoraCssToken* arg = FirstArgument(t);
      src.Url = arg ? UnquoteCss(arg->Text) : std::string();
    } else {
      ++i;
      continue;
    }
    ++i;
    while (i < Tokens.size() && Tokens[i]->TokenType == ctkWhitespace) ++i;
    if (i < Tokens.size() && IsFunctionNamed(*Tokens[i], "format") && !Tokens[i]->Children.empty()) {
      src.Format = LowerCase(UnquoteCss(Tokens[i]->Children[0]->Text));
      ++i;
    }
    // One source per comma-separated entry: whatever follows the URL and its format is skipped up
    // to the next top-level comma.
    Sources.push_back(std::move(src));
    while (i < Tokens.size() && Tokens[i]->TokenType != ',') ++i;
    if (i < Tokens.size()) ++i;
  }
}

std::unique_ptr<TLumoraFontFaceEntry> ParseFontFace(TLumoraCssTokenSpan Tokens, std::string_view BaseUrl) {
  TLumoraCssRawDeclarationList declarations;
  TLumoraCssRawRuleList rules;
  ParseDeclarationList(Tokens, declarations, rules);
  auto entry = std::make_unique<TLumoraFontFaceEntry>();
  entry->BaseUrl = BaseUrl;
  for (const auto& d : declarations) {
    const std::string name = LowerCase(d.Name);
    const TLumoraCssTokenList& v = d.Value;
    if (name == "font-family" && !v.empty()) {
      entry->Family = UnquoteCss(v[0]->Text);
      if (v[0]->TokenType == ctkIdent) {
        // An unquoted family may span several identifiers, rejoined with single spaces whatever
        // blanks separated them. The first other token, such as a comma, ends the name.
        for (size_t k = 1; k < v.size(); ++k) {
          if (v[k]->TokenType == ctkWhitespace) continue;
          if (v[k]->TokenType != ctkIdent) break;
          entry->Family += " " + v[k]->Text;
        }
      }
    } else if (name == "src") {
      ParseFontFaceSrc(v, entry->Sources);
    } else if (name == "font-weight" && !v.empty()) {
      const std::string text = LowerCase(v[0]->Text);
      int32_t weight;
      if (text == "normal") {
        weight = 400;
      } else if (text == "bold") {
        weight = 700;
      } else {
        weight = 0;  // a number token has no text: only its value counts
        // The range is tested before rounding, so 0.7 is refused although it would round to 1.
        if (v[0]->TokenType == ctkNumber && v[0]->Number >= 1 && v[0]->Number <= 1000)
          weight = static_cast<int32_t>(std::nearbyint(v[0]->Number));
      }
      // A weight of 0 stands for an unrecognised value and leaves the entry's weight as it was.
      if (weight >= 1 && weight <= 1000) entry->Weight = weight;
    } else if (name == "font-style" && !v.empty()) {
      const std::string text = LowerCase(v[0]->Text);
      entry->Italic = text == "italic" || text == "oblique";
    }
  }
  if (entry->Family.empty() || entry->Sources.empty()) return nullptr;
  return entry;
}

// Walks the table directory to "name", then its records for name ID 1, the family. A platform 3,
// encoding 1 record wins at once; the first platform 1, encoding 0 record is kept as a fallback.
// The result is empty when neither is found.
std::string ReadFontFamilyName(const uint8_t* Data, size_t Length) {
  std::string result;
  if (!Data || Length < 12) return result;
  // Offsets come from the data: computed in 64 bits, so that no sum wraps past the bounds tests.
  const uint64_t length = Length;
  const uint32_t tables = U16(Data, 4);
  uint64_t nameOffset = 0;
  bool found = false;
  for (uint64_t i = 0; i < tables; ++i) {
    const uint64_t rec = 12 + 16 * i;
    // 27 + 16 * i is the last byte of directory record i: record 0 fills bytes 12 to 27, so it
    // needs a length of at least 28.
    if (27 + 16 * i >= length) break;
    if (Data[rec] == 'n' && Data[rec + 1] == 'a' && Data[rec + 2] == 'm' && Data[rec + 3] == 'e') {
      nameOffset = U32(Data, rec + 8);
      found = true;
      break;
    }
  }
  if (!found || nameOffset == 0 || length < nameOffset + 6) return result;
  const uint32_t count = U16(Data, nameOffset + 2);
  const uint64_t storage = U16(Data, nameOffset + 4);
  for (uint64_t j = 0; j < count; ++j) {
    const uint64_t rec = nameOffset + 6 + 12 * j;
    if (rec + 11 >= length) break;
    if (U16(Data, rec + 6) != 1) continue;
    const uint32_t platform = U16(Data, rec), encoding = U16(Data, rec + 2);
    const uint64_t size = U16(Data, rec + 8), offset = U16(Data, rec + 10);
    // Two relative offsets add up here: the storage area counts from the table's start, and the
    // string from the storage area's start.
    const uint64_t start = nameOffset + storage + offset;
    // A string running past the end loses only its own record; later ones may still fit.
    if (start + size > length) continue;
    if (platform == 3 && encoding == 1) return DecodeUtf16Be(Data, start, size);
    if (platform == 1 && encoding == 0 && result.empty())
      result.assign(reinterpret_cast<const char*>(Data + start), static_cast<size_t>(size));
  }
  return result;
}

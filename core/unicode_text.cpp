// UTF-8/UTF-16 conversion and the UTF-16 builder.
#include "core/unicode_text.h"

#include "base/format.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <functional>
#include <ostream>

namespace {
// The bound on doubling, 2^30 - 1. Starting from 64, the last doubled capacity is 536870912; the
// next step would be 1073741824, so Reserve takes the exact length instead.
constexpr int64_t kMaxDoublingCapacity = 1073741823;

[[noreturn]] void BadUtf8(size_t Offset) {
  throw EXmlJsonUnicodeError(Format("Invalid UTF-8 at byte %d", {static_cast<long long>(Offset)}));
}

[[noreturn]] void BadUtf16(size_t Index) {
  // Index is 0-based: the message counts from 1 and then adds one more.
  throw EXmlJsonUnicodeError(Format("Invalid UTF-16 at character %d", {static_cast<long long>(Index + 2)}));
}
// The length of the well-formed UTF-8 sequence that starts at S[I] (no overlong forms, no encoded
// surrogates, nothing above U+10FFFF), with its code point in Cp; 0 when there is none.
size_t Utf8SequenceAt(const unsigned char* S, size_t N, size_t I, uint32_t& Cp) {
  const unsigned b = S[I];
  if (b < 0x80) {
    Cp = b;
    return 1;
  }
  size_t need;
  unsigned lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  // C0 and C1 could only begin overlong two-byte forms and 80 to BF are continuation bytes, so
  // they end in the last branch, as does everything above F4.
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1, Cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2, Cp = b & 0x0F;
    // After E0, a second byte below A0 would spell a value under U+0800 in three bytes; after ED,
    // one above 9F would spell a surrogate.
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3, Cp = b & 0x07;
    // F0 needs at least 90 here to reach U+10000, and F4 at most 8F to stay within U+10FFFF.
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // I + need is the index of the last continuation byte, so a sequence cut off by the end of the
  // text counts as malformed and nothing is read past N.
  if (I + need >= N) return 0;
  for (size_t k = 1; k <= need; ++k) {
    const unsigned c = S[I + k];
    if (k == 1 ? (c < lo || c > hi) : (c & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 2 to 82 to 20AC, the euro sign.
    Cp = (Cp << 6) | (c & 0x3F);
  }
  return need + 1;
}
}  // namespace

void TUnicodeBuilder::Clear() {
  // The size of Buffer is the capacity, so this also sets the capacity to 0 and the next append
  // starts again from 64.
  Buffer.clear();
  Length = 0;
}

void TUnicodeBuilder::Reserve(int64_t Needed) {
  const int64_t capacity = static_cast<int64_t>(Buffer.size());
  if (capacity >= Needed) return;
  // Length is an int32_t, so longer text could not be counted. Callers add in 64 bits, which lets
  // an excessive sum arrive here intact instead of wrapping.
  if (Needed > INT32_MAX) throw std::length_error("Text is too long");
  int64_t n = capacity == 0 ? 64 : capacity;
  while (n < Needed) {
    // From a capacity of 64, a need of 200 gives 128 and then 256.
    n *= 2;
    if (n > kMaxDoublingCapacity) {
      n = Needed;
      break;
    }
  }
  // Resizing keeps the units already written and fills the rest with zeros; Length alone tells
  // where the text ends.
  Buffer.resize(static_cast<size_t>(n));
}

void TUnicodeBuilder::Append(std::u16string_view Text) {
  if (Text.empty()) return;
  Reserve(int64_t{Length} + static_cast<int64_t>(Text.size()));
  Text.copy(Buffer.data() + Length, Text.size());
  Length += static_cast<int32_t>(Text.size());
}

void TUnicodeBuilder::AppendChar(char16_t Ch) {
  Reserve(int64_t{Length} + 1);
  Buffer[static_cast<size_t>(Length++)] = Ch;
}

void DecodeUtf8(std::u16string& Dest, std::string_view Src, bool SkipBom) {
  Dest.clear();
  // No sequence yields more UTF-16 units than it has bytes (four bytes give two units), so this is
  // enough for the whole text.
  Dest.reserve(Src.size());
  const auto* s = reinterpret_cast<const unsigned char*>(Src.data());
  const size_t n = Src.size();
  size_t i = 0;
  // A text of just these three bytes is accepted too and decodes to an empty string.
  if (SkipBom && n > 2 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) i = 3;
  while (i < n) {
    uint32_t cp;
    const size_t len = Utf8SequenceAt(s, n, i, cp);
    // Dest still holds everything decoded before the bad sequence when this throws.
    if (len == 0) BadUtf8(i);
    if (cp >= 0x10000) {
      // Splits the 20 bits left after the subtraction into a surrogate pair: U+1F600 leaves F600,
      // which gives D83D and DE00.
      cp -= 0x10000;
      Dest.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      Dest.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      Dest.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
}

std::u32string DecodeUtf8Lenient(std::string_view Src, bool MarkInvalidBytes) {
  std::u32string r;
  r.reserve(Src.size());
  const auto* s = reinterpret_cast<const unsigned char*>(Src.data());
  const size_t n = Src.size();
  for (size_t i = 0; i < n;) {
    uint32_t cp;
    const size_t len = Utf8SequenceAt(s, n, i, cp);
    if (len > 0) {
      r.push_back(static_cast<char32_t>(cp));
      i += len;
    } else {
      r.push_back(MarkInvalidBytes ? kInvalidUtf8Byte + s[i] : U'\uFFFD');
      // Moving on by a single byte finds the next good sequence at once: E2 82 41 gives two
      // replaced bytes and then "A".
      ++i;
    }
  }
  return r;
}

namespace {

// A locale with the Unicode case tables, whatever the user's locale is.
locale_t UnicodeCaseLocale() {
  // Made once, on first use, and kept for the life of the process. If even the environment's
  // locale cannot be made it stays null, and UpperForSearch then changes only ASCII letters.
  static const locale_t kLocale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
    if (!l) l = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    return l;
  }();
  return kLocale;
}

// Text ready for a search that ignores letter case: every character in upper case, every byte that is not
// part of a well-formed sequence kept apart from all characters.
std::u32string UpperForSearch(std::string_view Text) {
  std::u32string r = DecodeUtf8Lenient(Text, /*MarkInvalidBytes=*/true);
  const locale_t l = UnicodeCaseLocale();
  for (char32_t& c : r) {
    if (c < 0x80) {
      if (c >= U'a' && c <= U'z') c -= 0x20;
    } else if (c < kInvalidUtf8Byte && l) {
      c = static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), l));
    }
  }
  return r;
}

}  // namespace

bool ContainsTextIgnoringCase(std::string_view Text, std::string_view Needle) {
  if (Needle.empty()) return true;
  const std::u32string needle = UpperForSearch(Needle);
  const std::u32string text = UpperForSearch(Text);
  // The search runs over whole code points, so a match cannot begin in the middle of a character's
  // bytes.
  return std::search(text.begin(), text.end(),
                     std::boyer_moore_horspool_searcher(needle.begin(), needle.end())) != text.end();
}

void EncodeUtf8(std::string& Dest, std::u16string_view Src) {
  Dest.clear();
  // Three bytes per unit is the upper bound: a single unit needs at most three, and a surrogate
  // pair needs four for its two units.
  Dest.reserve(Src.size() * 3);
  for (size_t i = 0; i < Src.size(); ++i) {
    uint32_t cp = Src[i];
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      // Rejects a low surrogate that comes first, a high one at the end, and a high one without a
      // low one after it. The bounds test must stay ahead of the reads of Src[i + 1].
      if (cp >= 0xDC00 || i + 1 >= Src.size() || Src[i + 1] < 0xDC00 || Src[i + 1] > 0xDFFF) BadUtf16(i);
      // Joins the pair: D83D DE00 gives 10000 + F400 + 200 = 1F600. The extra step of i then skips
      // the low half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (Src[i + 1] - 0xDC00u);
      ++i;
    }
    if (cp < 0x80) {
      Dest.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      Dest.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      Dest.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      Dest.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      Dest.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      Dest.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      Dest.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      Dest.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      Dest.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      Dest.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
}

std::u16string Utf8ToUtf16(std::string_view Src) {
  std::u16string r;
  DecodeUtf8(r, Src, /*SkipBom=*/false);
  return r;
}

std::string Utf16ToUtf8(std::u16string_view Src) {
  std::string r;
  EncodeUtf8(r, Src);
  return r;
}

void WriteBytesToStream(std::ostream* Stream, std::string_view Bytes) {
  // Tested before the empty case, so a missing stream raises an error even when there is nothing
  // to write.
  if (!Stream) throw EStreamError("Stream is not assigned");
  if (Bytes.empty()) return;
  Stream->write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  // A stream that had already failed before this call is reported here as well.
  if (!*Stream) throw EStreamError("Stream write error");
}

bool IsValidUtf8(std::string_view Text) {
  const auto* s = reinterpret_cast<const unsigned char*>(Text.data());
  for (size_t i = 0; i < Text.size();) {
    uint32_t cp;
    const size_t len = Utf8SequenceAt(s, Text.size(), i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string Latin1ToUtf8(std::string_view Text) {
  std::string r;
  r.reserve(Text.size() * 2);
  for (const char ch : Text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      r.push_back(ch);
    } else {
      // The byte's top two bits go into the lead byte and the other six into the second: E9
      // becomes C3 A9.
      r.push_back(static_cast<char>(0xC0 | (b >> 6)));
      r.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return r;
}

std::string CleanTextLine(std::string_view Text) {
  // The choice covers the whole text: one malformed byte makes every byte count as Latin-1, so C3
  // A9 FF reads as three characters, not as "é" and a stray byte.
  const std::string utf8 = IsValidUtf8(Text) ? std::string(Text) : Latin1ToUtf8(Text);
  std::string r;
  r.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // Nothing takes the place of a dropped character, so "a", tab, "b" becomes "ab".
    if (b < 0x20 || b == 0x7F) continue;
    // U+0080 to U+009F: C2 80 to C2 9F.
    if (b == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      ++i;
      continue;
    }
    r.push_back(utf8[i]);
  }
  return r;
}

size_t Utf8CharCount(std::string_view Text) {
  size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and are skipped: 61 C3 A9 counts as 2.
  for (char c : Text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

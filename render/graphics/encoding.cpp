// Unicode helpers for UTF-8 text.
#include "render/graphics/encoding.h"

#include <algorithm>

namespace {

// Decodes, repairs and writes UTF-8, and finds where text may be divided. Utf8NextCodePoint is the
// base: it reads at a 1-based byte position and moves it on, and the skipping, sanitising and
// grapheme functions loop over it. NextGraphemeBoundary joins code points into clusters with the
// Hangul rules and the extend table. The break classes work on single code points, and
// MayBreakBetween judges a pair of them.
struct TCodePointRange {
  uint32_t First;
  uint32_t Last;
};

#include "grapheme_extend_table.inc"

constexpr uint32_t kReplacement = 0xFFFD;

bool IsRegionalIndicator(uint32_t C) { return C >= 0x1F1E6 && C <= 0x1F1FF; }

}  // namespace

const char* UnicodeTablesVersion() { return LUMORA_UCD_VERSION; }

// Malformed input gives U+FFFD and still moves Pos by at least one byte, so loops come to an end.
// Outside 1..size the result is 0 and Pos stays; since a NUL character also reads as 0, callers
// must test the position, not the result.
uint32_t Utf8NextCodePoint(std::string_view Text, size_t& Pos) {
  const size_t n = Text.size();
  if (Pos < 1 || Pos > n) return 0;
  const auto b = static_cast<uint8_t>(Text[Pos - 1]);
  ++Pos;
  if (b < 0x80) return b;
  // Continuation bytes cannot lead, C0 and C1 could only start overlong forms, and anything above
  // F4 would exceed U+10FFFF.
  if (b < 0xC2 || b > 0xF4) return kReplacement;
  int need;
  uint8_t lo = 0x80, hi = 0xBF;
  uint32_t cp;
  if (b <= 0xDF) {
    need = 1;
    cp = b & 0x1F;
  } else if (b <= 0xEF) {
    need = 2;
    cp = b & 0x0F;
    // The narrowed second-byte limits shut out overlong forms (E0, F0), surrogates (ED) and values
    // above U+10FFFF (F4).
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else {
    need = 3;
    cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  }
  for (int i = 0; i < need; ++i) {
    if (Pos > n) return kReplacement;
    const auto c = static_cast<uint8_t>(Text[Pos - 1]);
    // The byte that does not fit is not consumed: E2 82 41 gives one U+FFFD, and the next call
    // reads "A".
    if (c < lo || c > hi) return kReplacement;
    ++Pos;
    cp = (cp << 6) | (c & 0x3F);
    // The narrowed limits hold for the second byte only.
    lo = 0x80;
    hi = 0xBF;
  }
  return cp;
}

size_t Utf8SkipUtf16Units(std::string_view Text, size_t Pos, int64_t Count) {
  while (Count > 0 && Pos >= 1 && Pos <= Text.size()) {
    const uint32_t c = Utf8NextCodePoint(Text, Pos);
    // A code point above U+FFFF takes two units and is never split: with Count 1 it is skipped
    // whole and Count ends at −1.
    Count -= c > 0xFFFF ? 2 : 1;
  }
  return Pos;
}

void Utf8StepBack(std::string_view Text, size_t& Pos) {
  while (Pos > 1) {
    --Pos;
    // A position beyond the end walks down until it reaches the text.
    if (Pos > Text.size()) continue;
    const auto b = static_cast<uint8_t>(Text[Pos - 1]);
    if (b < 0x80 || b >= 0xC0) return;
  }
}

std::string Utf8Sanitize(std::string_view Text) {
  // A U+FFFD is good only when it was spelled EF BF BD.
  auto good = [&](size_t start, size_t end, uint32_t c) {
    // The decoder returns U+FFFD for errors and for a genuine one alike, so the source bytes have
    // to tell them apart.
    return c != kReplacement || (end - start == 3 && Text.substr(start - 1, 3) == "\xEF\xBF\xBD");
  };
  size_t pos = 1;
  while (pos <= Text.size()) {
    const size_t start = pos;
    const uint32_t c = Utf8NextCodePoint(Text, pos);
    if (!good(start, pos, c)) {
      // Copying piece by piece starts only at the first bad sequence. Each bad sequence becomes
      // one U+FFFD, so "a", E2 82, "z" gives "a", U+FFFD, "z".
      std::string r(Text.substr(0, start - 1));
      r += "\xEF\xBF\xBD";
      while (pos <= Text.size()) {
        const size_t s = pos;
        const uint32_t d = Utf8NextCodePoint(Text, pos);
        if (good(s, pos, d))
          r.append(Text.substr(s - 1, pos - s));
        else
          r += "\xEF\xBF\xBD";
      }
      return r;
    }
  }
  return std::string(Text);
}

void Utf8AppendCodePoint(std::string& Text, uint32_t C) {
  if (C < 0x80) {
    Text += static_cast<char>(C);
  } else if (C < 0x800) {
    Text += static_cast<char>(0xC0 | (C >> 6));
    Text += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    // Surrogates add nothing to Text, and neither do values above U+10FFFF, which match no branch.
    if (C >= 0xD800 && C <= 0xDFFF) return;
    Text += static_cast<char>(0xE0 | (C >> 12));
    Text += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Text += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C <= 0x10FFFF) {
    Text += static_cast<char>(0xF0 | (C >> 18));
    Text += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    Text += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Text += static_cast<char>(0x80 | (C & 0x3F));
  }
}

// 1 leading consonant, 2 vowel, 3 trailing consonant, 4 syllable without a trailing consonant, 5
// with one, 6 tone mark, 0 anything else. Syllables come in blocks of 28 whose first has no
// trailing consonant: U+AC00 is 4, U+AC01 is 5.
int HangulSyllableType(uint32_t C) {
  if ((C >= 0x1100 && C <= 0x115F) || (C >= 0xA960 && C <= 0xA97C)) return 1;
  if ((C >= 0x1160 && C <= 0x11A7) || (C >= 0xD7B0 && C <= 0xD7C6)) return 2;
  if ((C >= 0x11A8 && C <= 0x11FF) || (C >= 0xD7CB && C <= 0xD7FB)) return 3;
  if (C >= 0xAC00 && C <= 0xD7A3) return (C - 0xAC00) % 28 == 0 ? 4 : 5;
  if (C == 0x302E || C == 0x302F) return 6;
  return 0;
}

bool HangulSyllablesJoin(uint32_t Prev, uint32_t Next) {
  const int p = HangulSyllableType(Prev), n = HangulSyllableType(Next);
  switch (p) {
    case 1:
      return n == 1 || n == 2 || n == 4 || n == 5;
    case 2:
    case 4:
      return n == 2 || n == 3 || n == 6;
    case 3:
    case 5:
      return n == 3 || n == 6;
    default:
      return false;
  }
}

bool IsGraphemeExtend(uint32_t C) {
  if (C < kGraphemeExtend[0].First) return false;
  const auto* end = std::end(kGraphemeExtend);
  // Needs the table sorted and free of overlaps: the range before the one found is the last that
  // starts at or below C, so only its end is left to test.
  const auto* it = std::upper_bound(std::begin(kGraphemeExtend), end, C,
                                    [](uint32_t v, const TCodePointRange& r) { return v < r.First; });
  return it != std::begin(kGraphemeExtend) && C <= (it - 1)->Last;
}

size_t NextGraphemeBoundary(std::string_view Text, size_t Pos) {
  if (Pos < 1 || Pos > Text.size()) return Pos;
  uint32_t p = Utf8NextCodePoint(Text, Pos);
  // Counts the regional indicators of a flag: a second one joins the first, and a third starts a
  // new cluster.
  int ri = IsRegionalIndicator(p) ? 1 : 0;
  while (Pos <= Text.size()) {
    size_t next = Pos;
    const uint32_t n = Utf8NextCodePoint(Text, next);
    if (IsRegionalIndicator(n)) {
      if (ri != 1) break;
      ri = 2;
    } else if (!(IsGraphemeExtend(n) || p == 0x200D || HangulSyllablesJoin(p, n) ||
                 (p == '\r' && n == '\n'))) {
      break;
    }
    Pos = next;
    p = n;
  }
  return Pos;
}

int CjkWidthClass(uint32_t C) {
  // Also a short cut for Latin and similar text; the lowest range below starts at U+1100.
  if (C <= 0x10FF) return 0;
  if ((C >= 0x4E00 && C <= 0x9FFF) || (C >= 0x3400 && C <= 0x4DBF) || (C >= 0x3040 && C <= 0x30FF) ||
      (C >= 0xFF01 && C <= 0xFF60) || (C >= 0xFFE0 && C <= 0xFFE6))
    return 1;
  if (HangulSyllableType(C) != 0 || (C >= 0x3130 && C <= 0x318F) || (C >= 0xFFA0 && C <= 0xFFDC)) return 2;
  return 0;
}

int TextBreakClass(uint32_t C) {
  // Punctuation has to be tested before LineBreakClass: the fullwidth comma U+FF0C lies inside a
  // CjkWidthClass range and would otherwise never count as closing.
  switch (C) {
    case ')':
    case ']':
    case '}':
    case '.':
    case ',':
    case ':':
    case ';':
    case '!':
    case '?':
    case '%':
    case '/':
    case 0x2019:
    case 0x201D:
    case 0x00BB:
    case 0x203A:
    case 0x2026:
    case 0x3001:
    case 0x3002:
    case 0xFF0C:
    case 0xFF0E:
    case 0xFF09:
    case 0x300D:
    case 0x300F:
    case 0x3011:
      return lbcClose;
    case '(':
    case '[':
    case '{':
    case 0x2018:
    case 0x201C:
    case 0x00AB:
    case 0x2039:
    case 0xFF08:
    case 0x300C:
    case 0x300E:
    case 0x3010:
      return lbcOpen;
    case '-':
    case 0x2010:
    case 0x2012:
    case 0x2013:
    case 0x00AD:
      return lbcHyphen;
    default:
      break;
  }
  if (C >= '0' && C <= '9') return lbcDigit;
  return LineBreakClass(C);
}

int LineBreakClass(uint32_t C) {
  const int w = CjkWidthClass(C);
  // Nonzero width classes are returned as break classes, so 1 and 2 must stay meaningful in both
  // numberings.
  if (w != 0) return w;
  if (C == 0x200B || C == 0x3000 || (C >= 0xF900 && C <= 0xFAFF) || (C >= 0xFF66 && C <= 0xFF9F) ||
      (C >= 0x20000 && C <= 0x3FFFF))
    return lbcIdeographic;
  return lbcOther;
}

bool MayBreakBetween(int Before, int After) {
  // Comes first so that closing marks stay with the text before them and opening marks with the
  // text after, even next to ideographs.
  if (After == lbcClose || Before == lbcOpen) return false;
  if (Before == lbcIdeographic || After == lbcIdeographic) return true;
  // No break between hyphen and digit keeps "2020-21" whole, while "well-known" may break after
  // the hyphen. A space classes as lbcOther and allows no break here by itself.
  return Before == lbcHyphen && After != lbcDigit;
}

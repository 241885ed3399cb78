// Case mapping through the tables generated from the Unicode Character Database.
#include "render/graphics/unicode_case.h"

#include "render/graphics/encoding.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// A one-to-one mapping. Find searches by halves, so a table of these must be sorted by From.
struct TCaseMapping {
  uint32_t From;
  uint32_t To;
};
// A mapping to several code points, of which the first Count entries of To are used; its tables
// need the same order by From.
struct TSpecialCase {
  uint32_t From;
  size_t Count;
  uint32_t To[3];
};
// Both ends belong to the range. InRanges needs the ranges sorted and not overlapping.
struct TCaseRange {
  uint32_t First;
  uint32_t Last;
};

#include "case_tables.inc"

constexpr uint32_t kCapitalSigma = 0x03A3;
constexpr uint32_t kFinalSigma = 0x03C2;

template <typename T, size_t N>
const T* Find(const T (&Table)[N], uint32_t CodePoint) {
  // The search stops at the first entry not below CodePoint, which may be a larger one, hence the
  // equality test before it is returned.
  const auto it = std::lower_bound(std::begin(Table), std::end(Table), CodePoint,
                                   [](const T& E, uint32_t C) { return E.From < C; });
  return it != std::end(Table) && it->From == CodePoint ? it : nullptr;
}

template <size_t N>
bool InRanges(const TCaseRange (&Ranges)[N], uint32_t CodePoint) {
  // Finds the first range starting after CodePoint; only the one before it can contain the code
  // point. With ranges 65-90 and 97-122, 95 leads back to 65-90 and fails on Last.
  const auto it = std::upper_bound(std::begin(Ranges), std::end(Ranges), CodePoint,
                                   [](uint32_t C, const TCaseRange& R) { return C < R.First; });
  return it != std::begin(Ranges) && CodePoint <= std::prev(it)->Last;
}

bool IsCased(uint32_t C) { return InRanges(kCasedRanges, C); }
bool IsCaseIgnorable(uint32_t C) { return InRanges(kCaseIgnorableRanges, C); }

std::vector<uint32_t> Decode(std::string_view Text) {
  std::vector<uint32_t> out;
  out.reserve(Text.size());
  // Positions count from 1, and Utf8NextCodePoint moves pos on; the loop relies on that to end.
  for (size_t pos = 1; pos <= Text.size();) out.push_back(Utf8NextCodePoint(Text, pos));
  return out;
}

// The capital sigma at I ends a word: a cased letter before it and none after it, case-ignorable
// characters (apostrophes, combining marks) passed over on either side.
bool IsFinalSigma(const std::vector<uint32_t>& Text, size_t I) {
  size_t j = I;
  while (j > 0 && IsCaseIgnorable(Text[j - 1])) --j;
  // A sigma with no letter before it, such as one standing alone, is not final and gets the
  // ordinary lower-case form.
  if (j == 0 || !IsCased(Text[j - 1])) return false;
  size_t k = I + 1;
  while (k < Text.size() && IsCaseIgnorable(Text[k])) ++k;
  return k == Text.size() || !IsCased(Text[k]);
}

}  // namespace

uint32_t UnicodeToUpper(uint32_t CodePoint) {
  // ASCII is answered without a table search; its two cases lie 32 apart.
  if (CodePoint < 0x80) return CodePoint >= 'a' && CodePoint <= 'z' ? CodePoint - 32 : CodePoint;
  const TCaseMapping* m = Find(kUpperCaseMap, CodePoint);
  return m ? m->To : CodePoint;
}

uint32_t UnicodeToLower(uint32_t CodePoint) {
  if (CodePoint < 0x80) return CodePoint >= 'A' && CodePoint <= 'Z' ? CodePoint + 32 : CodePoint;
  const TCaseMapping* m = Find(kLowerCaseMap, CodePoint);
  return m ? m->To : CodePoint;
}

std::string Utf8ToUpper(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t pos = 1; pos <= Text.size();) {
    const uint32_t c = Utf8NextCodePoint(Text, pos);
    // The full mapping is tried before the simple one, which could give only a single character.
    if (const TSpecialCase* s = c >= 0x80 ? Find(kUpperSpecial, c) : nullptr)
      for (size_t i = 0; i < s->Count; ++i) Utf8AppendCodePoint(out, s->To[i]);
    else
      Utf8AppendCodePoint(out, UnicodeToUpper(c));
  }
  return out;
}

std::string Utf8ToLower(std::string_view Text) {
  // The whole text is decoded first because the sigma rule looks at neighbours on both sides,
  // which Utf8ToUpper never needs.
  const std::vector<uint32_t> text = Decode(Text);
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const uint32_t c = text[i];
    // This test has to precede the table lookups, which know nothing of a character's place in its
    // word.
    if (c == kCapitalSigma && IsFinalSigma(text, i))
      Utf8AppendCodePoint(out, kFinalSigma);
    else if (const TSpecialCase* s = c >= 0x80 ? Find(kLowerSpecial, c) : nullptr)
      for (size_t k = 0; k < s->Count; ++k) Utf8AppendCodePoint(out, s->To[k]);
    else
      Utf8AppendCodePoint(out, UnicodeToLower(c));
  }
  return out;
}

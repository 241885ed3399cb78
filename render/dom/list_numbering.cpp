// List numbering in the few numbering systems the engine formats itself.
#include "render/dom/list_numbering.h"

#include "render/graphics/encoding.h"

#include <vector>

// Turns a number into list text without keeping any state. FormatListNumber picks the formatter
// from the style code, and the letter and Roman formatters fall back to decimal digits for values
// they cannot express, so no value is left without text.
std::string FormatAlphabetic(int32_t Value, bool Greek, bool Upper) {
  if (Value <= 0) return std::to_string(Value);
  const int64_t base = Greek ? 24 : 26;
  std::vector<uint32_t> letters;
  for (int64_t n = Value; n > 0;) {
    // Subtracting 1 first makes up for the missing zero digit. For 28 in Latin, p is 27 % 26 = 1,
    // b, and n becomes 27 / 26 = 1; then p is 0, a, and n ends at 0. Letters come out last first,
    // hence the reversed loop: "ab".
    const int64_t p = (n - 1) % base;
    uint32_t cp;
    // Position 16 is U+03C1; position 17 skips to U+03C3. Upper has no effect on Greek.
    if (Greek)
      cp = 0x3B1 + static_cast<uint32_t>(p) + (p >= 17 ? 1 : 0);  // U+03C2 (final sigma) is left out
    else
      cp = static_cast<uint32_t>((Upper ? 'A' : 'a') + p);
    letters.push_back(cp);
    n = (n - p) / base;
  }
  std::string out;
  for (auto it = letters.rbegin(); it != letters.rend(); ++it) Utf8AppendCodePoint(out, *it);
  return out;
}

std::string FormatRoman(int32_t Value, bool Upper) {
  if (Value < 1 || Value > 3999) return std::to_string(Value);
  static constexpr struct {
    int32_t Value;
    const char* Lower;
    const char* Upper;
  } kTable[] = {{1000, "m", "M"}, {900, "cm", "CM"}, {500, "d", "D"},  {400, "cd", "CD"}, {100, "c", "C"},
                {90, "xc", "XC"}, {50, "l", "L"},    {40, "xl", "XL"}, {10, "x", "X"},    {9, "ix", "IX"},
                {5, "v", "V"},    {4, "iv", "IV"},   {1, "i", "I"}};
  std::string out;
  int32_t v = Value;
  // Relies on the table running from large to small with the subtractive pairs in place: 1994
  // takes m, cm, xc and iv.
  for (const auto& pair : kTable)
    while (v >= pair.Value) {
      out += Upper ? pair.Upper : pair.Lower;
      v -= pair.Value;
    }
  return out;
}

std::string FormatListNumber(int32_t Value, uint8_t Style) {
  switch (Style) {
    case lstDecimalLeadingZero: {
      std::string s = std::to_string(Value);
      // Counts characters, sign included, so 7 becomes "07" while -7 stays "-7".
      return s.size() == 1 ? "0" + s : s;
    }
    case lstLowerAlpha:
    case lstLowerLatin:
      return FormatAlphabetic(Value, false, false);
    case lstUpperAlpha:
    case lstUpperLatin:
      return FormatAlphabetic(Value, false, true);
    case lstLowerGreek:
      return FormatAlphabetic(Value, true, false);
    case lstLowerRoman:
      return FormatRoman(Value, false);
    case lstUpperRoman:
      return FormatRoman(Value, true);
    default:
      return std::to_string(Value);
  }
}

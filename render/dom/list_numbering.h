// List-item numbers and counter values as text in a list-style-type.
//
// Style codes are positions in the list-style-type keyword list (0 none, 1 circle, 2 disc, 3 square, 4 and
// up the numbered styles). Only decimal-leading-zero, the Latin and Greek alphabets and the Roman numerals
// have formatters of their own; every other style, bullets included, gives the decimal text.
#pragma once

#include <cstdint>
#include <string>

enum : uint8_t {
  lstNone = 0,
  lstCircle = 1,
  lstDisc = 2,
  lstSquare = 3,
  lstArmenian = 4,
  lstCjkIdeographic = 5,
  lstDecimal = 6,
  lstDecimalLeadingZero = 7,
  lstGeorgian = 8,
  lstHebrew = 9,
  lstHiragana = 10,
  lstHiraganaIroha = 11,
  lstKatakana = 12,
  lstKatakanaIroha = 13,
  lstLowerAlpha = 14,
  lstLowerGreek = 15,
  lstLowerLatin = 16,
  lstLowerRoman = 17,
  lstUpperAlpha = 18,
  lstUpperLatin = 19,
  lstUpperRoman = 20,
};

// Value in the style (list markers append "." themselves).
std::string FormatListNumber(int32_t Value, uint8_t Style);
// Bijective numbering over the letters (26 Latin or 24 Greek: 1 a, 26 z, 27 aa); decimal for Value <= 0.
// Upper: the upper-case Latin letters. Greek: the lower-case Greek letters without the final sigma.
std::string FormatAlphabetic(int32_t Value, bool Greek, bool Upper);
// Roman numerals from 1 to 3999; decimal outside.
std::string FormatRoman(int32_t Value, bool Upper);

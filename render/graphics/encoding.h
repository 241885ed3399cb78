// Text and data encodings: Unicode helpers for UTF-8 text (decoding with repair, encoding, grapheme
// clusters, Hangul syllable types and the CJK width and line-break classes used for wrapping), and the zlib
// inflate of compressed image data.
//
// Positions are 1-based byte positions in the UTF-8 text (1 is the first byte; length + 1 is the end).
#pragma once

#include "base/bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Decodes the sequence at Pos and moves Pos past it. Ill-formed input gives U+FFFD for each maximal
// ill-formed subpart (Pos then stops on the first byte that does not fit). Past the end: 0, Pos unchanged.
uint32_t Utf8NextCodePoint(std::string_view Text, size_t& Pos);
// The position reached after Count UTF-16 code units from Pos (a code point above U+FFFF counts two).
size_t Utf8SkipUtf16Units(std::string_view Text, size_t Pos, int64_t Count);
// Moves Pos back to the lead byte of the previous sequence (never below 1).
void Utf8StepBack(std::string_view Text, size_t& Pos);
// Every maximal ill-formed subpart replaced by U+FFFD; well-formed text comes back unchanged.
std::string Utf8Sanitize(std::string_view Text);
// Appends the UTF-8 form; surrogates and values above U+10FFFF append nothing.
void Utf8AppendCodePoint(std::string& Text, uint32_t CodePoint);

// 0 other, 1 L, 2 V, 3 T, 4 LV, 5 LVT, 6 the tone marks U+302E and U+302F.
int HangulSyllableType(uint32_t CodePoint);
bool HangulSyllablesJoin(uint32_t Prev, uint32_t Next);
// Grapheme-cluster-break property Extend, SpacingMark or ZWJ.
bool IsGraphemeExtend(uint32_t CodePoint);
// The position just after the grapheme cluster that starts at Pos (Pos itself when outside the text).
size_t NextGraphemeBoundary(std::string_view Text, size_t Pos);
// 1 ideographs, kana and fullwidth forms; 2 Hangul; else 0.
int CjkWidthClass(uint32_t CodePoint);
// Line-break classes of the characters where two pieces of text meet without white space between them.
enum TLumoraLineBreakClass : uint8_t {
  lbcOther = 0,
  // Ideographs, kana, fullwidth forms and the other characters around which a line may break without
  // spaces (zero-width space, ideographic space, compatibility ideographs, halfwidth katakana, the
  // supplementary ideographic planes).
  lbcIdeographic = 1,
  lbcHangul = 2,
  // Punctuation no line may start with: closing brackets and quotes, full stops, commas, colons, exclamation
  // and question marks, and the like (ideographic and fullwidth ones too).
  lbcClose = 3,
  // Punctuation no line may end with: opening brackets and quotes.
  lbcOpen = 4,
  // Hyphens and dashes a line may end with.
  lbcHyphen = 5,
  lbcDigit = 6,
};
// The class of one character among lbcOther, lbcIdeographic and lbcHangul: the CJK width class when not 0,
// then lbcIdeographic for the other break-anywhere characters; else lbcOther. Text blocks break around
// lbcIdeographic.
int LineBreakClass(uint32_t CodePoint);
// The finer class where two pieces of document text meet: the punctuation, hyphen and digit classes first,
// then LineBreakClass.
int TextBreakClass(uint32_t CodePoint);
// Whether a line may break between a character of class Before and one of class After that meet without
// white space: never before closing or after opening punctuation; around ideographs; after a hyphen unless
// a digit follows.
bool MayBreakBetween(int Before, int After);

// The Unicode version the generated tables come from.
const char* UnicodeTablesVersion();

// Inflates a zlib stream (with its zlib header) into exactly ExpectedSize bytes. Result is emptied first
// and stays empty on false: empty input, corrupt data, or fewer bytes than expected. Data past the
// expected size is neither read nor an error.
bool InflateBytes(const TBytes& Data, TBytes& Result, int32_t ExpectedSize);
bool InflateBytes(const uint8_t* Data, size_t Length, TBytes& Result, int64_t ExpectedSize);
// The same into Size bytes at Out (the caller's memory, not cleared first): true only when exactly Size bytes
// came out.
bool InflateInto(const uint8_t* Data, size_t Length, uint8_t* Out, size_t Size);

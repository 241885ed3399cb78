// ASCII text helpers shared by the engine's parsers and painters.
//
// They work on the bytes of UTF-8 text and only ever change the letters A-Z, so any UTF-8 input is safe.
// Positions are 1-based byte positions, as the parsers that use them count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The blanks the engine trims: space, LF, CR, TAB, FF.
inline constexpr std::string_view kCssBlanks = " \n\r\t\f";

// Text without its leading and trailing bytes that occur in Chars.
std::string TrimChars(std::string_view Text, std::string_view Chars);
inline char AsciiLowerChar(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; }
// Text lowered equals Key (given in lower case) byte for byte.
bool EqualsLowerKey(std::string_view Text, std::string_view Key);
// Sub occurs at 1-based Pos; a Pos below 1 counts from the end (Pos + length + 1). An empty Sub is true.
bool SubstringAt(std::string_view Text, int Pos, std::string_view Sub);
// The 0-based number of the first item of List (split at Delimiter, empty items counted) equal to Word;
// Default when none, or when Word or List is empty.
int32_t IndexOfDelimitedWord(std::string_view Word, std::string_view List, int32_t Default, char Delimiter);
bool InDelimitedList(std::string_view Word, std::string_view List, char Delimiter);
// The 1-based position of the Close that matches the Open at Pos; 0 when none follows or Pos is past the end.
int FindClosingBracket(std::string_view Text, int Pos, char Open, char Close);
// Appends the pieces of Text to List. Bytes of DropDelims split and vanish; bytes of KeepDelims split and
// become pieces of their own. A delimiter byte that is also in Quotes opens a run that lasts to its closing
// bracket ("()", "[]", "{}") or the next same byte, and stays inside the piece.
void SplitString(std::string_view Text, std::vector<std::string>& List, std::string_view DropDelims,
                 std::string_view KeepDelims, std::string_view Quotes);
// The leading run of 0-9; of 0-9 and ".".
std::string LeadingDigits(std::string_view Text);
std::string LeadingNumber(std::string_view Text);
// A legacy HTML colour attribute made parseable: three or six hexadecimal digits get a "#" (three digits
// become 0d1 0d2 0d3); anything else comes back trimmed.
std::string NormalizeHexColor(std::string_view Text);

// Case mapping of Unicode text, the same on every machine and in every locale.
//
// The tables come from the build machine's Unicode Character Database. Nothing depends on the user's
// language: "i" becomes "I" in a Turkish locale too. A text's byte length may change, because a character
// and its mapping can need a different number of UTF-8 bytes ("ı" has two, "I" one) and because the full
// mappings of whole texts can give several characters for one ("ß" upper-cases to "SS").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The simple (one character to one character) mapping; code points without one come back unchanged.
uint32_t UnicodeToUpper(uint32_t CodePoint);
uint32_t UnicodeToLower(uint32_t CodePoint);
// The text with Unicode's full, language-independent case mappings: the simple mappings plus the
// unconditional one-to-many ones ("ß" → "SS", "ﬁ" → "FI", "İ" → "i̇"), and a capital sigma lower-cased to a
// final sigma "ς" at the end of a word. Malformed UTF-8 comes out as U+FFFD.
std::string Utf8ToUpper(std::string_view Text);
std::string Utf8ToLower(std::string_view Text);

// Hexadecimal and UTF-16 conversions of the cryptography code.
#pragma once

#include "base/bytes.h"

#include <string>
#include <string_view>

// Upper-case hexadecimal, two digits per byte, Separator between neighbouring bytes and nowhere else.
// Separator must be exactly one character (one UTF-8 encoded code point); anything else raises
// std::invalid_argument "Hexadecimal separator must be one character". An empty array gives "".
std::string BytesToHex(const TBytes& Bytes, std::string_view Separator);

// ceil(length / 2) bytes; with an odd length the first digit alone is the first byte. No separators.
// Raises std::invalid_argument "Invalid hexadecimal character: %s" for a non-digit.
TBytes HexToBytes(std::string_view Text);

// 0-15 for '0'-'9', 'A'-'F', 'a'-'f'; anything else raises "Invalid hexadecimal character: %s".
int HexDigitValue(char C);

// The UTF-8 text as UTF-16 code units, little-endian, two bytes per unit. Malformed UTF-8 sequences become
// U+FFFD.
TBytes Utf16Bytes(std::string_view Text);

// Bytes as hexadecimal text.
#pragma once

#include "base/bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Two hexadecimal digits per byte, no separator: upper case, or lower case with Lower.
std::string HexText(const uint8_t* Data, size_t Size, bool Lower = false);
inline std::string HexText(const TBytes& Data, bool Lower = false) {
  return HexText(Data.data(), Data.size(), Lower);
}

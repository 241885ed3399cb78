// Bytes as hexadecimal text.
#include "base/hex.h"

// Writes the high four bits of each byte before the low four; a Size of 0 gives empty text.
std::string HexText(const uint8_t* Data, size_t Size, bool Lower) {
  const char* digits = Lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string s;
  s.reserve(Size * 2);
  for (size_t i = 0; i < Size; ++i) {
    s.push_back(digits[Data[i] >> 4]);
    s.push_back(digits[Data[i] & 15]);
  }
  return s;
}

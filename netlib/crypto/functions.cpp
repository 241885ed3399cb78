// Hexadecimal and UTF-16 conversions.
#include "netlib/crypto/functions.h"

#include <cstdint>
#include <stdexcept>

namespace {

// Length in bytes of the well-formed UTF-8 sequence at the start of S, or 0.
size_t Utf8SequenceLength(std::string_view S, uint32_t& CodePoint) {
  if (S.empty()) return 0;
  const uint8_t B0 = static_cast<uint8_t>(S[0]);
  size_t Len;
  uint32_t Cp;
  uint32_t Min;
  if (B0 < 0x80) {
    CodePoint = B0;
    return 1;
  } else if ((B0 & 0xE0) == 0xC0) {
    Len = 2, Cp = B0 & 0x1F, Min = 0x80;
  } else if ((B0 & 0xF0) == 0xE0) {
    Len = 3, Cp = B0 & 0x0F, Min = 0x800;
  } else if ((B0 & 0xF8) == 0xF0) {
    Len = 4, Cp = B0 & 0x07, Min = 0x10000;
  } else {
    return 0;
  }
  if (S.size() < Len) return 0;
  for (size_t I = 1; I < Len; ++I) {
    const uint8_t B = static_cast<uint8_t>(S[I]);
    if ((B & 0xC0) != 0x80) return 0;
    Cp = (Cp << 6) | (B & 0x3F);
  }
  if (Cp < Min || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) return 0;
  CodePoint = Cp;
  return Len;
}

}  // namespace

std::string BytesToHex(const TBytes& Bytes, std::string_view Separator) {
  uint32_t Cp;
  if (Separator.empty() || Utf8SequenceLength(Separator, Cp) != Separator.size())
    throw std::invalid_argument("Hexadecimal separator must be one character");
  static const char kDigits[] = "0123456789ABCDEF";
  std::string Out;
  if (Bytes.empty()) return Out;
  Out.reserve(Bytes.size() * (2 + Separator.size()));
  for (size_t I = 0; I < Bytes.size(); ++I) {
    if (I > 0) Out.append(Separator);
    Out.push_back(kDigits[Bytes[I] >> 4]);
    Out.push_back(kDigits[Bytes[I] & 15]);
  }
  return Out;
}

int HexDigitValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  throw std::invalid_argument(std::string("Invalid hexadecimal character: ") + C);
}

TBytes HexToBytes(std::string_view Text) {
  TBytes Out((Text.size() + 1) / 2);
  size_t Pos = 0;
  size_t OutPos = 0;
  if (Text.size() % 2 == 1) {
    Out[OutPos++] = static_cast<uint8_t>(HexDigitValue(Text[0]));
    Pos = 1;
  }
  for (; Pos < Text.size(); Pos += 2)
    Out[OutPos++] = static_cast<uint8_t>(HexDigitValue(Text[Pos]) * 16 + HexDigitValue(Text[Pos + 1]));
  return Out;
}

TBytes Utf16Bytes(std::string_view Text) {
  TBytes Out;
  Out.reserve(Text.size() * 2);
  auto Unit = [&Out](uint32_t U) {
    Out.push_back(static_cast<uint8_t>(U));
    Out.push_back(static_cast<uint8_t>(U >> 8));
  };
  size_t Pos = 0;
  while (Pos < Text.size()) {
    uint32_t Cp = 0;
    size_t Len = Utf8SequenceLength(Text.substr(Pos), Cp);
    if (Len == 0) {
      Cp = 0xFFFD;
      Len = 1;
    }
    if (Cp >= 0x10000) {
      Cp -= 0x10000;
      Unit(0xD800 + (Cp >> 10));
      Unit(0xDC00 + (Cp & 0x3FF));
    } else {
      Unit(Cp);
    }
    Pos += Len;
  }
  return Out;
}

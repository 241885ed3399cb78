// Hexadecimal and UTF-16 conversions.
#include "netlib/crypto/functions.h"

#include <cstdint>
#include <stdexcept>

namespace {

// Length in bytes of the well-formed UTF-8 sequence at the start of S, or 0.
size_t Utf8SequenceLength(std::string_view S, uint32_t& CodePoint) {
  if (S.empty()) return 0;
  const uint8_t b0 = static_cast<uint8_t>(S[0]);
  size_t len;
  uint32_t cp;
  // The lead byte fixes the length, its own payload bits and the smallest code point that needs
  // that length. A stray continuation byte (80 to BF) or a lead of F8 and above matches no case
  // and gives 0.
  uint32_t min;
  if (b0 < 0x80) {
    CodePoint = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (S.size() < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    const uint8_t b = static_cast<uint8_t>(S[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, values past U+10FFFF and surrogates are refused: C0 80 decodes to 0, below the
  // minimum 0x80. CodePoint is written only on success.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  CodePoint = cp;
  return len;
}

}  // namespace

std::string BytesToHex(const TBytes& Bytes, std::string_view Separator) {
  uint32_t cp;
  // An empty separator needs its own test, since its sequence length 0 would equal its size.
  if (Separator.empty() || Utf8SequenceLength(Separator, cp) != Separator.size())
    throw std::invalid_argument("Hexadecimal separator must be one character");
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  if (Bytes.empty()) return out;
  out.reserve(Bytes.size() * (2 + Separator.size()));
  for (size_t i = 0; i < Bytes.size(); ++i) {
    if (i > 0) out.append(Separator);
    out.push_back(kDigits[Bytes[i] >> 4]);
    out.push_back(kDigits[Bytes[i] & 15]);
  }
  return out;
}

int HexDigitValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  throw std::invalid_argument(std::string("Invalid hexadecimal character: ") + C);
}

TBytes HexToBytes(std::string_view Text) {
  TBytes out((Text.size() + 1) / 2);
  size_t pos = 0;
  size_t outPos = 0;
  if (Text.size() % 2 == 1) {
    out[outPos++] = static_cast<uint8_t>(HexDigitValue(Text[0]));
    pos = 1;
  }
  // An even number of digits remains here, so pos + 1 stays in range. "ABC" gives 0A BC.
  for (; pos < Text.size(); pos += 2)
    out[outPos++] = static_cast<uint8_t>(HexDigitValue(Text[pos]) * 16 + HexDigitValue(Text[pos + 1]));
  return out;
}

TBytes Utf16Bytes(std::string_view Text) {
  TBytes out;
  // An upper bound: no UTF-8 byte yields more than one unit, as four bytes make two units and a
  // malformed byte makes one.
  out.reserve(Text.size() * 2);
  auto unit = [&out](uint32_t U) {
    out.push_back(static_cast<uint8_t>(U));
    out.push_back(static_cast<uint8_t>(U >> 8));
  };
  size_t pos = 0;
  while (pos < Text.size()) {
    uint32_t cp = 0;
    size_t len = Utf8SequenceLength(Text.substr(pos), cp);
    // Skipping a single byte lets decoding resume at the next possible lead byte; a truncated E2
    // 82 at the end therefore gives U+FFFD twice.
    if (len == 0) {
      cp = 0xFFFD;
      len = 1;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 make D83D DE00,
      // stored as 3D D8 00 DE.
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
    pos += len;
  }
  return out;
}

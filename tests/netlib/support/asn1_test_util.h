// Helpers for writing DER by hand in tests: hexadecimal text, TLV wrapping, and a pinned time zone.
#pragma once

#include "base/bytes.h"
#include "base/hex.h"
#include "tests/support/scoped_env.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

// The bytes of hexadecimal text; blanks are ignored.
inline TBytes Hex(std::string_view Text) {
  TBytes out;
  int high = -1;
  for (char c : Text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

inline std::string UpperHex(const TBytes& B) { return HexText(B); }

// The hexadecimal text of an ASCII text.
inline std::string Ascii(std::string_view Text) { return UpperHex(TBytes(Text.begin(), Text.end())); }

// One DER element (hexadecimal text) with identifier Tag around the hexadecimal content.
inline std::string Der(uint8_t Tag, const std::string& HexContent) {
  const size_t n = Hex(HexContent).size();
  TBytes head{Tag};
  if (n < 0x80) {
    head.push_back(static_cast<uint8_t>(n));
  } else if (n < 0x100) {
    head.push_back(0x81);
    head.push_back(static_cast<uint8_t>(n));
  } else {
    head.push_back(0x82);
    head.push_back(static_cast<uint8_t>(n >> 8));
    head.push_back(static_cast<uint8_t>(n));
  }
  return UpperHex(head) + UpperHex(Hex(HexContent));
}

// Sets TZ for its lifetime and restores the previous value.
class TScopedTZ : public TScopedEnv {
 public:
  explicit TScopedTZ(const char* Zone) : TScopedEnv("TZ", Zone) {}
};

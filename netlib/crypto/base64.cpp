// Base64 encoding and strict decoding.
#include "netlib/crypto/base64.h"

namespace {

// Encodes three bytes at a time into four characters of the alphabet below, and decodes groups of
// four back to bytes. The array and text overloads lead to the pointer form of Base64Encode.
// Base64Decode may first copy the text without white space, then checks each group before it
// writes that group's bytes, and clears Out again when a later group is bad.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of an alphabet character, 64 for "=", -1 for anything else.
int CharValue(char C) {
  if (C >= 'A' && C <= 'Z') return C - 'A';
  if (C >= 'a' && C <= 'z') return C - 'a' + 26;
  if (C >= '0' && C <= '9') return C - '0' + 52;
  if (C == '+') return 62;
  if (C == '/') return 63;
  if (C == '=') return 64;
  return -1;
}

bool IsSkippable(char C) { return C == '\r' || C == '\n' || C == ' ' || C == '\t'; }

}  // namespace

std::string Base64Encode(const uint8_t* Data, size_t Size) {
  std::string out;
  // Rounds up to whole groups: 4 bytes need 8 characters.
  out.reserve((Size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= Size; i += 3) {
    const uint32_t v =
        (static_cast<uint32_t>(Data[i]) << 16) | (static_cast<uint32_t>(Data[i + 1]) << 8) | Data[i + 2];
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  if (Size - i == 1) {
    // One byte fills the first character and two bits of the second: "f" is 0x66, which gives 25
    // and 32, hence "Zg==".
    const uint32_t v = static_cast<uint32_t>(Data[i]) << 16;
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out += "==";
  } else if (Size - i == 2) {
    const uint32_t v = (static_cast<uint32_t>(Data[i]) << 16) | (static_cast<uint32_t>(Data[i + 1]) << 8);
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::string Base64Encode(const TBytes& Data) { return Base64Encode(Data.data(), Data.size()); }

std::string Base64EncodeText(std::string_view Text) {
  return Base64Encode(reinterpret_cast<const uint8_t*>(Text.data()), Text.size());
}

TBase64Error Base64Decode(std::string_view Text, TBytes& Out, bool SkipLineBreaks) {
  Out.clear();
  std::string compact;
  if (SkipLineBreaks) {
    compact.reserve(Text.size());
    for (char c : Text)
      if (!IsSkippable(c)) compact.push_back(c);
    // The view now points into compact, which is why that string is declared outside the block.
    Text = compact;
  }
  // Empty text passes and decodes to no bytes.
  if (Text.size() % 4 != 0) return b64BadLength;
  Out.reserve(Text.size() / 4 * 3);
  for (size_t g = 0; g < Text.size(); g += 4) {
    int v[4];
    for (int k = 0; k < 4; ++k) {
      v[k] = CharValue(Text[g + static_cast<size_t>(k)]);
      if (v[k] < 0) {
        Out.clear();
        return b64BadCharacter;
      }
    }
    if (v[0] == 64 || v[1] == 64) {
      Out.clear();
      return b64BadCharacter;
    }
    const bool pad3 = v[2] == 64, pad4 = v[3] == 64;
    // The second test finds padding before the end, as in "Zg==Zg==", where decoding must not go
    // on.
    if ((pad3 && !pad4) || ((pad3 || pad4) && g + 4 != Text.size())) {
      Out.clear();
      return b64BadPadding;
    }
    Out.push_back(static_cast<uint8_t>((v[0] << 2) | (v[1] >> 4)));
    if (!pad3) Out.push_back(static_cast<uint8_t>(((v[1] & 15) << 4) | (v[2] >> 2)));
    if (!pad4) Out.push_back(static_cast<uint8_t>(((v[2] & 3) << 6) | v[3]));
  }
  return b64Ok;
}

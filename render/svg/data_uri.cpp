// data: URI decoding.
#include "render/svg/data_uri.h"

namespace {

// Turns the data part of a data: URI into bytes held by a memory stream. DecodeDataUri looks for
// the Base64 marker first and otherwise percent-decodes what follows the first comma. Both
// decoders skip or keep malformed input rather than fail, so it is an empty result that counts as
// failure.
int Base64Value(unsigned char C) {
  if (C >= 'A' && C <= 'Z') return C - 'A';
  if (C >= 'a' && C <= 'z') return C - 'a' + 26;
  if (C >= '0' && C <= '9') return C - '0' + 52;
  if (C == '+') return 62;
  if (C == '/') return 63;
  return -1;
}

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

TBytes PercentDecode(std::string_view Text) {
  TBytes out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size();) {
    const char c = Text[i];
    // A "%" without two hex digits after it stays as it is: "%41" gives "A", while "%4" keeps both
    // characters.
    if (c == '%' && i + 2 < Text.size() && HexValue(Text[i + 1]) >= 0 && HexValue(Text[i + 2]) >= 0) {
      out.push_back(static_cast<uint8_t>(HexValue(Text[i + 1]) * 16 + HexValue(Text[i + 2])));
      i += 3;
    } else {
      out.push_back(static_cast<uint8_t>(c == '+' ? ' ' : c));
      ++i;
    }
  }
  return out;
}

}  // namespace

TBytes DecodeBase64Lenient(std::string_view Text) {
  TBytes out;
  out.reserve(Text.size() / 4 * 3 + 3);
  uint32_t bits = 0;
  int count = 0;
  for (unsigned char c : Text) {
    if (c == '=') break;
    const int v = Base64Value(c);
    if (v < 0) continue;
    // Four characters of six bits fill three bytes: "TWFu" gives "Man".
    bits = (bits << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<uint8_t>(bits >> 16));
      out.push_back(static_cast<uint8_t>(bits >> 8));
      out.push_back(static_cast<uint8_t>(bits));
      bits = 0;
      count = 0;
    }
  }
  // Two characters carry 12 bits, of which the low 4 are padding: "TQ" gives "M". Three carry 18,
  // with 2 to drop.
  if (count == 2) {
    out.push_back(static_cast<uint8_t>(bits >> 4));
  } else if (count == 3) {
    out.push_back(static_cast<uint8_t>(bits >> 10));
    out.push_back(static_cast<uint8_t>(bits >> 2));
  }
  return out;
}

bool DecodeDataUri(std::string_view Uri, std::unique_ptr<TLumoraMemoryStream>& Stream) {
  // Cleared first, so each failing return leaves it null.
  Stream.reset();
  TBytes bytes;
  const size_t marker = Uri.find(";base64,");
  if (marker != std::string_view::npos) {
    const std::string_view data = Uri.substr(marker + 8);
    if (data.empty()) return false;
    bytes = DecodeBase64Lenient(data);
  } else {
    if (Uri.size() < 6 || !Uri.starts_with("data:")) return false;
    const size_t comma = Uri.find(',');
    if (comma == std::string_view::npos) return false;
    bytes = PercentDecode(Uri.substr(comma + 1));
  }
  if (bytes.empty()) return false;
  Stream = std::make_unique<TLumoraMemoryStream>(std::move(bytes));
  return true;
}

// Picture sizes from image headers.
#include "render/graphics/image_size.h"

#include <cstdlib>

namespace {

// Reads width and height straight from the header bytes of six picture formats, without decoding
// pixels. DeclaredImageSize picks a parser by format name; the parsers read numbers through the
// byte-order helpers or, for Netpbm, as text, and compare offsets with the byte count before
// reading there. A failing parser may leave one size set, so the entry point clears both.
uint32_t Be16(const uint8_t* P) { return (P[0] << 8) | P[1]; }
uint32_t Be32(const uint8_t* P) {
  return (static_cast<uint32_t>(P[0]) << 24) | (P[1] << 16) | (P[2] << 8) | P[3];
}
uint32_t Le16(const uint8_t* P) { return P[0] | (P[1] << 8); }
uint32_t Le32(const uint8_t* P) {
  return P[0] | (P[1] << 8) | (P[2] << 16) | (static_cast<uint32_t>(P[3]) << 24);
}

bool Png(const uint8_t* D, size_t N, int64_t& W, int64_t& H) {
  if (N < 24 || D[12] != 'I' || D[13] != 'H' || D[14] != 'D' || D[15] != 'R') return false;
  W = Be32(D + 16);
  H = Be32(D + 20);
  return true;
}

bool Gif(const uint8_t* D, size_t N, int64_t& W, int64_t& H) {
  if (N < 10) return false;
  W = Le16(D + 6);
  H = Le16(D + 8);
  return true;
}

bool Bmp(const uint8_t* D, size_t N, int64_t& W, int64_t& H) {
  if (N < 18) return false;
  // Size of the info header, which begins at byte 14. N is at least 18 here, so N - 14 cannot
  // wrap.
  const uint32_t header = Le32(D + 14);
  // The loader keeps reading until the info header and the pixel data begin: both must lie in the data.
  if (header > N - 14 || Le32(D + 10) > N) return false;
  if (header == 12) {  // the old core header: 16-bit sizes
    if (N < 22) return false;
    W = Le16(D + 18);
    H = Le16(D + 20);
    return true;
  }
  if (header < 16 || N < 26) return false;
  // The sizes are signed. llabs works in 64 bits, so a stored -2147483648 becomes 2147483648
  // instead of overflowing.
  W = std::llabs(static_cast<int32_t>(Le32(D + 18)));
  H = std::llabs(static_cast<int32_t>(Le32(D + 22)));  // negative for rows top to bottom
  return true;
}

// Segments from the start-of-image marker to the first frame header; markers may be padded with 0xFF.
bool Jpeg(const uint8_t* D, size_t N, int64_t& W, int64_t& H) {
  size_t pos = 2;
  while (pos < N) {
    if (D[pos] != 0xFF) return false;
    while (pos < N && D[pos] == 0xFF) ++pos;
    if (pos >= N) return false;
    const uint8_t marker = D[pos++];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA || pos + 2 > N) return false;   // image data before any frame
    const uint32_t length = Be16(D + pos);
    if (length < 2) return false;
    // C4, C8 and CC lie within the frame range but mark Huffman tables, an extension and
    // arithmetic-coding conditioning, not a frame.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 7 || pos + 7 > N) return false;
      H = Be16(D + pos + 3);
      W = Be16(D + pos + 5);
      return true;
    }
    // The length counts its own two bytes, so this lands on the next marker; the minimum of 2
    // keeps the loop moving forward.
    pos += length;
  }
  return false;
}

bool Tiff(const uint8_t* D, size_t N, int64_t& W, int64_t& H) {
  if (N < 8) return false;
  const bool little = D[0] == 'I';
  auto u16 = [&](size_t P) { return little ? Le16(D + P) : Be16(D + P); };
  auto u32 = [&](size_t P) { return little ? Le32(D + P) : Be32(D + P); };
  // Offsets are held in 64 bits so that adding to a 32-bit value near its maximum cannot wrap past
  // the bounds checks.
  const uint64_t ifd = u32(4);
  if (ifd + 2 > N) return false;
  const uint32_t count = u16(static_cast<size_t>(ifd));
  bool haveW = false, haveH = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t e = ifd + 2 + 12 * static_cast<uint64_t>(i);
    if (e + 12 > N) return false;
    const size_t p = static_cast<size_t>(e);
    const uint32_t tag = u16(p), type = u16(p + 2);
    if (tag != 256 && tag != 257) continue;
    int64_t value;
    // Type 3 is a 16-bit value and type 4 a 32-bit one, both stored in the entry itself from byte
    // 8. The short fills the first two bytes in either byte order.
    if (type == 3)
      value = u16(p + 8);
    else if (type == 4)
      value = u32(p + 8);
    else
      return false;
    (tag == 256 ? W : H) = value;
    (tag == 256 ? haveW : haveH) = true;
  }
  return haveW && haveH;
}

// Netpbm: after the magic, blank-separated numbers with "#" comments (P1 to P6), or WIDTH and HEIGHT lines
// before ENDHDR (P7).
bool Pnm(const uint8_t* D, size_t N, int64_t& W, int64_t& H) {
  if (N < 3) return false;
  size_t pos = 2;
  auto skipBlanks = [&] {
    while (pos < N) {
      if (D[pos] == '#') {
        while (pos < N && D[pos] != '\n' && D[pos] != '\r') ++pos;
      } else if (D[pos] == ' ' || D[pos] == '\t' || D[pos] == '\n' || D[pos] == '\r' || D[pos] == '\v' ||
                 D[pos] == '\f') {
        ++pos;
      } else {
        return;
      }
    }
  };
  auto number = [&](int64_t& Value) {
    skipBlanks();
    const size_t start = pos;
    Value = 0;
    while (pos < N && D[pos] >= '0' && D[pos] <= '9') {
      // Once the value reaches 10^12 further digits are consumed but ignored, so it stays below
      // 10^13 and cannot overflow.
      if (Value < 1000000000000) Value = Value * 10 + (D[pos] - '0');
      ++pos;
    }
    return pos > start;
  };
  auto word = [&] {
    skipBlanks();
    const size_t start = pos;
    while (pos < N && D[pos] > ' ') ++pos;
    return std::string_view(reinterpret_cast<const char*>(D) + start, pos - start);
  };
  if (D[1] != '7') return number(W) && number(H);
  bool haveW = false, haveH = false;
  // Other keywords and their values pass through as plain words: "DEPTH 4" takes two turns of the
  // loop. An empty word, as at the end of the data, also stops it.
  for (std::string_view w = word(); !w.empty() && w != "ENDHDR"; w = word()) {
    if (w == "WIDTH") haveW = number(W);
    if (w == "HEIGHT") haveH = number(H);
  }
  return haveW && haveH;
}

}  // namespace

bool DeclaredImageSize(std::string_view Type, const uint8_t* Data, size_t Length, int64_t& Width,
                       int64_t& Height) {
  Width = Height = 0;
  if (!Data) return false;
  bool ok = false;
  if (Type == "png")
    ok = Png(Data, Length, Width, Height);
  else if (Type == "gif")
    ok = Gif(Data, Length, Width, Height);
  else if (Type == "bmp")
    ok = Bmp(Data, Length, Width, Height);
  else if (Type == "jpeg")
    ok = Jpeg(Data, Length, Width, Height);
  else if (Type == "tiff")
    ok = Tiff(Data, Length, Width, Height);
  else if (Type == "pnm")
    ok = Pnm(Data, Length, Width, Height);
  // For example, a TIFF directory with tag 256 but no 257 has already set Width.
  if (!ok) Width = Height = 0;
  return ok;
}

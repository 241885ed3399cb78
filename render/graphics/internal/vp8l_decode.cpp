// Lossless WebP bitstreams ("VP8L") and the alpha plane of lossy images ("ALPH").
//
// The decoder reads the image stream (transforms, colour cache, prefix-code groups, entropy-coded pixels)
// into 32-bit ARGB values and undoes the transforms in reverse order. Prefix codes decode through two-level
// tables with an 8-bit first level. Every allocation is bounded by the image size: the coded image is
// checked against the pixel limit before its block is made, and the prefix-code tables are stored only for
// groups the entropy image uses. Each code's table is at most kMaxCodeTable entries, so the tables of one
// image never exceed five such tables per group in use, and the groups in use are at most the entropy
// image's pixels (and 65,536, the largest group number the entropy image can hold).
#include "render/graphics/types.h"
#include "render/graphics/webp_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t kMaxGroups = 1000000;
constexpr size_t kMaxCodeTable = 4096;
constexpr int kRootBits = 8;

// ---- Bit reader: a 64-bit window filled least significant byte first ----

class TVP8LBitReader {
 public:
  TVP8LBitReader(const uint8_t* Data, size_t Length) : Data_(Data), Length_(Length) { Fill(); }

  uint32_t Read(int N) {
    if (N == 0) return 0;
    Fill();
    if (N > Bits_) {
      Eos_ = true;
      const uint32_t v = static_cast<uint32_t>(Value_ & ((uint64_t{1} << N) - 1));
      Value_ = 0;
      Bits_ = 0;
      return v;
    }
    const uint32_t v = static_cast<uint32_t>(Value_ & ((uint64_t{1} << N) - 1));
    Value_ >>= N;
    Bits_ -= N;
    return v;
  }
  // The next bits without consuming them (zeros past the end).
  uint32_t Peek() {
    Fill();
    return static_cast<uint32_t>(Value_);
  }
  void Consume(int N) {
    if (N > Bits_) {
      Eos_ = true;
      Value_ = 0;
      Bits_ = 0;
      return;
    }
    Value_ >>= N;
    Bits_ -= N;
  }
  bool Eos() const { return Eos_; }

 private:
  // Keeps at least 32 bits in the window while the data lasts (a symbol needs at most 15, a read 14).
  void Fill() {
    if (Bits_ >= 32) return;
    if (Length_ - Pos_ >= 4) {
      // Four bytes at once, little-endian.
      const uint64_t word = static_cast<uint64_t>(Data_[Pos_]) | static_cast<uint64_t>(Data_[Pos_ + 1]) << 8 |
                            static_cast<uint64_t>(Data_[Pos_ + 2]) << 16 |
                            static_cast<uint64_t>(Data_[Pos_ + 3]) << 24;
      Value_ |= word << Bits_;
      Bits_ += 32;
      Pos_ += 4;
      return;
    }
    while (Bits_ <= 56 && Pos_ < Length_) {
      Value_ |= static_cast<uint64_t>(Data_[Pos_++]) << Bits_;
      Bits_ += 8;
    }
  }

  const uint8_t* Data_;
  size_t Length_;
  size_t Pos_ = 0;
  uint64_t Value_ = 0;
  int Bits_ = 0;
  bool Eos_ = false;
};

// ---- Prefix codes ----

struct THuffEntry {
  uint8_t Bits = 0;    // first level: code length, or 8 + second-level bits for a link
  uint16_t Value = 0;  // the symbol, or the offset of a second-level table
};

// One code's table inside a pool; Offset into the pool.
struct THuffCode {
  uint32_t Offset = 0;
};

uint32_t ReverseBits(uint32_t Code, int Length) {
  uint32_t r = 0;
  for (int i = 0; i < Length; ++i) r = (r << 1) | ((Code >> i) & 1);
  return r;
}

// Builds the table of the code lengths into Out (cleared first); its size, 0 on an invalid code.
size_t BuildHuffmanTable(const std::vector<uint8_t>& Lengths, std::vector<THuffEntry>& Out) {
  Out.clear();
  int count[16] = {};
  int used = 0, lastSymbol = 0;
  for (size_t s = 0; s < Lengths.size(); ++s) {
    if (Lengths[s] > 15) return 0;
    if (Lengths[s]) {
      ++count[Lengths[s]];
      ++used;
      lastSymbol = static_cast<int>(s);
    }
  }
  if (used == 0) return 0;
  Out.assign(1u << kRootBits, THuffEntry{});
  if (used == 1) {
    for (THuffEntry& e : Out) e = THuffEntry{0, static_cast<uint16_t>(lastSymbol)};
    return Out.size();
  }
  int left = 1;
  for (int len = 1; len <= 15; ++len) {
    left = (left << 1) - count[len];
    if (left < 0) return 0;  // over-subscribed
  }
  // Canonical codes: by length, then by symbol.
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int len = 1; len <= 15; ++len) {
    next[len] = code;
    code = (code + static_cast<uint32_t>(count[len])) << 1;
  }
  // Second-level sizes: the longest code behind each first-level prefix.
  std::array<uint8_t, 256> longest{};
  std::vector<uint32_t> codes(Lengths.size());
  {
    uint32_t n[16];
    std::copy(std::begin(next), std::end(next), n);
    for (size_t s = 0; s < Lengths.size(); ++s) {
      const int len = Lengths[s];
      if (!len) continue;
      codes[s] = ReverseBits(n[len]++, len);
      if (len > kRootBits) {
        uint8_t& l = longest[codes[s] & 0xFF];
        l = std::max<uint8_t>(l, static_cast<uint8_t>(len));
      }
    }
  }
  for (uint32_t p = 0; p < 256; ++p) {
    if (!longest[p]) continue;
    const int sub = longest[p] - kRootBits;
    if (Out.size() + (size_t{1} << sub) > kMaxCodeTable) return 0;
    Out[p] = THuffEntry{static_cast<uint8_t>(kRootBits + sub), static_cast<uint16_t>(Out.size())};
    Out.resize(Out.size() + (size_t{1} << sub));
  }
  for (size_t s = 0; s < Lengths.size(); ++s) {
    const int len = Lengths[s];
    if (!len) continue;
    const uint32_t c = codes[s];
    if (len <= kRootBits) {
      for (uint32_t i = c; i < 256; i += 1u << len)
        Out[i] = THuffEntry{static_cast<uint8_t>(len), static_cast<uint16_t>(s)};
    } else {
      const THuffEntry link = Out[c & 0xFF];
      const int sub = link.Bits - kRootBits;
      const int rest = len - kRootBits;
      for (uint32_t i = c >> kRootBits; i < (1u << sub); i += 1u << rest)
        Out[link.Value + i] = THuffEntry{static_cast<uint8_t>(rest), static_cast<uint16_t>(s)};
    }
  }
  return Out.size();
}

__attribute__((always_inline)) inline int ReadSymbol(const THuffEntry* Table, TVP8LBitReader& Br) {
  const uint32_t w = Br.Peek();
  THuffEntry e = Table[w & 0xFF];
  if (e.Bits > kRootBits) {
    const int sub = e.Bits - kRootBits;
    const THuffEntry e2 = Table[e.Value + ((w >> kRootBits) & ((1u << sub) - 1))];
    if (e2.Bits == 0) return e2.Value;  // a free entry of an incomplete code: no bits
    Br.Consume(kRootBits + e2.Bits);
    return e2.Value;
  }
  Br.Consume(e.Bits);
  return e.Value;
}

const uint8_t kCodeLengthOrder[19] = {17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

bool ReadVP8LCodeLengths(TVP8LBitReader& Br, size_t Alphabet, std::vector<uint8_t>& Lengths) {
  std::vector<uint8_t> clLengths(19, 0);
  const int n = 4 + static_cast<int>(Br.Read(4));
  for (int i = 0; i < n; ++i) clLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(Br.Read(3));
  std::vector<THuffEntry> clTable;
  if (!BuildHuffmanTable(clLengths, clTable)) return false;
  size_t maxSymbol = Alphabet;
  if (Br.Read(1)) {
    const int bits = 2 + 2 * static_cast<int>(Br.Read(3));
    maxSymbol = 2 + Br.Read(bits);
    if (maxSymbol > Alphabet) return false;
  }
  Lengths.assign(Alphabet, 0);
  size_t symbol = 0;
  uint8_t previous = 8;
  while (symbol < Alphabet) {
    if (maxSymbol-- == 0) break;
    if (Br.Eos()) return false;
    const int code = ReadSymbol(clTable.data(), Br);
    if (code < 16) {
      Lengths[symbol++] = static_cast<uint8_t>(code);
      if (code) previous = static_cast<uint8_t>(code);
      continue;
    }
    size_t repeat;
    uint8_t value = 0;
    if (code == 16) {
      repeat = 3 + Br.Read(2);
      value = previous;
    } else if (code == 17) {
      repeat = 3 + Br.Read(3);
    } else {
      repeat = 11 + Br.Read(7);
    }
    if (symbol + repeat > Alphabet) return false;
    std::fill_n(Lengths.begin() + static_cast<long>(symbol), repeat, value);
    symbol += repeat;
  }
  return !Br.Eos();
}

bool ReadVP8LPrefixCode(TVP8LBitReader& Br, size_t Alphabet, std::vector<THuffEntry>& Table) {
  std::vector<uint8_t> lengths;
  if (Br.Read(1)) {
    lengths.assign(Alphabet, 0);
    const int count = static_cast<int>(Br.Read(1)) + 1;
    const int firstBits = Br.Read(1) ? 8 : 1;
    const uint32_t s0 = Br.Read(firstBits);
    if (s0 >= Alphabet) return false;
    lengths[s0] = 1;
    if (count == 2) {
      const uint32_t s1 = Br.Read(8);
      if (s1 >= Alphabet) return false;
      lengths[s1] = 1;
    }
  } else if (!ReadVP8LCodeLengths(Br, Alphabet, lengths)) {
    return false;
  }
  return BuildHuffmanTable(lengths, Table) != 0 && !Br.Eos();
}

// ---- Image streams ----

struct THTreeGroup {
  uint32_t Offset[5] = {};  // the five tables in the decoder's pool
  // Red, blue and alpha codes of a single symbol each read no bits: their values, ready to OR in.
  bool TrivialLiteral = false;
  uint32_t LiteralBits = 0;
};

struct TVP8LMeta {
  std::vector<uint32_t> EntropyImage;
  int32_t EntropyWidth = 0;
  int PrefixBits = 0;  // 0: a single group
  std::vector<THTreeGroup> Groups;
  std::vector<int32_t> GroupIndex;  // group number → stored group, -1 when the entropy image never names it
  int CacheBits = 0;
  std::vector<uint32_t> Cache;
};

struct TTransform {
  int Type = 0;
  int Bits = 0;
  int32_t Width = 0, Height = 0;
  std::vector<uint32_t> Data;
};

// Receives the rows of the main image as they are finished, top to bottom: Count rows of Width ARGB values
// from row Y on.
class TVP8LRowSink {
 public:
  virtual ~TVP8LRowSink() = default;
  virtual void Rows(const uint32_t* Argb, int32_t Y, int32_t Count, int32_t Width) = 0;
};

class TVP8LDecoder {
 public:
  TVP8LDecoder(const uint8_t* Data, size_t Length) : Br_(Data, Length) {}

  // A sub-image (entropy image, transform data, colour table) into Out.
  bool DecodeImageStream(int32_t Width, int32_t Height, std::vector<uint32_t>& Out);
  // The main image: its transforms are undone row by row as the coded rows are finished, and the finished
  // rows go to Sink.
  bool DecodeMainImage(int32_t Width, int32_t Height, TVP8LRowSink& Sink);
  bool Eos() const { return Br_.Eos(); }

 private:
  bool ReadTransform(int32_t& Width, int32_t Height);
  bool ReadPrefixCodes(int32_t Width, int32_t Height, bool Main, TVP8LMeta& Meta);
  bool ReadHeader(int32_t Width, int32_t Height, bool Main, TVP8LMeta& Meta);
  // Entropy-coded pixels into Out (Width × Height); OnRows, when given, hears of every finished row.
  template <class TOnRows>
  bool DecodePixels(TVP8LMeta& Meta, int32_t Width, int32_t Height, uint32_t* Out, TOnRows&& OnRows);
  // Undoes the transforms on coded row Y into Out (the image's width) and hands it on.
  void TransformRow(const uint32_t* Coded, int32_t Y, uint32_t* Out);

  TVP8LBitReader Br_;
  std::vector<TTransform> Transforms_;
  std::vector<THuffEntry> Pool_;
  // Per transform, the row above as it left that transform (the predictor reads it).
  std::vector<std::vector<uint32_t>> Above_;
  std::vector<uint32_t> RowA_, RowB_;
};

int32_t DivRoundUp(int32_t V, int Bits) {
  return static_cast<int32_t>((static_cast<int64_t>(V) + (1 << Bits) - 1) >> Bits);
}

void DecodeColorTable(std::vector<uint32_t>& Table, int PackingBits) {
  const size_t size = Table.size();
  for (size_t i = 1; i < size; ++i) {
    const uint32_t p = Table[i - 1], c = Table[i];
    uint32_t r = 0;
    for (int s = 0; s < 32; s += 8) r |= ((((c >> s) & 0xFF) + ((p >> s) & 0xFF)) & 0xFF) << s;
    Table[i] = r;
  }
  Table.resize(size_t{1} << (8 >> PackingBits), 0);  // 256 for 0 bits, else 16, 4 or 2 entries
}

bool TVP8LDecoder::ReadTransform(int32_t& Width, int32_t Height) {
  if (Transforms_.size() >= 4) return false;
  TTransform t;
  t.Type = static_cast<int>(Br_.Read(2));
  t.Width = Width;
  t.Height = Height;
  switch (t.Type) {
    case 0:
    case 1: {
      t.Bits = static_cast<int>(Br_.Read(3)) + 2;
      if (!DecodeImageStream(DivRoundUp(Width, t.Bits), DivRoundUp(Height, t.Bits), t.Data)) return false;
      break;
    }
    case 2:
      break;
    case 3: {
      const int size = static_cast<int>(Br_.Read(8)) + 1;
      t.Bits = size <= 2 ? 3 : size <= 4 ? 2 : size <= 16 ? 1 : 0;
      if (!DecodeImageStream(size, 1, t.Data)) return false;
      DecodeColorTable(t.Data, t.Bits);
      Width = DivRoundUp(Width, t.Bits);
      break;
    }
  }
  Transforms_.push_back(std::move(t));
  return true;
}

bool TVP8LDecoder::ReadPrefixCodes(int32_t Width, int32_t Height, bool Main, TVP8LMeta& Meta) {
  uint32_t groups = 1;
  if (Main && Br_.Read(1)) {
    Meta.PrefixBits = static_cast<int>(Br_.Read(3)) + 2;
    Meta.EntropyWidth = DivRoundUp(Width, Meta.PrefixBits);
    if (!DecodeImageStream(Meta.EntropyWidth, DivRoundUp(Height, Meta.PrefixBits), Meta.EntropyImage))
      return false;
    uint32_t largest = 0;
    for (uint32_t& p : Meta.EntropyImage) {
      p = (p >> 8) & 0xFFFF;
      largest = std::max(largest, p);
    }
    groups = largest + 1;
    if (groups > kMaxGroups) return false;
  }
  // Only the groups that the entropy image names are kept; the others are read and dropped, so that a
  // stream cannot make the decoder hold more tables than its image has pixels.
  Meta.GroupIndex.assign(groups, -1);
  if (Meta.EntropyImage.empty()) {
    Meta.GroupIndex[0] = 0;
  } else {
    // Numbered in group order, the order in which they are read and stored.
    for (uint32_t g : Meta.EntropyImage) Meta.GroupIndex[g] = 0;
    int32_t n = 0;
    for (int32_t& index : Meta.GroupIndex)
      if (index == 0) index = n++;
  }
  const size_t cacheSize = Meta.CacheBits ? size_t{1} << Meta.CacheBits : 0;
  const size_t alphabets[5] = {256 + 24 + cacheSize, 256, 256, 256, 40};
  std::vector<THuffEntry> table;
  // A table that reads no bits for any input (a code of one symbol) gives the same value every time.
  const auto constant = [](const std::vector<THuffEntry>& T, uint32_t& Value) {
    if (T.size() != (1u << kRootBits)) return false;
    for (const THuffEntry& e : T)
      if (e.Bits != 0 || e.Value != T[0].Value) return false;
    Value = T[0].Value;
    return true;
  };
  for (uint32_t g = 0; g < groups; ++g) {
    THTreeGroup group;
    const bool keep = Meta.GroupIndex[g] >= 0;
    bool trivial = true;
    uint32_t literal = 0;
    for (int i = 0; i < 5; ++i) {
      if (!ReadVP8LPrefixCode(Br_, alphabets[i], table)) return false;
      if (!keep) continue;
      if (i >= 1 && i <= 3) {
        uint32_t v = 0;
        if (constant(table, v))
          literal |= v << (i == 1 ? 16 : i == 2 ? 0 : 24);  // red, blue, alpha
        else
          trivial = false;
      }
      group.Offset[i] = static_cast<uint32_t>(Pool_.size());
      Pool_.insert(Pool_.end(), table.begin(), table.end());
    }
    group.TrivialLiteral = trivial;
    group.LiteralBits = literal;
    if (keep) Meta.Groups.push_back(group);
  }
  return true;
}

uint32_t PrefixValue(int Symbol, TVP8LBitReader& Br) {
  if (Symbol < 4) return static_cast<uint32_t>(Symbol) + 1;
  const int extra = (Symbol - 2) >> 1;
  const uint32_t offset = static_cast<uint32_t>(2 + (Symbol & 1)) << extra;
  return offset + Br.Read(extra) + 1;
}

const int8_t kDistanceMap[120][2] = {
    {0, 1},  {1, 0},  {1, 1},  {-1, 1}, {0, 2},  {2, 0},  {1, 2},  {-1, 2}, {2, 1},  {-2, 1}, {2, 2}, {-2, 2},
    {0, 3},  {3, 0},  {1, 3},  {-1, 3}, {3, 1},  {-3, 1}, {2, 3},  {-2, 3}, {3, 2},  {-3, 2}, {0, 4}, {4, 0},
    {1, 4},  {-1, 4}, {4, 1},  {-4, 1}, {3, 3},  {-3, 3}, {2, 4},  {-2, 4}, {4, 2},  {-4, 2}, {0, 5}, {3, 4},
    {-3, 4}, {4, 3},  {-4, 3}, {5, 0},  {1, 5},  {-1, 5}, {5, 1},  {-5, 1}, {2, 5},  {-2, 5}, {5, 2}, {-5, 2},
    {4, 4},  {-4, 4}, {3, 5},  {-3, 5}, {5, 3},  {-5, 3}, {0, 6},  {6, 0},  {1, 6},  {-1, 6}, {6, 1}, {-6, 1},
    {2, 6},  {-2, 6}, {6, 2},  {-6, 2}, {4, 5},  {-4, 5}, {5, 4},  {-5, 4}, {3, 6},  {-3, 6}, {6, 3}, {-6, 3},
    {0, 7},  {7, 0},  {1, 7},  {-1, 7}, {5, 5},  {-5, 5}, {7, 1},  {-7, 1}, {4, 6},  {-4, 6}, {6, 4}, {-6, 4},
    {2, 7},  {-2, 7}, {7, 2},  {-7, 2}, {3, 7},  {-3, 7}, {7, 3},  {-7, 3}, {5, 6},  {-5, 6}, {6, 5}, {-6, 5},
    {8, 0},  {4, 7},  {-4, 7}, {7, 4},  {-7, 4}, {8, 1},  {8, 2},  {6, 6},  {-6, 6}, {8, 3},  {5, 7}, {-5, 7},
    {7, 5},  {-7, 5}, {8, 4},  {6, 7},  {-6, 7}, {7, 6},  {-7, 6}, {8, 5},  {7, 7},  {-7, 7}, {8, 6}, {8, 7},
};

inline uint32_t CacheIndex(uint32_t Color, int Bits) { return (0x1e35a7bdu * Color) >> (32 - Bits); }

template <class TOnRows>
bool TVP8LDecoder::DecodePixels(TVP8LMeta& Meta, int32_t Width, int32_t Height, uint32_t* Out,
                                TOnRows&& OnRows) {
  const size_t total = static_cast<size_t>(Width) * static_cast<size_t>(Height);
  const int cacheBits = Meta.CacheBits;
  const size_t cacheSize = cacheBits ? size_t{1} << cacheBits : 0;
  const THuffEntry* pool = Pool_.data();
  // The pixel's column and row are kept as the position moves (no division per pixel); the group is looked
  // up again only where a tile of the entropy image starts, and after a backward copy.
  const int32_t tileMask = Meta.PrefixBits ? (1 << Meta.PrefixBits) - 1 : -1;
  int32_t x = 0, y = 0, rowsReported = 0;
  const THTreeGroup* group = &Meta.Groups[0];
  bool lookUp = Meta.PrefixBits != 0;
  auto groupAt = [&]() -> const THTreeGroup* {
    const uint32_t g =
        Meta.EntropyImage[static_cast<size_t>(y >> Meta.PrefixBits) * static_cast<size_t>(Meta.EntropyWidth) +
                          static_cast<size_t>(x >> Meta.PrefixBits)];
    return &Meta.Groups[static_cast<size_t>(Meta.GroupIndex[g])];
  };
  size_t pos = 0, cachedUpTo = 0;  // pixels before cachedUpTo are in the colour cache
  auto insertCache = [&](size_t Upto) {
    for (; cachedUpTo < Upto; ++cachedUpTo)
      Meta.Cache[CacheIndex(Out[cachedUpTo], cacheBits)] = Out[cachedUpTo];
  };
  while (pos < total) {
    if (Br_.Eos()) return false;
    if (lookUp || (x & tileMask) == 0) {
      if (Meta.PrefixBits) group = groupAt();
      lookUp = false;
    }
    const int green = ReadSymbol(pool + group->Offset[0], Br_);
    if (green < 256) {
      if (group->TrivialLiteral) {
        Out[pos++] = group->LiteralBits | static_cast<uint32_t>(green) << 8;
      } else {
        const uint32_t red = static_cast<uint32_t>(ReadSymbol(pool + group->Offset[1], Br_));
        const uint32_t blue = static_cast<uint32_t>(ReadSymbol(pool + group->Offset[2], Br_));
        const uint32_t alpha = static_cast<uint32_t>(ReadSymbol(pool + group->Offset[3], Br_));
        Out[pos++] = alpha << 24 | red << 16 | static_cast<uint32_t>(green) << 8 | blue;
      }
      if (++x == Width) {
        x = 0;
        ++y;
      }
    } else if (green < 280) {
      const uint32_t length = PrefixValue(green - 256, Br_);
      const int distSymbol = ReadSymbol(pool + group->Offset[4], Br_);
      const uint32_t distCode = PrefixValue(distSymbol, Br_);
      int64_t dist;
      if (distCode > 120) {
        dist = static_cast<int64_t>(distCode) - 120;
      } else {
        const int8_t* d = kDistanceMap[distCode - 1];
        dist = d[0] + static_cast<int64_t>(d[1]) * Width;
        if (dist < 1) dist = 1;
      }
      if (Br_.Eos()) return false;
      if (static_cast<uint64_t>(dist) > pos || length > total - pos) return false;
      const uint32_t* from = Out + pos - static_cast<size_t>(dist);
      uint32_t* to = Out + pos;
      if (static_cast<uint64_t>(dist) >= length) {
        std::memcpy(to, from, static_cast<size_t>(length) * sizeof(uint32_t));
      } else if (dist == 1) {
        std::fill_n(to, length, *from);
      } else {
        for (uint32_t i = 0; i < length; ++i) to[i] = from[i];  // overlapping copies repeat the pattern
      }
      pos += length;
      x += static_cast<int32_t>(length % static_cast<uint32_t>(Width));
      y += static_cast<int32_t>(length / static_cast<uint32_t>(Width));
      if (x >= Width) {
        x -= Width;
        ++y;
      }
      lookUp = true;
    } else {
      const size_t index = static_cast<size_t>(green - 280);
      if (index >= cacheSize) return false;
      insertCache(pos);
      Out[pos++] = Meta.Cache[index];
      if (++x == Width) {
        x = 0;
        ++y;
      }
    }
    if (cacheBits) insertCache(pos);
    if (y > rowsReported) {
      OnRows(rowsReported, y);
      rowsReported = y;
    }
  }
  return !Br_.Eos();
}

bool TVP8LDecoder::ReadHeader(int32_t Width, int32_t Height, bool Main, TVP8LMeta& Meta) {
  if (Br_.Read(1)) {
    Meta.CacheBits = static_cast<int>(Br_.Read(4));
    if (Meta.CacheBits < 1 || Meta.CacheBits > 11) return false;
    Meta.Cache.assign(size_t{1} << Meta.CacheBits, 0);
  }
  if (!ReadPrefixCodes(Width, Height, Main, Meta)) return false;
  if (Br_.Eos() || static_cast<int64_t>(Width) * Height > kLumoraMaxPixels) return false;
  return true;
}

bool TVP8LDecoder::DecodeImageStream(int32_t Width, int32_t Height, std::vector<uint32_t>& Out) {
  TVP8LMeta meta;
  if (!ReadHeader(Width, Height, false, meta)) return false;
  Out.resize(static_cast<size_t>(Width) * static_cast<size_t>(Height));
  return DecodePixels(meta, Width, Height, Out.data(), [](int32_t, int32_t) {});
}

inline uint32_t AddPixels(uint32_t A, uint32_t B) {
  return (((A & 0xFF00FF00u) + (B & 0xFF00FF00u)) & 0xFF00FF00u) |
         (((A & 0x00FF00FFu) + (B & 0x00FF00FFu)) & 0x00FF00FFu);
}

inline uint32_t Average(uint32_t A, uint32_t B) { return (((A ^ B) & 0xFEFEFEFEu) >> 1) + (A & B); }

uint32_t SelectPredictor(uint32_t L, uint32_t T, uint32_t TL) {
  int pl = 0, pt = 0;
  for (int s = 0; s < 32; s += 8) {
    const int l = (L >> s) & 0xFF, t2 = (T >> s) & 0xFF, tl = (TL >> s) & 0xFF;
    pl += std::abs(t2 - tl);
    pt += std::abs(l - tl);
  }
  return pl < pt ? L : T;
}

#if defined(__SSE2__)
// Four channels at once in 16-bit lanes; the saturating pack clamps to 0..255.
inline __m128i Widen(uint32_t V) {
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(V)), _mm_setzero_si128());
}
inline uint32_t Narrow(__m128i V) { return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(V, V))); }

inline uint32_t ClampAddSubtractFull(uint32_t A, uint32_t B, uint32_t C) {
  return Narrow(_mm_sub_epi16(_mm_add_epi16(Widen(A), Widen(B)), Widen(C)));
}

inline uint32_t ClampAddSubtractHalf(uint32_t A, uint32_t B) {
  const __m128i a = Widen(A);
  // (a - b) / 2 rounds toward zero, as the integer division does.
  const __m128i d = _mm_sub_epi16(a, Widen(B));
  const __m128i half = _mm_srai_epi16(_mm_add_epi16(d, _mm_srli_epi16(d, 15)), 1);
  return Narrow(_mm_add_epi16(a, half));
}
#else
inline uint32_t Clamp255(int V) { return static_cast<uint32_t>(V < 0 ? 0 : V > 255 ? 255 : V); }

uint32_t ClampAddSubtractFull(uint32_t A, uint32_t B, uint32_t C) {
  uint32_t r = 0;
  for (int s = 0; s < 32; s += 8)
    r |= Clamp255(static_cast<int>((A >> s) & 0xFF) + static_cast<int>((B >> s) & 0xFF) -
                  static_cast<int>((C >> s) & 0xFF))
         << s;
  return r;
}

uint32_t ClampAddSubtractHalf(uint32_t A, uint32_t B) {
  uint32_t r = 0;
  for (int s = 0; s < 32; s += 8) {
    const int a = (A >> s) & 0xFF, b = (B >> s) & 0xFF;
    r |= Clamp255(a + (a - b) / 2) << s;
  }
  return r;
}
#endif

// The inverse predictor on row Y (Width pixels, in place); Up is the row above as it left this transform.
// The row is taken a tile at a time, every tile with one mode, so the mode is chosen once per tile.
template <int Mode>
void PredictRun(uint32_t* Row, const uint32_t* Up, int32_t X0, int32_t X1, int32_t Width) {
  for (int32_t x = X0; x < X1; ++x) {
    const uint32_t L = Row[x - 1];
    uint32_t pred;
    if constexpr (Mode == 1) {
      pred = L;
    } else if constexpr (Mode == 2) {
      pred = Up[x];
    } else if constexpr (Mode == 4) {
      pred = Up[x - 1];
    } else if constexpr (Mode == 6) {
      pred = Average(L, Up[x - 1]);
    } else if constexpr (Mode == 7) {
      pred = Average(L, Up[x]);
    } else if constexpr (Mode == 8) {
      pred = Average(Up[x - 1], Up[x]);
    } else if constexpr (Mode == 11) {
      pred = SelectPredictor(L, Up[x], Up[x - 1]);
    } else if constexpr (Mode == 12) {
      pred = ClampAddSubtractFull(L, Up[x], Up[x - 1]);
    } else if constexpr (Mode == 13) {
      pred = ClampAddSubtractHalf(Average(L, Up[x]), Up[x - 1]);
    } else {
      // The modes that read the top-right pixel: that of the last pixel is this row's first.
      const uint32_t TR = x + 1 < Width ? Up[x + 1] : Row[0];
      if constexpr (Mode == 3) {
        pred = TR;
      } else if constexpr (Mode == 5) {
        pred = Average(Average(L, TR), Up[x]);
      } else if constexpr (Mode == 9) {
        pred = Average(Up[x], TR);
      } else {
        static_assert(Mode == 10);
        pred = Average(Average(L, Up[x - 1]), Average(Up[x], TR));
      }
    }
    Row[x] = AddPixels(Row[x], pred);
  }
}

void InversePredictor(const TTransform& T, int32_t Y, uint32_t* Row, const uint32_t* Up) {
  const int32_t w = T.Width;
  if (Y == 0) {
    Row[0] = AddPixels(Row[0], 0xFF000000u);
    for (int32_t x = 1; x < w; ++x) Row[x] = AddPixels(Row[x], Row[x - 1]);
    return;
  }
  Row[0] = AddPixels(Row[0], Up[0]);
  const int32_t tw = DivRoundUp(w, T.Bits);
  const uint32_t* modes = &T.Data[static_cast<size_t>(Y >> T.Bits) * static_cast<size_t>(tw)];
  for (int32_t x0 = 1; x0 < w;) {
    const int32_t x1 = std::min(w, ((x0 >> T.Bits) + 1) << T.Bits);
    switch ((modes[x0 >> T.Bits] >> 8) & 15) {
      case 1:
        PredictRun<1>(Row, Up, x0, x1, w);
        break;
      case 2:
        PredictRun<2>(Row, Up, x0, x1, w);
        break;
      case 3:
        PredictRun<3>(Row, Up, x0, x1, w);
        break;
      case 4:
        PredictRun<4>(Row, Up, x0, x1, w);
        break;
      case 5:
        PredictRun<5>(Row, Up, x0, x1, w);
        break;
      case 6:
        PredictRun<6>(Row, Up, x0, x1, w);
        break;
      case 7:
        PredictRun<7>(Row, Up, x0, x1, w);
        break;
      case 8:
        PredictRun<8>(Row, Up, x0, x1, w);
        break;
      case 9:
        PredictRun<9>(Row, Up, x0, x1, w);
        break;
      case 10:
        PredictRun<10>(Row, Up, x0, x1, w);
        break;
      case 11:
        PredictRun<11>(Row, Up, x0, x1, w);
        break;
      case 12:
        PredictRun<12>(Row, Up, x0, x1, w);
        break;
      case 13:
        PredictRun<13>(Row, Up, x0, x1, w);
        break;
      default:  // 0, 14 and 15: opaque black
        for (int32_t x = x0; x < x1; ++x) Row[x] = AddPixels(Row[x], 0xFF000000u);
        break;
    }
    x0 = x1;
  }
}

// Pixels X0..X1 of Row with one tile's multipliers.
void CrossColourRun(uint32_t* Row, int32_t X0, int32_t X1, uint32_t E) {
  const int8_t g2r = static_cast<int8_t>(E & 0xFF), g2b = static_cast<int8_t>((E >> 8) & 0xFF),
               r2b = static_cast<int8_t>((E >> 16) & 0xFF);
  int32_t x = X0;
#if defined(__SSE2__)
  // Four pixels at a time; the signed byte products fit 16 bits, taken back with their sign before >> 5.
  const __m128i mg2r = _mm_set1_epi32(g2r), mg2b = _mm_set1_epi32(g2b), mr2b = _mm_set1_epi32(r2b);
  const __m128i byteMask = _mm_set1_epi32(0xFF), keep = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
  const auto product5 = [](__m128i A, __m128i B) {
    return _mm_srai_epi32(_mm_slli_epi32(_mm_mullo_epi16(A, B), 16), 21);
  };
  for (; x + 4 <= X1; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + x));
    const __m128i green = _mm_srai_epi32(_mm_slli_epi32(v, 16), 24);
    const __m128i red = _mm_and_si128(_mm_add_epi32(_mm_srli_epi32(v, 16), product5(mg2r, green)), byteMask);
    const __m128i redSigned = _mm_srai_epi32(_mm_slli_epi32(red, 24), 24);
    const __m128i blue =
        _mm_and_si128(_mm_add_epi32(_mm_add_epi32(_mm_and_si128(v, byteMask), product5(mg2b, green)),
                                    product5(mr2b, redSigned)),
                      byteMask);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Row + x),
                     _mm_or_si128(_mm_or_si128(_mm_and_si128(v, keep), _mm_slli_epi32(red, 16)), blue));
  }
#endif
  for (; x < X1; ++x) {
    const uint32_t argb = Row[x];
    const int8_t green = static_cast<int8_t>((argb >> 8) & 0xFF);
    int red = (argb >> 16) & 0xFF, blue = argb & 0xFF;
    red = (red + ((g2r * green) >> 5)) & 0xFF;
    blue = (blue + ((g2b * green) >> 5)) & 0xFF;
    blue = (blue + ((r2b * static_cast<int8_t>(red)) >> 5)) & 0xFF;
    Row[x] = (argb & 0xFF00FF00u) | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(blue);
  }
}

void InverseCrossColour(const TTransform& T, int32_t Y, uint32_t* Row) {
  const int32_t w = T.Width;
  const int32_t tw = DivRoundUp(w, T.Bits);
  const uint32_t* m = &T.Data[static_cast<size_t>(Y >> T.Bits) * static_cast<size_t>(tw)];
  for (int32_t x0 = 0; x0 < w;) {
    const int32_t x1 = std::min(w, ((x0 >> T.Bits) + 1) << T.Bits);
    CrossColourRun(Row, x0, x1, m[x0 >> T.Bits]);
    x0 = x1;
  }
}

void AddGreen(int32_t Width, uint32_t* Row) {
  int32_t x = 0;
#if defined(__SSE2__)
  const __m128i byteMask = _mm_set1_epi32(0xFF), rb = _mm_set1_epi32(0x00FF00FF);
  for (; x + 4 <= Width; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + x));
    const __m128i g = _mm_and_si128(_mm_srli_epi32(v, 8), byteMask);
    const __m128i sum =
        _mm_and_si128(_mm_add_epi32(_mm_and_si128(v, rb), _mm_or_si128(g, _mm_slli_epi32(g, 16))), rb);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Row + x), _mm_or_si128(_mm_andnot_si128(rb, v), sum));
  }
#endif
  for (; x < Width; ++x) {
    const uint32_t v = Row[x];
    const uint32_t g = (v >> 8) & 0xFF;
    Row[x] = (v & 0xFF00FF00u) | (((v & 0x00FF00FFu) + (g << 16 | g)) & 0x00FF00FFu);
  }
}

// Packed indexes (Bits per pixel packing) of row In to colours in Out (T.Width pixels).
void InverseColourIndexing(const TTransform& T, const uint32_t* In, uint32_t* Out) {
  const int32_t w = T.Width;
  const int bitsPer = 8 >> T.Bits;
  const uint32_t mask = (1u << bitsPer) - 1;
  const int perPixel = 1 << T.Bits;
  const size_t colours = T.Data.size();
  for (int32_t x = 0; x < w; ++x) {
    const uint32_t g = (In[x >> T.Bits] >> 8) & 0xFF;
    const uint32_t index = (g >> ((x & (perPixel - 1)) * bitsPer)) & mask;
    Out[x] = index < colours ? T.Data[index] : 0;
  }
}

void TVP8LDecoder::TransformRow(const uint32_t* Coded, int32_t Y, uint32_t* Out) {
  // The coded row is copied (backward references still read it), then goes through the transforms, last
  // read first; colour indexing widens it into the other work row.
  const TTransform& last = Transforms_.back();
  const int32_t codedWidth = last.Type == 3 ? DivRoundUp(last.Width, last.Bits) : last.Width;
  uint32_t* cur = RowA_.data();
  uint32_t* spare = RowB_.data();
  std::memcpy(cur, Coded, static_cast<size_t>(codedWidth) * sizeof(uint32_t));
  for (size_t i = Transforms_.size(); i-- > 0;) {
    const TTransform& t = Transforms_[i];
    switch (t.Type) {
      case 0:
        InversePredictor(t, Y, cur, Above_[i].data());
        std::memcpy(Above_[i].data(), cur, static_cast<size_t>(t.Width) * sizeof(uint32_t));
        break;
      case 1:
        InverseCrossColour(t, Y, cur);
        break;
      case 2:
        AddGreen(t.Width, cur);
        break;
      case 3:
        InverseColourIndexing(t, cur, spare);
        std::swap(cur, spare);
        break;
    }
  }
  std::memcpy(Out, cur, static_cast<size_t>(Transforms_.front().Width) * sizeof(uint32_t));
}

bool TVP8LDecoder::DecodeMainImage(int32_t Width, int32_t Height, TVP8LRowSink& Sink) {
  int32_t codedWidth = Width;
  while (Br_.Read(1)) {
    if (!ReadTransform(codedWidth, Height)) return false;
  }
  TVP8LMeta meta;
  if (!ReadHeader(codedWidth, Height, true, meta)) return false;
  const size_t total = static_cast<size_t>(codedWidth) * static_cast<size_t>(Height);
  // Not zero-filled: every pixel is written before anything reads it.
  const std::unique_ptr<uint32_t[]> coded(new uint32_t[total]);
  Above_.resize(Transforms_.size());
  for (size_t i = 0; i < Transforms_.size(); ++i)
    if (Transforms_[i].Type == 0) Above_[i].assign(static_cast<size_t>(Transforms_[i].Width), 0);
  RowA_.resize(static_cast<size_t>(Width));
  RowB_.resize(static_cast<size_t>(Width));
  // Finished rows are gathered in a band of a few rows for the sink.
  constexpr int32_t kBand = 16;
  std::vector<uint32_t> band;
  if (!Transforms_.empty()) band.resize(static_cast<size_t>(kBand) * static_cast<size_t>(Width));
  int32_t bandStart = 0, bandRows = 0;
  const auto onRows = [&](int32_t From, int32_t To) {
    if (Transforms_.empty()) {
      Sink.Rows(coded.get() + static_cast<size_t>(From) * static_cast<size_t>(Width), From, To - From, Width);
      return;
    }
    for (int32_t y = From; y < To; ++y) {
      TransformRow(coded.get() + static_cast<size_t>(y) * static_cast<size_t>(codedWidth), y,
                   band.data() + static_cast<size_t>(bandRows) * static_cast<size_t>(Width));
      if (++bandRows == kBand) {
        Sink.Rows(band.data(), bandStart, bandRows, Width);
        bandStart = y + 1;
        bandRows = 0;
      }
    }
  };
  if (!DecodePixels(meta, codedWidth, Height, coded.get(), onRows)) return false;
  if (bandRows > 0) Sink.Rows(band.data(), bandStart, bandRows, Width);
  return true;
}

// The rows as bytes: red, green, blue, alpha (Order 0), blue, green, red, alpha (1), or green only (2).
class TByteSink : public TVP8LRowSink {
 public:
  TByteSink(uint8_t* Out, int Order) : Out_(Out), Order_(Order) {}
  void Rows(const uint32_t* Argb, int32_t Y, int32_t Count, int32_t Width) override {
    const size_t n = static_cast<size_t>(Count) * static_cast<size_t>(Width);
    const size_t first = static_cast<size_t>(Y) * static_cast<size_t>(Width);
    if (Order_ == 2) {
      uint8_t* o = Out_ + first;
      for (size_t i = 0; i < n; ++i) o[i] = static_cast<uint8_t>(Argb[i] >> 8);
      return;
    }
    uint8_t* o = Out_ + 4 * first;
    if (Order_ == 1 && std::endian::native == std::endian::little) {
      std::memcpy(o, Argb, 4 * n);  // an ARGB word in memory is blue, green, red, alpha
      return;
    }
    const int r = Order_ == 0 ? 0 : 2, b = 2 - r;
    for (size_t i = 0; i < n; ++i, o += 4) {
      const uint32_t v = Argb[i];
      o[r] = static_cast<uint8_t>(v >> 16);
      o[1] = static_cast<uint8_t>(v >> 8);
      o[b] = static_cast<uint8_t>(v);
      o[3] = static_cast<uint8_t>(v >> 24);
    }
  }

 private:
  uint8_t* Out_;
  int Order_;
};

void UnfilterAlphaRows(int Filter, uint8_t* Rows, int32_t Width, int32_t Height) {
  for (int32_t y = 0; y < Height; ++y) {
    uint8_t* row = Rows + static_cast<size_t>(y) * static_cast<size_t>(Width);
    const uint8_t* up = y > 0 ? row - Width : nullptr;
    row[0] = static_cast<uint8_t>(row[0] + (up ? up[0] : 0));
    if (!up || Filter == 1) {
      for (int32_t x = 1; x < Width; ++x) row[x] = static_cast<uint8_t>(row[x] + row[x - 1]);
    } else if (Filter == 2) {
      for (int32_t x = 1; x < Width; ++x) row[x] = static_cast<uint8_t>(row[x] + up[x]);
    } else {
      for (int32_t x = 1; x < Width; ++x) {
        const int g = row[x - 1] + up[x] - up[x - 1];
        row[x] = static_cast<uint8_t>(row[x] + (g < 0 ? 0 : g > 255 ? 255 : g));
      }
    }
  }
}

TBytes DecodeVP8LAlphaStream(const uint8_t* Data, size_t Length, int32_t Width, int32_t Height) {
  if (Length < 2 || Width < 1 || Height < 1) return {};
  if (static_cast<int64_t>(Width) * Height > kLumoraMaxPixels) return {};
  TVP8LDecoder d(Data + 1, Length - 1);
  TBytes out(static_cast<size_t>(Width) * static_cast<size_t>(Height));
  TByteSink sink(out.data(), 2);
  if (!d.DecodeMainImage(Width, Height, sink)) return {};
  return out;
}

// The header's size; false for a stream that is not a version-0 lossless bitstream.
bool ReadVP8LHeader(const uint8_t* Data, size_t Length, int32_t& Width, int32_t& Height) {
  if (!Data || Length < 5 || Data[0] != 0x2F) return false;
  const uint32_t bits = static_cast<uint32_t>(Data[1]) | static_cast<uint32_t>(Data[2]) << 8 |
                        static_cast<uint32_t>(Data[3]) << 16 | static_cast<uint32_t>(Data[4]) << 24;
  Width = static_cast<int32_t>((bits & 0x3FFF) + 1);
  Height = static_cast<int32_t>(((bits >> 14) & 0x3FFF) + 1);
  return (bits >> 29) == 0;  // version
}

}  // namespace

bool DecodeVP8L(const uint8_t* Data, size_t Length, TBytes& Rgba, int32_t& Width, int32_t& Height) {
  Rgba.clear();
  if (!ReadVP8LHeader(Data, Length, Width, Height)) return false;
  try {
    TVP8LDecoder d(Data + 5, Length - 5);
    if (static_cast<int64_t>(Width) * Height > kLumoraMaxPixels) return false;
    Rgba.resize(static_cast<size_t>(Width) * static_cast<size_t>(Height) * 4);
    TByteSink sink(Rgba.data(), 0);
    if (!d.DecodeMainImage(Width, Height, sink)) {
      Rgba.clear();
      return false;
    }
    return true;
  } catch (const std::exception&) {
    Rgba.clear();
    return false;
  }
}

TLumoraPixelBlock DecodeVP8LBlock(const uint8_t* Data, size_t Length, int32_t& Width, int32_t& Height) {
  if (!ReadVP8LHeader(Data, Length, Width, Height)) return nullptr;
  try {
    if (static_cast<int64_t>(Width) * Height > kLumoraMaxPixels) return nullptr;
    const size_t bytes = static_cast<size_t>(Width) * static_cast<size_t>(Height) * 4;
    TLumoraPixelBlock block(static_cast<uint8_t*>(std::malloc(bytes)));
    if (!block) return nullptr;
    TVP8LDecoder d(Data + 5, Length - 5);
    TByteSink sink(block.get(), 1);
    if (!d.DecodeMainImage(Width, Height, sink)) return nullptr;
    return block;
  } catch (const std::exception&) {
    return nullptr;
  }
}

TBytes DecodeAlphaPlane(const uint8_t* Data, size_t Length, int32_t Width, int32_t Height) {
  if (!Data || Length == 0 || Width <= 0 || Height <= 0) return {};
  const int compression = Data[0] & 3, filter = (Data[0] >> 2) & 3;
  const uint64_t count = static_cast<uint64_t>(Width) * static_cast<uint64_t>(Height);
  try {
    TBytes plane;
    if (compression == 1) {
      plane = DecodeVP8LAlphaStream(Data, Length, Width, Height);
      if (plane.empty()) return {};
    } else if (compression == 0) {
      if (Length - 1 < count) return {};
      plane.assign(Data + 1, Data + 1 + count);
    } else {
      return {};
    }
    if (filter != 0) UnfilterAlphaRows(filter, plane.data(), Width, Height);
    return plane;
  } catch (const std::exception&) {
    return {};
  }
}

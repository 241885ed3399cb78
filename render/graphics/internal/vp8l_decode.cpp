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
#include <cstring>
#include <vector>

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
  void Fill() {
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

int ReadSymbol(const THuffEntry* Table, TVP8LBitReader& Br) {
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

class TVP8LDecoder {
 public:
  TVP8LDecoder(const uint8_t* Data, size_t Length) : Br_(Data, Length) {}

  bool DecodeImageStream(int32_t Width, int32_t Height, bool Main, std::vector<uint32_t>& Out);
  bool Eos() const { return Br_.Eos(); }

 private:
  bool ReadTransform(int32_t& Width, int32_t Height);
  bool ReadPrefixCodes(int32_t Width, int32_t Height, bool Main, TVP8LMeta& Meta);
  bool DecodePixels(TVP8LMeta& Meta, int32_t Width, int32_t Height, std::vector<uint32_t>& Out);

  TVP8LBitReader Br_;
  std::vector<TTransform> Transforms_;
  std::vector<THuffEntry> Pool_;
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
      if (!DecodeImageStream(DivRoundUp(Width, t.Bits), DivRoundUp(Height, t.Bits), false, t.Data))
        return false;
      break;
    }
    case 2:
      break;
    case 3: {
      const int size = static_cast<int>(Br_.Read(8)) + 1;
      t.Bits = size <= 2 ? 3 : size <= 4 ? 2 : size <= 16 ? 1 : 0;
      if (!DecodeImageStream(size, 1, false, t.Data)) return false;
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
    if (!DecodeImageStream(Meta.EntropyWidth, DivRoundUp(Height, Meta.PrefixBits), false, Meta.EntropyImage))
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
  for (uint32_t g = 0; g < groups; ++g) {
    THTreeGroup group;
    const bool keep = Meta.GroupIndex[g] >= 0;
    for (int i = 0; i < 5; ++i) {
      if (!ReadVP8LPrefixCode(Br_, alphabets[i], table)) return false;
      if (!keep) continue;
      group.Offset[i] = static_cast<uint32_t>(Pool_.size());
      Pool_.insert(Pool_.end(), table.begin(), table.end());
    }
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

bool TVP8LDecoder::DecodePixels(TVP8LMeta& Meta, int32_t Width, int32_t Height, std::vector<uint32_t>& Out) {
  const size_t total = static_cast<size_t>(Width) * static_cast<size_t>(Height);
  Out.assign(total, 0);
  const int cacheBits = Meta.CacheBits;
  const size_t cacheSize = cacheBits ? size_t{1} << cacheBits : 0;
  size_t pos = 0;
  const THTreeGroup* group = nullptr;
  auto groupAt = [&](size_t P) -> const THTreeGroup* {
    if (!Meta.PrefixBits) return &Meta.Groups[0];
    const size_t x = P % static_cast<size_t>(Width), y = P / static_cast<size_t>(Width);
    const uint32_t g = Meta.EntropyImage[(y >> Meta.PrefixBits) * static_cast<size_t>(Meta.EntropyWidth) +
                                         (x >> Meta.PrefixBits)];
    return &Meta.Groups[static_cast<size_t>(Meta.GroupIndex[g])];
  };
  size_t cachedUpTo = 0;  // pixels before this are in the colour cache
  auto insertCache = [&](size_t Upto) {
    if (!cacheBits) return;
    for (; cachedUpTo < Upto; ++cachedUpTo)
      Meta.Cache[CacheIndex(Out[cachedUpTo], cacheBits)] = Out[cachedUpTo];
  };
  const THuffEntry* pool = Pool_.data();
  while (pos < total) {
    if (Br_.Eos()) return false;
    group = groupAt(pos);
    const int green = ReadSymbol(pool + group->Offset[0], Br_);
    if (green < 256) {
      const uint32_t red = static_cast<uint32_t>(ReadSymbol(pool + group->Offset[1], Br_));
      const uint32_t blue = static_cast<uint32_t>(ReadSymbol(pool + group->Offset[2], Br_));
      const uint32_t alpha = static_cast<uint32_t>(ReadSymbol(pool + group->Offset[3], Br_));
      Out[pos++] = alpha << 24 | red << 16 | static_cast<uint32_t>(green) << 8 | blue;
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
      for (uint32_t i = 0; i < length; ++i, ++pos) Out[pos] = Out[pos - static_cast<size_t>(dist)];
    } else {
      const size_t index = static_cast<size_t>(green - 280);
      if (index >= cacheSize) return false;
      insertCache(pos);
      Out[pos++] = Meta.Cache[index];
    }
    insertCache(pos);
  }
  return !Br_.Eos();
}

bool TVP8LDecoder::DecodeImageStream(int32_t Width, int32_t Height, bool Main, std::vector<uint32_t>& Out) {
  int32_t codedWidth = Width;
  if (Main) {
    while (Br_.Read(1)) {
      if (!ReadTransform(codedWidth, Height)) return false;
    }
  }
  TVP8LMeta meta;
  if (Br_.Read(1)) {
    meta.CacheBits = static_cast<int>(Br_.Read(4));
    if (meta.CacheBits < 1 || meta.CacheBits > 11) return false;
    meta.Cache.assign(size_t{1} << meta.CacheBits, 0);
  }
  if (!ReadPrefixCodes(codedWidth, Height, Main, meta)) return false;
  if (Br_.Eos() || static_cast<int64_t>(codedWidth) * Height > kLumoraMaxPixels) return false;
  if (!DecodePixels(meta, codedWidth, Height, Out)) return false;
  if (!Main) return true;
  // Undo the transforms, last read first.
  for (auto it = Transforms_.rbegin(); it != Transforms_.rend(); ++it) {
    const TTransform& t = *it;
    const int32_t w = t.Width, h = t.Height;
    switch (t.Type) {
      case 0: {  // predictor
        const int32_t tw = DivRoundUp(w, t.Bits);
        auto add = [](uint32_t A, uint32_t B) {
          return (((A & 0xFF00FF00u) + (B & 0xFF00FF00u)) & 0xFF00FF00u) |
                 (((A & 0x00FF00FFu) + (B & 0x00FF00FFu)) & 0x00FF00FFu);
        };
        auto avg = [](uint32_t A, uint32_t B) { return (((A ^ B) & 0xFEFEFEFEu) >> 1) + (A & B); };
        auto clamp = [](int V) { return static_cast<uint32_t>(V < 0 ? 0 : V > 255 ? 255 : V); };
        auto select = [](uint32_t L, uint32_t T, uint32_t TL) {
          int pl = 0, pt = 0;
          for (int s = 0; s < 32; s += 8) {
            const int l = (L >> s) & 0xFF, t2 = (T >> s) & 0xFF, tl = (TL >> s) & 0xFF;
            pl += std::abs(t2 - tl);
            pt += std::abs(l - tl);
          }
          return pl < pt ? L : T;
        };
        auto full = [&](uint32_t A, uint32_t B, uint32_t C) {
          uint32_t r = 0;
          for (int s = 0; s < 32; s += 8)
            r |= clamp(static_cast<int>((A >> s) & 0xFF) + static_cast<int>((B >> s) & 0xFF) -
                       static_cast<int>((C >> s) & 0xFF))
                 << s;
          return r;
        };
        auto half = [&](uint32_t A, uint32_t B) {
          uint32_t r = 0;
          for (int s = 0; s < 32; s += 8) {
            const int a = (A >> s) & 0xFF, b = (B >> s) & 0xFF;
            r |= clamp(a + (a - b) / 2) << s;
          }
          return r;
        };
        uint32_t* p = Out.data();
        p[0] = add(p[0], 0xFF000000u);
        for (int32_t x = 1; x < w; ++x) p[x] = add(p[x], p[x - 1]);
        for (int32_t y = 1; y < h; ++y) {
          uint32_t* row = p + static_cast<size_t>(y) * static_cast<size_t>(w);
          const uint32_t* up = row - w;
          row[0] = add(row[0], up[0]);
          const uint32_t* modes = &t.Data[static_cast<size_t>(y >> t.Bits) * static_cast<size_t>(tw)];
          for (int32_t x = 1; x < w; ++x) {
            const uint32_t L = row[x - 1], T = up[x], TL = up[x - 1],
                           TR = up[x + 1];  // x + 1 = w: this row's first
            uint32_t pred;
            switch ((modes[x >> t.Bits] >> 8) & 15) {
              case 1:
                pred = L;
                break;
              case 2:
                pred = T;
                break;
              case 3:
                pred = TR;
                break;
              case 4:
                pred = TL;
                break;
              case 5:
                pred = avg(avg(L, TR), T);
                break;
              case 6:
                pred = avg(L, TL);
                break;
              case 7:
                pred = avg(L, T);
                break;
              case 8:
                pred = avg(TL, T);
                break;
              case 9:
                pred = avg(T, TR);
                break;
              case 10:
                pred = avg(avg(L, TL), avg(T, TR));
                break;
              case 11:
                pred = select(L, T, TL);
                break;
              case 12:
                pred = full(L, T, TL);
                break;
              case 13:
                pred = half(avg(L, T), TL);
                break;
              default:
                pred = 0xFF000000u;
                break;  // 0, 14 and 15: opaque black
            }
            row[x] = add(row[x], pred);
          }
        }
        break;
      }
      case 1: {  // cross colour
        const int32_t tw = DivRoundUp(w, t.Bits);
        for (int32_t y = 0; y < h; ++y) {
          uint32_t* row = Out.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
          const uint32_t* m = &t.Data[static_cast<size_t>(y >> t.Bits) * static_cast<size_t>(tw)];
          for (int32_t x = 0; x < w; ++x) {
            const uint32_t e = m[x >> t.Bits];
            const int8_t g2r = static_cast<int8_t>(e & 0xFF), g2b = static_cast<int8_t>((e >> 8) & 0xFF),
                         r2b = static_cast<int8_t>((e >> 16) & 0xFF);
            const uint32_t argb = row[x];
            const int8_t green = static_cast<int8_t>((argb >> 8) & 0xFF);
            int red = (argb >> 16) & 0xFF, blue = argb & 0xFF;
            red = (red + ((g2r * green) >> 5)) & 0xFF;
            blue = (blue + ((g2b * green) >> 5)) & 0xFF;
            blue = (blue + ((r2b * static_cast<int8_t>(red)) >> 5)) & 0xFF;
            row[x] = (argb & 0xFF00FF00u) | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(blue);
          }
        }
        break;
      }
      case 2:  // subtract green
        for (uint32_t& v : Out) {
          const uint32_t g = (v >> 8) & 0xFF;
          const uint32_t rb = ((v & 0x00FF00FFu) + (g << 16 | g)) & 0x00FF00FFu;
          v = (v & 0xFF00FF00u) | rb;
        }
        break;
      case 3: {  // colour indexing
        std::vector<uint32_t> full(static_cast<size_t>(w) * static_cast<size_t>(h));
        const int32_t cw = DivRoundUp(w, t.Bits);
        const int bitsPer = 8 >> t.Bits;
        const uint32_t mask = (1u << bitsPer) - 1;
        const int perPixel = 1 << t.Bits;
        for (int32_t y = 0; y < h; ++y) {
          const uint32_t* src = Out.data() + static_cast<size_t>(y) * static_cast<size_t>(cw);
          uint32_t* dst = full.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
          for (int32_t x = 0; x < w; ++x) {
            const uint32_t g = (src[x >> t.Bits] >> 8) & 0xFF;
            const uint32_t index = (g >> ((x & (perPixel - 1)) * bitsPer)) & mask;
            dst[x] = index < t.Data.size() ? t.Data[index] : 0;
          }
        }
        Out.swap(full);
        break;
      }
    }
  }
  return true;
}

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
  std::vector<uint32_t> argb;
  if (!d.DecodeImageStream(Width, Height, true, argb)) return {};
  TBytes out(argb.size());
  for (size_t i = 0; i < argb.size(); ++i) out[i] = static_cast<uint8_t>(argb[i] >> 8);
  return out;
}

}  // namespace

bool DecodeVP8L(const uint8_t* Data, size_t Length, TBytes& Rgba, int32_t& Width, int32_t& Height) {
  Rgba.clear();
  if (!Data || Length < 5 || Data[0] != 0x2F) return false;
  const uint32_t bits = static_cast<uint32_t>(Data[1]) | static_cast<uint32_t>(Data[2]) << 8 |
                        static_cast<uint32_t>(Data[3]) << 16 | static_cast<uint32_t>(Data[4]) << 24;
  Width = static_cast<int32_t>((bits & 0x3FFF) + 1);
  Height = static_cast<int32_t>(((bits >> 14) & 0x3FFF) + 1);
  if ((bits >> 29) != 0) return false;  // version
  try {
    TVP8LDecoder d(Data + 5, Length - 5);
    std::vector<uint32_t> argb;
    if (!d.DecodeImageStream(Width, Height, true, argb)) return false;
    Rgba.resize(argb.size() * 4);
    for (size_t i = 0; i < argb.size(); ++i) {
      const uint32_t v = argb[i];
      Rgba[i * 4] = static_cast<uint8_t>(v >> 16);
      Rgba[i * 4 + 1] = static_cast<uint8_t>(v >> 8);
      Rgba[i * 4 + 2] = static_cast<uint8_t>(v);
      Rgba[i * 4 + 3] = static_cast<uint8_t>(v >> 24);
    }
    return true;
  } catch (const std::exception&) {
    Rgba.clear();
    return false;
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

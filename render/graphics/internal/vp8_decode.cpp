// Lossy WebP bitstreams ("VP8 "): one VP8 key frame into blue, green, red, alpha pixels.
//
// The frame is decoded in three passes over whole planes: every macroblock is predicted and reconstructed
// into the luma and chroma planes (intra prediction sees unfiltered samples), then the loop filter runs
// over the whole frame, then the 4:2:0 planes are turned into pixels with bilinear ("fancy") chroma
// upsampling. Every buffer belongs to one call.
#include "render/graphics/internal/vp8_tables.h"
#include "render/graphics/types.h"
#include "render/graphics/webp_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

using namespace vp8;

// ---- Boolean entropy decoder ----
//
// Value holds the bits read so far; its top 8 bits above Bits_ are the decoding window, compared with the
// split. Bytes are loaded only when a decision needs them, so "needed a byte beyond the end" means that a
// decision really depended on data the partition does not have; such bytes read as zeros.
class TBoolDecoder {
 public:
  void Init(const uint8_t* Data, size_t Length) {
    Pos_ = Data;
    End_ = Data + Length;
    Value_ = 0;
    Bits_ = -8;
    Range_ = 255;
    Beyond_ = 0;
  }

  int Bit(int Prob) {
    if (Bits_ < 0) Load();
    const uint32_t split = 1 + (((Range_ - 1) * static_cast<uint32_t>(Prob)) >> 8);
    const uint64_t splitValue = static_cast<uint64_t>(split) << Bits_;
    int bit;
    if (Value_ >= splitValue) {
      Range_ -= split;
      Value_ -= splitValue;
      bit = 1;
    } else {
      Range_ = split;
      bit = 0;
    }
    const int shift = __builtin_clz(Range_) - 24;
    Range_ <<= shift;
    Bits_ -= shift;
    return bit;
  }

  uint32_t Literal(int N) {
    uint32_t v = 0;
    while (N-- > 0) v = (v << 1) | static_cast<uint32_t>(Bit(128));
    return v;
  }
  // A magnitude of N bits followed by its sign bit.
  int Signed(int N) {
    const int v = static_cast<int>(Literal(N));
    return Bit(128) ? -v : v;
  }
  // An optional signed value: a flag, then the magnitude and sign when the flag is set.
  int OptionalSigned(int N) { return Bit(128) ? Signed(N) : 0; }

  // How many bytes past the end a decision has needed.
  int Beyond() const { return Beyond_; }

 private:
  void Load() {
    if (End_ - Pos_ >= 7) {
      uint64_t v = 0;
      for (int i = 0; i < 7; ++i) v = (v << 8) | Pos_[i];
      Pos_ += 7;
      Value_ = (Value_ << 56) | v;
      Bits_ += 56;
    } else if (Pos_ < End_) {
      Value_ = (Value_ << 8) | *Pos_++;
      Bits_ += 8;
    } else {
      Value_ <<= 8;
      Bits_ += 8;
      if (Beyond_ < 1000) ++Beyond_;
    }
  }

  const uint8_t* Pos_ = nullptr;
  const uint8_t* End_ = nullptr;
  uint64_t Value_ = 0;
  int Bits_ = -8;
  uint32_t Range_ = 255;
  int Beyond_ = 0;
};

// ---- Frame state ----

enum : uint8_t { kDcPred, kVPred, kHPred, kTmPred, kBPred };
enum : uint8_t { kBDc, kBTm, kBVe, kBHe, kBLd, kBRd, kBVr, kBVl, kBHd, kBHu };

struct TSegmentHeader {
  bool Enabled = false;
  bool UpdateMap = false;
  bool Absolute = false;
  int Quant[4] = {0, 0, 0, 0};
  int Filter[4] = {0, 0, 0, 0};
  uint8_t Probs[3] = {255, 255, 255};
};

struct TFilterHeader {
  bool Simple = false;
  int Level = 0;
  int Sharpness = 0;
  bool UseDeltas = false;
  int RefDelta[4] = {0, 0, 0, 0};
  int ModeDelta[4] = {0, 0, 0, 0};
};

// Dequantisation factors of one segment, [0] for the DC coefficient and [1] for the others.
struct TDequant {
  int Y1[2];
  int Y2[2];
  int Uv[2];
};

// Loop-filter values of one macroblock; Level 0 leaves it unfiltered.
struct TMbFilter {
  uint8_t Level = 0;
  uint8_t Interior = 0;
  uint8_t HevThreshold = 0;
  bool Inner = false;
};

// Token contexts of one macroblock column or row: 4 luma, 2 + 2 chroma and the second-order block.
struct TNonZero {
  uint8_t Y[4];
  uint8_t U[2];
  uint8_t V[2];
  uint8_t Y2;
};

constexpr int kBps = 32;  // stride of the macroblock work buffers

// One key frame, decoded by one call of Decode and then discarded.
//
// Decode runs ParseHeader (frame size, segment and filter headers, quantisers, token probabilities, the
// token partitions), DecodeMacroblocks (modes from the first partition, residuals from the row's token
// partition, prediction and reconstruction into Y_, U_ and V_, each macroblock's filter values), LoopFilter
// and ToPixels, and stops at the first failure with an empty result. Invariants during DecodeMacroblocks:
// the planes hold unfiltered samples; ModesTop_ and NzTop_ describe the bottom edge of the macroblock row
// above, NzLeft_ the right edge of the macroblock to the left (both reset at the start of each row).
class TVP8Decoder {
 public:
  // The pixels in a block from Alloc(bytes) (nullptr when it fails), or nullptr on any failure.
  template <typename TAlloc>
  uint8_t* Decode(const uint8_t* Data, size_t Length, int32_t& Width, int32_t& Height, TAlloc Alloc);

 private:
  bool ParseHeader(const uint8_t* Data, size_t Length, int32_t& Width, int32_t& Height);
  void ComputeDequant();
  bool DecodeMacroblocks();
  void ParseModes(uint8_t* ModesAbove, uint8_t* ModesLeft);
  bool ParseResiduals(TBoolDecoder& Br, int MbX, int Segment);
  void Reconstruct(int MbX, int MbY, bool HasResidual);
  void LoopFilter();
  void ToPixels(uint8_t* Out) const;

  int Width_ = 0, Height_ = 0, MbW_ = 0, MbH_ = 0;
  TBoolDecoder First_;
  TBoolDecoder Parts_[8];
  int PartCount_ = 1;
  TSegmentHeader Segment_;
  TFilterHeader Filter_;
  int FilterType_ = 0;  // 0 none, 1 simple, 2 normal
  int BaseQ_ = 0, DqY1Dc_ = 0, DqY2Dc_ = 0, DqY2Ac_ = 0, DqUvDc_ = 0, DqUvAc_ = 0;
  TDequant Dequant_[4];
  TCoeffProbs Probs_;
  const uint8_t (*BandProbs_[kBlockTypes][17])[kTokenProbs];
  bool UseSkip_ = false;
  int SkipProb_ = 0;

  // Planes with a whole number of macroblocks.
  std::vector<uint8_t> Y_, U_, V_;
  size_t YStride_ = 0, UvStride_ = 0;
  std::vector<TMbFilter> MbFilter_;
  // Per macroblock column: the sub-block modes along its bottom and the token contexts above.
  std::vector<uint8_t> ModesTop_;
  std::vector<TNonZero> NzTop_;
  TNonZero NzLeft_{};

  // The macroblock being decoded.
  uint8_t YMode_ = 0, UvMode_ = 0;
  uint8_t BModes_[16] = {};
  int16_t Coeffs_[25 * 16] = {};
  uint8_t NzIndex_[25] = {};  // per block: position past its last token
};

bool TVP8Decoder::ParseHeader(const uint8_t* Data, size_t Length, int32_t& Width, int32_t& Height) {
  if (Length < 10) return false;
  const uint32_t tag = static_cast<uint32_t>(Data[0] | Data[1] << 8 | Data[2] << 16);
  if (tag & 1) return false;  // inter frames are not images
  const size_t firstSize = tag >> 5;
  if (Data[3] != 0x9D || Data[4] != 0x01 || Data[5] != 0x2A) return false;
  Width_ = (Data[6] | Data[7] << 8) & 0x3FFF;
  Height_ = (Data[8] | Data[9] << 8) & 0x3FFF;
  Width = Width_;
  Height = Height_;
  if (firstSize > Length - 10) return false;
  const uint8_t* part = Data + 10;
  First_.Init(part, firstSize);
  TBoolDecoder& br = First_;

  if (br.Bit(128)) return false;  // colour space: only YUV exists
  br.Bit(128);                    // clamping type: results are always clamped

  Segment_.Enabled = br.Bit(128);
  if (Segment_.Enabled) {
    Segment_.UpdateMap = br.Bit(128);
    if (br.Bit(128)) {  // segment values follow
      Segment_.Absolute = br.Bit(128);
      for (int& q : Segment_.Quant) q = br.OptionalSigned(7);
      for (int& f : Segment_.Filter) f = br.OptionalSigned(6);
    }
    if (Segment_.UpdateMap)
      for (uint8_t& p : Segment_.Probs) p = br.Bit(128) ? static_cast<uint8_t>(br.Literal(8)) : 255;
  }

  Filter_.Simple = br.Bit(128);
  Filter_.Level = static_cast<int>(br.Literal(6));
  Filter_.Sharpness = static_cast<int>(br.Literal(3));
  Filter_.UseDeltas = br.Bit(128);
  if (Filter_.UseDeltas && br.Bit(128)) {  // deltas are updated
    for (int& d : Filter_.RefDelta)
      if (br.Bit(128)) d = br.Signed(6);
    for (int& d : Filter_.ModeDelta)
      if (br.Bit(128)) d = br.Signed(6);
  }
  FilterType_ = Filter_.Level == 0 ? 0 : Filter_.Simple ? 1 : 2;

  PartCount_ = 1 << br.Literal(2);

  BaseQ_ = static_cast<int>(br.Literal(7));
  DqY1Dc_ = br.OptionalSigned(4);
  DqY2Dc_ = br.OptionalSigned(4);
  DqY2Ac_ = br.OptionalSigned(4);
  DqUvDc_ = br.OptionalSigned(4);
  DqUvAc_ = br.OptionalSigned(4);

  br.Bit(128);  // refresh entropy probabilities: meaningless for a single frame

  std::memcpy(Probs_, kDefaultCoeffProbs, sizeof(Probs_));
  for (int t = 0; t < kBlockTypes; ++t)
    for (int b = 0; b < kBands; ++b)
      for (int c = 0; c < kContexts; ++c)
        for (int p = 0; p < kTokenProbs; ++p)
          if (br.Bit(kCoeffUpdateProbs[t][b][c][p])) Probs_[t][b][c][p] = static_cast<uint8_t>(br.Literal(8));
  for (int t = 0; t < kBlockTypes; ++t)
    for (int i = 0; i < 17; ++i) BandProbs_[t][i] = Probs_[t][kBands16[i]];

  UseSkip_ = br.Bit(128);
  SkipProb_ = UseSkip_ ? static_cast<int>(br.Literal(8)) : 0;

  // Token partitions: the sizes of all but the last follow the first partition.
  const uint8_t* table = part + firstSize;
  const size_t afterFirst = Length - 10 - firstSize;
  const size_t tableSize = 3 * static_cast<size_t>(PartCount_ - 1);
  if (tableSize > afterFirst) return false;
  const uint8_t* p = table + tableSize;
  size_t left = afterFirst - tableSize;
  for (int i = 0; i < PartCount_; ++i) {
    size_t size = left;
    if (i < PartCount_ - 1) {
      const uint8_t* s = table + 3 * i;
      size = std::min<size_t>(left, static_cast<size_t>(s[0] | s[1] << 8 | s[2] << 16));
    }
    Parts_[i].Init(p, size);
    p += size;
    left -= size;
  }

  if (Width_ == 0 || Height_ == 0 || First_.Beyond() > 0) return false;
  if (static_cast<int64_t>(Width_) * Height_ > kLumoraMaxPixels) return false;
  MbW_ = (Width_ + 15) / 16;
  MbH_ = (Height_ + 15) / 16;
  ComputeDequant();
  return true;
}

void TVP8Decoder::ComputeDequant() {
  auto clampQ = [](int Q) { return std::clamp(Q, 0, 127); };
  for (int s = 0; s < 4; ++s) {
    int q = BaseQ_;
    if (Segment_.Enabled) q = Segment_.Absolute ? Segment_.Quant[s] : q + Segment_.Quant[s];
    q = clampQ(q);
    TDequant& d = Dequant_[s];
    d.Y1[0] = kDcTable[clampQ(q + DqY1Dc_)];
    d.Y1[1] = kAcTable[q];
    d.Y2[0] = kDcTable[clampQ(q + DqY2Dc_)] * 2;
    d.Y2[1] = std::max(kAcTable[clampQ(q + DqY2Ac_)] * 155 / 100, 8);
    d.Uv[0] = kDcTable[std::min(clampQ(q + DqUvDc_), 117)];
    d.Uv[1] = kAcTable[clampQ(q + DqUvAc_)];
  }
}

// ---- Tokens ----

const uint8_t kCat3[] = {173, 148, 140, 0};
const uint8_t kCat4[] = {176, 155, 140, 135, 0};
const uint8_t kCat5[] = {180, 157, 141, 134, 130, 0};
const uint8_t kCat6[] = {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129, 0};

// The magnitude of a token larger than 1; P are the token probabilities of its position.
int ReadLargeValue(TBoolDecoder& Br, const uint8_t* P) {
  if (!Br.Bit(P[3])) {
    if (!Br.Bit(P[4])) return 2;
    return 3 + Br.Bit(P[5]);
  }
  if (!Br.Bit(P[6])) {
    if (!Br.Bit(P[7])) return 5 + Br.Bit(159);
    int v = 7 + 2 * Br.Bit(165);
    return v + Br.Bit(145);
  }
  const uint8_t* extra;
  int base;
  if (!Br.Bit(P[8])) {
    const bool four = Br.Bit(P[9]);
    extra = four ? kCat4 : kCat3;
    base = four ? 19 : 11;
  } else {
    const bool six = Br.Bit(P[10]);
    extra = six ? kCat6 : kCat5;
    base = six ? 67 : 35;
  }
  int v = 0;
  for (; *extra; ++extra) v = (v << 1) | Br.Bit(*extra);
  return base + v;
}

using TBandProbs = const uint8_t (*)[kTokenProbs];

// Reads the tokens of one 4×4 block from position First, dequantised into Out (raster order). Returns the
// position past the last token read: that of the end-of-block token, or 16.
int ReadCoeffs(TBoolDecoder& Br, TBandProbs const* Probs, int Ctx, const int* Dq, int First, int16_t* Out) {
  int i = First;
  const uint8_t* p = Probs[i][Ctx];
  if (!Br.Bit(p[0])) return i;
  for (;;) {
    while (!Br.Bit(p[1])) {  // a zero; no end-of-block may follow it
      p = Probs[++i][0];
      if (i == 16) return 16;
    }
    int ctx;
    int v;
    if (!Br.Bit(p[2])) {
      v = 1;
      ctx = 1;
    } else {
      v = ReadLargeValue(Br, p);
      ctx = 2;
    }
    if (Br.Bit(128)) v = -v;
    Out[kZigzag[i]] = static_cast<int16_t>(v * Dq[i > 0 ? 1 : 0]);
    if (++i == 16) return 16;
    p = Probs[i][ctx];
    if (!Br.Bit(p[0])) return i;
  }
}

// ---- Transforms ----

inline uint8_t Clip255(int V) { return static_cast<uint8_t>(V < 0 ? 0 : V > 255 ? 255 : V); }
inline int Mul1(int A) { return ((A * 20091) >> 16) + A; }
inline int Mul2(int A) { return (A * 35468) >> 16; }

// Inverse DCT of In added to the 4×4 block at Dst.
void IdctAdd(const int16_t* In, uint8_t* Dst) {
  int16_t tmp[16];
  for (int i = 0; i < 4; ++i) {
    const int a = In[i] + In[8 + i];
    const int b = In[i] - In[8 + i];
    const int c = Mul2(In[4 + i]) - Mul1(In[12 + i]);
    const int d = Mul1(In[4 + i]) + Mul2(In[12 + i]);
    tmp[i] = static_cast<int16_t>(a + d);
    tmp[4 + i] = static_cast<int16_t>(b + c);
    tmp[8 + i] = static_cast<int16_t>(b - c);
    tmp[12 + i] = static_cast<int16_t>(a - d);
  }
  for (int r = 0; r < 4; ++r) {
    const int16_t* t = tmp + 4 * r;
    const int a = t[0] + t[2];
    const int b = t[0] - t[2];
    const int c = Mul2(t[1]) - Mul1(t[3]);
    const int d = Mul1(t[1]) + Mul2(t[3]);
    uint8_t* o = Dst + r * kBps;
    o[0] = Clip255(o[0] + ((a + d + 4) >> 3));
    o[1] = Clip255(o[1] + ((b + c + 4) >> 3));
    o[2] = Clip255(o[2] + ((b - c + 4) >> 3));
    o[3] = Clip255(o[3] + ((a - d + 4) >> 3));
  }
}

void DcAdd(int16_t Dc, uint8_t* Dst) {
  const int v = (Dc + 4) >> 3;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) Dst[r * kBps + c] = Clip255(Dst[r * kBps + c] + v);
}

// Adds a block's residual; Nz is the position past its last token.
void AddResidual(const int16_t* In, int Nz, uint8_t* Dst) {
  if (Nz > 1)
    IdctAdd(In, Dst);
  else if (In[0] != 0)
    DcAdd(In[0], Dst);
}

// Inverse Walsh-Hadamard transform of the second-order block into the DC of the 16 luma blocks.
void InverseWht(const int16_t* In, int16_t* Coeffs) {
  int tmp[16];
  for (int i = 0; i < 4; ++i) {
    const int a = In[i] + In[12 + i];
    const int b = In[4 + i] + In[8 + i];
    const int c = In[4 + i] - In[8 + i];
    const int d = In[i] - In[12 + i];
    tmp[i] = a + b;
    tmp[4 + i] = c + d;
    tmp[8 + i] = a - b;
    tmp[12 + i] = d - c;
  }
  for (int r = 0; r < 4; ++r) {
    const int* t = tmp + 4 * r;
    const int a = t[0] + t[3];
    const int b = t[1] + t[2];
    const int c = t[1] - t[2];
    const int d = t[0] - t[3];
    Coeffs[(4 * r + 0) * 16] = static_cast<int16_t>((a + b + 3) >> 3);
    Coeffs[(4 * r + 1) * 16] = static_cast<int16_t>((c + d + 3) >> 3);
    Coeffs[(4 * r + 2) * 16] = static_cast<int16_t>((a - b + 3) >> 3);
    Coeffs[(4 * r + 3) * 16] = static_cast<int16_t>((d - c + 3) >> 3);
  }
}

// ---- Intra prediction ----
//
// Dst points into a work buffer of stride kBps whose row above and column to the left hold the edge
// samples (and, for luma, four samples above and to the right).

void PredictBlock(uint8_t* Dst, int Mode, int Size, bool HaveTop, bool HaveLeft) {
  const uint8_t* top = Dst - kBps;
  switch (Mode) {
    case kDcPred: {
      const int shift = Size == 16 ? 3 : 2;
      int sum = 0, count = 0;
      if (HaveTop) {
        for (int i = 0; i < Size; ++i) sum += top[i];
        ++count;
      }
      if (HaveLeft) {
        for (int i = 0; i < Size; ++i) sum += Dst[i * kBps - 1];
        ++count;
      }
      const int dc = count == 0 ? 128 : (sum + (1 << (shift + count - 1))) >> (shift + count);
      for (int r = 0; r < Size; ++r) std::memset(Dst + r * kBps, dc, static_cast<size_t>(Size));
      break;
    }
    case kVPred:
      for (int r = 0; r < Size; ++r) std::memcpy(Dst + r * kBps, top, static_cast<size_t>(Size));
      break;
    case kHPred:
      for (int r = 0; r < Size; ++r)
        std::memset(Dst + r * kBps, Dst[r * kBps - 1], static_cast<size_t>(Size));
      break;
    default: {  // TrueMotion
      const int corner = top[-1];
      for (int r = 0; r < Size; ++r) {
        const int left = Dst[r * kBps - 1] - corner;
        for (int c = 0; c < Size; ++c) Dst[r * kBps + c] = Clip255(left + top[c]);
      }
      break;
    }
  }
}

inline uint8_t Avg3(int A, int B, int C) { return static_cast<uint8_t>((A + 2 * B + C + 2) >> 2); }
inline uint8_t Avg2(int A, int B) { return static_cast<uint8_t>((A + B + 1) >> 1); }

void PredictSubBlock(uint8_t* Dst, int Mode) {
  const uint8_t* a = Dst - kBps;  // 8 samples: above and above-right
  const int p = a[-1];
  const int l[4] = {Dst[-1], Dst[kBps - 1], Dst[2 * kBps - 1], Dst[3 * kBps - 1]};
  // Edge from the bottom-left sample, round the corner, to the top-right one.
  const int e[9] = {l[3], l[2], l[1], l[0], p, a[0], a[1], a[2], a[3]};
  uint8_t b[4][4];
  switch (Mode) {
    case kBDc: {
      int sum = 4;
      for (int i = 0; i < 4; ++i) sum += a[i] + l[i];
      std::memset(b, sum >> 3, sizeof(b));
      break;
    }
    case kBTm:
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) b[r][c] = Clip255(l[r] + a[c] - p);
      break;
    case kBVe:
      for (int c = 0; c < 4; ++c) {
        const uint8_t v = Avg3(c == 0 ? p : a[c - 1], a[c], a[c + 1]);
        for (int r = 0; r < 4; ++r) b[r][c] = v;
      }
      break;
    case kBHe: {
      const uint8_t rows[4] = {Avg3(p, l[0], l[1]), Avg3(l[0], l[1], l[2]), Avg3(l[1], l[2], l[3]),
                               Avg3(l[2], l[3], l[3])};
      for (int r = 0; r < 4; ++r) std::memset(b[r], rows[r], 4);
      break;
    }
    case kBLd:
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
          const int i = r + c;
          b[r][c] = Avg3(a[i], a[i + 1], i + 2 < 8 ? a[i + 2] : a[7]);
        }
      break;
    case kBRd:
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) b[r][c] = Avg3(e[3 - r + c], e[4 - r + c], e[5 - r + c]);
      break;
    case kBVr:
      b[3][0] = Avg3(e[1], e[2], e[3]);
      b[2][0] = Avg3(e[2], e[3], e[4]);
      b[3][1] = b[1][0] = Avg3(e[3], e[4], e[5]);
      b[2][1] = b[0][0] = Avg2(e[4], e[5]);
      b[3][2] = b[1][1] = Avg3(e[4], e[5], e[6]);
      b[2][2] = b[0][1] = Avg2(e[5], e[6]);
      b[3][3] = b[1][2] = Avg3(e[5], e[6], e[7]);
      b[2][3] = b[0][2] = Avg2(e[6], e[7]);
      b[1][3] = Avg3(e[6], e[7], e[8]);
      b[0][3] = Avg2(e[7], e[8]);
      break;
    case kBVl:
      b[0][0] = Avg2(a[0], a[1]);
      b[1][0] = Avg3(a[0], a[1], a[2]);
      b[2][0] = b[0][1] = Avg2(a[1], a[2]);
      b[1][1] = b[3][0] = Avg3(a[1], a[2], a[3]);
      b[2][1] = b[0][2] = Avg2(a[2], a[3]);
      b[3][1] = b[1][2] = Avg3(a[2], a[3], a[4]);
      b[2][2] = b[0][3] = Avg2(a[3], a[4]);
      b[3][2] = b[1][3] = Avg3(a[3], a[4], a[5]);
      b[2][3] = Avg3(a[4], a[5], a[6]);
      b[3][3] = Avg3(a[5], a[6], a[7]);
      break;
    case kBHd:
      b[3][0] = Avg2(e[0], e[1]);
      b[3][1] = Avg3(e[0], e[1], e[2]);
      b[2][0] = b[3][2] = Avg2(e[1], e[2]);
      b[2][1] = b[3][3] = Avg3(e[1], e[2], e[3]);
      b[2][2] = b[1][0] = Avg2(e[2], e[3]);
      b[2][3] = b[1][1] = Avg3(e[2], e[3], e[4]);
      b[1][2] = b[0][0] = Avg2(e[3], e[4]);
      b[1][3] = b[0][1] = Avg3(e[3], e[4], e[5]);
      b[0][2] = Avg3(e[4], e[5], e[6]);
      b[0][3] = Avg3(e[5], e[6], e[7]);
      break;
    default:  // horizontal-up
      b[0][0] = Avg2(l[0], l[1]);
      b[0][1] = Avg3(l[0], l[1], l[2]);
      b[0][2] = b[1][0] = Avg2(l[1], l[2]);
      b[0][3] = b[1][1] = Avg3(l[1], l[2], l[3]);
      b[1][2] = b[2][0] = Avg2(l[2], l[3]);
      b[1][3] = b[2][1] = Avg3(l[2], l[3], l[3]);
      b[2][2] = b[2][3] = b[3][0] = b[3][1] = b[3][2] = b[3][3] = static_cast<uint8_t>(l[3]);
      break;
  }
  for (int r = 0; r < 4; ++r) std::memcpy(Dst + r * kBps, b[r], 4);
}

// ---- Loop filter ----

// The simple, macroblock-edge and inner-edge filters, run on eight positions of an edge at a time as the
// 16-bit lanes of one vector register. Samples are shifted to -128..127 and every step is clamped to that
// range; a lane whose edge is not smooth enough (mask 0) keeps its samples.
using TLanes = int16_t __attribute__((vector_size(16)));
using TLaneBytes = uint8_t __attribute__((vector_size(8)));

enum class TEdgeKind { Simple, Macroblock, Inner };

inline TLanes Broadcast(int V) { return TLanes{} + static_cast<int16_t>(V); }
inline TLanes ClampLanes(TLanes V) {
  const TLanes lo = Broadcast(-128), hi = Broadcast(127);
  V = V < lo ? lo : V;
  return V > hi ? hi : V;
}
inline TLanes AbsLanes(TLanes V) { return V < 0 ? -V : V; }
inline TLanes LoadLanes(const uint8_t* P) {
  TLaneBytes b;
  std::memcpy(&b, P, 8);
  return __builtin_convertvector(b, TLanes) - static_cast<int16_t>(128);
}
inline void StoreLanes(uint8_t* P, TLanes V) {
  const TLaneBytes b = __builtin_convertvector(ClampLanes(V) + static_cast<int16_t>(128), TLaneBytes);
  std::memcpy(P, &b, 8);
}

// R[k] holds the eight samples k - 4 places across the edge (p3, p2, p1, p0, q0, q1, q2, q3).
void FilterLanes(uint8_t* const* R, TEdgeKind Kind, int Edge, int Interior, int HevThreshold) {
  const TLanes p3 = LoadLanes(R[0]), p2 = LoadLanes(R[1]), p1 = LoadLanes(R[2]), p0 = LoadLanes(R[3]);
  const TLanes q0 = LoadLanes(R[4]), q1 = LoadLanes(R[5]), q2 = LoadLanes(R[6]), q3 = LoadLanes(R[7]);
  TLanes mask = AbsLanes(p0 - q0) * static_cast<int16_t>(2) + (AbsLanes(p1 - q1) >> 1) <= Broadcast(Edge);
  if (Kind == TEdgeKind::Simple) {
    const TLanes a = ClampLanes(ClampLanes(p1 - q1) + static_cast<int16_t>(3) * (q0 - p0));
    const TLanes f1 = ClampLanes(a + static_cast<int16_t>(4)) >> 3,
                 f2 = ClampLanes(a + static_cast<int16_t>(3)) >> 3;
    StoreLanes(R[3], mask ? ClampLanes(p0 + f2) : p0);
    StoreLanes(R[4], mask ? ClampLanes(q0 - f1) : q0);
    return;
  }
  const TLanes limit = Broadcast(Interior);
  mask &= (AbsLanes(p3 - p2) <= limit) & (AbsLanes(p2 - p1) <= limit) & (AbsLanes(p1 - p0) <= limit) &
          (AbsLanes(q3 - q2) <= limit) & (AbsLanes(q2 - q1) <= limit) & (AbsLanes(q1 - q0) <= limit);
  const TLanes threshold = Broadcast(HevThreshold);
  const TLanes hev = (AbsLanes(p1 - p0) > threshold) | (AbsLanes(q1 - q0) > threshold);
  const TLanes outer = ClampLanes(p1 - q1);
  if (Kind == TEdgeKind::Macroblock) {
    const TLanes w = ClampLanes(outer + static_cast<int16_t>(3) * (q0 - p0));
    const TLanes f1 = ClampLanes(w + static_cast<int16_t>(4)) >> 3,
                 f2 = ClampLanes(w + static_cast<int16_t>(3)) >> 3;
    const TLanes a27 = ClampLanes((w * static_cast<int16_t>(27) + static_cast<int16_t>(63)) >> 7);
    const TLanes a18 = ClampLanes((w * static_cast<int16_t>(18) + static_cast<int16_t>(63)) >> 7);
    const TLanes a9 = ClampLanes((w * static_cast<int16_t>(9) + static_cast<int16_t>(63)) >> 7);
    const TLanes np0 = hev ? ClampLanes(p0 + f2) : ClampLanes(p0 + a27);
    const TLanes nq0 = hev ? ClampLanes(q0 - f1) : ClampLanes(q0 - a27);
    StoreLanes(R[1], mask & ~hev ? ClampLanes(p2 + a9) : p2);
    StoreLanes(R[2], mask & ~hev ? ClampLanes(p1 + a18) : p1);
    StoreLanes(R[3], mask ? np0 : p0);
    StoreLanes(R[4], mask ? nq0 : q0);
    StoreLanes(R[5], mask & ~hev ? ClampLanes(q1 - a18) : q1);
    StoreLanes(R[6], mask & ~hev ? ClampLanes(q2 - a9) : q2);
    return;
  }
  const TLanes a = ClampLanes((hev & outer) + static_cast<int16_t>(3) * (q0 - p0));
  const TLanes f1 = ClampLanes(a + static_cast<int16_t>(4)) >> 3,
               f2 = ClampLanes(a + static_cast<int16_t>(3)) >> 3;
  const TLanes half = (f1 + static_cast<int16_t>(1)) >> 1;
  StoreLanes(R[2], mask & ~hev ? ClampLanes(p1 + half) : p1);
  StoreLanes(R[3], mask ? ClampLanes(p0 + f2) : p0);
  StoreLanes(R[4], mask ? ClampLanes(q0 - f1) : q0);
  StoreLanes(R[5], mask & ~hev ? ClampLanes(q1 - half) : q1);
}

// Filters Count (8 or 16) positions of an edge: Q is the first sample after the edge at the first position,
// S crosses the edge and Along moves to the next position.
void FilterEdge(uint8_t* Q, ptrdiff_t S, ptrdiff_t Along, int Count, TEdgeKind Kind, int Edge, int Interior,
                int Hev) {
  for (int i = 0; i < Count; i += 8, Q += 8 * Along) {
    if (Along == 1) {  // the positions lie side by side in each row
      uint8_t* rows[8];
      for (int k = 0; k < 8; ++k) rows[k] = Q + (k - 4) * S;
      FilterLanes(rows, Kind, Edge, Interior, Hev);
      continue;
    }
    uint8_t t[8][8];  // gathered across the edge: t[k][j] is sample k - 4 of position j
    for (int j = 0; j < 8; ++j)
      for (int k = 0; k < 8; ++k) t[k][j] = Q[j * Along + (k - 4) * S];
    uint8_t* rows[8] = {t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]};
    FilterLanes(rows, Kind, Edge, Interior, Hev);
    for (int j = 0; j < 8; ++j)
      for (int k = 1; k < 7; ++k) Q[j * Along + (k - 4) * S] = t[k][j];
  }
}

// ---- Colour ----

// Chroma of one output row: N is the chroma row nearer to the luma row, Far the other one.
void UpsampleRow(const uint8_t* N, const uint8_t* Far, int Width, uint8_t* Out) {
  const int chromaWidth = (Width + 1) / 2;
  Out[0] = static_cast<uint8_t>((3 * N[0] + Far[0] + 2) >> 2);
  // Pixels 2c + 1 and 2c + 2 lie between chroma columns c and c + 1, nearer to c and to c + 1.
  uint8_t* o = Out + 1;
  for (int c = 0; c + 1 < chromaWidth; ++c, o += 2) {
    const int n0 = N[c], n1 = N[c + 1], f0 = Far[c], f1 = Far[c + 1];
    const int sum = n0 + n1 + f0 + f1 + 8;
    o[0] = static_cast<uint8_t>((((sum + 2 * (n1 + f0)) >> 3) + n0) >> 1);
    o[1] = static_cast<uint8_t>((((sum + 2 * (n0 + f1)) >> 3) + n1) >> 1);
  }
  if ((Width & 1) == 0 && Width > 1)
    Out[Width - 1] = static_cast<uint8_t>((3 * N[chromaWidth - 1] + Far[chromaWidth - 1] + 2) >> 2);
}

// ---- Decoder ----

void TVP8Decoder::ParseModes(uint8_t* ModesAbove, uint8_t* ModesLeft) {
  TBoolDecoder& br = First_;
  if (!br.Bit(145)) {
    YMode_ = kBPred;
  } else if (!br.Bit(156)) {
    YMode_ = br.Bit(163) ? kVPred : kDcPred;
  } else {
    YMode_ = br.Bit(128) ? kTmPred : kHPred;
  }
  if (YMode_ == kBPred) {
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        const uint8_t* p = kKeyFrameBModeProbs[ModesAbove[x]][ModesLeft[y]];
        uint8_t m;
        if (!br.Bit(p[0]))
          m = kBDc;
        else if (!br.Bit(p[1]))
          m = kBTm;
        else if (!br.Bit(p[2]))
          m = kBVe;
        else if (!br.Bit(p[3]))
          m = !br.Bit(p[4]) ? kBHe : br.Bit(p[5]) ? kBVr : kBRd;
        else if (!br.Bit(p[6]))
          m = kBLd;
        else if (!br.Bit(p[7]))
          m = kBVl;
        else
          m = br.Bit(p[8]) ? kBHu : kBHd;
        BModes_[y * 4 + x] = ModesAbove[x] = ModesLeft[y] = m;
      }
  } else {
    static constexpr uint8_t kImplied[4] = {kBDc, kBVe, kBHe, kBTm};
    std::memset(ModesAbove, kImplied[YMode_], 4);
    std::memset(ModesLeft, kImplied[YMode_], 4);
  }
  if (!br.Bit(142))
    UvMode_ = kDcPred;
  else if (!br.Bit(114))
    UvMode_ = kVPred;
  else
    UvMode_ = br.Bit(183) ? kTmPred : kHPred;
}

bool TVP8Decoder::ParseResiduals(TBoolDecoder& Br, int MbX, int Segment) {
  const TDequant& dq = Dequant_[Segment];
  TNonZero& top = NzTop_[static_cast<size_t>(MbX)];
  TNonZero& left = NzLeft_;
  std::memset(Coeffs_, 0, sizeof(Coeffs_));
  bool any = false;
  int first = 0, yType = 3;
  if (YMode_ != kBPred) {
    int16_t dc[16] = {};
    const int nz = ReadCoeffs(Br, BandProbs_[1], top.Y2 + left.Y2, dq.Y2, 0, dc);
    top.Y2 = left.Y2 = nz > 0;
    if (nz > 0) {
      any = true;
      InverseWht(dc, Coeffs_);
    }
    first = 1;
    yType = 0;
  }
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const int b = y * 4 + x;
      const int nz = ReadCoeffs(Br, BandProbs_[yType], top.Y[x] + left.Y[y], dq.Y1, first, Coeffs_ + b * 16);
      NzIndex_[b] = static_cast<uint8_t>(nz);
      top.Y[x] = left.Y[y] = nz > first;
      any |= nz > first;
    }
  for (int plane = 0; plane < 2; ++plane) {
    uint8_t* topNz = plane ? top.V : top.U;
    uint8_t* leftNz = plane ? left.V : left.U;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) {
        const int b = 16 + plane * 4 + y * 2 + x;
        const int nz = ReadCoeffs(Br, BandProbs_[2], topNz[x] + leftNz[y], dq.Uv, 0, Coeffs_ + b * 16);
        NzIndex_[b] = static_cast<uint8_t>(nz);
        topNz[x] = leftNz[y] = nz > 0;
        any |= nz > 0;
      }
  }
  return any;
}

void TVP8Decoder::Reconstruct(int MbX, int MbY, bool HasResidual) {
  uint8_t yWork[17 * kBps], uWork[9 * kBps], vWork[9 * kBps];
  uint8_t* const yo = yWork + kBps + 8;
  uint8_t* const uo = uWork + kBps + 8;
  uint8_t* const vo = vWork + kBps + 8;
  const ptrdiff_t ys = static_cast<ptrdiff_t>(YStride_), cs = static_cast<ptrdiff_t>(UvStride_);
  uint8_t* const yDst = &Y_[static_cast<size_t>(MbY) * 16 * YStride_ + static_cast<size_t>(MbX) * 16];
  uint8_t* const uDst = &U_[static_cast<size_t>(MbY) * 8 * UvStride_ + static_cast<size_t>(MbX) * 8];
  uint8_t* const vDst = &V_[static_cast<size_t>(MbY) * 8 * UvStride_ + static_cast<size_t>(MbX) * 8];

  // Edges: 127 above the first row (corner included), 129 left of the first column (corner below the
  // first row included); the samples to the above-right of the last column repeat the last one above.
  if (MbY == 0) {
    std::memset(yo - kBps - 1, 127, 21);
    std::memset(uo - kBps - 1, 127, 9);
    std::memset(vo - kBps - 1, 127, 9);
  } else {
    const uint8_t* y = yDst - ys;
    const uint8_t* u = uDst - cs;
    const uint8_t* v = vDst - cs;
    std::memcpy(yo - kBps, y, 16);
    std::memcpy(uo - kBps, u, 8);
    std::memcpy(vo - kBps, v, 8);
    yo[-kBps - 1] = MbX == 0 ? 129 : y[-1];
    uo[-kBps - 1] = MbX == 0 ? 129 : u[-1];
    vo[-kBps - 1] = MbX == 0 ? 129 : v[-1];
    if (MbX == MbW_ - 1)
      std::memset(yo - kBps + 16, y[15], 4);
    else
      std::memcpy(yo - kBps + 16, y + 16, 4);
  }
  for (int r = 0; r < 16; ++r) yo[r * kBps - 1] = MbX == 0 ? 129 : yDst[r * ys - 1];
  for (int r = 0; r < 8; ++r) {
    uo[r * kBps - 1] = MbX == 0 ? 129 : uDst[r * cs - 1];
    vo[r * kBps - 1] = MbX == 0 ? 129 : vDst[r * cs - 1];
  }

  if (YMode_ == kBPred) {
    // Sub-blocks of the right column all see the samples above-right of the macroblock.
    for (int r = 3; r < 15; r += 4) std::memcpy(yo + r * kBps + 16, yo - kBps + 16, 4);
    for (int b = 0; b < 16; ++b) {
      uint8_t* dst = yo + (b >> 2) * 4 * kBps + (b & 3) * 4;
      PredictSubBlock(dst, BModes_[b]);
      if (HasResidual) AddResidual(Coeffs_ + b * 16, NzIndex_[b], dst);
    }
  } else {
    PredictBlock(yo, YMode_, 16, MbY > 0, MbX > 0);
    if (HasResidual)
      for (int b = 0; b < 16; ++b)
        AddResidual(Coeffs_ + b * 16, NzIndex_[b], yo + (b >> 2) * 4 * kBps + (b & 3) * 4);
  }
  PredictBlock(uo, UvMode_, 8, MbY > 0, MbX > 0);
  PredictBlock(vo, UvMode_, 8, MbY > 0, MbX > 0);
  if (HasResidual)
    for (int b = 0; b < 4; ++b) {
      const int offset = (b >> 1) * 4 * kBps + (b & 1) * 4;
      AddResidual(Coeffs_ + (16 + b) * 16, NzIndex_[16 + b], uo + offset);
      AddResidual(Coeffs_ + (20 + b) * 16, NzIndex_[20 + b], vo + offset);
    }

  for (int r = 0; r < 16; ++r) std::memcpy(yDst + r * ys, yo + r * kBps, 16);
  for (int r = 0; r < 8; ++r) {
    std::memcpy(uDst + r * cs, uo + r * kBps, 8);
    std::memcpy(vDst + r * cs, vo + r * kBps, 8);
  }
}

bool TVP8Decoder::DecodeMacroblocks() {
  YStride_ = static_cast<size_t>(MbW_) * 16;
  UvStride_ = static_cast<size_t>(MbW_) * 8;
  Y_.assign(YStride_ * static_cast<size_t>(MbH_) * 16, 0);
  U_.assign(UvStride_ * static_cast<size_t>(MbH_) * 8, 0);
  V_.assign(U_.size(), 0);
  MbFilter_.assign(static_cast<size_t>(MbW_) * static_cast<size_t>(MbH_), TMbFilter{});
  ModesTop_.assign(static_cast<size_t>(MbW_) * 4, kBDc);
  NzTop_.assign(static_cast<size_t>(MbW_), TNonZero{});

  for (int mbY = 0; mbY < MbH_; ++mbY) {
    uint8_t modesLeft[4] = {kBDc, kBDc, kBDc, kBDc};
    NzLeft_ = TNonZero{};
    TBoolDecoder& tokens = Parts_[mbY & (PartCount_ - 1)];
    for (int mbX = 0; mbX < MbW_; ++mbX) {
      int segment = 0;
      if (Segment_.UpdateMap)
        segment =
            First_.Bit(Segment_.Probs[0]) ? 2 + First_.Bit(Segment_.Probs[2]) : First_.Bit(Segment_.Probs[1]);
      const bool skip = UseSkip_ && First_.Bit(SkipProb_);
      ParseModes(&ModesTop_[static_cast<size_t>(mbX) * 4], modesLeft);
      bool hasCoeffs = false;
      if (!skip) {
        hasCoeffs = ParseResiduals(tokens, mbX, segment);
      } else {
        TNonZero& top = NzTop_[static_cast<size_t>(mbX)];
        const uint8_t topY2 = top.Y2, leftY2 = NzLeft_.Y2;
        top = TNonZero{};
        NzLeft_ = TNonZero{};
        if (YMode_ == kBPred) {  // without a second-order block its context stays
          top.Y2 = topY2;
          NzLeft_.Y2 = leftY2;
        }
      }
      Reconstruct(mbX, mbY, !skip);

      if (FilterType_ != 0) {
        int level = Filter_.Level;
        if (Segment_.Enabled) {
          level = Segment_.Absolute ? Segment_.Filter[segment] : level + Segment_.Filter[segment];
          level = std::clamp(level, 0, 63);
        }
        if (Filter_.UseDeltas) {
          level += Filter_.RefDelta[0];
          if (YMode_ == kBPred) level += Filter_.ModeDelta[0];
          level = std::clamp(level, 0, 63);
        }
        TMbFilter& f =
            MbFilter_[static_cast<size_t>(mbY) * static_cast<size_t>(MbW_) + static_cast<size_t>(mbX)];
        int interior = level;
        if (Filter_.Sharpness > 0) {
          interior >>= Filter_.Sharpness > 4 ? 2 : 1;
          interior = std::min(interior, 9 - Filter_.Sharpness);
        }
        f.Level = static_cast<uint8_t>(level);
        f.Interior = static_cast<uint8_t>(std::max(interior, 1));
        f.HevThreshold = static_cast<uint8_t>(level >= 40 ? 2 : level >= 15 ? 1 : 0);
        f.Inner = YMode_ == kBPred || hasCoeffs;
      }
    }
    if (First_.Beyond() > 0 || tokens.Beyond() > 1) return false;
  }
  return true;
}

void TVP8Decoder::LoopFilter() {
  if (FilterType_ == 0) return;
  const ptrdiff_t ys = static_cast<ptrdiff_t>(YStride_), cs = static_cast<ptrdiff_t>(UvStride_);
  for (int mbY = 0; mbY < MbH_; ++mbY)
    for (int mbX = 0; mbX < MbW_; ++mbX) {
      const TMbFilter& f =
          MbFilter_[static_cast<size_t>(mbY) * static_cast<size_t>(MbW_) + static_cast<size_t>(mbX)];
      if (f.Level == 0) continue;
      const int interior = f.Interior, hev = f.HevThreshold;
      const int mbLimit = 2 * (f.Level + 2) + interior, subLimit = 2 * f.Level + interior;
      uint8_t* y = &Y_[static_cast<size_t>(mbY) * 16 * YStride_ + static_cast<size_t>(mbX) * 16];
      if (FilterType_ == 1) {
        if (mbX > 0) FilterEdge(y, 1, ys, 16, TEdgeKind::Simple, mbLimit, 0, 0);
        if (f.Inner)
          for (int x = 4; x < 16; x += 4) FilterEdge(y + x, 1, ys, 16, TEdgeKind::Simple, subLimit, 0, 0);
        if (mbY > 0) FilterEdge(y, ys, 1, 16, TEdgeKind::Simple, mbLimit, 0, 0);
        if (f.Inner)
          for (int r = 4; r < 16; r += 4)
            FilterEdge(y + r * ys, ys, 1, 16, TEdgeKind::Simple, subLimit, 0, 0);
        continue;
      }
      uint8_t* u = &U_[static_cast<size_t>(mbY) * 8 * UvStride_ + static_cast<size_t>(mbX) * 8];
      uint8_t* v = &V_[static_cast<size_t>(mbY) * 8 * UvStride_ + static_cast<size_t>(mbX) * 8];
      if (mbX > 0) {
        FilterEdge(y, 1, ys, 16, TEdgeKind::Macroblock, mbLimit, interior, hev);
        FilterEdge(u, 1, cs, 8, TEdgeKind::Macroblock, mbLimit, interior, hev);
        FilterEdge(v, 1, cs, 8, TEdgeKind::Macroblock, mbLimit, interior, hev);
      }
      if (f.Inner) {
        for (int x = 4; x < 16; x += 4)
          FilterEdge(y + x, 1, ys, 16, TEdgeKind::Inner, subLimit, interior, hev);
        FilterEdge(u + 4, 1, cs, 8, TEdgeKind::Inner, subLimit, interior, hev);
        FilterEdge(v + 4, 1, cs, 8, TEdgeKind::Inner, subLimit, interior, hev);
      }
      if (mbY > 0) {
        FilterEdge(y, ys, 1, 16, TEdgeKind::Macroblock, mbLimit, interior, hev);
        FilterEdge(u, cs, 1, 8, TEdgeKind::Macroblock, mbLimit, interior, hev);
        FilterEdge(v, cs, 1, 8, TEdgeKind::Macroblock, mbLimit, interior, hev);
      }
      if (f.Inner) {
        for (int r = 4; r < 16; r += 4)
          FilterEdge(y + r * ys, ys, 1, 16, TEdgeKind::Inner, subLimit, interior, hev);
        FilterEdge(u + 4 * cs, cs, 1, 8, TEdgeKind::Inner, subLimit, interior, hev);
        FilterEdge(v + 4 * cs, cs, 1, 8, TEdgeKind::Inner, subLimit, interior, hev);
      }
    }
}

void TVP8Decoder::ToPixels(uint8_t* Out) const {
  const size_t w = static_cast<size_t>(Width_);
  std::vector<uint8_t> uRow(w), vRow(w);
  const int chromaRows = (Height_ + 1) / 2;
  for (int y = 0; y < Height_; ++y) {
    // The chroma row nearer to this luma row and the one on its other side (the same one at the edges).
    int near = y >> 1, far = near;
    if (y > 0) far = (y & 1) ? std::min(near + 1, chromaRows - 1) : near - 1;
    UpsampleRow(&U_[static_cast<size_t>(near) * UvStride_], &U_[static_cast<size_t>(far) * UvStride_], Width_,
                uRow.data());
    UpsampleRow(&V_[static_cast<size_t>(near) * UvStride_], &V_[static_cast<size_t>(far) * UvStride_], Width_,
                vRow.data());
    const uint8_t* luma = &Y_[static_cast<size_t>(y) * YStride_];
    uint8_t* o = Out + static_cast<size_t>(y) * w * 4;
    const uint8_t* us = uRow.data();
    const uint8_t* vs = vRow.data();
    for (size_t x = 0; x < w; ++x) {
      const int l = (luma[x] * 19077) >> 8, u = us[x], v = vs[x];
      o[4 * x] = static_cast<uint8_t>(std::clamp((l + ((u * 33050) >> 8) - 17685) >> 6, 0, 255));
      o[4 * x + 1] =
          static_cast<uint8_t>(std::clamp((l - ((u * 6419) >> 8) - ((v * 13320) >> 8) + 8708) >> 6, 0, 255));
      o[4 * x + 2] = static_cast<uint8_t>(std::clamp((l + ((v * 26149) >> 8) - 14234) >> 6, 0, 255));
      o[4 * x + 3] = 255;
    }
  }
}

template <typename TAlloc>
uint8_t* TVP8Decoder::Decode(const uint8_t* Data, size_t Length, int32_t& Width, int32_t& Height,
                             TAlloc Alloc) {
  Width = Height = 0;
  if (!Data || !ParseHeader(Data, Length, Width, Height) || !DecodeMacroblocks()) return nullptr;
  LoopFilter();
  uint8_t* out = Alloc(static_cast<size_t>(Width_) * static_cast<size_t>(Height_) * 4);
  if (out) ToPixels(out);
  return out;
}

}  // namespace

TBytes DecodeVP8(const uint8_t* Data, size_t Length, int32_t& Width, int32_t& Height) {
  Width = Height = 0;
  try {
    TBytes out;
    auto decoder = std::make_unique<TVP8Decoder>();
    decoder->Decode(Data, Length, Width, Height, [&](size_t Bytes) {
      out.resize(Bytes);
      return out.data();
    });
    return out;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

TLumoraPixelBlock DecodeVP8Block(const uint8_t* Data, size_t Length, int32_t& Width, int32_t& Height) {
  Width = Height = 0;
  try {
    auto decoder = std::make_unique<TVP8Decoder>();
    return TLumoraPixelBlock(decoder->Decode(Data, Length, Width, Height, [](size_t Bytes) {
      return static_cast<uint8_t*>(std::malloc(Bytes ? Bytes : 1));
    }));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// AES with GCM, DES, Triple DES and ChaCha20-Poly1305.
#include "netlib/crypto/cipher.h"

#include "netlib/crypto/bytes.h"
#include "netlib/crypto/support.h"

#include <cstring>

// =========================================================================================================
// AES, portable. The state is 16 bytes in input order (column-major); S-boxes are computed as the inverse in
// GF(2^8) (the 254th power) followed by the affine map, eight bytes at a time in a 64-bit word.

namespace {

constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr uint64_t kOnes = 0x0101010101010101ULL;

// Multiplication by x in every byte.
inline uint64_t XTime8(uint64_t A) { return ((A & kLow7) << 1) ^ (((A >> 7) & kOnes) * 0x1B); }

// Byte-wise product in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1, without branches or lookups.
inline uint64_t GfMul8(uint64_t A, uint64_t B) {
  uint64_t R = 0;
  for (int I = 0; I < 8; ++I) {
    R ^= A & (((B >> I) & kOnes) * 0xFF);
    A = XTime8(A);
  }
  return R;
}

// Squaring is linear in GF(2^8): bit i of x contributes x^(2i). kSquareOfBit[i] is x^(2i) reduced.
constexpr uint8_t SquareOfBit(int I) {
  unsigned V = 1;
  for (int K = 0; K < 2 * I; ++K) V = ((V << 1) ^ ((V & 0x80) ? 0x11B : 0)) & 0xFF;
  return static_cast<uint8_t>(V);
}

inline uint64_t GfSquare8(uint64_t X) {
  uint64_t R = 0;
  for (int I = 0; I < 8; ++I) R ^= ((X >> I) & kOnes) * SquareOfBit(I);
  return R;
}

// x^254 in every byte (0 stays 0): the multiplicative inverse, with four multiplications and seven squarings.
inline uint64_t GfInverse8(uint64_t X) {
  const uint64_t X3 = GfMul8(GfSquare8(X), X);
  const uint64_t X15 = GfMul8(GfSquare8(GfSquare8(X3)), X3);
  const uint64_t X63 = GfMul8(GfSquare8(GfSquare8(X15)), X3);
  const uint64_t X127 = GfMul8(GfSquare8(X63), X);
  return GfSquare8(X127);
}

// Rotation left by N bits inside every byte.
inline uint64_t Rotl8(uint64_t X, int N) {
  const uint64_t HighMask = (0xFFu << N) & 0xFFu;
  return ((X << N) & (HighMask * kOnes)) | ((X >> (8 - N)) & (((1u << N) - 1) * kOnes));
}

inline uint64_t SubBytes8(uint64_t X) {
  const uint64_t B = GfInverse8(X);
  return B ^ Rotl8(B, 1) ^ Rotl8(B, 2) ^ Rotl8(B, 3) ^ Rotl8(B, 4) ^ (0x63 * kOnes);
}

inline uint64_t InvSubBytes8(uint64_t X) {
  return GfInverse8(Rotl8(X, 1) ^ Rotl8(X, 3) ^ Rotl8(X, 6) ^ (0x05 * kOnes));
}

inline void SubBytes(uint8_t* S, bool Inverse) {
  for (int H = 0; H < 2; ++H) {
    uint64_t W;
    std::memcpy(&W, S + 8 * H, 8);
    W = Inverse ? InvSubBytes8(W) : SubBytes8(W);
    std::memcpy(S + 8 * H, &W, 8);
  }
}

// Row r moves left by r columns (right for the inverse).
inline void ShiftRows(uint8_t* S, bool Inverse) {
  uint8_t T[16];
  for (int C = 0; C < 4; ++C)
    for (int R = 0; R < 4; ++R) {
      const int From = Inverse ? (C - R + 4) % 4 : (C + R) % 4;
      T[R + 4 * C] = S[R + 4 * From];
    }
  std::memcpy(S, T, 16);
  SecureZero(T, 16);
}

inline uint32_t Rotr32(uint32_t X, int N) { return (X >> N) | (X << (32 - N)); }
inline uint32_t XTime32(uint32_t A) { return ((A & 0x7F7F7F7Fu) << 1) ^ (((A >> 7) & 0x01010101u) * 0x1B); }

// One column as a little-endian word (row r in bits 8r): out_r = 2 a_r + 3 a_r+1 + a_r+2 + a_r+3.
inline uint32_t MixColumn(uint32_t W) {
  const uint32_t R8 = Rotr32(W, 8);
  return XTime32(W ^ R8) ^ R8 ^ Rotr32(W, 16) ^ Rotr32(W, 24);
}

// out_r = 14 a_r + 11 a_r+1 + 13 a_r+2 + 9 a_r+3.
inline uint32_t InvMixColumn(uint32_t W) {
  const uint32_t X2 = XTime32(W), X4 = XTime32(X2), X8 = XTime32(X4);
  const uint32_t M14 = X8 ^ X4 ^ X2, M11 = X8 ^ X2 ^ W, M13 = X8 ^ X4 ^ W, M9 = X8 ^ W;
  return M14 ^ Rotr32(M11, 8) ^ Rotr32(M13, 16) ^ Rotr32(M9, 24);
}

inline void MixColumns(uint8_t* S, bool Inverse) {
  for (int C = 0; C < 4; ++C) {
    uint32_t W = GetUInt32LE(S + 4 * C);
    W = Inverse ? InvMixColumn(W) : MixColumn(W);
    PutUInt32LE(W, S, 4 * C);
  }
}

inline void AddRoundKey(uint8_t* S, const uint8_t* K) { XorIntoBuffer(S, 0, K, 16); }

// FIPS 197 key expansion into (Rounds + 1) * 16 bytes.
void ExpandAesKey(const uint8_t* Key, size_t KeyBytes, uint8_t* Schedule) {
  const int Nk = static_cast<int>(KeyBytes / 4);
  const int Total = 4 * (Nk + 7);  // 4 * (Rounds + 1)
  std::memcpy(Schedule, Key, KeyBytes);
  uint8_t Rcon = 1;
  for (int I = Nk; I < Total; ++I) {
    uint8_t T[8] = {};
    std::memcpy(T, Schedule + 4 * (I - 1), 4);
    if (I % Nk == 0 || (Nk > 6 && I % Nk == 4)) {
      if (I % Nk == 0) {
        const uint8_t First = T[0];
        T[0] = T[1];
        T[1] = T[2];
        T[2] = T[3];
        T[3] = First;
      }
      uint64_t W;
      std::memcpy(&W, T, 8);
      W = SubBytes8(W);
      std::memcpy(T, &W, 8);
      if (I % Nk == 0) {
        T[0] ^= Rcon;
        Rcon = static_cast<uint8_t>((Rcon << 1) ^ ((Rcon >> 7) * 0x1B));
      }
    }
    for (int B = 0; B < 4; ++B) Schedule[4 * I + B] = Schedule[4 * (I - Nk) + B] ^ T[B];
    SecureZero(T, sizeof T);
  }
}

}  // namespace

void PortableAesEncrypt(uint8_t* Block, const uint8_t* RoundKeys, int Rounds) {
  uint8_t S[16];
  std::memcpy(S, Block, 16);
  AddRoundKey(S, RoundKeys);
  for (int R = 1; R < Rounds; ++R) {
    SubBytes(S, false);
    ShiftRows(S, false);
    MixColumns(S, false);
    AddRoundKey(S, RoundKeys + 16 * R);
  }
  SubBytes(S, false);
  ShiftRows(S, false);
  AddRoundKey(S, RoundKeys + 16 * Rounds);
  std::memcpy(Block, S, 16);
  SecureZero(S, 16);
}

void PortableAesDecrypt(uint8_t* Block, const uint8_t* RoundKeys, int Rounds) {
  uint8_t S[16];
  std::memcpy(S, Block, 16);
  AddRoundKey(S, RoundKeys + 16 * Rounds);
  for (int R = Rounds - 1; R >= 1; --R) {
    ShiftRows(S, true);
    SubBytes(S, true);
    AddRoundKey(S, RoundKeys + 16 * R);
    MixColumns(S, true);
  }
  ShiftRows(S, true);
  SubBytes(S, true);
  AddRoundKey(S, RoundKeys);
  std::memcpy(Block, S, 16);
  SecureZero(S, 16);
}

// Bit-serial multiplication with masks in place of branches: X := X * H.
void PortableGhashMultiply(uint8_t* X, const uint8_t* H) {
  uint64_t Zh = 0, Zl = 0;
  uint64_t Vh = GetUInt64BE(H), Vl = GetUInt64BE(H + 8);
  for (int I = 0; I < 128; ++I) {
    const uint64_t Bit = (X[I / 8] >> (7 - I % 8)) & 1;
    const uint64_t Mask = 0 - Bit;
    Zh ^= Vh & Mask;
    Zl ^= Vl & Mask;
    const uint64_t Lsb = Vl & 1;
    Vl = (Vl >> 1) | (Vh << 63);
    Vh = (Vh >> 1) ^ (0xE100000000000000ULL & (0 - Lsb));
  }
  PutUInt64BE(Zh, X, 0);
  PutUInt64BE(Zl, X, 8);
}

TCipherParameters TCipher_Rijndael::GetParameters() { return {16, 240, {256, 128, 64}}; }

TCipher_Rijndael::TCipher_Rijndael() : TSymmetricAlgorithm(GetParameters()) {}

TCipher_Rijndael::~TCipher_Rijndael() {
  SecureZero(HashSubkey, sizeof HashSubkey);
  SecureZero(DecryptionSchedule, sizeof DecryptionSchedule);
  SecureZero(HashPowers, sizeof HashPowers);
  WipeBytes(GhashAccumulator);
}

void TCipher_Rijndael::WipeState() {
  TSymmetricAlgorithm::WipeState();
  SecureZero(HashSubkey, sizeof HashSubkey);
  SecureZero(DecryptionSchedule, sizeof DecryptionSchedule);
  SecureZero(HashPowers, sizeof HashPowers);
  SecureZero(GhashAccumulator.data(), GhashAccumulator.size());
}

void TCipher_Rijndael::SetKeyCore(const TBytes& Key) {
  CheckKeySize(Key.size());
  Rounds_ = static_cast<int32_t>(Key.size() / 4 + 6);
  ExpandAesKey(Key.data(), Key.size(), KeySchedule.data());
  EncryptKernel = AesEncryptKernel();
  DecryptKernel = AesDecryptKernel();
  GhashKernel_ = GhashKernel();
  CtrKernel = AesCtrKernel();
  GhashBlocks = GhashBlocksKernel();
  if (DecryptKernel != nullptr) {
    // The equivalent inverse cipher's round keys: reversed, InvMixColumns on all but the first and last.
    for (int R = 0; R <= Rounds_; ++R) {
      uint8_t* Dst = DecryptionSchedule + 16 * R;
      std::memcpy(Dst, KeySchedule.data() + 16 * (Rounds_ - R), 16);
      if (R != 0 && R != Rounds_) MixColumns(Dst, true);
    }
  } else {
    SecureZero(DecryptionSchedule, sizeof DecryptionSchedule);
  }
  FinishKeySetup();
}

void TCipher_Rijndael::EncryptBlock(uint8_t* Block) {
  if (EncryptKernel != nullptr && EncryptKernel(Block, KeySchedule.data(), Rounds_)) return;
  PortableAesEncrypt(Block, KeySchedule.data(), Rounds_);
}

void TCipher_Rijndael::DecryptBlock(uint8_t* Block) {
  if (DecryptKernel != nullptr && DecryptKernel(Block, DecryptionSchedule, Rounds_)) return;
  PortableAesDecrypt(Block, KeySchedule.data(), Rounds_);
}

void TCipher_Rijndael::SetIV(const uint8_t* Buffer, size_t Offset, size_t Count) {
  if ((Mode == cmodeAEAD && Count != 12) || Count < 1 || Count > 16 || Buffer == nullptr)
    throw EVantroCryptoError(seInternalError, "The initialization vector is invalid");
  if (Mode != cmodeAEAD) {
    TSymmetricAlgorithm::SetIV(Buffer, Offset, Count);
    return;
  }
  std::memcpy(IV.data(), Buffer + Offset, 12);
  IV[12] = IV[13] = IV[14] = 0;
  IV[15] = 1;
  std::memcpy(Register.data(), IV.data(), 16);
}

void TCipher_Rijndael::IncrementCounter() {
  if (Mode != cmodeAEAD) {
    TSymmetricAlgorithm::IncrementCounter();
    return;
  }
  PutUInt32BE(GetUInt32BE(IV.data() + 12) + 1, IV.data(), 12);
}

void TCipher_Rijndael::AeadInit() {
  RequireKey();
  if (GhashAccumulator.size() != 16) GhashAccumulator.assign(16, 0);
  SecureZero(GhashAccumulator.data(), 16);
  std::memset(HashSubkey, 0, 16);
  EncryptBlock(HashSubkey);
  if (GhashBlocks != nullptr) {
    std::memcpy(HashPowers, HashSubkey, 16);
    for (int K = 1; K < 8; ++K) {
      std::memcpy(HashPowers + 16 * K, HashPowers + 16 * (K - 1), 16);
      if (GhashKernel_ == nullptr || !GhashKernel_(HashPowers + 16 * K, HashSubkey))
        PortableGhashMultiply(HashPowers + 16 * K, HashSubkey);
    }
  }
}

size_t TCipher_Rijndael::BulkBlockCount(size_t Blocks) {
  if (CtrKernel == nullptr || EncryptKernel == nullptr || (Mode != cmodeCTR && Mode != cmodeAEAD)) return 0;
  return Blocks - Blocks % 8;
}

void TCipher_Rijndael::BulkTransform(uint8_t* Data, size_t Blocks, bool IncrementFirst) {
  const bool Inc32 = Mode == cmodeAEAD;
  if (IncrementFirst) IncrementCounter();
  if (CtrKernel != nullptr && CtrKernel(Data, Blocks, IV.data(), KeySchedule.data(), Rounds_, Inc32)) {
    // The kernel leaves the counter after the last block used; the engine expects it on that block.
    if (IncrementFirst) PutUInt32BE(GetUInt32BE(IV.data() + 12) - 1, IV.data(), 12);
    return;
  }
  if (IncrementFirst) PutUInt32BE(GetUInt32BE(IV.data() + 12) - 1, IV.data(), 12);
  for (size_t B = 0; B < Blocks; ++B) {
    if (IncrementFirst) IncrementCounter();
    std::memcpy(Scratch.data(), IV.data(), 16);
    EncryptBlock(Scratch.data());
    XorIntoBuffer(Data + 16 * B, 0, Scratch.data(), 16);
    if (!IncrementFirst) IncrementCounter();
  }
  SecureZero(Scratch.data(), Scratch.size());
}

void TCipher_Rijndael::AeadStart() {
  if (GhashAccumulator.size() != 16) AeadInit();
  std::memcpy(Tag.data(), IV.data(), 16);
  EncryptBlock(Tag.data());
  SecureZero(GhashAccumulator.data(), 16);
  AeadUpdate(AAD.data(), AAD.size());
}

void TCipher_Rijndael::GhashMultiply() {
  if (GhashKernel_ != nullptr && GhashKernel_(GhashAccumulator.data(), HashSubkey)) return;
  PortableGhashMultiply(GhashAccumulator.data(), HashSubkey);
}

void TCipher_Rijndael::AeadUpdate(const uint8_t* Data, size_t Count) {
  size_t Pos = 0;
  if (GhashBlocks != nullptr && Count >= 128) {
    const size_t Blocks = (Count / 16) & ~static_cast<size_t>(7);
    if (GhashBlocks(GhashAccumulator.data(), HashPowers, Data, Blocks)) Pos = 16 * Blocks;
  }
  for (; Pos < Count; Pos += 16) {
    XorIntoBuffer(GhashAccumulator.data(), 0, Data + Pos, Count - Pos < 16 ? Count - Pos : 16);
    GhashMultiply();
  }
}

void TCipher_Rijndael::AeadFinish(size_t CiphertextLength) {
  uint8_t Lengths[16];
  PutUInt64BE(static_cast<uint64_t>(AAD.size()) * 8, Lengths, 0);
  PutUInt64BE(static_cast<uint64_t>(CiphertextLength) * 8, Lengths, 8);
  AeadUpdate(Lengths, 16);
  XorIntoBuffer(Tag.data(), 0, GhashAccumulator.data(), 16);
  SecureZero(GhashAccumulator.data(), 16);
}

// =========================================================================================================
// DES and Triple DES. Bit tables number bits from 1 at the most significant end, as the standard prints
// them. S-box rows are packed as sixteen 4-bit values so that a lookup is a shift, not a memory index.

namespace {

constexpr uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr uint8_t kE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                            12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                            22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                              35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                              46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr uint8_t kSBox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// Output bit i (from the top of an OutBits-wide result) := input bit Table[i] (from the top of InBits).
uint64_t Permute(uint64_t In, int InBits, const uint8_t* Table, int OutBits) {
  uint64_t Out = 0;
  for (int I = 0; I < OutBits; ++I) Out = (Out << 1) | ((In >> (InBits - Table[I])) & 1);
  return Out;
}

struct TDesTables {
  uint64_t Rows[8][4];  // S-box rows, 4 bits per entry
  uint8_t FP[64];
  TDesTables() {
    for (int B = 0; B < 8; ++B)
      for (int R = 0; R < 4; ++R) {
        uint64_t V = 0;
        for (int C = 0; C < 16; ++C) V |= static_cast<uint64_t>(kSBox[B][16 * R + C]) << (4 * C);
        Rows[B][R] = V;
      }
    for (int I = 0; I < 64; ++I) FP[kIP[I] - 1] = static_cast<uint8_t>(I + 1);
  }
};

const TDesTables& DesTables() {
  static const TDesTables T;
  return T;
}

uint32_t DesF(uint32_t R, uint64_t K) {
  const TDesTables& T = DesTables();
  const uint64_t X = Permute(R, 32, kE, 48) ^ K;
  uint32_t Out = 0;
  for (int B = 0; B < 8; ++B) {
    const uint32_t Six = static_cast<uint32_t>(X >> (42 - 6 * B)) & 0x3F;
    const uint32_t Row = ((Six >> 4) & 2) | (Six & 1);
    const uint32_t Col = (Six >> 1) & 15;
    uint64_t Packed = 0;
    for (uint32_t I = 0; I < 4; ++I) Packed |= T.Rows[B][I] & (0 - static_cast<uint64_t>(I == Row));
    Out = (Out << 4) | static_cast<uint32_t>((Packed >> (4 * Col)) & 15);
  }
  return static_cast<uint32_t>(Permute(Out, 32, kP, 32));
}

// Sixteen round keys (48 bits in a 64-bit word) in encryption order, then the same in decryption order.
void DesSchedule(const uint8_t* Key, uint64_t* Out) {
  const uint64_t K56 = Permute(GetUInt64BE(Key), 64, kPC1, 56);
  uint32_t C = static_cast<uint32_t>(K56 >> 28), D = static_cast<uint32_t>(K56 & 0xFFFFFFF);
  for (int I = 0; I < 16; ++I) {
    C = ((C << kShifts[I]) | (C >> (28 - kShifts[I]))) & 0xFFFFFFF;
    D = ((D << kShifts[I]) | (D >> (28 - kShifts[I]))) & 0xFFFFFFF;
    Out[I] = Permute((static_cast<uint64_t>(C) << 28) | D, 56, kPC2, 48);
  }
  for (int I = 0; I < 16; ++I) Out[16 + I] = Out[15 - I];
}

void DesBlock(uint8_t* Block, const uint64_t* Keys) {
  const uint64_t In = Permute(GetUInt64BE(Block), 64, kIP, 64);
  uint32_t L = static_cast<uint32_t>(In >> 32), R = static_cast<uint32_t>(In);
  for (int I = 0; I < 16; ++I) {
    const uint32_t T = R;
    R = L ^ DesF(R, Keys[I]);
    L = T;
  }
  PutUInt64BE(Permute((static_cast<uint64_t>(R) << 32) | L, 64, DesTables().FP, 64), Block, 0);
}

constexpr size_t kDesHalf = 16;  // round keys per direction

}  // namespace

TCipherParameters TCipher_1DES::GetParameters() { return {8, 256, {64, 64, 0}}; }
TCipher_1DES::TCipher_1DES() : TSymmetricAlgorithm(GetParameters()) {}

void TCipher_1DES::SetKeyCore(const TBytes& Key) {
  CheckKeySize(Key.size());
  DesSchedule(Key.data(), reinterpret_cast<uint64_t*>(KeySchedule.data()));
  FinishKeySetup();
}

void TCipher_1DES::EncryptBlock(uint8_t* Block) {
  DesBlock(Block, reinterpret_cast<uint64_t*>(KeySchedule.data()));
}
void TCipher_1DES::DecryptBlock(uint8_t* Block) {
  DesBlock(Block, reinterpret_cast<uint64_t*>(KeySchedule.data()) + kDesHalf);
}

TCipherParameters TCipher_3DES::GetParameters() { return {8, 768, {192, 128, 64}}; }
TCipher_3DES::TCipher_3DES() : TCipher_1DES(GetParameters()) {}

void TCipher_3DES::SetKeyCore(const TBytes& Key) {
  CheckKeySize(Key.size());
  const uint8_t* K1 = Key.data();
  const uint8_t* K2 = Key.data() + 8;
  const uint8_t* K3 = Key.size() == 24 ? Key.data() + 16 : K1;
  uint64_t* S = reinterpret_cast<uint64_t*>(KeySchedule.data());
  uint64_t Both[32];
  // K1 encrypting, K2 decrypting, K3 encrypting, K3 decrypting, K2 encrypting, K1 decrypting.
  DesSchedule(K1, Both);
  std::memcpy(S + 0 * kDesHalf, Both, 128);
  std::memcpy(S + 5 * kDesHalf, Both + 16, 128);
  DesSchedule(K2, Both);
  std::memcpy(S + 1 * kDesHalf, Both + 16, 128);
  std::memcpy(S + 4 * kDesHalf, Both, 128);
  DesSchedule(K3, Both);
  std::memcpy(S + 2 * kDesHalf, Both, 128);
  std::memcpy(S + 3 * kDesHalf, Both + 16, 128);
  SecureZero(Both, sizeof Both);
  FinishKeySetup();
}

void TCipher_3DES::EncryptBlock(uint8_t* Block) {
  const uint64_t* S = reinterpret_cast<const uint64_t*>(KeySchedule.data());
  DesBlock(Block, S);
  DesBlock(Block, S + kDesHalf);
  DesBlock(Block, S + 2 * kDesHalf);
}

void TCipher_3DES::DecryptBlock(uint8_t* Block) {
  const uint64_t* S = reinterpret_cast<const uint64_t*>(KeySchedule.data());
  DesBlock(Block, S + 3 * kDesHalf);
  DesBlock(Block, S + 4 * kDesHalf);
  DesBlock(Block, S + 5 * kDesHalf);
}

// =========================================================================================================
// ChaCha20-Poly1305

namespace {

inline void QuarterRound(uint32_t& A, uint32_t& B, uint32_t& C, uint32_t& D) {
  A += B;
  D = RotateLeft32(D ^ A, 16);
  C += D;
  B = RotateLeft32(B ^ C, 12);
  A += B;
  D = RotateLeft32(D ^ A, 8);
  C += D;
  B = RotateLeft32(B ^ C, 7);
}

constexpr uint32_t kMask26 = 0x3FFFFFF;

// The 16 bytes at P as five 26-bit limbs, with HighBit (1 << 24 for the 2^128 bit) added to the top limb.
inline void LoadLimbs(const uint8_t* P, uint32_t* L, uint32_t HighBit) {
  const uint32_t T0 = GetUInt32LE(P), T1 = GetUInt32LE(P + 4), T2 = GetUInt32LE(P + 8),
                 T3 = GetUInt32LE(P + 12);
  L[0] = T0 & kMask26;
  L[1] = ((T0 >> 26) | (T1 << 6)) & kMask26;
  L[2] = ((T1 >> 20) | (T2 << 12)) & kMask26;
  L[3] = ((T2 >> 14) | (T3 << 18)) & kMask26;
  L[4] = (T3 >> 8) | HighBit;
}

// H := H * R modulo 2^130 - 5, partly reduced (limbs a little above 2^26 at most).
inline void MulLimbs(uint32_t* H, const uint32_t* R) {
  const uint64_t R0 = R[0], R1 = R[1], R2 = R[2], R3 = R[3], R4 = R[4];
  const uint64_t S1 = R1 * 5, S2 = R2 * 5, S3 = R3 * 5, S4 = R4 * 5;
  const uint64_t H0 = H[0], H1 = H[1], H2 = H[2], H3 = H[3], H4 = H[4];
  uint64_t D0 = H0 * R0 + H1 * S4 + H2 * S3 + H3 * S2 + H4 * S1;
  uint64_t D1 = H0 * R1 + H1 * R0 + H2 * S4 + H3 * S3 + H4 * S2;
  uint64_t D2 = H0 * R2 + H1 * R1 + H2 * R0 + H3 * S4 + H4 * S3;
  uint64_t D3 = H0 * R3 + H1 * R2 + H2 * R1 + H3 * R0 + H4 * S4;
  uint64_t D4 = H0 * R4 + H1 * R3 + H2 * R2 + H3 * R1 + H4 * R0;
  D1 += D0 >> 26;
  D2 += D1 >> 26;
  D3 += D2 >> 26;
  D4 += D3 >> 26;
  uint64_t T0 = (D0 & kMask26) + (D4 >> 26) * 5;
  H[0] = static_cast<uint32_t>(T0 & kMask26);
  H[1] = static_cast<uint32_t>((D1 & kMask26) + (T0 >> 26));
  H[2] = static_cast<uint32_t>(D2 & kMask26);
  H[3] = static_cast<uint32_t>(D3 & kMask26);
  H[4] = static_cast<uint32_t>(D4 & kMask26);
}

}  // namespace

void PortableChaCha20Block(uint8_t* Block, const uint32_t* State) {
  uint32_t X[16];
  std::memcpy(X, State, 64);
  for (int I = 0; I < 10; ++I) {
    QuarterRound(X[0], X[4], X[8], X[12]);
    QuarterRound(X[1], X[5], X[9], X[13]);
    QuarterRound(X[2], X[6], X[10], X[14]);
    QuarterRound(X[3], X[7], X[11], X[15]);
    QuarterRound(X[0], X[5], X[10], X[15]);
    QuarterRound(X[1], X[6], X[11], X[12]);
    QuarterRound(X[2], X[7], X[8], X[13]);
    QuarterRound(X[3], X[4], X[9], X[14]);
  }
  for (int I = 0; I < 16; ++I) PutUInt32LE(X[I] + State[I], Block, 4 * I);
  SecureZero(X, sizeof X);
}

void PortablePoly1305(uint32_t* H, const uint32_t* RLimbs, const uint8_t* Data, size_t Count) {
  uint32_t M[5];
  for (size_t Pos = 0; Pos < Count; Pos += 16) {
    if (Count - Pos >= 16) {
      LoadLimbs(Data + Pos, M, 1u << 24);
    } else {
      uint8_t Last[16] = {};
      std::memcpy(Last, Data + Pos, Count - Pos);
      LoadLimbs(Last, M, 1u << 24);
      SecureZero(Last, sizeof Last);
    }
    for (int I = 0; I < 5; ++I) H[I] += M[I];
    MulLimbs(H, RLimbs);
  }
  SecureZero(M, sizeof M);
}

void Poly1305PowerTable(uint32_t* Table, const uint32_t* RLimbs, uint8_t Level) {
  std::memset(Table, 0, 80 * sizeof(uint32_t));
  if (Level == 0) return;
  const int Powers = Level == 1 ? 2 : 4;
  uint32_t P[5];
  std::memcpy(P, RLimbs, sizeof P);
  std::memcpy(Table, P, sizeof P);
  for (int K = 1; K < Powers; ++K) {
    MulLimbs(P, RLimbs);
    std::memcpy(Table + 5 * K, P, sizeof P);
  }
  SecureZero(P, sizeof P);
}

TCipherParameters TCipher_Chacha20Poly1305::GetParameters() { return {64, 64, {256, 256, 0}}; }
TCipher_Chacha20Poly1305::TCipher_Chacha20Poly1305() : TSymmetricAlgorithm(GetParameters()) {}

TCipher_Chacha20Poly1305::~TCipher_Chacha20Poly1305() { WipeState(); }

void TCipher_Chacha20Poly1305::WipeState() {
  TSymmetricAlgorithm::WipeState();
  SecureZero(H, sizeof H);
  SecureZero(R, sizeof R);
  SecureZero(S, sizeof S);
  SecureZero(RLimbs, sizeof RLimbs);
  SecureZero(PowerTable, sizeof PowerTable);
}

void TCipher_Chacha20Poly1305::SetKeyCore(const TBytes& Key) {
  CheckKeySize(Key.size());
  SimdLevel_ = SimdLevel();
  BlockKernel = ChaCha20BlockKernel(SimdLevel_);
  MultiBlockKernel = ChaCha20MultiBlockKernel(SimdLevel_, KernelBlocks);
  PolyKernel = Poly1305Kernel(SimdLevel_);
  static const uint8_t kSigma[16] = {'e', 'x', 'p', 'a', 'n', 'd', ' ', '3',
                                     '2', '-', 'b', 'y', 't', 'e', ' ', 'k'};
  std::memcpy(IV.data(), kSigma, 16);
  std::memcpy(IV.data() + 16, Key.data(), 32);
  std::memset(IV.data() + 48, 0, 16);
  FinishKeySetup();
}

uint32_t TCipher_Chacha20Poly1305::Counter() const { return GetUInt32LE(IV.data() + 48); }
void TCipher_Chacha20Poly1305::SetCounter(uint32_t Value) { PutUInt32LE(Value, IV.data(), 48); }

void TCipher_Chacha20Poly1305::SetIV(const uint8_t* Buffer, size_t Offset, size_t Count) {
  if (Count != 12 || Buffer == nullptr)
    throw EVantroCryptoError(seInternalError, "The initialization vector is invalid");
  SetCounter(0);
  std::memcpy(IV.data() + 52, Buffer + Offset, 12);
  std::memcpy(Register.data(), IV.data(), 64);
}

void TCipher_Chacha20Poly1305::IncrementCounter() { SetCounter(Counter() + 1); }

void TCipher_Chacha20Poly1305::EncryptBlock(uint8_t* Block) {
  uint32_t State[16];
  for (int I = 0; I < 16; ++I) State[I] = GetUInt32LE(IV.data() + 4 * I);
  if (BlockKernel == nullptr || !BlockKernel(Block, State)) PortableChaCha20Block(Block, State);
  SecureZero(State, sizeof State);
}

size_t TCipher_Chacha20Poly1305::BulkBlockCount(size_t Blocks) {
  if (MultiBlockKernel == nullptr || Blocks == 0 || KernelBlocks == 0) return 0;
  return Blocks - Blocks % KernelBlocks;
}

void TCipher_Chacha20Poly1305::BulkTransform(uint8_t* Data, size_t Blocks, bool IncrementFirst) {
  if (IncrementFirst) IncrementCounter();
  uint32_t State[16];
  for (int I = 0; I < 16; ++I) State[I] = GetUInt32LE(IV.data() + 4 * I);
  const bool Done = MultiBlockKernel != nullptr && MultiBlockKernel(Data, State, Blocks);
  if (Done) {
    SetCounter(State[12]);
    if (IncrementFirst) SetCounter(Counter() - 1);
  } else {
    if (IncrementFirst) SetCounter(Counter() - 1);
    for (size_t B = 0; B < Blocks; ++B) {
      if (IncrementFirst) IncrementCounter();
      std::memcpy(Scratch.data(), IV.data(), 64);
      EncryptBlock(Scratch.data());
      XorIntoBuffer(Data + 64 * B, 0, Scratch.data(), 64);
      if (!IncrementFirst) IncrementCounter();
    }
    SecureZero(Scratch.data(), Scratch.size());
  }
  SecureZero(State, sizeof State);
}

void TCipher_Chacha20Poly1305::AeadStart() {
  SetCounter(0);
  std::memcpy(Scratch.data(), IV.data(), 64);
  EncryptBlock(Scratch.data());
  uint8_t* K = Scratch.data();
  K[3] &= 15;
  K[7] &= 15;
  K[11] &= 15;
  K[15] &= 15;
  K[4] &= 252;
  K[8] &= 252;
  K[12] &= 252;
  for (int I = 0; I < 4; ++I) {
    R[I] = GetUInt32LE(K + 4 * I);
    S[I] = GetUInt32LE(K + 16 + 4 * I);
  }
  std::memset(H, 0, sizeof H);
  LoadLimbs(K, RLimbs, 0);
  Poly1305PowerTable(PowerTable, RLimbs, PolyKernel != nullptr ? SimdLevel_ : 0);
  SecureZero(Scratch.data(), Scratch.size());
  AeadUpdate(AAD.data(), AAD.size());
}

void TCipher_Chacha20Poly1305::AeadUpdate(const uint8_t* Data, size_t Count) {
  size_t Done = 0;
  if (PolyKernel != nullptr && Count >= 32) Done = PolyKernel(H, PowerTable, Data, Count);
  if (Done < Count) PortablePoly1305(H, RLimbs, Data + Done, Count - Done);
}

void TCipher_Chacha20Poly1305::AeadFinish(size_t CiphertextLength) {
  uint8_t Lengths[16];
  PutUInt64LE(AAD.size(), Lengths, 0);
  PutUInt64LE(CiphertextLength, Lengths, 8);
  PortablePoly1305(H, RLimbs, Lengths, 16);
  // Full carry, then h - p chosen in constant time when h >= p.
  uint32_t H0 = H[0], H1 = H[1], H2 = H[2], H3 = H[3], H4 = H[4], C;
  C = H1 >> 26;
  H1 &= kMask26;
  H2 += C;
  C = H2 >> 26;
  H2 &= kMask26;
  H3 += C;
  C = H3 >> 26;
  H3 &= kMask26;
  H4 += C;
  C = H4 >> 26;
  H4 &= kMask26;
  H0 += C * 5;
  C = H0 >> 26;
  H0 &= kMask26;
  H1 += C;
  uint32_t G0 = H0 + 5;
  C = G0 >> 26;
  G0 &= kMask26;
  uint32_t G1 = H1 + C;
  C = G1 >> 26;
  G1 &= kMask26;
  uint32_t G2 = H2 + C;
  C = G2 >> 26;
  G2 &= kMask26;
  uint32_t G3 = H3 + C;
  C = G3 >> 26;
  G3 &= kMask26;
  uint32_t G4 = H4 + C - (1u << 26);
  const uint32_t UseG = (G4 >> 31) - 1;  // all ones when h + 5 reached 2^130
  H0 = (H0 & ~UseG) | (G0 & UseG);
  H1 = (H1 & ~UseG) | (G1 & UseG);
  H2 = (H2 & ~UseG) | (G2 & UseG);
  H3 = (H3 & ~UseG) | (G3 & UseG);
  H4 = (H4 & ~UseG) | (G4 & UseG);
  const uint32_t W0 = H0 | (H1 << 26), W1 = (H1 >> 6) | (H2 << 20), W2 = (H2 >> 12) | (H3 << 14),
                 W3 = (H3 >> 18) | (H4 << 8);
  uint64_t F = static_cast<uint64_t>(W0) + S[0];
  PutUInt32LE(static_cast<uint32_t>(F), Tag.data(), 0);
  F = static_cast<uint64_t>(W1) + S[1] + (F >> 32);
  PutUInt32LE(static_cast<uint32_t>(F), Tag.data(), 4);
  F = static_cast<uint64_t>(W2) + S[2] + (F >> 32);
  PutUInt32LE(static_cast<uint32_t>(F), Tag.data(), 8);
  F = static_cast<uint64_t>(W3) + S[3] + (F >> 32);
  PutUInt32LE(static_cast<uint32_t>(F), Tag.data(), 12);
  SecureZero(H, sizeof H);
}

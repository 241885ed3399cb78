// MD5, SHA-1 and SHA-2: buffering, padding and the portable block functions.
#include "netlib/crypto/hash.h"

#include "netlib/crypto/bytes.h"
#include "netlib/crypto/internal/hash_constants.h"

#include <cstring>

// ---------------------------------------------------------------------------------------------------------
// 64-byte-block family

THash_MDBase::~THash_MDBase() {
  SecureZero(Buffer, sizeof Buffer);
  SecureZero(Digest, sizeof Digest);
  SecureZero(&Count, sizeof Count);
}

void THash_MDBase::ResetCounters() {
  Count = 0;
  SecureZero(Buffer, sizeof Buffer);
}

void THash_MDBase::CompressBlocks(const uint8_t* Data, size_t BlockCount) {
  for (size_t I = 0; I < BlockCount; ++I) Compress(Data + 64 * I);
}

void THash_MDBase::HashCore(const uint8_t* Data, size_t Length) {
  if (Data == nullptr || Length == 0) return;
  const size_t Pending = static_cast<size_t>(Count % 64);
  Count += Length;
  if (Length < 64 - Pending) {
    std::memcpy(Buffer + Pending, Data, Length);
    return;
  }
  if (Pending > 0) {
    const size_t Fill = 64 - Pending;
    std::memcpy(Buffer + Pending, Data, Fill);
    Compress(Buffer);
    Data += Fill;
    Length -= Fill;
  }
  const size_t Blocks = Length / 64;
  if (Blocks > 0) CompressBlocks(Data, Blocks);
  Data += Blocks * 64;
  Length -= Blocks * 64;
  if (Length > 0) std::memcpy(Buffer, Data, Length);
}

void THash_MDBase::Pad(bool BigEndianLength) {
  size_t K = static_cast<size_t>(Count % 64);
  Buffer[K++] = 0x80;
  if (K > 56) {
    std::memset(Buffer + K, 0, 64 - K);
    Compress(Buffer);
    K = 0;
  }
  std::memset(Buffer + K, 0, 56 - K);
  const uint64_t Bits = Count * 8;
  if (BigEndianLength)
    PutUInt64BE(Bits, Buffer, 56);
  else
    PutUInt64LE(Bits, Buffer, 56);
  Compress(Buffer);
}

void THash_MDBase::PadAndFinish() { Pad(/*BigEndianLength=*/false); }

TBytes THash_MDBase::HashFinal() {
  PadAndFinish();
  TBytes Out(static_cast<size_t>(HashSizeValue()));
  for (size_t I = 0; I < Out.size(); I += 4) PutUInt32LE(Digest[I / 4], Out.data(), I);
  return Out;
}

void THash_SHA::PadAndFinish() { Pad(/*BigEndianLength=*/true); }

TBytes THash_SHA::HashFinal() {
  PadAndFinish();
  TBytes Out(static_cast<size_t>(HashSizeValue()));
  for (size_t I = 0; I < Out.size(); I += 4) PutUInt32BE(Digest[I / 4], Out.data(), I);
  return Out;
}

// ---------------------------------------------------------------------------------------------------------
// MD5

void THash_MD5::Initialize() {
  ResetCounters();
  SecureZero(Digest, sizeof Digest);
  std::memcpy(Digest, kMd5Init, sizeof kMd5Init);
}

void THash_MD5::Compress(const uint8_t* Block) {
  static constexpr uint8_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                         5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                         4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                         6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  uint32_t M[16];
  for (int I = 0; I < 16; ++I) M[I] = GetUInt32LE(Block + 4 * I);
  uint32_t A = Digest[0], B = Digest[1], C = Digest[2], D = Digest[3];
  for (int I = 0; I < 64; ++I) {
    uint32_t F;
    int G;
    if (I < 16) {
      F = (B & C) | (~B & D);
      G = I;
    } else if (I < 32) {
      F = (D & B) | (~D & C);
      G = (5 * I + 1) % 16;
    } else if (I < 48) {
      F = B ^ C ^ D;
      G = (3 * I + 5) % 16;
    } else {
      F = C ^ (B | ~D);
      G = (7 * I) % 16;
    }
    const uint32_t T = D;
    D = C;
    C = B;
    B = B + RotateLeft32(A + F + kMd5T[I] + M[G], kShift[I]);
    A = T;
  }
  Digest[0] += A;
  Digest[1] += B;
  Digest[2] += C;
  Digest[3] += D;
  SecureZero(M, sizeof M);
}

// ---------------------------------------------------------------------------------------------------------
// SHA-1

void PortableSha1Blocks(uint32_t* S, const uint8_t* Data, size_t Blocks) {
  uint32_t W[80];
  for (size_t N = 0; N < Blocks; ++N, Data += 64) {
    for (int I = 0; I < 16; ++I) W[I] = GetUInt32BE(Data + 4 * I);
    for (int I = 16; I < 80; ++I) W[I] = RotateLeft32(W[I - 3] ^ W[I - 8] ^ W[I - 14] ^ W[I - 16], 1);
    uint32_t A = S[0], B = S[1], C = S[2], D = S[3], E = S[4];
    for (int I = 0; I < 80; ++I) {
      uint32_t F, K;
      if (I < 20) {
        F = (B & C) | (~B & D);
        K = 0x5A827999u;
      } else if (I < 40) {
        F = B ^ C ^ D;
        K = 0x6ED9EBA1u;
      } else if (I < 60) {
        F = (B & C) | (B & D) | (C & D);
        K = 0x8F1BBCDCu;
      } else {
        F = B ^ C ^ D;
        K = 0xCA62C1D6u;
      }
      const uint32_t T = RotateLeft32(A, 5) + F + E + K + W[I];
      E = D;
      D = C;
      C = RotateLeft32(B, 30);
      B = A;
      A = T;
    }
    S[0] += A;
    S[1] += B;
    S[2] += C;
    S[3] += D;
    S[4] += E;
  }
  SecureZero(W, sizeof W);
}

void THash_SHA1::Initialize() {
  ResetCounters();
  SecureZero(Digest, sizeof Digest);
  std::memcpy(Digest, kSha1Init, sizeof kSha1Init);
  Kernel = Sha1Kernel();
}

void THash_SHA1::Compress(const uint8_t* Block) {
  if (Kernel != nullptr && Kernel(Digest, Block, 1)) return;
  PortableSha1Blocks(Digest, Block, 1);
}

void THash_SHA1::CompressBlocks(const uint8_t* Data, size_t BlockCount) {
  if (Kernel != nullptr && Kernel(Digest, Data, BlockCount)) return;
  THash_MDBase::CompressBlocks(Data, BlockCount);
}

// ---------------------------------------------------------------------------------------------------------
// SHA-256 and SHA-224

namespace {

inline uint32_t Ror32(uint32_t X, unsigned N) { return (X >> N) | (X << (32 - N)); }
inline uint64_t Ror64(uint64_t X, unsigned N) { return (X >> N) | (X << (64 - N)); }

}  // namespace

void PortableSha256Blocks(uint32_t* S, const uint8_t* Data, size_t Blocks) {
  uint32_t W[64];
  for (size_t N = 0; N < Blocks; ++N, Data += 64) {
    for (int I = 0; I < 16; ++I) W[I] = GetUInt32BE(Data + 4 * I);
    for (int I = 16; I < 64; ++I) {
      const uint32_t S0 = Ror32(W[I - 15], 7) ^ Ror32(W[I - 15], 18) ^ (W[I - 15] >> 3);
      const uint32_t S1 = Ror32(W[I - 2], 17) ^ Ror32(W[I - 2], 19) ^ (W[I - 2] >> 10);
      W[I] = W[I - 16] + S0 + W[I - 7] + S1;
    }
    uint32_t A = S[0], B = S[1], C = S[2], D = S[3], E = S[4], F = S[5], G = S[6], H = S[7];
    for (int I = 0; I < 64; ++I) {
      const uint32_t T1 =
          H + (Ror32(E, 6) ^ Ror32(E, 11) ^ Ror32(E, 25)) + ((E & F) ^ (~E & G)) + kSha256K[I] + W[I];
      const uint32_t T2 = (Ror32(A, 2) ^ Ror32(A, 13) ^ Ror32(A, 22)) + ((A & B) ^ (A & C) ^ (B & C));
      H = G;
      G = F;
      F = E;
      E = D + T1;
      D = C;
      C = B;
      B = A;
      A = T1 + T2;
    }
    S[0] += A;
    S[1] += B;
    S[2] += C;
    S[3] += D;
    S[4] += E;
    S[5] += F;
    S[6] += G;
    S[7] += H;
  }
  SecureZero(W, sizeof W);
}

void THash_SHA2_256::Initialize() {
  ResetCounters();
  std::memcpy(Digest, kSha256Init, sizeof kSha256Init);
  Kernel = Sha256Kernel();
}

void THash_SHA2_256::Compress(const uint8_t* Block) {
  if (Kernel != nullptr && Kernel(Digest, Block, 1)) return;
  PortableSha256Blocks(Digest, Block, 1);
}

void THash_SHA2_256::CompressBlocks(const uint8_t* Data, size_t BlockCount) {
  if (Kernel != nullptr && Kernel(Digest, Data, BlockCount)) return;
  THash_MDBase::CompressBlocks(Data, BlockCount);
}

void THash_SHA2_224::Initialize() {
  ResetCounters();
  std::memcpy(Digest, kSha224Init, sizeof kSha224Init);
  Kernel = Sha256Kernel();
}

// ---------------------------------------------------------------------------------------------------------
// SHA-512 and SHA-384

void PortableSha512Blocks(uint64_t* S, const uint8_t* Data, size_t Blocks) {
  uint64_t W[80];
  for (size_t N = 0; N < Blocks; ++N, Data += 128) {
    for (int I = 0; I < 16; ++I) W[I] = GetUInt64BE(Data + 8 * I);
    for (int I = 16; I < 80; ++I) {
      const uint64_t S0 = Ror64(W[I - 15], 1) ^ Ror64(W[I - 15], 8) ^ (W[I - 15] >> 7);
      const uint64_t S1 = Ror64(W[I - 2], 19) ^ Ror64(W[I - 2], 61) ^ (W[I - 2] >> 6);
      W[I] = W[I - 16] + S0 + W[I - 7] + S1;
    }
    uint64_t A = S[0], B = S[1], C = S[2], D = S[3], E = S[4], F = S[5], G = S[6], H = S[7];
    for (int I = 0; I < 80; ++I) {
      const uint64_t T1 =
          H + (Ror64(E, 14) ^ Ror64(E, 18) ^ Ror64(E, 41)) + ((E & F) ^ (~E & G)) + kSha512K[I] + W[I];
      const uint64_t T2 = (Ror64(A, 28) ^ Ror64(A, 34) ^ Ror64(A, 39)) + ((A & B) ^ (A & C) ^ (B & C));
      H = G;
      G = F;
      F = E;
      E = D + T1;
      D = C;
      C = B;
      B = A;
      A = T1 + T2;
    }
    S[0] += A;
    S[1] += B;
    S[2] += C;
    S[3] += D;
    S[4] += E;
    S[5] += F;
    S[6] += G;
    S[7] += H;
  }
  SecureZero(W, sizeof W);
}

THash_SHA2_512::~THash_SHA2_512() {
  SecureZero(Buffer, sizeof Buffer);
  SecureZero(Digest, sizeof Digest);
  SecureZero(&Count, sizeof Count);
}

void THash_SHA2_512::Start(const uint64_t* InitialValues) {
  Count = 0;
  SecureZero(Buffer, sizeof Buffer);
  std::memcpy(Digest, InitialValues, sizeof Digest);
  Kernel = Sha512Kernel();
}

void THash_SHA2_512::Initialize() { Start(kSha512Init); }
void THash_SHA2_384::Initialize() { Start(kSha384Init); }

void THash_SHA2_512::Compress(const uint8_t* Block) {
  if (Kernel != nullptr && Kernel(Digest, Block, 1)) return;
  PortableSha512Blocks(Digest, Block, 1);
}

void THash_SHA2_512::CompressBlocks(const uint8_t* Data, size_t BlockCount) {
  if (Kernel != nullptr && Kernel(Digest, Data, BlockCount)) return;
  for (size_t I = 0; I < BlockCount; ++I) Compress(Data + 128 * I);
}

void THash_SHA2_512::HashCore(const uint8_t* Data, size_t Length) {
  if (Data == nullptr || Length == 0) return;
  const size_t Pending = static_cast<size_t>(Count % 128);
  Count += Length;
  if (Length < 128 - Pending) {
    std::memcpy(Buffer + Pending, Data, Length);
    return;
  }
  if (Pending > 0) {
    const size_t Fill = 128 - Pending;
    std::memcpy(Buffer + Pending, Data, Fill);
    Compress(Buffer);
    Data += Fill;
    Length -= Fill;
  }
  const size_t Blocks = Length / 128;
  if (Blocks > 0) CompressBlocks(Data, Blocks);
  Data += Blocks * 128;
  Length -= Blocks * 128;
  if (Length > 0) std::memcpy(Buffer, Data, Length);
}

TBytes THash_SHA2_512::HashFinal() {
  size_t K = static_cast<size_t>(Count % 128);
  Buffer[K++] = 0x80;
  if (K > 112) {
    std::memset(Buffer + K, 0, 128 - K);
    Compress(Buffer);
    K = 0;
  }
  std::memset(Buffer + K, 0, 120 - K);  // includes the upper 8 bytes of the 16-byte length field
  PutUInt64BE(Count * 8, Buffer, 120);
  Compress(Buffer);
  TBytes Out(static_cast<size_t>(HashSizeValue()));
  for (size_t I = 0; I < Out.size(); I += 8) PutUInt64BE(Digest[I / 8], Out.data(), I);
  return Out;
}

// MD5, SHA-1 and SHA-2: buffering, padding and the portable block functions.
#include "netlib/crypto/hash.h"

#include "netlib/crypto/bytes.h"
#include "netlib/crypto/internal/hash_constants.h"

#include <cstring>
#include <typeinfo>

// ---------------------------------------------------------------------------------------------------------
// 64-byte-block family

THash_MDBase::~THash_MDBase() {
  // Buffer may still hold the tail of a message and Digest its running state, either of which can
  // be secret when keys are hashed.
  SecureZero(Buffer, sizeof Buffer);
  SecureZero(Digest, sizeof Digest);
  SecureZero(&Count, sizeof Count);
}

// The running state of Source into To when both are objects of the same class (the dynamic types compared).
template <class THash>
bool CopyHashState(THash& To, const THashAlgorithm& Source) {
  // Comparing dynamic types keeps a SHA-224 state out of a SHA-256 object although both use the
  // same fields, and it makes the cast below valid. On false, To is left unchanged.
  if (typeid(Source) != typeid(To)) return false;
  const auto& from = static_cast<const THash&>(Source);
  To.Count = from.Count;
  std::memcpy(To.Buffer, from.Buffer, sizeof To.Buffer);
  std::memcpy(To.Digest, from.Digest, sizeof To.Digest);
  To.Kernel = from.Kernel;
  return true;
}

bool THash_MDBase::CopyStateFrom(const THashAlgorithm& Source) { return CopyHashState(*this, Source); }

void THash_MDBase::ResetCounters() {
  // Count is the number of message bytes taken so far, and Count % 64 is also the fill level of
  // Buffer, so the two must be reset together.
  Count = 0;
  SecureZero(Buffer, sizeof Buffer);
}

void THash_MDBase::CompressBlocks(const uint8_t* Data, size_t BlockCount) {
  for (size_t i = 0; i < BlockCount; ++i) Compress(Data + 64 * i);
}

void THash_MDBase::HashCore(const uint8_t* Data, size_t Length) {
  if (Data == nullptr || Length == 0) return;
  // Read before Count grows, because the fill level is derived from it.
  const size_t pending = static_cast<size_t>(Count % 64);
  Count += Length;
  // Strictly less: input that exactly fills the block is compressed at once, so between calls
  // Buffer holds at most 63 bytes, which Pad relies on. With 60 pending and 10 new bytes, 4
  // complete the block and 6 are kept, matching 70 % 64.
  if (Length < 64 - pending) {
    std::memcpy(Buffer + pending, Data, Length);
    return;
  }
  if (pending > 0) {
    const size_t fill = 64 - pending;
    std::memcpy(Buffer + pending, Data, fill);
    Compress(Buffer);
    Data += fill;
    Length -= fill;
  }
  // Whole blocks are compressed straight from the caller's memory, without a copy through Buffer.
  const size_t blocks = Length / 64;
  if (blocks > 0) CompressBlocks(Data, blocks);
  Data += blocks * 64;
  Length -= blocks * 64;
  // Anything pending was flushed above, so the remainder starts at offset 0.
  if (Length > 0) std::memcpy(Buffer, Data, Length);
}

void THash_MDBase::Pad(bool BigEndianLength) {
  size_t k = static_cast<size_t>(Count % 64);
  // At most 63 bytes are pending, so the marker byte 0x80 has room in every case.
  Buffer[k++] = 0x80;
  // The last 8 bytes of the block are kept for the length. With 55 bytes pending k becomes 56 and
  // one block is enough; with 56 it becomes 57, so this block is zero-filled and the length goes
  // into a second one.
  if (k > 56) {
    std::memset(Buffer + k, 0, 64 - k);
    Compress(Buffer);
    k = 0;
  }
  std::memset(Buffer + k, 0, 56 - k);
  // Padding is written directly to Buffer and not through HashCore, so Count still covers the
  // message alone.
  const uint64_t bits = Count * 8;
  if (BigEndianLength)
    PutUInt64BE(bits, Buffer, 56);
  else
    PutUInt64LE(bits, Buffer, 56);
  Compress(Buffer);
}

void THash_MDBase::PadAndFinish() { Pad(/*BigEndianLength=*/false); }

TBytes THash_MDBase::HashFinal() {
  // Padding is compressed into Digest and nothing is reset here, so Initialize must run before
  // another message is hashed.
  PadAndFinish();
  TBytes out(static_cast<size_t>(HashSizeValue()));
  for (size_t i = 0; i < out.size(); i += 4) PutUInt32LE(Digest[i / 4], out.data(), i);
  return out;
}

void THash_SHA::PadAndFinish() { Pad(/*BigEndianLength=*/true); }

TBytes THash_SHA::HashFinal() {
  PadAndFinish();
  TBytes out(static_cast<size_t>(HashSizeValue()));
  // The output size decides how many state words are written: SHA-224's 28 bytes take seven words
  // and leave out the eighth.
  for (size_t i = 0; i < out.size(); i += 4) PutUInt32BE(Digest[i / 4], out.data(), i);
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// MD5

void THash_MD5::Initialize() {
  ResetCounters();
  // MD5 uses only the first four words of Digest; clearing it first leaves nothing of an earlier
  // state in the others.
  SecureZero(Digest, sizeof Digest);
  std::memcpy(Digest, kMd5Init, sizeof kMd5Init);
}

void THash_MD5::Compress(const uint8_t* Block) {
  static constexpr uint8_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                         5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                         4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                         6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = GetUInt32LE(Block + 4 * i);
  uint32_t a = Digest[0], b = Digest[1], c = Digest[2], d = Digest[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    // Each group of 16 steps has its own mixing function and visits all 16 message words in its
    // own order; the second group starts with words 1, 6, 11, 0.
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // The order matters: f has already been taken from the old b, c and d, and a must keep its old
    // value until the sum for b is formed.
    const uint32_t t = d;
    d = c;
    c = b;
    b = b + RotateLeft32(a + f + kMd5T[i] + m[g], kShift[i]);
    a = t;
  }
  // Adding the working values to the state from before the block, instead of replacing it, keeps
  // the block function from being run backwards.
  Digest[0] += a;
  Digest[1] += b;
  Digest[2] += c;
  Digest[3] += d;
  // The message words are a copy of the input, so they are wiped from the stack.
  SecureZero(m, sizeof m);
}

// ---------------------------------------------------------------------------------------------------------
// SHA-1

void PortableSha1Blocks(uint32_t* S, const uint8_t* Data, size_t Blocks) {
  uint32_t w[80];
  for (size_t n = 0; n < Blocks; ++n, Data += 64) {
    for (int i = 0; i < 16; ++i) w[i] = GetUInt32BE(Data + 4 * i);
    // Reaches back at most 16 words, so filling in rising order finds each input ready.
    for (int i = 16; i < 80; ++i) w[i] = RotateLeft32(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = S[0], b = S[1], c = S[2], d = S[3], e = S[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999u;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1u;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDCu;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6u;
      }
      // Formed from all five old values before the shifts below overwrite them.
      const uint32_t t = RotateLeft32(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = RotateLeft32(b, 30);
      b = a;
      a = t;
    }
    S[0] += a;
    S[1] += b;
    S[2] += c;
    S[3] += d;
    S[4] += e;
  }
  // One wipe after the loop is enough, since each block overwrites the whole schedule of the one
  // before.
  SecureZero(w, sizeof w);
}

void THash_SHA1::Initialize() {
  ResetCounters();
  SecureZero(Digest, sizeof Digest);
  std::memcpy(Digest, kSha1Init, sizeof kSha1Init);
  Kernel = Sha1Kernel();
}

void THash_SHA1::Compress(const uint8_t* Block) {
  // A null Kernel or a false result means the portable code does the work. It continues from
  // Digest as it stands, so a kernel that returns false must not have changed it.
  if (Kernel != nullptr && Kernel(Digest, Block, 1)) return;
  PortableSha1Blocks(Digest, Block, 1);
}

void THash_SHA1::CompressBlocks(const uint8_t* Data, size_t BlockCount) {
  if (Kernel != nullptr && Kernel(Digest, Data, BlockCount)) return;
  // The base loop calls Compress for each block, which offers the kernel that single block again
  // before turning to the portable code.
  THash_MDBase::CompressBlocks(Data, BlockCount);
}

// ---------------------------------------------------------------------------------------------------------
// SHA-256 and SHA-224

namespace {

template <typename TWord>
inline TWord Ror(TWord X, unsigned N) {
  // N must lie between 1 and the word's bit width minus 1, because a shift by the full width is
  // undefined. The rotation amounts in the tables below all do.
  return static_cast<TWord>((X >> N) | (X << (8 * sizeof(TWord) - N)));
}

// The rotation and shift amounts of one SHA-2 word size: the message schedule's sigma0 and sigma1 (two
// rotations and a shift each) and the rounds' Sigma0 and Sigma1 (three rotations each).
struct TSha2Amounts {
  unsigned Schedule0[3], Schedule1[3], Round0[3], Round1[3];
};
constexpr TSha2Amounts kSha256Amounts = {{7, 18, 3}, {17, 19, 10}, {2, 13, 22}, {6, 11, 25}};
constexpr TSha2Amounts kSha512Amounts = {{1, 8, 7}, {19, 61, 6}, {28, 34, 39}, {14, 18, 41}};

// The portable SHA-2 compression, one for both word sizes (32-bit words: SHA-224/256, 64 rounds; 64-bit
// words: SHA-384/512, 80 rounds).
template <typename TWord, size_t Rounds>
void PortableSha2Blocks(TWord* S, const uint8_t* Data, size_t Blocks, const TWord (&K)[Rounds],
                        const TSha2Amounts& A) {
  constexpr size_t kBlockBytes = 16 * sizeof(TWord);
  // Holds the full schedule: 256 bytes for 64 rounds of 32-bit words, 640 bytes for 80 rounds of
  // 64-bit words.
  TWord w[Rounds];
  for (size_t n = 0; n < Blocks; ++n, Data += kBlockBytes) {
    for (size_t i = 0; i < 16; ++i) {
      if constexpr (sizeof(TWord) == 4)
        w[i] = GetUInt32BE(Data + 4 * i);
      else
        w[i] = GetUInt64BE(Data + 8 * i);
    }
    for (size_t i = 16; i < Rounds; ++i) {
      const TWord s0 =
          Ror(w[i - 15], A.Schedule0[0]) ^ Ror(w[i - 15], A.Schedule0[1]) ^ (w[i - 15] >> A.Schedule0[2]);
      const TWord s1 =
          Ror(w[i - 2], A.Schedule1[0]) ^ Ror(w[i - 2], A.Schedule1[1]) ^ (w[i - 2] >> A.Schedule1[2]);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    TWord a = S[0], b = S[1], c = S[2], d = S[3], e = S[4], f = S[5], g = S[6], h = S[7];
    for (size_t i = 0; i < Rounds; ++i) {
      // The two terms of the choice function never share a set bit, so XOR acts as OR. In the
      // majority function of t2 either one or all three pairs are set when the result bit is 1, so
      // XOR is right there too.
      const TWord t1 = h + (Ror(e, A.Round1[0]) ^ Ror(e, A.Round1[1]) ^ Ror(e, A.Round1[2])) +
                       ((e & f) ^ (~e & g)) + K[i] + w[i];
      const TWord t2 =
          (Ror(a, A.Round0[0]) ^ Ror(a, A.Round0[1]) ^ Ror(a, A.Round0[2])) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      // The round feeds the state in two places, t1 into e and t1 + t2 into a; both sums were
      // formed before the shift began.
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    S[0] += a;
    S[1] += b;
    S[2] += c;
    S[3] += d;
    S[4] += e;
    S[5] += f;
    S[6] += g;
    S[7] += h;
  }
  SecureZero(w, sizeof w);
}

}  // namespace

void PortableSha256Blocks(uint32_t* S, const uint8_t* Data, size_t Blocks) {
  // The round count is deduced from the length of the constant table, so the table's size also
  // sets the size of the schedule.
  PortableSha2Blocks(S, Data, Blocks, kSha256K, kSha256Amounts);
}

void THash_SHA2_256::Initialize() {
  ResetCounters();
  // The initial values fill all eight state words, so Digest needs no clearing first.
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
  // SHA-224 runs the SHA-256 block function; its own initial values and shorter output are what
  // set it apart, so the same kernel serves.
  Kernel = Sha256Kernel();
}

// ---------------------------------------------------------------------------------------------------------
// SHA-512 and SHA-384

void PortableSha512Blocks(uint64_t* S, const uint8_t* Data, size_t Blocks) {
  PortableSha2Blocks(S, Data, Blocks, kSha512K, kSha512Amounts);
}

THash_SHA2_512::~THash_SHA2_512() {
  SecureZero(Buffer, sizeof Buffer);
  SecureZero(Digest, sizeof Digest);
  SecureZero(&Count, sizeof Count);
}

void THash_SHA2_512::Start(const uint64_t* InitialValues) {
  Count = 0;
  SecureZero(Buffer, sizeof Buffer);
  // The copy length comes from Digest, as the pointer carries none: InitialValues must hold all
  // eight 64-bit words, for SHA-384 as well, though its output is shorter.
  std::memcpy(Digest, InitialValues, sizeof Digest);
  Kernel = Sha512Kernel();
}

void THash_SHA2_512::Initialize() { Start(kSha512Init); }

bool THash_SHA2_512::CopyStateFrom(const THashAlgorithm& Source) { return CopyHashState(*this, Source); }
void THash_SHA2_384::Initialize() { Start(kSha384Init); }

void THash_SHA2_512::Compress(const uint8_t* Block) {
  if (Kernel != nullptr && Kernel(Digest, Block, 1)) return;
  PortableSha512Blocks(Digest, Block, 1);
}

void THash_SHA2_512::CompressBlocks(const uint8_t* Data, size_t BlockCount) {
  if (Kernel != nullptr && Kernel(Digest, Data, BlockCount)) return;
  // Blocks are 128 bytes here, so the 64-byte loop of the other family can't be reused.
  for (size_t i = 0; i < BlockCount; ++i) Compress(Data + 128 * i);
}

void THash_SHA2_512::HashCore(const uint8_t* Data, size_t Length) {
  if (Data == nullptr || Length == 0) return;
  const size_t pending = static_cast<size_t>(Count % 128);
  Count += Length;
  // The same rule as for 64-byte blocks: a full Buffer is never left waiting. With 100 pending and
  // 200 new bytes, 28 complete the block, one block is compressed directly and 44 remain, matching
  // 300 % 128.
  if (Length < 128 - pending) {
    std::memcpy(Buffer + pending, Data, Length);
    return;
  }
  if (pending > 0) {
    const size_t fill = 128 - pending;
    std::memcpy(Buffer + pending, Data, fill);
    Compress(Buffer);
    Data += fill;
    Length -= fill;
  }
  const size_t blocks = Length / 128;
  if (blocks > 0) CompressBlocks(Data, blocks);
  Data += blocks * 128;
  Length -= blocks * 128;
  if (Length > 0) std::memcpy(Buffer, Data, Length);
}

TBytes THash_SHA2_512::HashFinal() {
  size_t k = static_cast<size_t>(Count % 128);
  Buffer[k++] = 0x80;
  // The length field takes 16 bytes here, so the limit is 112: 111 pending bytes still finish in
  // one block, 112 need a second.
  if (k > 112) {
    std::memset(Buffer + k, 0, 128 - k);
    Compress(Buffer);
    k = 0;
  }
  std::memset(Buffer + k, 0, 120 - k);  // includes the upper 8 bytes of the 16-byte length field
  PutUInt64BE(Count * 8, Buffer, 120);
  Compress(Buffer);
  TBytes out(static_cast<size_t>(HashSizeValue()));
  // SHA-384's 48 bytes take the first six of the eight words.
  for (size_t i = 0; i < out.size(); i += 8) PutUInt64BE(Digest[i / 8], out.data(), i);
  return out;
}

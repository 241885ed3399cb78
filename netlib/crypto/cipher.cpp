// AES with GCM, DES, Triple DES and ChaCha20-Poly1305.
#include "netlib/crypto/cipher.h"

#include "netlib/crypto/bytes.h"
#include "netlib/crypto/internal/poly1305.h"
#include "netlib/crypto/support.h"

#include <bit>
#include <cstring>

// =========================================================================================================
// AES, portable. The state is 16 bytes in input order (column-major); S-boxes are computed as the inverse in
// GF(2^8) (the 254th power) followed by the affine map, eight bytes at a time in a 64-bit word.

namespace {

// Eight field elements share one word. Clearing bit 7 of each byte with kLow7 before a left shift
// keeps it from spilling into the next byte, and multiplying a kOnes selection by a byte constant
// puts that constant in each selected byte without a carry.
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr uint64_t kOnes = 0x0101010101010101ULL;

// Multiplication by x in every byte.
inline uint64_t XTime8(uint64_t A) { return ((A & kLow7) << 1) ^ (((A >> 7) & kOnes) * 0x1B); }

// Byte-wise product in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1, without branches or lookups.
inline uint64_t GfMul8(uint64_t A, uint64_t B) {
  uint64_t r = 0;
  for (int i = 0; i < 8; ++i) {
    // Bit i of each byte of B ends up in bit 0 of its byte, and the product with 0xFF widens it to
    // a full-byte mask. A is therefore added or not by masking, so timing does not follow the
    // data.
    r ^= A & (((B >> i) & kOnes) * 0xFF);
    A = XTime8(A);
  }
  return r;
}

// Squaring is linear in GF(2^8): bit i of x contributes x^(2i). kSquareOfBit[i] is x^(2i) reduced.
constexpr uint8_t SquareOfBit(int I) {
  unsigned v = 1;
  for (int k = 0; k < 2 * I; ++k) v = ((v << 1) ^ ((v & 0x80) ? 0x11B : 0)) & 0xFF;
  return static_cast<uint8_t>(v);
}

inline uint64_t GfSquare8(uint64_t X) {
  uint64_t r = 0;
  // Each set bit contributes the square of its own power of x, and the contributions are XORed. A
  // byte of 0x03 gives 0x01 ^ 0x04 = 0x05.
  for (int i = 0; i < 8; ++i) r ^= ((X >> i) & kOnes) * SquareOfBit(i);
  return r;
}

// x^254 in every byte (0 stays 0): the multiplicative inverse, with four multiplications and seven squarings.
inline uint64_t GfInverse8(uint64_t X) {
  // The names carry the exponent reached. Two squarings multiply it by four, so 3 * 4 + 3 = 15 and
  // 15 * 4 + 3 = 63; then 63 * 2 + 1 = 127, and the last squaring gives 254.
  const uint64_t x3 = GfMul8(GfSquare8(X), X);
  const uint64_t x15 = GfMul8(GfSquare8(GfSquare8(x3)), x3);
  const uint64_t x63 = GfMul8(GfSquare8(GfSquare8(x15)), x3);
  const uint64_t x127 = GfMul8(GfSquare8(x63), X);
  return GfSquare8(x127);
}

// Rotation left by N bits inside every byte.
inline uint64_t Rotl8(uint64_t X, int N) {
  // The word shifts drag bits across byte borders, so each half is masked to the bits that belong
  // to its own byte. For N = 3 the masks are 0xF8 for the left shift and 0x07 for the right one. N
  // must lie between 1 and 7.
  const uint64_t highMask = (0xFFu << N) & 0xFFu;
  return ((X << N) & (highMask * kOnes)) | ((X >> (8 - N)) & (((1u << N) - 1) * kOnes));
}

// The inverse comes first and the affine map second. A zero byte has inverse 0 and so becomes
// 0x63.
inline uint64_t SubBytes8(uint64_t X) {
  const uint64_t b = GfInverse8(X);
  return b ^ Rotl8(b, 1) ^ Rotl8(b, 2) ^ Rotl8(b, 3) ^ Rotl8(b, 4) ^ (0x63 * kOnes);
}

// Undoes SubBytes8 in the opposite order: the affine map is reversed first, then the field inverse
// is taken, which is its own reverse. For 0x63 the rotations give 0xC6 ^ 0x1B ^ 0xD8 = 0x05, the
// constant cancels it, and the result is 0.
inline uint64_t InvSubBytes8(uint64_t X) {
  return GfInverse8(Rotl8(X, 1) ^ Rotl8(X, 3) ^ Rotl8(X, 6) ^ (0x05 * kOnes));
}

inline void SubBytes(uint8_t* S, bool Inverse) {
  for (int h = 0; h < 2; ++h) {
    uint64_t w;
    // Copying through a word avoids alignment and aliasing trouble. Each byte is transformed
    // independently, so the host's byte order does not affect the result.
    std::memcpy(&w, S + 8 * h, 8);
    w = Inverse ? InvSubBytes8(w) : SubBytes8(w);
    std::memcpy(S + 8 * h, &w, 8);
  }
}

// Row r moves left by r columns (right for the inverse).
inline void ShiftRows(uint8_t* S, bool Inverse) {
  uint8_t t[16];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      // Index r + 4 * c is row r, column c. Going forward, row 1 of column 3 comes from column 0;
      // in the inverse, row 1 of column 0 comes from column 3. Adding 4 keeps the left operand of
      // % from going negative.
      const int from = Inverse ? (c - r + 4) % 4 : (c + r) % 4;
      t[r + 4 * c] = S[r + 4 * from];
    }
  std::memcpy(S, t, 16);
  SecureZero(t, 16);
}

inline uint32_t Rotr32(uint32_t X, int N) { return (X >> N) | (X << (32 - N)); }
inline uint32_t XTime32(uint32_t A) { return ((A & 0x7F7F7F7Fu) << 1) ^ (((A >> 7) & 0x01010101u) * 0x1B); }

// One column as a little-endian word (row r in bits 8r): out_r = 2 a_r + 3 a_r+1 + a_r+2 + a_r+3.
inline uint32_t MixColumn(uint32_t W) {
  const uint32_t r8 = Rotr32(W, 8);
  // Doubling a_r + a_r+1 and adding a_r+1 once more gives 2 a_r + 3 a_r+1 with a single XTime32.
  // Rotating right by 8 brings row r + 1 into the place of row r. A column of four equal bytes
  // comes out unchanged, which is a handy check.
  return XTime32(W ^ r8) ^ r8 ^ Rotr32(W, 16) ^ Rotr32(W, 24);
}

// out_r = 14 a_r + 11 a_r+1 + 13 a_r+2 + 9 a_r+3.
inline uint32_t InvMixColumn(uint32_t W) {
  // The coefficients are sums of powers of two without carries: 14 = 8 + 4 + 2, 11 = 8 + 2 + 1, 13
  // = 8 + 4 + 1 and 9 = 8 + 1. Three doublings therefore serve all four products.
  const uint32_t x2 = XTime32(W), x4 = XTime32(x2), x8 = XTime32(x4);
  const uint32_t m14 = x8 ^ x4 ^ x2, m11 = x8 ^ x2 ^ W, m13 = x8 ^ x4 ^ W, m9 = x8 ^ W;
  return m14 ^ Rotr32(m11, 8) ^ Rotr32(m13, 16) ^ Rotr32(m9, 24);
}

inline void MixColumns(uint8_t* S, bool Inverse) {
  for (int c = 0; c < 4; ++c) {
    // The little-endian load puts row r in bits 8r on every host, which the rotations in MixColumn
    // and InvMixColumn depend on.
    uint32_t w = GetUInt32LE(S + 4 * c);
    w = Inverse ? InvMixColumn(w) : MixColumn(w);
    PutUInt32LE(w, S, 4 * c);
  }
}

inline void AddRoundKey(uint8_t* S, const uint8_t* K) { XorIntoBuffer(S, 0, K, 16); }

// FIPS 197 key expansion into (Rounds + 1) * 16 bytes.
void ExpandAesKey(const uint8_t* Key, size_t KeyBytes, uint8_t* Schedule) {
  // nk is the key length in 32-bit words: 4, 6 or 8. A 16-byte key gives 44 schedule words (176
  // bytes) and a 32-byte key gives 60 words (240 bytes), so Schedule must have room for that many.
  const int nk = static_cast<int>(KeyBytes / 4);
  const int total = 4 * (nk + 7);  // 4 * (Rounds + 1)
  std::memcpy(Schedule, Key, KeyBytes);
  uint8_t rcon = 1;
  for (int i = nk; i < total; ++i) {
    // Eight bytes, because SubBytes8 works on a full 64-bit word. Only the first four hold the
    // previous schedule word; the others are padding whose result is not used.
    uint8_t t[8] = {};
    std::memcpy(t, Schedule + 4 * (i - 1), 4);
    // Every nk-th word is rotated, substituted and given the round constant. Keys of eight words
    // also substitute the word halfway between, at i % 8 == 4, with neither rotation nor constant.
    if (i % nk == 0 || (nk > 6 && i % nk == 4)) {
      if (i % nk == 0) {
        const uint8_t first = t[0];
        t[0] = t[1];
        t[1] = t[2];
        t[2] = t[3];
        t[3] = first;
      }
      uint64_t w;
      std::memcpy(&w, t, 8);
      w = SubBytes8(w);
      std::memcpy(t, &w, 8);
      if (i % nk == 0) {
        t[0] ^= rcon;
        // Doubles the round constant in the field. After 0x80 the shifted-out bit is dropped by
        // the cast and replaced with 0x1B, and the next value is 0x36. A 16-byte key uses ten
        // constants, so it reaches both.
        rcon = static_cast<uint8_t>((rcon << 1) ^ ((rcon >> 7) * 0x1B));
      }
    }
    for (int b = 0; b < 4; ++b) Schedule[4 * i + b] = Schedule[4 * (i - nk) + b] ^ t[b];
    SecureZero(t, sizeof t);
  }
}

}  // namespace

// Works on a local copy and writes Block back at the end. RoundKeys holds Rounds + 1 keys of 16
// bytes: key 0 goes in before the first round and key r closes round r.
void PortableAesEncrypt(uint8_t* Block, const uint8_t* RoundKeys, int Rounds) {
  uint8_t s[16];
  std::memcpy(s, Block, 16);
  AddRoundKey(s, RoundKeys);
  for (int r = 1; r < Rounds; ++r) {
    SubBytes(s, false);
    ShiftRows(s, false);
    MixColumns(s, false);
    AddRoundKey(s, RoundKeys + 16 * r);
  }
  // The last round has no MixColumns, so it stands outside the loop.
  SubBytes(s, false);
  ShiftRows(s, false);
  AddRoundKey(s, RoundKeys + 16 * Rounds);
  std::memcpy(Block, s, 16);
  SecureZero(s, 16);
}

// Walks the encryption schedule backwards, undoing each step in reverse order. The round key is
// removed before the inverse MixColumns, so it takes the keys exactly as ExpandAesKey made them
// and must not be given DecryptionSchedule, whose middle keys are already transformed.
void PortableAesDecrypt(uint8_t* Block, const uint8_t* RoundKeys, int Rounds) {
  uint8_t s[16];
  std::memcpy(s, Block, 16);
  AddRoundKey(s, RoundKeys + 16 * Rounds);
  for (int r = Rounds - 1; r >= 1; --r) {
    ShiftRows(s, true);
    SubBytes(s, true);
    AddRoundKey(s, RoundKeys + 16 * r);
    MixColumns(s, true);
  }
  ShiftRows(s, true);
  SubBytes(s, true);
  AddRoundKey(s, RoundKeys);
  std::memcpy(Block, s, 16);
  SecureZero(s, 16);
}

// Bit-serial multiplication with masks in place of branches: X becomes X * H.
void PortableGhashMultiply(uint8_t* X, const uint8_t* H) {
  uint64_t zh = 0, zl = 0;
  uint64_t vh = GetUInt64BE(H), vl = GetUInt64BE(H + 8);
  for (int i = 0; i < 128; ++i) {
    // GCM numbers bits from the top of byte 0, so i = 0 reads mask 0x80 of X[0] and i = 127 reads
    // the lowest bit of X[15].
    const uint64_t bit = (X[i / 8] >> (7 - i % 8)) & 1;
    const uint64_t mask = 0 - bit;
    zh ^= vh & mask;
    zl ^= vl & mask;
    // The low bit must be taken before the shift. In this bit order a right shift multiplies by x,
    // and the bit that falls off stands for x^128, which is replaced by 1 + x + x^2 + x^7, written
    // as 0xE1 in the top byte.
    const uint64_t lsb = vl & 1;
    // vl has to be shifted before vh, because it takes in the low bit of the old vh.
    vl = (vl >> 1) | (vh << 63);
    vh = (vh >> 1) ^ (0xE100000000000000ULL & (0 - lsb));
  }
  // X is read throughout the loop, so the product is stored only after the last bit has been used.
  PutUInt64BE(zh, X, 0);
  PutUInt64BE(zl, X, 8);
}

// The 240 bytes fit the longest schedule: a 256-bit key has 14 rounds and so 15 round keys of 16
// bytes.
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
  // Key sizes of 16, 24 and 32 bytes give 10, 12 and 14 rounds.
  Rounds_ = static_cast<int32_t>(Key.size() / 4 + 6);
  ExpandAesKey(Key.data(), Key.size(), KeySchedule.data());
  // A kernel pointer may be null, so each use tests it and otherwise takes the portable route.
  // They are fetched again with every key, before the decryption schedule, which depends on
  // DecryptKernel.
  EncryptKernel = AesEncryptKernel();
  DecryptKernel = AesDecryptKernel();
  GhashKernel_ = GhashKernel();
  CtrKernel = AesCtrKernel();
  GhashBlocks = GhashBlocksKernel();
  GcmKernel = AesGcmKernel();
  if (DecryptKernel != nullptr) {
    // The equivalent inverse cipher's round keys: reversed, InvMixColumns on all but the first and last.
    for (int r = 0; r <= Rounds_; ++r) {
      uint8_t* dst = DecryptionSchedule + 16 * r;
      std::memcpy(dst, KeySchedule.data() + 16 * (Rounds_ - r), 16);
      // The kernel's order of steps mixes columns before adding the key. As InvMixColumns is
      // linear, the key must go through it too for the result to stay the same. With 10 rounds,
      // slots 0 and 10 hold keys 10 and 0 untouched, and slots 1 to 9 are transformed.
      if (r != 0 && r != Rounds_) MixColumns(dst, true);
    }
  } else {
    // Without a kernel nothing reads this schedule, since PortableAesDecrypt uses KeySchedule.
    // Clearing it keeps an earlier key's values from lingering.
    SecureZero(DecryptionSchedule, sizeof DecryptionSchedule);
  }
  FinishKeySetup();
}

void TCipher_Rijndael::EncryptBlock(uint8_t* Block) {
  // A kernel that returns false hands the same Block to the portable code, so it must decline
  // before changing the data.
  if (EncryptKernel != nullptr && EncryptKernel(Block, KeySchedule.data(), Rounds_)) return;
  PortableAesEncrypt(Block, KeySchedule.data(), Rounds_);
}

void TCipher_Rijndael::DecryptBlock(uint8_t* Block) {
  if (DecryptKernel != nullptr && DecryptKernel(Block, DecryptionSchedule, Rounds_)) return;
  PortableAesDecrypt(Block, KeySchedule.data(), Rounds_);
}

void TCipher_Rijndael::SetIV(const uint8_t* Buffer, size_t Offset, size_t Count) {
  // AEAD mode takes exactly 12 bytes, which leaves four for the block counter. The other modes
  // accept 1 to 16 bytes here and leave the rest to the base class.
  if ((Mode == cmodeAEAD && Count != 12) || Count < 1 || Count > 16 || Buffer == nullptr)
    throw EVantroCryptoError(seInternalError, "The initialization vector is invalid");
  if (Mode != cmodeAEAD) {
    TSymmetricAlgorithm::SetIV(Buffer, Offset, Count);
    return;
  }
  std::memcpy(IV.data(), Buffer + Offset, 12);
  IV[12] = IV[13] = IV[14] = 0;
  // The counter starts at 1. AeadStart spends that block on the tag mask, so data that increments
  // the counter first begins with block 2.
  IV[15] = 1;
  std::memcpy(Register.data(), IV.data(), 16);
}

void TCipher_Rijndael::IncrementCounter() {
  if (Mode != cmodeAEAD) {
    TSymmetricAlgorithm::IncrementCounter();
    return;
  }
  // GCM counts in the last four bytes only, big-endian. 0xFFFFFFFF wraps to 0 and the 12 nonce
  // bytes stay as they are.
  PutUInt32BE(GetUInt32BE(IV.data() + 12) + 1, IV.data(), 12);
}

void TCipher_Rijndael::AeadInit() {
  RequireKey();
  if (GhashAccumulator.size() != 16) GhashAccumulator.assign(16, 0);
  SecureZero(GhashAccumulator.data(), 16);
  // The hash subkey H is the encryption of an all-zero block, so the buffer must be cleared before
  // it is encrypted in place.
  std::memset(HashSubkey, 0, 16);
  EncryptBlock(HashSubkey);
  if (GhashBlocks != nullptr) {
    std::memcpy(HashPowers, HashSubkey, 16);
    // Slot k holds H^(k+1): slot 0 is H, and each pass copies the slot before it and multiplies by
    // H once more, up to H^8 in slot 7. The order matters because each slot is built on the
    // previous one.
    for (int k = 1; k < 8; ++k) {
      std::memcpy(HashPowers + 16 * k, HashPowers + 16 * (k - 1), 16);
      if (GhashKernel_ == nullptr || !GhashKernel_(HashPowers + 16 * k, HashSubkey))
        PortableGhashMultiply(HashPowers + 16 * k, HashSubkey);
    }
  }
}

size_t TCipher_Rijndael::BulkBlockCount(size_t Blocks) {
  if (CtrKernel == nullptr || EncryptKernel == nullptr || (Mode != cmodeCTR && Mode != cmodeAEAD)) return 0;
  // Rounds down to whole groups of eight: 20 blocks give 16. Zero, returned above when a kernel is
  // absent or the mode is neither CTR nor AEAD, means that no blocks are offered for bulk work.
  return Blocks - Blocks % 8;
}

void TCipher_Rijndael::BulkTransform(uint8_t* Data, size_t Blocks, bool IncrementFirst) {
  const bool inc32 = Mode == cmodeAEAD;
  // With IncrementFirst the stored counter names the last block already used. The kernel starts at
  // the counter it is given, so it must be moved on first. From 1, eight blocks use 2 to 9; the
  // kernel leaves 10, which is then set back to 9.
  if (IncrementFirst) IncrementCounter();
  if (CtrKernel != nullptr && CtrKernel(Data, Blocks, IV.data(), KeySchedule.data(), Rounds_, inc32)) {
    // The kernel leaves the counter after the last block used; the engine expects it on that block.
    if (IncrementFirst) PutUInt32BE(GetUInt32BE(IV.data() + 12) - 1, IV.data(), 12);
    return;
  }
  // Takes back the increment made for the kernel, because the loop below increments before every
  // block itself.
  if (IncrementFirst) PutUInt32BE(GetUInt32BE(IV.data() + 12) - 1, IV.data(), 12);
  for (size_t b = 0; b < Blocks; ++b) {
    if (IncrementFirst) IncrementCounter();
    // The counter block is encrypted in Scratch, since encrypting works in place and IV must
    // survive as the counter.
    std::memcpy(Scratch.data(), IV.data(), 16);
    EncryptBlock(Scratch.data());
    XorIntoBuffer(Data + 16 * b, 0, Scratch.data(), 16);
    if (!IncrementFirst) IncrementCounter();
  }
  SecureZero(Scratch.data(), Scratch.size());
}

void TCipher_Rijndael::BulkAead(uint8_t* Data, size_t Blocks, bool Encrypting) {
  size_t done = 0;
  // The kernel needs the powers of H, which AeadInit makes when the eight-block GHASH kernel is present.
  if (GcmKernel != nullptr && GhashBlocks != nullptr && Mode == cmodeAEAD) {
    done = GcmKernel(Data, Blocks, IV.data(), KeySchedule.data(), Rounds_, GhashAccumulator.data(),
                     HashPowers, Encrypting);
  }
  // The kernel reports how many blocks it finished, and the base class carries on from there. For
  // the two parts to join, the counter and the accumulator must stand as they do after exactly
  // that many blocks.
  if (done < Blocks) TSymmetricAlgorithm::BulkAead(Data + 16 * done, Blocks - done, Encrypting);
}

void TCipher_Rijndael::AeadStart() {
  // An accumulator that is not yet 16 bytes long shows that AeadInit has not run, so the hash
  // subkey is made here.
  if (GhashAccumulator.size() != 16) AeadInit();
  // Tag first holds the encrypted starting counter block, and AeadFinish XORs the hash into it.
  // This must therefore happen after SetIV and before the counter moves, and nothing may overwrite
  // Tag in between.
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
  size_t pos = 0;
  if (GhashBlocks != nullptr && Count >= 128) {
    // Clearing the low three bits leaves whole groups of eight blocks. For 200 bytes there are 12
    // full blocks, of which 8 go to the kernel; the loop then hashes the last 72 bytes as four
    // full blocks and one of 8 bytes. If the kernel declines, pos stays 0 and the loop does
    // everything.
    const size_t blocks = (Count / 16) & ~static_cast<size_t>(7);
    if (GhashBlocks(GhashAccumulator.data(), HashPowers, Data, blocks)) pos = 16 * blocks;
  }
  for (; pos < Count; pos += 16) {
    // XORing only the bytes present amounts to padding a short block with zeros. The padding
    // happens per call, so within the associated data or the ciphertext only the final call may
    // have a length that is not a multiple of 16.
    XorIntoBuffer(GhashAccumulator.data(), 0, Data + pos, Count - pos < 16 ? Count - pos : 16);
    GhashMultiply();
  }
}

void TCipher_Rijndael::AeadFinish(size_t CiphertextLength) {
  uint8_t lengths[16];
  // GCM closes the hash with both lengths in bits, as big-endian 64-bit numbers: 20 bytes of
  // associated data are written as 160.
  PutUInt64BE(static_cast<uint64_t>(AAD.size()) * 8, lengths, 0);
  PutUInt64BE(static_cast<uint64_t>(CiphertextLength) * 8, lengths, 8);
  AeadUpdate(lengths, 16);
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
// Positions 8, 16 and so on up to 64, the parity bits, do not occur, which is how 64 key bits
// become 56. The first 28 entries fill the half C and the last 28 the half D.
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                              35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                              46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, so after sixteen rounds both halves are back where they began.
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

// Output bit i (from the top of an OutBits-wide result) is input bit Table[i] (from the top of InBits).
uint64_t Permute(uint64_t In, int InBits, const uint8_t* Table, int OutBits) {
  uint64_t out = 0;
  // Table entries count from 1 at the top, hence InBits - Table[i]. The first entry of kIP is 58,
  // so the top output bit is the input shifted right by 6.
  for (int i = 0; i < OutBits; ++i) out = (out << 1) | ((In >> (InBits - Table[i])) & 1);
  return out;
}

struct TDesTables {
  uint64_t Rows[8][4];  // S-box rows, 4 bits per entry
  uint8_t FP[64];
  TDesTables() {
    for (int b = 0; b < 8; ++b)
      for (int r = 0; r < 4; ++r) {
        uint64_t v = 0;
        // Column c of a row sits in bits 4c to 4c + 3, so column 0 is the lowest nibble. DesF
        // relies on this layout when it shifts by 4 * col.
        for (int c = 0; c < 16; ++c) v |= static_cast<uint64_t>(kSBox[b][16 * r + c]) << (4 * c);
        Rows[b][r] = v;
      }
    // Builds the final permutation as the inverse of kIP: kIP[0] is 58, so FP[57] becomes 1 and
    // input bit 58 returns to its place.
    for (int i = 0; i < 64; ++i) FP[kIP[i] - 1] = static_cast<uint8_t>(i + 1);
  }
};

const TDesTables& DesTables() {
  // A function-local static is built on the first call, and the language guarantees that
  // concurrent first calls construct it only once.
  static const TDesTables t;
  return t;
}

uint32_t DesF(uint32_t R, uint64_t K) {
  const TDesTables& t = DesTables();
  const uint64_t x = Permute(R, 32, kE, 48) ^ K;
  uint32_t out = 0;
  for (int b = 0; b < 8; ++b) {
    const uint32_t six = static_cast<uint32_t>(x >> (42 - 6 * b)) & 0x3F;
    // The outer two of the six bits pick the row and the middle four the column. For 100001 in
    // binary the row is 3 and the column 0.
    const uint32_t row = ((six >> 4) & 2) | (six & 1);
    const uint32_t col = (six >> 1) & 15;
    uint64_t packed = 0;
    // All four rows are read and masked, and only the one matching row survives. The memory
    // accesses are thus the same whatever the key and data are.
    for (uint32_t i = 0; i < 4; ++i) packed |= t.Rows[b][i] & (0 - static_cast<uint64_t>(i == row));
    out = (out << 4) | static_cast<uint32_t>((packed >> (4 * col)) & 15);
  }
  return static_cast<uint32_t>(Permute(out, 32, kP, 32));
}

// Sixteen round keys (48 bits in a 64-bit word) in encryption order, then the same in decryption order.
void DesSchedule(const uint8_t* Key, uint64_t* Out) {
  const uint64_t k56 = Permute(GetUInt64BE(Key), 64, kPC1, 56);
  uint32_t c = static_cast<uint32_t>(k56 >> 28), d = static_cast<uint32_t>(k56 & 0xFFFFFFF);
  for (int i = 0; i < 16; ++i) {
    // Each half is rotated within 28 bits. The mask removes what the left shift pushes above bit
    // 27, which would otherwise run into the other half when they are joined.
    c = ((c << kShifts[i]) | (c >> (28 - kShifts[i]))) & 0xFFFFFFF;
    d = ((d << kShifts[i]) | (d >> (28 - kShifts[i]))) & 0xFFFFFFF;
    Out[i] = Permute((static_cast<uint64_t>(c) << 28) | d, 56, kPC2, 48);
  }
  // DES decrypts by the same rounds with the keys reversed, so DesBlock needs no direction flag:
  // the caller passes the first or the second sixteen keys.
  for (int i = 0; i < 16; ++i) Out[16 + i] = Out[15 - i];
}

void DesBlock(uint8_t* Block, const uint64_t* Keys) {
  const uint64_t in = Permute(GetUInt64BE(Block), 64, kIP, 64);
  uint32_t l = static_cast<uint32_t>(in >> 32), r = static_cast<uint32_t>(in);
  for (int i = 0; i < 16; ++i) {
    const uint32_t t = r;
    r = l ^ DesF(r, Keys[i]);
    l = t;
  }
  // The halves go out swapped, r above l. This cancels the exchange of the last round and lets the
  // same routine with reversed keys undo the block.
  PutUInt64BE(Permute((static_cast<uint64_t>(r) << 32) | l, 64, DesTables().FP, 64), Block, 0);
}

constexpr size_t kDesHalf = 16;  // round keys per direction

}  // namespace

// 256 bytes hold 32 round keys of 8 bytes, sixteen for each direction.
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

// 768 bytes hold six runs of sixteen 8-byte round keys: three for encrypting, followed by three
// for decrypting.
TCipherParameters TCipher_3DES::GetParameters() { return {8, 768, {192, 128, 64}}; }
TCipher_3DES::TCipher_3DES() : TCipher_1DES(GetParameters()) {}

void TCipher_3DES::SetKeyCore(const TBytes& Key) {
  CheckKeySize(Key.size());
  const uint8_t* k1 = Key.data();
  const uint8_t* k2 = Key.data() + 8;
  // A 16-byte key holds only two DES keys, and the first then serves as the third as well.
  const uint8_t* k3 = Key.size() == 24 ? Key.data() + 16 : k1;
  uint64_t* s = reinterpret_cast<uint64_t*>(KeySchedule.data());
  uint64_t both[32];
  // k1 encrypting, k2 decrypting, k3 encrypting, k3 decrypting, k2 encrypting, k1 decrypting.
  DesSchedule(k1, both);
  // Each run of sixteen keys is 128 bytes. The first half of both encrypts and the second
  // decrypts, so one DesSchedule call fills a run for each direction.
  std::memcpy(s + 0 * kDesHalf, both, 128);
  std::memcpy(s + 5 * kDesHalf, both + 16, 128);
  DesSchedule(k2, both);
  std::memcpy(s + 1 * kDesHalf, both + 16, 128);
  std::memcpy(s + 4 * kDesHalf, both, 128);
  DesSchedule(k3, both);
  std::memcpy(s + 2 * kDesHalf, both, 128);
  std::memcpy(s + 3 * kDesHalf, both + 16, 128);
  SecureZero(both, sizeof both);
  FinishKeySetup();
}

// The middle pass uses k2's decryption keys. If all three keys are equal, the first two passes
// cancel and the result is that of single DES.
void TCipher_3DES::EncryptBlock(uint8_t* Block) {
  const uint64_t* s = reinterpret_cast<const uint64_t*>(KeySchedule.data());
  DesBlock(Block, s);
  DesBlock(Block, s + kDesHalf);
  DesBlock(Block, s + 2 * kDesHalf);
}

// Undoes the passes from the outside in: decrypt with k3, encrypt with k2, decrypt with k1.
void TCipher_3DES::DecryptBlock(uint8_t* Block) {
  const uint64_t* s = reinterpret_cast<const uint64_t*>(KeySchedule.data());
  DesBlock(Block, s + 3 * kDesHalf);
  DesBlock(Block, s + 4 * kDesHalf);
  DesBlock(Block, s + 5 * kDesHalf);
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

}  // namespace

void PortableChaCha20Block(uint8_t* Block, const uint32_t* State) {
  uint32_t x[16];
  std::memcpy(x, State, 64);
  // Each pass is two rounds, so ten passes make twenty. The first four calls work down the columns
  // of the 4 by 4 state and the last four along its diagonals.
  for (int i = 0; i < 10; ++i) {
    QuarterRound(x[0], x[4], x[8], x[12]);
    QuarterRound(x[1], x[5], x[9], x[13]);
    QuarterRound(x[2], x[6], x[10], x[14]);
    QuarterRound(x[3], x[7], x[11], x[15]);
    QuarterRound(x[0], x[5], x[10], x[15]);
    QuarterRound(x[1], x[6], x[11], x[12]);
    QuarterRound(x[2], x[7], x[8], x[13]);
    QuarterRound(x[3], x[4], x[9], x[14]);
  }
  // Adding the starting state back makes the block function one-way; the rounds alone could be run
  // backwards to the key.
  for (int i = 0; i < 16; ++i) PutUInt32LE(x[i] + State[i], Block, 4 * i);
  SecureZero(x, sizeof x);
}

void PortablePoly1305(uint32_t* H, const uint8_t* RKey, const uint8_t* Data, size_t Count) {
  TPoly1305 mac;
  mac.SetKey(RKey);
  // The running value arrives as five 26-bit limbs, the form shared with the vector kernels. It is
  // loaded after SetKey and written back to H, so successive calls continue one message.
  mac.H = PolyFromLimbs26(H);
  mac.BlocksPortable(Data, Count);
  PolyToLimbs26(mac.H, H);
  SecureZero(&mac, sizeof mac);
}

// The table is cleared first, so level 0 yields all zeros. Level 1 gets four powers of the key and
// higher levels eight.
void Poly1305PowerTable(uint32_t* Table, const uint8_t* RKey, uint8_t Level) {
  std::memset(Table, 0, 80 * sizeof(uint32_t));
  if (Level == 0) return;
  const int powers = Level == 1 ? 4 : 8;  // twice the kernel's lanes
  TPoly1305 mac;
  mac.SetKey(RKey);
  mac.PowerTable(Table, powers);
  SecureZero(&mac, sizeof mac);
}

TCipherParameters TCipher_Chacha20Poly1305::GetParameters() { return {64, 64, {256, 256, 0}}; }
TCipher_Chacha20Poly1305::TCipher_Chacha20Poly1305() : TSymmetricAlgorithm(GetParameters()) {}

// A virtual call in a destructor runs this class's own version, which also wipes the base state.
TCipher_Chacha20Poly1305::~TCipher_Chacha20Poly1305() { WipeState(); }

void TCipher_Chacha20Poly1305::WipeState() {
  TSymmetricAlgorithm::WipeState();
  SecureZero(MacH, sizeof MacH);
  SecureZero(MacR, sizeof MacR);
  SecureZero(OneTimeKey, sizeof OneTimeKey);
  SecureZero(PowerTable, sizeof PowerTable);
}

void TCipher_Chacha20Poly1305::SetKeyCore(const TBytes& Key) {
  CheckKeySize(Key.size());
  SimdLevel_ = SimdLevel();
  BlockKernel = ChaCha20BlockKernel(SimdLevel_);
  MultiBlockKernel = ChaCha20MultiBlockKernel(SimdLevel_, KernelBlocks);
  PolyKernel = Poly1305Kernel(SimdLevel_);
  FusedKernel = ChaCha20Poly1305Kernel(SimdLevel_);
  static const uint8_t kSigma[16] = {'e', 'x', 'p', 'a', 'n', 'd', ' ', '3',
                                     '2', '-', 'b', 'y', 't', 'e', ' ', 'k'};
  // IV holds the complete ChaCha20 state: the constant in bytes 0 to 15, the key in 16 to 47, the
  // counter in 48 to 51 and the nonce in 52 to 63. It is therefore as secret as the key itself.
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
  // Counter 0 is kept for the Poly1305 key. Data that increments the counter first starts at block
  // 1.
  SetCounter(0);
  std::memcpy(IV.data() + 52, Buffer + Offset, 12);
  std::memcpy(Register.data(), IV.data(), 64);
}

void TCipher_Chacha20Poly1305::IncrementCounter() { SetCounter(Counter() + 1); }

void TCipher_Chacha20Poly1305::EncryptBlock(uint8_t* Block) {
  uint32_t state[16];
  // The keystream is computed from IV, and the portable code overwrites Block without reading it.
  // Callers XOR the result into their data themselves.
  for (int i = 0; i < 16; ++i) state[i] = GetUInt32LE(IV.data() + 4 * i);
  if (BlockKernel == nullptr || !BlockKernel(Block, state)) PortableChaCha20Block(Block, state);
  SecureZero(state, sizeof state);
}

// Every whole block goes to the multi-block kernel: the blocks past the last whole unit take their keystream
// from one more kernel call on a zeroed unit, so a short message is not done block by block.
size_t TCipher_Chacha20Poly1305::BulkBlockCount(size_t Blocks) {
  if (MultiBlockKernel == nullptr || Blocks == 0 || KernelBlocks == 0) return 0;
  return Blocks;
}

void TCipher_Chacha20Poly1305::BulkTransform(uint8_t* Data, size_t Blocks, bool IncrementFirst) {
  if (IncrementFirst) IncrementCounter();
  uint32_t state[16];
  for (int i = 0; i < 16; ++i) state[i] = GetUInt32LE(IV.data() + 4 * i);
  const size_t whole = KernelBlocks != 0 ? Blocks - Blocks % KernelBlocks : 0;
  // When there is no whole unit, the kernel is not called and done is already true, so the tail
  // below can still use it.
  bool done = MultiBlockKernel != nullptr && (whole == 0 || MultiBlockKernel(Data, state, whole));
  if (done && whole < Blocks) {
    alignas(32) uint8_t keystream[512] = {};
    // The counter after the tail is worked out before the kernel runs, because the kernel advances
    // it by a full unit. With units of 8 and 13 blocks, 8 are done directly; the tail makes 512
    // bytes of keystream but uses 320, and the counter must move by 5, not 8.
    const uint32_t next = state[12] + uint32_t(Blocks - whole);
    done = KernelBlocks * 64 <= sizeof keystream && MultiBlockKernel(keystream, state, KernelBlocks);
    if (done) {
      XorIntoBuffer(Data + 64 * whole, 0, keystream, 64 * (Blocks - whole));
      state[12] = next;
    }
    SecureZero(keystream, sizeof keystream);
  }
  if (done) {
    SetCounter(state[12]);
    // Steps back to the last block used, as callers that increment first expect.
    if (IncrementFirst) SetCounter(Counter() - 1);
  } else {
    if (IncrementFirst) SetCounter(Counter() - 1);
    for (size_t b = 0; b < Blocks; ++b) {
      if (IncrementFirst) IncrementCounter();
      std::memcpy(Scratch.data(), IV.data(), 64);
      EncryptBlock(Scratch.data());
      XorIntoBuffer(Data + 64 * b, 0, Scratch.data(), 64);
      if (!IncrementFirst) IncrementCounter();
    }
    SecureZero(Scratch.data(), Scratch.size());
  }
  SecureZero(state, sizeof state);
}

// Four kibibytes at a time are encrypted and authenticated while they are in the first-level cache. Every
// piece is a multiple of 64 bytes, so the Poly1305 padding of each AeadUpdate call adds nothing.
void TCipher_Chacha20Poly1305::BulkAead(uint8_t* Data, size_t Blocks, bool Encrypting) {
  constexpr size_t kPiece = 64;
  for (size_t done = 0; done < Blocks;) {
    const size_t n = Blocks - done < kPiece ? Blocks - done : kPiece;
    uint8_t* p = Data + 64 * done;
    // Poly1305 covers the ciphertext. Encryption must therefore come before the authenticator,
    // while decryption must authenticate first, because BulkTransform overwrites the ciphertext in
    // place.
    if (Encrypting) {
      BulkTransform(p, n, /*IncrementFirst=*/true);
      AeadUpdate(p, 64 * n);
    } else {
      AeadUpdate(p, 64 * n);
      BulkTransform(p, n, /*IncrementFirst=*/true);
    }
    done += n;
  }
}

// With the one-pass kernel: the one-time key, the keystream, the authenticator and the tag in one call.
bool TCipher_Chacha20Poly1305::AeadMessage(const uint8_t* Input, uint8_t* Output, size_t Count,
                                           bool Encrypting) {
  if (FusedKernel == nullptr) return false;
  // On a little-endian processor the state words are the IV block's bytes as they stand: one block copy,
  // which the kernel's own wide reads of the state take straight from the stores.
  uint32_t state[16];
  if constexpr (std::endian::native == std::endian::little)
    std::memcpy(state, IV.data(), sizeof state);
  else
    for (int i = 0; i < 16; ++i) state[i] = GetUInt32LE(IV.data() + 4 * i);
  // The kernel starts from block 0, whose keystream supplies the one-time key.
  state[12] = 0;
  const bool done = FusedKernel(Output, Input, Count, state, AAD.data(), AAD.size(), Tag.data(), Encrypting);
  SecureZero(state, sizeof state);
  // Leaves the counter on the last data block, as the stepwise route does: 130 bytes need three
  // blocks, so it becomes 3, and an empty message leaves 0.
  if (done) SetCounter(static_cast<uint32_t>((Count + 63) / 64));
  return done;
}

void TCipher_Chacha20Poly1305::AeadStart() {
  SetCounter(0);
  std::memcpy(Scratch.data(), IV.data(), 64);
  EncryptBlock(Scratch.data());
  // Only the first 32 bytes of block 0 are kept: 16 for the multiplier r and 16 that PolyTag adds
  // at the end.
  std::memcpy(OneTimeKey, Scratch.data(), 32);
  TPoly1305 mac;
  mac.SetKey(OneTimeKey);
  // Saves the prepared multiplier, so that AeadUpdate can rebuild the authenticator without going
  // through SetKey for each call.
  MacR[0] = mac.R0;
  MacR[1] = mac.R1;
  MacR[2] = mac.S1;
  SecureZero(&mac, sizeof mac);
  std::memset(MacH, 0, sizeof MacH);
  PowersReady = false;  // made at the first vector step: a short message does not need them
  SecureZero(Scratch.data(), Scratch.size());
  AeadUpdate(AAD.data(), AAD.size());
}

void TCipher_Chacha20Poly1305::AeadUpdate(const uint8_t* Data, size_t Count) {
  TPoly1305 mac;
  mac.R0 = MacR[0];
  mac.R1 = MacR[1];
  mac.S1 = MacR[2];
  mac.H = TPolyNumber{MacH[0], MacH[1], MacH[2]};
  size_t done = 0;
  // The vector kernel is worth calling only from 64 bytes at level 2 and from 32 otherwise.
  // PowerTable belongs to the current one-time key, which is why AeadStart clears PowersReady for
  // every message.
  if (PolyKernel != nullptr && Count >= (SimdLevel_ == 2 ? 64u : 32u)) {
    if (!PowersReady) {
      Poly1305PowerTable(PowerTable, OneTimeKey, SimdLevel_);
      PowersReady = true;
    }
    uint32_t limbs[5];
    PolyToLimbs26(mac.H, limbs);
    done = PolyKernel(limbs, PowerTable, Data, Count);
    mac.H = PolyFromLimbs26(limbs);
    SecureZero(limbs, sizeof limbs);
  }
  // The kernel returns the number of bytes it consumed, and the rest, or everything if it did not
  // run, is handled here from the same running value.
  mac.Blocks(Data + done, Count - done);
  MacH[0] = mac.H.L0;
  MacH[1] = mac.H.L1;
  MacH[2] = mac.H.L2;
  SecureZero(&mac, sizeof mac);
}

void TCipher_Chacha20Poly1305::AeadFinish(size_t CiphertextLength) {
  uint8_t lengths[16];
  // Unlike GCM, this construction counts lengths in bytes and writes them little-endian.
  PutUInt64LE(AAD.size(), lengths, 0);
  PutUInt64LE(CiphertextLength, lengths, 8);
  AeadUpdate(lengths, 16);
  // The second half of the one-time key is added to the finished hash to form the tag, so the
  // lengths must already have been absorbed.
  PolyTag(TPolyNumber{MacH[0], MacH[1], MacH[2]}, OneTimeKey + 16, Tag.data());
  SecureZero(MacH, sizeof MacH);
}

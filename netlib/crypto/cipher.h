// The concrete ciphers: AES with GCM, DES, Triple DES and ChaCha20-Poly1305.
//
// Each supplies its block function, key schedule and, where it has one, the authenticator behind the mode
// engine of TSymmetricAlgorithm. Kernels (backend.h) are chosen at every key setup.
#pragma once

#include "netlib/crypto/backend.h"
#include "netlib/crypto/symmetric_algorithm.h"

// AES (128-, 192- and 256-bit keys); the authenticated mode is GCM with 12-byte nonces. The portable block
// function computes every S-box value arithmetically and uses no lookup tables.
class TCipher_Rijndael : public TSymmetricAlgorithm {
 public:
  TCipher_Rijndael();
  ~TCipher_Rijndael() override;
  static TCipherParameters GetParameters();
  const char* ClassName() const override { return "TCipher_Rijndael"; }

  // Mode 3: exactly 12 bytes, the counter block becomes nonce || 00 00 00 01 (J0). Every mode: 1 to 16 bytes.
  void SetIV(const uint8_t* Buffer, size_t Offset, size_t Count) override;
  using TSymmetricAlgorithm::SetIV;
  // Mode 3: the last four bytes as a big-endian 32-bit number, modulo 2^32; otherwise the whole block.
  void IncrementCounter() override;
  int32_t Rounds() const { return Rounds_; }

 protected:
  void AeadInit() override;
  void AeadStart() override;
  // Any length; 16-byte chunks, a shorter last chunk zero-padded.
  void AeadUpdate(const uint8_t* Data, size_t Count) override;
  void AeadFinish(size_t CiphertextLength) override;
  void EncryptBlock(uint8_t* Block) override;
  void DecryptBlock(uint8_t* Block) override;
  // With the AES-NI counter kernel: whole blocks in groups of eight, in CTR and GCM modes.
  size_t BulkBlockCount(size_t Blocks) override;
  void BulkTransform(uint8_t* Data, size_t Blocks, bool IncrementFirst) override;
  // With the stitched kernel: counter mode and GHASH in one pass.
  void BulkAead(uint8_t* Data, size_t Blocks, bool Encrypting) override;
  void SetKeyCore(const TBytes& Key) override;
  void WipeState() override;

 private:
  void GhashMultiply();

  int32_t Rounds_ = 0;
  TBytes GhashAccumulator;
  uint8_t HashSubkey[16] = {};
  uint8_t DecryptionSchedule[240] = {};
  TAesBlockKernel EncryptKernel = nullptr;
  TAesBlockKernel DecryptKernel = nullptr;
  TGhashKernel GhashKernel_ = nullptr;
  TAesCtrKernel CtrKernel = nullptr;
  TGhashBlocksKernel GhashBlocks = nullptr;
  TAesGcmKernel GcmKernel = nullptr;
  uint8_t HashPowers[128] = {};  // H, H^2, ..., H^8 for the eight-block GHASH kernel
};

// Single DES (parity bits ignored).
class TCipher_1DES : public TSymmetricAlgorithm {
 public:
  TCipher_1DES();
  static TCipherParameters GetParameters();
  const char* ClassName() const override { return "TCipher_1DES"; }

 protected:
  explicit TCipher_1DES(const TCipherParameters& Parameters) : TSymmetricAlgorithm(Parameters) {}
  void EncryptBlock(uint8_t* Block) override;
  void DecryptBlock(uint8_t* Block) override;
  void SetKeyCore(const TBytes& Key) override;
};

// Triple DES, encrypt-decrypt-encrypt with a 24-byte key (K1 K2 K3) or a 16-byte key (K3 = K1).
class TCipher_3DES : public TCipher_1DES {
 public:
  TCipher_3DES();
  static TCipherParameters GetParameters();
  const char* ClassName() const override { return "TCipher_3DES"; }

 protected:
  void EncryptBlock(uint8_t* Block) override;
  void DecryptBlock(uint8_t* Block) override;
  void SetKeyCore(const TBytes& Key) override;
};

// ChaCha20 with Poly1305, used in the authenticated mode only. The 64-byte IV block is the whole ChaCha20
// input state: the constant, the key, the block counter (word 12) and the 12-byte nonce.
class TCipher_Chacha20Poly1305 : public TSymmetricAlgorithm {
 public:
  TCipher_Chacha20Poly1305();
  ~TCipher_Chacha20Poly1305() override;
  static TCipherParameters GetParameters();
  const char* ClassName() const override { return "TCipher_Chacha20Poly1305"; }

  bool SupportsAead() const override { return true; }
  // Exactly 12 bytes: the counter becomes 0, words 13 to 15 the nonce.
  void SetIV(const uint8_t* Buffer, size_t Offset, size_t Count) override;
  using TSymmetricAlgorithm::SetIV;
  void IncrementCounter() override;

 protected:
  void AeadStart() override;
  void AeadUpdate(const uint8_t* Data, size_t Count) override;
  void AeadFinish(size_t CiphertextLength) override;
  void EncryptBlock(uint8_t* Block) override;
  void DecryptBlock(uint8_t* Block) override { EncryptBlock(Block); }
  size_t BulkBlockCount(size_t Blocks) override;
  void BulkTransform(uint8_t* Data, size_t Blocks, bool IncrementFirst) override;
  void BulkAead(uint8_t* Data, size_t Blocks, bool Encrypting) override;
  bool AeadMessage(const uint8_t* Input, uint8_t* Output, size_t Count, bool Encrypting) override;
  void SetKeyCore(const TBytes& Key) override;
  void WipeState() override;

 private:
  uint32_t Counter() const;
  void SetCounter(uint32_t Value);

  uint64_t MacH[3] = {};        // the Poly1305 accumulator in three 64-bit limbs
  uint64_t MacR[3] = {};        // this message's r, clamped once per message: R0, R1 and S1 = R1 + R1 / 4
  uint8_t OneTimeKey[32] = {};  // this message's Poly1305 key: r (before clamping), then s
  TChaCha20BlockKernel BlockKernel = nullptr;
  TChaCha20MultiBlockKernel MultiBlockKernel = nullptr;
  uint32_t KernelBlocks = 0;
  uint8_t SimdLevel_ = 0;
  alignas(32) uint32_t PowerTable[80] = {};  // 320 bytes
  bool PowersReady = false;                  // PowerTable holds this message's powers of r
  TPoly1305Kernel PolyKernel = nullptr;
  TChaCha20Poly1305Kernel FusedKernel = nullptr;
};

// The portable building blocks, for comparison with the kernels.
void PortableAesEncrypt(uint8_t* Block, const uint8_t* RoundKeys, int Rounds);
void PortableAesDecrypt(uint8_t* Block, const uint8_t* RoundKeys, int Rounds);
void PortableGhashMultiply(uint8_t* X, const uint8_t* H);
void PortableChaCha20Block(uint8_t* Block, const uint32_t* State);
// Poly1305 blocks of 16 bytes (a shorter last chunk zero-padded), each with the 2^128 bit, on an accumulator
// in the vector kernels' five 26-bit limbs; RKey is r as 16 bytes (clamped here). The block step is the C one
// on every processor: the reference the vector kernels and the assembly steps are tested against.
void PortablePoly1305(uint32_t* H, const uint8_t* RKey, const uint8_t* Data, size_t Count);
// Fills the power table for a SIMD level: r, r^2, .., r^4 (SSE2) or r^8 (AVX2) as five 26-bit limbs each.
void Poly1305PowerTable(uint32_t* Table, const uint8_t* RKey, uint8_t Level);

// MD5, SHA-1, SHA-224, SHA-256, SHA-384 and SHA-512.
//
// Input is buffered per block; whole blocks are compressed straight from the caller's array and handed to
// the processor kernel (backend.h) in one call when there is one. The kernel is chosen at every
// Initialize. State, buffers and counts are wiped on destruction.
#pragma once

#include "netlib/crypto/backend.h"
#include "netlib/crypto/hash_algorithm.h"

// The 64-byte-block Merkle-Damgard family (MD5, SHA-1, SHA-224, SHA-256).
class THash_MDBase : public THashAlgorithm {
 public:
  ~THash_MDBase() override;
  bool CopyStateFrom(const THashAlgorithm& Source) override;

 protected:
  // One 64-byte block into the state.
  virtual void Compress(const uint8_t* Block) = 0;
  // BlockCount blocks, 64 bytes apart; the base calls Compress once per block.
  virtual void CompressBlocks(const uint8_t* Data, size_t BlockCount);
  // Padding and the bit length (little-endian here, big-endian for the SHA family); leaves the final state.
  virtual void PadAndFinish();
  void HashCore(const uint8_t* Data, size_t Count) override;
  TBytes HashFinal() override;
  // Zeroes Count and Buffer.
  void ResetCounters();
  // 0x80, zeros and the 8-byte length field written by PutLength, compressing as needed.
  void Pad(bool BigEndianLength);

  uint64_t Count = 0;
  uint8_t Buffer[64] = {};
  uint32_t Digest[8] = {};
  // The processor kernel of the SHA family, chosen at Initialize (none for MD5).
  TSha32Kernel Kernel = nullptr;

  template <class THash>
  friend bool CopyHashState(THash& To, const THashAlgorithm& Source);
};

class THash_MD5 : public THash_MDBase {
 public:
  THash_MD5() { Initialize(); }
  void Initialize() override;
  int HashSizeValue() const override { return 16; }

 protected:
  void Compress(const uint8_t* Block) override;
};

// Big-endian padding and output.
class THash_SHA : public THash_MDBase {
 protected:
  void PadAndFinish() override;
  TBytes HashFinal() override;
};

class THash_SHA1 : public THash_SHA {
 public:
  THash_SHA1() { Initialize(); }
  void Initialize() override;
  int HashSizeValue() const override { return 20; }

 protected:
  void Compress(const uint8_t* Block) override;
  void CompressBlocks(const uint8_t* Data, size_t BlockCount) override;
};

class THash_SHA2_256 : public THash_SHA {
 public:
  THash_SHA2_256() { Initialize(); }
  void Initialize() override;
  int HashSizeValue() const override { return 32; }

 protected:
  void Compress(const uint8_t* Block) override;
  void CompressBlocks(const uint8_t* Data, size_t BlockCount) override;
};

class THash_SHA2_224 : public THash_SHA2_256 {
 public:
  THash_SHA2_224() { Initialize(); }
  void Initialize() override;
  int HashSizeValue() const override { return 28; }
};

// 128-byte blocks and 64-bit words.
class THash_SHA2_512 : public THashAlgorithm {
 public:
  THash_SHA2_512() { Initialize(); }
  ~THash_SHA2_512() override;
  void Initialize() override;
  bool CopyStateFrom(const THashAlgorithm& Source) override;
  int HashSizeValue() const override { return 64; }

 protected:
  void HashCore(const uint8_t* Data, size_t Count) override;
  TBytes HashFinal() override;
  void Compress(const uint8_t* Block);
  void CompressBlocks(const uint8_t* Data, size_t BlockCount);
  void Start(const uint64_t* InitialValues);

  uint8_t Buffer[128] = {};
  uint64_t Digest[8] = {};
  uint64_t Count = 0;
  TSha512Kernel Kernel = nullptr;

  template <class THash>
  friend bool CopyHashState(THash& To, const THashAlgorithm& Source);
};

class THash_SHA2_384 : public THash_SHA2_512 {
 public:
  THash_SHA2_384() { Initialize(); }
  void Initialize() override;
  int HashSizeValue() const override { return 48; }
};

// The portable block functions, for comparison with the kernels.
void PortableSha1Blocks(uint32_t* State, const uint8_t* Data, size_t Blocks);
void PortableSha256Blocks(uint32_t* State, const uint8_t* Data, size_t Blocks);
void PortableSha512Blocks(uint64_t* State, const uint8_t* Data, size_t Blocks);

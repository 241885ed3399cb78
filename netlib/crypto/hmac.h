// HMAC over any of the message digests.
//
// The block size is 128 bytes for digests of 33 bytes or more (SHA-384, SHA-512), else 64. A key longer than
// the block is replaced by its digest. The inner pad is absorbed lazily with the first data of a message (so
// also for an empty message, because every public path absorbs before finishing).
#pragma once

#include "netlib/crypto/hash_algorithm.h"

class THMAC : public TKeyedHashAlgorithm {
 public:
  // A null HashClass raises EVantroCryptoError with code seInvalidInputArgs.
  THMAC(THashClass HashClass, const TBytes& Key);
  ~THMAC() override;

  void Initialize() override;
  int GetHashSize() const override;
  int HashSizeValue() const override { return GetHashSize(); }

 protected:
  void HashCore(const uint8_t* Data, size_t Count) override;
  TBytes HashFinal() override;

 private:
  std::unique_ptr<THashAlgorithm> InnerHash;
  bool Started = false;
  TBytes InnerPad;
  TBytes OuterPad;
  int32_t BlockSize = 64;
};

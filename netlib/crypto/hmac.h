// HMAC over any of the message digests.
//
// The block size is 128 bytes for digests of 33 bytes or more (SHA-384, SHA-512), else 64. A key longer than
// the block is replaced by its digest. The inner pad is absorbed lazily with the first data of a message (so
// also for an empty message, because every public path absorbs before finishing).
//
// Where the hash class can copy its running state, the states after the inner and after the outer pad are
// worked out once per key and copied at the start of each message and of its outer hash, which saves two
// block compressions per message, and the padded keys are not kept; otherwise the pads are kept and absorbed
// each time. Both give the same digests.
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
  // Feeds Pad (InnerPad or OuterPad) to InnerHash as the start of a new message: the state saved in Saved
  // when there is one (the pads are then empty), else the pad itself.
  void StartWith(const TBytes& Pad, const THashAlgorithm* Saved);

  std::unique_ptr<THashAlgorithm> InnerHash;
  // The hash's state after InnerPad and after OuterPad; null when the class cannot copy its state.
  std::unique_ptr<THashAlgorithm> InnerStart, OuterStart;
  bool Started = false;
  TBytes InnerPad;
  TBytes OuterPad;
  int32_t BlockSize = 64;
};

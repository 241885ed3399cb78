// The base of the message digests.
#include "netlib/crypto/hash_algorithm.h"

#include "netlib/crypto/bytes.h"
#include "netlib/crypto/support.h"

#include <cstring>

// Carries out the shared steps of hashing around the HashCore, HashFinal and Initialize that each
// digest class supplies. Ranged overloads check their range here, then pass a raw pointer to the
// pointer overloads. The range test subtracts instead of adding, so a huge Offset plus Count
// cannot wrap around and pass.
void CheckHashRange(size_t Size, size_t Offset, size_t Count) {
  if (Offset > Size || Count > Size - Offset)
    throw EVantroCryptoError(seInternalError, "Buffer range is out of bounds");
}

THashAlgorithm::~THashAlgorithm() { WipeBytes(HashValue_); }

// Moving over the old vector could free its memory with the digest still in it, so it is wiped
// first.
void THashAlgorithm::ReplaceHashValue(TBytes&& Digest) {
  WipeBytes(HashValue_);
  HashValue_ = std::move(Digest);
}

bool THashAlgorithm::CopyStateFrom(const THashAlgorithm&) { return false; }

TBytes THashAlgorithm::ComputeHash(const TBytes& Data) { return ComputeHash(Data.data(), Data.size()); }

TBytes THashAlgorithm::ComputeHash(const TBytes& Data, size_t Offset, size_t Count) {
  CheckHashRange(Data.size(), Offset, Count);
  return ComputeHash(Data.data() + Offset, Count);
}

TBytes THashAlgorithm::ComputeHash(const uint8_t* Data, size_t Count) {
  HashCore(Data, Count);
  ReplaceHashValue(HashFinal());
  // Runs after the digest is stored; HashValue_ is private to this base, so resetting the
  // algorithm leaves it intact.
  Initialize();
  return HashValue_;
}

void THashAlgorithm::TransformBlock(const uint8_t* Data, size_t Count) {
  State_ = 1;
  HashCore(Data, Count);
}

void THashAlgorithm::TransformBlock(const TBytes& Data, size_t Offset, size_t Count) {
  CheckHashRange(Data.size(), Offset, Count);
  TransformBlock(Data.data() + Offset, Count);
}

size_t THashAlgorithm::TransformBlock(const TBytes& Input, size_t InputOffset, size_t Count, TBytes& Output,
                                      size_t OutputOffset) {
  CheckHashRange(Input.size(), InputOffset, Count);
  CheckHashRange(Output.size(), OutputOffset, Count);
  // Hashing comes before the copy, which may overwrite the input when both ranges overlap in one
  // array; memmove allows that overlap.
  TransformBlock(Input.data() + InputOffset, Count);
  if (Count > 0 && (&Input != &Output || InputOffset != OutputOffset))
    std::memmove(Output.data() + OutputOffset, Input.data() + InputOffset, Count);
  return Count;
}

void THashAlgorithm::TransformFinalBlock(const uint8_t* Data, size_t Count) {
  HashCore(Data, Count);
  ReplaceHashValue(HashFinal());
  State_ = 0;
}

void THashAlgorithm::TransformFinalBlock(const TBytes& Data, size_t Offset, size_t Count) {
  CheckHashRange(Data.size(), Offset, Count);
  TransformFinalBlock(Data.data() + Offset, Count);
}

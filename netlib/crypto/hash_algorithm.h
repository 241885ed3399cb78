// The base of the message digests and of the keyed hash built on them.
//
// Streaming contract: TransformBlock absorbs parts of the message (State() becomes 1), TransformFinalBlock
// absorbs the last part, leaves the digest in HashValue() and sets State() back to 0 without re-initialising:
// the caller reads HashValue() and calls Initialize() before the next message. ComputeHash does a whole
// message and leaves the object initialised again. One object serves one computation at a time, on one
// thread.
#pragma once

#include "base/bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class THashAlgorithm;

// A hash class: makes a fresh, initialised object of that class (the class's virtual constructor).
using THashClass = std::unique_ptr<THashAlgorithm> (*)();
template <class T>
std::unique_ptr<THashAlgorithm> HashClassOf() {
  return std::make_unique<T>();
}

class THashAlgorithm {
 public:
  virtual ~THashAlgorithm();
  THashAlgorithm(const THashAlgorithm&) = delete;
  THashAlgorithm& operator=(const THashAlgorithm&) = delete;

  // The digest of a whole message; the object is ready for the next message afterwards. The ranged forms
  // raise EVantroCryptoError "Buffer range is out of bounds" for a range outside the array.
  TBytes ComputeHash(const TBytes& Data);
  TBytes ComputeHash(const TBytes& Data, size_t Offset, size_t Count);
  TBytes ComputeHash(const uint8_t* Data, size_t Count);

  void TransformBlock(const uint8_t* Data, size_t Count);
  void TransformBlock(const TBytes& Data, size_t Offset, size_t Count);
  // Absorbs Input[InputOffset, +Count) and copies it to Output[OutputOffset, ...) unless both are the same
  // place; returns Count.
  size_t TransformBlock(const TBytes& Input, size_t InputOffset, size_t Count, TBytes& Output,
                        size_t OutputOffset);
  void TransformFinalBlock(const uint8_t* Data, size_t Count);
  void TransformFinalBlock(const TBytes& Data, size_t Offset, size_t Count);

  // The digest of the last completed computation.
  const TBytes& HashValue() const { return HashValue_; }
  // 1 while a streaming computation is open, 0 otherwise.
  int32_t State() const { return State_; }

  virtual int GetHashSize() const { return HashSizeValue(); }
  // Back to the algorithm's initial state.
  virtual void Initialize() = 0;
  // The class's digest size in bytes.
  virtual int HashSizeValue() const { return 0; }
  // Takes over the running state of Source (what it has absorbed of its current message), so that both go
  // on alike from there; HashValue() and State() are left as they are. False, and nothing changed, when
  // Source is of another class or the class cannot copy its state.
  virtual bool CopyStateFrom(const THashAlgorithm& Source);

 protected:
  THashAlgorithm() = default;
  // Absorbs Count bytes; a null Data or a Count of 0 changes nothing.
  virtual void HashCore(const uint8_t* Data, size_t Count) = 0;
  // Finishes the computation and returns the digest.
  virtual TBytes HashFinal() = 0;
  void SetState(int32_t Value) { State_ = Value; }

 private:
  void ReplaceHashValue(TBytes&& Digest);

  TBytes HashValue_;
  int32_t State_ = 0;
};

// A hash keyed with a secret.
class TKeyedHashAlgorithm : public THashAlgorithm {
 protected:
  TKeyedHashAlgorithm() = default;
};

// Raises "Buffer range is out of bounds" unless [Offset, Offset + Count) lies inside a Size-byte array.
void CheckHashRange(size_t Size, size_t Offset, size_t Count);

// HMAC.
#include "netlib/crypto/hmac.h"

#include "netlib/crypto/bytes.h"
#include "netlib/crypto/support.h"

#include <cstring>

THMAC::THMAC(THashClass HashClass, const TBytes& AKey) {
  if (HashClass == nullptr) throw EVantroCryptoError(seInvalidInputArgs);
  InnerHash = HashClass();
  BlockSize = InnerHash->GetHashSize() >= 33 ? 128 : 64;
  Key = AKey;
  TBytes block = Key;
  if (block.size() > static_cast<size_t>(BlockSize)) {
    InnerHash->Initialize();
    TBytes digest = InnerHash->ComputeHash(block);
    WipeBytes(block);
    block = std::move(digest);
  }
  block.resize(static_cast<size_t>(BlockSize), 0);
  InnerPad.resize(block.size());
  OuterPad.resize(block.size());
  for (size_t i = 0; i < block.size(); ++i) {
    InnerPad[i] = block[i] ^ 0x36;
    OuterPad[i] = block[i] ^ 0x5C;
  }
  WipeBytes(block);
  InnerStart = HashClass();
  OuterStart = HashClass();
  InnerStart->TransformBlock(InnerPad.data(), InnerPad.size());
  OuterStart->TransformBlock(OuterPad.data(), OuterPad.size());
  if (!InnerHash->CopyStateFrom(*InnerStart)) {
    InnerStart.reset();
    OuterStart.reset();
  }
  Initialize();
}

THMAC::~THMAC() {
  WipeBytes(InnerPad);
  WipeBytes(OuterPad);
}

void THMAC::Initialize() {
  InnerHash->Initialize();
  Started = false;
  SetState(0);
}

int THMAC::GetHashSize() const { return InnerHash->GetHashSize(); }

void THMAC::StartWith(const TBytes& Pad, const THashAlgorithm* Saved) {
  if (Saved != nullptr && InnerHash->CopyStateFrom(*Saved)) return;
  InnerHash->Initialize();
  InnerHash->TransformBlock(Pad.data(), Pad.size());
}

void THMAC::HashCore(const uint8_t* Data, size_t Count) {
  if (!Started) {
    StartWith(InnerPad, InnerStart.get());
    Started = true;
  }
  InnerHash->TransformBlock(Data, Count);
}

TBytes THMAC::HashFinal() {
  InnerHash->TransformFinalBlock(nullptr, 0);
  // The inner digest on the stack (at most 64 bytes for the digests HMAC is used with; longer ones on the
  // heap), wiped after use.
  const TBytes& value = InnerHash->HashValue();
  uint8_t small[64];
  TBytes large;
  uint8_t* inner = small;
  const size_t length = value.size();
  if (length > sizeof small) {
    large = value;
    inner = large.data();
  } else {
    std::memcpy(small, value.data(), length);
  }
  StartWith(OuterPad, OuterStart.get());
  InnerHash->TransformFinalBlock(inner, length);
  SecureZero(small, sizeof small);
  WipeBytes(large);
  Started = false;
  return InnerHash->HashValue();
}

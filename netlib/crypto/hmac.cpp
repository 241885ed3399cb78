// HMAC.
#include "netlib/crypto/hmac.h"

#include "netlib/crypto/bytes.h"
#include "netlib/crypto/support.h"

#include <cstring>

THMAC::THMAC(THashClass HashClass, const TBytes& AKey) {
  if (HashClass == nullptr) throw EVantroCryptoError(seInvalidInputArgs);
  InnerHash = HashClass();
  // The digests of this library are at most 64 bytes (SHA-512); HashFinal keeps the inner one on the stack.
  if (InnerHash->GetHashSize() > 64) throw EVantroCryptoError(seInvalidInputArgs);
  BlockSize = InnerHash->GetHashSize() >= 33 ? 128 : 64;
  TBytes block = AKey;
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
  if (InnerHash->CopyStateFrom(*InnerStart)) {
    // The saved states start every message: the padded keys are not kept.
    WipeBytes(InnerPad);
    WipeBytes(OuterPad);
    TBytes().swap(InnerPad);
    TBytes().swap(OuterPad);
  } else {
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
  if (Saved != nullptr) {
    // A state of the same class, which the constructor has already copied once.
    if (!InnerHash->CopyStateFrom(*Saved)) RaiseInternal("HMAC lost its saved hash state");
    return;
  }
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
  // The inner digest on the stack (at most 64 bytes, as the constructor checks), wiped after use.
  const TBytes& value = InnerHash->HashValue();
  uint8_t inner[64];
  const size_t length = value.size();
  std::memcpy(inner, value.data(), length);
  StartWith(OuterPad, OuterStart.get());
  InnerHash->TransformFinalBlock(inner, length);
  SecureZero(inner, sizeof inner);
  Started = false;
  return InnerHash->HashValue();
}

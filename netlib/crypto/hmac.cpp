// HMAC.
#include "netlib/crypto/hmac.h"

#include "netlib/crypto/bytes.h"
#include "netlib/crypto/support.h"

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

void THMAC::HashCore(const uint8_t* Data, size_t Count) {
  if (!Started) {
    InnerHash->TransformBlock(InnerPad.data(), InnerPad.size());
    Started = true;
  }
  InnerHash->TransformBlock(Data, Count);
}

TBytes THMAC::HashFinal() {
  InnerHash->TransformFinalBlock(nullptr, 0);
  TBytes inner = InnerHash->HashValue();
  InnerHash->Initialize();
  InnerHash->TransformBlock(OuterPad.data(), OuterPad.size());
  InnerHash->TransformFinalBlock(inner.data(), inner.size());
  WipeBytes(inner);
  Started = false;
  return InnerHash->HashValue();
}

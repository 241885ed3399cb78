// HMAC.
#include "netlib/crypto/hmac.h"

#include "netlib/crypto/bytes.h"
#include "netlib/crypto/support.h"

THMAC::THMAC(THashClass HashClass, const TBytes& AKey) {
  if (HashClass == nullptr) throw EVantroCryptoError(seInvalidInputArgs);
  InnerHash = HashClass();
  BlockSize = InnerHash->GetHashSize() >= 33 ? 128 : 64;
  Key = AKey;
  TBytes Block = Key;
  if (Block.size() > static_cast<size_t>(BlockSize)) {
    InnerHash->Initialize();
    TBytes Digest = InnerHash->ComputeHash(Block);
    WipeBytes(Block);
    Block = std::move(Digest);
  }
  Block.resize(static_cast<size_t>(BlockSize), 0);
  InnerPad.resize(Block.size());
  OuterPad.resize(Block.size());
  for (size_t I = 0; I < Block.size(); ++I) {
    InnerPad[I] = Block[I] ^ 0x36;
    OuterPad[I] = Block[I] ^ 0x5C;
  }
  WipeBytes(Block);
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
  TBytes Inner = InnerHash->HashValue();
  InnerHash->Initialize();
  InnerHash->TransformBlock(OuterPad.data(), OuterPad.size());
  InnerHash->TransformFinalBlock(Inner.data(), Inner.size());
  WipeBytes(Inner);
  Started = false;
  return InnerHash->HashValue();
}

// Opens attacker-controlled records with AES-GCM and ChaCha20-Poly1305: a forged record must be refused
// without leaving plaintext behind, and whatever a cipher seals it must open again.
#include "netlib/crypto/crypto.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // Layout: 1 byte choosing the cipher and AAD length, 32 key bytes, 12 nonce bytes, 16 tag bytes, the rest
  // split into AAD and ciphertext.
  if (Size < 1 + 32 + 12 + 16) return 0;
  const uint8_t Choice = Data[0];
  const TBytes Key(Data + 1, Data + 1 + ((Choice & 3) == 0 ? 16 : (Choice & 3) == 1 ? 24 : 32));
  const TBytes Nonce(Data + 33, Data + 45);
  const TBytes Tag(Data + 45, Data + 61);
  const size_t Rest = Size - 61;
  const size_t AadLen = std::min<size_t>(Rest, Choice >> 3);
  const TBytes Aad(Data + 61, Data + 61 + AadLen);
  const TBytes Ciphertext(Data + 61 + AadLen, Data + Size);
  const bool ChaCha = (Choice & 4) != 0;
  TVantroCryptoCipher C(ChaCha ? caChaCha20Poly1305 : caAes, cmAead,
                        ChaCha ? TBytes(Data + 1, Data + 33) : Key);
  TBytes Plaintext;
  if (C.Open(Ciphertext, Nonce, Aad, Tag, Plaintext)) {
    if (Plaintext.size() != Ciphertext.size()) abort();
  } else if (!Plaintext.empty()) {
    abort();
  }
  TBytes Sealed, SealedTag, Back;
  C.Seal(Ciphertext, Nonce, Aad, Sealed, SealedTag);
  if (!C.Open(Sealed, Nonce, Aad, SealedTag, Back) || Back != Ciphertext) abort();
  return 0;
}

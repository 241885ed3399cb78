// Fuzz target for the public-key input a TLS peer controls: EC points, DER ECDSA signatures, X25519 keys,
// RSA moduli and signatures.
//
// Input layout: byte 0 picks the curve (mod 3) and, with its top bit, the RSA path; byte 1 the signature
// length; then a 32-byte hash, the signature, and the rest as the public key (or the RSA modulus).
// Verification must answer true or false and never crash; the key agreements may only raise
// EVantroCryptoError.
#include "netlib/crypto/public_key.h"
#include "netlib/crypto/support.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 34) return 0;
  const auto Curve = TVantroCryptoEcCurve(Data[0] % 3);
  const size_t SigLength = Data[1];
  const TBytes Hash(Data + 2, Data + 34);
  size_t Pos = 34;
  const size_t SigEnd = Pos + std::min(SigLength, Size - Pos);
  const TBytes Signature(Data + Pos, Data + SigEnd);
  const TBytes Key(Data + SigEnd, Data + Size);
  if ((Data[0] & 0x80) != 0) {
    if (Key.size() <= 512) {
      RsaVerify(haSha256, (Data[0] & 0x40) != 0 ? rpPss : rpPkcs1v15, Hash, Signature, Key,
                {0x01, 0x00, 0x01}, -1);
    }
    return 0;
  }
  EcdsaVerify(Curve, Hash, Signature, Key);
  TBytes R, S;
  DecodeEcdsaSignature(Signature, R, S);
  static const size_t kBytes[] = {32, 48, 66};
  TBytes Own(kBytes[Curve], 0x11);
  try {
    EcdhSharedSecret(Curve, Own, Key);
  } catch (const EVantroCryptoError&) {
  }
  if (Key.size() == 32) {
    try {
      X25519SharedSecret(TBytes(32, 0x42), Key);
    } catch (const EVantroCryptoError&) {
    }
  }
  return 0;
}

// The public-key facade: X25519, NIST curves, modular exponentiation and the byte-string helpers.
#include "netlib/crypto/public_key.h"

#include "netlib/crypto/big_integer.h"
#include "netlib/crypto/bytes.h"
#include "netlib/crypto/internal/ct_check.h"
#include "netlib/crypto/internal/mont_public.h"
#include "netlib/crypto/internal/nist_verify.h"
#include "netlib/crypto/support.h"

#include <string>

namespace {

// Checks the arguments of X25519, NIST-curve and modular-exponentiation calls, then passes them to
// the arithmetic routines and wipes local copies of secrets. The functions that look up curve
// constants use the enum value as the index into kCurveTexts, so CheckCurve has to run before the
// lookup. A broken call ends in RaiseInternal, whereas EcdsaVerify answers false for a malformed
// key or signature. ModPowPublic is the path for public values; ModPowSecret adds one check and
// continues in ModPowConstantTime.
void CheckKey32(const TBytes& Key, const char* What) {
  if (Key.size() != 32) RaiseInternal(std::string(What) + " must be 32 bytes");
}

// The enum is stored in a uint8_t, so a cast can carry values up to 255; anything above ecP521
// would index past the three rows of kCurveTexts.
void CheckCurve(TVantroCryptoEcCurve Curve) {
  if (Curve > ecP521) RaiseInternal("Unsupported elliptic curve");
}

// ---- Word arrays of the constant-time exponentiation's checks ----

// k words, least significant first; byte j from the end of Bytes goes to bits 8 (j mod 4) of word floor(j /
// 4).
TLongWordArr BytesToWords(const TBytes& Bytes, size_t K) {
  // Shorter input is fine: the words it does not reach keep their initial zero.
  if (Bytes.size() > 4 * K) RaiseInternal("Integer is wider than the modulus");
  TLongWordArr w(K, 0);
  // With K = 2 the bytes 01 02 03 04 05 give w[0] = 0x02030405 and w[1] = 0x00000001.
  for (size_t j = 0; j < Bytes.size(); ++j)
    w[j / 4] |= uint32_t(Bytes[Bytes.size() - 1 - j]) << (8 * (j % 4));
  return w;
}

// Scans from the most significant word down, so the first difference decides; equal numbers give
// false. Both arrays must have the same length, because only A's size is used.
bool WordsLess(const TLongWordArr& A, const TLongWordArr& B) {
  for (size_t i = A.size(); i-- > 0;) {
    if (A[i] != B[i]) return A[i] < B[i];
  }
  return false;
}

// Returns -1/W modulo 2^32 by Newton iteration. The start value 1 is right modulo 2 for an odd W,
// and each round doubles the correct low bits: 1, 2, 4, 8, 16, 32, hence five rounds. For W = 3
// the result is 0x55555555, since 3 x 0x55555555 = 0xFFFFFFFF = -1.
uint32_t MontgomeryN0Inv(uint32_t W) {
  if ((W & 1) == 0) RaiseInternal("Modulus must be odd");
  uint32_t x = 1;
  for (int i = 0; i < 5; ++i) x *= 2 - W * x;
  return 0u - x;
}

// One row of kCurveTexts. Rows stand in the order of TVantroCryptoEcCurve, so a new or moved enum
// value needs the same change in the table.
struct TCurveText {
  uint8_t Kind;
  uint32_t FieldBytes;
  const char *P, *A, *B, *Gx, *Gy, *N;
};

// SEC 2 domain parameters, each exactly 2 x FieldBytes hexadecimal digits.
const TCurveText kCurveTexts[3] = {
    {1, 32, "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF",
     "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFC",
     "5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B",
     "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296",
     "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5",
     "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551"},
    {2, 48,
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFC",
     "B3312FA7E23EE7E4988E056BE3F82D19181D9C6EFE8141120314088F5013875AC656398D8A2ED19D2A85C8EDD3EC2AEF",
     "AA87CA22BE8B05378EB1C71EF320AD746E1D3B628BA79B9859F741E082542A385502F25DBF55296C3A545E3872760AB7",
     "3617DE4A96262C6F5D9E98BF9292DC29F8F41DBD289A147CE9DA3113B5F0B8C00A60B1CE1D7E819D7A431D7C90EA0E5F",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52973"},
    {3, 66,
     "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
     "FFFFF"
     "FFFFFFFFFFFFFFFFFFFFFFFF",
     "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
     "FFFFF"
     "FFFFFFFFFFFFFFFFFFFFFFFC",
     "0051953EB9618E1C9A1F929A21A0B68540EEA2DA725B99B315F3B8B489918EF109E156193951EC7E937B1652C0BD3BB1BF07357"
     "3DF"
     "883D2C34F1EF451FD46B503F00",
     "00C6858E06B70404E9CD9E3ECB662395B4429C648139053FB521F828AF606B4D3DBAA14B5E77EFE75928FE1DC127A2FFA8DE334"
     "8B3"
     "C1856A429BF97E7E31C2E5BD66",
     "011839296A789A3BC0045C8A5FB42C7D1BD998F54449579B446817AFBD17273E662C97EE72995EF42640C550B9013FAD0761353"
     "C"
     "7086A272C24088BE94769FD16650",
     "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA51868783BF2F966B7FCC0148F709A5D0"
     "3BB5C9B8899C47AEBB6FB71E91386409"},
};

}  // namespace

// ---- X25519 ----

TBytes X25519PublicKey(const TBytes& Private) {
  CheckKey32(Private, "X25519 private key");
  // The initializer sets the first byte to 9 and the rest to zero, which is the base point u = 9
  // in X25519's little-endian form.
  uint8_t key[32], base[32] = {9}, out[32];
  std::copy(Private.begin(), Private.end(), key);
  X25519(out, key, base);
  SecureZero(key, sizeof key);
  return TBytes(out, out + 32);
}

TBytes X25519SharedSecret(const TBytes& Private, const TBytes& Public) {
  CheckKey32(Private, "X25519 private key");
  CheckKey32(Public, "X25519 public key");
  uint8_t key[32], peer[32], out[32];
  std::copy(Private.begin(), Private.end(), key);
  std::copy(Public.begin(), Public.end(), peer);
  X25519(out, key, peer);
  SecureZero(key, sizeof key);
  // ORs all 32 bytes without an early exit; acc ends at zero only if every byte is zero.
  uint8_t acc = 0;
  for (uint8_t b : out) acc |= b;
  // Whether the secret is all zero is public: the handshake fails on it.
  CtDeclassify(acc);
  // RaiseInternal throws, so out is wiped before it; the private key copy is already gone by now.
  if (acc == 0) {
    SecureZero(out, sizeof out);
    RaiseInternal("X25519 produced an all-zero secret");
  }
  // The copy must be made before out is wiped; from here on the caller holds the secret and has to
  // clear it.
  TBytes result(out, out + 32);
  SecureZero(out, sizeof out);
  return result;
}

// ---- NIST curves ----

void EcCurveParameters(TVantroCryptoECParameters& Params, TVantroCryptoEcCurve Curve) {
  CheckCurve(Curve);
  const TCurveText& t = kCurveTexts[Curve];
  // Resets the whole structure first, so a reused Params keeps nothing from an earlier curve in
  // fields not set below.
  Params = TVantroCryptoECParameters{};
  Params.CurveKind = t.Kind;
  Params.CryptographyClass = &TVantroCryptoECCryptographyFp::CreateFromParameters;
  Params.FieldBytes = t.FieldBytes;
  Params.P = t.P;
  Params.A = t.A;
  Params.B = t.B;
  Params.Gx = t.Gx;
  Params.Gy = t.Gy;
  Params.N = t.N;
}

std::unique_ptr<TVantroCryptoECCryptographyFp> CreateEcCurve(TVantroCryptoEcCurve Curve) {
  TVantroCryptoECParameters params;
  EcCurveParameters(params, Curve);
  auto made = TVantroCryptoECCryptographyFp::CreateFromParameters(params);
  // release() gives up ownership and the new unique_ptr takes it at once. The static_cast is
  // unchecked and relies on the factory having made a TVantroCryptoECCryptographyFp.
  return std::unique_ptr<TVantroCryptoECCryptographyFp>(
      static_cast<TVantroCryptoECCryptographyFp*>(made.release()));
}

TBytes EcPublicKey(TVantroCryptoEcCurve Curve, const TBytes& Private) {
  CheckCurve(Curve);
  return NistDerivePublicKey(Curve, Private);
}

TBytes EcdhSharedSecret(TVantroCryptoEcCurve Curve, const TBytes& Private, const TBytes& PeerPublic) {
  CheckCurve(Curve);
  return NistEcdh(Curve, Private, PeerPublic);
}

// The stored curves are checked by the fixed-size arithmetic straight from the bytes; the answers are those
// of the curve object's DecodePoint and VerifyHash (every refused point is false).
bool EcdsaVerify(TVantroCryptoEcCurve Curve, const TBytes& Hash, const TBytes& Signature,
                 const TBytes& PublicKey) {
  // A single zero byte is the SEC 1 form of the point at infinity. It is refused before
  // CheckCurve, so it gives false even with a curve value out of range.
  if (PublicKey.size() == 1 && PublicKey[0] == 0x00) return false;
  CheckCurve(Curve);
  const size_t fieldBytes = kCurveTexts[Curve].FieldBytes;
  // The length is 65, 97 or 133 bytes for the three curves. It is tested first, so an empty key
  // never reaches PublicKey[0].
  if (PublicKey.size() != 2 * fieldBytes + 1 || PublicKey[0] != 0x04) return false;
  // x and y point into PublicKey, without copies, and are valid only as long as that array is
  // unchanged.
  const uint8_t* x = PublicKey.data() + 1;
  const uint8_t* y = x + fieldBytes;
  if (!NistPointOnCurve(Curve, x, y)) return false;
  TBytes r, s;
  if (!DecodeEcdsaSignature(Signature, r, s)) return false;
  return NistEcdsaVerifyPoint(Curve, Hash, r, s, x, y);
}

// ---- Modular exponentiation ----

TBytes ModPowPublic(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus) {
  if (Modulus.empty() || Exponent.empty()) RaiseInternal("Exponent and modulus must not be empty");
  // An odd modulus (every RSA modulus) goes through the Montgomery code on 64-bit digits.
  TBytes out;
  // A false return leaves the work to the big-integer path below.
  if (MontgomeryModPowPublic(Base, Exponent, Modulus, out)) return out;
  const TBigInteger m = TBigInteger::CreateFromBytes(Modulus);
  if (m.IsZero()) RaiseInternal("Modulus must be positive");
  const TBigInteger b = TBigInteger::CreateFromBytes(Base), e = TBigInteger::CreateFromBytes(Exponent);
  // The result is padded to the modulus's width: 3^2 mod 00 08 gives 00 01.
  return b.ModPow(e, m).ToBytes(int32_t(Modulus.size()));
}

TBytes ModPowSecret(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus) {
  // ModPowConstantTime does not refuse an empty exponent itself, so it is done here.
  if (Exponent.empty()) RaiseInternal("Secret exponent must not be empty");
  return ModPowConstantTime(Base, Exponent, Modulus);
}

TBytes ModPowConstantTime(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus) {
  // Rounds up to whole 32-bit words: 5 bytes need 2 words, 256 bytes need 64.
  const size_t k = (Modulus.size() + 3) / 4;
  if (k == 0) RaiseInternal("Modulus must not be empty");
  TLongWordArr m = BytesToWords(Modulus, k), b = BytesToWords(Base, k);
  if (Exponent.size() > 4 * k) RaiseInternal("Integer is wider than the modulus");
  // The answer is kept in a flag so that b can be wiped before a possible throw. A zero modulus
  // also fails here, as no base is below it.
  const bool below = WordsLess(b, m);
  WipeWords(b);
  if (!below) RaiseInternal("Base must be smaller than the modulus");
  // Called only for its exception; the returned value is dropped. The lowest word alone decides
  // whether the modulus is odd.
  MontgomeryN0Inv(m[0]);  // an even modulus is refused
  // Fixed windows over all 32 k bits of the exponent, whatever its length, in Montgomery form on 64-bit
  // digits.
  TBytes out;
  MontgomeryModPowSecret(Base, Exponent, Modulus, 32 * k, out);
  return out;
}

// ---- Byte-string helpers ----

TBytes StripLeadingZeros(const TBytes& Bytes) {
  size_t first = 0;
  while (first < Bytes.size() && Bytes[first] == 0) ++first;
  return TBytes(Bytes.begin() + first, Bytes.end());
}

bool MagnitudeLess(const TBytes& A, const TBytes& B) {
  // The longer array counts as the larger, which holds only without leading zeros: 00 05 would not
  // be less than 07.
  if (A.size() != B.size()) return A.size() < B.size();
  for (size_t i = 0; i < A.size(); ++i) {
    if (A[i] != B[i]) return A[i] < B[i];
  }
  return false;
}

int32_t BitLength(const TBytes& Bytes) {
  if (Bytes.empty()) return 0;
  int32_t topBits = 0;
  // For 01 00 this counts 1 bit, giving 8 + 1 = 9. Leading zero bytes should be stripped first: 00
  // 0F gives 8, not 4.
  for (uint8_t b = Bytes[0]; b != 0; b >>= 1) ++topBits;
  return int32_t(8 * (Bytes.size() - 1)) + topBits;
}

bool ConstantTimeEquals(const TBytes& A, const TBytes& B) {
  // A length mismatch returns at once; only the contents are compared without early exit.
  if (A.size() != B.size()) return false;
  return ConstantTimeDiff(A.data(), B.data(), A.size()) == 0;
}

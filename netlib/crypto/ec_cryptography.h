// Elliptic-curve cryptography: X25519, constant-time NIST curve key operations, and the big-integer curve
// classes that decode points and verify ECDSA signatures.
//
// Two families live here. The secret-key side (X25519, NistDerivePublicKey, NistEcdh, NistEcdsaSign) works
// on fixed-size word arrays on the stack, in constant time with respect to private keys and nonces, and
// zeroes its temporaries. The public side (TVantroCryptoECCryptographyFp) is variable-time and built on
// TBigInteger; it only ever sees public values, and hands signing to the constant-time code.
#pragma once

#include "base/bytes.h"
#include "netlib/crypto/big_integer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// ---- X25519 ----

// The X25519 function: Out = X25519(Scalar, U), 32-byte little-endian strings. The scalar is clamped, bit 255
// of U is ignored and non-canonical U values act as their residue; every input is accepted (a low-order U
// gives 32 zero bytes, which the facade refuses as a shared secret). Constant time, no heap allocation.
void X25519(uint8_t Out[32], const uint8_t Scalar[32], const uint8_t U[32]);

// ---- Constant-time NIST curve operations ----

// Curve identifiers: 0 = P-256, 1 = P-384, 2 = P-521.
constexpr uint8_t kNistP256 = 0;
constexpr uint8_t kNistP384 = 1;
constexpr uint8_t kNistP521 = 2;

// The uncompressed public point 04 || X || Y of a private key of exactly the curve's byte length
// (32, 48, 66) in [1, n - 1].
TBytes NistDerivePublicKey(uint8_t Curve, const TBytes& PrivateKey);
// The x-coordinate of PrivateKey x PeerPublic (SEC 1 ECDH), the curve's byte length, big-endian. The peer's
// point must be uncompressed, inside the field and on the curve.
TBytes NistEcdh(uint8_t Curve, const TBytes& PrivateKey, const TBytes& PeerPublic);
// A DER ECDSA signature (SEQUENCE of INTEGER r, s) of a message hash of any length, with a random nonce from
// the system random source.
TBytes NistEcdsaSign(uint8_t Curve, const TBytes& Hash, const TBytes& PrivateKey);

// ---- Big-integer curve classes ----

class TVantroCryptoCustomECCryptography;
struct TVantroCryptoECParameters;

// Builds a curve object from its parameters (the curve class's virtual constructor).
using TVantroCryptoECCryptographyClass =
    std::unique_ptr<TVantroCryptoCustomECCryptography> (*)(const TVantroCryptoECParameters& Parameters);

// A curve's domain parameters as the facade fills them.
struct TVantroCryptoECParameters {
  uint8_t CurveKind = 0;  // 1 = P-256, 2 = P-384, 3 = P-521 (informational)
  TVantroCryptoECCryptographyClass CryptographyClass = nullptr;
  uint32_t FieldBytes = 0;  // 32, 48, 66
  // Upper-case hexadecimal: prime, a (= p - 3), b, base point, order.
  std::string P, A, B, Gx, Gy, N;
};

// The root of the point classes.
class TVantroCryptoCustomECPoint {
 public:
  virtual ~TVantroCryptoCustomECPoint() = default;
  // Replaces this point's coordinates by copies of Source's; a null Source is ignored, a Source of another
  // class raises seCannotConvert.
  virtual void CopyFrom(const TVantroCryptoCustomECPoint* Source) = 0;
  // Compares the Jacobian coordinates as they are (not projectively).
  virtual bool IsEqual(const TVantroCryptoCustomECPoint* Other) const = 0;
};

// A point in Jacobian coordinates: the affine point is (X/Z^2, Y/Z^3); Z = 0 is the point at infinity, an
// affine point has Z = 1. A coordinate may be missing.
class TVantroCryptoECPointBI : public TVantroCryptoCustomECPoint {
 public:
  TVantroCryptoECPointBI() = default;
  TVantroCryptoECPointBI(TBigInteger X, TBigInteger Y, TBigInteger Z)
      : X(std::move(X)), Y(std::move(Y)), Z(std::move(Z)) {}
  void CopyFrom(const TVantroCryptoCustomECPoint* Source) override;
  bool IsEqual(const TVantroCryptoCustomECPoint* Other) const override;
  // Z = 0.
  void SetInfinity();
  bool IsInfinity() const { return !Z || Z->IsZero(); }

  std::optional<TBigInteger> X, Y, Z;
};

// The root of the curve classes.
class TVantroCryptoCustomECCryptography {
 public:
  TVantroCryptoCustomECCryptography() = default;
  TVantroCryptoCustomECCryptography(const TVantroCryptoCustomECCryptography&) = delete;
  TVantroCryptoCustomECCryptography& operator=(const TVantroCryptoCustomECCryptography&) = delete;
  virtual ~TVantroCryptoCustomECCryptography() = default;

  bool Initialized() const { return Initialized_; }
  uint32_t FieldBytes() const { return FieldBytes_; }

  virtual int32_t GetFieldBits() const = 0;
  // The source must be of the very same class (else seCannotConvert "Cannot assign ... to ..."); a null
  // source is ignored.
  virtual void CopyFrom(const TVantroCryptoCustomECCryptography* Source);
  virtual bool IsEqual(const TVantroCryptoCustomECCryptography* Other) const = 0;
  // Scalar x Point for an affine point (Z = 1) and a non-negative scalar; the result is affine or the point
  // at infinity.
  virtual std::unique_ptr<TVantroCryptoCustomECPoint> MultiplyPoint(const TVantroCryptoCustomECPoint* Point,
                                                                    const TBigInteger* Scalar) const = 0;
  // SEC 1: the single byte 00 (infinity) or 04 || X || Y; compressed forms are refused
  // (seInvalidEcPointFormat), as is a point off the curve.
  virtual std::unique_ptr<TVantroCryptoCustomECPoint> DecodePoint(const TBytes& Bytes, int32_t Offset,
                                                                  int32_t Count) const = 0;
  virtual TBytes EncodePoint(const TVantroCryptoCustomECPoint* Point) const = 0;
  // Always refused: keys come from the facade's constant-time code.
  virtual void GenerateKeyPair(TBytes& PrivateKey, TBytes& PublicKey) const = 0;
  virtual void SignHash(TBytes& Signature, const TBytes& Hash, const TBigInteger& PrivateKey) const = 0;
  // False on every mismatch or malformed signature.
  virtual bool VerifyHash(const TBytes& Hash, const TBytes& Signature,
                          const TVantroCryptoCustomECPoint* PublicPoint) const = 0;

 protected:
  bool Initialized_ = false;
  uint32_t FieldBytes_ = 0;
};

// Curve arithmetic over TBigInteger: parameters, scalar multiplication by width-4 NAF, SEC 1 coding and
// ECDSA. Read-only after construction (the prime's Barrett constant is prepared once), so one object may
// verify on several threads at once.
class TVantroCryptoECCryptographyBI : public TVantroCryptoCustomECCryptography {
 public:
  int32_t GetFieldBits() const override { return P.BitCount(); }
  void CopyFrom(const TVantroCryptoCustomECCryptography* Source) override;
  bool IsEqual(const TVantroCryptoCustomECCryptography* Other) const override;
  std::unique_ptr<TVantroCryptoCustomECPoint> MultiplyPoint(const TVantroCryptoCustomECPoint* Point,
                                                            const TBigInteger* Scalar) const override;
  std::unique_ptr<TVantroCryptoCustomECPoint> DecodePoint(const TBytes& Bytes, int32_t Offset,
                                                          int32_t Count) const override;
  TBytes EncodePoint(const TVantroCryptoCustomECPoint* Point) const override;
  void GenerateKeyPair(TBytes& PrivateKey, TBytes& PublicKey) const override;
  void SignHash(TBytes& Signature, const TBytes& Hash, const TBigInteger& PrivateKey) const override;
  bool VerifyHash(const TBytes& Hash, const TBytes& Signature,
                  const TVantroCryptoCustomECPoint* PublicPoint) const override;
  // VerifyHash with the big-integer arithmetic whatever the parameters (VerifyHash itself uses the
  // fixed-size arithmetic for the stored NIST curves); the two give the same answers.
  bool VerifyHashBigInteger(const TBytes& Hash, const TBytes& Signature,
                            const TVantroCryptoCustomECPoint* PublicPoint) const;

  // Point operations of the field (in place or into Out; Out may be one of the inputs).
  virtual void NegatePoint(TVantroCryptoECPointBI& Point) const = 0;
  virtual void AddPoints(const TVantroCryptoECPointBI& P1, const TVantroCryptoECPointBI& P2,
                         TVantroCryptoECPointBI& Out) const = 0;
  virtual void DoublePoint(const TVantroCryptoECPointBI& Point, TVantroCryptoECPointBI& Out) const = 0;
  // To Z = 1; sePointAtInfinity for the point at infinity or a missing Z.
  virtual void NormalizePoint(TVantroCryptoECPointBI& Point) const = 0;
  // Whether MultiplyPoint's precomputed multiples are made affine (they are not).
  virtual bool NormalizeTable() const { return false; }
  // The affine equation y^2 = x^3 + ax + b; Z is ignored.
  virtual bool IsOnCurve(const TVantroCryptoECPointBI* Point) const = 0;
  // Checks P and prepares its Barrett constant.
  virtual void Prepare() = 0;

  TBigInteger P, A, B, N;
  std::unique_ptr<TVantroCryptoECPointBI> G;

 protected:
  void InitFromParameters(const TVantroCryptoECParameters& Parameters);

 private:
  // The stored NIST curve (kNistP256...) whose parameters and base point this object holds, else -1.
  int StoredNistCurve() const;
  // VerifyHash, with the fixed-size arithmetic for a stored NIST curve when StoredCurve is set, else with
  // the big integers.
  bool VerifyHashWith(const TBytes& Hash, const TBytes& Signature,
                      const TVantroCryptoCustomECPoint* PublicPoint, bool StoredCurve) const;
  // The check after the signature is decoded and r, s are in range.
  bool VerifyDecoded(const TBigInteger& e, const TBigInteger& r, const TBigInteger& s,
                     const TVantroCryptoECPointBI& Q) const;
};

// The prime-field curve the facade instantiates for P-256, P-384 and P-521.
class TVantroCryptoECCryptographyFp : public TVantroCryptoECCryptographyBI {
 public:
  // The virtual constructor stored in TVantroCryptoECParameters::CryptographyClass.
  static std::unique_ptr<TVantroCryptoCustomECCryptography> CreateFromParameters(
      const TVantroCryptoECParameters& Parameters);

  void NegatePoint(TVantroCryptoECPointBI& Point) const override;
  void AddPoints(const TVantroCryptoECPointBI& P1, const TVantroCryptoECPointBI& P2,
                 TVantroCryptoECPointBI& Out) const override;
  void DoublePoint(const TVantroCryptoECPointBI& Point, TVantroCryptoECPointBI& Out) const override;
  void NormalizePoint(TVantroCryptoECPointBI& Point) const override;
  bool IsOnCurve(const TVantroCryptoECPointBI* Point) const override;
  void Prepare() override;
};

// The width-4 non-adjacent form of a non-negative scalar (odd digits in -15..15, the top digit positive),
// least significant digit first.
TIntArr ComputeWnaf(const TBigInteger& Scalar);

// Strict DER ECDSA-Sig-Value: false for anything else (never raises).
bool DecodeEcdsaSignature(const TBytes& Signature, TBytes& R, TBytes& S);

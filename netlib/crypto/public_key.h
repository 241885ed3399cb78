// The public-key half of the cryptography facade: X25519, NIST-curve ECDH and ECDSA verification, RSA
// signature verification, and modular exponentiation for public and for secret exponents.
//
// Stateless functions on byte arrays; keys and results are big-endian byte strings unless stated otherwise.
// The facade verifies only: it neither signs nor touches RSA private keys. Verifiers answer false for every
// malformed or non-matching input they recognise; EVantroCryptoError is raised only for a broken call.
// Every array that held a secret or a decrypted block is zeroed before it is released.
#pragma once

#include "base/bytes.h"
#include "netlib/crypto/crypto.h"
#include "netlib/crypto/ec_cryptography.h"
#include "netlib/crypto/types.h"

#include <cstdint>
#include <memory>

enum TVantroCryptoEcCurve : uint8_t { ecP256, ecP384, ecP521 };
enum TVantroCryptoRsaPadding : uint8_t { rpPkcs1v15, rpPss };

// ---- X25519 (RFC 7748) ----

// X25519(Private, 9); Private must have 32 bytes ("X25519 private key must be 32 bytes").
TBytes X25519PublicKey(const TBytes& Private);
// X25519(Private, Public); both 32 bytes. An all-zero result (a low-order peer key) raises
// "X25519 produced an all-zero secret".
TBytes X25519SharedSecret(const TBytes& Private, const TBytes& Public);

// ---- NIST curves ----

// The curve's domain parameters for the big-integer curve class.
void EcCurveParameters(TVantroCryptoECParameters& Params, TVantroCryptoEcCurve Curve);
std::unique_ptr<TVantroCryptoECCryptographyFp> CreateEcCurve(TVantroCryptoEcCurve Curve);
// The SEC 1 uncompressed public point of a private key (constant time).
TBytes EcPublicKey(TVantroCryptoEcCurve Curve, const TBytes& Private);
// The shared x-coordinate (constant time); the peer's point is checked.
TBytes EcdhSharedSecret(TVantroCryptoEcCurve Curve, const TBytes& Private, const TBytes& PeerPublic);
// Signature is a DER ECDSA-Sig-Value, PublicKey a SEC 1 uncompressed point.
bool EcdsaVerify(TVantroCryptoEcCurve Curve, const TBytes& Hash, const TBytes& Signature,
                 const TBytes& PublicKey);

// ---- RSA signature verification (PKCS #1, RFC 8017) ----

// Whether Signature is a valid signature of Hash under the public key (Modulus, Exponent), with
// EMSA-PKCS1-v1_5 or EMSA-PSS/MGF1 padding. SaltLength is used by PSS only: -1 means as long as the hash
// output. False for every malformed input (wrong lengths, an even modulus or exponent, an exponent of 1, a
// signature not below the modulus, bad padding); a hash identifier out of range raises "Unsupported hash
// algorithm".
bool RsaVerify(TVantroCryptoHashAlgorithm HashAlgorithm, TVantroCryptoRsaPadding Padding, const TBytes& Hash,
               const TBytes& Signature, const TBytes& Modulus, const TBytes& Exponent, int32_t SaltLength);
// The DER DigestInfo prefix of a hash (RFC 8017 section 9.2).
TBytes DigestInfoPrefix(TVantroCryptoHashAlgorithm HashAlgorithm);
// MGF1 (RFC 8017 B.2.1): MaskLength bytes; a negative length raises "Mask length must not be negative".
TBytes Mgf1(TVantroCryptoHashAlgorithm HashAlgorithm, const TBytes& Seed, int32_t MaskLength);
// Verification by re-encoding: 00 01 FF..FF (at least 8) 00 DigestInfo, compared in constant time.
bool Pkcs1v15Verify(TVantroCryptoHashAlgorithm HashAlgorithm, const TBytes& Hash, const TBytes& Encoded);
// EMSA-PSS-VERIFY with emBits = ModulusBits - 1.
bool PssVerify(TVantroCryptoHashAlgorithm HashAlgorithm, const TBytes& Hash, const TBytes& Encoded,
               int32_t ModulusBits, int32_t SaltLength);

// ---- Modular exponentiation ----

// Base^Exponent mod Modulus as exactly as many bytes as Modulus has (variable time: public values only).
TBytes ModPowPublic(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus);
// The same in constant time with respect to the exponent; the modulus must be odd and the base below it.
TBytes ModPowSecret(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus);
TBytes ModPowConstantTime(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus);

// ---- Byte-string helpers ----

// The bytes from the first non-zero one on (empty for an all-zero or empty input).
TBytes StripLeadingZeros(const TBytes& Bytes);
// A < B for magnitudes without leading zeros.
bool MagnitudeLess(const TBytes& A, const TBytes& B);
// 8 x (length - 1) + the bit length of the first byte; 0 for an empty array.
int32_t BitLength(const TBytes& Bytes);
// Same length and same bytes, compared without early exit.
bool ConstantTimeEquals(const TBytes& A, const TBytes& B);

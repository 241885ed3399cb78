// TLS key material: the handshake transcript, the TLS 1.3 key schedule functions (HKDF-Expand-Label,
// Derive-Secret, Finished), the TLS 1.2 and 1.0/1.1 PRFs, and the server's public key with the handshake
// signature checks.
#pragma once

#include "base/bytes.h"
#include "netlib/crypto/crypto.h"
#include "netlib/tls/types.h"

#include <cstdint>
#include <string>
#include <string_view>

// Every handshake message so far, whole and in order (raw, since the hash is chosen only with the suite).
// Limit 33554432 bytes. Storage is zeroed when released.
class TVantroTlsTranscript {
 public:
  TVantroTlsTranscript() = default;
  ~TVantroTlsTranscript();
  TVantroTlsTranscript(const TVantroTlsTranscript&) = delete;
  TVantroTlsTranscript& operator=(const TVantroTlsTranscript&) = delete;

  int32_t Count() const { return Count_; }
  // Appends one whole handshake message (alert 50 for a short header or a wrong length field).
  void Add(const TBytes& Message);
  TBytes TranscriptHash(TVantroCryptoHashAlgorithm Hash) const;
  // MD5 then SHA-1 of the transcript (36 bytes).
  TBytes LegacyHash() const;
  // Replaces the transcript by the message_hash message (type 254) of its hash.
  void ReplaceWithMessageHash(TVantroCryptoHashAlgorithm Hash);
  void Clear();
  // The raw bytes, for tests.
  TBytes Bytes() const { return TBytes(Data_.begin(), Data_.begin() + Count_); }

 private:
  TBytes Data_;
  int32_t Count_ = 0;
};

// The digest length of a facade hash.
int HashSize(TVantroCryptoHashAlgorithm Hash);
// Every error below is EVantroTlsError with alert 80.
TBytes AsciiBytes(std::string_view Label);
TBytes HkdfExpandLabel(TVantroCryptoHashAlgorithm Hash, const TBytes& Secret, std::string_view Label,
                       const TBytes& Context, int64_t Length);
TBytes DeriveSecret(TVantroCryptoHashAlgorithm Hash, const TBytes& Secret, std::string_view Label,
                    const TBytes& TranscriptHash);
TBytes FinishedVerifyData(TVantroCryptoHashAlgorithm Hash, const TBytes& BaseKey,
                          const TBytes& TranscriptHash);
TBytes PHash(TVantroCryptoHashAlgorithm Hash, const TBytes& Secret, std::string_view Label,
             const TBytes& Seed, int64_t Length);
TBytes Prf10(const TBytes& Secret, std::string_view Label, const TBytes& Seed, int64_t Length);
TBytes LegacyPrf(TVantroTlsVersion Version, TVantroCryptoHashAlgorithm Hash, const TBytes& Secret,
                 std::string_view Label, const TBytes& Seed, int64_t Length);
TBytes LegacyTranscriptHash(TVantroTlsVersion Version, TVantroCryptoHashAlgorithm Hash,
                            const TVantroTlsTranscript& Transcript);

// The client's ephemeral key pair for one named group: x25519 (32-byte keys), secp256r1 (32-byte scalar,
// 65-byte uncompressed point) or secp384r1 (48-byte scalar, 97-byte point). Used by the TLS 1.3 key_share
// and by the TLS 1.2 ECDHE key exchange. Both keys are zeroed when replaced or released.
class TVantroTlsKeyShare {
 public:
  TVantroTlsKeyShare() = default;
  ~TVantroTlsKeyShare() { Wipe(); }
  TVantroTlsKeyShare(const TVantroTlsKeyShare&) = delete;
  TVantroTlsKeyShare& operator=(const TVantroTlsKeyShare&) = delete;

  // True for the groups a key pair can be made for.
  static bool IsSupportedGroup(uint16_t Group);
  // Replaces the pair by a new one of Group: "Unsupported TLS key-share group" (alert 47) for another group,
  // "Unable to generate a TLS key share" (alert 80) when 128 random scalars in a row were out of range.
  void Generate(uint16_t Group);
  // The shared secret with the peer's public value; EVantroCryptoError for a value that is not a valid key
  // of the group (or gives an all-zero X25519 secret).
  TBytes SharedSecret(const TBytes& PeerPublic) const;

  uint16_t Group() const { return Group_; }
  const TBytes& Public() const { return Public_; }
  // Zeroes the private key (the public one stays readable) or both.
  void WipePrivate();
  void Wipe();

 private:
  uint16_t Group_ = 0;
  TBytes Private_, Public_;
};

// What a signature scheme needs of the key, and whether TLS 1.3 allows it.
constexpr uint8_t kSignaturePaddingPkcs1 = 0, kSignaturePaddingPss = 1;
struct TVantroTlsSignatureInfo {
  uint8_t KeyKind = 0;  // TVantroTlsKeyKind: akRsa or akEcdsa
  uint8_t Hash = 0;     // facade hash
  uint8_t Curve = 0;    // ECDSA: TVantroCryptoEcCurve
  uint8_t Padding = 0;  // RSA: kSignaturePaddingPkcs1 or kSignaturePaddingPss
  bool Tls13 = false;
};
// The eleven schemes the client offers; false for any other code.
bool LookupSignatureScheme(uint16_t Scheme, TVantroTlsSignatureInfo& Info);

// The public key of the server's first certificate. Only the key is taken from the certificate; chain
// verification is a separate step. The destructor zeroes the key arrays.
class TVantroTlsPeerKey {
 public:
  // Errors: EVantroTlsError alert 42 for unsupported keys, or the DER reader's errors.
  explicit TVantroTlsPeerKey(const TBytes& Certificate);
  ~TVantroTlsPeerKey();
  TVantroTlsPeerKey(const TVantroTlsPeerKey&) = delete;
  TVantroTlsPeerKey& operator=(const TVantroTlsPeerKey&) = delete;

  uint8_t Kind = 0;   // TVantroTlsKeyKind: akRsa or akEcdsa
  uint8_t Curve = 0;  // EC: TVantroCryptoEcCurve
  TBytes Modulus;     // RSA, big-endian without leading zeros
  TBytes Exponent;
  TBytes Point;  // EC, uncompressed

  // True only for a valid signature of Content under the scheme and this key; never raises for bad input.
  bool Verify(uint16_t Scheme, const TBytes& Content, const TBytes& Signature, bool Tls13) const;
  // The TLS 1.0/1.1 ServerKeyExchange signature (MD5+SHA-1 for RSA, SHA-1 for ECDSA).
  bool VerifyLegacy(const TBytes& Content, const TBytes& Signature) const;
  // RSAES-PKCS1-v1_5 encryption of the premaster secret; the result has the modulus length.
  TBytes EncryptPremaster(const TBytes& Plaintext) const;
};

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

// What a signature scheme needs of the key, and whether TLS 1.3 allows it.
struct TVantroTlsSignatureInfo {
  uint8_t KeyKind = 0;  // 1 RSA, 2 ECDSA
  uint8_t Hash = 0;     // facade hash
  uint8_t Curve = 0;    // ECDSA: 0 P-256, 1 P-384, 2 P-521
  uint8_t Padding = 0;  // RSA: 0 PKCS#1 v1.5, 1 PSS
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

  uint8_t Kind = 0;   // 1 RSA, 2 EC
  uint8_t Curve = 0;  // EC: 0 P-256, 1 P-384, 2 P-521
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

// TLS record protection: one direction of one connection under one set of traffic keys.
//
// Seal turns a plaintext fragment into a whole protected record; Open turns a received record's fragment
// back into its content type and plaintext. TLS 1.3 AEAD, TLS 1.2 AES-GCM and ChaCha20-Poly1305, and CBC
// with HMAC (MAC-then-encrypt) for TLS 1.2, 1.1 and 1.0. A new key set means a new object; the sequence
// number advances only after a successful call, and once the record numbered 2^64 - 1 has been processed
// every call fails. Every failure is EVantroTlsError with the alert the client sends.
#pragma once

#include "base/bytes.h"
#include "netlib/tls/types.h"

#include <cstdint>
#include <memory>

class TVantroCryptoCipher;

class TVantroTlsRecordProtection {
 public:
  TVantroTlsRecordProtection(TVantroTlsVersion Version, const TVantroTlsSuiteInfo& Suite, const TBytes& Key,
                             const TBytes& IV, const TBytes& MacKey);
  ~TVantroTlsRecordProtection();
  TVantroTlsRecordProtection(const TVantroTlsRecordProtection&) = delete;
  TVantroTlsRecordProtection& operator=(const TVantroTlsRecordProtection&) = delete;

  // The complete protected record (5-byte header and fragment).
  TBytes Seal(uint8_t ContentType, const TBytes& Plaintext);
  // Opens one received record given its header fields; InnerType receives the real content type.
  void Open(uint8_t ContentType, uint16_t WireVersion, const TBytes& Fragment, uint8_t& InnerType,
            TBytes& Plaintext);

  TVantroTlsVersion Version() const { return Version_; }
  uint64_t SequenceNumber() const { return SequenceNumber_; }
  bool SequenceExhausted() const { return SequenceExhausted_; }
  // For tests of the sequence limit.
  void SetSequenceNumber(uint64_t N) { SequenceNumber_ = N; }

 private:
  TVantroTlsVersion Version_;
  TVantroTlsSuiteInfo Suite_;
  std::unique_ptr<TVantroCryptoCipher> Cipher_;
  TBytes IV_;
  TBytes MacKey_;
  uint64_t SequenceNumber_ = 0;
  bool SequenceExhausted_ = false;

  void CheckSequence() const;
  void AdvanceSequence();
  TBytes BuildNonce() const;
  TBytes BuildMacInput(uint8_t ContentType, uint16_t WireVersion, const TBytes& Payload) const;
  TBytes WriteRecordHeader(uint8_t ContentType, const TBytes& Fragment) const;
  uint16_t WireVersion() const;
};

// The TLS protocol numbers the client reads and writes, named after the names RFC 8446 and RFC 5246 give
// them (close_notify is adCloseNotify, key_share is etKeyShare, TLS_AES_128_GCM_SHA256 is
// tlsAes128GcmSha256), and the size limits of records and handshake data.
//
// Every TLS source file takes its numbers from here; a bare number on the wire is either a length or a
// value a table below names.
#pragma once

#include <cstddef>
#include <cstdint>

// ContentType of a record.
enum TVantroTlsContentType : uint8_t {
  ctChangeCipherSpec = 20,
  ctAlert = 21,
  ctHandshake = 22,
  ctApplicationData = 23,
};

// ProtocolVersion as it stands on the wire (legacy_version, supported_versions, record headers).
enum TVantroTlsProtocolVersion : uint16_t {
  pvTls10 = 0x0301,
  pvTls11 = 0x0302,
  pvTls12 = 0x0303,
  pvTls13 = 0x0304,
};

// HandshakeType.
enum TVantroTlsHandshakeType : uint8_t {
  htHelloRequest = 0,
  htClientHello = 1,
  htServerHello = 2,
  htNewSessionTicket = 4,
  htEncryptedExtensions = 8,
  htCertificate = 11,
  htServerKeyExchange = 12,
  htCertificateRequest = 13,
  htServerHelloDone = 14,
  htCertificateVerify = 15,
  htClientKeyExchange = 16,
  htFinished = 20,
  htKeyUpdate = 24,
  htMessageHash = 254,
};

// AlertLevel.
enum TVantroTlsAlertLevel : uint8_t {
  alWarning = 1,
  alFatal = 2,
};

// AlertDescription: every alert of both registries.
enum TVantroTlsAlert : uint8_t {
  adCloseNotify = 0,
  adUnexpectedMessage = 10,
  adBadRecordMac = 20,
  adDecryptionFailed = 21,
  adRecordOverflow = 22,
  adDecompressionFailure = 30,
  adHandshakeFailure = 40,
  adNoCertificate = 41,
  adBadCertificate = 42,
  adUnsupportedCertificate = 43,
  adCertificateRevoked = 44,
  adCertificateExpired = 45,
  adCertificateUnknown = 46,
  adIllegalParameter = 47,
  adUnknownCa = 48,
  adAccessDenied = 49,
  adDecodeError = 50,
  adDecryptError = 51,
  adExportRestriction = 60,
  adProtocolVersion = 70,
  adInsufficientSecurity = 71,
  adInternalError = 80,
  adInappropriateFallback = 86,
  adUserCanceled = 90,
  adNoRenegotiation = 100,
  adMissingExtension = 109,
  adUnsupportedExtension = 110,
  adCertificateUnobtainable = 111,
  adUnrecognizedName = 112,
  adBadCertificateStatusResponse = 113,
  adBadCertificateHashValue = 114,
  adUnknownPskIdentity = 115,
  adCertificateRequired = 116,
  adNoApplicationProtocol = 120,
};

// ExtensionType.
enum TVantroTlsExtensionType : uint16_t {
  etServerName = 0,
  etStatusRequest = 5,
  etSupportedGroups = 10,
  etEcPointFormats = 11,
  etSignatureAlgorithms = 13,
  etApplicationLayerProtocolNegotiation = 16,
  etExtendedMasterSecret = 23,
  etSessionTicket = 35,
  etPreSharedKey = 41,
  etEarlyData = 42,
  etSupportedVersions = 43,
  etCookie = 44,
  etPskKeyExchangeModes = 45,
  etKeyShare = 51,
  etRenegotiationInfo = 0xFF01,
};

// NamedGroup.
enum TVantroTlsNamedGroup : uint16_t {
  ngSecp256r1 = 23,
  ngSecp384r1 = 24,
  ngSecp521r1 = 25,
  ngX25519 = 29,
  ngX448 = 30,
};

// SignatureScheme: the eleven the client offers and can check.
enum TVantroTlsSignatureScheme : uint16_t {
  sigRsaPkcs1Sha1 = 0x0201,
  sigEcdsaSha1 = 0x0203,
  sigRsaPkcs1Sha256 = 0x0401,
  sigEcdsaSecp256r1Sha256 = 0x0403,
  sigRsaPkcs1Sha384 = 0x0501,
  sigEcdsaSecp384r1Sha384 = 0x0503,
  sigRsaPkcs1Sha512 = 0x0601,
  sigEcdsaSecp521r1Sha512 = 0x0603,
  sigRsaPssRsaeSha256 = 0x0804,
  sigRsaPssRsaeSha384 = 0x0805,
  sigRsaPssRsaeSha512 = 0x0806,
};

// CipherSuite: the suites the client offers, and the renegotiation signalling value.
enum TVantroTlsCipherSuite : uint16_t {
  tlsAes128GcmSha256 = 0x1301,
  tlsAes256GcmSha384 = 0x1302,
  tlsChacha20Poly1305Sha256 = 0x1303,
  tlsEcdheRsaWithAes128GcmSha256 = 0xC02F,
  tlsEcdheEcdsaWithAes128GcmSha256 = 0xC02B,
  tlsEcdheRsaWithChacha20Poly1305Sha256 = 0xCCA8,
  tlsEcdheEcdsaWithChacha20Poly1305Sha256 = 0xCCA9,
  tlsEcdheRsaWithAes256GcmSha384 = 0xC030,
  tlsEcdheEcdsaWithAes256GcmSha384 = 0xC02C,
  tlsDheRsaWithAes128GcmSha256 = 0x009E,
  tlsDheRsaWithAes256GcmSha384 = 0x009F,
  tlsRsaWithAes128GcmSha256 = 0x009C,
  tlsRsaWithAes256GcmSha384 = 0x009D,
  tlsEcdheRsaWithAes128CbcSha256 = 0xC027,
  tlsEcdheRsaWithAes256CbcSha384 = 0xC028,
  tlsEcdheRsaWithAes128CbcSha = 0xC013,
  tlsEcdheRsaWithAes256CbcSha = 0xC014,
  tlsEcdheRsaWith3desEdeCbcSha = 0xC012,
  tlsEcdheEcdsaWithAes128CbcSha256 = 0xC023,
  tlsEcdheEcdsaWithAes256CbcSha384 = 0xC024,
  tlsEcdheEcdsaWithAes128CbcSha = 0xC009,
  tlsEcdheEcdsaWithAes256CbcSha = 0xC00A,
  tlsEcdheEcdsaWith3desEdeCbcSha = 0xC008,
  tlsDheRsaWithAes128CbcSha256 = 0x0067,
  tlsDheRsaWithAes256CbcSha256 = 0x006B,
  tlsDheRsaWithAes128CbcSha = 0x0033,
  tlsDheRsaWithAes256CbcSha = 0x0039,
  tlsDheRsaWith3desEdeCbcSha = 0x0016,
  tlsRsaWithAes128CbcSha256 = 0x003C,
  tlsRsaWithAes256CbcSha256 = 0x003D,
  tlsRsaWithAes128CbcSha = 0x002F,
  tlsRsaWithAes256CbcSha = 0x0035,
  tlsRsaWith3desEdeCbcSha = 0x000A,
  tlsEmptyRenegotiationInfoScsv = 0x00FF,
};

// The smaller code spaces: ECPointFormat, ECCurveType, NameType of server_name, CompressionMethod,
// KeyUpdateRequest and the one ChangeCipherSpec value.
constexpr uint8_t kEcPointFormatUncompressed = 0;
constexpr uint8_t kEcCurveTypeNamedCurve = 3;
constexpr uint8_t kServerNameTypeHostName = 0;
constexpr uint8_t kCompressionNull = 0;
constexpr uint8_t kKeyUpdateNotRequested = 0, kKeyUpdateRequested = 1;
constexpr uint8_t kChangeCipherSpecValue = 1;

// Size limits (bytes). Record bodies: TLSPlaintext 2^14 (RFC 8446 section 5.1, RFC 5246 section 6.2.1),
// TLS 1.3 TLSCiphertext 2^14 + 256, TLS 1.2 TLSCiphertext 2^14 + 2048; a record header is 5 bytes and a
// handshake message header 4.
constexpr int32_t kTlsMaxPlaintext = 16384;
constexpr int32_t kTls13MaxCiphertext = 16384 + 256;
constexpr int32_t kTls12MaxCiphertext = 16384 + 2048;
constexpr int32_t kTlsRecordHeaderSize = 5;
constexpr int32_t kTlsHandshakeHeaderSize = 4;
// What one session holds at most against a hostile peer: unprocessed input, reassembled handshake data
// (the largest message a 24-bit length allows, with its header), unread plaintext, the handshake transcript,
// and the server's certificate chain (count and bytes).
constexpr int32_t kTlsMaxPendingInput = 4194304;
constexpr int32_t kTlsMaxHandshakeBody = 16777215;
constexpr int32_t kTlsMaxPendingHandshake = kTlsMaxHandshakeBody + kTlsHandshakeHeaderSize;
constexpr int32_t kTlsMaxPendingPlaintext = 16777216;
constexpr int32_t kTlsMaxTranscript = 33554432;
constexpr size_t kTlsMaxCertificates = 64;
constexpr size_t kTlsMaxChainBytes = 4194304;
// Extension types one block may carry.
constexpr size_t kTlsMaxExtensionsPerBlock = 64;

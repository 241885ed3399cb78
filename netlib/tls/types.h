// The TLS client's basic types: protocol versions, the description of a negotiated cipher suite, and the byte
// queue that carries ciphertext, handshake bytes and plaintext between the owner and the client.
#pragma once

#include "base/bytes.h"
#include "netlib/crypto/support.h"

#include <cstdint>

// 0 none (not negotiated), 1 TLS 1.2, 2 TLS 1.3, 3 TLS 1.1, 4 TLS 1.0.
using TVantroTlsVersion = uint8_t;
constexpr TVantroTlsVersion tvNone = 0, tvTls12 = 1, tvTls13 = 2, tvTls11 = 3, tvTls10 = 4;

// The 16-bit protocol version of a version byte (0x0303 for TLS 1.2, ...); 0 for anything else.
uint16_t TlsVersionWire(TVantroTlsVersion Version);

// TVantroTlsSuiteInfo::KeyExchange.
enum TVantroTlsKeyExchange : uint8_t { kxNone = 0, kxEcdhe = 1, kxDhe = 2, kxRsa = 3 };
// TVantroTlsSuiteInfo::Authentication (akAny for TLS 1.3), and the kind of the server's key
// (TVantroTlsPeerKey::Kind, never akAny).
enum TVantroTlsKeyKind : uint8_t { akAny = 0, akRsa = 1, akEcdsa = 2 };

// One cipher suite under one protocol version. Starts as all zeros; the suite lookup fills what applies.
struct TVantroTlsSuiteInfo {
  uint16_t Suite = 0;
  TVantroTlsVersion Version = 0;
  uint8_t Cipher = 0;   // TVantroCryptoCipherAlgorithm: caAes, caTripleDes or caChaCha20Poly1305
  uint8_t PrfHash = 0;  // facade hash of the PRF / key schedule and transcript
  int32_t KeyLength = 0;
  int32_t FixedIvLength = 0;
  int32_t RecordIvLength = 0;  // CBC block size; 0 for AEAD suites
  uint8_t MacHash = 0;         // CBC suites only
  int32_t MacKeyLength = 0;    // CBC suites only
  uint8_t KeyExchange = 0;     // TVantroTlsKeyExchange (kxNone for TLS 1.3)
  bool IsCbc = false;
  uint8_t Authentication = 0;  // TVantroTlsKeyKind
};

// The growth of every buffer that may hold secrets (byte queue, message writer, transcript): when Needed
// bytes do not fit, Storage moves to fresh zeroed storage whose capacity starts from max(capacity, Minimum)
// and doubles until Needed fits (a capacity about to double while above DoublingLimit becomes exactly
// Needed); its first Used bytes are copied and the old block is zeroed before release.
void GrowSecretStorage(TBytes& Storage, int64_t Used, int64_t Needed, int64_t Minimum, int64_t DoublingLimit);

// A FIFO of bytes. Invariants: 0 <= Head <= Tail <= capacity; Tail - Head bytes are queued; when Head
// reaches Tail both return to 0. Bytes that leave the queue are zeroed before their place is reused or
// released. Every error is EVantroTlsError with alert 80 (internal_error).
class TVantroTlsByteQueue {
 public:
  TVantroTlsByteQueue() = default;
  ~TVantroTlsByteQueue();
  TVantroTlsByteQueue(const TVantroTlsByteQueue&) = delete;
  TVantroTlsByteQueue& operator=(const TVantroTlsByteQueue&) = delete;

  int32_t Count() const { return Tail_ - Head_; }
  int32_t Capacity() const { return static_cast<int32_t>(Data_.size()); }
  int32_t Head() const { return Head_; }
  int32_t Tail() const { return Tail_; }
  // The storage, for tests of the wiping rule.
  const TBytes& Storage() const { return Data_; }

  void EnsureRoom(int64_t N);
  void Append(const TBytes& Data, int64_t Offset, int64_t Count);
  void Append(const TBytes& Data) { Append(Data, 0, static_cast<int64_t>(Data.size())); }
  void Append(const uint8_t* Data, size_t Count);
  // Moves up to Count queued bytes into Buf at Offset; returns the number moved.
  int32_t Read(TBytes& Buf, int64_t Offset, int64_t Count);
  int32_t Read(uint8_t* Buf, size_t Count);
  TBytes Peek(int64_t Offset, int64_t Count) const;
  uint8_t PeekByte(int64_t Offset) const;
  void Discard(int64_t Count);
  // Zeroes and releases the storage.
  void Clear();

 private:
  TBytes Data_;
  int32_t Head_ = 0;
  int32_t Tail_ = 0;
};

// The cryptography facade for hashes, HMAC, HKDF, ciphers and random bytes.
//
// Small byte-array operations selected by one-byte algorithm identifiers, in front of the hash, HMAC and
// cipher classes. Every size and range is checked before an engine is touched, every temporary that held key
// material is wiped, and only a wrong authentication tag is a false result rather than an exception. No
// state of its own and no locks; every object serves one caller at a time.
#pragma once

#include "base/bytes.h"
#include "netlib/crypto/hash_algorithm.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class THMAC;
class TSymmetricAlgorithm;

enum TVantroCryptoHashAlgorithm : uint8_t { haMd5, haSha1, haSha224, haSha256, haSha384, haSha512 };
enum TVantroCryptoCipherAlgorithm : uint8_t { caAes, caDes, caTripleDes, caChaCha20Poly1305 };
enum TVantroCryptoCipherMode : uint8_t { cmEcb, cmCbc, cmCtr, cmCfb128, cmAead };

// "Unsupported hash algorithm" for any other value.
std::unique_ptr<THashAlgorithm> CreateHashObject(TVantroCryptoHashAlgorithm Algorithm);
THashClass HashClassOf(TVantroCryptoHashAlgorithm Algorithm);
int HashDigestSize(TVantroCryptoHashAlgorithm Algorithm);
// "Unsupported cipher algorithm" for any other value.
std::unique_ptr<TSymmetricAlgorithm> CreateCipherObject(TVantroCryptoCipherAlgorithm Algorithm);

// Argument checks; all raise EVantroCryptoError (code seInternalError).
// "Buffer range is out of bounds" unless 0 <= Offset <= Length and 0 <= Count <= Length - Offset.
void CheckBufferRange(const TBytes& Array, int64_t Offset, int64_t Count);
// "Buffer size must not be negative", "Buffer must not be nil", "Buffer size exceeds the supported limit".
void CheckBuffer(const void* Pointer, int64_t Count);
// "<What> size exceeds the supported limit" for a length above 2147483647.
void CheckSizeLimit(const TBytes& Array, const char* What);

class TVantroCryptoHash {
 public:
  explicit TVantroCryptoHash(TVantroCryptoHashAlgorithm Algorithm);
  ~TVantroCryptoHash();
  TVantroCryptoHash(const TVantroCryptoHash&) = delete;
  TVantroCryptoHash& operator=(const TVantroCryptoHash&) = delete;

  int GetHashSize() const;
  void Update(const TBytes& Data);
  void Update(const TBytes& Data, int64_t Offset, int64_t Count);
  void Update(const void* Pointer, int64_t Count);
  // The digest; the object is ready for the next message afterwards.
  TBytes Final();
  TVantroCryptoHashAlgorithm Algorithm() const { return Algorithm_; }

 private:
  std::unique_ptr<THashAlgorithm> Engine;
  TVantroCryptoHashAlgorithm Algorithm_;
};

class TVantroCryptoHmac {
 public:
  TVantroCryptoHmac(TVantroCryptoHashAlgorithm Algorithm, const TBytes& Key);
  ~TVantroCryptoHmac();
  TVantroCryptoHmac(const TVantroCryptoHmac&) = delete;
  TVantroCryptoHmac& operator=(const TVantroCryptoHmac&) = delete;

  // A new message under the same key.
  void Reset();
  int GetHashSize() const;
  void Update(const TBytes& Data);
  void Update(const TBytes& Data, int64_t Offset, int64_t Count);
  void Update(const void* Pointer, int64_t Count);
  TBytes Final();
  TVantroCryptoHashAlgorithm Algorithm() const { return Algorithm_; }

 private:
  std::unique_ptr<THMAC> Engine;
  TVantroCryptoHashAlgorithm Algorithm_;
};

TBytes HashBytes(TVantroCryptoHashAlgorithm Algorithm, const TBytes& Data);
TBytes HashBuffer(TVantroCryptoHashAlgorithm Algorithm, const void* Pointer, int64_t Count);
TBytes HmacBytes(TVantroCryptoHashAlgorithm Algorithm, const TBytes& Key, const TBytes& Data);
// RFC 5869: the pseudo-random key, HMAC(Salt, InputKey).
TBytes HkdfExtract(TVantroCryptoHashAlgorithm Algorithm, const TBytes& Salt, const TBytes& InputKey);
// RFC 5869: Length bytes; "HKDF output length must not be negative", "HKDF output is too long" above 255
// digests.
TBytes HkdfExpand(TVantroCryptoHashAlgorithm Algorithm, const TBytes& Key, const TBytes& Info,
                  int64_t Length);

// A cipher with its mode and key. ECB and CBC take whole blocks and add no padding; CTR and CFB-128 take any
// length; the AEAD mode (AES-GCM or ChaCha20-Poly1305, 12-byte nonces, 16-byte tags) goes through Seal and
// Open. Each Encrypt or Decrypt starts a new chain or counter from the IV it is given.
class TVantroCryptoCipher {
 public:
  // Checks, in this order: "Unsupported cipher mode", "ChaCha20-Poly1305 requires AEAD mode", "AEAD mode is
  // not supported by this cipher", "CFB128 mode requires AES"; then the key (size errors of the cipher).
  TVantroCryptoCipher(TVantroCryptoCipherAlgorithm Algorithm, TVantroCryptoCipherMode Mode,
                      const TBytes& Key);
  ~TVantroCryptoCipher();
  TVantroCryptoCipher(const TVantroCryptoCipher&) = delete;
  TVantroCryptoCipher& operator=(const TVantroCryptoCipher&) = delete;

  int GetBlockSize() const;
  TVantroCryptoCipherAlgorithm Algorithm() const { return Algorithm_; }
  TVantroCryptoCipherMode Mode() const { return Mode_; }

  // Output becomes a new array of the input's length; on failure it is left empty.
  void Encrypt(TBytes& Output, const TBytes& Input, const TBytes& IV);
  void Decrypt(TBytes& Output, const TBytes& Input, const TBytes& IV);

  void Seal(const TBytes& Plaintext, const TBytes& Nonce, const TBytes& AAD, TBytes& Ciphertext, TBytes& Tag);
  // False (and an empty Plaintext) for a tag that is not 16 bytes or does not verify.
  bool Open(const TBytes& Ciphertext, const TBytes& Nonce, const TBytes& AAD, const TBytes& Tag,
            TBytes& Plaintext);

 private:
  void CheckIv(const TBytes& IV) const;
  void Transform(TBytes& Output, const TBytes& Input, const TBytes& IV, bool Encrypting);
  void Cfb128Transform(TBytes& Output, const TBytes& Input, const TBytes& IV, bool Encrypting);

  std::unique_ptr<TSymmetricAlgorithm> Engine;
  TVantroCryptoCipherAlgorithm Algorithm_;
  TVantroCryptoCipherMode Mode_;
};

// Count bytes from the system random source; "Random byte count must not be negative".
TBytes RandomBytes(int64_t Count);
// Fills the whole array (nothing for an empty one).
void FillRandomBytes(TBytes& Array);

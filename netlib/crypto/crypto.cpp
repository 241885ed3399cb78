// The cryptography facade.
#include "netlib/crypto/crypto.h"

#include "base/format.h"
#include "netlib/crypto/bytes.h"
#include "netlib/crypto/cipher.h"
#include "netlib/crypto/hash.h"
#include "netlib/crypto/hmac.h"
#include "netlib/crypto/rng.h"
#include "netlib/crypto/support.h"

#include <cstring>

namespace {

constexpr int64_t kSizeLimit = 2147483647;

// An output array made Count bytes long for a message that is about to be written over all of it. Its storage
// is kept, so that a caller sealing record after record into the same arrays does not allocate for each; the
// old bytes are wiped first, unless the new message is as long and so overwrites every one of them (also when
// the output is the input itself).
void SizeOutput(TBytes& Output, size_t Count) {
  if (Output.size() == Count) return;
  ClearBytes(Output);
  Output.resize(Count);
}

// Wipes an output array when the operation that fills it does not finish.
class TWipeOnFailure {
 public:
  // Keeps a reference, so the array must outlive the guard. Declare the guard after a local array:
  // it is then destroyed first.
  explicit TWipeOnFailure(TBytes& Bytes) : Bytes_(Bytes) {}
  ~TWipeOnFailure() {
    if (!Done_) WipeBytes(Bytes_);
  }
  void Done() { Done_ = true; }

 private:
  TBytes& Bytes_;
  bool Done_ = false;
};

// The streaming part the hash and HMAC objects share: checked input, and a digest that resets the engine.
void UpdateEngine(THashAlgorithm& Engine, const TBytes& Data, int64_t Offset, int64_t Count) {
  // The range is checked before Data.data() + Offset is formed, and an empty range returns before
  // the engine sees a pointer that may be null.
  CheckBufferRange(Data, Offset, Count);
  if (Count == 0) return;
  Engine.TransformBlock(Data.data() + Offset, static_cast<size_t>(Count));
}

void UpdateEngine(THashAlgorithm& Engine, const void* Pointer, int64_t Count) {
  CheckBuffer(Pointer, Count);
  if (Count == 0) return;
  Engine.TransformBlock(static_cast<const uint8_t*>(Pointer), static_cast<size_t>(Count));
}

// The digest must be read before Initialize, which starts the next message on the same engine.
TBytes FinalAndReset(THashAlgorithm& Engine) {
  Engine.TransformFinalBlock(nullptr, 0);
  TBytes value = Engine.HashValue();
  Engine.Initialize();
  return value;
}

}  // namespace

// Each case yields a factory function, not an object: CreateHashObject calls it for a plain hash,
// and the HMAC constructor hands it to THMAC. A value cast from outside the enum matches no case
// and ends in the raise.
THashClass HashClassOf(TVantroCryptoHashAlgorithm Algorithm) {
  switch (Algorithm) {
    case haMd5:
      return &HashClassOf<THash_MD5>;
    case haSha1:
      return &HashClassOf<THash_SHA1>;
    case haSha224:
      return &HashClassOf<THash_SHA2_224>;
    case haSha256:
      return &HashClassOf<THash_SHA2_256>;
    case haSha384:
      return &HashClassOf<THash_SHA2_384>;
    case haSha512:
      return &HashClassOf<THash_SHA2_512>;
  }
  RaiseInternal("Unsupported hash algorithm");
}

std::unique_ptr<THashAlgorithm> CreateHashObject(TVantroCryptoHashAlgorithm Algorithm) {
  return HashClassOf(Algorithm)();
}

int HashDigestSize(TVantroCryptoHashAlgorithm Algorithm) {
  // Indexed by the enum's value, so the order must follow TVantroCryptoHashAlgorithm: haMd5 (0)
  // gives 16 and haSha512 (5) gives 64. The check above the lookup keeps the index within the
  // table.
  static constexpr int kSizes[] = {16, 20, 28, 32, 48, 64};
  if (Algorithm > haSha512) RaiseInternal("Unsupported hash algorithm");
  return kSizes[Algorithm];
}

std::unique_ptr<TSymmetricAlgorithm> CreateCipherObject(TVantroCryptoCipherAlgorithm Algorithm) {
  switch (Algorithm) {
    case caAes:
      return std::make_unique<TCipher_Rijndael>();
    case caDes:
      return std::make_unique<TCipher_1DES>();
    case caTripleDes:
      return std::make_unique<TCipher_3DES>();
    case caChaCha20Poly1305:
      return std::make_unique<TCipher_Chacha20Poly1305>();
  }
  RaiseInternal("Unsupported cipher algorithm");
}

void CheckBufferRange(const TBytes& Array, int64_t Offset, int64_t Count) {
  const int64_t length = static_cast<int64_t>(Array.size());
  // Written as a subtraction because Offset + Count could overflow. With a length of 10, an Offset
  // of 4 leaves 6 bytes, so a Count of 6 passes and 7 raises. An Offset equal to the length is
  // valid with a Count of 0.
  if (Offset < 0 || Count < 0 || Offset > length || length - Offset < Count)
    RaiseInternal("Buffer range is out of bounds");
}

void CheckBuffer(const void* Pointer, int64_t Count) {
  if (Count < 0) RaiseInternal("Buffer size must not be negative");
  // A null pointer is accepted together with a zero count, which the callers treat as nothing to
  // add.
  if (Count > 0 && Pointer == nullptr) RaiseInternal("Buffer must not be nil");
  if (Count > kSizeLimit) RaiseInternal("Buffer size exceeds the supported limit");
}

// What stays a literal until the check fails: a string made for every call was an allocation per message.
void CheckSizeLimit(const TBytes& Array, const char* What) {
  if (Array.size() > static_cast<size_t>(kSizeLimit))
    RaiseInternal(std::string(What) + " size exceeds the supported limit");
}

// ---------------------------------------------------------------------------------------------------------

TVantroCryptoHash::TVantroCryptoHash(TVantroCryptoHashAlgorithm Algorithm)
    : Engine(CreateHashObject(Algorithm)), Algorithm_(Algorithm) {}
TVantroCryptoHash::~TVantroCryptoHash() = default;

int TVantroCryptoHash::GetHashSize() const { return Engine->GetHashSize(); }

void TVantroCryptoHash::Update(const TBytes& Data) { Update(Data, 0, static_cast<int64_t>(Data.size())); }

void TVantroCryptoHash::Update(const TBytes& Data, int64_t Offset, int64_t Count) {
  UpdateEngine(*Engine, Data, Offset, Count);
}

void TVantroCryptoHash::Update(const void* Pointer, int64_t Count) { UpdateEngine(*Engine, Pointer, Count); }

TBytes TVantroCryptoHash::Final() { return FinalAndReset(*Engine); }

TVantroCryptoHmac::TVantroCryptoHmac(TVantroCryptoHashAlgorithm Algorithm, const TBytes& Key)
    : Engine(std::make_unique<THMAC>(HashClassOf(Algorithm), Key)), Algorithm_(Algorithm) {}
TVantroCryptoHmac::~TVantroCryptoHmac() = default;

void TVantroCryptoHmac::Reset() { Engine->Initialize(); }
int TVantroCryptoHmac::GetHashSize() const { return Engine->GetHashSize(); }

void TVantroCryptoHmac::Update(const TBytes& Data) { Update(Data, 0, static_cast<int64_t>(Data.size())); }

void TVantroCryptoHmac::Update(const TBytes& Data, int64_t Offset, int64_t Count) {
  UpdateEngine(*Engine, Data, Offset, Count);
}

void TVantroCryptoHmac::Update(const void* Pointer, int64_t Count) { UpdateEngine(*Engine, Pointer, Count); }

TBytes TVantroCryptoHmac::Final() { return FinalAndReset(*Engine); }

TBytes HashBytes(TVantroCryptoHashAlgorithm Algorithm, const TBytes& Data) {
  TVantroCryptoHash h(Algorithm);
  h.Update(Data);
  return h.Final();
}

TBytes HashBuffer(TVantroCryptoHashAlgorithm Algorithm, const void* Pointer, int64_t Count) {
  TVantroCryptoHash h(Algorithm);
  h.Update(Pointer, Count);
  return h.Final();
}

TBytes HmacBytes(TVantroCryptoHashAlgorithm Algorithm, const TBytes& Key, const TBytes& Data) {
  TVantroCryptoHmac h(Algorithm, Key);
  h.Update(Data);
  return h.Final();
}

TBytes HkdfExtract(TVantroCryptoHashAlgorithm Algorithm, const TBytes& Salt, const TBytes& InputKey) {
  return HmacBytes(Algorithm, Salt, InputKey);
}

// Builds the output from chained blocks, each the HMAC under Key of the previous block, Info and a
// one-byte counter that starts at 1. With SHA-256 and a Length of 42, the first round gives 32
// bytes and the second is cut to 10. A Length of 0 skips the loop and returns an empty array.
TBytes HkdfExpand(TVantroCryptoHashAlgorithm Algorithm, const TBytes& Key, const TBytes& Info,
                  int64_t Length) {
  if (Length < 0) RaiseInternal("HKDF output length must not be negative");
  TVantroCryptoHmac h(Algorithm, Key);
  // The counter is a single byte, so 255 blocks is the most it can number without repeating: 8160
  // bytes for SHA-256.
  if (Length > 255 * static_cast<int64_t>(h.GetHashSize())) RaiseInternal("HKDF output is too long");
  TBytes output(static_cast<size_t>(Length));
  TWipeOnFailure guard(output);
  TBytes t;
  uint8_t counter = 1;
  size_t produced = 0;
  while (produced < output.size()) {
    h.Reset();
    // In the first round t is empty and adds nothing to the message.
    h.Update(t);
    h.Update(Info);
    h.Update(&counter, 1);
    TBytes next = h.Final();
    const size_t n = std::min(output.size() - produced, next.size());
    std::memcpy(output.data() + produced, next.data(), n);
    produced += n;
    // Wiped before the move, since the assignment may release the old storage with the previous
    // block still in it.
    WipeBytes(t);
    t = std::move(next);
    ++counter;
  }
  WipeBytes(t);
  guard.Done();
  return output;
}

// ---------------------------------------------------------------------------------------------------------

TVantroCryptoCipher::TVantroCryptoCipher(TVantroCryptoCipherAlgorithm Algorithm, TVantroCryptoCipherMode Mode,
                                         const TBytes& Key) {
  // This check must come first: Mode later indexes kEngineMode, which has one entry for each mode
  // up to cmAead.
  if (Mode > cmAead) RaiseInternal("Unsupported cipher mode");
  if (Algorithm == caChaCha20Poly1305 && Mode != cmAead)
    RaiseInternal("ChaCha20-Poly1305 requires AEAD mode");
  if (Mode == cmAead && Algorithm != caAes && Algorithm != caChaCha20Poly1305)
    RaiseInternal("AEAD mode is not supported by this cipher");
  if (Mode == cmCfb128 && Algorithm != caAes) RaiseInternal("CFB128 mode requires AES");
  Algorithm_ = Algorithm;
  Mode_ = Mode;
  Engine = CreateCipherObject(Algorithm);
  // Indexed by TVantroCryptoCipherMode. CFB-128 maps to the engine's ECB mode because
  // Cfb128Transform does the chaining itself and wants only the bare block encryption.
  static constexpr uint8_t kEngineMode[] = {cmodeECB, cmodeCBC, cmodeCTR, cmodeECB, cmodeAEAD};
  Engine->SetMode(kEngineMode[Mode]);
  Engine->SetKey(Key);
}

TVantroCryptoCipher::~TVantroCryptoCipher() = default;

int TVantroCryptoCipher::GetBlockSize() const { return Engine->GetBlockSize(); }

void TVantroCryptoCipher::CheckIv(const TBytes& IV) const {
  if (Mode_ == cmEcb) {
    if (!IV.empty()) RaiseInternal("ECB mode does not use an IV");
    return;
  }
  // AES in CBC mode expects its 16-byte block size, AES-GCM 12 bytes whatever the block size.
  const int expected = Mode_ == cmAead ? 12 : GetBlockSize();
  if (IV.size() != static_cast<size_t>(expected))
    RaiseInternal(Format("Invalid IV or nonce size: expected %d bytes, received %d",
                         {expected, static_cast<long long>(IV.size())}));
}

void TVantroCryptoCipher::Encrypt(TBytes& Output, const TBytes& Input, const TBytes& IV) {
  Transform(Output, Input, IV, true);
}

void TVantroCryptoCipher::Decrypt(TBytes& Output, const TBytes& Input, const TBytes& IV) {
  Transform(Output, Input, IV, false);
}

void TVantroCryptoCipher::Transform(TBytes& Output, const TBytes& Input, const TBytes& IV, bool Encrypting) {
  // Output is wiped before anything is read, so it must not be the same array as Input or IV.
  WipeBytes(Output);
  if (Mode_ == cmAead) RaiseInternal("Call Seal or Open when using AEAD mode");
  CheckSizeLimit(Input, "Cipher input");
  if (Mode_ == cmCfb128) {
    Cfb128Transform(Output, Input, IV, Encrypting);
    return;
  }
  CheckIv(IV);
  // Nothing here pads, so ECB and CBC input must already be whole blocks; an empty input passes.
  // CTR skips the test and takes any length.
  if ((Mode_ == cmEcb || Mode_ == cmCbc) && Input.size() % static_cast<size_t>(GetBlockSize()) != 0)
    RaiseInternal("Input length must be a multiple of the block size");
  if (Mode_ != cmEcb) Engine->SetIV(IV);
  // The engine works in place on this copy, so Output stays empty until the whole transform
  // succeeds, and the guard wipes a half-finished result if the engine raises.
  TBytes result = Input;
  TWipeOnFailure guard(result);
  if (Encrypting)
    Engine->Encrypt(result.data(), result.size());
  else
    Engine->Decrypt(result.data(), result.size());
  guard.Done();
  Output = std::move(result);
}

// Each 16-byte step encrypts the shift register into a keystream block and XORs it with the data;
// the ciphertext then becomes the next register. For 20 bytes the steps take 16 and 4, and the
// last one replaces only 4 register bytes, which are not used again.
void TVantroCryptoCipher::Cfb128Transform(TBytes& Output, const TBytes& Input, const TBytes& IV,
                                          bool Encrypting) {
  CheckIv(IV);
  TBytes result(Input.size());
  uint8_t shiftRegister[16], keystream[16];
  // CheckIv has made sure of 16 bytes, since the constructor allows this mode only with AES.
  std::memcpy(shiftRegister, IV.data(), 16);
  for (size_t pos = 0; pos < Input.size(); pos += 16) {
    const size_t n = std::min<size_t>(16, Input.size() - pos);
    std::memcpy(keystream, shiftRegister, 16);
    // Decryption also encrypts here, because both directions need the same keystream.
    Engine->Encrypt(keystream, 16);
    for (size_t k = 0; k < n; ++k) {
      result[pos + k] = Input[pos + k] ^ keystream[k];
      // The register takes ciphertext in both directions: the byte just produced when encrypting,
      // the input byte when decrypting.
      shiftRegister[k] = Encrypting ? result[pos + k] : Input[pos + k];
    }
  }
  SecureZero(shiftRegister, sizeof shiftRegister);
  SecureZero(keystream, sizeof keystream);
  Output = std::move(result);
}

// Nonce and AAD go to the engine before the data, and the tag is read only after the last byte is
// encrypted. The caller must give a fresh nonce for each message under one key, as both AEAD
// ciphers require; no record of used nonces is kept here.
void TVantroCryptoCipher::Seal(const TBytes& Plaintext, const TBytes& Nonce, const TBytes& AAD,
                               TBytes& Ciphertext, TBytes& Tag) {
  if (Mode_ != cmAead) RaiseInternal("Cipher is not in AEAD mode");
  ClearBytes(Tag);
  // Placed after the mode check, so a call in the wrong mode leaves the caller's Ciphertext alone;
  // any later exception wipes it.
  TWipeOnFailure guard(Ciphertext);
  CheckSizeLimit(Plaintext, "Cipher plaintext");
  CheckSizeLimit(AAD, "Cipher additional authenticated data");
  CheckIv(Nonce);
  Engine->SetIV(Nonce);
  Engine->SetAAD(AAD);
  SizeOutput(Ciphertext, Plaintext.size());
  Engine->Encrypt(Plaintext.data(), 0, Plaintext.size(), Ciphertext.data(), 0);
  const TBytes& tag = Engine->TagBlock();
  // The guard is still armed here, so if this copy cannot allocate, no ciphertext is left behind
  // without its tag.
  Tag.assign(tag.begin(), tag.end());
  guard.Done();
}

bool TVantroCryptoCipher::Open(const TBytes& Ciphertext, const TBytes& Nonce, const TBytes& AAD,
                               const TBytes& Tag, TBytes& Plaintext) {
  // Every way out but success leaves the plaintext empty.
  TWipeOnFailure guard(Plaintext);
  if (Mode_ != cmAead) RaiseInternal("Cipher is not in AEAD mode");
  CheckSizeLimit(Ciphertext, "Ciphertext");
  CheckSizeLimit(AAD, "Cipher additional authenticated data");
  CheckIv(Nonce);
  // A tag of another length is an ordinary mismatch, not an exception, and is turned away before
  // the engine is touched.
  if (Tag.size() != 16) return false;
  Engine->SetIV(Nonce);
  Engine->SetAAD(AAD);
  // The expected tag must be in place before Decrypt, which reports a mismatch by raising the
  // authentication error caught below.
  Engine->SetExpectedTag(Tag);
  SizeOutput(Plaintext, Ciphertext.size());
  try {
    Engine->Decrypt(Ciphertext.data(), 0, Ciphertext.size(), Plaintext.data(), 0);
  } catch (const EVantroCryptoAuthenticationError&) {
    // Only a failed authentication becomes false; other exceptions pass through. In both cases the
    // guard wipes whatever was already written to Plaintext.
    return false;
  }
  guard.Done();
  return true;
}

TBytes RandomBytes(int64_t Count) {
  // Tested before the cast, which would turn -1 into an enormous size.
  if (Count < 0) RaiseInternal("Random byte count must not be negative");
  TBytes out(static_cast<size_t>(Count));
  FillRandomBytes(out);
  return out;
}

void FillRandomBytes(TBytes& Array) {
  if (!Array.empty()) FillRandom(Array.data(), static_cast<int64_t>(Array.size()));
}

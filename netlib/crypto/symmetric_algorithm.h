// The base of every cipher: key sizes, key, IV and counter buffers, the mode, the additional authenticated
// data and tags, and one engine that runs ECB, CBC, CTR and the authenticated mode in place.
//
// States: created without a key (KeySet false, mode CBC). SetKey wipes the IV, chaining value, AAD and
// expected tag and then installs the schedule (an illegal size leaves the object wiped and keyless), so IVs
// and AAD are set after the key. SetMode may come before or after the key; choosing the authenticated mode
// with a key in place prepares the authenticator at once. The CBC chain and the counter run on from call to
// call until SetIV sets them again. One authenticated message is one Encrypt or Decrypt call.
#pragma once

#include "base/bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The legal key sizes of a cipher class in bits: MinSize + k * SkipSize up to MaxSize (only MinSize when
// SkipSize is 0).
struct TKeySizes {
  int32_t MaxSize = 0;
  int32_t MinSize = 0;
  int32_t SkipSize = 0;
  bool IsLegal(int64_t Bits) const;
};

// What a cipher class is: block size and schedule size in bytes, and its key sizes.
struct TCipherParameters {
  int32_t BlockSize;
  int32_t ScheduleSize;
  TKeySizes KeySizes;
};

class TSymmetricAlgorithm;
using TCipherClass = std::unique_ptr<TSymmetricAlgorithm> (*)();
template <class T>
std::unique_ptr<TSymmetricAlgorithm> CipherClassOf() {
  return std::make_unique<T>();
}

enum : uint8_t { cmodeECB = 0, cmodeCBC = 1, cmodeCTR = 2, cmodeAEAD = 3 };

class TSymmetricAlgorithm {
 public:
  virtual ~TSymmetricAlgorithm();
  TSymmetricAlgorithm(const TSymmetricAlgorithm&) = delete;
  TSymmetricAlgorithm& operator=(const TSymmetricAlgorithm&) = delete;

  // The class's name, used in error messages.
  virtual const char* ClassName() const = 0;

  // 0 ECB, 1 CBC, 2 CTR, 3 authenticated (GCM, or ChaCha20-Poly1305). Mode 3 on a class without
  // authenticated support raises "GCM requires a 128-bit block cipher".
  void SetMode(uint8_t M);
  uint8_t GetMode() const { return Mode; }

  // Raises "Invalid key size for <class>: expected <sizes> bits" (code seInvalidInputArgs) for an illegal
  // size.
  void SetKey(const TBytes& Key);
  bool KeySet() const { return KeySet_; }
  int32_t KeySize() const { return KeySize_; }
  const TKeySizes& LegalKeySizes() const { return LegalKeySizes_; }

  // Base rule: 1 to BlockSize bytes copied to the start of the IV (the rest keeps its content), and the CBC
  // chaining value becomes the IV; otherwise "The initialization vector is invalid".
  virtual void SetIV(const uint8_t* Buffer, size_t Offset, size_t Count);
  void SetIV(const TBytes& IV) { SetIV(IV.data(), 0, IV.size()); }
  void SetAAD(const TBytes& Data) { SetAAD(Data.data(), 0, Data.size()); }
  void SetAAD(const uint8_t* Buffer, size_t Offset, size_t Count);
  void SetExpectedTag(const TBytes& Tag) { SetExpectedTag(Tag.data(), 0, Tag.size()); }
  void SetExpectedTag(const uint8_t* Buffer, size_t Offset, size_t Count);
  // The 16-byte tag of the last authenticated operation; "This operation requires GCM mode" outside mode 3.
  TBytes GetTag() const;

  // Copies Input[InputOffset, +Count) to Output[OutputOffset, ...) unless it is the same place, then runs the
  // engine in place over the output (a whole authenticated message goes from the input to an output that
  // does not overlap it without the copy where the cipher has a kernel for it). "<class> is not initialized;
  // set its key first" without a key. In mode 3 a Decrypt whose tag does not match the expected tag raises
  // EVantroCryptoAuthenticationError after the bytes were decrypted; the caller discards them.
  void Encrypt(const uint8_t* Input, size_t InputOffset, size_t Count, uint8_t* Output, size_t OutputOffset);
  void Decrypt(const uint8_t* Input, size_t InputOffset, size_t Count, uint8_t* Output, size_t OutputOffset);
  // In-place forms over a whole buffer.
  void Encrypt(uint8_t* Data, size_t Count) { Encrypt(Data, 0, Count, Data, 0); }
  void Decrypt(uint8_t* Data, size_t Count) { Decrypt(Data, 0, Count, Data, 0); }

  // The authenticated tag over the AAD and Buffer[Offset, +Count) without encrypting anything.
  TBytes ComputeTag(const uint8_t* Buffer, size_t Offset, size_t Count);

  // Random IV (a 12-byte nonce in mode 3) and random key of the current size.
  virtual void GenerateIV();
  virtual void GenerateKey();

  virtual int GetBlockSize() const { return BlockSize; }
  virtual bool SupportsAead() const { return BlockSize == 16; }
  // The base adds 1 to the IV as one big-endian number of BlockSize bytes.
  virtual void IncrementCounter();
  // Scratch becomes the chaining value, then the chaining value becomes IV.
  virtual void Reset();

  // The current IV / counter block, for tests and diagnostics.
  const TBytes& IVBlock() const { return IV; }
  // The tag of the last authenticated operation without a copy (the facade's Seal, which has checked the
  // mode already).
  const TBytes& TagBlock() const { return Tag; }

 protected:
  explicit TSymmetricAlgorithm(const TCipherParameters& Parameters);

  virtual void AeadInit() {}
  virtual void AeadStart() {}
  virtual void AeadUpdate(const uint8_t* /*Data*/, size_t /*Count*/) {}
  virtual void AeadFinish(size_t /*CiphertextLength*/) {}
  virtual void EncryptBlock(uint8_t* Block) = 0;
  virtual void DecryptBlock(uint8_t* Block) = 0;
  // How many of Blocks whole blocks a multi-block kernel takes in CTR and authenticated modes.
  virtual size_t BulkBlockCount(size_t /*Blocks*/) { return 0; }
  virtual void BulkTransform(uint8_t* /*Data*/, size_t /*Blocks*/, bool /*IncrementFirst*/) {}
  // The bulk part of an authenticated message (Blocks from BulkBlockCount): the keystream of the counter
  // blocks after the current one XORed into Data and the ciphertext absorbed, the counter left on the last
  // block used. The base does it in two passes (BulkTransform, AeadUpdate, in the order the direction
  // needs); a cipher with a kernel that does both in one pass overrides it.
  virtual void BulkAead(uint8_t* Data, size_t Blocks, bool Encrypting);
  // A whole authenticated message (AeadStart to AeadFinish) in one call, for a cipher with a kernel that
  // does it all at once, from Input into Output (the same place, or apart): true when done, with Tag set and
  // the counter on the last block used, as the step by step way leaves them; false to go step by step.
  virtual bool AeadMessage(const uint8_t* /*Input*/, uint8_t* /*Output*/, size_t /*Count*/,
                           bool /*Encrypting*/) {
    return false;
  }
  // Checks the key (CheckKeySize), builds KeySchedule, chooses kernels, ends with FinishKeySetup.
  virtual void SetKeyCore(const TBytes& Key) = 0;

  void CheckKeySize(size_t KeyBytes);
  // XORs the encrypted counter block (IV) into up to one block of Data; Scratch receives the keystream.
  void XorKeystreamBlock(uint8_t* Data, size_t Count);
  void FinishKeySetup();
  virtual void WipeState();
  void RequireKey() const;

  TKeySizes LegalKeySizes_;
  TBytes Register;
  bool KeySet_ = false;
  uint8_t Mode = cmodeCBC;
  TBytes KeySchedule;
  int32_t ScheduleSize;
  int32_t KeySize_;
  int32_t BlockSize;
  int32_t BlockWords;
  TBytes Scratch;
  TBytes IV;
  TBytes Tag;
  TBytes AAD;
  TBytes ExpectedTag;

 private:
  void EncryptEngine(uint8_t* Data, size_t Count);
  void DecryptEngine(uint8_t* Data, size_t Count);
  void CounterKeystream(uint8_t* Data, size_t Count);
  void AeadMessageSteps(uint8_t* Data, size_t Count, bool Encrypting);
  bool MessageToOutput(const uint8_t* In, uint8_t* Out, size_t Count, bool Encrypting);
  // EVantroCryptoAuthenticationError unless the tag of the message just decrypted is the expected one.
  void CheckTag() const;
};

// The cipher base and its mode engine.
#include "netlib/crypto/symmetric_algorithm.h"

#include "base/format.h"
#include "netlib/crypto/bytes.h"
#include "netlib/crypto/rng.h"
#include "netlib/crypto/support.h"

#include <cstdint>
#include <cstring>

// Holds the key, IV and chaining state of a block or stream cipher and runs messages through it in
// place; a derived class supplies the block functions and the key schedule. SetKey hands over to
// SetKeyCore, which uses CheckKeySize and FinishKeySetup around its own schedule work. Encrypt and
// Decrypt first bring the data to the output with MessageToOutput, then the engine for the current
// mode works there. CBC carries its chain in Register, while CTR and the authenticated mode count
// in IV and use Scratch for keystream. The key comes first, then IV, AAD and expected tag, because
// setting a key wipes them.
bool TKeySizes::IsLegal(int64_t Bits) const {
  if (Bits < MinSize || Bits > MaxSize) return false;
  // Without a step there is a single legal size, and returning here also keeps the modulo below
  // from dividing by zero.
  if (SkipSize < 1) return Bits == MinSize;
  // With sizes 128 to 256 in steps of 64, 192 passes (64 % 64 = 0) and 160 does not (32 % 64 =
  // 32).
  return (Bits - MinSize) % SkipSize == 0;
}

TSymmetricAlgorithm::TSymmetricAlgorithm(const TCipherParameters& P)
    : LegalKeySizes_(P.KeySizes),
      Register(static_cast<size_t>(P.BlockSize)),
      KeySchedule(static_cast<size_t>(P.ScheduleSize)),
      ScheduleSize(P.ScheduleSize),
      KeySize_(P.KeySizes.MaxSize / 8),
      BlockSize(P.BlockSize),
      BlockWords(P.BlockSize / 4),
      Scratch(static_cast<size_t>(P.BlockSize)),
      IV(static_cast<size_t>(P.BlockSize)),
      Tag(16) {}

// Virtual calls no longer reach a derived class at this point, so a derived class that holds
// secrets of its own has to wipe them in its own destructor.
TSymmetricAlgorithm::~TSymmetricAlgorithm() { TSymmetricAlgorithm::WipeState(); }

// The fixed buffers are zeroed but keep their sizes, so the memcpy calls that rely on BlockSize
// bytes still fit afterwards. Mode and KeySize_ are left as they are.
void TSymmetricAlgorithm::WipeState() {
  KeySet_ = false;
  SecureZero(IV.data(), IV.size());
  SecureZero(Register.data(), Register.size());
  SecureZero(Scratch.data(), Scratch.size());
  SecureZero(KeySchedule.data(), KeySchedule.size());
  SecureZero(Tag.data(), Tag.size());
  WipeBytes(AAD);
  WipeBytes(ExpectedTag);
}

void TSymmetricAlgorithm::SetMode(uint8_t M) {
  if (M == Mode) return;
  if (M == cmodeAEAD && !SupportsAead())
    throw EVantroCryptoError(seInternalError, "GCM requires a 128-bit block cipher");
  Mode = M;
  // Without a key this step is left to FinishKeySetup, so mode and key can be set in either order.
  if (M == cmodeAEAD && KeySet_) AeadInit();
}

void TSymmetricAlgorithm::SetKey(const TBytes& Key) {
  KeySize_ = static_cast<int32_t>(Key.size());
  SetKeyCore(Key);
}

void TSymmetricAlgorithm::CheckKeySize(size_t KeyBytes) {
  KeySet_ = false;
  // Wiping comes before the size check, so a refused key cannot leave the previous one in use.
  WipeState();
  if (!LegalKeySizes_.IsLegal(static_cast<int64_t>(KeyBytes) * 8)) {
    // Builds the list for the message: 128 to 256 in steps of 64 gives "128, 192, 256".
    std::string sizes = std::to_string(LegalKeySizes_.MinSize);
    if (LegalKeySizes_.SkipSize >= 1)
      for (int32_t s = LegalKeySizes_.MinSize + LegalKeySizes_.SkipSize; s <= LegalKeySizes_.MaxSize;
           s += LegalKeySizes_.SkipSize)
        sizes += ", " + std::to_string(s);
    throw EVantroCryptoError(seInvalidInputArgs,
                             Format("Invalid key size for %s: expected %s bits", {ClassName(), sizes}));
  }
}

void TSymmetricAlgorithm::FinishKeySetup() {
  // CheckKeySize has zeroed the IV by now, so the CBC chain starts from zeros until SetIV is
  // called.
  std::memcpy(Register.data(), IV.data(), IV.size());
  KeySet_ = true;
  if (Mode == cmodeAEAD) AeadInit();
}

void TSymmetricAlgorithm::RequireKey() const {
  if (!KeySet_)
    throw EVantroCryptoError(seInternalError,
                             Format("%s is not initialized; set its key first", {ClassName()}));
}

void TSymmetricAlgorithm::SetIV(const uint8_t* Buffer, size_t Offset, size_t Count) {
  // Goes by the virtual GetBlockSize, not the field: a cipher that reports a block size of 1 may
  // be given an empty IV, which changes nothing.
  if (GetBlockSize() == 1 && Count == 0) return;
  if (Count == 0 || Count > static_cast<size_t>(BlockSize) || Buffer == nullptr)
    throw EVantroCryptoError(seInternalError, "The initialization vector is invalid");
  std::memcpy(IV.data(), Buffer + Offset, Count);
  std::memcpy(Register.data(), IV.data(), IV.size());
}

// The old data is wiped, its storage kept for the next message's; data as long as the old is written over it
// (a record layer's AAD has the same length record after record).
void TSymmetricAlgorithm::SetAAD(const uint8_t* Buffer, size_t Offset, size_t Count) {
  if (Count > 0 && Count == AAD.size()) {
    std::memcpy(AAD.data(), Buffer + Offset, Count);
    return;
  }
  ClearBytes(AAD);
  if (Count > 0) AAD.assign(Buffer + Offset, Buffer + Offset + Count);
}

// The length is not checked here. A tag of another length than 16 bytes, or none, makes CheckTag
// refuse the message later.
void TSymmetricAlgorithm::SetExpectedTag(const uint8_t* Buffer, size_t Offset, size_t Count) {
  ClearBytes(ExpectedTag);
  if (Count > 0) ExpectedTag.assign(Buffer + Offset, Buffer + Offset + Count);
}

TBytes TSymmetricAlgorithm::GetTag() const {
  if (Mode != cmodeAEAD) throw EVantroCryptoError(seInternalError, "This operation requires GCM mode");
  return Tag;
}

void TSymmetricAlgorithm::IncrementCounter() {
  // The carry moves left while a byte wraps to 0: an ending of 01 FF becomes 02 00, and a block
  // full of FF becomes all zeros.
  for (size_t i = IV.size(); i-- > 0;)
    if (++IV[i] != 0) break;
}

void TSymmetricAlgorithm::Reset() {
  std::memcpy(Scratch.data(), Register.data(), Register.size());
  std::memcpy(Register.data(), IV.data(), IV.size());
}

void TSymmetricAlgorithm::GenerateIV() {
  TBytes fresh(Mode == cmodeAEAD ? 12 : static_cast<size_t>(BlockSize));
  FillRandom(fresh.data(), static_cast<int64_t>(fresh.size()));
  SetIV(fresh);
  WipeBytes(fresh);
}

void TSymmetricAlgorithm::GenerateKey() {
  // KeySize_ starts as the largest legal size and then follows the last SetKey, so a new object
  // with sizes up to 256 bits gets a 32-byte key.
  TBytes key(static_cast<size_t>(KeySize_));
  FillRandom(key.data(), static_cast<int64_t>(key.size()));
  SetKey(key);
  WipeBytes(key);
}

namespace {

// Whether Count bytes at A and at B share no byte.
bool Apart(const uint8_t* A, const uint8_t* B, size_t Count) {
  const auto a = reinterpret_cast<uintptr_t>(A), b = reinterpret_cast<uintptr_t>(B);
  // The smaller address is taken from the larger so the unsigned difference cannot wrap. Buffers
  // 16 bytes apart pass for a Count of 16 and fail for 17.
  return a < b ? b - a >= Count : a - b >= Count;
}

}  // namespace

// Input to output for Encrypt and Decrypt: a whole authenticated message going to an output apart from its
// input is done by the cipher's one-call kernel where it has one (true); anything else is copied to the
// output, for the engine to run on in place there (false).
bool TSymmetricAlgorithm::MessageToOutput(const uint8_t* In, uint8_t* Out, size_t Count, bool Encrypting) {
  // An empty message still goes to the engine, since in the authenticated mode it has a tag to
  // produce or check.
  if (Count == 0 || In == Out) return false;
  if (Mode == cmodeAEAD && Apart(In, Out, Count) && AeadMessage(In, Out, Count, Encrypting)) return true;
  // memmove, because input and output may partly overlap here.
  std::memmove(Out, In, Count);
  return false;
}

void TSymmetricAlgorithm::Encrypt(const uint8_t* Input, size_t InputOffset, size_t Count, uint8_t* Output,
                                  size_t OutputOffset) {
  RequireKey();
  if (!MessageToOutput(Input + InputOffset, Output + OutputOffset, Count, /*Encrypting=*/true))
    EncryptEngine(Output + OutputOffset, Count);
}

void TSymmetricAlgorithm::Decrypt(const uint8_t* Input, size_t InputOffset, size_t Count, uint8_t* Output,
                                  size_t OutputOffset) {
  RequireKey();
  // The one-call kernel bypasses DecryptEngine and the tag check there, so the check has to be
  // made here.
  if (MessageToOutput(Input + InputOffset, Output + OutputOffset, Count, /*Encrypting=*/false))
    CheckTag();
  else
    DecryptEngine(Output + OutputOffset, Count);
}

// Data[0, Count) ^= E(counter block); Count is at most one block.
void TSymmetricAlgorithm::XorKeystreamBlock(uint8_t* Data, size_t Count) {
  // The counter block is encrypted as a copy, so IV still holds the counter for the next
  // increment.
  std::memcpy(Scratch.data(), IV.data(), Scratch.size());
  EncryptBlock(Scratch.data());
  XorIntoBuffer(Data, 0, Scratch.data(), Count);
}

// CTR: the counter starts at the IV itself and is incremented after each block (also after a partial one).
void TSymmetricAlgorithm::CounterKeystream(uint8_t* Data, size_t Count) {
  const size_t b = static_cast<size_t>(BlockSize);
  const size_t bulk = BulkBlockCount(Count / b);
  if (bulk > 0) BulkTransform(Data, bulk, /*IncrementFirst=*/false);
  // With 16-byte blocks, a Count of 40 and both whole blocks taken in bulk, pos starts at 32 and n
  // is 8. The other 8 keystream bytes are dropped, so splitting a message across calls gives the
  // same result only at block boundaries.
  for (size_t pos = bulk * b; pos < Count; pos += b) {
    const size_t n = Count - pos < b ? Count - pos : b;
    XorKeystreamBlock(Data + pos, n);
    IncrementCounter();
  }
  SecureZero(Scratch.data(), Scratch.size());
}

void TSymmetricAlgorithm::BulkAead(uint8_t* Data, size_t Blocks, bool Encrypting) {
  const size_t bytes = Blocks * static_cast<size_t>(BlockSize);
  if (Encrypting) {
    BulkTransform(Data, Blocks, /*IncrementFirst=*/true);
    AeadUpdate(Data, bytes);
  } else {
    // BulkTransform overwrites the ciphertext in place, so it must be absorbed first.
    AeadUpdate(Data, bytes);
    BulkTransform(Data, Blocks, /*IncrementFirst=*/true);
  }
}

// An authenticated message: in one call where the cipher has a kernel for it, else the bulk blocks and then
// block by block, the ciphertext absorbed after encrypting and before decrypting.
void TSymmetricAlgorithm::AeadMessageSteps(uint8_t* Data, size_t Count, bool Encrypting) {
  if (AeadMessage(Data, Data, Count, Encrypting)) return;
  AeadStart();
  const size_t b = static_cast<size_t>(BlockSize);
  const size_t bulk = BulkBlockCount(Count / b);
  if (bulk > 0) BulkAead(Data, bulk, Encrypting);
  for (size_t pos = bulk * b; pos < Count; pos += b) {
    const size_t n = Count - pos < b ? Count - pos : b;
    if (!Encrypting) AeadUpdate(Data + pos, n);
    // Unlike CTR, the counter moves before the block is used, so the block AeadStart leaves in IV
    // is not spent on message data.
    IncrementCounter();
    XorKeystreamBlock(Data + pos, n);
    if (Encrypting) AeadUpdate(Data + pos, n);
  }
  SecureZero(Scratch.data(), Scratch.size());
  AeadFinish(Count);
}

void TSymmetricAlgorithm::EncryptEngine(uint8_t* Data, size_t Count) {
  const size_t b = static_cast<size_t>(BlockSize);
  switch (Mode) {
    case cmodeECB:
    case cmodeCBC: {
      // Checked before the first block is transformed, so a bad length leaves the data here and
      // the chain unchanged.
      if (Count % b != 0)
        throw EVantroCryptoError(seInternalError, "Input length must be a multiple of the block size");
      if (Mode == cmodeECB) {
        for (size_t pos = 0; pos < Count; pos += b) EncryptBlock(Data + pos);
        return;
      }
      // chain points at the previous ciphertext block inside Data, which saves a copy per block.
      // The last one is stored in Register afterwards for the next call.
      const uint8_t* chain = Register.data();
      for (size_t pos = 0; pos < Count; pos += b) {
        XorIntoBuffer(Data + pos, 0, chain, b);
        EncryptBlock(Data + pos);
        chain = Data + pos;
      }
      // With no data, Data + Count - b would point before the buffer, and the old chain must stay.
      if (Count > 0) std::memcpy(Register.data(), Data + Count - b, b);
      return;
    }
    case cmodeCTR:
      CounterKeystream(Data, Count);
      return;
    default:
      AeadMessageSteps(Data, Count, /*Encrypting=*/true);
      return;
  }
}

void TSymmetricAlgorithm::DecryptEngine(uint8_t* Data, size_t Count) {
  const size_t b = static_cast<size_t>(BlockSize);
  switch (Mode) {
    case cmodeECB:
    case cmodeCBC: {
      if (Count % b != 0)
        throw EVantroCryptoError(seInternalError, "Input length must be a multiple of the block size");
      if (Mode == cmodeECB) {
        for (size_t pos = 0; pos < Count; pos += b) DecryptBlock(Data + pos);
        return;
      }
      // saved keeps the ciphertext block that chains into the next one.
      TBytes saved(b);
      for (size_t pos = 0; pos < Count; pos += b) {
        std::memcpy(saved.data(), Data + pos, b);
        DecryptBlock(Data + pos);
        XorIntoBuffer(Data + pos, 0, Register.data(), b);
        std::memcpy(Register.data(), saved.data(), b);
      }
      WipeBytes(saved);
      return;
    }
    case cmodeCTR:
      // XOR with the same keystream undoes itself, so CTR decrypts exactly as it encrypts.
      CounterKeystream(Data, Count);
      return;
    default: {
      AeadMessageSteps(Data, Count, /*Encrypting=*/false);
      CheckTag();
      return;
    }
  }
}

void TSymmetricAlgorithm::CheckTag() const {
  // The length is tested first, so the comparison does not read past a shorter expected tag.
  if (ExpectedTag.size() != 16 || ConstantTimeDiff(ExpectedTag.data(), Tag.data(), 16) != 0)
    throw EVantroCryptoAuthenticationError(seInternalError, "Ciphertext authentication failed");
}

TBytes TSymmetricAlgorithm::ComputeTag(const uint8_t* Buffer, size_t Offset, size_t Count) {
  RequireKey();
  AeadStart();
  IncrementCounter();
  const size_t b = static_cast<size_t>(BlockSize);
  // Cuts the buffer into blocks with a short one at the end, as the step by step path does, but
  // absorbs the bytes unchanged.
  for (size_t pos = 0; pos < Count; pos += b)
    AeadUpdate(Buffer + Offset + pos, Count - pos < b ? Count - pos : b);
  AeadFinish(Count);
  return Tag;
}

// TLS record protection.
#include "netlib/tls/record_layer.h"

#include "netlib/crypto/bytes.h"
#include "netlib/crypto/crypto.h"
#include "netlib/tls/messages.h"
#include "netlib/tls/protocol_numbers.h"

#include <algorithm>
#include <cstring>

namespace {

// Encrypts and authenticates outgoing TLS records and reverses this for incoming ones. Seal and
// Open pick one of three layouts from the suite and version: CBC with HMAC, the TLS 1.3 AEAD form
// or the TLS 1.2 AEAD form. Both use and advance the same sequence number, which enters the MAC or
// the nonce and additional data, so an object serves one direction and must see records in their
// order on the wire. The number moves on only after a record succeeds. Under TLS 1.0 CBC, IV_ also
// changes from record to record.
constexpr size_t kTagSize = 16;
// The explicit part of a TLS 1.2 AES-GCM nonce, sent before the ciphertext.
constexpr size_t kExplicitNonceSize = 8;
// The largest payload a record's 16-bit length field (and the HMAC's length field) can carry.
constexpr size_t kMaxFragmentField = 65535;
// The record version of every protected TLS 1.3 record and of TLS 1.2 AEAD additional data.
constexpr uint8_t kLegacyVersionHigh = pvTls12 >> 8, kLegacyVersionLow = pvTls12 & 0xFF;

// Alert, handshake or application data: the content types a protected record may carry.
bool IsValidContentType(uint8_t T) { return T == ctAlert || T == ctHandshake || T == ctApplicationData; }

}  // namespace

// Checks the key material against the suite before storing it: a CBC suite needs a MAC key of its
// exact length, while an AEAD suite must come with none because the cipher authenticates by
// itself.
TVantroTlsRecordProtection::TVantroTlsRecordProtection(TVantroTlsVersion Version,
                                                       const TVantroTlsSuiteInfo& Suite, const TBytes& Key,
                                                       const TBytes& IV, const TBytes& MacKey)
    : Version_(Version) {
  if (Version != Suite.Version) RaiseTls("TLS cipher version mismatch", adInternalError);
  if (static_cast<int64_t>(Key.size()) != Suite.KeyLength)
    RaiseTls("TLS traffic key has the wrong size", adInternalError);
  if (static_cast<int64_t>(IV.size()) != Suite.FixedIvLength)
    RaiseTls("TLS traffic IV has the wrong size", adInternalError);
  if (Suite.IsCbc && static_cast<int64_t>(MacKey.size()) != Suite.MacKeyLength)
    RaiseTls("TLS traffic MAC key has the wrong size", adInternalError);
  if (!Suite.IsCbc && !MacKey.empty())
    RaiseTls("TLS AEAD traffic has an unexpected MAC key", adInternalError);
  Suite_ = Suite;
  IV_ = IV;
  MacKey_ = MacKey;
  Cipher_ = std::make_unique<TVantroCryptoCipher>(static_cast<TVantroCryptoCipherAlgorithm>(Suite.Cipher),
                                                  Suite.IsCbc ? cmCbc : cmAead, Key);
  // Seal and Open divide by RecordIvLength as the block size, so zero or a value that differs from
  // the cipher's real block must not get past here.
  if (Suite.IsCbc && (Suite.RecordIvLength < 1 || Suite.RecordIvLength != Cipher_->GetBlockSize()))
    RaiseTls("TLS CBC block size mismatch", adInternalError);
}

TVantroTlsRecordProtection::~TVantroTlsRecordProtection() {
  Cipher_.reset();
  WipeBytes(IV_);
  WipeBytes(MacKey_);
}

void TVantroTlsRecordProtection::CheckSequence() const {
  if (SequenceExhausted_) RaiseTls("TLS record sequence exhausted", adInternalError);
}

// The largest number can still be used once. After it the flag is set instead of wrapping to 0,
// because a repeated number would repeat an AEAD nonce under the same key; CheckSequence then
// stops the next record.
void TVantroTlsRecordProtection::AdvanceSequence() {
  if (SequenceNumber_ == UINT64_MAX)
    SequenceExhausted_ = true;
  else
    ++SequenceNumber_;
}

// XORs the sequence number into the last eight bytes of the IV. With a 12-byte IV the first four
// bytes stay as they are, and record 1 flips just the lowest bit of the last byte. Used for TLS
// 1.3 and for TLS 1.2 suites whose cipher is not AES.
TBytes TVantroTlsRecordProtection::BuildNonce() const {
  if (IV_.size() < 8) RaiseTls("TLS traffic IV is too short", adInternalError);
  TBytes nonce = IV_;
  const TBytes seq = SequenceBytes(SequenceNumber_);
  for (size_t i = 0; i < 8; ++i) nonce[nonce.size() - 8 + i] ^= seq[i];
  return nonce;
}

// Lays out what the CBC HMAC covers: sequence number (8), type (1), version (2), payload length
// (2), then the payload, hence the 13. The length is that of the plaintext, without MAC or
// padding.
TBytes TVantroTlsRecordProtection::BuildMacInput(uint8_t ContentType, uint16_t WireVersion,
                                                 const TBytes& Payload) const {
  if (Payload.size() > kMaxFragmentField) RaiseTls("TLS MAC input is too large", adRecordOverflow);
  TBytes in = SequenceBytes(SequenceNumber_);
  // Done while only the sequence number is inside, so that adding the plaintext does not
  // reallocate and leave a copy of it behind.
  in.reserve(13 + Payload.size());
  in.push_back(ContentType);
  in.push_back(static_cast<uint8_t>(WireVersion >> 8));
  in.push_back(static_cast<uint8_t>(WireVersion));
  in.push_back(static_cast<uint8_t>(Payload.size() >> 8));
  in.push_back(static_cast<uint8_t>(Payload.size()));
  in.insert(in.end(), Payload.begin(), Payload.end());
  return in;
}

// TLS 1.3 records carry the TLS 1.2 number 0x0303 on the wire; the other versions carry their own.
uint16_t TVantroTlsRecordProtection::WireVersion() const {
  return Version_ == tvTls13 ? uint16_t{pvTls12} : TlsVersionWire(Version_);
}

// Returns the whole record, fragment included. A fragment of 300 bytes gets the length bytes 01
// 2C.
TBytes TVantroTlsRecordProtection::WriteRecordHeader(uint8_t ContentType, const TBytes& Fragment) const {
  if (Fragment.size() > kMaxFragmentField) RaiseTls("TLS record fragment is too large", adRecordOverflow);
  const uint16_t v = WireVersion();
  // One allocation of the final size: the header, then the fragment.
  TBytes record(5 + Fragment.size());
  record[0] = ContentType;
  record[1] = static_cast<uint8_t>(v >> 8);
  record[2] = static_cast<uint8_t>(v);
  record[3] = static_cast<uint8_t>(Fragment.size() >> 8);
  record[4] = static_cast<uint8_t>(Fragment.size());
  std::copy(Fragment.begin(), Fragment.end(), record.begin() + 5);
  return record;
}

// Takes at most 16384 bytes, so longer data must be split by the caller. An error leaves the
// sequence number unused, since it advances only at the end.
TBytes TVantroTlsRecordProtection::Seal(uint8_t ContentType, const TBytes& Plaintext) {
  CheckSequence();
  if (!IsValidContentType(ContentType)) RaiseTls("Invalid protected TLS content type", adInternalError);
  if (Plaintext.size() > kTlsMaxPlaintext) RaiseTls("TLS plaintext record is too large", adRecordOverflow);
  TBytes record;
  if (Suite_.IsCbc) {
    if (Version_ != tvTls12 && Version_ != tvTls11 && Version_ != tvTls10)
      RaiseTls("TLS CBC has an invalid version", adInternalError);
    // The MAC is taken over the plaintext and then encrypted with it, so Open has to decrypt
    // before it can verify.
    TBytes macInput = BuildMacInput(ContentType, TlsVersionWire(Version_), Plaintext);
    TBytes mac = HmacBytes(static_cast<TVantroCryptoHashAlgorithm>(Suite_.MacHash), MacKey_, macInput);
    WipeBytes(macInput);
    if (static_cast<int64_t>(mac.size()) != Suite_.MacKeyLength)
      RaiseTls("TLS HMAC returned an invalid size", adInternalError);
    const size_t b = static_cast<size_t>(Suite_.RecordIvLength);
    // Fills up to a whole block, counting the padding length byte itself. With 16-byte blocks, a
    // 20-byte MAC and 5 bytes of plaintext, 25 % 16 is 9, pad is 6, and seven bytes of value 6
    // bring the total to 32. Data that already fits gets a full extra block, pad 15.
    const size_t pad = b - 1 - ((mac.size() + Plaintext.size()) % b);
    TBytes buffer = Plaintext;
    buffer.insert(buffer.end(), mac.begin(), mac.end());
    buffer.insert(buffer.end(), pad + 1, static_cast<uint8_t>(pad));
    WipeBytes(mac);
    TBytes cipherText;
    if (Version_ == tvTls10) {
      Cipher_->Encrypt(cipherText, buffer, IV_);
      // TLS 1.0 uses the last ciphertext block as the IV of the next record, so records must be
      // sent in the order they were sealed.
      IV_.assign(cipherText.end() - static_cast<std::ptrdiff_t>(b), cipherText.end());
      record = WriteRecordHeader(ContentType, cipherText);
    } else {
      // TLS 1.1 and 1.2 put a fresh random IV in front of each record's ciphertext, and IV_ plays
      // no part.
      TBytes explicitIv = RandomBytes(static_cast<int64_t>(b));
      Cipher_->Encrypt(cipherText, buffer, explicitIv);
      record = WriteRecordHeader(ContentType, ConcatBytes(explicitIv, cipherText));
    }
    WipeBytes(buffer);
  } else if (Version_ == tvTls13) {
    TBytes inner = Plaintext;
    // The real type travels encrypted behind the plaintext; the header outside says application
    // data for every TLS 1.3 record. No zero padding is added.
    inner.push_back(ContentType);
    const TBytes nonce = BuildNonce();
    // The additional data must equal the header that is sent, so the final length is worked out
    // before encryption: 100 bytes of plaintext give 100 + 1 + 16 = 117, or 00 75.
    const size_t fragmentLength = inner.size() + kTagSize;
    const TBytes aad = {ctApplicationData, kLegacyVersionHigh, kLegacyVersionLow,
                        static_cast<uint8_t>(fragmentLength >> 8), static_cast<uint8_t>(fragmentLength)};
    TBytes cipherText, tag;
    Cipher_->Seal(inner, nonce, aad, cipherText, tag);
    if (tag.size() != kTagSize) RaiseTls("TLS AEAD returned an invalid tag size", adInternalError);
    if (cipherText.size() != inner.size())
      RaiseTls("TLS AEAD returned an invalid ciphertext size", adInternalError);
    WipeBytes(inner);
    cipherText.insert(cipherText.end(), tag.begin(), tag.end());
    record = WriteRecordHeader(ctApplicationData, cipherText);
  } else if (Version_ == tvTls12) {
    const TBytes explicitNonce = SequenceBytes(SequenceNumber_);
    // AES-GCM joins the fixed IV and the eight explicit bytes. Using the sequence number for those
    // keeps the nonce from repeating under one key.
    const TBytes nonce = Suite_.Cipher != caAes ? BuildNonce() : ConcatBytes(IV_, explicitNonce);
    TBytes aad = explicitNonce;
    aad.push_back(ContentType);
    aad.push_back(kLegacyVersionHigh);
    aad.push_back(kLegacyVersionLow);
    // Unlike in TLS 1.3, this length is that of the plaintext alone, without explicit nonce or
    // tag.
    aad.push_back(static_cast<uint8_t>(Plaintext.size() >> 8));
    aad.push_back(static_cast<uint8_t>(Plaintext.size()));
    TBytes cipherText, tag;
    Cipher_->Seal(Plaintext, nonce, aad, cipherText, tag);
    if (tag.size() != kTagSize) RaiseTls("TLS AEAD returned an invalid tag size", adInternalError);
    if (cipherText.size() != Plaintext.size())
      RaiseTls("TLS AEAD returned an invalid ciphertext size", adInternalError);
    // Only AES suites send the explicit nonce; with the others the receiver derives the nonce from
    // its own sequence number.
    TBytes fragment = Suite_.Cipher != caAes ? TBytes() : explicitNonce;
    fragment.insert(fragment.end(), cipherText.begin(), cipherText.end());
    fragment.insert(fragment.end(), tag.begin(), tag.end());
    record = WriteRecordHeader(ContentType, fragment);
  } else {
    RaiseTls("TLS record protection has no version", adInternalError);
  }
  AdvanceSequence();
  return record;
}

// Undoes Seal for one record. InnerType and Plaintext are written only once every check has
// passed, so on an error the caller's values are unchanged.
void TVantroTlsRecordProtection::Open(uint8_t ContentType, uint16_t WireVersion, const TBytes& Fragment,
                                      uint8_t& InnerType, TBytes& Plaintext) {
  CheckSequence();
  // The parameter hides the method of the same name, hence this->.
  if (WireVersion != this->WireVersion()) RaiseTls("Invalid protected TLS record version", adProtocolVersion);
  if (Suite_.IsCbc) {
    if (!IsValidContentType(ContentType)) RaiseTls("Invalid protected TLS content type", adUnexpectedMessage);
    if (Fragment.size() > kTls12MaxCiphertext) RaiseTls("TLS CBC record overflow", adRecordOverflow);
    const size_t b = static_cast<size_t>(Suite_.RecordIvLength);
    const bool explicitIv = Version_ != tvTls10;
    // With an explicit IV the record needs that block plus one of ciphertext. This also guarantees
    // that data[n - 1] below exists.
    if (Fragment.size() % b != 0 || Fragment.size() < (explicitIv ? 2 * b : b))
      RaiseTls("Malformed TLS CBC record", adBadRecordMac);
    TBytes data;
    if (!explicitIv) {
      // Decryption still needs the old IV_, so the new one is saved here and stored afterwards. It
      // is stored before the MAC is checked, so a record that fails cannot be tried again on this
      // object.
      const TBytes lastBlock(Fragment.end() - static_cast<std::ptrdiff_t>(b), Fragment.end());
      Cipher_->Decrypt(data, Fragment, IV_);
      IV_ = lastBlock;
    } else {
      const TBytes iv(Fragment.begin(), Fragment.begin() + static_cast<std::ptrdiff_t>(b));
      const TBytes body(Fragment.begin() + static_cast<std::ptrdiff_t>(b), Fragment.end());
      Cipher_->Decrypt(data, body, iv);
    }
    // Padding and MAC are checked without branching on secret data: all 256 candidate padding positions are
    // read, the MAC is always computed, and both outcomes are combined before the one decision.
    const size_t n = data.size();
    const uint8_t pad = data[n - 1];
    uint32_t diff = 0;
    for (size_t k = 0; k < 256; ++k) {
      const uint8_t v = k < n ? data[n - 1 - k] : 0;
      // Gives 1 for k up to pad and 0 beyond, without a branch. With pad 6, k = 6 makes the
      // difference -1, whose sign bit yields 1, and k = 7 makes it 0. Seven bytes are thus
      // compared: the padding and its length byte.
      const uint32_t inPad =
          static_cast<uint32_t>((static_cast<int32_t>(k) - static_cast<int32_t>(pad) - 1) >> 31) & 1u;
      diff |= (static_cast<uint32_t>(v ^ pad)) * inPad;
    }
    const size_t macLength = static_cast<size_t>(Suite_.MacKeyLength);
    // For 32 decrypted bytes, pad 6 and a 20-byte MAC this leaves 32 - 6 - 20 - 1 = 5. It is
    // signed because a false padding byte can make it negative.
    const int64_t length = static_cast<int64_t>(n) - pad - static_cast<int64_t>(macLength) - 1;
    bool bad = n < static_cast<size_t>(pad) + 1 || diff != 0;
    size_t plainLength = 0;
    // A negative length does not raise here: the record goes on as an empty plaintext, so the MAC
    // is still computed and the failure is reported at the common place below.
    if (length < 0) {
      bad = true;
    } else {
      plainLength = static_cast<size_t>(length);
    }
    TBytes plain(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(plainLength));
    TBytes receivedMac(macLength, 0);
    // After a negative length fewer than macLength bytes may be present, so the copy is skipped.
    // The MAC then stays zero, and bad alone is enough to refuse the record.
    if (!bad) std::memcpy(receivedMac.data(), data.data() + plainLength, macLength);
    TBytes macInput = BuildMacInput(ContentType, WireVersion, plain);
    TBytes mac = HmacBytes(static_cast<TVantroCryptoHashAlgorithm>(Suite_.MacHash), MacKey_, macInput);
    const bool macOk = ConstantTimeEqual(mac, receivedMac);
    // The HMAC's cost follows the plaintext length, which follows the padding byte: run the hash over as many
    // extra blocks as a record with the longest possible plaintext would have taken, so that every record of
    // this size costs the same whatever its padding says.
    const int64_t longest = static_cast<int64_t>(n) - static_cast<int64_t>(macLength) - 1;
    if (longest >= 0) {
      const auto hash = static_cast<TVantroCryptoHashAlgorithm>(Suite_.MacHash);
      const int64_t blockSize = hash == haSha384 || hash == haSha512 ? 128 : 64;
      const int64_t lengthField = blockSize == 128 ? 17 : 9;
      auto blocks = [&](int64_t Payload) {
        // Counts hash blocks: the HMAC key block, the 13 header bytes, the payload and the hash's
        // own ending (a marker byte plus an 8- or 16-byte length), rounded up. With SHA-1 and n =
        // 512, longest is 491 and takes 10 blocks; pad 255 leaves 236 bytes and 6 blocks, so extra
        // is 4.
        return (blockSize + 13 + Payload + lengthField + blockSize - 1) / blockSize;
      };
      const int64_t extra = blocks(longest) - blocks(static_cast<int64_t>(plainLength));
      static const uint8_t kFiller[128 * 4] = {};
      // Created and finished even when extra is 0, so that this fixed cost does not depend on the
      // padding either.
      TVantroCryptoHash dummy(hash);
      for (int64_t k = 0; k < extra; ++k) dummy.Update(kFiller, blockSize);
      TBytes ignored = dummy.Final();
    }
    WipeBytes(macInput);
    WipeBytes(mac);
    WipeBytes(data);
    // Bad padding and a bad MAC share one error and one alert, so the peer is not told which of
    // them failed.
    if (!macOk || bad) {
      WipeBytes(plain);
      RaiseTls("TLS record authentication failed", adBadRecordMac);
    }
    // Needed apart from the fragment limit: 18432 bytes of ciphertext can hold more than 16384 of
    // plaintext.
    if (plain.size() > kTlsMaxPlaintext) RaiseTls("TLS CBC plaintext overflow", adRecordOverflow);
    InnerType = ContentType;
    Plaintext = std::move(plain);
  } else if (Version_ == tvTls13) {
    // Comes before the split below, which steps back 16 bytes from the end.
    if (Fragment.size() < kTagSize) RaiseTls("Truncated protected TLS record", adBadRecordMac);
    if (ContentType != ctApplicationData) RaiseTls("Invalid TLS 1.3 outer content type", adUnexpectedMessage);
    if (Fragment.size() > kTls13MaxCiphertext) RaiseTls("TLS 1.3 record overflow", adRecordOverflow);
    const TBytes cipherText(Fragment.begin(), Fragment.end() - kTagSize);
    const TBytes tag(Fragment.end() - kTagSize, Fragment.end());
    const TBytes nonce = BuildNonce();
    const TBytes aad = {ContentType, static_cast<uint8_t>(WireVersion >> 8),
                        static_cast<uint8_t>(WireVersion), static_cast<uint8_t>(Fragment.size() >> 8),
                        static_cast<uint8_t>(Fragment.size())};
    TBytes inner;
    if (!Cipher_->Open(cipherText, nonce, aad, tag, inner))
      RaiseTls("TLS record authentication failed", adBadRecordMac);
    // Zero padding may follow the type byte, so the last non-zero byte is the type. An inner text
    // of 68 69 17 00 00 gives end 3, type 0x17 (application data) and the plaintext 68 69. All
    // zeros, or nothing at all, leaves no type and is refused.
    size_t end = inner.size();
    while (end > 0 && inner[end - 1] == 0) --end;
    if (end == 0) {
      WipeBytes(inner);
      RaiseTls("TLS 1.3 inner plaintext has no content type", adUnexpectedMessage);
    }
    const uint8_t type = inner[end - 1];
    if (!IsValidContentType(type)) {
      WipeBytes(inner);
      RaiseTls("Invalid TLS 1.3 inner content type", adUnexpectedMessage);
    }
    // Only the content counts against the limit, without the type byte and the stripped zeros.
    if (end - 1 > kTlsMaxPlaintext) {
      WipeBytes(inner);
      RaiseTls("TLS 1.3 plaintext overflow", adRecordOverflow);
    }
    InnerType = type;
    Plaintext.assign(inner.begin(), inner.begin() + static_cast<std::ptrdiff_t>(end - 1));
    WipeBytes(inner);
  } else if (Version_ == tvTls12) {
    if (Fragment.size() < kTagSize) RaiseTls("Truncated protected TLS record", adBadRecordMac);
    if (!IsValidContentType(ContentType)) RaiseTls("Invalid protected TLS content type", adUnexpectedMessage);
    if (Fragment.size() > kTls12MaxCiphertext) RaiseTls("TLS 1.2 record overflow", adRecordOverflow);
    TBytes nonce;
    size_t start = 0;
    if (Suite_.Cipher != caAes) {
      nonce = BuildNonce();
    } else {
      if (Fragment.size() < kExplicitNonceSize + kTagSize)
        RaiseTls("Truncated TLS 1.2 GCM record", adBadRecordMac);
      // The explicit part is taken from the record and not compared with the sequence number.
      // Order is still enforced, because our own number is part of the additional data and a
      // mismatch fails the tag.
      nonce = ConcatBytes(IV_, TBytes(Fragment.begin(), Fragment.begin() + kExplicitNonceSize));
      start = kExplicitNonceSize;
    }
    const TBytes cipherText(Fragment.begin() + static_cast<std::ptrdiff_t>(start), Fragment.end() - kTagSize);
    const TBytes tag(Fragment.end() - kTagSize, Fragment.end());
    TBytes aad = SequenceBytes(SequenceNumber_);
    aad.push_back(ContentType);
    aad.push_back(static_cast<uint8_t>(WireVersion >> 8));
    aad.push_back(static_cast<uint8_t>(WireVersion));
    // The ciphertext without nonce and tag is as long as the plaintext, so this matches what Seal
    // authenticated: an AES fragment of 124 bytes gives 124 - 8 - 16 = 100.
    aad.push_back(static_cast<uint8_t>(cipherText.size() >> 8));
    aad.push_back(static_cast<uint8_t>(cipherText.size()));
    TBytes plain;
    if (!Cipher_->Open(cipherText, nonce, aad, tag, plain))
      RaiseTls("TLS record authentication failed", adBadRecordMac);
    if (plain.size() > kTlsMaxPlaintext) {
      WipeBytes(plain);
      RaiseTls("TLS 1.2 plaintext overflow", adRecordOverflow);
    }
    InnerType = ContentType;
    Plaintext = std::move(plain);
  } else {
    RaiseTls("TLS record protection has no version", adInternalError);
  }
  // A record that raised does not get here, so its sequence number is not consumed.
  AdvanceSequence();
}

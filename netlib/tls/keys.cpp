// The handshake transcript and the TLS key derivation functions.
#include "netlib/tls/keys.h"

#include "netlib/crypto/bytes.h"
#include "netlib/crypto/public_key.h"
#include "netlib/tls/messages.h"
#include "netlib/tls/protocol_numbers.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Wipes the arrays it holds when it goes out of scope.
struct TWipe {
  // Holds pointers, not copies. Declared after the arrays it lists, it is destroyed before them,
  // so they are still alive when wiped, on a normal return and on an exception alike.
  std::vector<TBytes*> Items;
  ~TWipe() {
    for (TBytes* b : Items) WipeBytes(*b);
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Transcript

TVantroTlsTranscript::~TVantroTlsTranscript() { Clear(); }

void TVantroTlsTranscript::Add(const TBytes& Message) {
  if (Message.size() < 4) RaiseTls("Truncated TLS handshake header", adDecodeError);
  // The body length is the 24-bit big-endian number after the type byte: a header 01 00 01 00
  // announces 256 bytes, so the whole message must be 260.
  const size_t length =
      (static_cast<size_t>(Message[1]) << 16) | (static_cast<size_t>(Message[2]) << 8) | Message[3];
  if (length != Message.size() - 4) RaiseTls("Invalid TLS handshake message length", adDecodeError);
  const int64_t n = static_cast<int64_t>(Message.size());
  // Summed in 64 bits, so a large message cannot overflow the 32-bit count, and checked before
  // storage grows, so a refused message leaves the transcript unchanged.
  if (static_cast<int64_t>(Count_) + n > kTlsMaxTranscript)
    RaiseTls("TLS handshake transcript is too large", adDecodeError);
  // Data_ may be longer than what has been added; only its first Count_ bytes are transcript,
  // which is why the hashes take Count_ and not the array's size.
  GrowSecretStorage(Data_, Count_, Count_ + n, /*Minimum=*/1024, /*DoublingLimit=*/16777216);
  std::memcpy(Data_.data() + Count_, Message.data(), Message.size());
  Count_ += static_cast<int32_t>(n);
}

// Hashes everything from the start on each call and keeps no running state, so it can be taken
// after any message and with any hash.
TBytes TVantroTlsTranscript::TranscriptHash(TVantroCryptoHashAlgorithm Hash) const {
  return HashBuffer(Hash, Data_.data(), Count_);
}

TBytes TVantroTlsTranscript::LegacyHash() const {
  return ConcatBytes(HashBuffer(haMd5, Data_.data(), Count_), HashBuffer(haSha1, Data_.data(), Count_));
}

void TVantroTlsTranscript::ReplaceWithMessageHash(TVantroCryptoHashAlgorithm Hash) {
  // The hash must be taken before Clear empties the transcript. With SHA-256 the transcript then
  // holds 36 bytes: a 4-byte header and the 32-byte digest.
  TBytes hash = TranscriptHash(Hash);
  TBytes message = BuildHandshakeMessage(254, hash);
  Clear();
  Add(message);
  WipeBytes(hash);
  WipeBytes(message);
}

void TVantroTlsTranscript::Clear() {
  WipeBytes(Data_);
  Count_ = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Derivation

int HashSize(TVantroCryptoHashAlgorithm Hash) { return TVantroCryptoHash(Hash).GetHashSize(); }

TBytes AsciiBytes(std::string_view Label) {
  TBytes out(Label.begin(), Label.end());
  for (uint8_t b : out)
    if (b >= 128) RaiseTls("TLS label is not ASCII", adInternalError);
  return out;
}

TBytes HkdfExpandLabel(TVantroCryptoHashAlgorithm Hash, const TBytes& Secret, std::string_view Label,
                       const TBytes& Context, int64_t Length) {
  if (Length < 0 || Length >= 65536) RaiseTls("TLS 1.3 HKDF output size is out of range", adInternalError);
  // HKDF numbers its output blocks with one byte, which allows 255 blocks: 8160 bytes for SHA-256.
  if (Length > 255 * static_cast<int64_t>(HashSize(Hash)))
    RaiseTls("TLS 1.3 HKDF output is too long", adInternalError);
  if (Context.size() >= 256) RaiseTls("TLS 1.3 HKDF context is too long", adInternalError);
  TBytes label = AsciiBytes("tls13 " + std::string(Label));
  TBytes info;
  TWipe wipe{{&label, &info}};
  // The length byte in front of the label also covers the 6 characters of "tls13 ", which leaves
  // at most 249 for the caller's label.
  if (label.size() >= 256) RaiseTls("TLS 1.3 HKDF label is too long", adInternalError);
  TVantroTlsWriter w;
  // For "finished" with SHA-256 and no context, info is 00 20, then 0e and the 14 characters of
  // "tls13 finished", then 00: 18 bytes.
  w.WriteUInt16(static_cast<uint16_t>(Length));
  w.WriteVector8(label);
  w.WriteVector8(Context);
  w.TakeBytes(info);
  return HkdfExpand(Hash, Secret, info, Length);
}

TBytes DeriveSecret(TVantroCryptoHashAlgorithm Hash, const TBytes& Secret, std::string_view Label,
                    const TBytes& TranscriptHash) {
  const size_t n = static_cast<size_t>(HashSize(Hash));
  if (Secret.size() != n) RaiseTls("TLS 1.3 secret has the wrong size", adInternalError);
  // A secret derived over no messages still needs the digest of empty input here; an empty array
  // is refused.
  if (TranscriptHash.size() != n) RaiseTls("TLS 1.3 transcript hash has the wrong size", adInternalError);
  return HkdfExpandLabel(Hash, Secret, Label, TranscriptHash, static_cast<int64_t>(n));
}

TBytes FinishedVerifyData(TVantroCryptoHashAlgorithm Hash, const TBytes& BaseKey,
                          const TBytes& TranscriptHash) {
  const size_t n = static_cast<size_t>(HashSize(Hash));
  if (BaseKey.size() != n) RaiseTls("TLS 1.3 traffic secret has the wrong size", adInternalError);
  if (TranscriptHash.size() != n) RaiseTls("TLS 1.3 transcript hash has the wrong size", adInternalError);
  // BaseKey never keys the MAC directly: a separate key is expanded from it with an empty context,
  // and that one authenticates the transcript hash.
  TBytes finishedKey = HkdfExpandLabel(Hash, BaseKey, "finished", TBytes(), static_cast<int64_t>(n));
  TWipe wipe{{&finishedKey}};
  return HmacBytes(Hash, finishedKey, TranscriptHash);
}

TBytes PHash(TVantroCryptoHashAlgorithm Hash, const TBytes& Secret, std::string_view Label,
             const TBytes& Seed, int64_t Length) {
  if (Length < 0) RaiseTls("Negative TLS PRF output size", adInternalError);
  TBytes labelSeed = ConcatBytes(AsciiBytes(Label), Seed);
  TBytes a, block, input;
  TWipe wipe{{&labelSeed, &a, &block, &input}};
  TBytes out(static_cast<size_t>(Length));
  if (Length == 0) return out;
  TVantroCryptoHmac hmac(Hash, Secret);
  hmac.Update(labelSeed);
  // This is A(1). Each round outputs HMAC(A(i) + label + seed) and then steps to A(i+1) =
  // HMAC(A(i)), all under the same secret.
  a = hmac.Final();
  size_t written = 0;
  while (written < out.size()) {
    hmac.Reset();
    hmac.Update(a);
    hmac.Update(labelSeed);
    block = hmac.Final();
    // The last block is cut to fit: 48 bytes with SHA-256 take 32 from the first block and 16 from
    // the second.
    const size_t take = std::min(block.size(), out.size() - written);
    std::memcpy(out.data() + written, block.data(), take);
    written += take;
    WipeBytes(block);
    hmac.Reset();
    hmac.Update(a);
    TBytes next = hmac.Final();
    // Wiped before the move, since move assignment would release the old buffer without zeroing
    // it.
    WipeBytes(a);
    a = std::move(next);
  }
  return out;
}

TBytes Prf10(const TBytes& Secret, std::string_view Label, const TBytes& Seed, int64_t Length) {
  if (Length < 0) RaiseTls("Negative TLS PRF output size", adInternalError);
  // Rounded up, so for an odd length both halves share the middle byte: 5 bytes give bytes 0-2 and
  // 2-4, while 48 split cleanly into 24 and 24.
  const size_t half = (Secret.size() + 1) / 2;
  TBytes s1(Secret.begin(), Secret.begin() + static_cast<std::ptrdiff_t>(half));
  TBytes s2(Secret.end() - static_cast<std::ptrdiff_t>(half), Secret.end());
  TBytes p1 = PHash(haMd5, s1, Label, Seed, Length);
  TBytes p2 = PHash(haSha1, s2, Label, Seed, Length);
  TWipe wipe{{&s1, &s2, &p1, &p2}};
  TBytes out(static_cast<size_t>(Length));
  // Both streams were produced at the full Length, so the different block sizes of MD5 (16) and
  // SHA-1 (20) do not matter here.
  for (size_t i = 0; i < out.size(); ++i) out[i] = p1[i] ^ p2[i];
  return out;
}

TBytes LegacyPrf(TVantroTlsVersion Version, TVantroCryptoHashAlgorithm Hash, const TBytes& Secret,
                 std::string_view Label, const TBytes& Seed, int64_t Length) {
  // Hash is ignored for these versions, whose PRF is fixed to MD5 and SHA-1.
  if (Version == tvTls11 || Version == tvTls10) return Prf10(Secret, Label, Seed, Length);
  if (Version == tvTls12) return PHash(Hash, Secret, Label, Seed, Length);
  RaiseTls("Invalid legacy TLS PRF version", adInternalError);
}

// Splits the versions as LegacyPrf does, so that both agree: 36 bytes for TLS 1.0 and 1.1, one
// digest of Hash for 1.2.
TBytes LegacyTranscriptHash(TVantroTlsVersion Version, TVantroCryptoHashAlgorithm Hash,
                            const TVantroTlsTranscript& Transcript) {
  if (Version == tvTls11 || Version == tvTls10) return Transcript.LegacyHash();
  if (Version == tvTls12) return Transcript.TranscriptHash(Hash);
  RaiseTls("Invalid legacy transcript version", adInternalError);
}

// ---------------------------------------------------------------------------------------------------------
// Key share

bool TVantroTlsKeyShare::IsSupportedGroup(uint16_t Group) {
  return Group == ngSecp256r1 || Group == ngSecp384r1 || Group == ngX25519;
}

void TVantroTlsKeyShare::Generate(uint16_t Group) {
  if (!IsSupportedGroup(Group)) RaiseTls("Unsupported TLS key-share group", adIllegalParameter);
  Wipe();
  Group_ = Group;
  if (Group == ngX25519) {
    // Any 32 bytes serve as an X25519 private key, so this branch needs no retry.
    Private_ = RandomBytes(32);
    Public_ = X25519PublicKey(Private_);
    return;
  }
  // Only the two NIST curves get this far, so whatever is not secp256r1 is secp384r1.
  const TVantroCryptoEcCurve curve = Group == ngSecp256r1 ? ecP256 : ecP384;
  const int64_t size = Group == ngSecp256r1 ? 32 : 48;
  for (int attempt = 0; attempt < 128; ++attempt) {
    Private_ = RandomBytes(size);
    try {
      Public_ = EcPublicKey(curve, Private_);
      return;
    } catch (const EVantroCryptoError&) {
      WipeBytes(Public_);
      WipeBytes(Private_);
    }
  }
  RaiseTls("Unable to generate a TLS key share", adInternalError);
}

// Needs a pair from Generate whose private key has not been wiped; any group other than x25519 and
// secp256r1 is computed on P-384.
TBytes TVantroTlsKeyShare::SharedSecret(const TBytes& PeerPublic) const {
  if (Group_ == ngX25519) return X25519SharedSecret(Private_, PeerPublic);
  return EcdhSharedSecret(Group_ == ngSecp256r1 ? ecP256 : ecP384, Private_, PeerPublic);
}

void TVantroTlsKeyShare::WipePrivate() { WipeBytes(Private_); }

// Group_ keeps its value, so Group() still names the last group after the keys are gone.
void TVantroTlsKeyShare::Wipe() {
  WipeBytes(Private_);
  WipeBytes(Public_);
}

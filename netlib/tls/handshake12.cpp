// The TLS 1.2, 1.1 and 1.0 handshake: server messages, the client's key-exchange flight, the server's
// ChangeCipherSpec and Finished, and the refusal of renegotiation.
#include "netlib/tls/handshake12.h"

#include "netlib/crypto/bytes.h"
#include "netlib/crypto/crypto.h"
#include "netlib/crypto/public_key.h"
#include "netlib/tls/keys.h"
#include "netlib/tls/messages.h"
#include "netlib/tls/protocol_numbers.h"
#include "netlib/tls/record_layer.h"

#include <memory>
#include <string>

namespace {

// The master secret, the Finished values and the key block.
constexpr int64_t kMasterSecretSize = 48;
constexpr int64_t kFinishedSize = 12;
// Finite-field DHE: the prime's size in bytes, and the size of the client's private exponent.
constexpr size_t kMinDhPrimeBytes = 128, kMaxDhPrimeBytes = 1024;
constexpr int64_t kDhExponentBytes = 32;

// Drops the four-byte handshake header, a type and a 24-bit length. The message must hold at least
// those four bytes.
TBytes Body(const TBytes& Message) { return TBytes(Message.begin() + 4, Message.end()); }

bool IsOne(const TBytes& Magnitude) { return Magnitude.size() == 1 && Magnitude[0] == 1; }

// 1 < Value < Prime - 1 for magnitudes without leading zeros (Prime odd, so Prime - 1 only clears its last
// bit).
bool InOpenRange(const TBytes& Value, const TBytes& Prime) {
  // With leading zeros stripped, zero is the empty string. 0, 1 and Prime - 1 are excluded because
  // their powers take so few values that the shared secret would be predictable.
  if (Value.empty() || IsOne(Value)) return false;
  TBytes primeMinusOne = Prime;
  // For a prime of 23 (0x17) this gives 22 (0x16), so 2 to 21 pass. The prime must be non-empty
  // and odd, which the caller checks first.
  primeMinusOne.back() &= 0xFE;
  return MagnitudeLess(Value, StripLeadingZeros(primeMinusOne));
}

TBytes Concat3(const TBytes& A, const TBytes& B, const TBytes& C) {
  TBytes out;
  out.reserve(A.size() + B.size() + C.size());
  out.insert(out.end(), A.begin(), A.end());
  out.insert(out.end(), B.begin(), B.end());
  out.insert(out.end(), C.begin(), C.end());
  return out;
}

TVantroCryptoHashAlgorithm PrfHashOf(const TVantroTlsSuiteInfo& Suite) {
  return static_cast<TVantroCryptoHashAlgorithm>(Suite.PrfHash);
}

}  // namespace

// Holds references to the session, transcript and key share, so all three must outlive this
// object. The hello data is its own copy.
TVantroTls12Handshake::TVantroTls12Handshake(TVantroTlsHandshakeSession& Session,
                                             TVantroTlsTranscript& Transcript, TVantroTlsKeyShare& KeyShare,
                                             TVantroTls12Hello Hello)
    : Session_(Session), Transcript_(Transcript), KeyShare_(KeyShare), Hello_(std::move(Hello)) {}

TVantroTls12Handshake::~TVantroTls12Handshake() { Wipe(); }

// Run by the destructor too, so that a handshake abandoned by an exception leaves no master secret
// or uninstalled server keys behind.
void TVantroTls12Handshake::Wipe() {
  WipeBytes(Hello_.ClientRandom);
  WipeBytes(Hello_.ServerRandom);
  WipeBytes(ServerShare_);
  WipeBytes(DhPrime_);
  WipeBytes(DhGenerator_);
  WipeBytes(MasterSecret_);
  WipeBytes(ServerWriteKey_);
  WipeBytes(ServerWriteIv_);
  WipeBytes(ServerMacKey_);
}

// State_ moves from Certificate through ServerKeyExchange, ServerHelloDone and ChangeCipherSpec to
// Finished; RSA key transport skips the second step. ChangeCipherSpec is a record type of its own
// and comes in through HandleChangeCipherSpec. The handlers index Message[0] directly, so a
// message must arrive with its full header.
void TVantroTls12Handshake::HandleMessage(const TBytes& Message, bool Established) {
  if (Established) {
    DoReadHelloRequest(Message);
    return;
  }
  switch (State_) {
    case h12ReadCertificate:
      DoReadCertificate(Message);
      break;
    case h12ReadServerKeyExchange:
      DoReadServerKeyExchange(Message);
      break;
    case h12ReadServerHelloDone:
      DoReadServerHelloDone(Message);
      break;
    case h12ReadFinished:
      DoReadFinished(Message);
      break;
    case h12ReadChangeCipherSpec:  // a handshake message where a ChangeCipherSpec record belongs
    case h12Done:                  // the session is closing
      RaiseTls("Unexpected legacy TLS handshake message", adUnexpectedMessage);
  }
}

void TVantroTls12Handshake::HandleChangeCipherSpec(const TBytes& Payload) { DoReadChangeCipherSpec(Payload); }

void TVantroTls12Handshake::DoReadCertificate(const TBytes& Message) {
  if (Message[0] != htCertificate) RaiseTls("Expected TLS Certificate", adUnexpectedMessage);
  TVantroTlsReader r(Message, 4, static_cast<int64_t>(Message.size()) - 4);
  // PeerKey_ points at an object the session returned by reference. It is used again to verify the
  // ServerKeyExchange signature or to encrypt the premaster, so it must stay valid until the
  // client's flight is built.
  PeerKey_ = &Session_.ReadCertificateList(r, /*EntryExtensions=*/false);
  // An ECDHE-ECDSA suite with an RSA certificate, for instance, stops here, before the chain is
  // verified.
  if (PeerKey_->Kind != Hello_.Suite.Authentication)
    RaiseTls("Certificate key does not match the selected cipher suite", adIllegalParameter);
  Session_.VerifyPeerChain();
  Transcript_.Add(Message);
  // With RSA key transport the server sends no ServerKeyExchange, as the certificate's key itself
  // encrypts the premaster.
  State_ = Hello_.Suite.KeyExchange == kxRsa ? h12ReadServerHelloDone : h12ReadServerKeyExchange;
}

// Reads the server's parameters, checks their form, and verifies the signature over them before
// the share is stored for KeyExchange. The transcript and State_ change last, so a message that
// fails leaves both as they were.
void TVantroTls12Handshake::DoReadServerKeyExchange(const TBytes& Message) {
  if (Message[0] != htServerKeyExchange) RaiseTls("Expected TLS ServerKeyExchange", adUnexpectedMessage);
  TVantroTlsReader r(Message, 4, static_cast<int64_t>(Message.size()) - 4);
  // Collects the parameters again in wire form, because the signature covers their encoding.
  TVantroTlsWriter params;
  uint16_t group = 0;
  TBytes share;
  if (Hello_.Suite.KeyExchange == kxEcdhe) {
    const uint8_t curveType = r.ReadUInt8();
    group = r.ReadUInt16();
    const TBytes point = r.ReadVector8();
    if (curveType != kEcCurveTypeNamedCurve) RaiseTls("Unsupported TLS ECDHE curve type", adIllegalParameter);
    switch (group) {
      case ngSecp256r1:
        // An uncompressed point is a byte 4 and two coordinates: 1 + 2 * 32 = 65 bytes for P-256,
        // and 1 + 2 * 48 = 97 for P-384. An X25519 share is 32 raw bytes without a format byte.
        if (point.size() != 65 || point[0] != 4)
          RaiseTls("Invalid P-256 server key share", adIllegalParameter);
        break;
      case ngSecp384r1:
        if (point.size() != 97 || point[0] != 4)
          RaiseTls("Invalid P-384 server key share", adIllegalParameter);
        break;
      case ngX25519:
        if (point.size() != 32) RaiseTls("Invalid X25519 server key share", adIllegalParameter);
        break;
      default:
        RaiseTls("Unsupported TLS ECDHE group", adIllegalParameter);
    }
    params.WriteUInt8(curveType);
    params.WriteUInt16(group);
    params.WriteVector8(point);
    share = point;
  } else if (Hello_.Suite.KeyExchange == kxDhe) {
    const TBytes p = r.ReadVector16();
    const TBytes g = r.ReadVector16();
    const TBytes ys = r.ReadVector16();
    const TBytes prime = StripLeadingZeros(p);
    // Stripping comes first so that padding zeros cannot lift a short prime over the minimum. The
    // odd test also upholds what InOpenRange needs.
    if (prime.size() < kMinDhPrimeBytes || prime.size() > kMaxDhPrimeBytes || (prime.back() & 1) == 0)
      RaiseTls("Unsupported TLS DHE modulus", adIllegalParameter);
    const TBytes generator = StripLeadingZeros(g);
    if (!InOpenRange(generator, prime)) RaiseTls("Invalid TLS DHE generator", adIllegalParameter);
    const TBytes serverValue = StripLeadingZeros(ys);
    if (!InOpenRange(serverValue, prime)) RaiseTls("Invalid TLS DHE server share", adIllegalParameter);
    WipeBytes(DhPrime_);
    WipeBytes(DhGenerator_);
    DhPrime_ = prime;
    DhGenerator_ = generator;
    // Written as received and not stripped: if the server sent leading zeros, it signed them too.
    params.WriteVector16(p);
    params.WriteVector16(g);
    params.WriteVector16(ys);
    share = serverValue;
  } else {
    RaiseTls("Unexpected TLS ServerKeyExchange", adUnexpectedMessage);
  }
  uint16_t scheme = 0;
  // TLS 1.2 names the signature scheme in the message. Earlier versions have no such field, and
  // VerifyLegacy is called without one.
  if (Hello_.Version == tvTls12) scheme = r.ReadUInt16();
  const TBytes signature = r.ReadVector16();
  r.ExpectEnd();
  if (signature.empty()) RaiseTls("Empty ServerKeyExchange signature", adDecodeError);

  // Both randoms are signed with the parameters, so a signed share taken from another connection
  // does not verify here.
  const TBytes content = Concat3(Hello_.ClientRandom, Hello_.ServerRandom, params.TakeBytes());
  const bool valid = Hello_.Version == tvTls12 ? PeerKey_->Verify(scheme, content, signature, /*Tls13=*/false)
                                               : PeerKey_->VerifyLegacy(content, signature);
  if (!valid) RaiseTls("TLS ServerKeyExchange signature failed", adDecryptError);

  if (Hello_.Suite.KeyExchange == kxEcdhe) {
    // The x25519 pair of the ClientHello serves when the server chose x25519; otherwise a pair of its group.
    if (group != KeyShare_.Group()) KeyShare_.Generate(group);
    Session_.NoteKeyExchangeGroup(group);
  } else {
    // Finite-field DHE makes its own exponent in KeyExchange, so the elliptic-curve pair from the
    // ClientHello has no further use.
    KeyShare_.Wipe();
  }
  WipeBytes(ServerShare_);
  ServerShare_ = share;
  Transcript_.Add(Message);
  State_ = h12ReadServerHelloDone;
}

// A CertificateRequest is optional and comes just before ServerHelloDone, so it is handled in the
// same state, and State_ stays put until the real ServerHelloDone arrives.
void TVantroTls12Handshake::DoReadServerHelloDone(const TBytes& Message) {
  if (Message[0] == htCertificateRequest) {
    DoReadCertificateRequest(Message);
    return;
  }
  if (Message[0] != htServerHelloDone) RaiseTls("Expected TLS ServerHelloDone", adUnexpectedMessage);
  if (Message.size() != 4) RaiseTls("Trailing data in TLS message", adDecodeError);
  // The server must now wait for the client's flight, so further handshake bytes are out of order.
  if (Session_.HandshakeBytesWaiting())
    RaiseTls("Handshake data follows TLS ServerHelloDone", adUnexpectedMessage);
  // Must come before SendClientFlight, which hashes the transcript for the Finished value and,
  // with the extended form, for the master secret.
  Transcript_.Add(Message);
  SendClientFlight();
}

// Checks the shape of the request and keeps none of its lists, because the answer is an empty
// Certificate whatever they contain. CertificateRequested_ makes SendClientFlight send that answer
// and makes a second request an error.
void TVantroTls12Handshake::DoReadCertificateRequest(const TBytes& Message) {
  if (CertificateRequested_) RaiseTls("Duplicate TLS CertificateRequest", adUnexpectedMessage);
  TVantroTlsReader r(Message, 4, static_cast<int64_t>(Message.size()) - 4);
  const TBytes types = r.ReadVector8();
  TBytes algorithms;
  if (Hello_.Version == tvTls12) algorithms = r.ReadVector16();
  const TBytes authorities = r.ReadVector16();
  r.ExpectEnd();
  if (types.empty()) RaiseTls("Empty TLS certificate-type list", adDecodeError);
  if (Hello_.Version == tvTls12 && (algorithms.empty() || algorithms.size() % 2 != 0))
    RaiseTls("Malformed TLS signature-algorithm list", adDecodeError);
  // Walks the names just to check that their lengths fit the list.
  TVantroTlsReader ar(authorities);
  while (ar.Remaining() > 0) ar.ReadVector16();
  Transcript_.Add(Message);
  CertificateRequested_ = true;
  Session_.NoteCertificateRequest();
}

// Returns the ClientKeyExchange body and leaves the secret in Premaster, which the caller has to
// wipe after deriving the master secret.
TBytes TVantroTls12Handshake::KeyExchange(TBytes& Premaster) {
  TVantroTlsWriter body;
  try {
    switch (Hello_.Suite.KeyExchange) {
      case kxEcdhe:
        body.WriteVector8(KeyShare_.Public());
        // Needs KeyShare_ to be in the server's group, which DoReadServerKeyExchange arranged by
        // generating a new pair when the groups differed.
        Premaster = KeyShare_.SharedSecret(ServerShare_);
        break;
      case kxDhe: {
        // A 256-bit private exponent whatever the size of the group.
        TBytes x = RandomBytes(kDhExponentBytes);
        while (StripLeadingZeros(x).empty()) FillRandomBytes(x);
        TBytes yc = StripLeadingZeros(ModPowSecret(DhGenerator_, x, DhPrime_));
        TBytes z = ModPowSecret(ServerShare_, x, DhPrime_);
        WipeBytes(x);
        // Before TLS 1.3, leading zero bytes of a finite-field DH secret are removed before it
        // enters the PRF. Keeping them would give keys that differ from the server's whenever the
        // secret starts with a zero byte.
        Premaster = StripLeadingZeros(z);
        WipeBytes(z);
        if (Premaster.empty()) RaiseTls("Invalid TLS DHE shared secret", adIllegalParameter);
        body.WriteVector16(yc);
        break;
      }
      case kxRsa: {
        // The version offered in the ClientHello, whatever version the server chose.
        Premaster = RandomBytes(kMasterSecretSize);
        // The first two bytes become 3 and 3, which leaves 46 random ones. The server can compare
        // them with the version in the ClientHello and so notice a forced downgrade.
        Premaster[0] = static_cast<uint8_t>(pvTls12 >> 8);
        Premaster[1] = static_cast<uint8_t>(pvTls12 & 0xFF);
        body.WriteVector16(PeerKey_->EncryptPremaster(Premaster));
        break;
      }
      default:
        RaiseTls("Unsupported TLS key exchange", adHandshakeFailure);
    }
  } catch (const EVantroCryptoError&) {
    // A failure in the crypto layer is reported as a bad server share, after whatever was already
    // in Premaster is erased.
    WipeBytes(Premaster);
    RaiseTls("Invalid TLS server key share", adIllegalParameter);
  }
  return body.TakeBytes();
}

// Builds the whole flight before queueing any of it, so an error while deriving keys sends
// nothing. The order of the Transcript_.Add calls matters as much as that of the records, since
// each hash below covers exactly the messages added so far.
void TVantroTls12Handshake::SendClientFlight() {
  const TVantroTlsVersion version = Hello_.Version;
  const uint16_t recordVersion = TlsVersionWire(version);
  const TVantroCryptoHashAlgorithm hash = PrfHashOf(Hello_.Suite);

  TBytes certificateRecord;
  // A request must be answered even without a certificate. The three zero bytes are the 24-bit
  // length of an empty list.
  if (CertificateRequested_) {
    const TBytes certificate = BuildHandshakeMessage(htCertificate, TBytes{0, 0, 0});  // no certificates
    Transcript_.Add(certificate);
    BuildPlaintextRecord(certificateRecord, ctHandshake, recordVersion, certificate);
  }

  TBytes premaster;
  const TBytes clientKeyExchange = BuildHandshakeMessage(htClientKeyExchange, KeyExchange(premaster));
  // Added before the master secret is derived, because the extended form hashes the handshake up
  // to and including this message.
  Transcript_.Add(clientKeyExchange);
  TBytes keyExchangeRecord;
  BuildPlaintextRecord(keyExchangeRecord, ctHandshake, recordVersion, clientKeyExchange);

  // KeyExchange was the last user of these values; from here on the premaster is enough.
  KeyShare_.Wipe();
  WipeBytes(ServerShare_);
  WipeBytes(DhPrime_);
  WipeBytes(DhGenerator_);

  WipeBytes(MasterSecret_);
  // The extended form is seeded with the transcript hash, which ties the secret to this whole
  // handshake. The classic form uses just the two randoms, the client's first.
  if (Hello_.ExtendedMasterSecret) {
    MasterSecret_ = LegacyPrf(version, hash, premaster, "extended master secret",
                              LegacyTranscriptHash(version, hash, Transcript_), kMasterSecretSize);
  } else {
    MasterSecret_ = LegacyPrf(version, hash, premaster, "master secret",
                              ConcatBytes(Hello_.ClientRandom, Hello_.ServerRandom), kMasterSecretSize);
  }
  WipeBytes(premaster);

  const TVantroTlsSuiteInfo& suite = Hello_.Suite;
  const int64_t mac = suite.MacKeyLength, key = suite.KeyLength, iv = suite.FixedIvLength;
  // The seed puts the server's random first, the reverse of the master secret. AES-128-GCM needs 2
  // * (0 + 16 + 4) = 40 bytes.
  TBytes block = LegacyPrf(version, hash, MasterSecret_, "key expansion",
                           ConcatBytes(Hello_.ServerRandom, Hello_.ClientRandom), 2 * (mac + key + iv));
  int64_t at = 0;
  // Each call takes the next slice, so the order of the calls below is the key-block layout that
  // both sides must share. For AES-128-GCM the client key is bytes 0-15, the server key 16-31, the
  // client IV 32-35 and the server IV 36-39; both MAC slices are empty.
  auto cut = [&](int64_t Length) {
    TBytes part = SubBytes(block, at, Length);
    at += Length;
    return part;
  };
  TBytes clientMac = cut(mac);
  // The server's half waits in members until its ChangeCipherSpec arrives.
  ServerMacKey_ = cut(mac);
  TBytes clientKey = cut(key);
  ServerWriteKey_ = cut(key);
  TBytes clientIv = cut(iv);
  ServerWriteIv_ = cut(iv);
  WipeBytes(block);
  auto protection =
      std::make_unique<TVantroTlsRecordProtection>(version, suite, clientKey, clientIv, clientMac);
  WipeBytes(clientMac);
  WipeBytes(clientKey);
  WipeBytes(clientIv);

  // Not a handshake message, so it does not enter the transcript.
  TBytes changeCipherSpecRecord;
  BuildPlaintextRecord(changeCipherSpecRecord, ctChangeCipherSpec, recordVersion,
                       TBytes{kChangeCipherSpecValue});

  // Covers everything up to ClientKeyExchange, and so must be computed before the client's own
  // Finished is added.
  TBytes verifyData = LegacyPrf(version, hash, MasterSecret_, "client finished",
                                LegacyTranscriptHash(version, hash, Transcript_), kFinishedSize);
  const TBytes finished = BuildHandshakeMessage(htFinished, verifyData);
  WipeBytes(verifyData);
  // Finished is the first record under the new keys, sealed here because the session does not have
  // them yet. The same protection object is handed over below, so later records follow on from
  // this one.
  const TBytes finishedRecord = protection->Seal(ctHandshake, finished);
  // The server's Finished covers this message, so it has to be in the transcript before
  // DoReadFinished computes the expected value.
  Transcript_.Add(finished);

  if (!certificateRecord.empty()) Session_.QueueRecord(certificateRecord);
  Session_.QueueRecord(keyExchangeRecord);
  Session_.QueueRecord(changeCipherSpecRecord);
  Session_.QueueRecord(finishedRecord);
  Session_.InstallWriteProtection(std::move(protection));
  State_ = h12ReadChangeCipherSpec;
}

void TVantroTls12Handshake::DoReadChangeCipherSpec(const TBytes& Payload) {
  // Waiting handshake bytes would mean a message that spans the change of keys, part of it
  // unprotected.
  if (State_ != h12ReadChangeCipherSpec || Payload.size() != 1 || Payload[0] != kChangeCipherSpecValue ||
      Session_.HandshakeBytesWaiting())
    RaiseTls("Unexpected TLS ChangeCipherSpec", adUnexpectedMessage);
  const TVantroTlsSuiteInfo& suite = Hello_.Suite;
  // Confirms that SendClientFlight left a complete set of server keys. CBC suites in TLS 1.1 and
  // 1.2 pass with an empty IV, since their FixedIvLength is 0.
  if (static_cast<int64_t>(ServerWriteKey_.size()) != suite.KeyLength ||
      static_cast<int64_t>(ServerWriteIv_.size()) != suite.FixedIvLength ||
      static_cast<int64_t>(ServerMacKey_.size()) != suite.MacKeyLength || suite.KeyLength == 0)
    RaiseTls("TLS read keys are unavailable", adInternalError);
  Session_.InstallReadProtection(std::make_unique<TVantroTlsRecordProtection>(
      Hello_.Version, suite, ServerWriteKey_, ServerWriteIv_, ServerMacKey_));
  // The read protection has been built, so these copies are no longer needed.
  WipeBytes(ServerWriteKey_);
  WipeBytes(ServerWriteIv_);
  WipeBytes(ServerMacKey_);
  State_ = h12ReadFinished;
}

void TVantroTls12Handshake::DoReadFinished(const TBytes& Message) {
  if (Message[0] != htFinished) RaiseTls("Expected TLS Finished", adUnexpectedMessage);
  TBytes verifyData = Body(Message);
  if (static_cast<int64_t>(verifyData.size()) != kFinishedSize)
    RaiseTls("Invalid TLS Finished size", adDecodeError);
  // Checked before the handshake completes: after Finished the server may send application data,
  // but no handshake message belongs directly behind it.
  if (Session_.HandshakeBytesWaiting()) RaiseTls("Handshake data follows TLS Finished", adUnexpectedMessage);
  const TVantroCryptoHashAlgorithm hash = PrfHashOf(Hello_.Suite);
  // Computed before this message is added, so the hash ends with the client's Finished, as it did
  // when the server made its value.
  TBytes expected = LegacyPrf(Hello_.Version, hash, MasterSecret_, "server finished",
                              LegacyTranscriptHash(Hello_.Version, hash, Transcript_), kFinishedSize);
  // Compares in constant time so that the duration does not tell how many leading bytes matched.
  const bool equal = ConstantTimeEqual(expected, verifyData);
  WipeBytes(expected);
  WipeBytes(verifyData);
  if (!equal) RaiseTls("TLS Finished verification failed", adDecryptError);
  Transcript_.Add(Message);
  WipeBytes(MasterSecret_);
  Transcript_.Clear();
  // Set before the session is told, so CompleteHandshake runs with the state already final and the
  // master secret gone.
  State_ = h12Done;
  Session_.CompleteHandshake();
}

// A HelloRequest is a bare four-byte header. It is declined with a warning and the connection goes
// on; any other handshake message after completion ends in an error.
void TVantroTls12Handshake::DoReadHelloRequest(const TBytes& Message) {
  if (Message[0] == htHelloRequest && Message.size() == 4) {
    Session_.SendAlert(alWarning, adNoRenegotiation);
    return;
  }
  RaiseTls("TLS renegotiation is unsupported", adUnexpectedMessage);
}

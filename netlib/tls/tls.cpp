// The TLS client session: records, alerts, closing, the ServerHello and the TLS 1.3 handshake.
#include "netlib/tls/tls.h"

#include "base/format.h"
#include "netlib/crypto/bytes.h"
#include "netlib/crypto/crypto.h"
#include "netlib/crypto/public_key.h"
#include "netlib/tls/handshake12.h"
#include "netlib/tls/keys.h"
#include "netlib/tls/messages.h"
#include "netlib/tls/record_layer.h"
#include "netlib/tls/verify.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr uint8_t kCloseNotify = 0, kUnexpectedMessage = 10, kRecordOverflow = 22, kHandshakeFailure = 40,
                  kBadCertificate = 42, kIllegalParameter = 47, kDecodeError = 50, kDecryptError = 51,
                  kProtocolVersion = 70, kInternalError = 80, kMissingExtension = 109,
                  kUnsupportedExtension = 110;
constexpr int32_t kRecordInLimit = 4194304;
constexpr int32_t kHandshakeInLimit = 16777219;
constexpr int32_t kPlaintextInLimit = 16777216;
constexpr size_t kMaxCertificates = 64;
constexpr size_t kMaxChainBytes = 4194304;

// SHA-256 of "HelloRetryRequest": the random of a HelloRetryRequest.
const TBytes kHelloRetryRandom = {0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C,
                                  0x02, 0x1E, 0x65, 0xB8, 0x91, 0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB,
                                  0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};

TVantroCryptoHashAlgorithm HashOf(const TVantroTlsSuiteInfo& Suite) {
  return static_cast<TVantroCryptoHashAlgorithm>(Suite.PrfHash);
}

bool IsLegacyVersion(TVantroTlsVersion V) { return V == tvTls12 || V == tvTls11 || V == tvTls10; }

// Walks an extension block: records every type, skips every body.
void ValidateExtensionBlock(const TBytes& Block) {
  TVantroTlsReader r(Block);
  std::vector<uint16_t> seen;
  while (r.Remaining() > 0) {
    AddExtensionType(seen, r.ReadUInt16());
    r.ReadVector16();
  }
}

}  // namespace

TVantroTlsClient::TVantroTlsClient(const std::string& ServerName)
    : ServerName_(ServerName),
      RecordIn_(std::make_unique<TVantroTlsByteQueue>()),
      HandshakeIn_(std::make_unique<TVantroTlsByteQueue>()),
      RecordOut_(std::make_unique<TVantroTlsByteQueue>()),
      PlaintextIn_(std::make_unique<TVantroTlsByteQueue>()),
      Transcript_(std::make_unique<TVantroTlsTranscript>()),
      Legacy_(std::make_unique<TVantroTlsLegacyState>()) {}

TVantroTlsClient::~TVantroTlsClient() {
  WipeSecrets();
  WipeBytes(ClientRandom_);
  WipeBytes(ServerRandom_);
  WipeBytes(SessionId_);
  WipeBytes(KeySharePublic_);
  WipeBytes(RetryCookie_);
  for (TBytes& c : PeerCertificates_) WipeBytes(c);
}

void TVantroTlsClient::SetVerifyChain(bool Verify, std::shared_ptr<const TVantroTlsTrustStore> Store) {
  VerifyChain_ = Verify;
  TrustStore_ = std::move(Store);
}

void TVantroTlsClient::WipeSecrets() {
  WipeBytes(KeySharePrivate_);
  WipeBytes(ClientHandshakeSecret_);
  WipeBytes(ServerHandshakeSecret_);
  WipeBytes(MasterSecret_);
  WipeBytes(ClientTrafficSecret_);
  WipeBytes(ServerTrafficSecret_);
}

// ---------------------------------------------------------------------------------------------------------
// Public operations

void TVantroTlsClient::StartHandshake() {
  if (State_ != tsIdle) RaiseTls("TLS handshake has already been started", kInternalError);
  if (!ServerName_.empty() && !IsIpLiteral(ServerName_))
    ServerNameBytes(ServerName_);  // refuse before queuing
  ClientRandom_ = RandomBytes(32);
  SessionId_ = RandomBytes(32);
  GenerateKeyShare(29);
  const TBytes hello = BuildClientHello();
  Transcript_->Add(hello);
  SendHandshake(hello, false);
  State_ = tsHandshaking;
  Step_ = 1;
}

TVantroTlsFeedResult TVantroTlsClient::Feed(const TBytes& Data, int64_t Offset, int64_t Count) {
  const int64_t len = static_cast<int64_t>(Data.size());
  if (Offset < 0 || Count < 0 || Offset > len || Count > len - Offset)
    RaiseTls("TLS input range is out of bounds", kInternalError);
  return Feed(Data.data() + Offset, static_cast<size_t>(Count));
}

TVantroTlsFeedResult TVantroTlsClient::Feed(const uint8_t* Data, size_t Count) {
  if (State_ == tsFailed) return 2;
  if (State_ == tsIdle) RaiseTls("Start the TLS handshake before input", kInternalError);
  if (static_cast<int64_t>(Count) > kRecordInLimit - RecordIn_->Count()) {
    Fail("TLS input queue is full", kRecordOverflow, true);
    return 2;
  }
  bool processed = false;
  try {
    RecordIn_->Append(Data, Count);
    ProcessRecords(processed);
  } catch (const EVantroTlsError& e) {
    Fail(e.what(), e.Alert, true);
  } catch (const EVantroCryptoError& e) {
    Fail(std::string("TLS crypto failure: ") + e.what(), kInternalError, true);
  } catch (const std::exception& e) {
    Fail(std::string("TLS internal failure: ") + e.what(), kInternalError, true);
  }
  if (State_ == tsFailed) return 2;
  return processed ? 0 : 1;
}

int32_t TVantroTlsClient::PendingOutput() const { return RecordOut_->Count(); }

int32_t TVantroTlsClient::TakeOutput(TBytes& Buf, int64_t Offset, int64_t Count) {
  return RecordOut_->Read(Buf, Offset, Count);
}

TBytes TVantroTlsClient::TakeAllOutput() {
  TBytes out(static_cast<size_t>(RecordOut_->Count()));
  RecordOut_->Read(out.data(), out.size());
  return out;
}

int32_t TVantroTlsClient::PendingPlaintext() const { return PlaintextIn_->Count(); }

int32_t TVantroTlsClient::ReadPlaintext(TBytes& Buf, int64_t Offset, int64_t Count) {
  return PlaintextIn_->Read(Buf, Offset, Count);
}

int64_t TVantroTlsClient::WritePlaintext(const TBytes& Data, int64_t Offset, int64_t Count) {
  const int64_t len = static_cast<int64_t>(Data.size());
  if (Offset < 0 || Count < 0 || Offset > len || Count > len - Offset)
    RaiseTls("TLS plaintext range is out of bounds", kInternalError);
  if (State_ != tsEstablished || CloseSent_)
    RaiseTls("TLS application-data writes are closed", kInternalError);
  int64_t pos = Offset;
  const int64_t end = Offset + Count;
  bool first = true;
  while (pos < end) {
    int64_t chunk = std::min<int64_t>(16384, end - pos);
    if (first && Version_ == tvTls10 && Suite_.IsCbc && Count > 1) chunk = 1;
    first = false;
    TBytes piece(Data.begin() + pos, Data.begin() + pos + chunk);
    const TBytes record = WriteProtection_->Seal(23, piece);
    WipeBytes(piece);
    RecordOut_->Append(record);
    pos += chunk;
  }
  return Count;
}

void TVantroTlsClient::Close() {
  if (CloseSent_) return;
  if (State_ == tsIdle || State_ == tsClosed || State_ == tsFailed) {
    CloseSent_ = true;
    return;
  }
  SendAlert(1, kCloseNotify);
  CloseSent_ = true;
  State_ = PeerClosed_ ? tsClosed : tsClosing;
}

TBytes TVantroTlsClient::PeerCertificate(int32_t Index) const {
  if (Index < 0 || Index >= PeerCertificateCount())
    RaiseTls("TLS peer-certificate index is out of bounds", kInternalError);
  return PeerCertificates_[static_cast<size_t>(Index)];
}

// ---------------------------------------------------------------------------------------------------------
// Records

void TVantroTlsClient::ProcessRecords(bool& Processed) {
  while (RecordIn_->Count() >= 5 && State_ != tsFailed) {
    const uint8_t type = RecordIn_->PeekByte(0);
    const uint16_t version = static_cast<uint16_t>((RecordIn_->PeekByte(1) << 8) | RecordIn_->PeekByte(2));
    const int32_t length = (RecordIn_->PeekByte(3) << 8) | RecordIn_->PeekByte(4);
    if (length > 18432) RaiseTls("TLS record is too large", kRecordOverflow);
    if (RecordIn_->Count() < length + 5) return;
    TBytes fragment = RecordIn_->Peek(5, length);
    RecordIn_->Discard(length + 5);
    HandleRecord(type, version, fragment);
    WipeBytes(fragment);
    Processed = true;
  }
}

void TVantroTlsClient::HandleRecord(uint8_t Type, uint16_t Version, const TBytes& Fragment) {
  if (Version < 0x0301 || Version > 0x0303) RaiseTls("Unsupported TLS record version", kProtocolVersion);
  if (Type == 20 && State_ == tsHandshaking && Fragment.size() == 1 && Fragment[0] == 1 &&
      (Version_ == tvTls13 || Version_ == tvNone)) {
    if (Version != 0x0303) RaiseTls("Invalid TLS ChangeCipherSpec version", kProtocolVersion);
    return;  // the compatibility ChangeCipherSpec of TLS 1.3
  }
  if (Type == 20 && IsLegacyVersion(Version_) && Version != TlsVersionWire(Version_))
    RaiseTls("Invalid TLS ChangeCipherSpec version", kProtocolVersion);
  uint8_t inner = Type;
  TBytes payload;
  if (ReadProtection_) {
    ReadProtection_->Open(Type, Version, Fragment, inner, payload);
  } else {
    payload = Fragment;
  }
  switch (inner) {
    case 20:
      if (IsLegacyVersion(Version_)) {
        LegacyChangeCipherSpec(*this, *Legacy_, payload);
      } else {
        RaiseTls("Unexpected TLS ChangeCipherSpec", kUnexpectedMessage);
      }
      break;
    case 21:
      HandleAlert(payload);
      break;
    case 22:
      if (static_cast<int64_t>(payload.size()) > kHandshakeInLimit - HandshakeIn_->Count())
        RaiseTls("TLS handshake buffer is too large", kDecodeError);
      HandshakeIn_->Append(payload);
      CutHandshakeMessages();
      break;
    case 23:
      if (State_ != tsEstablished) RaiseTls("Application data before TLS handshake", kUnexpectedMessage);
      if (static_cast<int64_t>(payload.size()) > kPlaintextInLimit - PlaintextIn_->Count())
        RaiseTls("TLS application-data queue is full", kInternalError);
      PlaintextIn_->Append(payload);
      break;
    default:
      RaiseTls("Unknown TLS record content type", kUnexpectedMessage);
  }
  WipeBytes(payload);
}

void TVantroTlsClient::HandleAlert(const TBytes& Payload) {
  if (Payload.size() != 2) RaiseTls("Malformed TLS alert", kDecodeError);
  if (Payload[1] == kCloseNotify) {
    PeerClosed_ = true;
    if (!CloseSent_) Close();
    State_ = tsClosed;
    return;
  }
  if (Payload[0] != 1 && Payload[0] != 2) RaiseTls("Malformed TLS alert level", kDecodeError);
  Fail(Format("Peer sent TLS alert %d", {static_cast<int>(Payload[1])}), Payload[1], false);
}

void TVantroTlsClient::CutHandshakeMessages() {
  while (HandshakeIn_->Count() >= 4 && State_ != tsFailed) {
    const int32_t length =
        (HandshakeIn_->PeekByte(1) << 16) | (HandshakeIn_->PeekByte(2) << 8) | HandshakeIn_->PeekByte(3);
    if (HandshakeIn_->Count() < length + 4) return;
    TBytes message = HandshakeIn_->Peek(0, length + 4);
    HandshakeIn_->Discard(length + 4);
    DispatchHandshake(message);
    WipeBytes(message);
  }
}

void TVantroTlsClient::DispatchHandshake(const TBytes& Message) {
  const uint8_t type = Message[0];
  if (Step_ == 1) {
    if (type != 2) RaiseTls("Expected TLS ServerHello", kUnexpectedMessage);
    HandleServerHello(Message);
    return;
  }
  if (IsLegacyVersion(Version_)) {
    LegacyHandshake(*this, *Legacy_, Message);
    return;
  }
  if (Version_ != tvTls13) RaiseTls("TLS version is not negotiated", kUnexpectedMessage);
  if (State_ == tsEstablished) {
    HandlePostHandshake(Message);
    return;
  }
  switch (Step_) {
    case 2:
      if (type != 8) RaiseTls("Expected TLS EncryptedExtensions", kUnexpectedMessage);
      HandleEncryptedExtensions(Message);
      break;
    case 3:
      if (type == 13)
        HandleCertificateRequest(Message);
      else if (type == 11)
        HandleCertificate(Message);
      else
        RaiseTls("Expected TLS Certificate", kUnexpectedMessage);
      break;
    case 4:
      if (type != 11) RaiseTls("Expected TLS Certificate", kUnexpectedMessage);
      HandleCertificate(Message);
      break;
    case 5:
      if (type != 15) RaiseTls("Expected TLS CertificateVerify", kUnexpectedMessage);
      HandleCertificateVerify(Message);
      break;
    case 6:
      if (type != 20) RaiseTls("Expected TLS Finished", kUnexpectedMessage);
      HandleFinished(Message);
      break;
    default:
      RaiseTls("Unexpected TLS handshake message", kUnexpectedMessage);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Output

void TVantroTlsClient::QueuePlaintextRecord(uint8_t ContentType, uint16_t Version, const TBytes& Fragment) {
  TBytes record;
  BuildPlaintextRecord(record, ContentType, Version, Fragment);
  RecordOut_->Append(record);
  WipeBytes(record);
}

void TVantroTlsClient::SendHandshake(const TBytes& Message, bool Encrypted) {
  if (Encrypted) {
    if (!WriteProtection_) RaiseTls("TLS write keys are not installed", kInternalError);
    RecordOut_->Append(WriteProtection_->Seal(22, Message));
  } else {
    QueuePlaintextRecord(22, RetryReceived_ ? 0x0303 : 0x0301, Message);
  }
}

void TVantroTlsClient::SendAlert(uint8_t Level, uint8_t Description) {
  const TBytes body = {Level, Description};
  if (WriteProtection_) {
    RecordOut_->Append(WriteProtection_->Seal(21, body));
  } else {
    QueuePlaintextRecord(21, IsLegacyVersion(Version_) ? TlsVersionWire(Version_) : 0x0303, body);
  }
}

void TVantroTlsClient::Fail(const std::string& Message, uint8_t Alert, bool SendAlertNow) {
  if (State_ == tsFailed) return;
  LastError_ = Message;
  LastAlert_ = Alert;
  if (SendAlertNow) {
    try {
      SendAlert(2, Alert);
    } catch (...) {
    }
  }
  State_ = tsFailed;
  Step_ = 0;
  PeerClosed_ = true;
  CloseSent_ = true;
  RecordIn_->Clear();
  HandshakeIn_->Clear();
  PlaintextIn_->Clear();
  Transcript_->Clear();
  WipeSecrets();
  ReadProtection_.reset();
  WriteProtection_.reset();
}

// ---------------------------------------------------------------------------------------------------------
// ServerHello and HelloRetryRequest

void TVantroTlsClient::HandleServerHello(const TBytes& Message) {
  TVantroTlsReader r(Message, 4, static_cast<int64_t>(Message.size()) - 4);
  const uint16_t legacyVersion = r.ReadUInt16();
  if (legacyVersion != 0x0301 && legacyVersion != 0x0302 && legacyVersion != 0x0303)
    RaiseTls("Invalid TLS ServerHello version", kProtocolVersion);
  const TBytes random = r.ReadBytes(32);
  const bool isRetry = random == kHelloRetryRandom;
  const TBytes sessionEcho = r.ReadVector8();
  const uint16_t cipherSuite = r.ReadUInt16();
  if (r.ReadUInt8() != 0) RaiseTls("TLS compression is unsupported", kIllegalParameter);
  TBytes extensions;
  if (r.Remaining() > 0) extensions = r.ReadVector16();
  r.ExpectEnd();

  std::vector<uint16_t> seen;
  bool haveVersions = false, haveKeyShare = false, haveCookie = false, haveEms = false, haveReneg = false,
       haveSni = false, havePointFormats = false;
  uint16_t selectedVersion = 0;
  TBytes cookie, keyShare;
  TVantroTlsReader er(extensions);
  while (er.Remaining() > 0) {
    const uint16_t type = er.ReadUInt16();
    const TBytes data = er.ReadVector16();
    AddExtensionType(seen, type);
    TVantroTlsReader d(data);
    switch (type) {
      case 0:
        if (!data.empty()) RaiseTls("Malformed server-name response", kDecodeError);
        haveSni = true;
        break;
      case 11: {
        const TBytes formats = d.ReadVector8();
        d.ExpectEnd();
        if (std::find(formats.begin(), formats.end(), 0) == formats.end())
          RaiseTls("Unsupported EC point format", kIllegalParameter);
        havePointFormats = true;
        break;
      }
      case 23:
        if (!data.empty()) RaiseTls("Malformed extended-master-secret extension", kDecodeError);
        haveEms = true;
        break;
      case 43:
        selectedVersion = d.ReadUInt16();
        d.ExpectEnd();
        haveVersions = true;
        break;
      case 44:
        cookie = d.ReadVector16();
        d.ExpectEnd();
        if (cookie.empty()) RaiseTls("Empty TLS retry cookie", kIllegalParameter);
        haveCookie = true;
        break;
      case 51:
        keyShare = data;
        haveKeyShare = true;
        break;
      case 0xFF01: {
        const TBytes reneg = d.ReadVector8();
        d.ExpectEnd();
        if (!reneg.empty()) RaiseTls("TLS renegotiation is unsupported", kHandshakeFailure);
        haveReneg = true;
        break;
      }
      default:
        RaiseTls("Unsolicited TLS ServerHello extension", kUnsupportedExtension);
    }
  }

  if (haveVersions) {
    if (selectedVersion != 0x0304 || legacyVersion != 0x0303)
      RaiseTls("Unsupported selected TLS version", kProtocolVersion);
    Version_ = tvTls13;
  } else if (isRetry) {
    RaiseTls("HelloRetryRequest has no TLS version", kMissingExtension);
  } else {
    Version_ = legacyVersion == 0x0303 ? tvTls12 : legacyVersion == 0x0302 ? tvTls11 : tvTls10;
  }
  if (!LookupSuite(cipherSuite, Version_, Suite_))
    RaiseTls("Server selected an unoffered cipher", kIllegalParameter);

  if (Version_ == tvTls13) {
    if (!ConstantTimeEqual(sessionEcho, SessionId_))
      RaiseTls("TLS 1.3 session ID was not echoed", kIllegalParameter);
    if (!haveKeyShare) RaiseTls("TLS ServerHello has no key share", kMissingExtension);
    if (haveEms || haveReneg || haveSni || havePointFormats)
      RaiseTls("Invalid TLS 1.3 ServerHello extension", kUnsupportedExtension);
    TVantroTlsReader ks(keyShare);
    const uint16_t group = ks.ReadUInt16();
    if (isRetry) {
      ks.ExpectEnd();
      HandleHelloRetryRequest(Message, cipherSuite, group, cookie);
      return;
    }
    const TBytes serverShare = ks.ReadVector16();
    ks.ExpectEnd();
    if (haveCookie) RaiseTls("Cookie in final TLS ServerHello", kUnsupportedExtension);
    if (RetryReceived_ && cipherSuite != RetrySuite_)
      RaiseTls("TLS retry changed cipher suite", kIllegalParameter);
    if (group != KeyShareGroup_) RaiseTls("Server selected the wrong key share", kIllegalParameter);
    if (HandshakeIn_->Count() > 0) RaiseTls("Handshake data follows TLS ServerHello", kUnexpectedMessage);
    CipherSuite_ = cipherSuite;
    ServerRandom_ = random;
    Transcript_->Add(Message);
    TBytes shared;
    if (group == 29 && serverShare.size() != 32)
      RaiseTls("Invalid X25519 server key share", kIllegalParameter);
    try {
      if (group == 29)
        shared = X25519SharedSecret(KeySharePrivate_, serverShare);
      else
        shared = EcdhSharedSecret(group == 23 ? ecP256 : ecP384, KeySharePrivate_, serverShare);
    } catch (const EVantroCryptoError&) {
      RaiseTls("Invalid TLS server key share", kIllegalParameter);
    }
    DeriveHandshakeKeys(shared);
    WipeBytes(shared);
    WipeBytes(KeySharePrivate_);
    Step_ = 2;
    return;
  }

  if (sessionEcho.size() > 32) RaiseTls("TLS session ID is too long", kIllegalParameter);
  if (haveKeyShare || haveCookie) RaiseTls("Invalid legacy ServerHello extension", kUnsupportedExtension);
  if (haveSni && !SniSent_) RaiseTls("Unsolicited server-name response", kUnsupportedExtension);
  static const uint8_t kDowngrade[7] = {'D', 'O', 'W', 'N', 'G', 'R', 'D'};
  if (std::memcmp(random.data() + 24, kDowngrade, 7) == 0 && (random[31] == 0x01 || random[31] == 0x00))
    RaiseTls("TLS downgrade marker received", kIllegalParameter);
  CipherSuite_ = cipherSuite;
  ExtendedMasterSecret_ = haveEms;
  ServerRandom_ = random;
  Transcript_->Add(Message);
  Step_ = 7;
}

void TVantroTlsClient::HandleHelloRetryRequest(const TBytes& Message, uint16_t CipherSuite, uint16_t Group,
                                               const TBytes& Cookie) {
  if (HandshakeIn_->Count() > 0) RaiseTls("Handshake data follows TLS HelloRetryRequest", kUnexpectedMessage);
  if (RetryReceived_) RaiseTls("Second TLS HelloRetryRequest", kUnexpectedMessage);
  if (!IsSupportedGroup(Group) || Group == KeyShareGroup_)
    RaiseTls("Invalid TLS retry key-share group", kIllegalParameter);
  Transcript_->ReplaceWithMessageHash(HashOf(Suite_));
  Transcript_->Add(Message);
  RetryReceived_ = true;
  RetrySuite_ = CipherSuite;
  WipeBytes(RetryCookie_);
  RetryCookie_ = Cookie;
  GenerateKeyShare(Group);
  const TBytes hello = BuildClientHello();
  Transcript_->Add(hello);
  SendHandshake(hello, false);
}

// ---------------------------------------------------------------------------------------------------------
// TLS 1.3 key schedule

std::unique_ptr<TVantroTlsRecordProtection> TVantroTlsClient::MakeTls13Protection(const TBytes& Secret) {
  const TVantroCryptoHashAlgorithm hash = HashOf(Suite_);
  TBytes key = HkdfExpandLabel(hash, Secret, "key", TBytes(), Suite_.KeyLength);
  TBytes iv = HkdfExpandLabel(hash, Secret, "iv", TBytes(), Suite_.FixedIvLength);
  auto protection = std::make_unique<TVantroTlsRecordProtection>(tvTls13, Suite_, key, iv, TBytes());
  WipeBytes(key);
  WipeBytes(iv);
  return protection;
}

void TVantroTlsClient::DeriveHandshakeKeys(const TBytes& SharedSecret) {
  const TVantroCryptoHashAlgorithm hash = HashOf(Suite_);
  const size_t n = static_cast<size_t>(HashSize(hash));
  TBytes zeros(n, 0);
  const TBytes emptyHash = HashBytes(hash, TBytes());
  TBytes early = HkdfExtract(hash, zeros, zeros);
  TBytes derived = DeriveSecret(hash, early, "derived", emptyHash);
  WipeBytes(MasterSecret_);
  MasterSecret_ = HkdfExtract(hash, derived, SharedSecret);
  const TBytes th = Transcript_->TranscriptHash(hash);
  ClientHandshakeSecret_ = DeriveSecret(hash, MasterSecret_, "c hs traffic", th);
  ServerHandshakeSecret_ = DeriveSecret(hash, MasterSecret_, "s hs traffic", th);
  TBytes derived2 = DeriveSecret(hash, MasterSecret_, "derived", emptyHash);
  TBytes master = HkdfExtract(hash, derived2, zeros);
  WipeBytes(MasterSecret_);
  MasterSecret_ = std::move(master);
  WriteProtection_ = MakeTls13Protection(ClientHandshakeSecret_);
  ReadProtection_ = MakeTls13Protection(ServerHandshakeSecret_);
  WipeBytes(early);
  WipeBytes(derived);
  WipeBytes(derived2);
}

void TVantroTlsClient::UpdateTrafficSecret(TBytes& Secret,
                                           std::unique_ptr<TVantroTlsRecordProtection>& Protection) {
  const TVantroCryptoHashAlgorithm hash = HashOf(Suite_);
  TBytes next = HkdfExpandLabel(hash, Secret, "traffic upd", TBytes(), HashSize(hash));
  Protection = MakeTls13Protection(next);
  WipeBytes(Secret);
  Secret = std::move(next);
}

// ---------------------------------------------------------------------------------------------------------
// The server's encrypted flight

void TVantroTlsClient::HandleEncryptedExtensions(const TBytes& Message) {
  TVantroTlsReader r(Message, 4, static_cast<int64_t>(Message.size()) - 4);
  const TBytes block = r.ReadVector16();
  r.ExpectEnd();
  TVantroTlsReader er(block);
  std::vector<uint16_t> seen;
  while (er.Remaining() > 0) {
    const uint16_t type = er.ReadUInt16();
    const TBytes data = er.ReadVector16();
    AddExtensionType(seen, type);
    if (type == 0) {
      if (!SniSent_ || !data.empty()) RaiseTls("Invalid server-name response", kUnsupportedExtension);
    } else if (type == 10) {
      TVantroTlsReader d(data);
      if (d.Remaining() < 2) RaiseTls("Malformed supported-groups response", kDecodeError);
      const uint16_t len = d.ReadUInt16();
      if (len == 0 || len % 2 != 0 || d.Remaining() != len)
        RaiseTls("Malformed supported-groups response", kDecodeError);
    } else {
      RaiseTls("Unsolicited encrypted extension", kUnsupportedExtension);
    }
  }
  Transcript_->Add(Message);
  Step_ = 3;
}

void TVantroTlsClient::HandleCertificateRequest(const TBytes& Message) {
  TVantroTlsReader r(Message, 4, static_cast<int64_t>(Message.size()) - 4);
  if (!r.ReadVector8().empty()) RaiseTls("Invalid handshake certificate context", kIllegalParameter);
  const TBytes block = r.ReadVector16();
  r.ExpectEnd();
  TVantroTlsReader er(block);
  std::vector<uint16_t> seen;
  bool haveAlgorithms = false;
  while (er.Remaining() > 0) {
    const uint16_t type = er.ReadUInt16();
    const TBytes data = er.ReadVector16();
    AddExtensionType(seen, type);
    if (type == 13) {
      TVantroTlsReader d(data);
      if (d.Remaining() < 2) RaiseTls("Malformed certificate-request signature algorithms", kDecodeError);
      const uint16_t len = d.ReadUInt16();
      if (len == 0 || len % 2 != 0 || d.Remaining() != len)
        RaiseTls("Malformed certificate-request signature algorithms", kDecodeError);
      haveAlgorithms = true;
    }
  }
  if (!haveAlgorithms) RaiseTls("CertificateRequest has no signature algorithms", kMissingExtension);
  Transcript_->Add(Message);
  CertificateRequested_ = true;
  Step_ = 4;
}

void TVantroTlsClient::HandleCertificate(const TBytes& Message) {
  for (TBytes& c : PeerCertificates_) WipeBytes(c);
  PeerCertificates_.clear();
  PeerCertificateBytes_ = 0;
  PeerKey_.reset();
  TVantroTlsReader r(Message, 4, static_cast<int64_t>(Message.size()) - 4);
  if (!r.ReadVector8().empty()) RaiseTls("Invalid server certificate context", kIllegalParameter);
  try {
    const TBytes list = r.ReadVector24();
    r.ExpectEnd();
    TVantroTlsReader lr(list);
    while (lr.Remaining() > 0) {
      TBytes cert = lr.ReadVector24();
      if (cert.empty()) RaiseTls("Empty server certificate", kBadCertificate);
      ValidateExtensionBlock(lr.ReadVector16());
      if (PeerCertificates_.size() >= kMaxCertificates)
        RaiseTls("Too many server certificates", kBadCertificate);
      if (PeerCertificateBytes_ + cert.size() > kMaxChainBytes)
        RaiseTls("Server certificate chain is too large", kBadCertificate);
      PeerCertificateBytes_ += cert.size();
      PeerCertificates_.push_back(std::move(cert));
    }
    if (PeerCertificates_.empty()) RaiseTls("Server sent no certificate", kBadCertificate);
    try {
      PeerKey_ = std::make_unique<TVantroTlsPeerKey>(PeerCertificates_[0]);
    } catch (const std::exception& e) {
      RaiseTls(std::string("Invalid server certificate: ") + e.what(), kBadCertificate);
    }
  } catch (const EVantroTlsError& e) {
    throw EVantroTlsError(e.what(), kBadCertificate);
  }
  CheckPeerChain();
  Transcript_->Add(Message);
  Step_ = 5;
}

void TVantroTlsClient::CheckPeerChain() {
  if (!VerifyChain_) return;
  try {
    if (!TrustStore_) TrustStore_ = TVantroTlsTrustStore::System();
    VerifyCertificateChain(PeerCertificates_, ServerName_, *TrustStore_, Now());
    VerificationResult_ = "ok";
  } catch (const EVantroTlsError& e) {
    VerificationResult_ = e.what();
    throw;
  }
}

void TVantroTlsClient::HandleCertificateVerify(const TBytes& Message) {
  TVantroTlsReader r(Message, 4, static_cast<int64_t>(Message.size()) - 4);
  const uint16_t algorithm = r.ReadUInt16();
  const TBytes signature = r.ReadVector16();
  r.ExpectEnd();
  if (signature.empty()) RaiseTls("Empty TLS CertificateVerify signature", kDecodeError);
  static constexpr std::string_view kContext = "TLS 1.3, server CertificateVerify";
  const TBytes th = Transcript_->TranscriptHash(HashOf(Suite_));
  TBytes content(64 + kContext.size() + 1 + th.size(), 0x20);
  std::copy(kContext.begin(), kContext.end(), content.begin() + 64);
  content[64 + kContext.size()] = 0;
  std::copy(th.begin(), th.end(), content.begin() + static_cast<std::ptrdiff_t>(65 + kContext.size()));
  if (!PeerKey_ || !PeerKey_->Verify(algorithm, content, signature, true))
    RaiseTls("TLS CertificateVerify failed", kDecryptError);
  Transcript_->Add(Message);
  Step_ = 6;
}

void TVantroTlsClient::HandleFinished(const TBytes& Message) {
  const TVantroCryptoHashAlgorithm hash = HashOf(Suite_);
  const size_t n = static_cast<size_t>(HashSize(hash));
  const TBytes verifyData(Message.begin() + 4, Message.end());
  if (verifyData.size() != n) RaiseTls("Invalid TLS Finished size", kDecodeError);
  if (HandshakeIn_->Count() > 0) RaiseTls("Handshake data follows TLS Finished", kUnexpectedMessage);
  TBytes expected = FinishedVerifyData(hash, ServerHandshakeSecret_, Transcript_->TranscriptHash(hash));
  const bool ok = ConstantTimeEqual(expected, verifyData);
  WipeBytes(expected);
  if (!ok) RaiseTls("TLS Finished verification failed", kDecryptError);
  Transcript_->Add(Message);

  const TBytes th = Transcript_->TranscriptHash(hash);
  ClientTrafficSecret_ = DeriveSecret(hash, MasterSecret_, "c ap traffic", th);
  ServerTrafficSecret_ = DeriveSecret(hash, MasterSecret_, "s ap traffic", th);
  ReadProtection_ = MakeTls13Protection(ServerTrafficSecret_);

  if (CertificateRequested_) {
    const TBytes certificate = BuildHandshakeMessage(11, TBytes{0, 0, 0, 0});
    Transcript_->Add(certificate);
    SendHandshake(certificate, true);
  }
  TBytes clientVerify = FinishedVerifyData(hash, ClientHandshakeSecret_, Transcript_->TranscriptHash(hash));
  const TBytes finished = BuildHandshakeMessage(20, clientVerify);
  WipeBytes(clientVerify);
  Transcript_->Add(finished);
  SendHandshake(finished, true);
  WriteProtection_ = MakeTls13Protection(ClientTrafficSecret_);
  WipeBytes(ClientHandshakeSecret_);
  WipeBytes(ServerHandshakeSecret_);
  WipeBytes(MasterSecret_);
  Transcript_->Clear();
  Step_ = 12;
  HandshakeComplete_ = true;
  State_ = tsEstablished;
}

void TVantroTlsClient::HandlePostHandshake(const TBytes& Message) {
  TVantroTlsReader r(Message, 4, static_cast<int64_t>(Message.size()) - 4);
  switch (Message[0]) {
    case 4: {
      r.ReadUInt32();
      r.ReadUInt32();
      r.ReadVector8();
      TBytes ticket = r.ReadVector16();
      if (ticket.empty()) RaiseTls("Empty TLS session ticket", kDecodeError);
      const TBytes extensions = r.ReadVector16();
      r.ExpectEnd();
      ValidateExtensionBlock(extensions);
      WipeBytes(ticket);
      break;
    }
    case 24: {
      const uint8_t request = r.ReadUInt8();
      r.ExpectEnd();
      if (request > 1) RaiseTls("Invalid TLS KeyUpdate request", kIllegalParameter);
      UpdateTrafficSecret(ServerTrafficSecret_, ReadProtection_);
      ++KeyUpdatesReceived_;
      if (request == 1) {
        SendHandshake(BuildHandshakeMessage(24, TBytes{0}), true);
        UpdateTrafficSecret(ClientTrafficSecret_, WriteProtection_);
      }
      break;
    }
    default:
      RaiseTls("Unsupported post-handshake message", kUnexpectedMessage);
  }
}

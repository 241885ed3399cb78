// The TLS client session: records, alerts, closing, the ServerHello and the TLS 1.3 handshake.
#include "netlib/tls/tls.h"

#include "base/format.h"
#include "netlib/crypto/bytes.h"
#include "netlib/crypto/crypto.h"
#include "netlib/crypto/public_key.h"
#include "netlib/tls/extensions.h"
#include "netlib/tls/handshake12.h"
#include "netlib/tls/host_name.h"
#include "netlib/tls/keys.h"
#include "netlib/tls/messages.h"
#include "netlib/tls/protocol_numbers.h"
#include "netlib/tls/record_layer.h"
#include "netlib/tls/verify.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// SHA-256 of "HelloRetryRequest": the random of a HelloRetryRequest.
const TBytes kHelloRetryRandom = {0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C,
                                  0x02, 0x1E, 0x65, 0xB8, 0x91, 0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB,
                                  0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};

// The number stored in the suite is cast as it stands, so the PrfHash values of the suite table
// must keep matching the numbering of TVantroCryptoHashAlgorithm.
TVantroCryptoHashAlgorithm HashOf(const TVantroTlsSuiteInfo& Suite) {
  return static_cast<TVantroCryptoHashAlgorithm>(Suite.PrfHash);
}

// False both for TLS 1.3 and for tvNone, so a caller that falls back on false treats "not
// negotiated yet" like TLS 1.3.
bool IsLegacyVersion(TVantroTlsVersion V) { return V == tvTls12 || V == tvTls11 || V == tvTls10; }

// The record version of the client's plaintext records before a version is negotiated.
constexpr uint16_t kInitialRecordVersion = pvTls10;
// "TLS 1.3, server CertificateVerify": the content a server signs starts with 64 spaces and this context.
constexpr std::string_view kServerVerifyContext = "TLS 1.3, server CertificateVerify";
// The signed content is this padding, the 33-character context, one zero byte and the transcript
// hash: with a 32-byte hash, 64 + 33 + 1 + 32 = 130 bytes.
constexpr size_t kVerifyPadding = 64;

}  // namespace

// The queues, transcript and key share exist from construction on, so Fail and the destructor use
// them without null tests. The two protections, Tls12_, PeerKey_ and TrustStore_ can be null, and
// the code tests them before use.
TVantroTlsClient::TVantroTlsClient(const std::string& ServerName)
    : ServerName_(ServerName),
      RecordIn_(std::make_unique<TVantroTlsByteQueue>()),
      HandshakeIn_(std::make_unique<TVantroTlsByteQueue>()),
      RecordOut_(std::make_unique<TVantroTlsByteQueue>()),
      PlaintextIn_(std::make_unique<TVantroTlsByteQueue>()),
      Transcript_(std::make_unique<TVantroTlsTranscript>()),
      KeyShare_(std::make_unique<TVantroTlsKeyShare>()) {}

// WipeSecrets covers what must also go on failure; the randoms, session ID, cookie and
// certificates are kept after a failure and are wiped here.
TVantroTlsClient::~TVantroTlsClient() {
  WipeSecrets();
  WipeBytes(ClientRandom_);
  WipeBytes(ServerRandom_);
  WipeBytes(SessionId_);
  KeyShare_->Wipe();
  WipeBytes(RetryCookie_);
  for (TBytes& c : PeerCertificates_) WipeBytes(c);
}

void TVantroTlsClient::SetVerifyChain(bool Verify, std::shared_ptr<const TVantroTlsTrustStore> Store) {
  VerifyChain_ = Verify;
  TrustStore_ = std::move(Store);
}

// Wipes the secrets held as fields. The keys already inside the two record protections are not
// touched, which is why Fail also resets those objects.
void TVantroTlsClient::WipeSecrets() {
  KeyShare_->WipePrivate();
  WipeBytes(ClientHandshakeSecret_);
  WipeBytes(ServerHandshakeSecret_);
  WipeBytes(MasterSecret_);
  WipeBytes(ClientTrafficSecret_);
  WipeBytes(ServerTrafficSecret_);
}

// ---------------------------------------------------------------------------------------------------------
// Public operations

void TVantroTlsClient::StartHandshake() {
  // Errors raised in this method go straight to the caller and do not pass through Fail, so a
  // refused server name leaves State_ at tsIdle.
  if (State_ != tsIdle) RaiseTls("TLS handshake has already been started", adInternalError);
  if (!ServerName_.empty() && !IsIpLiteral(ServerName_))
    ServerNameBytes(AsciiHostName(ServerName_));  // refuse before queuing
  ClientRandom_ = RandomBytes(32);
  // No earlier session stands behind this ID. It gives a TLS 1.3 server something to echo, and
  // DoReadServerHello compares the echo with it.
  SessionId_ = RandomBytes(32);
  // The key pair must exist before the hello is built, because the hello carries its public half.
  // A server that wants another group has to ask for it with a HelloRetryRequest.
  GenerateKeyShare(ngX25519);
  const TBytes hello = BuildClientHello();
  // The transcript takes the same bytes that are sent. Both Finished values and the traffic
  // secrets depend on it, so a hello that was sent but not added would make the handshake fail.
  Transcript_->Add(hello);
  SendHandshake(hello, false);
  State_ = tsHandshaking;
  Step_ = h13ReadServerHello;
}

TVantroTlsFeedResult TVantroTlsClient::Feed(const TBytes& Data, int64_t Offset, int64_t Count) {
  const int64_t len = static_cast<int64_t>(Data.size());
  // Comparing Count with len - Offset avoids the overflow that Offset + Count could have. With 10
  // bytes and Offset 4, a Count of 6 passes and 7 is refused. The error goes to the caller and
  // leaves the session as it was.
  if (Offset < 0 || Count < 0 || Offset > len || Count > len - Offset)
    RaiseTls("TLS input range is out of bounds", adInternalError);
  return Feed(Data.data() + Offset, static_cast<size_t>(Count));
}

// Queues the bytes and handles each record that is now complete. tfNeedMore means that no record
// was completed by this call; the bytes are kept, so the caller passes new data and does not
// repeat the old. Protocol errors end in Fail and tfFailed, while a call before StartHandshake
// throws.
TVantroTlsFeedResult TVantroTlsClient::Feed(const uint8_t* Data, size_t Count) {
  if (State_ == tsFailed) return tfFailed;
  if (State_ == tsIdle) RaiseTls("Start the TLS handshake before input", adInternalError);
  // The whole input is refused before a byte is queued. Subtracting the queued count from the
  // limit gives the room left, which is what Count is measured against.
  if (static_cast<int64_t>(Count) > kTlsMaxPendingInput - RecordIn_->Count()) {
    Fail("TLS input queue is full", adRecordOverflow, true);
    return tfFailed;
  }
  bool processed = false;
  // The first matching handler wins, so the specific types stand before std::exception. A TLS
  // error brings its own alert; a crypto or other failure is reported to the server as an internal
  // error.
  try {
    RecordIn_->Append(Data, Count);
    ProcessRecords(processed);
  } catch (const EVantroTlsError& e) {
    Fail(e.what(), e.Alert, true);
  } catch (const EVantroCryptoError& e) {
    Fail(std::string("TLS crypto failure: ") + e.what(), adInternalError, true);
  } catch (const std::exception& e) {
    Fail(std::string("TLS internal failure: ") + e.what(), adInternalError, true);
  }
  // The state is tested rather than a flag set in the handlers, because a peer alert reaches Fail
  // through HandleAlert without an exception.
  if (State_ == tsFailed) return tfFailed;
  return processed ? tfProcessed : tfNeedMore;
}

int32_t TVantroTlsClient::PendingOutput() const { return RecordOut_->Count(); }

int32_t TVantroTlsClient::TakeOutput(TBytes& Buf, int64_t Offset, int64_t Count) {
  return RecordOut_->Read(Buf, Offset, Count);
}

TBytes TVantroTlsClient::TakeAllOutput() {
  // The buffer has exactly the size of the pending output, so one read empties the queue; with
  // nothing pending the result is empty.
  TBytes out(static_cast<size_t>(RecordOut_->Count()));
  RecordOut_->Read(out.data(), out.size());
  return out;
}

int32_t TVantroTlsClient::PendingPlaintext() const { return PlaintextIn_->Count(); }

int32_t TVantroTlsClient::ReadPlaintext(TBytes& Buf, int64_t Offset, int64_t Count) {
  return PlaintextIn_->Read(Buf, Offset, Count);
}

// Cuts the range into records, seals each under the current write keys and queues it for
// TakeOutput. The result equals Count because the whole range is taken or an exception is thrown;
// a Count of zero queues nothing.
int64_t TVantroTlsClient::WritePlaintext(const TBytes& Data, int64_t Offset, int64_t Count) {
  const int64_t len = static_cast<int64_t>(Data.size());
  if (Offset < 0 || Count < 0 || Offset > len || Count > len - Offset)
    RaiseTls("TLS plaintext range is out of bounds", adInternalError);
  if (State_ != tsEstablished || CloseSent_)
    RaiseTls("TLS application-data writes are closed", adInternalError);
  int64_t pos = Offset;
  const int64_t end = Offset + Count;
  bool first = true;
  while (pos < end) {
    int64_t chunk = std::min<int64_t>(kTlsMaxPlaintext, end - pos);
    // 1/n-1 record splitting: under TLS 1.0 CBC the first record of a write carries one byte, so that the
    // predictable IV never protects a chosen block.
    if (first && Version_ == tvTls10 && Suite_.IsCbc && Count > 1) chunk = 1;
    // Later chunks of the same call use the full limit: a 5-byte write under TLS 1.0 CBC becomes
    // records of 1 and 4 bytes. A 1-byte write needs no split.
    first = false;
    TBytes piece(Data.begin() + pos, Data.begin() + pos + chunk);
    const TBytes record = WriteProtection_->Seal(ctApplicationData, piece);
    // This is a second copy of the caller's plaintext, so it is cleared as soon as the sealed
    // record exists.
    WipeBytes(piece);
    RecordOut_->Append(record);
    pos += chunk;
  }
  return Count;
}

// A second call does nothing. Before the handshake starts, or once the session is closed or
// failed, no alert is queued and the call just marks the closing as done, which also blocks later
// writes.
void TVantroTlsClient::Close() {
  if (CloseSent_) return;
  if (State_ == tsIdle || State_ == tsClosed || State_ == tsFailed) {
    CloseSent_ = true;
    return;
  }
  SendAlert(alWarning, adCloseNotify);
  CloseSent_ = true;
  // When HandleAlert calls this, PeerClosed_ is already set and the session is closed at once.
  // When the client closes first, it stays in tsClosing until the server's close_notify arrives.
  State_ = PeerClosed_ ? tsClosed : tsClosing;
}

TBytes TVantroTlsClient::PeerCertificate(int32_t Index) const {
  if (Index < 0 || Index >= PeerCertificateCount())
    RaiseTls("TLS peer-certificate index is out of bounds", adInternalError);
  return PeerCertificates_[static_cast<size_t>(Index)];
}

// ---------------------------------------------------------------------------------------------------------
// Records

void TVantroTlsClient::ProcessRecords(bool& Processed) {
  // Takes whole records off the queue and leaves a partial one for the next Feed. The state test
  // ends the loop after a peer alert has failed the session.
  while (RecordIn_->Count() >= kTlsRecordHeaderSize && State_ != tsFailed) {
    const uint8_t type = RecordIn_->PeekByte(0);
    const uint16_t version = static_cast<uint16_t>((RecordIn_->PeekByte(1) << 8) | RecordIn_->PeekByte(2));
    // Both header fields are big-endian. Length bytes 01 2C give 300, so with the 5-byte header
    // 305 bytes must be queued before the record is taken.
    const int32_t length = (RecordIn_->PeekByte(3) << 8) | RecordIn_->PeekByte(4);
    // Checked as soon as the header is there, so an oversized record is refused without waiting
    // for its body.
    if (length > kTls12MaxCiphertext) RaiseTls("TLS record is too large", adRecordOverflow);
    if (RecordIn_->Count() < length + kTlsRecordHeaderSize) return;
    TBytes fragment = RecordIn_->Peek(kTlsRecordHeaderSize, length);
    // The record leaves the queue before it is handled; the handler works on its own copy, which
    // stays valid even when Fail clears the queue.
    RecordIn_->Discard(length + kTlsRecordHeaderSize);
    HandleRecord(type, version, fragment);
    WipeBytes(fragment);
    Processed = true;
  }
}

// Removes the protection when read keys are installed, then routes the payload by its real content
// type: to the TLS 1.2 handshake, the alert handler, the handshake queue or the plaintext queue.
void TVantroTlsClient::HandleRecord(uint8_t Type, uint16_t Version, const TBytes& Fragment) {
  if (Version < pvTls10 || Version > pvTls12) RaiseTls("Unsupported TLS record version", adProtocolVersion);
  // A TLS 1.3 server that fails before it uses its handshake keys sends its alert unprotected; it is read as
  // such while the handshake runs (protected records always say application data outside).
  const bool plainAlert =
      ReadProtection_ && Version_ == tvTls13 && Type == ctAlert && State_ == tsHandshaking;
  // Limits unprotected records to the plaintext size. A protected fragment may be longer because
  // it also carries the overhead of the cipher; for it the limit in ProcessRecords applies.
  if ((!ReadProtection_ || plainAlert) && static_cast<int64_t>(Fragment.size()) > kTlsMaxPlaintext)
    RaiseTls("TLS plaintext record is too large", adRecordOverflow);
  // This test comes before Open, so the dropped record is not decrypted and does not advance the
  // read sequence number. tvNone covers a ChangeCipherSpec that arrives before a version is
  // chosen, as it can after a HelloRetryRequest.
  if (Type == ctChangeCipherSpec && State_ == tsHandshaking && Fragment.size() == 1 &&
      Fragment[0] == kChangeCipherSpecValue && (Version_ == tvTls13 || Version_ == tvNone)) {
    if (Version != pvTls12) RaiseTls("Invalid TLS ChangeCipherSpec version", adProtocolVersion);
    return;  // the compatibility ChangeCipherSpec of TLS 1.3
  }
  if (Type == ctChangeCipherSpec && IsLegacyVersion(Version_) && Version != TlsVersionWire(Version_))
    RaiseTls("Invalid TLS ChangeCipherSpec version", adProtocolVersion);
  // Starts as the outer type, which is final for an unprotected record. Open replaces it with the
  // real type, since a protected TLS 1.3 record shows application data outside.
  uint8_t inner = Type;
  TBytes payload;
  if (ReadProtection_ && !plainAlert) {
    ReadProtection_->Open(Type, Version, Fragment, inner, payload);
  } else {
    payload = Fragment;
  }
  switch (inner) {
    case ctChangeCipherSpec:
      // Tls12_ is null under TLS 1.3 and before the ServerHello. A ChangeCipherSpec that was not
      // dropped above has no meaning there.
      if (!Tls12_) RaiseTls("Unexpected TLS ChangeCipherSpec", adUnexpectedMessage);
      Tls12_->HandleChangeCipherSpec(payload);
      break;
    case ctAlert:
      HandleAlert(payload);
      break;
    case ctHandshake:
      // Handshake records are never empty (RFC 5246 6.2.1, RFC 8446 5.1): a server that sends them could
      // keep the client reading for ever without a single message.
      if (payload.empty()) RaiseTls("Empty TLS handshake record", adUnexpectedMessage);
      // Bounds the sum of all queued fragments, so a message that announces a huge length ends
      // here instead of growing the queue record after record.
      if (static_cast<int64_t>(payload.size()) > kTlsMaxPendingHandshake - HandshakeIn_->Count())
        RaiseTls("TLS handshake buffer is too large", adDecodeError);
      HandshakeIn_->Append(payload);
      CutHandshakeMessages();
      break;
    case ctApplicationData:
      if (State_ != tsEstablished) RaiseTls("Application data before TLS handshake", adUnexpectedMessage);
      // The caller must drain ReadPlaintext between calls to Feed. Data beyond the limit is not
      // held back in the record queue; it fails the session.
      if (static_cast<int64_t>(payload.size()) > kTlsMaxPendingPlaintext - PlaintextIn_->Count())
        RaiseTls("TLS application-data queue is full", adInternalError);
      PlaintextIn_->Append(payload);
      break;
    default:
      RaiseTls("Unknown TLS record content type", adUnexpectedMessage);
  }
  WipeBytes(payload);
}

// A close_notify is tested before the level, so it counts with either level byte. Any other alert
// ends the session, even at warning level, and no alert is sent in reply.
void TVantroTlsClient::HandleAlert(const TBytes& Payload) {
  if (Payload.size() != 2) RaiseTls("Malformed TLS alert", adDecodeError);
  if (Payload[1] == adCloseNotify) {
    PeerClosed_ = true;
    // PeerClosed_ is set first so that Close answers with the client's own close_notify and goes
    // directly to tsClosed.
    if (!CloseSent_) Close();
    // Needed when the client had closed first: Close is then skipped and the state is still
    // tsClosing.
    State_ = tsClosed;
    return;
  }
  if (Payload[0] != alWarning && Payload[0] != alFatal) RaiseTls("Malformed TLS alert level", adDecodeError);
  Fail("Peer sent TLS alert " + std::to_string(Payload[1]), Payload[1], false);
}

// Messages do not follow record borders: one may span several records, and one record may hold
// several. The loop takes each complete message and leaves the rest queued.
void TVantroTlsClient::CutHandshakeMessages() {
  while (HandshakeIn_->Count() >= kTlsHandshakeHeaderSize && State_ != tsFailed) {
    // The length is a 24-bit big-endian number after the type byte. Bytes 00 01 02 give 258, so
    // the whole message takes 262 bytes with its header.
    const int32_t length =
        (HandshakeIn_->PeekByte(1) << 16) | (HandshakeIn_->PeekByte(2) << 8) | HandshakeIn_->PeekByte(3);
    if (HandshakeIn_->Count() < length + kTlsHandshakeHeaderSize) return;
    TBytes message = HandshakeIn_->Peek(0, length + kTlsHandshakeHeaderSize);
    // The message must be gone before it is dispatched: HandshakeBytesWaiting then sees just what
    // follows it, and the checks before a key change rely on that.
    HandshakeIn_->Discard(length + kTlsHandshakeHeaderSize);
    DispatchHandshake(message);
    WipeBytes(message);
  }
}

void TVantroTlsClient::DispatchHandshake(const TBytes& Message) {
  // This test must stay first. When an older version is chosen, DoReadServerHello creates Tls12_
  // but leaves Step_ at h13ReadServerHello, so the next test would read the server's Certificate
  // as another ServerHello.
  if (Tls12_) {
    Tls12_->HandleMessage(Message, State_ == tsEstablished);
    return;
  }
  if (Step_ == h13ReadServerHello) {
    DoReadServerHello(Message);
    return;
  }
  if (Version_ != tvTls13) RaiseTls("TLS version is not negotiated", adUnexpectedMessage);
  if (State_ == tsEstablished) {
    DoReadPostHandshake(Message);
    return;
  }
  switch (Step_) {
    case h13ReadEncryptedExtensions:
      DoReadEncryptedExtensions(Message);
      break;
    case h13ReadCertificateRequest:
      DoReadCertificateRequest(Message);
      break;
    case h13ReadCertificate:
      DoReadCertificate(Message);
      break;
    case h13ReadCertificateVerify:
      DoReadCertificateVerify(Message);
      break;
    case h13ReadFinished:
      DoReadFinished(Message);
      break;
    default:
      RaiseTls("Unexpected TLS handshake message", adUnexpectedMessage);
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

// Encrypted is chosen by the caller and not derived from the installed keys, so asking for
// encryption without write keys raises an error rather than sending the message in the clear.
void TVantroTlsClient::SendHandshake(const TBytes& Message, bool Encrypted) {
  if (Encrypted) {
    if (!WriteProtection_) RaiseTls("TLS write keys are not installed", adInternalError);
    RecordOut_->Append(WriteProtection_->Seal(ctHandshake, Message));
  } else {
    // The first ClientHello goes out with record version TLS 1.0; the one that answers a
    // HelloRetryRequest uses TLS 1.2. RetryReceived_ must therefore be set before that second
    // hello is sent.
    QueuePlaintextRecord(ctHandshake, RetryReceived_ ? uint16_t{pvTls12} : kInitialRecordVersion, Message);
  }
}

void TVantroTlsClient::SendAlert(uint8_t Level, uint8_t Description) {
  const TBytes body = {Level, Description};
  if (WriteProtection_) {
    RecordOut_->Append(WriteProtection_->Seal(ctAlert, body));
  } else {
    QueuePlaintextRecord(ctAlert, IsLegacyVersion(Version_) ? TlsVersionWire(Version_) : uint16_t{pvTls12},
                         body);
  }
}

// The first failure wins: later calls change neither LastError_ nor LastAlert_. RecordOut_ is the
// one queue left alone, so the caller can still fetch the final alert with TakeOutput after
// tfFailed.
void TVantroTlsClient::Fail(const std::string& Message, uint8_t Alert, bool SendAlertNow) {
  if (State_ == tsFailed) return;
  LastError_ = Message;
  LastAlert_ = Alert;
  if (SendAlertNow) {
    // The alert is sealed while the write protection still exists. An error here, such as an
    // exhausted sequence, is swallowed so that the cleanup below still runs and the first error
    // stays the reported one.
    try {
      SendAlert(alFatal, Alert);
    } catch (...) {
    }
  }
  State_ = tsFailed;
  Step_ = h13Failed;
  Tls12_.reset();  // zeroes what the TLS 1.2 handshake held
  // With both flags set a later Close returns at once and does not try to send an alert on a
  // failed session.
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
// TVantroTlsHandshakeSession

void TVantroTlsClient::ClearPeerCertificates() {
  for (TBytes& c : PeerCertificates_) WipeBytes(c);
  PeerCertificates_.clear();
  PeerCertificateBytes_ = 0;
  // The key was read from the first certificate in the list, so it must not outlive that list.
  PeerKey_.reset();
}

// Fills PeerCertificates_ from a 24-bit list and reads the key of the first entry. EntryExtensions
// selects the TLS 1.3 layout, where an extension block follows each certificate. The returned
// reference points into PeerKey_ and is valid until ClearPeerCertificates runs again.
const TVantroTlsPeerKey& TVantroTlsClient::ReadCertificateList(TVantroTlsReader& Message,
                                                               bool EntryExtensions) {
  ClearPeerCertificates();
  try {
    const TBytes list = Message.ReadVector24();
    Message.ExpectEnd();
    TVantroTlsReader lr(list);
    while (lr.Remaining() > 0) {
      TBytes cert = lr.ReadVector24();
      if (cert.empty()) RaiseTls("Empty server certificate", adBadCertificate);
      if (EntryExtensions) {
        TVantroTlsExtensionValues ignored;
        ReadExtensionBlock(lr.ReadVector16(), {epCertificateEntry}, /*Unsolicited=*/nullptr, SniSent_,
                           ignored);
      }
      // Count and total size are checked before the entry is stored, so the list never exceeds
      // either limit. An entry that brings the total exactly to the limit is accepted.
      if (PeerCertificates_.size() >= kTlsMaxCertificates)
        RaiseTls("Too many server certificates", adBadCertificate);
      if (PeerCertificateBytes_ + cert.size() > kTlsMaxChainBytes)
        RaiseTls("Server certificate chain is too large", adBadCertificate);
      PeerCertificateBytes_ += cert.size();
      PeerCertificates_.push_back(std::move(cert));
    }
    if (PeerCertificates_.empty()) RaiseTls("Server sent no certificate", adBadCertificate);
    try {
      // Only the first certificate has to yield a key here, because the server proves its identity
      // with that one.
      PeerKey_ = std::make_unique<TVantroTlsPeerKey>(PeerCertificates_[0]);
    } catch (const std::exception& e) {
      RaiseTls(std::string("Invalid server certificate: ") + e.what(), adBadCertificate);
    }
  } catch (const EVantroTlsError& e) {
    // Whatever alert an inner check chose, including one for a malformed list, the server is told
    // bad_certificate; the message text is kept.
    throw EVantroTlsError(e.what(), adBadCertificate);
  }
  return *PeerKey_;
}

// With checking switched off, VerificationResult_ keeps its value and does not become "ok". A
// failure is recorded there and then thrown on, so the handshake ends in Fail.
void TVantroTlsClient::VerifyPeerChain() {
  if (!VerifyChain_) return;
  try {
    // The system store is loaded at the first check that needs it and kept for later ones.
    if (!TrustStore_) TrustStore_ = TVantroTlsTrustStore::System();
    VerifyCertificateChain(PeerCertificates_, ServerName_, *TrustStore_, Now());
    VerificationResult_ = "ok";
  } catch (const EVantroTlsError& e) {
    VerificationResult_ = e.what();
    throw;
  }
}

// Asked before read keys change. Bytes still queued arrived under the old protection and must not
// be taken for messages received under the new one.
bool TVantroTlsClient::HandshakeBytesWaiting() const { return HandshakeIn_->Count() > 0; }

void TVantroTlsClient::QueueRecord(const TBytes& Record) { RecordOut_->Append(Record); }

// Takes effect with the next record opened. A new object counts its records from zero again, so it
// must be installed exactly at the point where the server changes keys.
void TVantroTlsClient::InstallReadProtection(std::unique_ptr<TVantroTlsRecordProtection> Protection) {
  ReadProtection_ = std::move(Protection);
}

void TVantroTlsClient::InstallWriteProtection(std::unique_ptr<TVantroTlsRecordProtection> Protection) {
  WriteProtection_ = std::move(Protection);
}

// Shared by both handshakes. tsEstablished is what lets WritePlaintext and incoming application
// data through, so the application keys must be installed in both directions before this call.
void TVantroTlsClient::CompleteHandshake() {
  Step_ = h13Done;
  HandshakeComplete_ = true;
  State_ = tsEstablished;
}

// ---------------------------------------------------------------------------------------------------------
// ServerHello and HelloRetryRequest

void TVantroTlsClient::DoReadServerHello(const TBytes& Message) {
  // Handles three messages of the same type: a TLS 1.3 ServerHello, a HelloRetryRequest and a
  // ServerHello of an older version. The fields are parsed alike; the extensions and the random
  // then decide the branch.
  if (Message[0] != htServerHello) RaiseTls("Expected TLS ServerHello", adUnexpectedMessage);
  TVantroTlsReader r(Message, 4, static_cast<int64_t>(Message.size()) - 4);
  const uint16_t legacyVersion = r.ReadUInt16();
  if (legacyVersion != pvTls10 && legacyVersion != pvTls11 && legacyVersion != pvTls12)
    RaiseTls("Invalid TLS ServerHello version", adProtocolVersion);
  const TBytes random = r.ReadBytes(32);
  const bool isRetry = random == kHelloRetryRandom;
  const TBytes sessionEcho = r.ReadVector8();
  const uint16_t cipherSuite = r.ReadUInt16();
  if (r.ReadUInt8() != kCompressionNull) RaiseTls("TLS compression is unsupported", adIllegalParameter);
  TBytes extensions;
  // A ServerHello may end after the compression byte. The block is then empty, which leads to one
  // of the older versions.
  if (r.Remaining() > 0) extensions = r.ReadVector16();
  r.ExpectEnd();

  TVantroTlsExtensionValues values;
  // The version is not known yet, so extensions of all ServerHello kinds pass here. The
  // FirstOutside tests further down narrow the set once the version is settled.
  ReadExtensionBlock(extensions, kAnyServerHello, "Unsolicited TLS ServerHello extension", SniSent_, values);

  // TLS 1.3 shows itself in this extension alone, and the old version field must then say TLS 1.2.
  // Without the extension that field is the real version: 0x0302 gives tvTls11.
  if (values.Has(etSupportedVersions)) {
    if (values.SelectedVersion != pvTls13 || legacyVersion != pvTls12)
      RaiseTls("Unsupported selected TLS version", adProtocolVersion);
    Version_ = tvTls13;
  } else if (isRetry) {
    RaiseTls("HelloRetryRequest has no TLS version", adMissingExtension);
  } else {
    Version_ = legacyVersion == pvTls12 ? tvTls12 : legacyVersion == pvTls11 ? tvTls11 : tvTls10;
  }
  if (VerifyChain_ && (Version_ == tvTls11 || Version_ == tvTls10))
    RaiseTls(std::string("The server chose ") + (Version_ == tvTls11 ? "TLS 1.1" : "TLS 1.0") +
                 ", which a verified connection refuses (it needs TLS 1.2 or 1.3)",
             adProtocolVersion);
  // The suite is looked up for the negotiated version, so a suite of another version does not
  // pass. This also fills Suite_, on which HashOf and every key derivation below depend.
  if (!LookupSuite(cipherSuite, Version_, Suite_) || !IsSuiteOffered(cipherSuite, VerifyChain_))
    RaiseTls("Server selected an unoffered cipher", adIllegalParameter);

  if (Version_ == tvTls13) {
    if (!ConstantTimeEqual(sessionEcho, SessionId_))
      RaiseTls("TLS 1.3 session ID was not echoed", adIllegalParameter);
    if (!values.Has(etKeyShare)) RaiseTls("TLS ServerHello has no key share", adMissingExtension);
    if (values.FirstOutside({epServerHello13, epHelloRetryRequest}) >= 0)
      RaiseTls("Invalid TLS 1.3 ServerHello extension", adUnsupportedExtension);
    // A HelloRetryRequest names just the group it wants, while a ServerHello adds the server's
    // public value; hence the two different ends of this parse.
    TVantroTlsReader ks(values.KeyShare);
    const uint16_t group = ks.ReadUInt16();
    if (isRetry) {
      ks.ExpectEnd();
      DoReadHelloRetryRequest(Message, cipherSuite, group, values.Cookie);
      return;
    }
    const TBytes serverShare = ks.ReadVector16();
    ks.ExpectEnd();
    if (values.Has(etCookie)) RaiseTls("Cookie in final TLS ServerHello", adUnsupportedExtension);
    // The first transcript was already condensed with the hash of the suite named in the retry, so
    // another suite now would not fit it.
    if (RetryReceived_ && cipherSuite != RetrySuite_)
      RaiseTls("TLS retry changed cipher suite", adIllegalParameter);
    // Holds the X25519 group of the first hello or the one a retry asked for; the client has no
    // private key for another group.
    if (group != KeyShare_->Group()) RaiseTls("Server selected the wrong key share", adIllegalParameter);
    // The next message must come under the handshake keys, so nothing may follow the ServerHello
    // in the unprotected queue.
    if (HandshakeBytesWaiting()) RaiseTls("Handshake data follows TLS ServerHello", adUnexpectedMessage);
    CipherSuite_ = cipherSuite;
    ServerRandom_ = random;
    // Must come before DeriveHandshakeKeys, which hashes the transcript up to and including this
    // message.
    Transcript_->Add(Message);
    TBytes shared;
    if (group == ngX25519 && serverShare.size() != 32)
      RaiseTls("Invalid X25519 server key share", adIllegalParameter);
    // A bad public value is the server's error. Without this translation Feed would report it as
    // an internal error of the client.
    try {
      shared = KeyShare_->SharedSecret(serverShare);
    } catch (const EVantroCryptoError&) {
      RaiseTls("Invalid TLS server key share", adIllegalParameter);
    }
    DeriveHandshakeKeys(shared);
    WipeBytes(shared);
    KeyShare_->WipePrivate();
    NegotiatedGroup_ = group;
    Step_ = h13ReadEncryptedExtensions;
    return;
  }

  if (sessionEcho.size() > 32) RaiseTls("TLS session ID is too long", adIllegalParameter);
  if (values.FirstOutside({epServerHello}) >= 0)
    RaiseTls("Invalid legacy ServerHello extension", adUnsupportedExtension);
  if (values.Has(etServerName) && !SniSent_)
    RaiseTls("Unsolicited server-name response", adUnsupportedExtension);
  // RFC 8446 section 4.1.3: a server able to speak TLS 1.3 that was pushed down to an older version ends its
  // random with "DOWNGRD" and 01 (TLS 1.2) or 00 (TLS 1.1 and older).
  static const uint8_t kDowngrade[7] = {'D', 'O', 'W', 'N', 'G', 'R', 'D'};
  // Reached just for older versions, since the TLS 1.3 branch has returned. The seven letters fill
  // bytes 24 to 30 of the random and byte 31 gives the kind. Every hello here offers TLS 1.3, so
  // either ending means that the offer was lost on the way.
  if (std::memcmp(random.data() + 24, kDowngrade, 7) == 0 && (random[31] == 0x01 || random[31] == 0x00))
    RaiseTls("TLS downgrade marker received", adIllegalParameter);
  CipherSuite_ = cipherSuite;
  ServerRandom_ = random;
  Transcript_->Add(Message);
  TVantroTls12Hello hello;
  hello.Version = Version_;
  hello.Suite = Suite_;
  hello.ClientRandom = ClientRandom_;
  hello.ServerRandom = ServerRandom_;
  hello.ExtendedMasterSecret = values.Has(etExtendedMasterSecret);
  TVantroTlsHandshakeSession& session = *this;
  // From here on DispatchHandshake gives each handshake message to this object, so Step_ needs no
  // change.
  Tls12_ = std::make_unique<TVantroTls12Handshake>(session, *Transcript_, *KeyShare_, std::move(hello));
}

void TVantroTlsClient::DoReadHelloRetryRequest(const TBytes& Message, uint16_t CipherSuite, uint16_t Group,
                                               const TBytes& Cookie) {
  if (HandshakeBytesWaiting()) RaiseTls("Handshake data follows TLS HelloRetryRequest", adUnexpectedMessage);
  if (RetryReceived_) RaiseTls("Second TLS HelloRetryRequest", adUnexpectedMessage);
  // The group must be one the client can use and must differ from the one already sent, or the
  // second hello would bring the server nothing new.
  if (!IsSupportedGroup(Group) || Group == KeyShare_->Group())
    RaiseTls("Invalid TLS retry key-share group", adIllegalParameter);
  // The first hello is replaced by its hash before the retry message is added; in the other order
  // the retry would be hashed away with it.
  Transcript_->ReplaceWithMessageHash(HashOf(Suite_));
  Transcript_->Add(Message);
  RetryReceived_ = true;
  RetrySuite_ = CipherSuite;
  WipeBytes(RetryCookie_);
  RetryCookie_ = Cookie;
  // The cookie and the new key pair must be in place before the hello is rebuilt. The client
  // random and session ID stay the same, and so does Step_, so the next message is read as the
  // final ServerHello.
  GenerateKeyShare(Group);
  const TBytes hello = BuildClientHello();
  Transcript_->Add(hello);
  SendHandshake(hello, false);
}

// ---------------------------------------------------------------------------------------------------------
// TLS 1.3 key schedule

std::unique_ptr<TVantroTlsRecordProtection> TVantroTlsClient::MakeTls13Protection(const TBytes& Secret) {
  // Key and IV are both expanded from one traffic secret, with lengths taken from the suite. The
  // MAC key stays empty because TLS 1.3 ciphers authenticate by themselves. The secret belongs to
  // the caller and is not wiped here.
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
  // For the next few lines this field holds the handshake secret, from which both handshake
  // traffic secrets come. It is then replaced by the real master secret, which DoReadFinished
  // uses.
  MasterSecret_ = HkdfExtract(hash, derived, SharedSecret);
  const TBytes th = Transcript_->TranscriptHash(hash);
  ClientHandshakeSecret_ = DeriveSecret(hash, MasterSecret_, "c hs traffic", th);
  ServerHandshakeSecret_ = DeriveSecret(hash, MasterSecret_, "s hs traffic", th);
  TBytes derived2 = DeriveSecret(hash, MasterSecret_, "derived", emptyHash);
  TBytes master = HkdfExtract(hash, derived2, zeros);
  WipeBytes(MasterSecret_);
  MasterSecret_ = std::move(master);
  // Both directions change together: from now on the client's handshake messages and alerts are
  // sealed too.
  WriteProtection_ = MakeTls13Protection(ClientHandshakeSecret_);
  ReadProtection_ = MakeTls13Protection(ServerHandshakeSecret_);
  WipeBytes(early);
  WipeBytes(derived);
  WipeBytes(derived2);
}

void TVantroTlsClient::UpdateTrafficSecret(TBytes& Secret,
                                           std::unique_ptr<TVantroTlsRecordProtection>& Protection) {
  const TVantroCryptoHashAlgorithm hash = HashOf(Suite_);
  // The new secret is computed from the old one, so the old one can be wiped only after this step.
  // The protection is replaced as well, which restarts its sequence number at zero.
  TBytes next = HkdfExpandLabel(hash, Secret, "traffic upd", TBytes(), HashSize(hash));
  Protection = MakeTls13Protection(next);
  WipeBytes(Secret);
  Secret = std::move(next);
}

// ---------------------------------------------------------------------------------------------------------
// The server's encrypted flight

void TVantroTlsClient::DoReadEncryptedExtensions(const TBytes& Message) {
  if (Message[0] != htEncryptedExtensions) RaiseTls("Expected TLS EncryptedExtensions", adUnexpectedMessage);
  TVantroTlsReader r(Message, 4, static_cast<int64_t>(Message.size()) - 4);
  const TBytes block = r.ReadVector16();
  r.ExpectEnd();
  TVantroTlsExtensionValues values;
  ReadExtensionBlock(block, {epEncryptedExtensions}, "Unsolicited encrypted extension", SniSent_, values);
  Transcript_->Add(Message);
  Step_ = h13ReadCertificateRequest;
}

void TVantroTlsClient::DoReadCertificateRequest(const TBytes& Message) {
  // The request is optional. When the server sends its Certificate directly, the message is
  // handled as such and CertificateRequested_ stays false.
  if (Message[0] == htCertificate) {
    DoReadCertificate(Message);
    return;
  }
  if (Message[0] != htCertificateRequest) RaiseTls("Expected TLS Certificate", adUnexpectedMessage);
  TVantroTlsReader r(Message, 4, static_cast<int64_t>(Message.size()) - 4);
  if (!r.ReadVector8().empty()) RaiseTls("Invalid handshake certificate context", adIllegalParameter);
  const TBytes block = r.ReadVector16();
  r.ExpectEnd();
  TVantroTlsExtensionValues values;
  ReadExtensionBlock(block, {epCertificateRequest}, /*Unsolicited=*/nullptr, SniSent_, values);
  if (!values.Has(etSignatureAlgorithms))
    RaiseTls("CertificateRequest has no signature algorithms", adMissingExtension);
  Transcript_->Add(Message);
  // Remembered until DoReadFinished, because the client's answer may go out only after the
  // server's Finished has been checked.
  CertificateRequested_ = true;
  Step_ = h13ReadCertificate;
}

void TVantroTlsClient::DoReadCertificate(const TBytes& Message) {
  if (Message[0] != htCertificate) RaiseTls("Expected TLS Certificate", adUnexpectedMessage);
  ClearPeerCertificates();
  TVantroTlsReader r(Message, 4, static_cast<int64_t>(Message.size()) - 4);
  if (!r.ReadVector8().empty()) RaiseTls("Invalid server certificate context", adIllegalParameter);
  ReadCertificateList(r, /*EntryExtensions=*/true);
  // Shows that the chain is acceptable for this server name, not that the server owns the key;
  // DoReadCertificateVerify checks that next.
  VerifyPeerChain();
  Transcript_->Add(Message);
  Step_ = h13ReadCertificateVerify;
}

void TVantroTlsClient::DoReadCertificateVerify(const TBytes& Message) {
  if (Message[0] != htCertificateVerify) RaiseTls("Expected TLS CertificateVerify", adUnexpectedMessage);
  TVantroTlsReader r(Message, 4, static_cast<int64_t>(Message.size()) - 4);
  const uint16_t algorithm = r.ReadUInt16();
  const TBytes signature = r.ReadVector16();
  r.ExpectEnd();
  if (signature.empty()) RaiseTls("Empty TLS CertificateVerify signature", adDecodeError);
  // Taken before this message is added, because the signature covers the handshake up to and
  // including the Certificate.
  const TBytes th = Transcript_->TranscriptHash(HashOf(Suite_));
  // The buffer starts filled with spaces. The context, the zero byte and the hash overwrite
  // everything behind the first 64, so those remain as the padding.
  TBytes content(kVerifyPadding + kServerVerifyContext.size() + 1 + th.size(), 0x20);
  std::copy(kServerVerifyContext.begin(), kServerVerifyContext.end(), content.begin() + kVerifyPadding);
  content[kVerifyPadding + kServerVerifyContext.size()] = 0;
  std::copy(th.begin(), th.end(),
            content.begin() + static_cast<std::ptrdiff_t>(kVerifyPadding + kServerVerifyContext.size() + 1));
  if (!PeerKey_ || !PeerKey_->Verify(algorithm, content, signature, true))
    RaiseTls("TLS CertificateVerify failed", adDecryptError);
  Transcript_->Add(Message);
  Step_ = h13ReadFinished;
}

void TVantroTlsClient::DoReadFinished(const TBytes& Message) {
  if (Message[0] != htFinished) RaiseTls("Expected TLS Finished", adUnexpectedMessage);
  const TVantroCryptoHashAlgorithm hash = HashOf(Suite_);
  const size_t n = static_cast<size_t>(HashSize(hash));
  const TBytes verifyData(Message.begin() + 4, Message.end());
  if (verifyData.size() != n) RaiseTls("Invalid TLS Finished size", adDecodeError);
  // The server switches to its application keys right after Finished, so bytes left over from the
  // handshake keys are refused.
  if (HandshakeBytesWaiting()) RaiseTls("Handshake data follows TLS Finished", adUnexpectedMessage);
  // The hash must not include the Finished message itself, which is why it is added to the
  // transcript after the comparison.
  TBytes expected = FinishedVerifyData(hash, ServerHandshakeSecret_, Transcript_->TranscriptHash(hash));
  const bool ok = ConstantTimeEqual(expected, verifyData);
  WipeBytes(expected);
  if (!ok) RaiseTls("TLS Finished verification failed", adDecryptError);
  Transcript_->Add(Message);

  // The application secrets cover the handshake through the server's Finished. Adding the client's
  // Certificate or Finished first would give other keys than the server's.
  const TBytes th = Transcript_->TranscriptHash(hash);
  ClientTrafficSecret_ = DeriveSecret(hash, MasterSecret_, "c ap traffic", th);
  ServerTrafficSecret_ = DeriveSecret(hash, MasterSecret_, "s ap traffic", th);
  // Only reading changes now. The client's remaining messages must still go out under the
  // handshake keys, so the write side follows after they are queued.
  ReadProtection_ = MakeTls13Protection(ServerTrafficSecret_);

  if (CertificateRequested_) {
    // An empty context and an empty certificate list: the client has no certificate to offer.
    const TBytes certificate = BuildHandshakeMessage(htCertificate, TBytes{0, 0, 0, 0});
    Transcript_->Add(certificate);
    SendHandshake(certificate, true);
  }
  // This hash also covers the empty Certificate if one was sent, so it has to be taken after that
  // message is added.
  TBytes clientVerify = FinishedVerifyData(hash, ClientHandshakeSecret_, Transcript_->TranscriptHash(hash));
  const TBytes finished = BuildHandshakeMessage(htFinished, clientVerify);
  WipeBytes(clientVerify);
  Transcript_->Add(finished);
  SendHandshake(finished, true);
  // Installed after Finished has been sealed and before CompleteHandshake opens WritePlaintext, so
  // application data starts under the application keys.
  WriteProtection_ = MakeTls13Protection(ClientTrafficSecret_);
  WipeBytes(ClientHandshakeSecret_);
  WipeBytes(ServerHandshakeSecret_);
  WipeBytes(MasterSecret_);
  Transcript_->Clear();
  CompleteHandshake();
}

// Messages after the handshake do not enter the transcript, which was cleared when the handshake
// completed.
void TVantroTlsClient::DoReadPostHandshake(const TBytes& Message) {
  TVantroTlsReader r(Message, 4, static_cast<int64_t>(Message.size()) - 4);
  switch (Message[0]) {
    // The ticket is parsed in full although it is not used, so that a malformed one still fails
    // the session.
    case htNewSessionTicket: {
      r.ReadUInt32();   // ticket_lifetime
      r.ReadUInt32();   // ticket_age_add
      r.ReadVector8();  // ticket_nonce
      TBytes ticket = r.ReadVector16();
      if (ticket.empty()) RaiseTls("Empty TLS session ticket", adDecodeError);
      const TBytes extensions = r.ReadVector16();
      r.ExpectEnd();
      TVantroTlsExtensionValues ignored;
      ReadExtensionBlock(extensions, {epNewSessionTicket}, /*Unsolicited=*/nullptr, SniSent_, ignored);
      WipeBytes(ticket);  // no resumption: the ticket is not kept
      break;
    }
    case htKeyUpdate: {
      const uint8_t request = r.ReadUInt8();
      r.ExpectEnd();
      if (request > kKeyUpdateRequested) RaiseTls("Invalid TLS KeyUpdate request", adIllegalParameter);
      // The server's next record is already under its new key, so the read side moves at once,
      // whether or not an answer was requested.
      UpdateTrafficSecret(ServerTrafficSecret_, ReadProtection_);
      ++KeyUpdatesReceived_;
      if (request == kKeyUpdateRequested) {
        // The answer must be sealed with the old write key, since it tells the server that the key
        // changes after it. It asks for no update in return, which keeps the two sides from
        // answering each other endlessly.
        SendHandshake(BuildHandshakeMessage(htKeyUpdate, TBytes{kKeyUpdateNotRequested}), true);
        UpdateTrafficSecret(ClientTrafficSecret_, WriteProtection_);
      }
      break;
    }
    default:
      RaiseTls("Unsupported post-handshake message", adUnexpectedMessage);
  }
}

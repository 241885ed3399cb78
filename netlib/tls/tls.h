// TVantroTlsClient: a TLS 1.3, 1.2, 1.1 and 1.0 client that does no input or output of its own.
//
// The owner feeds it received ciphertext (Feed), sends what it queues (TakeOutput), reads decrypted
// application data (ReadPlaintext) and hands it application data to encrypt (WritePlaintext).
//
// Session states (State()):
//   tsIdle         after construction; StartHandshake -> tsHandshaking
//   tsHandshaking  handshake messages move Step() forward; the end of the handshake -> tsEstablished
//   tsEstablished  application data both ways; TLS 1.3 post-handshake messages
//   tsClosing      Close() queued our close_notify before the peer's arrived
//   tsClosed       the peer's close_notify arrived (ours is queued at the same time)
//   tsFailed       any protocol failure inside Feed; terminal, LastError()/LastAlert() tell why, and the
//                  fatal alert waits in the output
//
// Handshake states (Step()) and the function that handles each message in them. The ServerHello decides the
// version; TLS 1.2 and older go on in TVantroTls12Handshake (handshake12.h, states 7 to 12), which reaches
// this class only through the TVantroTlsHandshakeSession interface.
//   h13ReadServerHello              1  DoReadServerHello: a HelloRetryRequest stays at 1 (one is allowed),
//                                      TLS 1.3 -> 2, older versions -> TVantroTls12Handshake at 7
//   h13ReadEncryptedExtensions      2  DoReadEncryptedExtensions -> 3
//   h13ReadCertificateRequest       3  DoReadCertificateRequest -> 4; a Certificate here goes on to
//                                      DoReadCertificate
//   h13ReadCertificate              4  DoReadCertificate -> 5
//   h13ReadCertificateVerify        5  DoReadCertificateVerify -> 6
//   h13ReadFinished                 6  DoReadFinished (queues the client's Finished) -> 12, tsEstablished
//   h13Done                        12  DoReadPostHandshake (NewSessionTicket, KeyUpdate)
//   h13Failed                       0  after any failure
// A message of another type than the state expects raises "Expected TLS ..." (alert 10).
//
// Misuse (ranges, wrong state) raises EVantroTlsError to the caller and changes nothing; protocol errors
// only ever move the session to tsFailed. Every key, secret and random value is zeroed before release.
#pragma once

#include "base/bytes.h"
#include "netlib/tls/handshake12.h"
#include "netlib/tls/types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TVantroTlsKeyShare;
class TVantroTlsTranscript;
class TVantroTlsRecordProtection;
class TVantroTlsPeerKey;
class TVantroTlsTrustStore;

using TVantroTlsState = uint8_t;
constexpr TVantroTlsState tsIdle = 0, tsHandshaking = 1, tsEstablished = 2, tsClosing = 3, tsClosed = 4,
                          tsFailed = 5;
// Feed's answer: at least one whole record was processed, more input is needed, or the session failed.
using TVantroTlsFeedResult = uint8_t;
constexpr TVantroTlsFeedResult tfProcessed = 0, tfNeedMore = 1, tfFailed = 2;

// The TLS 1.3 handshake states (Step()); the TLS 1.2 ones are TVantroTls12State.
enum TVantroTls13State : uint8_t {
  h13Failed = 0,
  h13ReadServerHello = 1,
  h13ReadEncryptedExtensions = 2,
  h13ReadCertificateRequest = 3,
  h13ReadCertificate = 4,
  h13ReadCertificateVerify = 5,
  h13ReadFinished = 6,
  h13Done = 12,
};

// Looks up a cipher suite under a version; false for the signalling value, unknown codes and versions the
// suite does not allow (Info then holds only Suite and Version).
bool LookupSuite(uint16_t Suite, TVantroTlsVersion Version, TVantroTlsSuiteInfo& Info);
bool IsSuiteAllowed(uint16_t Suite, TVantroTlsVersion Version);
// Whether the ClientHello offers the suite: every suite of the table, or on a verified connection the modern
// ones (TLS 1.3, and TLS 1.2 with ECDHE or DHE and an AEAD cipher).
bool IsSuiteOffered(uint16_t Suite, bool Verified);
bool IsSupportedGroup(uint16_t Group);
// A name with ':' anywhere, or a dotted-quad IPv4 address.
bool IsIpLiteral(const std::string& Name);
bool IsIPv4Literal(const std::string& Name);
// The server name as sent in server_name (alert 80 errors for an empty, over-long or non-ASCII name).
TBytes ServerNameBytes(const std::string& Name);

class TVantroTlsClient : private TVantroTlsHandshakeSession {
 public:
  // ServerName: a DNS name, an IP literal or empty. An internationalized name ("bücher.example") is sent in
  // server_name and matched against the certificate in its ASCII form (AsciiHostName); StartHandshake
  // refuses one that has none.
  explicit TVantroTlsClient(const std::string& ServerName);
  ~TVantroTlsClient();
  TVantroTlsClient(const TVantroTlsClient&) = delete;
  TVantroTlsClient& operator=(const TVantroTlsClient&) = delete;

  // Certificate-chain verification: the server's chain must lead to an anchor of Store, each certificate
  // valid now, each issuer a CA allowed to sign, and the leaf must carry ServerName (DNS or IP). A failure
  // ends the handshake with a bad_certificate alert and a text that names the failed check. Every owner
  // whose connection carries a secret or trusts an answer (e-mail, the mail relay, the update check) turns it
  // on; availability probes, which report what they see, leave it off (the default). A null Store means the
  // system store (SSL_CERT_FILE / SSL_CERT_DIR, else /etc/ssl/certs). Set before StartHandshake, verification
  // also makes the ClientHello offer only TLS 1.3 and 1.2 and their modern suites (IsSuiteOffered), and a
  // server that chooses TLS 1.1 or 1.0 is refused (protocol_version).
  void SetVerifyChain(bool Verify, std::shared_ptr<const TVantroTlsTrustStore> Store = nullptr);
  bool VerifyChain() const { return VerifyChain_; }
  // The outcome of the chain verification: "" before it ran, "ok", or the failure text.
  const std::string& VerificationResult() const { return VerificationResult_; }

  void StartHandshake();
  TVantroTlsFeedResult Feed(const TBytes& Data, int64_t Offset, int64_t Count);
  TVantroTlsFeedResult Feed(const uint8_t* Data, size_t Count);
  int32_t PendingOutput() const;
  int32_t TakeOutput(TBytes& Buf, int64_t Offset, int64_t Count);
  TBytes TakeAllOutput();
  int32_t PendingPlaintext() const;
  int32_t ReadPlaintext(TBytes& Buf, int64_t Offset, int64_t Count);
  int64_t WritePlaintext(const TBytes& Data, int64_t Offset, int64_t Count);
  void Close();
  bool IsHandshaking() const { return State_ == tsHandshaking; }
  int32_t PeerCertificateCount() const { return static_cast<int32_t>(PeerCertificates_.size()); }
  TBytes PeerCertificate(int32_t Index) const;

  const std::string& ServerName() const { return ServerName_; }
  TVantroTlsState State() const { return State_; }
  uint8_t Step() const { return Tls12_ ? static_cast<uint8_t>(Tls12_->State()) : Step_; }
  TVantroTlsVersion Version() const { return Version_; }
  uint16_t CipherSuite() const { return CipherSuite_; }
  const TVantroTlsSuiteInfo& Suite() const { return Suite_; }
  // The client's current key pair's group (the offered share until the server chose another).
  uint16_t KeyShareGroup() const;
  // The group the key exchange agreed on (the TLS 1.3 key share, the TLS 1.2 ECDHE group); 0 while none was,
  // and for finite-field DHE and RSA key transport.
  uint16_t NegotiatedGroup() const { return NegotiatedGroup_; }
  bool RetryReceived() const { return RetryReceived_; }
  bool SniSent() const { return SniSent_; }
  bool CertificateRequested() const { return CertificateRequested_; }
  bool PeerClosed() const { return PeerClosed_; }
  bool CloseSent() const { return CloseSent_; }
  bool HandshakeComplete() const { return HandshakeComplete_; }
  const std::string& LastError() const { return LastError_; }
  // KeyUpdate messages received from the server since the handshake.
  int32_t KeyUpdatesReceived() const { return KeyUpdatesReceived_; }
  uint8_t LastAlert() const { return LastAlert_; }

  // Building blocks, public for tests.
  void GenerateKeyShare(uint16_t Group);
  TBytes BuildClientHello();
  const TBytes& KeySharePublic() const;

 private:
  std::string ServerName_;
  TVantroTlsState State_ = tsIdle;
  uint8_t Step_ = h13Failed;  // a TVantroTls13State; Tls12_ keeps its own
  TVantroTlsVersion Version_ = tvNone;
  uint16_t CipherSuite_ = 0;
  TVantroTlsSuiteInfo Suite_;
  uint16_t RetrySuite_ = 0;
  bool RetryReceived_ = false, SniSent_ = false, CertificateRequested_ = false, PeerClosed_ = false,
       CloseSent_ = false, HandshakeComplete_ = false;
  std::string LastError_;
  uint8_t LastAlert_ = 0;
  int32_t KeyUpdatesReceived_ = 0;
  uint16_t NegotiatedGroup_ = 0;
  std::unique_ptr<TVantroTlsByteQueue> RecordIn_, HandshakeIn_, RecordOut_, PlaintextIn_;
  std::unique_ptr<TVantroTlsTranscript> Transcript_;
  std::unique_ptr<TVantroTlsRecordProtection> ReadProtection_, WriteProtection_;
  TBytes ClientRandom_, ServerRandom_, SessionId_;
  std::unique_ptr<TVantroTlsKeyShare> KeyShare_;
  TBytes RetryCookie_;
  TBytes ClientHandshakeSecret_, ServerHandshakeSecret_, MasterSecret_, ClientTrafficSecret_,
      ServerTrafficSecret_;
  std::vector<TBytes> PeerCertificates_;
  size_t PeerCertificateBytes_ = 0;
  std::unique_ptr<TVantroTlsPeerKey> PeerKey_;
  std::unique_ptr<TVantroTls12Handshake> Tls12_;  // after a ServerHello for TLS 1.2 or older
  bool VerifyChain_ = false;
  std::shared_ptr<const TVantroTlsTrustStore> TrustStore_;
  std::string VerificationResult_;

  void ProcessRecords(bool& Processed);
  void HandleRecord(uint8_t Type, uint16_t Version, const TBytes& Fragment);
  void HandleAlert(const TBytes& Payload);
  void CutHandshakeMessages();
  void DispatchHandshake(const TBytes& Message);

  // The TLS 1.3 handshake, one function per state (header comment).
  void DoReadServerHello(const TBytes& Message);
  void DoReadHelloRetryRequest(const TBytes& Message, uint16_t CipherSuite, uint16_t Group,
                               const TBytes& Cookie);
  void DoReadEncryptedExtensions(const TBytes& Message);
  void DoReadCertificateRequest(const TBytes& Message);
  void DoReadCertificate(const TBytes& Message);
  void DoReadCertificateVerify(const TBytes& Message);
  void DoReadFinished(const TBytes& Message);
  void DoReadPostHandshake(const TBytes& Message);

  void DeriveHandshakeKeys(const TBytes& SharedSecret);
  void UpdateTrafficSecret(TBytes& Secret, std::unique_ptr<TVantroTlsRecordProtection>& Protection);
  std::unique_ptr<TVantroTlsRecordProtection> MakeTls13Protection(const TBytes& Secret);
  void ClearPeerCertificates();
  void SendHandshake(const TBytes& Message, bool Encrypted);
  void QueuePlaintextRecord(uint8_t ContentType, uint16_t Version, const TBytes& Fragment);
  void Fail(const std::string& Message, uint8_t Alert, bool SendAlert);
  void WipeSecrets();

  // TVantroTlsHandshakeSession, for the TLS 1.2 handshake (and DoReadCertificate).
  const TVantroTlsPeerKey& ReadCertificateList(TVantroTlsReader& Message, bool EntryExtensions) override;
  void VerifyPeerChain() override;
  bool HandshakeBytesWaiting() const override;
  void NoteCertificateRequest() override { CertificateRequested_ = true; }
  void NoteKeyExchangeGroup(uint16_t Group) override { NegotiatedGroup_ = Group; }
  void QueueRecord(const TBytes& Record) override;
  void SendAlert(uint8_t Level, uint8_t Description) override;
  void InstallReadProtection(std::unique_ptr<TVantroTlsRecordProtection> Protection) override;
  void InstallWriteProtection(std::unique_ptr<TVantroTlsRecordProtection> Protection) override;
  void CompleteHandshake() override;
};

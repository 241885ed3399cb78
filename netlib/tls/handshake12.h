// The TLS 1.2, 1.1 and 1.0 handshake of TVantroTlsClient, after a ServerHello that chose one of these
// versions.
//
// The client runs: the server's Certificate, ServerKeyExchange (ECDHE on x25519, secp256r1 or secp384r1, or
// finite-field DHE, signed by the certificate's key), an optional CertificateRequest (answered with an empty
// Certificate), ServerHelloDone; the client's flight (ClientKeyExchange for ECDHE, DHE or RSA key transport,
// ChangeCipherSpec, Finished); the server's ChangeCipherSpec and Finished. Extended master secret is used
// when the server echoes it. No resumption, no session tickets; a HelloRequest after the handshake is
// answered with a no_renegotiation warning.
//
// States (State(), the client's Step() while this handshake runs) and the function that handles each:
//   h12ReadCertificate        7  DoReadCertificate          -> 8, or 9 for RSA key transport
//   h12ReadServerKeyExchange  8  DoReadServerKeyExchange    -> 9
//   h12ReadServerHelloDone    9  DoReadServerHelloDone      -> 10 after sending the client's flight
//                                (a CertificateRequest here: DoReadCertificateRequest, state stays 9)
//   h12ReadChangeCipherSpec  10  DoReadChangeCipherSpec     -> 11 (a record, not a handshake message)
//   h12ReadFinished          11  DoReadFinished             -> 12, the session is established
//   h12Done                  12  DoReadHelloRequest         (answers a HelloRequest, refuses the rest)
// A message of another type than the state expects raises "Expected TLS ..." (alert 10). Every failure
// raises; the client then ends the session and destroys this object, which zeroes every value it held.
//
// The handshake reaches its session only through TVantroTlsHandshakeSession, below.
#pragma once

#include "base/bytes.h"
#include "netlib/tls/types.h"

#include <cstdint>
#include <memory>

class TVantroTlsKeyShare;
class TVantroTlsPeerKey;
class TVantroTlsReader;
class TVantroTlsRecordProtection;
class TVantroTlsTranscript;

enum TVantroTls12State : uint8_t {
  h12ReadCertificate = 7,
  h12ReadServerKeyExchange = 8,
  h12ReadServerHelloDone = 9,
  h12ReadChangeCipherSpec = 10,
  h12ReadFinished = 11,
  h12Done = 12,
};

// What a handshake may do to its session; the TLS client implements it. Records, received alerts, closing
// and failure stay with the client.
class TVantroTlsHandshakeSession {
 public:
  // Reads the certificate_list at Message's position (a vector24 with nothing after it; TLS 1.3 entries
  // carry an extension block) into the session's peer certificates and returns the first one's key. Every
  // failure carries alert 42 (bad_certificate).
  virtual const TVantroTlsPeerKey& ReadCertificateList(TVantroTlsReader& Message, bool EntryExtensions) = 0;
  // Verifies the peer's chain when the owner asked for it (alert 42 and the reason otherwise).
  virtual void VerifyPeerChain() = 0;
  // True when handshake bytes wait behind the message being handled.
  virtual bool HandshakeBytesWaiting() const = 0;
  virtual void NoteCertificateRequest() = 0;
  // The ECDHE group the ServerKeyExchange settled on.
  virtual void NoteKeyExchangeGroup(uint16_t Group) = 0;
  virtual void QueueRecord(const TBytes& Record) = 0;
  virtual void SendAlert(uint8_t Level, uint8_t Description) = 0;
  virtual void InstallReadProtection(std::unique_ptr<TVantroTlsRecordProtection> Protection) = 0;
  virtual void InstallWriteProtection(std::unique_ptr<TVantroTlsRecordProtection> Protection) = 0;
  // The server's Finished checked: the session is established.
  virtual void CompleteHandshake() = 0;

 protected:
  virtual ~TVantroTlsHandshakeSession() = default;
};

// What the ServerHello settled, handed to the handshake when it starts.
struct TVantroTls12Hello {
  TVantroTlsVersion Version = tvNone;
  TVantroTlsSuiteInfo Suite;
  TBytes ClientRandom, ServerRandom;
  bool ExtendedMasterSecret = false;
};

class TVantroTls12Handshake {
 public:
  // Transcript and KeyShare belong to the session and outlive this object.
  TVantroTls12Handshake(TVantroTlsHandshakeSession& Session, TVantroTlsTranscript& Transcript,
                        TVantroTlsKeyShare& KeyShare, TVantroTls12Hello Hello);
  ~TVantroTls12Handshake();
  TVantroTls12Handshake(const TVantroTls12Handshake&) = delete;
  TVantroTls12Handshake& operator=(const TVantroTls12Handshake&) = delete;

  TVantroTls12State State() const { return State_; }
  // One whole handshake message (header and body) during the handshake, or after it (Established).
  void HandleMessage(const TBytes& Message, bool Established);
  // The payload of a ChangeCipherSpec record.
  void HandleChangeCipherSpec(const TBytes& Payload);

 private:
  TVantroTlsHandshakeSession& Session_;
  TVantroTlsTranscript& Transcript_;
  TVantroTlsKeyShare& KeyShare_;
  TVantroTls12Hello Hello_;
  TVantroTls12State State_ = h12ReadCertificate;
  const TVantroTlsPeerKey* PeerKey_ = nullptr;  // the session's, from the Certificate on
  bool CertificateRequested_ = false;
  TBytes ServerShare_;  // the server's ECDHE point or DHE public value (without leading zeros)
  TBytes DhPrime_, DhGenerator_;
  TBytes MasterSecret_;
  TBytes ServerWriteKey_, ServerWriteIv_, ServerMacKey_;  // kept from the key block until ChangeCipherSpec

  void DoReadCertificate(const TBytes& Message);
  void DoReadServerKeyExchange(const TBytes& Message);
  void DoReadServerHelloDone(const TBytes& Message);
  void DoReadCertificateRequest(const TBytes& Message);
  void DoReadChangeCipherSpec(const TBytes& Payload);
  void DoReadFinished(const TBytes& Message);
  void DoReadHelloRequest(const TBytes& Message);
  void SendClientFlight();
  // The ClientKeyExchange body for the suite's key exchange; Premaster receives the premaster secret.
  TBytes KeyExchange(TBytes& Premaster);
  void Wipe();
};

// The TLS 1.2, 1.1 and 1.0 handshake of TVantroTlsClient.
//
// After a ServerHello that chose one of these versions the client runs: server Certificate, ServerKeyExchange
// (ECDHE on x25519, secp256r1 or secp384r1, or finite-field DHE, signed by the certificate's key), an
// optional CertificateRequest (answered with an empty Certificate), ServerHelloDone; the client's flight
// (ClientKeyExchange for ECDHE, DHE or RSA key transport, ChangeCipherSpec, Finished); the server's
// ChangeCipherSpec and Finished. Extended master secret is used when the server echoes it. No resumption, no
// session tickets; a HelloRequest after the handshake is answered with a no_renegotiation warning.
//
// Steps (TVantroTlsClient::Step()): 7 Certificate -> 8 ServerKeyExchange (skipped for RSA key transport) ->
// 9 CertificateRequest / ServerHelloDone -> 10 our flight sent, waiting for the server's ChangeCipherSpec ->
// 11 waiting for its Finished -> 12 done (state established).
#pragma once

#include "base/bytes.h"
#include "netlib/crypto/bytes.h"

class TVantroTlsClient;

// Handshake values of one session that only this handshake uses; zeroed when replaced and when the session
// goes away.
struct TVantroTlsLegacyState {
  TBytes ServerShare;  // the server's ECDHE point or DHE public value (without leading zeros)
  TBytes DhPrime;
  TBytes DhGenerator;
  TBytes ServerWriteKey;  // kept from the key block until the server's ChangeCipherSpec
  TBytes ServerWriteIv;
  TBytes ServerMacKey;

  void Wipe() {
    WipeBytes(ServerShare);
    WipeBytes(DhPrime);
    WipeBytes(DhGenerator);
    WipeBytes(ServerWriteKey);
    WipeBytes(ServerWriteIv);
    WipeBytes(ServerMacKey);
  }
  ~TVantroTlsLegacyState() { Wipe(); }
};

// A handshake message, and the server's ChangeCipherSpec payload, after a ServerHello that chose one of these
// versions. A failure raises and leaves State wiped.
void LegacyHandshake(TVantroTlsClient& Client, TVantroTlsLegacyState& State, const TBytes& Message);
void LegacyChangeCipherSpec(TVantroTlsClient& Client, TVantroTlsLegacyState& State, const TBytes& Payload);

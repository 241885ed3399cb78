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

class TVantroTlsClient;

// Hooks the handshake into the client; every client gets it when it is created.
void InstallLegacyHandshake(TVantroTlsClient& Client);

// Helpers for TLS tests: a blocking loop that drives a TVantroTlsClient over a loopback TCP connection and a
// canned one-connection server (the test CA and s_server peers are in tests/support/test_certs.h).
#pragma once

#include "base/bytes.h"
#include "tests/support/display.h"
#include "tests/support/test_certs.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TVantroTlsClient;
class TVantroTlsTrustStore;
class TTempDir;

// The DER of the first PEM block of a text (empty when there is none).
TBytes PemDer(std::string_view Text);
// The same of a file.
TBytes PemFileDer(const std::string& Path);

// A TCP connection to 127.0.0.1:Port (or [::1] when Host is "::1") driving Client. Each call returns false
// when the connection or the session failed or the time ran out.
class TTlsTestConnection {
 public:
  TTlsTestConnection(TVantroTlsClient& Client, const std::string& Host, uint16_t Port);
  ~TTlsTestConnection();
  TTlsTestConnection(const TTlsTestConnection&) = delete;
  TTlsTestConnection& operator=(const TTlsTestConnection&) = delete;

  bool Connected() const { return Fd_ >= 0; }
  // Starts the handshake and pumps until the session is established or failed.
  bool Handshake(int TimeoutMs = kWaitMs);
  // Sends all pending output.
  bool Flush();
  // Sends bytes as they are.
  bool SendRaw(const TBytes& Bytes);
  // Pumps input until Predicate holds, the peer closes, the session fails or the time runs out.
  bool PumpUntil(const std::function<bool()>& Predicate, int TimeoutMs = kWaitMs);
  // Writes Text as application data and flushes it.
  bool Send(const std::string& Text);
  // Reads application data until the peer closes the connection (or Marker appears); returns what came.
  std::string ReceiveAll(const std::string& Marker = "", int TimeoutMs = kWaitMs);
  bool PeerClosedSocket() const { return Eof_; }

 private:
  TVantroTlsClient& Client_;
  int Fd_ = -1;
  bool Eof_ = false;
  bool PumpOnce(int TimeoutMs);
};

// A verified handshake with a server at 127.0.0.1:Port for Host against Store: "ok", the verification failure
// (followed by " (alert N)" when the client's alert was not bad_certificate), "handshake failed: " and the
// error when the handshake failed for another reason, or "no connection".
std::string VerifiedHandshake(const std::string& Host, uint16_t Port,
                              std::shared_ptr<const TVantroTlsTrustStore> Store);

// A one-connection TCP server on 127.0.0.1 that reads the client's first record, answers with the bytes
// Reply makes from it, reads what the client sends back until it closes or a short time passes, and closes.
class TCannedTlsServer {
 public:
  explicit TCannedTlsServer(std::function<TBytes(const TBytes& ClientHello)> Reply);
  ~TCannedTlsServer();
  TCannedTlsServer(const TCannedTlsServer&) = delete;
  TCannedTlsServer& operator=(const TCannedTlsServer&) = delete;
  uint16_t Port() const { return Port_; }
  // Waits for the exchange to end and returns what the client sent after the reply.
  TBytes ClientAnswer();

 private:
  struct TState;
  std::unique_ptr<TState> State_;
  uint16_t Port_ = 0;
};

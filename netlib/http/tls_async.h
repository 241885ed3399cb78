// HTTPS on the asynchronous engine: the asynchronous HTTP client whose requests run TLS for https URLs.
//
// A TVantroHttpsAsyncRequest accepts http and https URLs. For https it runs a TLS client over its TCP handle
// inside the connecting phase: ciphertext received from the socket is fed to the TLS client, what the client
// produces is sent, the HTTP request is written into the session once the handshake is done, and the
// decrypted bytes go to the response parser as for plain HTTP. A handshake that does not finish in time
// counts as an unanswered address and the next address is tried. Every TLS failure ends the request with a
// text that begins with "TLS: ". The server's certificate is not verified: probes check reachability and
// content, not identity, and send no secret.
//
// Phases as for plain HTTP: connecting (TCP connect and handshake) -> receiving (request written, response
// read) -> completed or failed. Each connection attempt that reaches the exchange gets a new TLS client.
#pragma once

#include "base/bytes.h"
#include "netlib/http/async.h"

#include <memory>
#include <string>

class TVantroHttpsAsync;
class TVantroTlsClient;

class TVantroHttpsAsyncRequest : public TVantroHttpAsyncRequest {
 public:
  explicit TVantroHttpsAsyncRequest(TVantroHttpsAsync* Owner);
  ~TVantroHttpsAsyncRequest() override;

  // The TLS server name of this request: the manager's ServerName when set, else the URL's host.
  const std::string& ServerName() const { return ServerName_; }
  bool UseTls() const { return UseTls_; }
  // The session of the current connection, or null (plain http, or before the connection is up).
  TVantroTlsClient* Tls() const { return Tls_.get(); }

 protected:
  friend class TVantroHttpsAsync;
  void Complete() override;
  // "http" and "https", ignoring ASCII case.
  bool SupportsScheme(const std::string& Scheme) override;
  void StartExchange() override;
  void ReadAvailable(TVantroAsyncHandle* Sender) override;
  bool EndAnnounced() const override;

 private:
  void FlushTls();
  void DrainPlaintext();
  void SendRequestOverTls();

  TVantroHttpsAsync* HttpsOwner_;
  std::unique_ptr<TVantroTlsClient> Tls_;
  bool UseTls_ = false;
  std::string ServerName_;
};

class TVantroHttpsAsync : public TVantroHttpAsync {
 public:
  explicit TVantroHttpsAsync(TVantroAsyncEngine* Engine);

  // The TLS server name for requests created afterwards (sent as server_name unless it is an IP literal);
  // empty means each URL's host.
  std::string ServerName;

  // Buffers shared by all requests; each is used inside one engine callback at a time.
  TBytes& TlsInBuffer() { return TlsInBuffer_; }
  TBytes& TlsOutBuffer() { return TlsOutBuffer_; }

 protected:
  std::unique_ptr<TVantroHttpAsyncRequest> CreateRequest() override;

 private:
  TBytes TlsInBuffer_;
  TBytes TlsOutBuffer_;
};

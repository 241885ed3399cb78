// The blocking HTTPS client: the blocking HTTP client whose connections for https URLs run TLS.
//
// The server's certificate chain is verified against the trust store (the system's unless one is given)
// and must name the URL's host, unless VerifyPeer is turned off (availability checks that send no secret).
// The TLS handshake runs with the first write of the request.
#pragma once

#include "netlib/http/sync.h"

#include <memory>
#include <string>

class TVantroTcpSocket;
class TVantroTlsTrustStore;

class TVantroHttpsClient : public TVantroHttpClient {
 public:
  bool VerifyPeer = true;
  // Trust anchors for VerifyPeer; null means the system store.
  std::shared_ptr<const TVantroTlsTrustStore> TrustStore;

 protected:
  // "https": a connected socket wrapped in TLS with the URL's host as the server name; any other scheme goes
  // to the plain client.
  std::unique_ptr<TVantroStreamTransport> CreateTransport(const TVantroUrl& Url) override;
  // Socket (connected to the host or, through a tunnel, to a proxy) wrapped in TLS for Host, verified as
  // VerifyPeer and TrustStore say; a failure that is no EVantroException raises one with "TLS: " in front.
  std::unique_ptr<TVantroStreamTransport> WrapInTls(std::unique_ptr<TVantroTcpSocket> Socket,
                                                    const std::string& Host);
};

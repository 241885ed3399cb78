// The blocking HTTPS client.
#include "netlib/http/tls.h"

#include "base/strings.h"
#include "netlib/http/protocol.h"
#include "netlib/net/sync.h"
#include "netlib/net/sys_types.h"
#include "netlib/tls/tls.h"
#include "netlib/tls/transport_sync.h"
#include "netlib/tls/verify.h"

// Opens the blocking client's connections for https by wrapping the base class's connected socket
// in a TLS transport; other schemes go to the base, which raises for anything but http.
std::unique_ptr<TVantroStreamTransport> TVantroHttpsClient::CreateTransport(const TVantroUrl& Url) {
  if (!SameText(Url.Scheme, "https")) return TVantroHttpClient::CreateTransport(Url);
  // The host goes in without its zone: "fe80::1%eth0" is connected to, but TLS gets "fe80::1".
  return WrapInTls(ConnectSocket(Url), Url.Host);
}

std::unique_ptr<TVantroStreamTransport> TVantroHttpsClient::WrapInTls(
    std::unique_ptr<TVantroTcpSocket> Socket, const std::string& Host) {
  try {
    auto transport = std::make_unique<TVantroTlsTransport>(std::move(Socket), Host);
    transport->Tls().SetVerifyChain(VerifyPeer, TrustStore);
    return transport;
  } catch (const EVantroException&) {
    // Passed on unchanged, so Request can still read its ErrorCode().
    throw;
  } catch (const std::exception& e) {
    // Request catches only EVantroException, so other standard exceptions are converted to end up
    // in LastError.
    throw EVantroException(std::string("TLS: ") + e.what());
  }
}

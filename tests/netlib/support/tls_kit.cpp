// Test CA, server certificates and s_server peers for the TLS tests.
#include "tests/netlib/support/tls_kit.h"

#include "netlib/tls/verify.h"
#include "tests/support/temp_dir.h"

#include <memory>
#include <mutex>

namespace {

// Makes one set of test certificates per process with the openssl program and starts TLS servers
// from it. The first TTlsKit::Get() does the work and leaves either a kit or a reason in
// KitError(). Why() and StartSServer pass that reason on, so it means something only after Get()
// has run.
std::string& KitError() {
  static std::string error;
  return error;
}

}  // namespace

TTlsKit* TTlsKit::Get() {
  static std::once_flag once;
  static TTlsKit* kit = nullptr;
  static std::unique_ptr<TTempDir> dir;  // removed when the process ends
  // A failure is final too: later calls return null at once without trying openssl again.
  std::call_once(once, [] {
    if (SystemTool("openssl").empty()) {
      KitError() = "openssl is not installed";
      return;
    }
    dir = std::make_unique<TTempDir>("pulsarin-tlskit");
    const std::string d = dir->Path();
    // The last entry is the prefix "IP:" followed by the address "::1".
    const std::string san = "DNS:localhost,IP:127.0.0.1,IP:::1";
    // The CA comes first because it signs the others; after one failed step the && chain skips the
    // rest.
    bool ok = MakeTestCa(d, "ca", {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"});
    ok = ok && MakeServerCertificate(d, "rsa", "ca", {"-newkey", "rsa:2048"}, san);
    ok = ok && MakeServerCertificate(d, "p256", "ca",
                                     {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"}, san);
    ok = ok && MakeServerCertificate(d, "rsa1024", "ca", {"-newkey", "rsa:1024"}, san);
    // RFC 7919 ffdhe2048, as openssl knows it by name.
    ok = ok && RunOpenSsl({"genpkey", "-genparam", "-algorithm", "DH", "-pkeyopt", "group:ffdhe2048", "-out",
                           d + "/ffdhe2048.pem"});
    if (!ok) {
      KitError() = "making the test certificates with openssl failed";
      return;
    }
    // Reached only when every step succeeded, so a non-null kit has all its files.
    kit = new TTlsKit();
    kit->Dir_ = d;
  });
  return kit;
}

const std::string& TTlsKit::Why() { return KitError(); }

std::shared_ptr<const TVantroTlsTrustStore> TTlsKit::Store() const {
  return TVantroTlsTrustStore::FromPem(ReadFileText(Cert("ca")));
}

TSServer StartSServer(const std::string& Cert, const std::vector<std::string>& Extra, bool KeepStdin,
                      const std::map<std::string, std::string>& Env, const std::string& Host, int Accepts) {
  TTlsKit* kit = TTlsKit::Get();
  if (kit == nullptr) {
    TSServer server;
    server.Error = TTlsKit::Why();
    return server;
  }
  return StartSServerWith(kit->Cert(Cert), kit->Key(Cert), Extra, KeepStdin, Env, Host, Accepts);
}

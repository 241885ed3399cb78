// A test CA with RSA and ECDSA server certificates (made once per process by openssl) and openssl s_server
// peers on loopback, for the tests of the TLS 1.2/1.1/1.0 handshake, the TLS transport and the HTTPS clients.
#pragma once

#include "tests/support/test_certs.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TVantroTlsTrustStore;

// The certificates: "rsa" (RSA 2048), "p256" (ECDSA P-256), "rsa1024" (RSA 1024, for old protocol
// versions), each for localhost, 127.0.0.1 and ::1, signed by "ca" (P-256). Ffdhe2048() names a file of
// DH parameters for DHE suites.
class TTlsKit {
 public:
  // The kit made on first use; null with Why() set when openssl is missing or failed.
  static TTlsKit* Get();
  static const std::string& Why();

  std::string File(const std::string& Name) const { return Dir_ + "/" + Name; }
  std::string Cert(const std::string& Name) const { return File(Name + ".pem"); }
  std::string Key(const std::string& Name) const { return File(Name + ".key"); }
  std::string Ffdhe2048() const { return File("ffdhe2048.pem"); }
  // A store holding the test CA alone.
  std::shared_ptr<const TVantroTlsTrustStore> Store() const;

 private:
  std::string Dir_;
};

// openssl s_server with a kit certificate on 127.0.0.1 (or ::1) at a free port, serving one connection
// (StartSServerWith in tests/support/test_certs.h, with the kit's certificate and key).
TSServer StartSServer(const std::string& Cert, const std::vector<std::string>& Extra, bool KeepStdin = false,
                      const std::map<std::string, std::string>& Env = {},
                      const std::string& Host = "127.0.0.1", int Accepts = 1);

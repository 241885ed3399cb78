// Test certificates made by openssl and openssl s_server peers on loopback, for every test that speaks TLS
// to a real peer or checks certificates.
#pragma once

#include "tests/support/net_support.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Runs openssl with Args; true on success (its output in Output when given).
bool RunOpenSsl(const std::vector<std::string>& Args, std::string* Output = nullptr);

// Makes Dir/CaName.key and Dir/CaName.pem: a self-signed CA "/O=Pulsarin Test/CN=CaName" valid for 30 days.
// KeyArgs are openssl's -newkey arguments; Extensions go into the certificate's extension section.
bool MakeTestCa(const std::string& Dir, const std::string& CaName, const std::vector<std::string>& KeyArgs,
                const std::string& Extensions =
                    "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");

// Makes Dir/NAME.key and Dir/NAME.pem: a certificate for the names in San ("DNS:localhost,IP:127.0.0.1",
// none when empty), signed by the CA in Dir/CaName.pem (made first with MakeTestCa). KeyArgs are openssl's
// -newkey arguments. Extra lines go into the certificate's extension section (e.g.
// "basicConstraints=CA:TRUE"). The subject is "/O=Pulsarin Test/CN=NAME" unless Subject is given. Digest
// names the CA's signature hash ("sha1", "md5"; openssl's default when empty).
bool MakeServerCertificate(const std::string& Dir, const std::string& Name, const std::string& CaName,
                           const std::vector<std::string>& KeyArgs, const std::string& San,
                           const std::string& ExtraExtensions = "", int Days = 30,
                           const std::string& Subject = "", const std::string& Digest = "");

// Makes Dir/NAME.key and Dir/NAME.pem: a self-signed certificate with Subject ("/CN=localhost") and, unless
// San is empty, those alternative names. KeyArgs are openssl's -newkey arguments.
bool MakeSelfSignedCertificate(const std::string& Dir, const std::string& Name,
                               const std::vector<std::string>& KeyArgs, const std::string& Subject,
                               const std::string& San = "", int Days = 30);

// A test CA (Dir/ca.pem, ca.key) and a P-256 server certificate for localhost and 127.0.0.1 signed by it
// (Dir/server.pem, server.key), made once per process by openssl; Error says why when they could not be.
struct TLoopbackCerts {
  std::string Dir;
  std::string Error;
  std::string Cert() const { return Dir + "/server.pem"; }
  std::string Key() const { return Dir + "/server.key"; }
  std::string CaPem() const { return Dir + "/ca.pem"; }
};
const TLoopbackCerts& LoopbackCerts();

// openssl s_server with CertPem and KeyPem on 127.0.0.1 (or ::1) at a free port, serving Accepts
// connections. Extra arguments follow (-tls1_2, -cipher ..., -www). Env is added to its environment
// (OPENSSL_CONF). KeepStdin lets the test send s_server commands ("R" to renegotiate, "Q" to quit). A port
// taken by someone else in the meantime is retried with another.
struct TSServer {
  std::unique_ptr<TPeerProcess> Process;
  uint16_t Port = 0;
  std::string Error;
  bool Ok() const { return Process != nullptr; }
};
TSServer StartSServerWith(const std::string& CertPem, const std::string& KeyPem,
                          const std::vector<std::string>& Extra, bool KeepStdin = false,
                          const std::map<std::string, std::string>& Env = {},
                          const std::string& Host = "127.0.0.1", int Accepts = 1);

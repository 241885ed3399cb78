// Peers of the desktop services' tests: a test CA, the python web peer (version file, relay, proxy), the
// mail server and a private session bus with a keyring.
#pragma once

#include "tests/support/display.h"
#include "tests/support/net_support.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TVantroTlsTrustStore;

// The shared loopback test CA and server certificate (LoopbackCerts), with the CA as a trust store.
struct TDesktopCerts : TLoopbackCerts {
  std::shared_ptr<const TVantroTlsTrustStore> Store() const;
};
const TDesktopCerts& DesktopCerts();

// tests/desktop/peers/web_peer.py in one of its modes ("web", "proxy", "proxy-deny"), over TLS with the
// test certificate when Tls is set.
class TWebPeer {
 public:
  TWebPeer(const std::string& Mode, bool Tls);
  bool Ok() const { return Port_ != 0; }
  uint16_t Port() const { return Port_; }
  // "http(s)://127.0.0.1:PORT" + Path.
  std::string Url(const std::string& Path) const;
  std::string Output() const { return Process_ ? Process_->Output() : std::string(); }
  bool WaitForOutput(const std::string& Text) { return Process_ && Process_->WaitForOutput(Text); }
  // Where the relay mode records request bodies.
  const TTempDir& Dir() const { return Dir_; }

 private:
  TTempDir Dir_{"pulsarin-web-peer"};
  std::unique_ptr<TPeerProcess> Process_;
  uint16_t Port_ = 0;
  bool Tls_ = false;
};

// Debian's aiosmtpd through tests/netlib/smtp/smtp_server_peer.py: Mode "plain", "starttls" or "tls"; with
// User, AUTH PLAIN and LOGIN are offered. Received message N is Dir()/N.eml with its envelope in N.env.
class TMailPeer {
 public:
  TMailPeer(const std::string& Mode, const std::string& User = "", const std::string& Password = "");
  bool Ok() const { return Ok_; }
  uint16_t Port() const { return Port_; }
  std::string Output() const { return Process_ ? Process_->Output() : std::string(); }
  // The text of received message N (its MIME source) and its envelope; empty after a few seconds without.
  std::string Message(int N) const;
  std::string Envelope(int N) const;
  // How many messages have arrived so far (no waiting).
  int Received() const;

 private:
  TTempDir Dir_{"pulsarin-mail-peer"};
  std::unique_ptr<TPeerProcess> Process_;
  uint16_t Port_ = 0;
  bool Ok_ = false;
};

// gnome-keyring's Secret Service, unlocked, with a login keyring of its own for one test, on a private
// session bus (TDBusSession). DBUS_SESSION_BUS_ADDRESS points at the bus while the object lives. The bus
// itself stays for the rest of the test process: GLib keeps one session-bus connection per process (other
// libraries hold it too) and never connects again, so every keyring must be reached over the first bus.
class TKeyringSession {
 public:
  TKeyringSession();
  ~TKeyringSession();
  TKeyringSession(const TKeyringSession&) = delete;
  TKeyringSession& operator=(const TKeyringSession&) = delete;

  bool Ok() const { return Error_.empty(); }
  const std::string& Error() const { return Error_; }

 private:
  TTempDir Dir_{"pulsarin-keyring"};
  std::unique_ptr<TScopedEnv> Address_;
  int KeyringPid_ = -1;
  std::string Error_;
};

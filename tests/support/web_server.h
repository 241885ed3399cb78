// A real web server (nginx from Debian) on loopback for client tests, run in the foreground from a
// configuration in its own temporary folder.
#pragma once

#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <memory>
#include <string>

class TNginxPeer {
 public:
  // Serves Root() on 127.0.0.1 and, when available, ::1 at one free port. ServerExtra is pasted into the
  // server block (locations, headers). Check Ok() and skip with Error() when nginx is not installed.
  explicit TNginxPeer(const std::string& ServerExtra = {});
  // The same over TLS with the certificate and key files given (PEM).
  TNginxPeer(const std::string& ServerExtra, const std::string& TlsCertificate, const std::string& TlsKey);
  ~TNginxPeer();
  TNginxPeer(const TNginxPeer&) = delete;
  TNginxPeer& operator=(const TNginxPeer&) = delete;

  bool Ok() const { return Ok_; }
  const std::string& Error() const { return Error_; }
  uint16_t Port() const { return Port_; }
  bool HasIPv6() const { return IPv6_; }
  // The document root; files written here before a request are served.
  std::string Root() const { return Dir_.File("www"); }
  std::string Log() const;
  // Writes big.bin and zipped/data.bin under Root(), each 300000 bytes of a..z repeated, and returns that
  // body for further files.
  std::string WriteSampleFiles() const;

 private:
  TTempDir Dir_{"pulsarin-nginx"};
  std::unique_ptr<TPeerProcess> Process_;
  uint16_t Port_ = 0;
  bool IPv6_ = false;
  bool Ok_ = false;
  std::string Error_;
};

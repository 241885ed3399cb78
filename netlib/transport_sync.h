// Blocking byte streams for the HTTP(S) and SMTP clients: a plain one over a connected TCP socket, and a TLS
// one that runs the library's TLS client over any inner stream.
//
// Failures raise the EVantroException family (time-outs, lost connections and TLS failures alike, the last
// with messages that begin with "TLS: "); misuse raises the standard argument and range exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/bytes.h"

class TVantroTcpSocket;

class TVantroStreamTransport {
 public:
  virtual ~TVantroStreamTransport() = default;

  // Reads at most Count bytes; 0 means the end of the stream.
  virtual int64_t Read(void* Buffer, size_t Count) = 0;
  // Writes all Count bytes.
  virtual void Write(const void* Buffer, size_t Count) = 0;
  // Ends the stream.
  virtual void Close() = 0;
  // The stream can still deliver or accept data.
  virtual bool Connected() = 0;
  // Time-out in milliseconds for each later operation; 0 means none.
  virtual void SetTimeout(int32_t Ms) = 0;
  // The stream is protected by TLS.
  virtual bool IsSecure() { return false; }
  // The certificates the peer presented (DER), first the peer's own.
  virtual int32_t PeerCertificateCount() { return 0; }
  // std::out_of_range "peer certificate index %d is out of range" on a stream without certificates.
  virtual TBytes PeerCertificate(int32_t Index);
};

// A stream over a connected TCP socket, which it owns and closes.
class TVantroSocketTransport : public TVantroStreamTransport {
 public:
  // A null socket raises std::invalid_argument "socket".
  explicit TVantroSocketTransport(std::unique_ptr<TVantroTcpSocket> Socket);
  ~TVantroSocketTransport() override;

  int64_t Read(void* Buffer, size_t Count) override;
  void Write(const void* Buffer, size_t Count) override;
  void Close() override;
  bool Connected() override;
  void SetTimeout(int32_t Ms) override;

  TVantroTcpSocket& Socket() { return *Socket_; }

 private:
  std::unique_ptr<TVantroTcpSocket> Socket_;
};

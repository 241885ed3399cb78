// Blocking byte streams for the HTTP(S) and SMTP clients: a plain one over a connected TCP socket, and a TLS
// one that runs the library's TLS client over any inner stream.
//
// Failures raise the EVantroException family (time-outs, lost connections and TLS failures alike, the last
// with messages that begin with "TLS: "); misuse raises the standard argument and range exceptions.
#pragma once

#include "base/bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class TVantroTcpSocket;
class TVantroTlsClient;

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
  // After Read returned 0: the end was announced, so nothing was cut off. A plain stream has no other way
  // to end; a TLS stream needs the peer's close_notify (a connection that merely ends may be truncated).
  virtual bool EndAnnounced() { return true; }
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

// TLS over an inner stream, which it owns. The handshake runs on the first Handshake, Read or Write; the
// time-out covers each whole call (handshake, read or write), and every inner operation gets what is left
// of it. Certificate-chain verification is off unless set on Tls() before the handshake.
//
// States follow the TLS client's: idle until the first call, established after the handshake, closing or
// closed after Close or the peer's close_notify, failed after any TLS failure (every later call then raises
// with the client's failure text). Failures raise EVantroException "TLS: ..." (or the inner stream's own
// exceptions, unchanged); EVantroTimeoutError "the operation timed out" when the call's time ran out.
class TVantroTlsTransport : public TVantroStreamTransport {
 public:
  // A null inner stream raises std::invalid_argument "inner transport".
  TVantroTlsTransport(std::unique_ptr<TVantroStreamTransport> Inner, const std::string& ServerName);
  // Wraps a connected socket in a TVantroSocketTransport first; a null socket raises "socket".
  TVantroTlsTransport(std::unique_ptr<TVantroTcpSocket> Socket, const std::string& ServerName);
  // Closes (close_notify when possible), then frees the TLS client and the inner stream.
  ~TVantroTlsTransport() override;

  // Runs the handshake to its end now (callers that need it at a known moment, such as STARTTLS).
  void Handshake();
  // 0 for Count 0 without starting the handshake; else 1 to Count plaintext bytes, or 0 at the end of the
  // stream (the peer's close_notify or the connection's end).
  int64_t Read(void* Buffer, size_t Count) override;
  void Write(const void* Buffer, size_t Count) override;
  // Sends close_notify once when possible (failures ignored), then closes the inner stream.
  void Close() override;
  bool Connected() override;
  // std::out_of_range "timeout" for a negative value.
  void SetTimeout(int32_t Ms) override;
  bool IsSecure() override;
  bool EndAnnounced() override;
  int32_t PeerCertificateCount() override;
  TBytes PeerCertificate(int32_t Index) override;

  TVantroTlsClient& Tls() { return *Tls_; }
  TVantroStreamTransport& Inner() { return *Inner_; }

 private:
  void StartDeadline();
  void ApplyDeadline();
  [[noreturn]] void FailConnection();
  void FlushOutput();
  void CompleteHandshake();
  int64_t ReadPlain(void* Buffer, size_t Count);
  void WritePlain(const void* Buffer, size_t Count);

  std::unique_ptr<TVantroStreamTransport> Inner_;
  std::unique_ptr<TVantroTlsClient> Tls_;
  TBytes CipherIn_;
  TBytes CipherOut_;
  TBytes PlainBuf_;
  int32_t Timeout_ = 0;
  uint64_t Deadline_ = 0;
  int32_t AppliedTimeout_ = -1;
};

// Blocking sockets for the blocking clients (HTTP(S) and SMTP through the stream transports).
//
// TVantroTcpSocket resolves a host name, connects to each address in turn with an optional connect time-out,
// and then sends and receives in blocking mode under socket-level time-outs. Every failure raises an
// exception of the EVantroException family whose class tells the kind of failure (time-out, lost connection,
// interruption, or the operation's own class) and whose message names the operation.
//
// States: closed (no descriptor) -> open (Open, or a connect attempt under way) -> connected (Connected())
// -> closed by Close, by the next Connect (which closes before each attempt) or by destruction. The end of
// the stream clears Connected() but leaves the descriptor open until Close. After a failed Connect the socket
// is closed; after a failed send or receive it stays open and the caller drops the connection.
#pragma once

#include "netlib/net/sys_types.h"

#include <cstddef>
#include <cstdint>
#include <string>

class TVantroSocketBase {
 public:
  TVantroSocketBase();
  // Closes the descriptor.
  virtual ~TVantroSocketBase();
  TVantroSocketBase(const TVantroSocketBase&) = delete;
  TVantroSocketBase& operator=(const TVantroSocketBase&) = delete;

  // Closes an open descriptor (a failing close is ignored); nothing when none is open.
  virtual void Close();
  bool IsOpen() const { return Handle_ != kInvalidSocket; }
  // Makes sure a socket of the family is open. A socket of the other family raises EVantroSocketError
  // "socket already open for a different address family"; one of the same family is kept. A new socket gets
  // the options (reuse address, broadcast, IPv6-only, time-outs) in that order.
  void Open(bool IsIPv6);
  // Receive and send time-outs in milliseconds; negative counts as 0 (none). Applied at once to an open
  // socket, 0 included (which removes them).
  void SetTimeout(int32_t Ms);
  // Waits for readability (Event 0) or writability (Event 1); true when the descriptor became ready, an
  // error or hang-up included. A closed socket raises EVantroSocketError "socket is not open".
  bool WaitFor(int Event, int32_t TimeoutMs);
  // The addresses of Host in the system's order; EVantroResolveError "cannot resolve HOST" on failure.
  // Virtual so that a caller (or a test) can supply its own look-up.
  virtual TEndpointArray Resolve(const std::string& Host, uint16_t Port);

  TSocket Handle() const { return Handle_; }
  bool IsIPv6() const { return IsIPv6_; }
  int32_t Timeout() const { return Timeout_; }
  bool ReuseAddress() const { return ReuseAddress_; }
  void SetReuseAddress(bool Value) { ReuseAddress_ = Value; }
  bool Broadcast() const { return Broadcast_; }
  void SetBroadcast(bool Value) { Broadcast_ = Value; }
  // 0 keeps the system default, 1 makes IPv6 sockets IPv6-only, any other value allows mapped IPv4.
  uint8_t V6Only() const { return V6Only_; }
  void SetV6Only(uint8_t Value) { V6Only_ = Value; }
  bool Datagram() const { return Datagram_; }
  // The address the last successful connect reached.
  const TEndpoint& RemoteEndpoint() const { return RemoteEndpoint_; }

 protected:
  void SetDatagram(bool Value) { Datagram_ = Value; }
  void SetRemoteEndpoint(const TEndpoint& Endpoint) { RemoteEndpoint_ = Endpoint; }

 private:
  void ApplyOptions();

  TSocket Handle_ = kInvalidSocket;
  bool IsIPv6_ = false;
  int32_t Timeout_ = 0;
  bool ReuseAddress_ = false;
  bool Broadcast_ = false;
  uint8_t V6Only_ = 0;
  TPollItemArray PollItems_;
  bool Datagram_ = false;
  TEndpoint RemoteEndpoint_;
};

class TVantroTcpSocket : public TVantroSocketBase {
 public:
  TVantroTcpSocket();

  void Close() override;
  // Per connect attempt in milliseconds; 0 means one plain blocking connect; negative counts as 0.
  void SetConnectTimeout(int32_t Ms);
  int32_t ConnectTimeout() const { return ConnectTimeout_; }
  bool Connected() const { return Connected_; }

  // Resolves Host and tries its addresses in order, each on a fresh socket of its own family. When all
  // fail the socket is closed and the exception names Host and Port as given ("connect HOST:PORT") and
  // carries the last non-zero code of the attempts: EVantroConnectError for a refusal,
  // EVantroTimeoutError when the last attempt ran out of time.
  void Connect(const std::string& Host, uint16_t Port);
  // Sends all Size bytes and returns Size; EVantroSendError (or a time-out / lost-connection error).
  int64_t SendAll(const void* Data, size_t Size);
  // One receive of at most Size bytes; 0 for Size > 0 means the peer closed (Connected() becomes false, no
  // exception). Size 0 returns 0 and changes nothing.
  int64_t Receive(void* Buffer, size_t Size);

 private:
  TSocketResult ConnectEndpoint(const TEndpoint& Endpoint, int32_t& Code);

  bool Connected_ = false;
  int32_t ConnectTimeout_ = 0;
};

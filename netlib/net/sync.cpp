// Blocking TCP socket: resolve, connect with a time-out, send and receive under socket time-outs.
#include "netlib/net/sync.h"

#include "base/format.h"
#include "netlib/net/sys.h"

#include <cerrno>

namespace {

// The exception for a failed socket call: time-outs, lost connections and interruptions have classes of
// their own whatever the operation; anything else gets the operation's class.
template <class TClass>
[[noreturn]] void RaiseResult(TSocketResult Kind, const std::string& Name, int32_t Code) {
  switch (Kind) {
    case srWouldBlock:
    case srTimedOut:
      throw EVantroTimeoutError(Name + " timed out", Code);
    case srDisconnected:
      throw EVantroDisconnected(Name + ": connection lost", Code);
    case srInterrupted:
      throw EVantroInterrupted(Name + " interrupted", Code);
    default:
      throw TClass(Name, Code);
  }
}

template <class TClass>
void Check(TSocketResult Kind, const char* Name) {
  if (Kind == srOk) return;
  // Read the code before the exception text is built, because an allocation on the way may change
  // errno.
  const int32_t code = SysLastError();
  RaiseResult<TClass>(Kind, Name, code);
}

// A send or receive on the blocking socket. Such a call only "would block" when the socket's own time-out ran
// out, so that is reported with the timed-out code rather than the system's would-block code.
template <class TClass>
void CheckTransfer(TSocketResult Kind, const char* Name) {
  if (Kind == srWouldBlock) RaiseResult<TClass>(srTimedOut, Name, ETIMEDOUT);
  Check<TClass>(Kind, Name);
}

}  // namespace

// ---- TVantroSocketBase ----

TVantroSocketBase::TVantroSocketBase() : PollItems_(1) {}

TVantroSocketBase::~TVantroSocketBase() { TVantroSocketBase::Close(); }

void TVantroSocketBase::Close() {
  // Handle_ is reset after closing, so a second Close does nothing and cannot hit a descriptor
  // number the system has reused.
  if (Handle_ == kInvalidSocket) return;
  SysClose(Handle_);
  Handle_ = kInvalidSocket;
}

void TVantroSocketBase::Open(bool IsIPv6) {
  if (Handle_ != kInvalidSocket) {
    if (IsIPv6 != IsIPv6_) throw EVantroSocketError("socket already open for a different address family", 0);
    return;
  }
  TSocket sock = kInvalidSocket;
  Check<EVantroSocketError>(SysSocket(IsIPv6, Datagram_, sock), "socket");
  // Store the handle and family before the options: ApplyOptions uses both, and if an option fails
  // the descriptor is still owned, so Close can release it.
  Handle_ = sock;
  IsIPv6_ = IsIPv6;
  ApplyOptions();
}

void TVantroSocketBase::ApplyOptions() {
  const int32_t one = 1;
  if (ReuseAddress_)
    Check<EVantroSocketError>(SysSetSockOpt(Handle_, kSysSolSocket, kSysSoReuseAddr, &one, sizeof one),
                              "setsockopt");
  if (Broadcast_)
    Check<EVantroSocketError>(SysSetSockOpt(Handle_, kSysSolSocket, kSysSoBroadcast, &one, sizeof one),
                              "setsockopt");
  if (V6Only_ != 0 && IsIPv6_) {
    // For an IPv6 socket V6Only_ 1 sets the option to 1 and 2 sets it to 0; V6Only_ 0 skips the
    // call altogether.
    const int32_t value = V6Only_ == 1 ? 1 : 0;
    Check<EVantroSocketError>(SysSetSockOpt(Handle_, kSysIpProtoIPv6, kSysIPv6V6Only, &value, sizeof value),
                              "IPV6_V6ONLY");
  }
  // A fresh socket has no time-outs, so 0 needs no call here. SetTimeout does pass 0 on, because
  // an open socket may carry an earlier value that has to be cleared.
  if (Timeout_ > 0) {
    Check<EVantroSocketError>(SysSetTimeout(Handle_, false, static_cast<uint32_t>(Timeout_)), "SO_RCVTIMEO");
    Check<EVantroSocketError>(SysSetTimeout(Handle_, true, static_cast<uint32_t>(Timeout_)), "SO_SNDTIMEO");
  }
}

void TVantroSocketBase::SetTimeout(int32_t Ms) {
  Timeout_ = Ms < 0 ? 0 : Ms;
  if (Handle_ == kInvalidSocket) return;
  Check<EVantroSocketError>(SysSetTimeout(Handle_, false, static_cast<uint32_t>(Timeout_)), "SO_RCVTIMEO");
  Check<EVantroSocketError>(SysSetTimeout(Handle_, true, static_cast<uint32_t>(Timeout_)), "SO_SNDTIMEO");
}

bool TVantroSocketBase::WaitFor(int Event, int32_t TimeoutMs) {
  if (Handle_ == kInvalidSocket) throw EVantroSocketError("socket is not open", 0);
  TPollItem& item = PollItems_[0];
  item.Socket = Handle_;
  // Event is a bit position: 0 gives mask 1 and 1 gives mask 2.
  item.Wanted = static_cast<uint8_t>(1u << Event);
  item.Ready = 0;
  int32_t count = 0;
  Check<EVantroSocketError>(SysPoll(PollItems_, TimeoutMs, count), "poll");
  return count >= 1 && item.Ready != 0;
}

TEndpointArray TVantroSocketBase::Resolve(const std::string& Host, uint16_t Port) {
  TEndpointArray endpoints;
  if (SysResolve(Host, Port, Datagram_, endpoints) != srOk) {
    const int32_t code = SysLastError();
    throw EVantroResolveError("cannot resolve " + Host, code);
  }
  return endpoints;
}

// ---- TVantroTcpSocket ----

TVantroTcpSocket::TVantroTcpSocket() { SetDatagram(false); }

void TVantroTcpSocket::Close() {
  TVantroSocketBase::Close();
  Connected_ = false;
}

void TVantroTcpSocket::SetConnectTimeout(int32_t Ms) { ConnectTimeout_ = Ms < 0 ? 0 : Ms; }

// Makes one attempt on the open socket. Without a connect time-out it is a plain blocking connect;
// otherwise the socket turns non-blocking, waits for writability and then asks the socket how the
// connect ended. Codes are saved in Code before returning, since restoring the blocking mode may
// overwrite errno.
TSocketResult TVantroTcpSocket::ConnectEndpoint(const TEndpoint& Endpoint, int32_t& Code) {
  Code = 0;
  if (ConnectTimeout_ == 0) {
    const TSocketResult r = SysConnect(Handle(), Endpoint);
    if (r == srInProgress) {
      // A blocking connect that the socket's send time-out cut short: the system ran out of time.
      Code = ETIMEDOUT;
      return srTimedOut;
    }
    if (r != srOk) Code = SysLastError();
    return r;
  }
  TSocketResult r = SysSetNonBlocking(Handle(), true);
  if (r != srOk) {
    Code = SysLastError();
    return r;
  }
  // Back to blocking whatever happens below, also when the wait raises.
  struct TRestoreBlocking {
    TSocket Sock;
    ~TRestoreBlocking() { SysSetNonBlocking(Sock, false); }
  } restore{Handle()};

  r = SysConnect(Handle(), Endpoint);
  // The connect finished at once, either established or refused, so there is nothing to wait for.
  if (r != srInProgress) {
    if (r != srOk) Code = SysLastError();
    return r;
  }
  int32_t pending = 0;
  if (!WaitFor(1, ConnectTimeout_)) {
    // The attempt may have failed just after the wait gave up; a pending error is more exact than
    // a time-out, so it wins.
    if (SysGetSocketError(Handle(), pending) == srOk && pending != 0) {
      Code = pending;
      return SysResultOf(pending, true);
    }
    return srTimedOut;
  }
  if (SysGetSocketError(Handle(), pending) != srOk) {
    Code = SysLastError();
    return srError;
  }
  // Writable only means the connect has ended. A pending code of 0 is success, while ECONNREFUSED
  // becomes srError because the connecting flag is set, and so raises the connect exception.
  Code = pending;
  return SysResultOf(pending, true);
}

void TVantroTcpSocket::Connect(const std::string& Host, uint16_t Port) {
  const TEndpointArray endpoints = Resolve(Host, Port);
  int32_t code = 0;
  // Stays srError when a replaced Resolve returns an empty list; the loop then does not run and
  // the connect exception is raised with code 0.
  TSocketResult kind = srError;
  for (const TEndpoint& endpoint : endpoints) {
    try {
      // Each address needs a new descriptor: Open refuses to switch families and would otherwise
      // keep the socket of the failed attempt.
      Close();
      Open(endpoint.IsIPv6);
      int32_t attemptCode = 0;
      const TSocketResult r = ConnectEndpoint(endpoint, attemptCode);
      if (r == srOk) {
        Connected_ = true;
        SetRemoteEndpoint(endpoint);
        return;
      }
      kind = r;
      if (attemptCode != 0) code = attemptCode;
    } catch (...) {
      // Open may have stored a descriptor before an option failed, so release it before passing
      // the exception on.
      Close();
      throw;
    }
  }
  Close();
  RaiseResult<EVantroConnectError>(kind, Format("connect %s:%d", {Host, static_cast<int>(Port)}), code);
}

int64_t TVantroTcpSocket::SendAll(const void* Data, size_t Size) {
  const auto* p = static_cast<const uint8_t*>(Data);
  size_t done = 0;
  while (done < Size) {
    size_t sent = 0;
    // One send may take only part of the data: if 6000 of 10000 bytes go out, the next round
    // starts at offset 6000 with 4000 left. An exception does not tell how much was already sent.
    CheckTransfer<EVantroSendError>(SysSend(Handle(), p + done, Size - done, sent), "send");
    done += sent;
  }
  return static_cast<int64_t>(Size);
}

int64_t TVantroTcpSocket::Receive(void* Buffer, size_t Size) {
  size_t received = 0;
  CheckTransfer<EVantroReceiveError>(SysRecv(Handle(), Buffer, Size, received), "recv");
  // A zero-byte request also returns 0, so only a request with room for data can prove the end of
  // the stream.
  if (received == 0 && Size > 0) Connected_ = false;
  return static_cast<int64_t>(received);
}

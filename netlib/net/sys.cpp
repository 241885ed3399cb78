// POSIX implementation of the socket layer.
#include "netlib/net/sys.h"

#include "base/ip_literal.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// Upper limit for one send or recv. A larger request is cut to it and looks like a short transfer,
// so callers must go by the returned count.
constexpr size_t kMaxTransfer = 2147483647;

// Must run straight after the failed system call, before anything else can change errno.
TSocketResult LastResult(bool Connecting) { return SysClassifyError(errno, Connecting); }

}  // namespace

// Connecting changes the meaning of two codes. ECONNREFUSED and EAGAIN are plain failures of a
// connect, but a lost connection and an empty or full buffer for other calls.
TSocketResult SysClassifyError(int32_t Code, bool Connecting) {
  switch (Code) {
    case EINTR:
    case ECANCELED:
      return srInterrupted;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two codes differ, since equal values would give a duplicate case
    // label.
    case EWOULDBLOCK:
#endif
      // A connect under way says EINPROGRESS; a connect that says EAGAIN never started (the system has no
      // local port or routing entry left for it), so it failed.
      return Connecting ? srError : srWouldBlock;
    case EINPROGRESS:
      return srInProgress;
    case ECONNABORTED:
    case ECONNRESET:
    case ENOTCONN:
    case ESHUTDOWN:
    case EPIPE:  // a send after the connection was shut down
      return srDisconnected;
    case ETIMEDOUT:
      return srTimedOut;
    case ECONNREFUSED:
      return Connecting ? srError : srDisconnected;
    default:
      return srError;
  }
}

TSocketResult SysResultOf(int32_t Code, bool Connecting) {
  // For codes read from a socket, where 0 means no error; SysClassifyError alone would turn 0 into
  // srError.
  return Code == 0 ? srOk : SysClassifyError(Code, Connecting);
}

// errno belongs to the calling thread, so ask on the thread whose call failed and before making
// another call.
int32_t SysLastError() { return errno; }

void SysSetLastError(int32_t Code) { errno = Code; }

TSocketResult SysSocket(bool IsIPv6, bool Datagram, TSocket& Sock) {
  // Setting close-on-exec at creation leaves no moment in which another thread's fork and exec
  // could inherit the descriptor.
  Sock = ::socket(IsIPv6 ? AF_INET6 : AF_INET, (Datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC,
                  Datagram ? IPPROTO_UDP : IPPROTO_TCP);
  if (Sock < 0) {
    Sock = kInvalidSocket;
    return LastResult(false);
  }
  return srOk;
}

TSocketResult SysConnect(TSocket Sock, const TEndpoint& Endpoint) {
  sockaddr_storage addr;
  uint32_t len = 0;
  // An address that does not parse has already set errno to EINVAL, so SysLastError still gives a
  // code.
  if (!SysEndpointToSockAddr(Endpoint, addr, len)) return srError;
  if (::connect(Sock, reinterpret_cast<const sockaddr*>(&addr), len) == 0) return srOk;
  return LastResult(true);
}

TSocketResult SysAccept(TSocket ListenSock, TSocket& Sock, TEndpoint* Peer, bool NonBlocking) {
  sockaddr_storage addr;
  socklen_t len = sizeof addr;
  std::memset(&addr, 0, sizeof addr);
  // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
  // requested here.
  Sock = ::accept4(ListenSock, reinterpret_cast<sockaddr*>(&addr), &len,
                   SOCK_CLOEXEC | (NonBlocking ? SOCK_NONBLOCK : 0));
  if (Sock < 0) {
    Sock = kInvalidSocket;
    return LastResult(false);
  }
  if (Peer != nullptr) SysSockAddrToEndpoint(addr, *Peer);
  return srOk;
}

TSocketResult SysSend(TSocket Sock, const void* Data, size_t Len, size_t& Sent) {
  Sent = 0;
  // MSG_NOSIGNAL turns a send on a broken connection into EPIPE, reported as srDisconnected,
  // instead of a SIGPIPE that would end the process by default.
  const ssize_t n = ::send(Sock, Data, Len > kMaxTransfer ? kMaxTransfer : Len, MSG_NOSIGNAL);
  if (n < 0) return LastResult(false);
  Sent = static_cast<size_t>(n);
  return srOk;
}

TSocketResult SysRecv(TSocket Sock, void* Buffer, size_t Size, size_t& Received) {
  Received = 0;
  const ssize_t n = ::recv(Sock, Buffer, Size > kMaxTransfer ? kMaxTransfer : Size, 0);
  if (n < 0) return LastResult(false);
  // Zero bytes is still srOk; on a stream socket the caller must take it as the end of the data.
  Received = static_cast<size_t>(n);
  return srOk;
}

TSocketResult SysClose(TSocket Sock) {
  // Linux releases the descriptor even when close is interrupted; retrying could close someone else's.
  if (::close(Sock) == 0 || errno == EINTR) return srOk;
  return LastResult(false);
}

TSocketResult SysSetNonBlocking(TSocket Sock, bool Enable) {
  const int flags = ::fcntl(Sock, F_GETFL, 0);
  if (flags < 0) return LastResult(false);
  // Change only the one bit, so that the other status flags survive, and skip the second call when
  // the mode is already right.
  const int wanted = Enable ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted != flags && ::fcntl(Sock, F_SETFL, wanted) < 0) return LastResult(false);
  return srOk;
}

const int kSysSolSocket = SOL_SOCKET;
const int kSysSoReuseAddr = SO_REUSEADDR;
const int kSysSoBroadcast = SO_BROADCAST;
const int kSysIpProtoIPv6 = IPPROTO_IPV6;
const int kSysIPv6V6Only = IPV6_V6ONLY;

TSocketResult SysSetSockOpt(TSocket Sock, int Level, int Option, const void* Value, uint32_t Len) {
  if (::setsockopt(Sock, Level, Option, Value, Len) < 0) return LastResult(false);
  return srOk;
}

TSocketResult SysSetTimeout(TSocket Sock, bool ForSend, uint32_t Ms) {
  timeval tv{};
  // 1500 ms becomes 1 s and 500000 us. With 0 both fields are zero, which the system takes as no
  // time-out.
  tv.tv_sec = static_cast<time_t>(Ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((Ms % 1000) * 1000);
  return SysSetSockOpt(Sock, SOL_SOCKET, ForSend ? SO_SNDTIMEO : SO_RCVTIMEO, &tv, sizeof tv);
}

TSocketResult SysGetSocketError(TSocket Sock, int32_t& Code) {
  int value = 0;
  socklen_t len = sizeof value;
  Code = 0;
  // Reading SO_ERROR also clears it, so a second call for the same failure would report 0.
  if (::getsockopt(Sock, SOL_SOCKET, SO_ERROR, &value, &len) < 0) return LastResult(false);
  Code = value;
  return srOk;
}

TSocketResult SysPoll(TPollItemArray& Items, int32_t TimeoutMs, int32_t& ReadyCount) {
  ReadyCount = 0;
  if (Items.empty()) return srOk;
  // Kept between calls: the engine polls the same set over and over.
  thread_local std::vector<pollfd> fds;
  fds.resize(Items.size());
  for (size_t i = 0; i < Items.size(); ++i) {
    TPollItem& item = Items[i];
    short events = 0;
    if (item.Wanted & kPollReadable) events |= POLLIN | POLLPRI;
    if (item.Wanted & kPollWritable) events |= POLLOUT;
    fds[i] = pollfd{item.Socket, events, 0};
    item.Ready = 0;
  }
  using Clock = std::chrono::steady_clock;
  // A fixed end time keeps repeated signals from stretching the wait; a negative time-out waits
  // without limit and does not use it.
  const auto until = Clock::now() + std::chrono::milliseconds(TimeoutMs < 0 ? 0 : TimeoutMs);
  int wait = TimeoutMs < 0 ? -1 : TimeoutMs;
  int n;
  for (;;) {
    n = ::poll(fds.data(), fds.size(), wait);
    if (n >= 0 || errno != EINTR) break;
    // A signal handler ran; that is no reason to give up the wait.
    if (TimeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      // A 1000 ms wait interrupted after 300 ms goes on with 700; once the time is used up, 0
      // makes a last check without blocking.
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
  }
  if (n < 0) return LastResult(false);
  ReadyCount = n;
  for (size_t i = 0; i < Items.size(); ++i) {
    const short r = fds[i].revents;
    uint8_t ready = 0;
    if (r & (POLLIN | POLLPRI | POLLRDNORM | POLLRDBAND)) ready |= kPollReadable;
    if (r & (POLLOUT | POLLWRNORM)) ready |= kPollWritable;
    // Errors, hang-ups and invalid descriptors are reported by poll even when not asked for, so
    // Ready can hold bits that are not in Wanted.
    if (r & POLLERR) ready |= kPollError;
    if (r & POLLHUP) ready |= kPollHangUp;
    if (r & POLLNVAL) ready |= kPollInvalid;
    Items[i].Ready = ready;
  }
  return srOk;
}

TSocketResult SysResolve(const std::string& Host, uint16_t Port, bool Datagram, TEndpointArray& Endpoints) {
  Endpoints.clear();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Naming the socket type and protocol keeps getaddrinfo from listing the same address once per
  // type.
  hints.ai_socktype = Datagram ? SOCK_DGRAM : SOCK_STREAM;
  hints.ai_protocol = Datagram ? IPPROTO_UDP : IPPROTO_TCP;
  const std::string service = std::to_string(Port);
  addrinfo* list = nullptr;
  if (::getaddrinfo(Host.c_str(), service.c_str(), &hints, &list) != 0) {
    // getaddrinfo reports through its own return value, so set errno to give SysLastError a
    // definite code.
    errno = EINVAL;
    return srError;
  }
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    // Skip entries without an address or too long for the buffer copied into below.
    if (ai->ai_addr == nullptr || ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    sockaddr_storage ss;
    std::memset(&ss, 0, sizeof ss);
    std::memcpy(&ss, ai->ai_addr, ai->ai_addrlen);
    TEndpoint ep;
    if (SysSockAddrToEndpoint(ss, ep)) Endpoints.push_back(std::move(ep));
  }
  ::freeaddrinfo(list);
  // A list without a single IPv4 or IPv6 entry counts as a failure, so srOk implies at least one
  // endpoint.
  if (Endpoints.empty()) {
    errno = EINVAL;
    return srError;
  }
  return srOk;
}

uint32_t SysZoneToScopeId(std::string_view Zone) {
  uint32_t scopeId = 0;
  return ParseIPv6Zone(Zone, scopeId) ? scopeId : 0;
}

bool SysIsIPLiteral(std::string_view Text) {
  std::array<uint8_t, 16> addr;
  return SysTextToAddr(false, Text, addr) || SysTextToAddr(true, Text, addr);
}

bool SysTextToAddr(bool IsIPv6, std::string_view Text, std::array<uint8_t, 16>& Addr) {
  Addr.fill(0);
  if (IsIPv6) return ParseIPv6Literal(Text, v6System, Addr);
  std::array<uint8_t, 4> v4;
  if (!ParseIPv4Literal(Text, v4Strict, v4)) return false;
  std::copy(v4.begin(), v4.end(), Addr.begin());
  return true;
}

std::string SysAddrToText(bool IsIPv6, const std::array<uint8_t, 16>& Addr) {
  // Large enough for the longest IPv6 text, which needs 46 bytes with its terminator.
  char buf[64];
  if (::inet_ntop(IsIPv6 ? AF_INET6 : AF_INET, Addr.data(), buf, sizeof buf) == nullptr) return {};
  return buf;
}

bool SysEndpointToSockAddr(const TEndpoint& Endpoint, sockaddr_storage& SockAddr, uint32_t& Len) {
  std::memset(&SockAddr, 0, sizeof SockAddr);
  Len = 0;
  std::array<uint8_t, 16> addr;
  if (!SysTextToAddr(Endpoint.IsIPv6, Endpoint.Address, addr)) {
    errno = EINVAL;
    return false;
  }
  if (Endpoint.IsIPv6) {
    auto* sa = reinterpret_cast<sockaddr_in6*>(&SockAddr);
    sa->sin6_family = AF_INET6;
    sa->sin6_port = htons(Endpoint.Port);
    std::memcpy(&sa->sin6_addr, addr.data(), 16);
    // Ports are converted to network byte order, but the scope id is a local interface number and
    // is copied as it is.
    sa->sin6_scope_id = Endpoint.ScopeId;
    // Len is the size of the family's own structure, not of the storage, and stays 0 on failure.
    Len = sizeof(sockaddr_in6);
  } else {
    auto* sa = reinterpret_cast<sockaddr_in*>(&SockAddr);
    sa->sin_family = AF_INET;
    sa->sin_port = htons(Endpoint.Port);
    std::memcpy(&sa->sin_addr, addr.data(), 4);
    Len = sizeof(sockaddr_in);
  }
  return true;
}

bool SysSockAddrToEndpoint(const sockaddr_storage& SockAddr, TEndpoint& Endpoint) {
  // Start from a blank endpoint so no field of an earlier address survives; an unknown family
  // returns false and leaves it blank.
  Endpoint = TEndpoint{};
  std::array<uint8_t, 16> addr{};
  if (SockAddr.ss_family == AF_INET) {
    const auto* sa = reinterpret_cast<const sockaddr_in*>(&SockAddr);
    std::memcpy(addr.data(), &sa->sin_addr, 4);
    Endpoint.Address = SysAddrToText(false, addr);
    Endpoint.Port = ntohs(sa->sin_port);
    return true;
  }
  if (SockAddr.ss_family == AF_INET6) {
    const auto* sa = reinterpret_cast<const sockaddr_in6*>(&SockAddr);
    std::memcpy(addr.data(), &sa->sin6_addr, 16);
    Endpoint.IsIPv6 = true;
    Endpoint.Address = SysAddrToText(true, addr);
    Endpoint.Port = ntohs(sa->sin6_port);
    Endpoint.ScopeId = sa->sin6_scope_id;
    return true;
  }
  return false;
}

TSocketResult SysGetHostName(std::string& Name) {
  char buf[256];
  std::memset(buf, 0, sizeof buf);
  Name.clear();
  if (::gethostname(buf, sizeof buf) < 0) return LastResult(false);
  // A name cut to fit may come back without a terminator, so end the buffer before reading it as
  // text.
  buf[sizeof buf - 1] = '\0';
  Name = buf;
  return srOk;
}

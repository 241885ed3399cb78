// ICMP echo exchanges over datagram or raw sockets, with the error queue and an eventfd for cancelling.
#include "core/internal/icmp_socket.h"

#include "core/net_util.h"

#include <arpa/inet.h>
#include <errno.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace platform {

const char kEchoPayload[33] = "abcdefghijklmnopqrstuvwabcdefghi";

namespace {

constexpr size_t kPayloadLen = 32;
constexpr uint8_t kIcmpEchoReply = 0, kIcmpDestUnreach = 3, kIcmpSourceQuench = 4, kIcmpEcho = 8,
                  kIcmpTimeExceeded = 11, kIcmpParamProblem = 12;
constexpr uint8_t kIcmp6DestUnreach = 1, kIcmp6PacketTooBig = 2, kIcmp6TimeExceeded = 3,
                  kIcmp6ParamProblem = 4, kIcmp6Echo = 128, kIcmp6EchoReply = 129;

class TFd {
 public:
  explicit TFd(int Fd = -1) : Fd_(Fd) {}
  ~TFd() {
    if (Fd_ >= 0) close(Fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return Fd_; }

 private:
  int Fd_;
};

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

uint16_t Checksum(const uint8_t* Data, size_t Len) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < Len; i += 2) sum += static_cast<uint32_t>(Data[i] << 8 | Data[i + 1]);
  if (Len & 1) sum += static_cast<uint32_t>(Data[Len - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

uint16_t Get16(const uint8_t* P) { return static_cast<uint16_t>(P[0] << 8 | P[1]); }

// Opens the socket of the request's family; sets Raw for a raw socket. On failure returns -1 with the
// errno of the last attempt in Err and Denied set when permission was the reason.
int OpenSocket(const TIcmpRequest& R, bool& Raw, int& Err, bool& Denied) {
  const bool v6 = R.Target.Family == atIPv6;
  const int family = v6 ? AF_INET6 : AF_INET;
  const int proto = v6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP};
  auto permission = [](int E) { return E == EACCES || E == EPERM; };
  Denied = false;
  if (R.Mode != smRawOnly) {
    const int fd = socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, proto);
    if (fd >= 0) {
      Raw = false;
      return fd;
    }
    Err = errno;
    // EACCES: this group may not use ping sockets (net.ipv4.ping_group_range); EPROTONOSUPPORT: a kernel
    // without them. Anything else (out of descriptors, ...) is not a reason to try a raw socket.
    const bool fallBack = permission(Err) || Err == EPROTONOSUPPORT || Err == ESOCKTNOSUPPORT;
    if (R.Mode == smDatagramOnly || !fallBack) {
      Denied = permission(Err);
      return -1;
    }
  }
  const int fd = socket(family, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, proto);
  if (fd >= 0) {
    Raw = true;
    return fd;
  }
  Err = errno;
  Denied = permission(Err);
  return -1;
}

void SetupSocket(int Fd, const TIcmpRequest& R, bool Raw) {
  const int one = 1;
  if (R.Target.Family == atIPv4) {
    setsockopt(Fd, SOL_IP, IP_RECVERR, &one, sizeof one);
    setsockopt(Fd, SOL_IP, IP_RECVTTL, &one, sizeof one);
    if (R.TTL >= 0) setsockopt(Fd, SOL_IP, IP_TTL, &R.TTL, sizeof R.TTL);
    if (Raw) {
      // Only the replies and errors this exchange may care about reach the socket.
      icmp_filter f{};
      f.data = ~((1u << kIcmpEchoReply) | (1u << kIcmpDestUnreach) | (1u << kIcmpSourceQuench) |
                 (1u << kIcmpTimeExceeded) | (1u << kIcmpParamProblem));
      setsockopt(Fd, SOL_RAW, ICMP_FILTER, &f, sizeof f);
    }
  } else {
    setsockopt(Fd, SOL_IPV6, IPV6_RECVERR, &one, sizeof one);
    if (R.TTL >= 0) setsockopt(Fd, SOL_IPV6, IPV6_UNICAST_HOPS, &R.TTL, sizeof R.TTL);
    if (Raw) {
      icmp6_filter f;
      ICMP6_FILTER_SETBLOCKALL(&f);
      ICMP6_FILTER_SETPASS(kIcmp6EchoReply, &f);
      ICMP6_FILTER_SETPASS(kIcmp6DestUnreach, &f);
      ICMP6_FILTER_SETPASS(kIcmp6PacketTooBig, &f);
      ICMP6_FILTER_SETPASS(kIcmp6TimeExceeded, &f);
      ICMP6_FILTER_SETPASS(kIcmp6ParamProblem, &f);
      setsockopt(Fd, IPPROTO_ICMPV6, ICMP6_FILTER, &f, sizeof f);
    }
  }
}

// True when P (Len bytes) is our echo request's ICMP header and payload start: type, identifier (raw
// only) and sequence.
bool IsOurRequest(const uint8_t* P, size_t Len, const TIcmpRequest& R, bool Raw) {
  if (Len < 8) return false;
  const uint8_t type = R.Target.Family == atIPv4 ? kIcmpEcho : kIcmp6Echo;
  if (P[0] != type) return false;
  if (Raw && Get16(P + 4) != R.Ident) return false;
  return Get16(P + 6) == R.Sequence;
}

// Skips an IP header in front of a copy of our request, as raw sockets return it.
const uint8_t* SkipIpHeader(const uint8_t* P, size_t& Len) {
  if (Len >= 20 && (P[0] >> 4) == 4) {
    const size_t ihl = static_cast<size_t>(P[0] & 0x0F) * 4;
    if (ihl < 20 || ihl > Len || P[9] != IPPROTO_ICMP) return nullptr;
    Len -= ihl;
    return P + ihl;
  }
  if (Len >= 40 && (P[0] >> 4) == 6) {
    if (P[6] != IPPROTO_ICMPV6) return nullptr;
    Len -= 40;
    return P + 40;
  }
  return P;
}

enum TReadResult { rrEmpty, rrNothing, rrDone };

// One message received with its sender and control data.
struct TReceived {
  uint8_t Data[1500];
  alignas(cmsghdr) uint8_t Control[512];
  sockaddr_storage From{};
  iovec Iov{};
  msghdr Msg{};

  // recvmsg with Flags; the message's length, or -1.
  ssize_t Receive(int Fd, int Flags) {
    Iov = {Data, sizeof Data};
    Msg = {};
    Msg.msg_name = &From;
    Msg.msg_namelen = sizeof From;
    Msg.msg_iov = &Iov;
    Msg.msg_iovlen = 1;
    Msg.msg_control = Control;
    Msg.msg_controllen = sizeof Control;
    return recvmsg(Fd, &Msg, Flags);
  }
};

// Reads one message from the error queue; fills Out and returns rrDone when it concerns our request.
TReadResult ReadErrorQueue(int Fd, const TIcmpRequest& R, bool Raw, TIcmpOutcome& Out, double Sent) {
  TReceived r;
  const ssize_t n = r.Receive(Fd, MSG_ERRQUEUE | MSG_DONTWAIT);
  if (n < 0) return rrEmpty;
  uint8_t* const data = r.Data;
  msghdr& msg = r.Msg;
  const double now = NowMs();
  const sock_extended_err* ee = nullptr;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if ((c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR) ||
        (c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR))
      ee = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
  }
  if (!ee) return rrNothing;
  size_t len = static_cast<size_t>(n);
  const uint8_t* p = SkipIpHeader(data, len);
  if (!p || !IsOurRequest(p, len, R, Raw)) return rrNothing;
  if (ee->ee_origin == SO_EE_ORIGIN_ICMP || ee->ee_origin == SO_EE_ORIGIN_ICMP6) {
    Out.Kind = okIcmpError;
    Out.Type = ee->ee_type;
    Out.Code = ee->ee_code;
    Out.RoundTripMs = now - Sent;
    TIPAddr off;
    if (SockAddrToIPAddr(SO_EE_OFFENDER(ee), off)) {
      off.ScopeID = 0;
      Out.From = off;
    }
    return rrDone;
  }
  // A local error (message too long, no route found late): the request never left.
  Out.Kind = okSendFailed;
  Out.Errno = static_cast<int>(ee->ee_errno);
  return rrDone;
}

// Reads one packet; fills Out and returns rrDone for our reply or, on raw sockets, an ICMP error packet
// that quotes our request.
TReadResult ReadPacket(int Fd, const TIcmpRequest& R, bool Raw, TIcmpOutcome& Out, double Sent) {
  TReceived r;
  const ssize_t n = r.Receive(Fd, MSG_DONTWAIT);
  if (n < 0) return rrEmpty;
  const uint8_t* const data = r.Data;
  msghdr& msg = r.Msg;
  const sockaddr_storage& from = r.From;
  const double now = NowMs();
  const bool v4 = R.Target.Family == atIPv4;
  const uint8_t* p = data;
  size_t len = static_cast<size_t>(n);
  int ttl = -1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_TTL && c->cmsg_len >= CMSG_LEN(sizeof(int)))
      std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
  }
  if (v4 && Raw) {
    // Raw IPv4 sockets see the IP header.
    if (len < 20) return rrNothing;
    const size_t ihl = static_cast<size_t>(p[0] & 0x0F) * 4;
    if (ihl < 20 || ihl > len) return rrNothing;
    ttl = p[8];
    p += ihl;
    len -= ihl;
  }
  if (len < 8) return rrNothing;
  TIPAddr src;
  SockAddrToIPAddr(reinterpret_cast<const sockaddr*>(&from), src);
  src.ScopeID = 0;
  const uint8_t type = p[0];
  const uint8_t replyType = v4 ? kIcmpEchoReply : kIcmp6EchoReply;
  if (type == replyType) {
    if (Raw && Get16(p + 4) != R.Ident) return rrNothing;
    if (Get16(p + 6) != R.Sequence) return rrNothing;
    // A raw socket sees every reply of the machine: a unicast target must be the one that answers.
    if (Raw && !IsMulticastAddr(R.Target) && !IsBroadcastAddr(R.Target) &&
        std::memcmp(src.V6.Bytes, R.Target.V6.Bytes, v4 ? 4 : 16) != 0)
      return rrNothing;
    if (len < 8 + kPayloadLen || std::memcmp(p + 8, kEchoPayload, kPayloadLen) != 0) return rrNothing;
    Out.Kind = okReply;
    Out.RoundTripMs = now - Sent;
    Out.ReplyTTL = v4 ? ttl : -1;
    Out.From = src;
    return rrDone;
  }
  if (!Raw) return rrNothing;
  const bool isError = v4 ? (type == kIcmpDestUnreach || type == kIcmpSourceQuench ||
                             type == kIcmpTimeExceeded || type == kIcmpParamProblem)
                          : (type >= kIcmp6DestUnreach && type <= kIcmp6ParamProblem);
  if (!isError) return rrNothing;
  // The error quotes our packet after its 8-byte header: the IP header, then our ICMP header.
  size_t qlen = len - 8;
  const uint8_t* q = SkipIpHeader(p + 8, qlen);
  if (!q || q == p + 8 || !IsOurRequest(q, qlen, R, Raw)) return rrNothing;
  Out.Kind = okIcmpError;
  Out.Type = type;
  Out.Code = p[1];
  Out.RoundTripMs = now - Sent;
  Out.From = src;
  return rrDone;
}

}  // namespace

TIcmpOutcome IcmpExchange(const TIcmpRequest& R) {
  TIcmpOutcome out;
  bool raw = false, denied = false;
  int err = 0;
  TFd fd(OpenSocket(R, raw, err, denied));
  if (fd.Get() < 0) {
    out.Kind = denied ? okAccessDenied : okOpenFailed;
    out.Errno = err;
    return out;
  }
  out.UsedRaw = raw;
  SetupSocket(fd.Get(), R, raw);
  const bool v4 = R.Target.Family == atIPv4;

  if (R.HasSource) {
    TSockInfo src(R.Source, 0);
    if (bind(fd.Get(), src.SockAddr(), static_cast<socklen_t>(src.SockAddrLen())) != 0) {
      out.Kind = okSendFailed;
      out.Errno = errno;
      return out;
    }
  }

  uint8_t packet[8 + kPayloadLen] = {};
  packet[0] = v4 ? kIcmpEcho : kIcmp6Echo;
  packet[4] = static_cast<uint8_t>(R.Ident >> 8);
  packet[5] = static_cast<uint8_t>(R.Ident);
  packet[6] = static_cast<uint8_t>(R.Sequence >> 8);
  packet[7] = static_cast<uint8_t>(R.Sequence);
  std::memcpy(packet + 8, kEchoPayload, kPayloadLen);
  if (v4 && raw) {
    // Datagram sockets and ICMPv6 raw sockets get their checksum from the kernel.
    const uint16_t sum = Checksum(packet, sizeof packet);
    packet[2] = static_cast<uint8_t>(sum >> 8);
    packet[3] = static_cast<uint8_t>(sum);
  }

  TSockInfo dst(R.Target, 0);
  const double sent = NowMs();
  ssize_t rc;
  do {
    rc = sendto(fd.Get(), packet, sizeof packet, MSG_NOSIGNAL, dst.SockAddr(),
                static_cast<socklen_t>(dst.SockAddrLen()));
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    out.Kind = okSendFailed;
    out.Errno = errno;
    return out;
  }

  const double deadline = sent + R.TimeoutMs;
  for (;;) {
    pollfd fds[2] = {{fd.Get(), POLLIN | POLLERR, 0}, {R.CancelFd, POLLIN, 0}};
    const nfds_t nfds = R.CancelFd >= 0 ? 2 : 1;
    const double left = deadline - NowMs();
    const int waitMs = left <= 0 ? 0 : static_cast<int>(left + 0.999);
    const int pr = poll(fds, nfds, waitMs);
    if (pr < 0 && errno != EINTR) {
      out.Kind = okTimedOut;
      return out;
    }
    if (nfds == 2 && (fds[1].revents & POLLIN)) {
      out.Kind = okCancelled;
      return out;
    }
    if (pr > 0) {
      if (fds[0].revents & POLLERR) {
        for (int i = 0; i < 64; ++i) {
          TIcmpOutcome o = out;
          const TReadResult r = ReadErrorQueue(fd.Get(), R, raw, o, sent);
          if (r == rrDone) return o;
          if (r == rrEmpty) {
            // A pending socket error without a queued message: clear it so that poll calms down.
            int soErr = 0;
            socklen_t l = sizeof soErr;
            getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &soErr, &l);
            break;
          }
        }
      }
      if (fds[0].revents & POLLIN) {
        for (int i = 0; i < 64; ++i) {
          TIcmpOutcome o = out;
          const TReadResult r = ReadPacket(fd.Get(), R, raw, o, sent);
          if (r == rrDone) return o;
          if (r == rrEmpty) break;
        }
      }
    }
    if (NowMs() >= deadline) {
      out.Kind = okTimedOut;
      return out;
    }
  }
}

}  // namespace platform

// The non-virtual parts of the network utility interfaces and the socket-address holder.
#include "core/net_util.h"

#include "base/date_time.h"
#include "base/format.h"
#include "core/net_adapters.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

// Converts between address records and the system's socket addresses, and builds the common ping
// calls on the family-specific echoes. Echo picks the family and Ping reduces its reply to whole
// numbers. ResolveMac ties the rest together: SendNeighbourProbe sends a datagram to an address
// built by TSockInfo, then the neighbour table is reloaded and searched with FindMac until an
// answer or the deadline.
bool TMacAddr::IsZero() const {
  for (uint8_t b : Bytes)
    if (b) return false;
  return true;
}

std::string TMacAddr::ToString() const {
  return Format("%02X-%02X-%02X-%02X-%02X-%02X",
                {unsigned{Bytes[0]}, unsigned{Bytes[1]}, unsigned{Bytes[2]}, unsigned{Bytes[3]},
                 unsigned{Bytes[4]}, unsigned{Bytes[5]}});
}

// The address bytes are already in network order and are copied as they are; only the port is
// swapped.
TSockInfo::TSockInfo(const TIPAddr& Addr, uint16_t Port) {
  static_assert(sizeof(sockaddr_in6) <= sizeof Buffer_);
  if (Addr.Family == atIPv4) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = HostToNet16(Port);
    std::memcpy(&sa.sin_addr, Addr.V6.Bytes, 4);
    std::memcpy(Buffer_, &sa, sizeof sa);
    Len_ = sizeof sa;
  } else {
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = HostToNet16(Port);
    std::memcpy(&sa.sin6_addr, Addr.V6.Bytes, 16);
    sa.sin6_scope_id = Addr.ScopeID;
    std::memcpy(Buffer_, &sa, sizeof sa);
    Len_ = sizeof sa;
  }
}

// Addr is reset first, so a failure never leaves an earlier address in it. Sa must point to a
// whole structure of its family, as the full size is copied; the port is dropped.
bool SockAddrToIPAddr(const sockaddr* Sa, TIPAddr& Addr) {
  Addr = TIPAddr{};
  if (!Sa) return false;
  if (Sa->sa_family == AF_INET) {
    sockaddr_in sa;
    std::memcpy(&sa, Sa, sizeof sa);
    std::memcpy(Addr.V6.Bytes, &sa.sin_addr, 4);
    return true;
  }
  if (Sa->sa_family == AF_INET6) {
    sockaddr_in6 sa;
    std::memcpy(&sa, Sa, sizeof sa);
    TIn6_addr a;
    std::memcpy(a.Bytes, &sa.sin6_addr, 16);
    Addr = MakeIPv6Addr(a);
    Addr.ScopeID = sa.sin6_scope_id;
    return true;
  }
  return false;
}

bool TPing::Echo(const TIPAddr& Addr, uint32_t TimeoutMs, TPingReply& Reply) {
  Reply = TPingReply{};
  if (Addr.Family == atIPv4)
    EchoV4(Addr.V4, TimeoutMs, Reply);
  else
    EchoV6(Addr.V6, Addr.ScopeID, TimeoutMs, Reply);
  return Reply.Status == kPingReply;
}

bool TPing::Ping(const TIPAddr& Addr, uint32_t TimeoutMs, int32_t& LatencyMs, int32_t& TTL) {
  TPingReply r;
  const bool ok = Echo(Addr, TimeoutMs, r);
  // Rounds to nearest, so 0.4 ms becomes 0. A latency of 0 can therefore be a real reply, and only
  // the result tells.
  LatencyMs = static_cast<int32_t>(std::lround(r.RoundTrip));
  TTL = r.TTL;
  return ok;
}

bool SendNeighbourProbe(const TIPAddr& Addr) {
  const int fd = socket(Addr.Family == atIPv4 ? AF_INET : AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const TSockInfo dst(Addr, 9);
  const uint8_t zero = 0;
  // True means only that the system accepted the byte; nothing needs to listen on the port.
  const bool sent = sendto(fd, &zero, 1, MSG_NOSIGNAL | MSG_DONTWAIT, dst.SockAddr(),
                           static_cast<socklen_t>(dst.SockAddrLen())) == 1;
  close(fd);
  return sent;
}

bool TPing::ResolveMac(const TIPAddr& Addr, uint32_t IfIndex, TMacAddr& Mac) {
  Mac = TMacAddr{};
  if (!SendNeighbourProbe(Addr)) return false;
  const uint64_t deadline = GetTickCount64() + 1000;
  // The first look comes after 5 ms, for neighbours already known or quick to answer, and later
  // ones every 50 ms. An ambiguous match also keeps the loop going until the deadline.
  int pause = 5;
  TPlatformPhysMap map(Addr.Family);
  while (GetTickCount64() < deadline) {
    // With no descriptors, poll serves as a plain sleep.
    poll(nullptr, 0, pause);
    pause = 50;
    map.Refresh();
    int32_t age;
    if (FindMac(map, Addr, IfIndex, Mac, age)) return true;
  }
  Mac = TMacAddr{};
  return false;
}

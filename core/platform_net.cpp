// Echo, hop probe, hardware-address and name look-ups on Linux.
#include "core/platform_net.h"

#include "base/date_time.h"
#include "base/strings.h"
#include "core/internal/rtnetlink.h"
#include "core/net_adapters.h"

#include <errno.h>
#include <linux/rtnetlink.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

using platform::TIcmpOutcome;
using platform::TIcmpRequest;

// Translates the outcome of one request into the reply that EchoV4 and EchoV6 hand back. Kinds
// without a case of their own, an ICMP error among them, count as no reply, whereas Probe takes an
// ICMP error as a hop's answer.
void TPlatformPing::Finish(const TIcmpOutcome& O, TPingReply& Reply) {
  switch (O.Kind) {
    case platform::okOpenFailed:
      break;  // nothing could be attempted: the reply stays as it is
    case platform::okAccessDenied:
      Reply.Status = kPingAccessDenied;
      break;
    case platform::okReply:
      Reply.Status = kPingReply;
      Reply.RoundTrip = O.RoundTripMs;
      // A negative value means the TTL was not learned; the reply then keeps the one it had.
      if (O.ReplyTTL >= 0) Reply.TTL = O.ReplyTTL;
      break;
    default:
      Reply.Status = kPingNoReply;
      break;
  }
  // Set for every kind, so that a request that could not even open its socket can still say why,
  // although its status is left untouched.
  Reply.Error = platform::IcmpLocalFailureText(O);
}

const char* const kLinkLocalWithoutZone =
    "A link-local address needs a zone naming its interface, as in fe80::1%eth0";

void TPlatformPing::EchoV4(uint32_t V4, uint32_t TimeoutMs, TPingReply& Reply) {
  try {
    TIcmpRequest r;
    r.Target = MakeIPv4Addr(V4);
    r.TimeoutMs = TimeoutMs;
    Finish(Requester.Run(r), Reply);
  } catch (...) {
    // An echo never raises: whatever went wrong is "no result".
    Reply = TPingReply{};
  }
}

// The zone is settled before anything is sent: a zone needs a link-local source on its interface,
// and a link-local target needs a zone. Either refusal fills only Reply.Error, which TPingProvider
// passes on as LocalError.
void TPlatformPing::EchoV6(const TIn6_addr& Addr, uint32_t ScopeID, uint32_t TimeoutMs, TPingReply& Reply) {
  try {
    TIcmpRequest r;
    r.Target = MakeIPv6Addr(Addr);
    r.TimeoutMs = TimeoutMs;
    if (ScopeID != 0) {
      // A zoned target is reached from the link-local address of that interface (the zone makes the system
      // send from it); without one there is no echo at all.
      TIn6_addr src;
      if (!FindLinkLocalSource(ScopeID, src)) {
        Reply.Error = "Interface " + std::to_string(ScopeID) + " has no link-local address to send from";
        return;
      }
      r.Target.ScopeID = ScopeID;
    } else if (IsLinkLocalAddr(r.Target)) {
      // The system cannot tell which link is meant.
      Reply.Error = kLinkLocalWithoutZone;
      return;
    }
    Finish(Requester.Run(r), Reply);
    // Drops any TTL that Finish copied: an IPv6 echo reports 0 even when it succeeds.
    Reply.TTL = 0;
  } catch (...) {
    Reply = TPingReply{};
  }
}

// Finds the hardware address of a neighbour by asking for the route and then watching the system's
// neighbour table. Returns 0 with Mac filled, 1 when time ran out, 2 for no permission, 3 for an
// unsupported request or family, 4 when the target is not reached directly, 5 for an address that
// cannot name one neighbour, and 6 for the rest. Mac stays cleared unless the result is 0.
uint8_t TPlatformPing::ResolvePhysical(const TIPAddr& Addr, uint32_t TimeoutMs, TMacAddr& Mac) {
  Mac = TMacAddr{};
  if (IsUnspecifiedAddr(Addr) || IsLoopbackAddr(Addr) || IsMulticastAddr(Addr) || IsBroadcastAddr(Addr) ||
      (Addr.Family == atIPv6 && IsLinkLocalAddr(Addr) && Addr.ScopeID == 0))
    return 5;
  if (TimeoutMs == 0) return 1;

  platform::TNlRoute route;
  const int rc = platform::GetRoute(Addr, route);
  if (rc != 0) {
    // GetRoute reports failure as a negated errno value, hence the sign change.
    switch (-rc) {
      case EPERM:
        return 2;
      case EOPNOTSUPP:
      case EAFNOSUPPORT:
        return 3;
      case ENETUNREACH:
      case EHOSTUNREACH:
      case ENOENT:
      case ESRCH:
      case EACCES:  // a prohibit route
      case EINVAL:  // a blackhole route
        return 4;
      default:
        return 6;
    }
  }
  // Behind a gateway only the gateway's hardware address would ever show up, so waiting for the
  // target's own entry would be pointless.
  if (route.HasGateway || route.Type == RTN_UNREACHABLE || route.Type == RTN_PROHIBIT ||
      route.Type == RTN_BLACKHOLE)
    return 4;
  if (route.Type != RTN_UNICAST) return 6;  // an own address or a broadcast route: no neighbour
  const uint32_t ifIndex = route.OutIndex;

  TIPAddr key = Addr;
  key.ScopeID = 0;
  const uint64_t deadline = GetTickCount64() + TimeoutMs;
  bool poked = false;
  int pause = 5;
  TPlatformPhysMap map(Addr.Family);
  for (;;) {
    map.Refresh();
    for (const TPhysMapItem& e : map.Items) {
      // The interface must match as well as the address, since the same address, a link-local one
      // for instance, can exist on several links.
      if (e.IfIndex != ifIndex || std::memcmp(e.Addr.V6.Bytes, key.V6.Bytes, 16) != 0) continue;
      // The lowest bit of the first byte marks a group address: 01:00:5e:00:00:01 is refused,
      // 02:00:00:00:00:01 is accepted.
      if (e.Mac.Bytes[0] & 1) return 6;
      Mac = e.Mac;
      return 0;
    }
    // Sent once, and only after the table had no usable entry, so a neighbour already known costs
    // no traffic.
    if (!poked) {
      poked = true;
      SendNeighbourProbe(Addr);
    }
    const uint64_t now = GetTickCount64();
    if (now >= deadline) return 1;
    // With no descriptors poll is a plain sleep, cut to the time left. With a time-out of 120 ms
    // the table is read at about 0, 5, 55, 105 and 120 ms; the last look comes before the deadline
    // check, so a late entry still counts.
    poll(nullptr, 0, static_cast<int>(std::min<uint64_t>(pause, deadline - now)));
    pause = 50;
  }
}

// The families number their errors differently: type 3 is "destination unreachable" in ICMP but
// "time exceeded" in ICMPv6, so the family has to be tested first.
uint8_t HopStatusOfIcmpError(TAddrType Family, uint8_t Type, uint8_t Code) {
  if (Family == atIPv4) {
    switch (Type) {
      case 11:  // time exceeded in transit or during reassembly
        return kHopTimeExceeded;
      case 3:
        // Fragmentation needed (4) and source route failed (5) are not unreachability of the target.
        return Code == 4 || Code == 5 ? kHopOther : kHopUnreachable;
      default:
        return kHopOther;
    }
  }
  switch (Type) {
    case 3:
      return kHopTimeExceeded;
    case 1:
      // 2 is "beyond the scope of the source address"; the others are no route, prohibited, address or
      // port unreachable, failed policy, reject route.
      return Code == 2 ? kHopOther : kHopUnreachable;
    default:
      return kHopOther;
  }
}

// True means that some machine answered, the target or a router on the way, and Hop then holds its
// address and round trip. On false the address stays unspecified, and the status is kHopTimedOut
// when no answer came or kHopOther when the request itself failed.
bool TPlatformTraceroute::Probe(const TIPAddr& Target, uint8_t TTL, uint32_t TimeoutMs, TTraceHop& Hop) {
  Hop = TTraceHop{};
  Hop.TTL = TTL;
  Hop.Address = TIPAddr{};
  Hop.Address.Family = Target.Family;
  Hop.RoundTrip = 0;
  Hop.Status = kHopOther;

  TIcmpRequest r;
  r.Target = Target;
  r.Target.ScopeID = 0;
  r.TTL = TTL;
  r.TimeoutMs = TimeoutMs;
  TIcmpOutcome o;
  try {
    o = Requester.Run(r);
  } catch (...) {
    return false;  // a probe never raises
  }
  switch (o.Kind) {
    case platform::okOpenFailed:
    case platform::okAccessDenied:
      return false;
    case platform::okReply:
    case platform::okIcmpError:
      // Adding a half before the cast rounds to the nearest millisecond: 12.6 gives 13, 0.4 gives
      // 0.
      Hop.RoundTrip = static_cast<uint32_t>(o.RoundTripMs + 0.5);
      Hop.Address = o.From;
      Hop.Address.ScopeID = 0;
      Hop.Status =
          o.Kind == platform::okReply ? kHopTarget : HopStatusOfIcmpError(Target.Family, o.Type, o.Code);
      return true;
    default:
      Hop.Status = kHopTimedOut;
      return false;
  }
}

bool TPlatformHostInfo::ReverseLookup(const TIPAddr& Addr, std::string& Name, bool ShortName) {
  Name.clear();
  // NI_NAMEREQD makes an address without a name fail; otherwise getnameinfo would return the
  // address as text and it would pass for a name.
  const TSockInfo sa(Addr, 0);
  char host[1026] = {};
  const int rc = getnameinfo(sa.SockAddr(), static_cast<socklen_t>(sa.SockAddrLen()), host, 1026, nullptr, 0,
                             NI_NAMEREQD | (ShortName ? NI_NOFQDN : 0));
  if (rc != 0) return false;
  Name = std::string(Trim(host));
  return true;
}

bool TPlatformHostInfo::Resolve(const std::string& Name, TAddrType Family, TIPAddrList& List) {
  List.clear();
  addrinfo hints{};
  // Naming one socket type keeps getaddrinfo from listing each address once per type; nothing is
  // connected.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = Family == atIPv4 ? AF_INET : AF_INET6;
  addrinfo* res = nullptr;
  // On failure there is no list to free, so returning here leaks nothing.
  if (getaddrinfo(Name.c_str(), nullptr, &hints, &res) != 0) return false;
  for (const addrinfo* ai = res; ai; ai = ai->ai_next) {
    TIPAddr a;
    if ((ai->ai_family == AF_INET || ai->ai_family == AF_INET6) && SockAddrToIPAddr(ai->ai_addr, a))
      List.push_back(a);
  }
  freeaddrinfo(res);
  return !List.empty();
}

// Each call makes a new object with its own Requester, so cancelling one leaves the others
// running.
std::unique_ptr<TPing> NewPing() { return std::make_unique<TPlatformPing>(); }
std::unique_ptr<THostInfo> NewHostInfo() { return std::make_unique<TPlatformHostInfo>(); }
std::unique_ptr<TTraceroute> NewTraceroute() { return std::make_unique<TPlatformTraceroute>(); }

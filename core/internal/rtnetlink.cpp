// rtnetlink requests and the parsing of their answers.
#include "core/internal/rtnetlink.h"

#include <errno.h>
#include <linux/if_link.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>

namespace platform {

namespace {

// Owns one netlink socket for the length of a single Request, so no answer left over from one
// request can be read by the next. A failed open is not reported here; Fd() is then negative and
// errno still holds the cause.
class TNlSocket {
 public:
  TNlSocket() : Fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
    if (Fd_ >= 0) {
      timeval tv{2, 0};  // the kernel answers at once; this only guards against a lost answer
      // When the wait runs out, recv fails with EAGAIN, so Request returns -EAGAIN after two
      // silent seconds instead of blocking for good.
      setsockopt(Fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
  }
  ~TNlSocket() {
    if (Fd_ >= 0) close(Fd_);
  }
  // A copy would close the same descriptor twice, perhaps after another thread had been given its
  // number.
  TNlSocket(const TNlSocket&) = delete;
  TNlSocket& operator=(const TNlSocket&) = delete;
  int Fd() const { return Fd_; }

 private:
  int Fd_;
};

// Sends Req and hands each answer message to Fn until the dump ends or the kernel acknowledges.
int Request(nlmsghdr* Req, const std::function<void(const nlmsghdr*)>& Fn) {
  TNlSocket s;
  // The value is computed before the destructor of s runs, so closing the socket cannot change the
  // error returned here or below.
  if (s.Fd() < 0) return -errno;
  // Shared by all threads, so concurrent requests carry different numbers.
  static std::atomic<uint32_t> seq{1};
  Req->nlmsg_seq = seq.fetch_add(1);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(s.Fd(), Req, Req->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return -errno;
  const bool dump = Req->nlmsg_flags & NLM_F_DUMP;
  std::vector<uint8_t> buf(65536);
  for (;;) {
    // One recv may bring several messages, and a dump may take several recv calls; the outer loop
    // goes on until a message ends the request.
    const ssize_t n = recv(s.Fd(), buf.data(), buf.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    int len = static_cast<int>(n);
    for (auto* h = reinterpret_cast<const nlmsghdr*>(buf.data()); NLMSG_OK(h, static_cast<unsigned>(len));
         h = NLMSG_NEXT(h, len)) {
      if (h->nlmsg_seq != Req->nlmsg_seq) continue;
      if (h->nlmsg_type == NLMSG_DONE) return 0;
      if (h->nlmsg_type == NLMSG_ERROR) {
        const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
        // The kernel reports failures as negative errno values, the same form as the -errno
        // returns above, so callers see one convention: 0 or a negative errno.
        return e->error;  // 0 is the acknowledgement
      }
      Fn(h);
      // A plain request is answered by one message with no NLMSG_DONE after it. Reading on would
      // wait for the time-out and turn a good answer into an error.
      if (!dump) return 0;
    }
  }
}

// A request laid out as the kernel reads it: netlink header, fixed body, then room for attributes.
// H.nlmsg_len says how much is in use, and that many bytes are sent.
template <typename T>
struct TReq {
  nlmsghdr H;
  T Body;
  uint8_t Attrs[64];
};

// Must come before the body fields are set and before AddAttr: it zeroes the whole request and
// sets the length to header plus body, which is where AddAttr puts the first attribute.
template <typename T>
void InitReq(TReq<T>& R, uint16_t Type, uint16_t Flags) {
  std::memset(&R, 0, sizeof R);
  R.H.nlmsg_len = NLMSG_LENGTH(sizeof(T));
  R.H.nlmsg_type = Type;
  R.H.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | Flags);
}

// Appends at the aligned end of the message and moves the end on. With a 12-byte rtmsg the length
// starts at 28; an IPv4 address adds 4 + 4 bytes, giving 36. The caller must keep the total within
// Attrs: an IPv6 address and an interface index take 20 + 8 = 28 of its 64 bytes.
template <typename T>
void AddAttr(TReq<T>& R, uint16_t Type, const void* Data, size_t Len) {
  auto* a = reinterpret_cast<rtattr*>(reinterpret_cast<uint8_t*>(&R) + NLMSG_ALIGN(R.H.nlmsg_len));
  a->rta_type = Type;
  a->rta_len = static_cast<uint16_t>(RTA_LENGTH(Len));
  std::memcpy(RTA_DATA(a), Data, Len);
  R.H.nlmsg_len = static_cast<uint32_t>(NLMSG_ALIGN(R.H.nlmsg_len) + RTA_ALIGN(a->rta_len));
}

// Walks the attributes after a fixed header of HeaderLen bytes.
void ForAttrs(const nlmsghdr* H, size_t HeaderLen, const std::function<void(const rtattr*)>& Fn) {
  // For a route message of 44 bytes this is 44 - 28 = 16, room for two 8-byte attributes. A
  // message shorter than its fixed header gives a negative length and no calls.
  int len = static_cast<int>(H->nlmsg_len) - static_cast<int>(NLMSG_LENGTH(HeaderLen));
  if (len < 0) return;
  const auto* a =
      reinterpret_cast<const rtattr*>(static_cast<const uint8_t*>(NLMSG_DATA(H)) + NLMSG_ALIGN(HeaderLen));
  for (; RTA_OK(a, len); a = RTA_NEXT(a, len)) Fn(a);
}

size_t Payload(const rtattr* A) { return RTA_PAYLOAD(A); }

// Out is written on success alone; an unsuitable family or too short a payload returns false and
// leaves it as it was.
bool AttrAddr(const rtattr* A, uint8_t Family, TIPAddr& Out) {
  if (Family == AF_INET && Payload(A) >= 4) {
    uint32_t v;
    std::memcpy(&v, RTA_DATA(A), 4);
    Out = MakeIPv4Addr(v);
    return true;
  }
  if (Family == AF_INET6 && Payload(A) >= 16) {
    TIn6_addr a;
    std::memcpy(a.Bytes, RTA_DATA(A), 16);
    Out = MakeIPv6Addr(a);
    return true;
  }
  return false;
}

uint8_t FamilyOf(TAddrType T) { return T == atIPv4 ? AF_INET : AF_INET6; }

void ParseRoute(const nlmsghdr* h, TNlRoute& r) {
  const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(h));
  r.DstLen = rt->rtm_dst_len;
  r.Type = rt->rtm_type;
  // Set from the header because a default route has prefix length 0 and usually no RTA_DST; its
  // Dst would otherwise lack the right family.
  r.Dst.Family = rt->rtm_family == AF_INET6 ? atIPv6 : atIPv4;
  ForAttrs(h, sizeof(rtmsg), [&](const rtattr* a) {
    switch (a->rta_type) {
      case RTA_OIF:
        if (Payload(a) >= 4) std::memcpy(&r.OutIndex, RTA_DATA(a), 4);
        break;
      case RTA_DST:
        AttrAddr(a, rt->rtm_family, r.Dst);
        break;
      case RTA_GATEWAY:
        r.HasGateway = AttrAddr(a, rt->rtm_family, r.Gateway);
        break;
      case RTA_PREFSRC:
        r.HasPrefSrc = AttrAddr(a, rt->rtm_family, r.PrefSrc);
        break;
      case RTA_MULTIPATH: {
        // The first next hop stands for the route.
        if (Payload(a) < sizeof(rtnexthop)) break;
        const auto* nh = static_cast<const rtnexthop*>(RTA_DATA(a));
        // An interface already taken from RTA_OIF is kept, as is a gateway already found, below.
        if (!r.OutIndex) r.OutIndex = static_cast<uint32_t>(nh->rtnh_ifindex);
        // The next hop's own attributes follow its 8-byte header: with rtnh_len 16, 8 bytes
        // remain, enough for one IPv4 gateway.
        int nlen = static_cast<int>(nh->rtnh_len) - static_cast<int>(sizeof(rtnexthop));
        for (const rtattr* na = RTNH_DATA(nh); nlen > 0 && RTA_OK(na, nlen); na = RTA_NEXT(na, nlen))
          if (na->rta_type == RTA_GATEWAY && !r.HasGateway)
            r.HasGateway = AttrAddr(na, rt->rtm_family, r.Gateway);
        break;
      }
    }
  });
}

}  // namespace

// Returns 0 or a negative errno. As in the other dumps, Out is emptied first and filled as
// messages arrive, so after a failure it may hold part of the list.
int DumpLinks(std::vector<TNlLink>& Out) {
  Out.clear();
  TReq<ifinfomsg> req;
  InitReq(req, RTM_GETLINK, NLM_F_DUMP);
  req.Body.ifi_family = AF_UNSPEC;
  return Request(&req.H, [&](const nlmsghdr* h) {
    if (h->nlmsg_type != RTM_NEWLINK) return;
    const auto* ifi = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
    TNlLink l;
    l.Index = static_cast<uint32_t>(ifi->ifi_index);
    l.Type = ifi->ifi_type;
    l.Flags = ifi->ifi_flags;
    ForAttrs(h, sizeof(ifinfomsg), [&](const rtattr* a) {
      const char* d = static_cast<const char*>(RTA_DATA(a));
      switch (a->rta_type) {
        case IFLA_IFNAME:
          // The payload normally includes the closing zero, which must stay out of the string;
          // strnlen also stops at the payload's end if there is none.
          l.Name.assign(d, strnlen(d, Payload(a)));
          break;
        case IFLA_IFALIAS:
          l.Alias.assign(d, strnlen(d, Payload(a)));
          break;
        case IFLA_ADDRESS:
          l.HwAddr.assign(reinterpret_cast<const uint8_t*>(d),
                          reinterpret_cast<const uint8_t*>(d) + Payload(a));
          break;
        case IFLA_OPERSTATE:
          if (Payload(a) >= 1) l.OperState = static_cast<uint8_t>(d[0]);
          break;
        case IFLA_STATS64:
          // A shorter structure, as a kernel older than the build headers may send, is passed over
          // and HasStats is not set.
          if (Payload(a) >= sizeof(rtnl_link_stats64)) {
            rtnl_link_stats64 st;
            // Attributes are aligned to 4 bytes but the counters are 64-bit, so they are copied
            // out rather than read in place.
            std::memcpy(&st, d, sizeof st);
            l.HasStats = true;
            l.RxBytes = st.rx_bytes;
            l.TxBytes = st.tx_bytes;
            l.RxPackets = st.rx_packets;
            l.TxPackets = st.tx_packets;
            l.RxMulticast = st.multicast;
          }
          break;
      }
    });
    Out.push_back(std::move(l));
  });
}

int DumpAddrs(std::vector<TNlAddr>& Out) {
  Out.clear();
  TReq<ifaddrmsg> req;
  InitReq(req, RTM_GETADDR, NLM_F_DUMP);
  req.Body.ifa_family = AF_UNSPEC;
  return Request(&req.H, [&](const nlmsghdr* h) {
    if (h->nlmsg_type != RTM_NEWADDR) return;
    const auto* ifa = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
    if (ifa->ifa_family != AF_INET && ifa->ifa_family != AF_INET6) return;
    TNlAddr r;
    r.Index = ifa->ifa_index;
    r.PrefixLen = ifa->ifa_prefixlen;
    bool haveLocal = false, haveAddr = false;
    TIPAddr local, addr;
    ForAttrs(h, sizeof(ifaddrmsg), [&](const rtattr* a) {
      if (a->rta_type == IFA_LOCAL) haveLocal = AttrAddr(a, ifa->ifa_family, local);
      if (a->rta_type == IFA_ADDRESS) haveAddr = AttrAddr(a, ifa->ifa_family, addr);
    });
    // IFA_LOCAL is the own address of a point-to-point IPv4 link, where IFA_ADDRESS is the peer's.
    if (!haveLocal && !haveAddr) return;
    r.Addr = haveLocal ? local : addr;
    Out.push_back(r);
  });
}

int DumpRoutes(TAddrType Family, std::vector<TNlRoute>& Out) {
  Out.clear();
  TReq<rtmsg> req;
  InitReq(req, RTM_GETROUTE, NLM_F_DUMP);
  req.Body.rtm_family = FamilyOf(Family);
  return Request(&req.H, [&](const nlmsghdr* h) {
    if (h->nlmsg_type != RTM_NEWROUTE) return;
    const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(h));
    // The dump covers other tables too, such as the local one with the machine's own and broadcast
    // addresses; those routes are dropped here.
    if (rt->rtm_table != RT_TABLE_MAIN) return;
    TNlRoute r;
    ParseRoute(h, r);
    Out.push_back(r);
  });
}

int DumpNeighbours(TAddrType Family, std::vector<TNlNeighbour>& Out) {
  Out.clear();
  TReq<ndmsg> req;
  InitReq(req, RTM_GETNEIGH, NLM_F_DUMP);
  req.Body.ndm_family = FamilyOf(Family);
  const long hz = sysconf(_SC_CLK_TCK);
  return Request(&req.H, [&](const nlmsghdr* h) {
    if (h->nlmsg_type != RTM_NEWNEIGH) return;
    const auto* nd = static_cast<const ndmsg*>(NLMSG_DATA(h));
    if (nd->ndm_family != AF_INET && nd->ndm_family != AF_INET6) return;
    TNlNeighbour n;
    n.Index = static_cast<uint32_t>(nd->ndm_ifindex);
    n.State = nd->ndm_state;
    n.Flags = nd->ndm_flags;
    bool haveAddr = false;
    ForAttrs(h, sizeof(ndmsg), [&](const rtattr* a) {
      switch (a->rta_type) {
        case NDA_DST:
          haveAddr = AttrAddr(a, nd->ndm_family, n.Addr);
          break;
        case NDA_LLADDR: {
          const auto* d = static_cast<const uint8_t*>(RTA_DATA(a));
          n.LlAddr.assign(d, d + Payload(a));
          break;
        }
        case NDA_CACHEINFO:
          if (Payload(a) >= sizeof(nda_cacheinfo) && hz > 0) {
            nda_cacheinfo ci;
            std::memcpy(&ci, RTA_DATA(a), sizeof ci);
            // The kernel gives the age in clock ticks: at 100 ticks a second, 250 ticks become
            // 2500 ms. The product is 64-bit because 32 bits would overflow after about 4.3
            // million ticks, some 12 hours.
            n.ConfirmedMs =
                static_cast<uint32_t>(uint64_t{ci.ndm_confirmed} * 1000 / static_cast<uint64_t>(hz));
          }
          break;
      }
    });
    // An entry without a usable NDA_DST has no address to list and is dropped; one without a
    // link-layer address is kept.
    if (haveAddr) Out.push_back(std::move(n));
  });
}

// Asks the kernel which route it would use for one address. Dst must not lie inside Out, which is
// reset before Dst is read. A refusal, such as no route, comes back as the kernel's negative
// errno.
int GetRoute(const TIPAddr& Dst, TNlRoute& Out) {
  Out = TNlRoute{};
  TReq<rtmsg> req;
  InitReq(req, RTM_GETROUTE, 0);
  const bool v6 = Dst.Family == atIPv6;
  req.Body.rtm_family = v6 ? AF_INET6 : AF_INET;
  // The full prefix length makes this a lookup of a single host.
  req.Body.rtm_dst_len = v6 ? 128 : 32;
  AddAttr(req, RTA_DST, Dst.V6.Bytes, v6 ? 16 : 4);
  // A link-local address can exist on every interface, so the zone has to name the one to look on.
  if (v6 && Dst.ScopeID) AddAttr(req, RTA_OIF, &Dst.ScopeID, 4);
  bool got = false;
  const int rc = Request(&req.H, [&](const nlmsghdr* h) {
    if (h->nlmsg_type != RTM_NEWROUTE) return;
    ParseRoute(h, Out);
    got = true;
  });
  if (rc != 0) return rc;
  // Covers a request that ended without error but brought no route message.
  return got ? 0 : -ENOENT;
}

}  // namespace platform

// Adapters and the neighbour table from rtnetlink; name servers from the resolver configuration.
#include "core/net_adapters.h"

#include "base/strings.h"
#include "core/internal/rtnetlink.h"

#include <linux/neighbour.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

namespace {

// IF_OPER_* of linux/if.h, which clashes with net/if.h.
constexpr uint8_t kOperUnknown = 0, kOperUp = 6;

// The operational state decides when the driver reports one: a link in another known state is down
// even with both flags set. The flags count only for state 0.
bool IsUp(const platform::TNlLink& L) {
  if (L.OperState == kOperUp) return true;
  // Drivers that do not report an operational state (dummy, some tunnels) count as up while running.
  return L.OperState == kOperUnknown && (L.Flags & IFF_UP) && (L.Flags & IFF_RUNNING);
}

bool HasHardwareAddress(const platform::TNlLink& L) {
  // Loopback is ruled out by type, before its address bytes are looked at.
  if (L.Type == ARPHRD_LOOPBACK || L.HwAddr.empty()) return false;
  for (uint8_t b : L.HwAddr)
    if (b) return true;
  // An address made up of zero bytes counts as none.
  return false;
}

// A wireless adapter has a "wireless" folder in sysfs. sysfs shows the namespace it was mounted in, so the
// folder only counts when its index is this adapter's.
bool LooksWireless(const std::string& Name, uint32_t Index) {
  // The name becomes one component of a sysfs path, so an empty name, a slash or a dot entry is
  // refused before the path is built.
  if (Name.empty() || Name.find('/') != std::string::npos || Name == "." || Name == "..") return false;
  const std::string base = "/sys/class/net/" + Name;
  struct stat st;
  if (stat((base + "/wireless").c_str(), &st) != 0) return false;
  std::ifstream f(base + "/ifindex");
  uint32_t idx = 0;
  // A missing or unreadable ifindex file gives false as well, because the extraction then fails.
  return (f >> idx) && idx == Index;
}

}  // namespace

std::string TIfItem::ToString() const {
  std::string s = DisplayName.empty() ? Name : DisplayName;
  const std::string net = NetworkName();
  if (IsWireless && !net.empty()) s += " \xE2\x86\x92 " + net;
  return s;
}

std::string TIfItem::NetworkName() const { return std::string(); }

uint32_t TIfItem::NameToIndex(const std::string& Name) { return if_nametoindex(Name.c_str()); }

std::string TIfItem::IndexToName(uint32_t Index) {
  char buf[256] = {};
  // The buffer is larger than the IF_NAMESIZE bytes the call may write.
  if (!if_indextoname(Index, buf)) return std::string();
  return buf;
}

uint32_t PrefixToMask(int PrefixLen) {
  if (PrefixLen <= 0) return 0;
  if (PrefixLen >= 32) return 0xFFFFFFFFu;
  return HostToNet32(~uint32_t{0} << (32 - PrefixLen));
}

// The items are held by pointer, so a returned reference stays valid while more are appended,
// until the list is cleared.
TIfItem& TIfList::FindOrAdd(const std::string& Name) {
  for (auto& it : Items)
    if (it->Name == Name) return *it;
  Items.push_back(std::make_unique<TIfItem>());
  Items.back()->Name = Name;
  return *Items.back();
}

const TIfItem* TIfList::FindByIndex(uint32_t IfIndex) const {
  for (const auto& it : Items)
    if (it->IfIndex == IfIndex) return it.get();
  return nullptr;
}

// A virtual call in a constructor runs this class's own Refresh, even when a further derived class
// overrides it.
TPlatformIfList::TPlatformIfList() { Refresh(); }

void TPlatformIfList::Refresh() {
  // Emptying the list first means a failed link dump leaves it empty rather than stale. It also
  // drops the name servers, so LoadNameServers has to be called again after each refresh.
  TIfList::Refresh();
  std::vector<platform::TNlLink> links;
  if (platform::DumpLinks(links) != 0) return;
  std::vector<platform::TNlAddr> addrs;
  platform::DumpAddrs(addrs);
  std::vector<platform::TNlRoute> routes4, routes6;
  platform::DumpRoutes(atIPv4, routes4);
  platform::DumpRoutes(atIPv6, routes6);

  // Addresses and routes come as flat dumps for the whole system and are joined to each link by
  // interface index.
  for (const platform::TNlLink& l : links) {
    if (!IsUp(l) || !HasHardwareAddress(l)) continue;
    TIfItem& it = FindOrAdd(l.Name);
    it.DisplayName = l.Alias.empty() ? l.Name : l.Alias;
    it.IfIndex = l.Index;
    it.IsWireless = l.Type == ARPHRD_ETHER && LooksWireless(l.Name, l.Index);
    it.Mac = TMacAddr{};
    // Longer hardware addresses are cut to their first 6 bytes, and shorter ones keep zeros at the
    // end.
    std::memcpy(it.Mac.Bytes, l.HwAddr.data(), std::min<size_t>(6, l.HwAddr.size()));
    it.HasStats = l.HasStats;
    if (l.HasStats) {
      it.BytesIn = l.RxBytes;
      it.BytesOut = l.TxBytes;
      // Received multicast is taken off to leave unicast: 100 packets with 30 multicast give 70.
      // If the multicast counter is the larger, the total is kept, since the unsigned subtraction
      // would wrap round.
      it.PacketsIn = l.RxPackets >= l.RxMulticast ? l.RxPackets - l.RxMulticast : l.RxPackets;
      it.PacketsOut = l.TxPackets;
    }
    for (const platform::TNlAddr& a : addrs) {
      if (a.Index != l.Index) continue;
      if (a.Addr.Family == atIPv4) {
        it.V4Addrs.push_back(a.Addr.V4);
        // Pushed together with the address, so both lists keep matching positions.
        it.V4Masks.push_back(PrefixToMask(a.PrefixLen));
      } else {
        it.V6Addrs.push_back(a.Addr.V6);
      }
    }
    // The gateways of the adapter are the next hops of its default routes.
    for (const auto* routes : {&routes4, &routes6})
      for (const platform::TNlRoute& r : *routes)
        if (r.DstLen == 0 && r.HasGateway && r.OutIndex == l.Index) {
          TIPAddr g = r.Gateway;
          // The zone is cleared; the adapter holding the gateway already tells the interface.
          g.ScopeID = 0;
          it.Gateways.push_back(g);
        }
  }
}

// Reads the file once into a list of texts, then parses them anew for each adapter, because the
// zone given to a link-local server depends on the adapter. Without a readable file the adapters
// stay as they are.
void TPlatformIfList::LoadNameServers() {
  std::ifstream f(ResolvConfPath);
  if (!f) return;
  std::vector<std::string> servers;
  std::string line;
  while (std::getline(f, line)) {
    std::string_view t = Trim(line);
    if (!StartsText("nameserver", t)) continue;
    t.remove_prefix(10);
    if (t.empty() || (t.front() != ' ' && t.front() != '\t')) continue;
    t = Trim(t);
    servers.emplace_back(t.substr(0, t.find_first_of(" \t#;")));
  }
  // Builds fec0:0:0:ffff::1, ::2 and ::3, the site-local defaults to leave out.
  TIn6_addr siteLocal[3];
  for (int i = 0; i < 3; ++i) {
    siteLocal[i].SetWord(0, 0xFEC0);
    siteLocal[i].SetWord(3, 0xFFFF);
    siteLocal[i].SetWord(7, static_cast<uint16_t>(i + 1));
  }
  for (auto& it : Items) {
    for (const std::string& s : servers) {
      TIPAddr a;
      if (!TryParseIPAddr(s, a) || IsUnspecifiedAddr(a)) continue;
      if (a.Family == atIPv6) {
        if (IsLinkLocalAddr(a) && a.ScopeID == 0) a.ScopeID = it->IfIndex;
        if (!IsLinkLocalAddr(a)) a.ScopeID = 0;
        bool skip = false;
        for (const TIn6_addr& sl : siteLocal) skip = skip || a.V6 == sl;
        if (skip) continue;
      }
      bool dup = false;
      for (const TIPAddr& d : it->DnsServers) dup = dup || d == a;
      // The duplicate test runs after the zone has been settled, so it compares addresses in the
      // form they are stored.
      if (!dup) it->DnsServers.push_back(a);
    }
  }
}

void TPhysMap::Add(const TIPAddr& Addr, const TMacAddr& Mac, uint32_t IfIndex, int32_t Age) {
  if (IsUnspecifiedAddr(Addr) || Mac.IsZero()) return;
  Items.push_back(TPhysMapItem{Addr, Mac, IfIndex, Age});
}

void TPlatformPhysMap::Load() {
  std::vector<platform::TNlNeighbour> rows;
  // On failure the table stays empty, as Refresh has cleared it before calling this.
  if (platform::DumpNeighbours(Family, rows) != 0) return;
  // Entries still being resolved or failed are left out, since they hold no usable hardware
  // address.
  constexpr uint16_t kKeep = NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT;
  for (const platform::TNlNeighbour& n : rows) {
    if (n.LlAddr.size() != 6 || !(n.State & kKeep) || n.Addr.Family != Family) continue;
    TMacAddr mac;
    std::memcpy(mac.Bytes, n.LlAddr.data(), 6);
    TIPAddr a = n.Addr;
    // The interface index is stored beside the address, and FindMac compares a zone with that
    // index instead.
    a.ScopeID = 0;
    // Ages beyond the 32-bit range are held at INT32_MAX, so they cannot turn negative and look
    // like the -1 marker.
    const int32_t age = (n.State & NUD_PERMANENT)   ? 0
                        : n.ConfirmedMs > INT32_MAX ? INT32_MAX
                                                    : static_cast<int32_t>(n.ConfirmedMs);
    Add(a, mac, n.Index, age);
  }
}

bool FindMac(const TPhysMap& Map, const TIPAddr& Addr, uint32_t IfIndex, TMacAddr& Mac, int32_t& Age) {
  Mac = TMacAddr{};
  Age = -1;
  uint32_t filter = IfIndex;
  if (Addr.Family == atIPv6 && Addr.ScopeID != 0) {
    // With zone 3, an IfIndex of 0 or 3 searches interface 3, while 2 fails here.
    if (IfIndex != 0 && IfIndex != Addr.ScopeID) return false;
    filter = Addr.ScopeID;
  }
  bool found = false;
  uint32_t foundIf = 0;
  for (const TPhysMapItem& e : Map.Items) {
    // The lowest bit of the first byte marks a multicast hardware address, which cannot belong to
    // a single neighbour.
    if (e.Addr.Family != Addr.Family || e.Mac.IsZero() || (e.Mac.Bytes[0] & 1)) continue;
    if (filter != 0 && e.IfIndex != filter) continue;
    const size_t n = Addr.Family == atIPv4 ? 4 : 16;
    // An IPv4 address occupies the first 4 bytes of the same storage, so only those are compared.
    if (std::memcmp(e.Addr.V6.Bytes, Addr.V6.Bytes, n) != 0) continue;
    if (!found) {
      found = true;
      foundIf = e.IfIndex;
      Mac = e.Mac;
      Age = e.Age;
    } else if (e.IfIndex != foundIf || !(e.Mac == Mac)) {
      Mac = TMacAddr{};
      Age = -1;
      return false;
    }
  }
  return found;
}

// Loads a fresh adapter list on each call, which costs several kernel dumps, and takes the first
// link-local address in the kernel's order. Adapters the list leaves out, such as loopback or ones
// that are down, give false.
bool FindLinkLocalSource(uint32_t IfIndex, TIn6_addr& Addr6) {
  Addr6 = TIn6_addr{};
  TPlatformIfList list;
  const TIfItem* it = list.FindByIndex(IfIndex);
  if (!it) return false;
  for (const TIn6_addr& a : it->V6Addrs) {
    if (IsLinkLocalAddr(MakeIPv6Addr(a))) {
      Addr6 = a;
      return true;
    }
  }
  return false;
}

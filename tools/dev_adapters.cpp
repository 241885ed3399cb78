// pulsarin-dev adapters: the adapter list and the neighbour tables as the monitoring core sees them.
#include "core/ip_addr.h"
#include "core/net_adapters.h"
#include "tools/commands.h"

#include <cstdio>
#include <span>

int DevAdapters(std::span<char*> Args) {
  if (!Args.empty()) {
    std::fprintf(stderr, "usage: pulsarin-dev adapters\n");
    return 2;
  }
  TPlatformIfList list;
  list.LoadNameServers();
  for (const auto& it : list.Items) {
    std::printf("%u %s (%s) mac %s%s\n", it->IfIndex, it->Name.c_str(), it->ToString().c_str(),
                it->Mac.ToString().c_str(), it->IsWireless ? " wireless" : "");
    // Counters are printed only for adapters that have them, so missing figures are not mistaken
    // for zeros. The casts match %llu whatever integer type the fields have.
    if (it->HasStats)
      std::printf(
          "  in %llu bytes %llu packets, out %llu bytes %llu packets\n",
          static_cast<unsigned long long>(it->BytesIn), static_cast<unsigned long long>(it->PacketsIn),
          static_cast<unsigned long long>(it->BytesOut), static_cast<unsigned long long>(it->PacketsOut));
    // V4Addrs and V4Masks are parallel lists: entry i of one belongs to entry i of the other, so
    // they must have the same length.
    for (size_t i = 0; i < it->V4Addrs.size(); ++i)
      std::printf("  inet %s mask %s\n", IPAddrToStr(MakeIPv4Addr(it->V4Addrs[i])).c_str(),
                  IPAddrToStr(MakeIPv4Addr(it->V4Masks[i])).c_str());
    for (const TIn6_addr& a : it->V6Addrs) std::printf("  inet6 %s\n", IPAddrToStr(MakeIPv6Addr(a)).c_str());
    for (const TIPAddr& g : it->Gateways) std::printf("  gateway %s\n", IPAddrToStr(g).c_str());
    for (const TIPAddr& d : it->DnsServers) std::printf("  name server %s\n", IPAddrToStr(d).c_str());
  }
  // Each family has a table of its own, which is filled by Refresh before its items are read.
  for (TAddrType family : {atIPv4, atIPv6}) {
    TPlatformPhysMap map(family);
    map.Refresh();
    for (const TPhysMapItem& e : map.Items)
      std::printf("neighbour %s %s if %u age %d\n", IPAddrToStr(e.Addr).c_str(), e.Mac.ToString().c_str(),
                  e.IfIndex, e.Age);
  }
  // Finding no adapters or neighbours is not an error; the output is then simply shorter.
  return 0;
}

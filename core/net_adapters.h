// The computer's network adapters and its neighbour (ARP / neighbour discovery) table.
//
// On the main road the adapter list serves one purpose: an IPv6 echo to a link-local address with a zone
// takes its source address from the adapter with that interface index. The rest (counters, name servers,
// the neighbour table and the hardware-address look-ups) is complete but used only by tools.
#pragma once

#include "core/ip_addr.h"
#include "core/net_util.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One adapter. Only adapters that are up and have a hardware address are listed.
struct TIfItem {
  std::string Name;         // the system's interface name; the key of the list
  std::string DisplayName;  // the interface's alias, or its name when it has none
  uint32_t IfIndex = 0;
  TMacAddr Mac;
  bool IsWireless = false;
  uint64_t BytesIn = 0, BytesOut = 0, PacketsIn = 0, PacketsOut = 0;  // packets: unicast only
  bool HasStats = false;
  std::vector<uint32_t> V4Addrs;  // as TIPAddr::V4
  std::vector<uint32_t> V4Masks;  // one per V4Addrs entry, in network order
  std::vector<TIn6_addr> V6Addrs;
  TIPAddrList Gateways;
  TIPAddrList DnsServers;

  // DisplayName, or Name when that is empty; a wireless adapter with a known network name adds " → name".
  std::string ToString() const;
  // The wireless network's name; empty for other adapters and where the system does not tell it.
  std::string NetworkName() const;

  // Interface name -> index, 0 when unknown; index -> name, empty when unknown.
  static uint32_t NameToIndex(const std::string& Name);
  static std::string IndexToName(uint32_t Index);
};

// The mask of an IPv4 prefix length as TIPAddr::V4 (0 gives 0.0.0.0, above 32 gives 255.255.255.255).
uint32_t PrefixToMask(int PrefixLen);

// An owning list of adapters.
class TIfList {
 public:
  virtual ~TIfList() = default;
  // Base: empties the list. The platform list reloads it from the system.
  virtual void Refresh() { Items.clear(); }
  // Adds the name servers to the listed adapters.
  virtual void LoadNameServers() = 0;

  // The first item with exactly this Name, or a new one appended.
  TIfItem& FindOrAdd(const std::string& Name);
  const TIfItem* FindByIndex(uint32_t IfIndex) const;

  std::vector<std::unique_ptr<TIfItem>> Items;
};

// The adapters of the calling thread's network namespace, loaded when created.
class TPlatformIfList : public TIfList {
 public:
  TPlatformIfList();
  void Refresh() override;
  // Linux keeps one resolver configuration for all adapters: the "nameserver" lines of /etc/resolv.conf
  // (ResolvConfPath) are added to every listed adapter; an IPv6 link-local server without a zone gets the
  // adapter's index. Unspecified addresses and the well-known site-local defaults are skipped.
  void LoadNameServers() override;
  std::string ResolvConfPath = "/etc/resolv.conf";
};

// One neighbour entry. Age: 0 for a permanent entry, -1 for one marked unreachable, else the milliseconds
// since the neighbour was last confirmed reachable.
struct TPhysMapItem {
  TIPAddr Addr;
  TMacAddr Mac;
  uint32_t IfIndex = 0;
  int32_t Age = 0;
};

// The neighbour table of one address family.
class TPhysMap {
 public:
  explicit TPhysMap(TAddrType Family) : Family(Family) {}
  virtual ~TPhysMap() = default;
  void Refresh() {
    Items.clear();
    Load();
  }
  // Skips unspecified addresses and all-zero hardware addresses.
  void Add(const TIPAddr& Addr, const TMacAddr& Mac, uint32_t IfIndex, int32_t Age);

  TAddrType Family;
  std::vector<TPhysMapItem> Items;

 protected:
  virtual void Load() = 0;
};

// The kernel's neighbour table: entries with a 6-byte hardware address in the states reachable, stale,
// delay, probe or permanent.
class TPlatformPhysMap : public TPhysMap {
 public:
  explicit TPlatformPhysMap(TAddrType Family) : TPhysMap(Family) {}

 protected:
  void Load() override;
};

// Looks Addr up in Map. IfIndex limits the search to one interface (0: any); for a zoned IPv6 address the
// zone is the filter, and a different non-zero IfIndex fails at once. Entries of the other family, with an
// all-zero or multicast hardware address are skipped. Two matches that differ in interface or hardware
// address make the answer ambiguous: false, Mac zero, Age -1.
bool FindMac(const TPhysMap& Map, const TIPAddr& Addr, uint32_t IfIndex, TMacAddr& Mac, int32_t& Age);

// The link-local IPv6 address of the listed adapter with this interface index; false when there is none.
bool FindLinkLocalSource(uint32_t IfIndex, TIn6_addr& Addr6);

// A small rtnetlink client: link, address, route and neighbour tables of the calling thread's namespace.
#pragma once

#include "core/ip_addr.h"
#include "core/net_util.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct TNlLink {
  uint32_t Index = 0;
  std::string Name;
  std::string Alias;
  uint16_t Type = 0;      // ARPHRD_*
  uint32_t Flags = 0;     // IFF_*
  uint8_t OperState = 0;  // IF_OPER_*
  std::vector<uint8_t> HwAddr;
  bool HasStats = false;
  uint64_t RxBytes = 0, TxBytes = 0, RxPackets = 0, TxPackets = 0, RxMulticast = 0;
};

struct TNlAddr {
  uint32_t Index = 0;
  TIPAddr Addr;  // no zone
  uint8_t PrefixLen = 0;
};

struct TNlRoute {
  uint32_t OutIndex = 0;
  uint8_t DstLen = 0;
  uint8_t Type = 0;  // RTN_*
  TIPAddr Dst;
  bool HasGateway = false;
  TIPAddr Gateway;
  bool HasPrefSrc = false;
  TIPAddr PrefSrc;
};

struct TNlNeighbour {
  uint32_t Index = 0;
  TIPAddr Addr;
  std::vector<uint8_t> LlAddr;
  uint16_t State = 0;        // NUD_*
  uint8_t Flags = 0;         // NTF_*
  uint32_t ConfirmedMs = 0;  // since the neighbour was last confirmed reachable
};

// Each returns 0, or a negative errno when the kernel refused the request.
int DumpLinks(std::vector<TNlLink>& Out);
int DumpAddrs(std::vector<TNlAddr>& Out);                      // IPv4 and IPv6
int DumpRoutes(TAddrType Family, std::vector<TNlRoute>& Out);  // the main table
int DumpNeighbours(TAddrType Family, std::vector<TNlNeighbour>& Out);
// The route the kernel would take to Dst (its zone as the output interface for IPv6).
int GetRoute(const TIPAddr& Dst, TNlRoute& Out);

}  // namespace platform

// The network utility interfaces of the monitoring core: ICMP echo, hop probe and name look-up.
//
// The core never calls the system's ICMP or resolver services directly; it works through TPing, TTraceroute
// and THostInfo and gets the platform's implementation from NewPing, NewTraceroute and NewHostInfo. The
// objects keep no state between calls that a caller can see; each thread creates its own and never shares
// it, except that Cancel may be called from any thread. Every call blocks until the system answers or the
// time-out passes.
#pragma once

#include "core/ip_addr.h"

#include <cstdint>
#include <memory>
#include <string>

struct sockaddr;

// The result of one echo.
struct TPingReply {
  // 0 no result (the echo could not be attempted), 1 reply received, 2 no reply (time-out, send failure, an
  // ICMP error in place of the reply, or the echo was cancelled), 3 access denied opening the ICMP service.
  uint8_t Status = 0;
  double RoundTrip = 0;  // milliseconds
  int32_t TTL = 0;       // time to live of an IPv4 reply; stays 0 for IPv6
  // Why the echo could not be sent, for a reason on this machine (no descriptor, no permission, no route,
  // a link-local target without a zone); empty when it was sent, whatever the network answered.
  std::string Error;
};

constexpr uint8_t kPingNoResult = 0;
constexpr uint8_t kPingReply = 1;
constexpr uint8_t kPingNoReply = 2;
constexpr uint8_t kPingAccessDenied = 3;

// The result of one hop probe.
struct TTraceHop {
  uint32_t TTL = 0;        // the time to live the probe was sent with
  TIPAddr Address;         // who answered; the unspecified address of the target's family when nobody did
  uint32_t RoundTrip = 0;  // milliseconds
  // 0 the target answered, 1 time to live exceeded on the way, 2 timed out or not sent, 3 destination
  // network, host, protocol or port unreachable (administratively prohibited included), 4 anything else.
  uint8_t Status = 4;
};

constexpr uint8_t kHopTarget = 0;
constexpr uint8_t kHopTimeExceeded = 1;
constexpr uint8_t kHopTimedOut = 2;
constexpr uint8_t kHopUnreachable = 3;
constexpr uint8_t kHopOther = 4;

// A hardware address: 6 bytes, all zero meaning none; ordered as a 48-bit big-endian number.
struct TMacAddr {
  uint8_t Bytes[6] = {};
  bool IsZero() const;
  std::string ToString() const;  // "AA-BB-CC-DD-EE-FF"
  friend auto operator<=>(const TMacAddr&, const TMacAddr&) = default;
};

// One socket address built from an address and a port: an IPv4 one (16 bytes) or an IPv6 one (28 bytes, the
// zone as its scope identifier), zero-filled, the port in network order.
class TSockInfo {
 public:
  TSockInfo(const TIPAddr& Addr, uint16_t Port);
  const sockaddr* SockAddr() const { return reinterpret_cast<const sockaddr*>(Buffer_); }
  int SockAddrLen() const { return Len_; }

 private:
  alignas(8) uint8_t Buffer_[28] = {};
  int Len_ = 0;
};

// Converts a socket address of either family into a record (the IPv6 scope identifier becomes the zone);
// false for other families.
bool SockAddrToIPAddr(const sockaddr* Sa, TIPAddr& Addr);

// Sends one zero byte by UDP to Addr's discard port (9), which makes the system resolve the neighbour;
// false when no socket could be made or the datagram not sent.
bool SendNeighbourProbe(const TIPAddr& Addr);

// ICMP echo.
class TPing {
 public:
  virtual ~TPing() = default;

  virtual void EchoV4(uint32_t V4, uint32_t TimeoutMs, TPingReply& Reply) = 0;
  virtual void EchoV6(const TIn6_addr& Addr, uint32_t ScopeID, uint32_t TimeoutMs, TPingReply& Reply) = 0;
  // The hardware address of a neighbour: sends one UDP datagram to port 9 so that the system resolves the
  // neighbour, then watches the neighbour table for up to a second. IfIndex, when not 0, limits the look-up
  // to that interface.
  virtual bool ResolveMac(const TIPAddr& Addr, uint32_t IfIndex, TMacAddr& Mac);
  // Result codes: 0 found, 1 no answer in time (or TimeoutMs 0), 2 access denied, 3 not supported,
  // 4 not on the local link (or no route), 5 an address that has no hardware address (unspecified,
  // loopback, multicast, broadcast, unscoped IPv6 link-local), 6 any other failure.
  virtual uint8_t ResolvePhysical(const TIPAddr& Addr, uint32_t TimeoutMs, TMacAddr& Mac) = 0;

  // Makes a blocked echo return at once as "no reply", and every later echo too until ResetCancel. Safe to
  // call from any thread; this is how a ping thread that must stop leaves its echo.
  virtual void Cancel() {}
  virtual void ResetCancel() {}

  // Reply is reset, then the echo of the address's family is sent; true when a reply came back.
  bool Echo(const TIPAddr& Addr, uint32_t TimeoutMs, TPingReply& Reply);
  // Echo with the round trip rounded to whole milliseconds; LatencyMs and TTL are filled on failure too
  // (from the reset reply: 0).
  bool Ping(const TIPAddr& Addr, uint32_t TimeoutMs, int32_t& LatencyMs, int32_t& TTL);
};

// One echo with a limited time to live.
class TTraceroute {
 public:
  virtual ~TTraceroute() = default;
  // True when any reply (from the target or a router on the way) came back. The target's zone is not used.
  virtual bool Probe(const TIPAddr& Target, uint8_t TTL, uint32_t TimeoutMs, TTraceHop& Hop) = 0;
  // As TPing::Cancel.
  virtual void Cancel() {}
  virtual void ResetCancel() {}
};

// Forward and reverse name look-up.
class THostInfo {
 public:
  virtual ~THostInfo() = default;
  // The registered name of an address, never its text form; ShortName keeps only the first label of a local
  // name. True when a name was found.
  virtual bool ReverseLookup(const TIPAddr& Addr, std::string& Name, bool ShortName) = 0;
  // Clears List and fills it with the addresses of Name in the given family, in the system's order. True
  // when the list is not empty.
  virtual bool Resolve(const std::string& Name, TAddrType Family, TIPAddrList& List) = 0;
};

// The platform implementations; the caller owns the result.
std::unique_ptr<TPing> NewPing();
std::unique_ptr<THostInfo> NewHostInfo();
std::unique_ptr<TTraceroute> NewTraceroute();

// The Linux implementations of the echo, hop-probe and name look-up interfaces.
//
// Echoes and hop probes of every object run on the process's shared ICMP socket of the namespace and family:
// a datagram socket, or a raw one where datagram sockets are not allowed (core/internal/icmp_socket.h).
// Cancel makes a blocked request return at once. An echo that cannot be sent for a reason on this machine (no
// descriptor, no permission, no route, a link-local target without a zone) says why in the reply's Error.
#pragma once

#include "core/internal/icmp_socket.h"
#include "core/net_util.h"

#include <cstdint>

// The echo and the hop probe of one thread share a channel: its place in the shared sockets' tables and its
// cancellation.
using TIcmpRequester = platform::TIcmpChannel;

class TPlatformPing : public TPing {
 public:
  void EchoV4(uint32_t V4, uint32_t TimeoutMs, TPingReply& Reply) override;
  void EchoV6(const TIn6_addr& Addr, uint32_t ScopeID, uint32_t TimeoutMs, TPingReply& Reply) override;
  uint8_t ResolvePhysical(const TIPAddr& Addr, uint32_t TimeoutMs, TMacAddr& Mac) override;
  void Cancel() override { Requester.Cancel(); }
  void ResetCancel() override { Requester.ResetCancel(); }

  TIcmpRequester Requester;

 private:
  void Finish(const platform::TIcmpOutcome& O, TPingReply& Reply);
};

class TPlatformTraceroute : public TTraceroute {
 public:
  bool Probe(const TIPAddr& Target, uint8_t TTL, uint32_t TimeoutMs, TTraceHop& Hop) override;
  void Cancel() override { Requester.Cancel(); }
  void ResetCancel() override { Requester.ResetCancel(); }

  TIcmpRequester Requester;
};

class TPlatformHostInfo : public THostInfo {
 public:
  bool ReverseLookup(const TIPAddr& Addr, std::string& Name, bool ShortName) override;
  bool Resolve(const std::string& Name, TAddrType Family, TIPAddrList& List) override;
};

// The error of an echo to an IPv6 link-local target given without a zone.
extern const char* const kLinkLocalWithoutZone;

// The hop status of an ICMP or ICMPv6 error (type and code).
uint8_t HopStatusOfIcmpError(TAddrType Family, uint8_t Type, uint8_t Code);

// The Linux implementations of the echo, hop-probe and name look-up interfaces.
//
// Echoes and hop probes run on ICMP datagram sockets, or raw sockets where datagram sockets are not
// allowed; each request opens and closes its own socket. Each object owns an eventfd that Cancel signals,
// which makes a blocked request return at once.
#pragma once

#include "core/internal/icmp_socket.h"
#include "core/net_util.h"

#include <atomic>
#include <cstdint>

// Shared by the echo and the hop probe: the cancel descriptor, the sequence counter, the socket mode.
class TIcmpRequester {
 public:
  TIcmpRequester();
  ~TIcmpRequester();
  TIcmpRequester(const TIcmpRequester&) = delete;
  TIcmpRequester& operator=(const TIcmpRequester&) = delete;

  void Cancel();
  void ResetCancel();
  platform::TIcmpOutcome Run(platform::TIcmpRequest& R);

  // Which sockets the requests may use (tests and diagnosis); automatic by default.
  void SetSocketMode(platform::TIcmpSocketMode M) { Mode_ = M; }
  // True when the last request ran on a raw socket.
  bool LastUsedRaw() const { return LastUsedRaw_; }

 private:
  int CancelFd_ = -1;
  uint16_t Ident_ = 0;
  std::atomic<uint16_t> Sequence_{0};
  platform::TIcmpSocketMode Mode_ = platform::smAuto;
  bool LastUsedRaw_ = false;
};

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

// The hop status of an ICMP or ICMPv6 error (type and code).
uint8_t HopStatusOfIcmpError(TAddrType Family, uint8_t Type, uint8_t Code);

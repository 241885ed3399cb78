// TPingProvider: resolves a host text to an address and sends one echo to it.
#pragma once

#include "core/ip_addr.h"
#include "core/net_util.h"

#include <cstdint>
#include <memory>
#include <string>

struct TPingProviderResult {
  bool Success = false;
  int32_t Latency = -1;   // whole milliseconds, -1 unless Success
  int32_t TTL = 0;        // 0 unless Success
  std::string ErrorText;  // empty, "Request timed out" or "Could not resolve hostname"
  // Why no echo could be sent, for a reason on this machine (TPingReply::Error); empty otherwise.
  std::string LocalError;
};

// Not shared between threads, except Cancel.
class TPingProvider {
 public:
  // The platform's echo sender and resolver.
  TPingProvider();
  // Given ones (tests, tools).
  TPingProvider(std::unique_ptr<TPing> PingSender, std::unique_ptr<THostInfo> HostResolver);
  TPingProvider(const TPingProvider&) = delete;
  TPingProvider& operator=(const TPingProvider&) = delete;

  // A literal is its own address; else the first IPv4 address of the name, else its first IPv6 address.
  bool Resolve(const std::string& Host, TIPAddr& Addr);
  void PingAddress(TPingProviderResult& R, const TIPAddr& Addr, uint32_t TimeoutMs);
  // A literal, or the resolved name, then PingAddress.
  void PingHost(TPingProviderResult& R, const std::string& Host, uint32_t TimeoutMs);

  // Makes a blocked echo return at once, and every later one (safe from any thread).
  void Cancel() { PingSender_->Cancel(); }

 private:
  std::unique_ptr<TPing> PingSender_;
  std::unique_ptr<THostInfo> HostResolver_;  // freed first
  // The last literal parsed: a ping thread passes the same address text every cycle.
  std::string LastLiteral_;
  TIPAddr LastLiteralAddr_;
};

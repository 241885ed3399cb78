// One echo to a host text.
#include "core/ping_provider.h"

#include <cmath>

TPingProvider::TPingProvider() : TPingProvider(NewPing(), NewHostInfo()) {}

TPingProvider::TPingProvider(std::unique_ptr<TPing> PingSender, std::unique_ptr<THostInfo> HostResolver)
    : PingSender_(std::move(PingSender)), HostResolver_(std::move(HostResolver)) {}

bool TPingProvider::Resolve(const std::string& Host, TIPAddr& Addr) {
  // The empty check matters before the first literal has been stored: an empty Host would
  // otherwise match and return an address nobody parsed.
  if (!LastLiteral_.empty() && Host == LastLiteral_) {
    Addr = LastLiteralAddr_;
    return true;
  }
  if (TryParseIPAddr(Host, Addr)) {
    // A named zone stands for an interface whose index may change: such a text is parsed every time.
    if (Host.find('%') == std::string::npos) {
      LastLiteral_ = Host;
      LastLiteralAddr_ = Addr;
    }
    return true;
  }
  TIPAddrList list;
  // The second family is asked only when the first yields nothing, so a name with both kinds gives
  // its IPv4 address.
  for (TAddrType family : {atIPv4, atIPv6}) {
    list.clear();
    if (HostResolver_->Resolve(Host, family, list) && !list.empty()) {
      Addr = list.front();
      return true;
    }
  }
  Addr = TIPAddr{};
  return false;
}

void TPingProvider::PingAddress(TPingProviderResult& R, const TIPAddr& Addr, uint32_t TimeoutMs) {
  R = TPingProviderResult{};
  TPingReply reply;
  if (!PingSender_->Echo(Addr, TimeoutMs, reply)) {
    R.ErrorText = "Request timed out";
    // ErrorText reads the same for silence and for an echo that never left; a filled LocalError is
    // what tells them apart, and THostPingThread adds no sample then.
    R.LocalError = std::move(reply.Error);
    return;
  }
  R.Success = true;
  // Rounds to the nearest millisecond: 0.4 becomes 0 and 12.5 becomes 13, so a latency of 0 is a
  // valid success.
  R.Latency = static_cast<int32_t>(std::lround(reply.RoundTrip));
  R.TTL = reply.TTL;
}

void TPingProvider::PingHost(TPingProviderResult& R, const std::string& Host, uint32_t TimeoutMs) {
  R = TPingProviderResult{};
  TIPAddr addr;
  if (!Resolve(Host, addr)) {
    R.ErrorText = "Could not resolve hostname";
    return;
  }
  PingAddress(R, addr, TimeoutMs);
}

// pulsarin-dev ping: one ICMP echo, or one hop probe with a chosen time to live.
#include "base/strings.h"
#include "core/ip_addr.h"
#include "core/net_util.h"
#include "core/ping_provider.h"
#include "core/platform_net.h"
#include "tools/commands.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <string>

namespace {

// Sends one ICMP probe and turns its result into a line of text and an exit code. DevPing reads
// the options and resolves the target to one address, then takes one of two paths: with --ttl, a
// traceroute probe whose status byte HopStatusText puts into words; without it, a plain echo
// through TPlatformPing. The exit code is 0 for an answer, 1 for a failed look-up or a probe
// without one, and 2 for bad arguments.
const char* HopStatusText(uint8_t S) {
  switch (S) {
    case kHopTarget:
      return "target reached";
    case kHopTimeExceeded:
      return "time to live exceeded";
    case kHopTimedOut:
      return "timed out";
    case kHopUnreachable:
      return "destination unreachable";
    default:
      return "other result";
  }
}

}  // namespace

int DevPing(std::span<char*> Args) {
  std::string target;
  // -1 stands for "no --ttl given"; accepted values start at 1, so the ttl >= 0 test further down
  // cannot confuse the two.
  int ttl = -1;
  int timeout = 1000;
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string a = Args[i];
    // An option that comes last, without its value, fails this test and ends in the usage message,
    // because a target may not start with "--".
    if ((a == "--ttl" || a == "--timeout") && i + 1 < Args.size()) {
      const auto v = TryStrToInt64(Args[++i]);
      // The bounds depend on the option: 1 to 255 for --ttl, which lets the later cast to uint8_t
      // keep the value, and 0 to 600000 for --timeout. So "--timeout 0" passes and "--ttl 0" is
      // refused.
      if (!v || *v < (a == "--ttl" ? 1 : 0) || *v > (a == "--ttl" ? 255 : 600000)) {
        std::fprintf(stderr, "ping: bad value for %s\n", a.c_str());
        return 2;
      }
      (a == "--ttl" ? ttl : timeout) = static_cast<int>(*v);
    } else if (target.empty() && !a.starts_with("--")) {
      target = a;
    } else {
      std::fprintf(stderr, "usage: pulsarin-dev ping ADDR [--ttl N] [--timeout MS]\n");
      return 2;
    }
  }
  if (target.empty()) {
    std::fprintf(stderr, "usage: pulsarin-dev ping ADDR [--ttl N] [--timeout MS]\n");
    return 2;
  }
  TIPAddr addr;
  if (!TPingProvider().Resolve(target, addr)) {
    std::fprintf(stderr, "ping: could not resolve %s\n", target.c_str());
    return 1;
  }
  const std::string addrText = IPAddrToStr(addr);
  if (ttl >= 0) {
    const auto tr = NewTraceroute();
    TTraceHop hop;
    const bool any = tr->Probe(addr, static_cast<uint8_t>(ttl), static_cast<uint32_t>(timeout), hop);
    std::printf("hop %u to %s: %s", hop.TTL, addrText.c_str(), HopStatusText(hop.Status));
    if (any) std::printf(" from %s time=%u ms", IPAddrToStr(hop.Address).c_str(), hop.RoundTrip);
    std::printf(" (status %u)\n", unsigned{hop.Status});
    return any ? 0 : 1;
  }
  TPlatformPing ping;
  TPingReply reply;
  ping.Echo(addr, static_cast<uint32_t>(timeout), reply);
  const char* via = ping.Requester.LastUsedRaw() ? "raw" : "datagram";
  switch (reply.Status) {
    case kPingReply:
      std::printf("reply from %s: time=%.3f ms", addrText.c_str(), reply.RoundTrip);
      if (addr.Family == atIPv4) std::printf(" TTL=%d", reply.TTL);
      std::printf(" (%s socket)\n", via);
      return 0;
    case kPingNoReply:
      std::printf("no reply from %s (status 2)\n", addrText.c_str());
      return 1;
    case kPingAccessDenied:
      std::printf("access denied: this process may open neither ICMP datagram nor raw sockets (status 3)\n");
      return 1;
    default:
      std::printf("no echo sent to %s (status 0)\n", addrText.c_str());
      return 1;
  }
}

// pulsarin-dev resolve: forward look-up of a name (IPv4, then IPv6), reverse look-up of an address.
#include "core/ip_addr.h"
#include "core/net_util.h"
#include "tools/commands.h"

#include <cstdio>
#include <span>
#include <string>

// Looks up its one argument in the direction its form calls for: text that parses as an IP address
// goes through the reverse look-up, anything else through a forward look-up for each address
// family. The exit code is 0 when something was found, 1 when nothing was.
int DevResolve(std::span<char*> Args) {
  if (Args.size() != 1) {
    std::fprintf(stderr, "usage: pulsarin-dev resolve NAME\n");
    return 2;
  }
  const std::string name = Args[0];
  const auto info = NewHostInfo();
  TIPAddr literal;
  if (TryParseIPAddr(name, literal)) {
    std::string host;
    if (!info->ReverseLookup(literal, host, /*ShortName=*/false)) {
      std::printf("%s: no registered name\n", IPAddrToStr(literal).c_str());
      return 1;
    }
    std::printf("%s: %s\n", IPAddrToStr(literal).c_str(), host.c_str());
    return 0;
  }
  // Set per printed address, so one failing family does not spoil the result of the other, and an
  // empty list counts as nothing found.
  bool any = false;
  for (TAddrType family : {atIPv4, atIPv6}) {
    TIPAddrList list;
    if (!info->Resolve(name, family, list)) continue;
    for (const TIPAddr& a : list) {
      std::printf("%s %s\n", family == atIPv4 ? "IPv4" : "IPv6", IPAddrToStr(a).c_str());
      any = true;
    }
  }
  if (!any) {
    std::printf("%s: could not resolve\n", name.c_str());
    return 1;
  }
  return 0;
}

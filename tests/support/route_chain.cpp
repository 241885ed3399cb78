// The A - R1 - R2 - B namespace route.
#include "tests/support/route_chain.h"

// Lays out a line of four namespaces: links first, then forwarding on the two routers, then the
// routes, since a gateway has to be reachable over a link address before a route can name it. A
// checked step that fails leaves its reason in Error_ and ends the constructor, so Ok_ turns true
// only on its last line. Step carries a namespace's error into Error_ for the constructor and for
// Silence, while IgnoreEcho copies it itself.
TRouteChain::TRouteChain() {
  if (!A.Ok()) {
    Error_ = A.Error();
    return;
  }
  if (!R1.Ok() || !R2.Ok() || !B.Ok()) {
    Error_ = "could not create the namespaces";
    return;
  }
  std::string err;
  if (!ConnectNamespaces(A, "a0", {"10.202.1.1/24", "fd02:1::1/64"}, R1, "r0",
                         {"10.202.1.254/24", "fd02:1::fe/64"}, err) ||
      !ConnectNamespaces(R1, "r1", {"10.202.2.1/24", "fd02:2::1/64"}, R2, "s0",
                         {"10.202.2.254/24", "fd02:2::fe/64"}, err) ||
      !ConnectNamespaces(R2, "s1", {"10.202.3.254/24", "fd02:3::fe/64"}, B, "b0",
                         {"10.202.3.1/24", "fd02:3::1/64"}, err)) {
    Error_ = err;
    return;
  }
  for (TNetNamespace* r : {&R1, &R2}) {
    if (!r->Sysctl("net.ipv4.ip_forward", "1") || !r->Sysctl("net.ipv6.conf.all.forwarding", "1")) {
      Error_ = r->Error();
      return;
    }
    r->SendIcmpErrorsUnlimited();
  }
  // The range spans groups 0 to 2147483647, so the group of a program in A does not keep it from
  // opening an ICMP datagram socket. The result is not looked at, so a refusal does not end the
  // set-up.
  A.Sysctl("net.ipv4.ping_group_range", "0 2147483647");
  if (!Step(A, {"route", "add", "default", "via", "10.202.1.254"}) ||
      !Step(A, {"-6", "route", "add", "default", "via", "fd02:1::fe"}) ||
      !Step(R1, {"route", "add", "10.202.3.0/24", "via", "10.202.2.254"}) ||
      !Step(R1, {"-6", "route", "add", "fd02:3::/64", "via", "fd02:2::fe"}) ||
      !Step(R2, {"route", "add", "10.202.1.0/24", "via", "10.202.2.1"}) ||
      !Step(R2, {"-6", "route", "add", "fd02:1::/64", "via", "fd02:2::1"}) ||
      !Step(B, {"route", "add", "default", "via", "10.202.3.254"}) ||
      !Step(B, {"-6", "route", "add", "default", "via", "fd02:3::fe"}))
    return;
  Ok_ = true;
}

bool TRouteChain::Silence(TNetNamespace& Router) {
  // Packets the router makes itself are routed as coming from "lo"; a rule sends them to a table that
  // holds nothing but a blackhole, ahead of the main table. Forwarded packets still use the main table.
  return Step(Router, {"rule", "add", "priority", "100", "iif", "lo", "lookup", "100"}) &&
         Step(Router, {"route", "add", "blackhole", "default", "table", "100"}) &&
         Step(Router, {"-6", "rule", "add", "priority", "100", "iif", "lo", "lookup", "100"}) &&
         Step(Router, {"-6", "route", "add", "blackhole", "default", "table", "100"});
}

bool TRouteChain::IgnoreEcho(TNetNamespace& Host) {
  if (Host.Sysctl("net.ipv4.icmp_echo_ignore_all", "1") && Host.Sysctl("net.ipv6.icmp.echo_ignore_all", "1"))
    return true;
  Error_ = Host.Error();
  return false;
}

// Copying the error before returning false lets callers chain steps with && or ||: the chain stops
// at the first failure, and Error_ keeps that step's reason.
bool TRouteChain::Step(TNetNamespace& Ns, std::initializer_list<std::string> Args) {
  if (Ns.Ip(Args)) return true;
  Error_ = Ns.Error();
  return false;
}

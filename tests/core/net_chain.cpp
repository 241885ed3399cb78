// The A - R - B namespace chain.
#include "tests/core/net_chain.h"

#include <gtest/gtest.h>

// Builds the chain in a fixed order: the namespaces, both links, forwarding in R, then the default
// routes. The first failure leaves its reason in Error_ and returns, so Ok_ turns true only when
// each checked step has passed.
TNetChain::TNetChain() {
  if (!A.Ok()) {
    Error_ = A.Error();
    return;
  }
  if (!R.Ok() || !B.Ok()) {
    Error_ = "could not create the namespaces";
    return;
  }
  std::string err;
  if (!ConnectNamespaces(A, "a0", {"10.201.1.1/24", "fd01:1::1/64", "fe80::1/64"}, R, "r0",
                         {"10.201.1.254/24", "fd01:1::fe/64", "fe80::fe/64"}, err) ||
      !ConnectNamespaces(R, "r1", {"10.201.2.254/24", "fd01:2::fe/64"}, B, "b0",
                         {"10.201.2.1/24", "fd01:2::1/64"}, err)) {
    Error_ = err;
    return;
  }
  if (!R.Sysctl("net.ipv4.ip_forward", "1") || !R.Sysctl("net.ipv6.conf.all.forwarding", "1")) {
    Error_ = R.Error();
    return;
  }
  R.SendIcmpErrorsUnlimited();
  // The gateways are R's addresses on the two links, so the links need their addresses before
  // these routes can be added.
  if (!Step(A, {"route", "add", "default", "via", "10.201.1.254"}) ||
      !Step(A, {"-6", "route", "add", "default", "via", "fd01:1::fe"}) ||
      !Step(B, {"route", "add", "default", "via", "10.201.2.254"}) ||
      !Step(B, {"-6", "route", "add", "default", "via", "fd01:2::fe"}))
    return;
  Ok_ = true;
}

bool TNetChain::Step(TNetNamespace& Ns, std::initializer_list<std::string> Args) {
  if (Ns.Ip(Args)) return true;
  Error_ = Ns.Error();
  return false;
}

bool TNetChain::AllowPingSockets(TNetNamespace& Ns, bool Allow) {
  // "1 0" is an empty range, its low end above its high end, so no group matches.
  return Ns.Sysctl("net.ipv4.ping_group_range", Allow ? "0 2147483647" : "1 0");
}

// A route of four network namespaces for tests of hop-by-hop tracing: a source, two routers, a target.
//
//   A  a0 10.202.1.1/24  fd02:1::1/64    <->  R1 r0 10.202.1.254/24 fd02:1::fe/64
//   R1 r1 10.202.2.1/24  fd02:2::1/64    <->  R2 s0 10.202.2.254/24 fd02:2::fe/64
//   R2 s1 10.202.3.254/24 fd02:3::fe/64  <->  B  b0 10.202.3.1/24   fd02:3::1/64
//
// Both routers forward and send their ICMP errors without rate limits; A and B route everything through
// their router, R1 reaches B's network through R2 and R2 reaches A's through R1. A may use ICMP datagram
// sockets. So from A: hop 1 is 10.202.1.254, hop 2 is 10.202.2.254, hop 3 the target 10.202.3.1 (and the
// same with fd02:1::fe, fd02:2::fe, fd02:3::1).
#pragma once

#include "tests/support/net_support.h"

#include <string>

class TRouteChain {
 public:
  TRouteChain();
  // False with the reason in Error() when namespaces are refused or the set-up failed.
  bool Ok() const { return Ok_; }
  const std::string& Error() const { return Error_; }

  // Makes a router silent: it still forwards, but every packet it makes itself (time exceeded,
  // unreachable, echo replies) is dropped by its own routing. False with the reason in Error().
  bool Silence(TNetNamespace& Router);
  // Makes the target ignore echo requests (both families).
  bool IgnoreEcho(TNetNamespace& Host);

  TNetNamespace A, R1, R2, B;

 private:
  bool Step(TNetNamespace& Ns, std::initializer_list<std::string> Args);
  bool Ok_ = false;
  std::string Error_;
};

// Skips the calling test when the route could not be built.
#define PULSARIN_REQUIRE_ROUTE_CHAIN(Chain)                                       \
  do {                                                                            \
    if (!(Chain).Ok()) GTEST_SKIP() << "network namespaces: " << (Chain).Error(); \
  } while (0)

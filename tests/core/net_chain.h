// A chain of three network namespaces A - R - B for tests that send real packets.
//
//   A (a0: 10.201.1.1/24, fd01:1::1/64, fe80::1)  <->  R (r0: 10.201.1.254/24, fd01:1::fe/64, fe80::fe)
//   R (r1: 10.201.2.254/24, fd01:2::fe/64)        <->  B (b0: 10.201.2.1/24, fd01:2::1/64)
//
// R forwards; A and B route everything through R. Duplicate address detection is off, so every address is
// usable at once.
#pragma once

#include "tests/support/net_support.h"

#include <memory>
#include <string>

class TNetChain {
 public:
  TNetChain();
  // False with the reason in Error() when namespaces are refused or the set-up failed.
  bool Ok() const { return Ok_; }
  const std::string& Error() const { return Error_; }

  TNetNamespace A, R, B;

  // Lets A (or any namespace) use ICMP datagram sockets (all groups), or forbids them (no group).
  static bool AllowPingSockets(TNetNamespace& Ns, bool Allow);

 private:
  bool Step(TNetNamespace& Ns, std::initializer_list<std::string> Args);
  bool Ok_ = false;
  std::string Error_;
};

// Skips the calling test when the chain could not be built.
#define PULSARIN_REQUIRE_CHAIN(Chain)                                             \
  do {                                                                            \
    if (!(Chain).Ok()) GTEST_SKIP() << "network namespaces: " << (Chain).Error(); \
  } while (0)

// Addresses of the core tests written as text.
#pragma once

#include "core/ip_addr.h"

#include <gtest/gtest.h>

// The address Text names; a test failure (and the unset address) when it names none.
inline TIPAddr Addr(const char* Text) {
  TIPAddr a;
  EXPECT_TRUE(TryParseIPAddr(Text, a)) << Text;
  return a;
}

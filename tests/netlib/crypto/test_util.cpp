// Helpers shared by the cryptography tests.
#include "tests/netlib/crypto/test_util.h"

#include "base/hex.h"
#include "netlib/crypto/support.h"

#include <gtest/gtest.h>

namespace cryptotest {

std::string ToHex(const TBytes& Bytes) { return HexText(Bytes, /*Lower=*/true); }

std::string MessageOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const EVantroCryptoError& E) {
    return E.what();
  }
  return "(no exception)";
}

void ExpectCryptoError(const std::function<void()>& Call, const std::string& Text) {
  try {
    Call();
    ADD_FAILURE() << "no exception, expected: " << Text;
  } catch (const EVantroCryptoError& E) {
    EXPECT_EQ(std::string(E.what()), Text);
  }
}

}  // namespace cryptotest

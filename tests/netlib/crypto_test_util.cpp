// Helpers shared by the cryptography tests.
#include "crypto_test_util.h"

#include "netlib/crypto_support.h"

#include <gtest/gtest.h>

namespace cryptotest {

std::string ToHex(const TBytes& Bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string Out;
  for (uint8_t B : Bytes) {
    Out.push_back(kDigits[B >> 4]);
    Out.push_back(kDigits[B & 15]);
  }
  return Out;
}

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

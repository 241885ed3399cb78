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

TBytes DerSignature(const TBigInteger& R, const TBigInteger& S) {
  TBytes Body;
  for (const TBigInteger* V : {&R, &S}) {
    TBytes B = V->ToBytes(-1);
    if (B[0] >= 0x80) B.insert(B.begin(), 0);
    Body.push_back(0x02);
    Body.push_back(uint8_t(B.size()));
    Body.insert(Body.end(), B.begin(), B.end());
  }
  TBytes Out{0x30};
  if (Body.size() >= 128) Out.push_back(0x81);
  Out.push_back(uint8_t(Body.size()));
  Out.insert(Out.end(), Body.begin(), Body.end());
  return Out;
}

TBytes RandomBytes(std::mt19937& Rng, size_t N) {
  TBytes B(N);
  for (auto& X : B) X = static_cast<uint8_t>(Rng());
  return B;
}

}  // namespace cryptotest

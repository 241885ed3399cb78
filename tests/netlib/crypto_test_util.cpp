// Helpers shared by the public-key tests.
#include "crypto_test_util.h"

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

}  // namespace cryptotest

// Fuzz target: address literals as users type them or import them from files, read by every rule of the
// one address parser.
#include "base/ip_literal.h"
#include "core/ip_addr.h"

#include <arpa/inet.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view text(reinterpret_cast<const char*>(Data), Size);
  TIPAddr a;
  if (TryParseIPAddr(text, a)) {
    // Whatever parses prints as a text that parses back to the same record.
    TIPAddr back;
    if (!TryParseIPAddr(IPAddrToStr(a), back) || !(back == a)) std::abort();
  } else if (!(a == TIPAddr{})) {
    std::abort();
  }
  // The system's rule reads exactly what the C library's converter reads, to the same bytes.
  const std::string terminated(text);
  if (terminated.find('\0') == std::string::npos) {
    std::array<uint8_t, 4> v4;
    uint8_t want4[4];
    const bool ours4 = ParseIPv4Literal(text, v4Strict, v4);
    if (ours4 != (inet_pton(AF_INET, terminated.c_str(), want4) == 1)) std::abort();
    if (ours4 && std::memcmp(v4.data(), want4, 4) != 0) std::abort();
    std::array<uint8_t, 16> v6;
    uint8_t want6[16];
    const bool ours6 = ParseIPv6Literal(text, v6System, v6);
    if (ours6 != (inet_pton(AF_INET6, terminated.c_str(), want6) == 1)) std::abort();
    if (ours6 && std::memcmp(v6.data(), want6, 16) != 0) std::abort();
  }
  // The lenient rules accept everything the strict ones do.
  std::array<uint8_t, 4> strict, padded;
  if (ParseIPv4Literal(text, v4Strict, strict) &&
      (!ParseIPv4Literal(text, v4Padded, padded) || padded != strict))
    std::abort();
  return 0;
}

// Fuzz target: address literals as users type them or import them from files.
#include "core/ip_addr.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
  return 0;
}

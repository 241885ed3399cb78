// Fuzz target: a single-instance hand-over as another start sends it. Decoding never fails, no entry holds
// a line break, and the entries encoded again decode to the same entries.
#include "desktop/app_instance.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view bytes(reinterpret_cast<const char*>(Data), Size);
  const std::vector<std::string> args = HandOverArgs(bytes);
  for (const std::string& a : args)
    if (a.find_first_of("\r\n") != std::string::npos) std::abort();
  if (HandOverArgs(HandOverBytes(args)) != args) std::abort();
  return 0;
}

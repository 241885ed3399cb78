// Fuzz target: a proxy's answer to CONNECT. Reading never fails; a code is 0 or a three-digit status, and
// the reason line is set exactly when a code is.
#include "desktop/url_client.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view head(reinterpret_cast<const char*>(Data), Size);
  std::string reason;
  const int32_t code = ParseConnectReply(head, reason);
  if (code != 0 && (code < 100 || code > 599)) std::abort();
  if ((code == 0) != reason.empty()) std::abort();
  if (reason.find_first_of("\r\n") != std::string::npos) std::abort();
  return 0;
}

// Fuzz target: the text of a stylesheet file or download as the native host reads it (byte-order marks,
// UTF-16, malformed UTF-8, line ends). The result is valid UTF-8 without carriage returns, empty or ending in
// one line feed.
#include "render/graphics/encoding.h"
#include "render/view/native_container.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text = StylesheetTextFromBytes(std::span<const uint8_t>(Data, Size));
  if (Utf8Sanitize(text) != text) std::abort();
  if (text.find('\r') != std::string::npos) std::abort();
  if (!text.empty() && text.back() != '\n') std::abort();
  return 0;
}

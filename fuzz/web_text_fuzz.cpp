// Fuzz target: the graphics layer's parsers of outside text (UTF-8 repair and grapheme stepping, colour
// values, legacy colour attributes and the list splitter). Checks the invariants they promise.
#include "render/graphics/encoding.h"
#include "render/graphics/text_utils.h"
#include "render/graphics/web_color.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  const std::string clean = Utf8Sanitize(text);
  // Sanitised text is well formed: sanitising again changes nothing.
  if (Utf8Sanitize(clean) != clean) std::abort();
  // Grapheme stepping always advances and ends exactly at the end.
  size_t pos = 1;
  while (pos <= text.size()) {
    const size_t next = NextGraphemeBoundary(text, pos);
    if (next <= pos || next > text.size() + 1) std::abort();
    pos = next;
  }
  size_t back = text.size() + 1;
  Utf8StepBack(text, back);
  if (!text.empty() && (back < 1 || back > text.size())) std::abort();
  Utf8SkipUtf16Units(text, 1, static_cast<int64_t>(Size));
  TLumoraWebColor c;
  TryParseWebColor(text, c);
  NormalizeHexColor(text);
  std::vector<std::string> pieces;
  SplitString(text, pieces, " (", ",", "(\"'");
  return 0;
}

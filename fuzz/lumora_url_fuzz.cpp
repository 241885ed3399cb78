// Fuzz target for the engine's URL code: splitting, resolving against a base and percent-decoding never
// crash, and removing dot segments from a path beginning with "/" leaves a path beginning with "/" that
// holds no "." or ".." segment.
//
// The input is split at its first newline into a base and a reference.
#include "render/dom/url.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool Ok, const char* What) {
  if (!Ok) {
    std::fprintf(stderr, "url: %s\n", What);
    std::abort();
  }
}

bool HasDotSegment(std::string_view Path) {
  size_t start = 1;
  while (start <= Path.size()) {
    size_t end = Path.find('/', start);
    if (end == std::string_view::npos) end = Path.size();
    const std::string_view segment = Path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view text(reinterpret_cast<const char*>(Data), Size);
  const size_t newline = text.find('\n');
  const std::string_view baseText = text.substr(0, newline);
  const std::string_view referenceText = newline == std::string_view::npos ? "" : text.substr(newline + 1);

  TLumoraUrl base, reference, result;
  ParseUrl(base, baseText);
  ParseUrl(reference, referenceText);
  Check(base.FullText == baseText, "the parsed text is not kept");
  ResolveUrl(result, base, reference);
  Check(UrlDecode(text).size() <= Size, "decoding grew the text");

  if (!referenceText.empty() && referenceText[0] == '/') {
    const std::string path = RemoveDotSegments(referenceText);
    Check(!path.empty() && path[0] == '/', "a path lost its leading solidus");
    Check(!HasDotSegment(path), "a dot segment survived");
  }
  return 0;
}

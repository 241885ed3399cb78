// Fuzz target for the JSON parser and writer: whatever parses must write back, compact and pretty, to text
// that parses into the same tree.
//
// The first byte picks the input form: even = the rest as UTF-8, odd = the rest as UTF-16 (little-endian
// pairs), which reaches surrogates the UTF-8 decoder would refuse.
#include "core/json.h"
#include "core/unicode_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
void Check(bool Ok, const char* What) {
  if (!Ok) {
    std::fprintf(stderr, "json round trip: %s\n", What);
    std::abort();
  }
}

void SameTree(const TJsonNode* A, const TJsonNode* B) {
  std::vector<std::pair<const TJsonNode*, const TJsonNode*>> pending{{A, B}};
  while (!pending.empty()) {
    auto [a, b] = pending.back();
    pending.pop_back();
    Check(a->Kind() == b->Kind(), "kind differs");
    Check(a->Name() == b->Name(), "name differs");
    Check(a->Value() == b->Value(), "value differs");
    Check(a->Count() == b->Count(), "child count differs");
    for (const TJsonNode *x = a->FirstChild(), *y = b->FirstChild(); x && y;
         x = x->NextSibling(), y = y->NextSibling())
      pending.emplace_back(x, y);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const bool utf16 = Data[0] & 1;
  std::u16string text;
  if (utf16) {
    for (size_t i = 1; i + 1 < Size; i += 2)
      text.push_back(static_cast<char16_t>(Data[i] | (Data[i + 1] << 8)));
  } else {
    try {
      DecodeUtf8(text, std::string_view(reinterpret_cast<const char*>(Data + 1), Size - 1), /*SkipBom=*/true);
    } catch (const EXmlJsonUnicodeError&) {
      return 0;
    }
  }
  TJsonDocument doc;
  try {
    doc.Parse(text);
  } catch (const EJsonParseError&) {
    return 0;
  }
  for (bool pretty : {false, true}) {
    std::u16string written;
    doc.ToText(written, pretty, u"  ", u"\r\n");
    TJsonDocument again;
    again.Parse(written);
    SameTree(doc.Root(), again.Root());
    std::u16string rewritten;
    again.ToText(rewritten, pretty, u"  ", u"\r\n");
    Check(written == rewritten, "second write differs");
    // The UTF-8 form reads back the same.
    std::string bytes;
    EncodeUtf8(bytes, written);
    TJsonDocument utf8;
    utf8.ParseUtf8(bytes);
    SameTree(doc.Root(), utf8.Root());
  }
  return 0;
}

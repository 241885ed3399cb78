// Fuzz target for the font 'name' table reader: any bytes give a family name (possibly empty) without
// reading outside the data. A name is at most its string's bytes, or 3/2 of them decoded from UTF-16.
#include "render/css/font_face.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // An exact-size copy, so that a sanitizer sees any read past the end.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[Size ? Size : 1]);
  if (Size) std::memcpy(copy.get(), Data, Size);
  const std::string name = ReadFontFamilyName(copy.get(), Size);
  if (name.size() > Size * 3 / 2 + 3) {
    std::fprintf(stderr, "font name: longer than the data can hold\n");
    std::abort();
  }
  return 0;
}

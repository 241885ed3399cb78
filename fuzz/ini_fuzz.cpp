// Fuzz target: INI text. Parsing never fails, and what is written reads back to the same text.
#include "base/ini_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view text(reinterpret_cast<const char*>(Data), Size);
  const std::string once = TIniFile::FromText(text).ToText();
  const std::string twice = TIniFile::FromText(once).ToText();
  if (once != twice) std::abort();
  return 0;
}

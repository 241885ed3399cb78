// Fuzz target: a host list file as the host import reads it. Reading never crashes; every host it yields is
// one the program can monitor (no blank or control character, at most 255 bytes, valid UTF-8), each once.
#include "gui/host_import.h"
#include "render/graphics/encoding.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::vector<std::string> lines;
  try {
    lines = SplitImportText(std::string(reinterpret_cast<const char*>(Data), Size), "fuzz.txt");
  } catch (const EHostImportError&) {
    return 0;  // not text
  }
  THostImportResult result;
  const std::vector<THostImportEntry> entries = ParseHostLines(lines, {}, result);
  std::set<std::string> hosts;
  for (const THostImportEntry& e : entries) {
    if (!IsImportableHost(e.Host) || Utf8Sanitize(e.Host) != e.Host || Utf8Sanitize(e.Name) != e.Name)
      std::abort();
    if (!hosts.insert(e.Host).second) std::abort();
  }
  if (entries.size() + static_cast<size_t>(result.Invalid) + static_cast<size_t>(result.Known) > lines.size())
    std::abort();
  return 0;
}

// Fuzz target for the EXTRA_CHECKS format: any text loads without raising, and what it saves loads back to
// a list that saves the same text again.
#include "core/host_check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  THostChecks checks;
  checks.LoadFromJson(std::string_view(reinterpret_cast<const char*>(Data), Size));
  const std::string saved = checks.SaveToJson();
  THostChecks again;
  again.LoadFromJson(saved);
  if (again.SaveToJson() != saved || again.Count() != checks.Count()) {
    std::fprintf(stderr, "EXTRA_CHECKS round trip differs:\n%s\n%s\n", saved.c_str(),
                 again.SaveToJson().c_str());
    std::abort();
  }
  // Adding a probe never repeats an identifier.
  const int32_t id = again.Add(ckTcp)->ID;
  int same = 0;
  for (const auto& c : again.Items) same += c->ID == id;
  if (same != 1 || id < 1) std::abort();
  return 0;
}

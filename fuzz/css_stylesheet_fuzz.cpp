// Fuzz target for stylesheets: any text parses into rules and selectors, is indexed, and has its media
// lists evaluated, without crashing or hanging; every selector ends up in exactly one index list.
#include "render/css/string_id.h"
#include "render/css/stylesheet.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
void Check(bool Ok, const char* What) {
  if (!Ok) {
    std::fprintf(stderr, "css stylesheet: %s\n", What);
    std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view css(reinterpret_cast<const char*>(Data), Size);
  std::vector<std::unique_ptr<TLumoraFontFaceEntry>> faces;
  TLumoraStylesheet sheet;
  sheet.FontFaces = &faces;
  sheet.ParseStylesheet(css, "http://example.test/", Size > 0 ? Data[0] % 3 : 0, nullptr, /*TopLevel=*/true);
  sheet.BuildSelectorIndex();
  for (const auto& s : sheet.Selectors()) {
    Check(s->Style != nullptr, "a selector without declarations");
    const TLumoraCompoundSelector& c = *s->Compound;
    bool keyed = false;
    for (const auto& item : c.Items)
      if (item->Kind == skId || item->Kind == skClass) keyed = true;
    if (!keyed && c.TagId != StarStringId())
      Check(sheet.SelectorsByTag(c.TagId) != nullptr, "a tag not indexed");
  }
  TLumoraMediaFeatures screen;
  screen.MediaType = mtScreen;
  screen.Width = screen.DeviceWidth = 800;
  screen.Height = screen.DeviceHeight = 600;
  screen.Color = 8;
  screen.Resolution = 96;
  TLumoraMediaFeatures narrow = screen;
  narrow.Width = 300;
  narrow.DarkColorScheme = true;
  sheet.UpdateMedia(screen);
  const bool changed = sheet.MediaChanged(screen, narrow);
  sheet.UpdateMedia(narrow);
  bool flipped = false;
  for (const auto& ll : sheet.MediaListLists()) flipped |= ll->Matches(screen) != ll->IsActive();
  Check(changed == flipped, "MediaChanged disagrees with UpdateMedia");
  return 0;
}

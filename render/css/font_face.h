// @font-face rules: the entries a document's author stylesheets declare, and the family name stored inside
// TrueType/OpenType data.
//
// Of the descriptors only font-family, src, font-weight and font-style are read; of the src forms url()
// with an optional format(). The host loads the entries' sources later and fills the loading fields.
#pragma once

#include "render/css/css_tokenizer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct TLumoraFontFaceSrc {
  std::string Url;     // as written, unresolved
  std::string Format;  // lowered; empty when none was given
};

struct TLumoraFontFaceEntry {
  std::string Family;
  int32_t Weight = 400;
  bool Italic = false;
  std::vector<TLumoraFontFaceSrc> Sources;
  std::string BaseUrl;  // of the stylesheet the rule came from
  // Filled by the host when it loads the sources.
  bool Loaded = false;
  bool LoadAttempted = false;
  uintptr_t FontHandle = 0;  // the canvas's memory-font handle
  std::string LoadedFamily;  // read from the loaded data with ReadFontFamilyName
};

// A document's @font-face entries; the author stylesheet appends to Entries while it is parsed.
class TLumoraFontFaceRegistry {
 public:
  std::vector<std::unique_ptr<TLumoraFontFaceEntry>> Entries;
};

// An entry from the component values of a @font-face block; null without a family or without a source.
std::unique_ptr<TLumoraFontFaceEntry> ParseFontFace(TLumoraCssTokenSpan Tokens, std::string_view BaseUrl);
// Appends the sources of one src value (url() with an optional format(); other sources passed over).
void ParseFontFaceSrc(TLumoraCssTokenSpan Tokens, std::vector<TLumoraFontFaceSrc>& Sources);
// Text without its outer quotes when it is at least two bytes and starts and ends with the same quote.
std::string UnquoteCss(std::string_view Text);
// The family name (name id 1) of the font's 'name' table: the Windows Unicode record decoded from
// UTF-16BE (unpaired surrogates and an odd trailing byte as U+FFFD), else the first Macintosh Roman record
// byte for byte; empty when there is none. Nothing outside Data is read, whatever its offsets say.
std::string ReadFontFamilyName(const uint8_t* Data, size_t Length);

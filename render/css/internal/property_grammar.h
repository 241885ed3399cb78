// The per-property grammars behind TLumoraStyle::AddProperty: longhands, shorthands, the overflow pair and
// custom properties.
#pragma once

#include "render/css/style.h"

#include <string_view>

// The keywords of overflow, overflow-x and overflow-y, in code order.
inline constexpr std::string_view kOverflowKeywords = "visible;hidden;scroll;auto;no-display;no-content";

// Parses Values by PropId's grammar and stores what it yields into Style (nothing for a value the grammar
// rejects or an id no grammar knows). PropId is already the alias's target.
void ApplyPropertyGrammar(TLumoraStyle& Style, int32_t PropId, TLumoraCssTokenSpan Values,
                          std::string_view BaseUrl, bool Important);

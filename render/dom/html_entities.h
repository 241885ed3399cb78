// Named character references of HTML (&amp;, &eacute;, &NotEqualTilde;, ...) and the repair of numeric
// references (&#128;, &#x0;).
//
// The table is the HTML standard's list of named references, generated at build time: 2,125 names that are
// written with a trailing ";" (stored here without it) and the 106 legacy names among them that text may
// also write without the ";". Lookups are whole-name questions; finding the longest reference in running
// text (the ";" rule, the attribute rule, the length limit) is the tokenizer's job. The dictionaries are
// built on first use with their final size and never change afterwards.
#pragma once

#include <cstdint>
#include <string_view>

struct TLumoraEntityData {
  int32_t CodePoint1 = 0;
  int32_t CodePoint2 = 0;  // 0 when the reference stands for one code point
};

// The code points of Name (case-sensitive, without the ";"); false when it is not a named reference.
bool LookupEntity(std::string_view Name, TLumoraEntityData& Data);
// Name is one of the legacy references that need no ";" (amp, lt, nbsp, not, eacute, ...).
bool IsLegacyEntity(std::string_view Name);
// The code point a numeric reference stands for: 0x80-0x9F through the Windows-1252 table (the five
// values it leaves undefined map to themselves); 0, surrogates and values above U+10FFFF become U+FFFD;
// everything else (other controls and noncharacters included) is returned unchanged.
uint32_t FixNumericReference(uint32_t Value);

// The number of names in the table and in the legacy list (2,125 and 106).
size_t EntityTableSize();
size_t LegacyEntityCount();

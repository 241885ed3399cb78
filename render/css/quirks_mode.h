// The document's compatibility mode, as the HTML parser finds it and as CSS parsing and matching read it.
#pragma once

#include <cstdint>

enum TLumoraQuirksMode : uint8_t { qmNoQuirks = 0, qmQuirks = 1, qmLimitedQuirks = 2 };

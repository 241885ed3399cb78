// The document's compatibility mode as its DOCTYPE decides it.
#pragma once

#include "render/css/quirks_mode.h"

#include <string_view>

// Quirks for a forced or non-html DOCTYPE and for the old public identifiers on the list; limited quirks
// for XHTML 1.0 frameset and transitional, and for HTML 4.01 frameset and transitional with a system
// identifier (quirks without one); no quirks otherwise. Identifiers are compared without ASCII case.
TLumoraQuirksMode DetermineQuirksMode(std::string_view Name, std::string_view PublicId,
                                      std::string_view SystemId, bool ForceQuirks, bool HasSystemId);

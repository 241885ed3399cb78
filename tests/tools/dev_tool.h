// The developer driver the tools tests run.
#pragma once

#include "tests/support/temp_dir.h"

#include <string>

inline std::string DevTool() { return BinaryDir() + "/tools/pulsarin-dev"; }

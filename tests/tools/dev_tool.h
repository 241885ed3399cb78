// The developer driver the tools tests run.
#pragma once

#include "tests/support/temp_dir.h"

#include <string>

inline std::string DevTool() { return BinaryDir() + "/tools/pulsarin-dev"; }

// How long a demo window runs before it quits on its own (milliseconds, as --quit-after takes them): only so
// that a test that fails before it stops the program leaves no window behind. The driver stops the program at
// the end of every test, so this is as long as a test may run (its time limit), never a test's own pace.
inline constexpr const char* kDemoQuitAfterMs = "300000";

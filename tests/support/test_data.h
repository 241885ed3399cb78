// The project's shared test data (public test suites kept beside the repository, read in place).
#pragma once

#include <string>

// The folder of the shared test data with a trailing "/": $PULSARIN_TESTDATA when set, else the first of
// ../shared/testdata and ../../shared/testdata next to the source tree that exists; empty when none does.
std::string SharedTestDataDir();

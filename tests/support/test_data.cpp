// Finding the shared test data.
#include "tests/support/test_data.h"

#include <cstdlib>
#include <filesystem>

// Works out the folder afresh on each call: a non-empty environment variable wins without an
// existence check, otherwise the two candidate folders are probed in order.
std::string SharedTestDataDir() {
  namespace fs = std::filesystem;
  if (const char* env = std::getenv("PULSARIN_TESTDATA"); env && *env) return std::string(env) + "/";
  for (const char* up : {"/../shared/testdata", "/../../shared/testdata"}) {
    const fs::path dir = fs::path(std::string(PULSARIN_SOURCE_DIR) + up);
    if (fs::is_directory(dir)) return fs::weakly_canonical(dir).string() + "/";
  }
  return {};
}

// desktop_restart_probe: a program that restarts itself through the operating-system utilities, for the
// restart test. Started without "/restart" as its first argument it calls Restart (which ends it, or prints
// the error and exits 3); the restarted copy writes its arguments, one per line after a count, to the file
// that PULSARIN_RESTART_RECORD names.
#include "desktop/os_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "/restart") == 0) {
    const char* record = std::getenv("PULSARIN_RESTART_RECORD");
    if (!record) return 2;
    std::ofstream out(std::string(record) + ".part", std::ios::binary);
    out << argc - 1 << '\n';
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
    out.close();
    // Renamed into place whole, so the test never reads half a record.
    return std::rename((std::string(record) + ".part").c_str(), record) == 0 ? 0 : 2;
  }
  try {
    GetOSUtil().Restart();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  return 3;
}
